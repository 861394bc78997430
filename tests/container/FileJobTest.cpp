// Whole runs over temporary directories, scripted through the host: each test
// asserts the files on disk and the rows left in the list.
#include "container/FileJob.h"
#include "container/CompressionStage.h"
#include "container/OutputPath.h"
#include "container/QavFormat.h"
#include "engine/Cascade.h"
#include "engine/Feal.h"
#include "engine/FrozenValues.h"
#include "engine/KeyMaterial.h"
#include "platform/Cp932.h"
#include "platform/UniqueFd.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"
#include "tests/container/ScriptedHost.h"
#include "tests/engine/TestHex.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::EncryptOne;
using tessaro::test::EnvVar;
using tessaro::test::ListDir;
using tessaro::test::PendingOutputsIn;
using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::ReadAtLeast;
using tessaro::test::ScriptedHost;
using tessaro::test::TempDir;
using tessaro::test::ToHex;
using tessaro::test::WithFileSizeLimit;
using tessaro::test::WithKey;
namespace fs = std::filesystem;

namespace {

using Names = std::set<std::string>;

// A moment long past, so that a file bears this stamp only when something has set it; a file
// written during the test carries the present time. It also fits the four bytes the header has for
// a time.
constexpr time_t kSourceTime = 1234567890;

// Sets access and modification time alike, to a whole second, because the header records seconds
// and the tests compare for equality. A failed assertion here ends this helper, not the test that
// called it.
void SetTimes(const fs::path& path, time_t time)
{
    const struct timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The structure starts zeroed, so a path that cannot be examined yields mode 0 and time 0 instead
// of leftover stack bytes, and a comparison with an expected mode or time then fails plainly.
struct stat StatOf(const fs::path& path)
{
    struct stat st = {};
    ::stat(path.c_str(), &st);
    return st;
}

// Reads four bytes, lowest first: 80 43 6D 38 gives 0x386D4380, which is 946684800. Each byte is
// widened to unsigned before the shift, since a byte of 0x80 or more shifted by 24 would not fit a
// signed int. The caller must have made sure that `at + 3` lies inside the vector.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// ---------------------------------------------------------------------------
// Round trips

struct RoundTripCase
{
    // Becomes the name of the test instance, so it has to be unique in the list and made of
    // letters and digits.
    const char* label;
    // Several may be on at once, which makes a cascade. The header shows them as bits 1, 2 and 4
    // of one byte, so all three together give 7.
    bool feal, des, idea;
    // 0 to 4 select 4, 8, 16, 32 and 64 rounds; an index outside the list counts as 16.
    int comboFeal; // index of the rounds list
    // The header stores this plus one: 0 becomes 1 (ECB) and 1 becomes 2 (CBC).
    int chain;     // RadioChain index
    // Without a header neither the name nor the exact length nor the algorithm is recorded, so the
    // decrypting run needs the same settings as the encrypting one.
    bool noHeader;
    // Enciphers the name inside the header; the container's own file name stays readable either
    // way.
    bool cryptName;
    bool outDir;
    // The lengths cover nothing at all, less than a block, exact blocks, an exact chunk, and
    // several chunks with a remainder.
    size_t length;
};

// The case's name where a test is listed, not its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.label;
}

// Holds no state of its own: each instance builds its directory and its two hosts inside the test
// body, so one option mix cannot influence another.
class RoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

// One settings object drives two runs. The first encrypts and its container is checked byte by
// byte against the layout; then the source is deleted, so that the plain file found after the
// second run can only have come from the container.
TEST_P(RoundTrip, EncryptsToTheLayoutAndDecryptsToTheSameBytes)
{
    const RoundTripCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "src");
    fs::create_directory(dir / "out");
    // The variant follows from the length, 1000 giving 1007, so cases of different length do not
    // share their data while each case repeats exactly.
    const auto bytes = RandomBytes(c.length, uint32_t(c.length) + 7);
    const auto source = dir.Write("src/report.doc", bytes);
    SetTimes(source, kSourceTime);

    JobSettings settings;
    settings.EditKeyText = "round trip key";
    settings.CBOnlyQav = false; // a container without header is decrypted as chosen
    settings.CBFeal = c.feal;
    settings.CBDes = c.des;
    settings.CBIdea = c.idea;
    settings.ComboBoxFeal = c.comboFeal;
    settings.RadioChain = c.chain;
    settings.CBNoHeader = c.noHeader;
    settings.CBCryptFN = c.cryptName;
    settings.RadioDirIn = c.outDir;
    settings.EditOutDir = (dir / "out").native();
    // With an output directory chosen both runs write there, and the source's directory must stay
    // untouched.
    const fs::path outputDir = c.outDir ? dir / "out" : dir / "src";

    ScriptedHost enc;
    enc.settings = settings;
    enc.settings.RadioSelED = 0; // automatic: a plain file is encrypted
    enc.Register(source);
    ASSERT_EQ(RunFileJob(enc), kJobDone);
    EXPECT_TRUE(enc.rows.empty());
    EXPECT_TRUE(enc.messages.empty());
    const fs::path container = outputDir / "report.QAV";
    // Listing whole directories, rather than asking for one file, also catches temporary files
    // left behind and output written to the wrong place.
    if (c.outDir) {
        EXPECT_EQ(ListDir(dir / "src"), Names{"report.doc"});
        EXPECT_EQ(ListDir(dir / "out"), Names{"report.QAV"});
    } else {
        EXPECT_EQ(ListDir(dir / "src"), (Names{"report.doc", "report.QAV"}));
    }

    const auto raw = ReadAll(container);
    const int rounds[] = {4, 8, 16, 32, 64};
    if (c.noHeader) {
        // Without a header the last byte of the final block counts the data bytes in it, so there
        // is one block more whenever the data fills its blocks: 100 bytes make 104, 8 make 16, and
        // an empty file makes 8.
        EXPECT_EQ(raw.size(), (c.length / 8 + 1) * 8);
    } else {
        // The fixed part is 26 bytes and "report.doc" adds 10. The name's length is the same
        // enciphered or not.
        const size_t headerSize = 26 + 10;
        // With a header the payload is merely rounded up to whole blocks: 7 bytes take 8, 1000
        // stay 1000, and an empty file has no payload at all. The true length is in the header,
        // which is how decryption knows where to cut.
        ASSERT_EQ(raw.size(), headerSize + (c.length + 7) / 8 * 8);
        EXPECT_EQ(std::string(raw.begin(), raw.begin() + 5), "QAV01");
        // Enciphering the name adds bit 3 to the flags 0x07.
        EXPECT_EQ(raw[5], c.cryptName ? 0x0F : 0x07);
        // The header holds the number of rounds itself, not the index, so index 9 shows here as
        // 16.
        EXPECT_EQ(raw[6], c.comboFeal >= 0 && c.comboFeal < 5 ? rounds[c.comboFeal] : 16);
        EXPECT_EQ(raw[7], c.chain + 1);
        EXPECT_EQ(raw[8], (c.feal ? 1 : 0) | (c.des ? 2 : 0) | (c.idea ? 4 : 0));
        EXPECT_EQ(raw[11], 1);
        EXPECT_EQ(raw[12], 1);
        EXPECT_EQ(Le32(raw, 13), c.length);
        EXPECT_EQ(Le32(raw, 17), uint32_t(kSourceTime));
        EXPECT_EQ(Le32(raw, 21), 0u);
        EXPECT_EQ(raw[25], 10);
        const std::string storedName(raw.begin() + 26, raw.begin() + 36);
        // Written as an equality of two truths, this checks both directions: the name is legible
        // when it was left plain, and is not when it was enciphered.
        EXPECT_EQ(storedName == "report.doc", !c.cryptName);
    }

    fs::remove(source);
    ScriptedHost dec;
    dec.settings = settings;
    // A container without header does not look like one: decrypt it explicitly.
    dec.settings.RadioSelED = c.noHeader ? 2 : 0;
    dec.Register(container);
    // The type text is what automatic mode goes by. Three blanks mean that the row was not
    // recognised as a container, hence the explicit decryption chosen above.
    EXPECT_EQ(dec.rows[0].typeText, c.noHeader ? "   " : "QAV01");
    ASSERT_EQ(RunFileJob(dec), kJobDone);
    EXPECT_TRUE(dec.rows.empty());
    // No stored name exists without a header, so the output takes the container's base name and
    // the ending ".doc" is lost.
    const std::string plainName = c.noHeader ? "report" : "report.doc";
    EXPECT_EQ(ListDir(outputDir), (Names{"report.QAV", plainName}));
    EXPECT_EQ(ReadAll(outputDir / plainName), bytes);
}

// Each entry pairs an option mix with a length that strains it. 20480 bytes is exactly one chunk
// of the stream; 41000 is two chunks and 40 bytes; 65539 leaves 3 bytes for the last block. The
// index 9 is outside the rounds list on purpose.
INSTANTIATE_TEST_SUITE_P(
    Options, RoundTrip,
    ::testing::Values(
        RoundTripCase{"Feal16EcbHeader", true, false, false, 2, 0, false, false, false, 1000},
        RoundTripCase{"Feal4CbcNameEnciphered", true, false, false, 0, 1, false, true, false,
                      20480},
        RoundTripCase{"Feal64EcbEmpty", true, false, false, 4, 0, false, false, false, 0},
        RoundTripCase{"DesCbcThreeChunks", false, true, false, 2, 1, false, false, false, 41000},
        RoundTripCase{"IdeaEcbSevenBytes", false, false, true, 2, 0, false, false, false, 7},
        RoundTripCase{"CascadeCbcNameEncipheredOutDir", true, true, true, 3, 1, false, true, true,
                      65539},
        RoundTripCase{"UnknownRoundsIndexMeans16", true, false, false, 9, 0, false, false, false,
                      100},
        RoundTripCase{"Feal8CbcNoHeader", true, false, false, 1, 1, true, false, false, 100},
        RoundTripCase{"CascadeEcbNoHeaderWholeChunk", true, true, true, 2, 0, true, false, false,
                      20480},
        RoundTripCase{"Feal32NoHeaderEmptyOutDir", true, false, false, 3, 0, true, false, true, 0},
        RoundTripCase{"DesIdeaCbcNoHeaderMultipleOf8", false, true, true, 2, 1, true, false, false,
                      8}),
    [](const auto& info) { return std::string(info.param.label); });

// A full container from known inputs. The header is built from the format
// table and the payload with the cascade directly; the hexadecimal text pins
// the whole file, since every existing container depends on these bytes.
TEST(GoldenContainer, KnownInputsGiveKnownBytes)
{
    // The container is compared twice: with bytes assembled here from the engine's own parts, and
    // with fixed text. The first comparison tells whether the run puts the parts together
    // correctly, the second whether the parts themselves still give the same bytes.
    TempDir dir;
    std::vector<uint8_t> plain(16);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = uint8_t(i);
    }
    const auto source = dir.Write("golden.bin", plain);
    // This time is 0x386D4380, so the header carries it as 80 43 6D 38. Its four bytes all differ,
    // which would show a wrong byte order.
    SetTimes(source, 946684800);
    JobSettings settings;
    settings.EditKeyText = "Tessaro";
    // All three ciphers, chaining and an enciphered name at once, so that one file depends on as
    // much of the engine as possible.
    settings.CBFeal = settings.CBDes = settings.CBIdea = true;
    settings.ComboBoxFeal = 2;
    settings.RadioChain = 1;
    settings.CBCryptFN = true;
    const auto container = EncryptOne(source, settings);

    tessaro::engine::KeyMaterial key;
    ASSERT_EQ(tessaro::engine::MakeKeyMaterial(0, "Tessaro", "", key), 0);
    tessaro::engine::KeyCheck check;
    tessaro::engine::MakeKeyCheck(key, check);
    // The 26 fixed bytes in order: signature and version, flags, rounds, chain mode, cipher bits,
    // two key check bytes, two bytes of 1, the length 16 and the time with their lowest byte
    // first, four zero bytes, and the name's length.
    std::vector<uint8_t> expected = {'Q',      'A',      'V',  '0', '1', 0x0F, 16, 2, 7,
                                     check[0], check[1], 1,    1,   16,  0,    0,  0, 0x80,
                                     0x43,     0x6D,     0x38, 0,   0,   0,    0,  10};
    std::string name = "golden.bin";
    // The name has its own keystream, with 64 rounds and a fixed initial block, independent of the
    // 16 rounds chosen for the payload. It is derived from the same key.
    tessaro::engine::FealKeystream ks(64, key.data(),
                                      tessaro::engine::frozen::kFileNameInitialBlock);
    ks.Apply(reinterpret_cast<uint8_t*>(name.data()), name.size());
    expected.insert(expected.end(), name.begin(), name.end());
    tessaro::engine::CipherJob job;
    job.ChainMode = 2;
    job.UseFeal = job.UseDes = job.UseIdea = 1;
    job.FealRounds = 16;
    job.Key = key;
    std::vector<uint8_t> payload = plain;
    // Chaining starts from a block of zeros, and the 16 bytes of plaintext are two blocks.
    uint8_t chain[8] = {};
    tessaro::engine::Cascade(job).Transform(payload.data(), 2, chain);
    expected.insert(expected.end(), payload.begin(), payload.end());

    const auto bytes = ReadAll(container);
    EXPECT_EQ(ToHex(bytes), ToHex(expected));
    // 26 header bytes, 10 of the name and 16 of payload, one part to a line. If the comparison
    // above passes and this one fails, the engine's result has changed, and containers already
    // written would no longer be readable.
    EXPECT_EQ(ToHex(bytes), "51415630310F1002077F1E01011000000080436D38000000000A"
                            "5FDB4D0C5F71418E3747"
                            "DE7ED96C579736ACC0165C2267B29F1C");
}

// ---------------------------------------------------------------------------
// Result codes, and that a run ending with one leaves the disk and the list
// as they were.

struct ResultCase
{
    // Names the instance, so it must be unique among the cases.
    const char* label;
    // The result code RunFileJob has to return.
    int expected;
    // Prepares the run: `dir` holds "report.doc", registered in `host`.
    std::function<void(const TempDir& dir, ScriptedHost& host)> setup;
    // Why a key file cannot be used: the run's notice names the file and
    // says this. None for the other codes.
    const char* keyFileReason = nullptr;
};

// The case's name where a test is listed, not its bytes.
void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.label;
}

// Like the round trips, the fixture is empty; what distinguishes the cases lies in their `setup`
// functions.
class ResultCode : public ::testing::TestWithParam<ResultCase>
{
};

// Starts from a run that would succeed, lets the case spoil one thing, and expects its code with
// nothing changed. The cases differ in how far the run gets: some stop at the settings, others
// only after a file has been opened.
TEST_P(ResultCode, EndsTheRunAndLeavesEverythingAsItWas)
{
    const ResultCase& c = GetParam();
    TempDir dir;
    const auto source = dir.Write("report.doc", RandomBytes(50000, 1));
    ScriptedHost host;
    host.Register(source);
    c.setup(dir, host);
    // Taken after `setup`, because many cases add, remove or replace files and rows themselves;
    // what counts is what the run does after that.
    const Names before = ListDir(dir.path());
    const auto rowsBefore = host.RowPaths();

    JobReport report;
    EXPECT_EQ(RunFileJob(host, report), c.expected);
    EXPECT_EQ(ListDir(dir.path()), before);
    EXPECT_EQ(host.RowPaths(), rowsBefore);
    // The code is the run's whole answer in these cases. Showing it to the user is the caller's
    // part, and a message here as well would tell it twice.
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.notices.empty());
    // The job lives only as long as the run, so the host must have had its pointer taken back on
    // the early exits too.
    EXPECT_EQ(host.currentJob, nullptr);
    // Why a key file cannot be used travels as the cause of the result.
    if (c.keyFileReason) {
        // The description is the key file's path, a colon and the reason, compared whole.
        EXPECT_EQ(report.cause.Describe(), host.settings.EditKeyFile + ": " + c.keyFileReason);
    }
}

// A key text whose check value agrees with that of `key` in its first byte
// and differs in its second.
std::string KeyWithOtherSecondCheckByte(const std::string& key)
{
    // Tries "wrong 0", "wrong 1" and so on until the check values agree as required. The method 0
    // is the normal text key, the one the scripted host uses by default.
    tessaro::engine::KeyMaterial material;
    tessaro::engine::KeyCheck right, other;
    tessaro::engine::MakeKeyMaterial(0, key, "", material);
    tessaro::engine::MakeKeyCheck(material, right);
    // The loop has no upper bound; it ends with the first match. The search is deterministic, so
    // it finds the same text on each run.
    for (int i = 0;; ++i) {
        const std::string text = "wrong " + std::to_string(i);
        tessaro::engine::MakeKeyMaterial(0, text, "", material);
        tessaro::engine::MakeKeyCheck(material, other);
        // Agreement in the first byte alone is what makes the case: a run comparing just that byte
        // would accept the key.
        if (other[0] == right[0] && other[1] != right[1]) {
            return text;
        }
    }
}

// Leaves "made.QAV" as the one new file. Its plaintext is RandomBytes(3000, 2), which other tests
// compare with after decryption, so size and variant must change together with them. Only the key
// differs from the default settings.
fs::path MakeContainer(const TempDir& dir, const std::string& key)
{
    const auto source = dir.Write("made.txt", RandomBytes(3000, 2));
    JobSettings settings;
    settings.EditKeyText = key;
    const auto container = EncryptOne(source, settings);
    // The source goes so that a later decryption finds the name "made.txt" free and need not ask
    // for another.
    fs::remove(source);
    return container;
}

// The settings are examined before the rows, which the cases with an empty list pin down: a bad
// setting is reported even when there is nothing to process.
INSTANTIATE_TEST_SUITE_P(
    Codes, ResultCode,
    ::
        testing::Values(ResultCase{"NoCipher", kJobNoAlgorithm,
                                   [](const TempDir&, ScriptedHost& h) {
                                       // The key text is emptied as well, so two codes are
                                       // possible and the order of the checks decides between
                                       // them.
                                       h.settings.CBFeal = h.settings.CBDes = h.settings.CBIdea =
                                           false;
                                       h.settings.EditKeyText = ""; // checked before the key
                                   }},
                        ResultCase{"NoCipherEmptyList", kJobNoAlgorithm,
                                   [](const TempDir&, ScriptedHost& h) {
                                       // With no row left, only a check made ahead of the list can
                                       // give this code.
                                       h.rows.clear();
                                       h.settings.CBFeal = false;
                                   }},
                        ResultCase{
                            "EmptyKeyText", kJobKeyTextEmpty,
                            [](const TempDir&, ScriptedHost& h) { h.settings.EditKeyText = ""; }},
                        ResultCase{"EmptyKeyTextEmptyList", kJobKeyTextEmpty,
                                   [](const TempDir&, ScriptedHost& h) {
                                       h.rows.clear();
                                       h.settings.EditKeyText = "";
                                   }},
                        ResultCase{
                            "NoKeyInputMethod", kJobKeyTextEmpty,
                            [](const TempDir&, ScriptedHost& h) { h.settings.RadioKeyInput = -1; }},
                        ResultCase{"MissingKeyFile", kJobKeyFileUnusable,
                                   [](const TempDir& d, ScriptedHost& h) {
                                       // Input method 3 takes the key from a file; the text field
                                       // no longer matters.
                                       h.settings.RadioKeyInput = 3;
                                       h.settings.EditKeyFile = (d / "no-key-file").native();
                                   },
                                   "開けません: No such file or directory"},
                        ResultCase{"KeyFileIsADirectory", kJobKeyFileUnusable,
                                   [](const TempDir& d, ScriptedHost& h) {
                                       h.settings.RadioKeyInput = 3;
                                       // The test's own directory serves as the key file. A
                                       // directory can be opened for reading, so the kind of file
                                       // has to be looked at as well.
                                       h.settings.EditKeyFile = d.path().native();
                                   },
                                   "通常のﾌｧｲﾙではありません"},
                        ResultCase{"KeyFileIsADevice", kJobKeyFileUnusable,
                                   [](const TempDir&, ScriptedHost& h) {
                                       h.settings.RadioKeyInput = 3;
                                       // This device delivers bytes without end, so reading it as
                                       // a key would not finish.
                                       h.settings.EditKeyFile = "/dev/zero";
                                   },
                                   "通常のﾌｧｲﾙではありません"},
                        ResultCase{"KeyFileIsAFifo", kJobKeyFileUnusable,
                                   [](const TempDir& d, ScriptedHost& h) {
                                       // Opening a FIFO for reading ordinarily blocks until a
                                       // writer comes, and none does here. A run that did not
                                       // guard against that would hang instead of failing.
                                       ASSERT_EQ(::mkfifo((d / "key.fifo").c_str(), 0600), 0);
                                       h.settings.RadioKeyInput = 3;
                                       h.settings.EditKeyFile = (d / "key.fifo").native();
                                   },
                                   "通常のﾌｧｲﾙではありません"},
                        ResultCase{"KeyFileEmpty", kJobKeyFileUnusable,
                                   [](const TempDir& d, ScriptedHost& h) {
                                       h.settings.RadioKeyInput = 3;
                                       // An empty key file exists, opens and is regular, so it
                                       // passes the other checks and is refused for its size
                                       // alone.
                                       h.settings.EditKeyFile = d.Write("empty.key", {}).native();
                                   },
                                   "空のﾌｧｲﾙです"},
                        ResultCase{
                            "NoChainMode", kJobNoAlgorithm,
                            [](const TempDir&, ScriptedHost& h) { h.settings.RadioChain = -1; }},
                        ResultCase{"OutDirIsAFile", kJobBadOutputDir,
                                   [](const TempDir& d, ScriptedHost& h) {
                                       // The path exists but is a file: existence alone must not
                                       // satisfy the check.
                                       h.settings.RadioDirIn = true;
                                       h.settings.EditOutDir = (d / "report.doc").native();
                                   }},
                        ResultCase{"OutDirMissing", kJobBadOutputDir,
                                   [](const TempDir& d, ScriptedHost& h) {
                                       h.settings.RadioDirIn = true;
                                       h.settings.EditOutDir = (d / "missing").native();
                                   }},
                        ResultCase{
                            "OutDirEmpty", kJobBadOutputDir,
                            [](const TempDir&, ScriptedHost& h) { h.settings.RadioDirIn = true; }},
                        ResultCase{"OutputCannotBeCreated", kJobWriteFailed,
                                   [](const TempDir& d, ScriptedHost& h) {
                                       // The answer to the name question names a missing directory.
                                       std::ofstream(d / "report.QAV") << "taken";
                                       // "report.QAV" is taken, so the run asks for a name and
                                       // gets one in a directory that does not exist. The taken
                                       // file is part of the listing made after `setup` and has to
                                       // survive.
                                       h.nameAnswers.push_back("missing/report.QAV");
                                   }},
                        ResultCase{
                            "SourceGone", kJobReadFailed,
                            [](const TempDir& d, ScriptedHost&) { fs::remove(d / "report.doc"); }},
                        ResultCase{"SourceUnreadable", kJobReadFailed,
                                   [](const TempDir& d, ScriptedHost&) {
                                       // Opens, but every read fails.
                                       fs::remove(d / "report.doc");
                                       // A directory of the same name can be opened read-only
                                       // while read() on it fails, which separates a failing read
                                       // from a failing open.
                                       fs::create_directory(d / "report.doc");
                                   }},
                        ResultCase{"WrongKey", kJobWrongKey,
                                   [](const TempDir& d, ScriptedHost& h) {
                                       // The container joins "report.doc" in the directory, and
                                       // its row then replaces that file's row, so the run has
                                       // just the container to work on.
                                       const auto container = MakeContainer(d, "the right key");
                                       h.rows.clear();
                                       h.Register(container);
                                       h.settings.RadioSelED = 0;
                                       h.settings.EditKeyText = "a wrong key";
                                   }},
                        ResultCase{"KeyCheckDiffersInTheSecondByteOnly", kJobWrongKey,
                                   [](const TempDir& d, ScriptedHost& h) {
                                       const auto container = MakeContainer(d, "the right key");
                                       h.rows.clear();
                                       h.Register(container);
                                       h.settings.RadioSelED = 0;
                                       // The two check bytes in the header must both be compared;
                                       // this key passes the first and fails at the second.
                                       h.settings.EditKeyText =
                                           KeyWithOtherSecondCheckByte("the right key");
                                   }},
                        ResultCase{"PlainFileDecrypted", kJobWrongKey,
                                   [](const TempDir&, ScriptedHost& h) {
                                       // Decryption is forced on random bytes. With the rule for
                                       // passing over plain files off, the row is really opened,
                                       // and its lack of a valid header is reported with the same
                                       // code as a wrong key.
                                       h.settings.RadioSelED = 2;
                                       h.settings.CBOnlyQav = false;
                                   }},
                        ResultCase{"Version2Container", kJobWrongKey,
                                   [](const TempDir& d, ScriptedHost& h) {
                                       // The list labels the file "QAV01" although it begins with
                                       // "QAV02", so the row gets past the check of its type text
                                       // and the refusal comes from reading the header itself.
                                       // Compare the pass-over case that sets the type text to
                                       // "QAV02" by hand: that one shows a message and the run
                                       // goes on.
                                       const std::string v2 = "QAV02" + std::string(100, 'x');
                                       const auto path = d.Write("old.QAV", {v2.begin(), v2.end()});
                                       h.rows.clear();
                                       h.Register(path);
                                       EXPECT_EQ(h.rows[0].typeText, "QAV01");
                                       h.settings.RadioSelED = 0;
                                   }}),
    [](const auto& info) { return std::string(info.param.label); });

// The runs happen in a child process under a limit on file size, so that a write fails at a chosen
// point without a full disk. The parent then inspects the directory the child has left.
TEST(WriteFailures, FullDiskEndsWithFourAndLeavesNothing)
{
    struct Case
    {
        const char* label;
        // The largest size, in bytes, that a file may reach. 10 falls inside the header, which is
        // 33 bytes long for "big.bin"; 30000 falls inside the payload of 100000.
        rlim_t limit;
        bool noHeader;
        int mode; // RadioSelED
    };
    const Case cases[] = {
        {"HeaderWrite", 10, false, 1},
        {"PayloadWithHeader", 30000, false, 1},
        {"PayloadWithoutHeader", 30000, true, 1},
        {"Decryption", 30000, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        auto source = dir.Write("big.bin", RandomBytes(100000, 5));
        if (c.mode == 2) {
            // The container is made here in the parent, outside the limit, since it is itself
            // larger than 30000 bytes.
            source = EncryptOne(source, WithKey("secret"));
            fs::remove(dir / "big.bin");
        }
        const Names before = ListDir(dir.path());
        // The child has its own copy of the test's state, so an assertion failing there would go
        // unnoticed here. Whatever matters has to fit into the exit code.
        const int code = WithFileSizeLimit(c.limit, [&] {
            ScriptedHost host;
            host.settings.CBNoHeader = c.noHeader;
            host.settings.RadioSelED = c.mode;
            host.Register(source);
            const int result = RunFileJob(host);
            // 100 stands for a row that left the list although its file was not written; it
            // collides with no result expected here.
            return host.rows.size() == 1 ? result : 100;
        });
        EXPECT_EQ(code, kJobWriteFailed);
        // The partly written output is gone, and in the decryption case the container is still
        // there.
        EXPECT_EQ(ListDir(dir.path()), before);
    }
}

// A long key file is read with the event pump running: the cancel command
// stops the run there, before any row.
TEST(KeyFile, CancelWhileTheKeyFileIsReadStopsBeforeAnyRow)
{
    // 2 normally cancels one file and 1 the whole run. While the key is being read no file has
    // begun, so both must have the same effect.
    for (const int cancel : {1, 2}) {
        SCOPED_TRACE(cancel);
        TempDir dir;
        // 4 MiB is long enough for at least one event pass to occur during the reading.
        const auto key = dir.Write("big.key", RandomBytes(4 << 20, 17));
        ScriptedHost host;
        host.settings.RadioKeyInput = 3;
        host.settings.EditKeyFile = key.native();
        host.Register(dir.Write("a.txt", RandomBytes(100, 18)));
        bool jobReachable = false;
        // Acts on the first pass alone. The pointer is checked before use, so a run that had not
        // yet published its job would fail the expectation below instead of crashing.
        host.onEvents = [&](int pass) {
            if (pass == 1) {
                jobReachable = host.currentJob != nullptr;
                if (jobReachable) {
                    host.currentJob->Cancel = cancel;
                }
            }
        };
        // A cancelled run is not an error: it ends with the ordinary code, and the rows still in
        // the list tell what was not done.
        EXPECT_EQ(RunFileJob(host), kJobDone);
        EXPECT_TRUE(jobReachable);
        // A second pass would mean that reading went on after the command.
        EXPECT_EQ(host.eventPasses, 1);
        EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{dir / "a.txt"});
        EXPECT_EQ(ListDir(dir.path()), (Names{"a.txt", "big.key"}));
        ASSERT_FALSE(host.progress.empty());
        // The progress display must not stay where the reading of the key left it.
        EXPECT_EQ(host.progress.back(), 0);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_TRUE(host.notices.empty());
    }
}

// ---------------------------------------------------------------------------
// Several rows: modes, pass-over rules, the end of a run in the middle.

class Rows : public ::testing::Test
{
protected:
    // The content depends on the size and the length of the name, so "a.txt" and "c.txt" hold the
    // same bytes (3000 and 5 give variant 3005). Tests that tell files apart by content need other
    // sizes.
    fs::path Plain(const std::string& name, size_t size = 3000)
    {
        return dir.Write(name, RandomBytes(size, uint32_t(name.size() + size)));
    }

    // Declared before the host, and therefore destroyed after it. GoogleTest builds a new fixture
    // for each test, so directory, rows and recorded calls start fresh.
    TempDir dir;
    ScriptedHost host;
};

// Rows are worked through in order and leave the list as they finish. The first is therefore gone
// and its container kept, the failing one stays at the head of the list, and the third has not
// been touched.
TEST_F(Rows, SecondRowEndingTheRunLeavesItAndTheThird)
{
    const auto wrong = MakeContainer(dir, "other key"); // made.QAV
    host.settings.RadioSelED = 0;
    host.Register(Plain("a.txt"));
    host.Register(wrong);
    host.Register(Plain("c.txt"));
    EXPECT_EQ(RunFileJob(host), kJobWrongKey);
    EXPECT_EQ(host.RowPaths(), (std::vector<fs::path>{wrong, dir / "c.txt"}));
    EXPECT_EQ(ListDir(dir.path()), (Names{"a.QAV", "a.txt", "c.txt", "made.QAV"}));
}

// The choice is made row by row, so one run both deciphers and enciphers. The container is made
// under the key the scripted host has by default.
TEST_F(Rows, AutomaticModeDecryptsContainersAndEncryptsTheRest)
{
    const auto container = MakeContainer(dir, "secret");
    const auto plain = Plain("plain.txt");
    host.settings.RadioSelED = 0;
    host.Register(container);
    host.Register(plain);
    EXPECT_EQ(RunFileJob(host), kJobDone);
    EXPECT_TRUE(host.rows.empty());
    EXPECT_EQ(ListDir(dir.path()), (Names{"made.QAV", "made.txt", "plain.QAV", "plain.txt"}));
    EXPECT_EQ(ReadAll(dir / "made.txt"), RandomBytes(3000, 2));
}

// A row passed over stays in the list and its file stays as it is, yet the run still ends with the
// ordinary code. One row per case keeps the cause unambiguous.
TEST_F(Rows, PassOverRules)
{
    struct Case
    {
        const char* label;
        // Applied after both filters have been switched off, so a case states what it needs and
        // nothing more.
        std::function<void(ScriptedHost&)> settings;
        bool container; // the row is a container (made.QAV) or plain.txt
        bool processed; // the row left the list
        size_t messages;
        // Lets a row claim a header version that the file itself does not have.
        std::string typeText; // replaces the row's type text when not empty
    };
    const Case cases[] = {
        {"DontQavPassesContainersOnEncryption",
         [](ScriptedHost& h) {
             h.settings.RadioSelED = 1;
             h.settings.CBDontQav = true;
         },
         true, false, 0, ""},
        {"OnlyQavPassesPlainFilesOnDecryption",
         [](ScriptedHost& h) {
             h.settings.RadioSelED = 2;
             h.settings.CBOnlyQav = true;
         },
         false, false, 0, ""},
        {"SelectPassesUnselectedRows", [](ScriptedHost& h) { h.settings.CBSelect = true; }, false,
         false, 0, ""},
        {"SelectedRowIsProcessed",
         [](ScriptedHost& h) {
             h.settings.CBSelect = true;
             h.rows[0].selected = true;
         },
         false, true, 0, ""},
        {"OtherHeaderVersionIsPassedWithAMessage",
         [](ScriptedHost& h) { h.settings.RadioSelED = 0; }, true, false, 1, "QAV02"},
        {"WithoutHeaderTheVersionIsNotLookedAt",
         [](ScriptedHost& h) {
             // Without a header to write or read, the type text does not matter, so the row marked
             // "QAV02" is enciphered like any file.
             h.settings.RadioSelED = 1;
             h.settings.CBNoHeader = true;
             h.settings.CBAutoRen = true; // its new name is made.QAV too
         },
         true, true, 0, "QAV02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir local;
        ScriptedHost h;
        const auto path = c.container ? MakeContainer(local, "secret")
                                      : local.Write("plain.txt", RandomBytes(100, 3));
        h.Register(path);
        if (!c.typeText.empty()) {
            // The row's text is changed after registering, since registering fills it in from the
            // file.
            h.rows[0].typeText = c.typeText;
        }
        // Each case turns on the rule it shows.
        h.settings.CBDontQav = false;
        // The scripted host may have these filters on; left so, they could pass over a row for a
        // reason other than the one under test.
        h.settings.CBOnlyQav = false;
        c.settings(h);
        const Names before = ListDir(local.path());
        EXPECT_EQ(RunFileJob(h), kJobDone);
        EXPECT_EQ(h.rows.empty(), c.processed);
        ASSERT_EQ(h.messages.size(), c.messages);
        if (c.messages) {
            // The one message expected in this table is the version warning. It informs without
            // ending the run.
            EXPECT_EQ(h.messages[0].text, "このﾊﾞｰｼﾞｮﾝでは復号できません");
            EXPECT_EQ(h.messages[0].caption, "ﾍｯﾀﾞﾊﾞｰｼﾞｮﾝｴﾗｰ");
            EXPECT_EQ(h.messages[0].icon, MessageIcon::Exclamation);
        }
        if (!c.processed) {
            EXPECT_EQ(ListDir(local.path()), before);
        } else {
            // Nothing is set to be removed, so a processed row adds one file, whichever name it
            // gets.
            EXPECT_EQ(ListDir(local.path()).size(), before.size() + 1);
        }
    }
}

// Enciphering "made.QAV" gives the name "made.QAV" again, which is its own source. Automatic
// renaming has to step aside to "made~0.QAV", or the source would be overwritten while it is read.
TEST_F(Rows, ContainerEncryptedAgainGetsANewNameAndKeepsTheOldOne)
{
    const auto container = MakeContainer(dir, "secret");
    const auto old = ReadAll(container);
    host.settings.RadioSelED = 1;
    host.settings.CBDontQav = false;
    host.settings.CBAutoRen = true;
    host.Register(container);
    EXPECT_EQ(RunFileJob(host), kJobDone);
    EXPECT_EQ(ListDir(dir.path()), (Names{"made.QAV", "made~0.QAV"}));
    EXPECT_EQ(ReadAll(container), old);
    std::vector<uint8_t> outer;
    // 34 is the fixed 26 bytes and the 8 letters of "made.QAV": the outer container stores the
    // inner container's name, not its own.
    ASSERT_TRUE(ReadAtLeast(dir / "made~0.QAV", 34, outer));
    EXPECT_EQ(std::string(outer.begin() + 26, outer.begin() + 34), "made.QAV");
}

// An unknown flag is not refused outright. The user decides, and either answer ends the run
// normally; what differs is whether the row is processed.
TEST_F(Rows, FormatQuestionForUnknownFlags)
{
    for (const int answer : {kModalOk, kModalCancel}) {
        SCOPED_TRACE(answer);
        TempDir local;
        const auto container = MakeContainer(local, "secret");
        {
            std::fstream f(container, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(qav::kOffsetFlags);
            // 0x17 is the usual 0x07 with 0x10 added. The payload and the other fields are
            // unchanged, which is why the forced decryption can still give the right bytes.
            f.put(char(0x17)); // bit 4 set
        }
        ScriptedHost h;
        h.settings.RadioSelED = 0;
        h.Register(container);
        h.messageAnswers.push_back(answer);
        EXPECT_EQ(RunFileJob(h), kJobDone);
        ASSERT_EQ(h.messages.size(), 1u);
        EXPECT_EQ(h.messages[0].text,
                  "このバージョンでは未対応形式です。\n強制的に処理を続けますか?");
        EXPECT_EQ(h.messages[0].caption, "ヘッダ形式エラー");
        EXPECT_EQ(h.messages[0].icon, MessageIcon::Information);
        EXPECT_EQ(h.messages[0].buttons, MessageButtons::OkCancel);
        if (answer == kModalOk) {
            EXPECT_TRUE(h.rows.empty());
            EXPECT_EQ(ReadAll(local / "made.txt"), RandomBytes(3000, 2));
        } else {
            EXPECT_EQ(h.rows.size(), 1u);
            // Declining leaves no trace: no output was begun and the container keeps its place in
            // the list.
            EXPECT_EQ(ListDir(local.path()), Names{"made.QAV"});
        }
    }
}

// Both commands arrive in the middle of the second file and discard its unfinished output. The
// value 2 gives up that file and goes on with the third; the value 1 stops the run there.
TEST_F(Rows, CancelThisFileOrEverything)
{
    // Three files of three chunks: each stream pumps events once, after its
    // second chunk, so pass 2 falls into the second file.
    for (const int cancel : {2, 1}) {
        SCOPED_TRACE(cancel);
        TempDir local;
        ScriptedHost h;
        for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
            // 50000 bytes are two chunks of 20480 and one of 9040.
            h.Register(local.Write(name, RandomBytes(50000, 9)));
        }
        std::vector<bool> jobSeen;
        h.onEvents = [&](int pass) {
            // Recorded on each pass, so the check afterwards covers the whole run and not just the
            // pass that cancels.
            jobSeen.push_back(h.currentJob != nullptr);
            if (pass == 2) {
                h.currentJob->Cancel = cancel;
            }
        };
        EXPECT_EQ(RunFileJob(h), kJobDone);
        EXPECT_TRUE(std::all_of(jobSeen.begin(), jobSeen.end(), [](bool b) { return b; }));
        // The job is handed to the host once and taken back once for the entire run, not once per
        // file.
        EXPECT_EQ(h.currentJobSet, (std::vector<bool>{true, false}));
        if (cancel == 2) {
            // The cancelled row remains so that it can be tried again; the rows before and after
            // it are finished and gone.
            EXPECT_EQ(h.RowPaths(), std::vector<fs::path>{local / "b.bin"});
            EXPECT_EQ(ListDir(local.path()), (Names{"a.QAV", "a.bin", "b.bin", "c.QAV", "c.bin"}));
        } else {
            EXPECT_EQ(h.RowPaths(), (std::vector<fs::path>{local / "b.bin", local / "c.bin"}));
            EXPECT_EQ(ListDir(local.path()), (Names{"a.QAV", "a.bin", "b.bin", "c.bin"}));
        }
        EXPECT_EQ(h.progress.back(), 0);
    }
}

// Two texts and no more: the file's name when its row starts, and an empty one at the end so that
// the panel does not go on naming a finished file.
TEST_F(Rows, StatusPanelNamesTheFileAndIsEmptiedAfterwards)
{
    host.Register(Plain("a.txt"));
    EXPECT_EQ(RunFileJob(host), kJobDone);
    EXPECT_EQ(host.statusTexts, (std::vector<std::string>{"\"a.txt\"を処理中", ""}));
}

// ---------------------------------------------------------------------------
// Collisions within a run.

TEST_F(Rows, AutomaticRenamingInARun)
{
    // With "a.QAV" and "a~0.QAV" both taken, the numbering must go on to "a~1.QAV". Stopping after
    // one attempt would overwrite a file.
    std::ofstream(dir / "a.QAV") << "taken";
    std::ofstream(dir / "a~0.QAV") << "taken";
    host.settings.CBAutoRen = true;
    host.Register(Plain("a.txt"));
    EXPECT_EQ(RunFileJob(host), kJobDone);
    EXPECT_EQ(ListDir(dir.path()), (Names{"a.QAV", "a.txt", "a~0.QAV", "a~1.QAV"}));
    // Automatic renaming replaces the name question, so no name may have been offered to the user.
    EXPECT_TRUE(host.offeredNames.empty());
}

// For "a.txt" the offer "a.QAV" is answered with "b.QAV", which is taken too, so that name is
// offered in turn and "new.QAV" settles it. For "c.txt" the answer is empty, which passes the row
// over and leaves it in the list.
TEST_F(Rows, NameQuestionComesBackUntilFreeAndSkipPassesOver)
{
    std::ofstream(dir / "a.QAV") << "taken";
    std::ofstream(dir / "b.QAV") << "taken";
    host.Register(Plain("a.txt"));
    host.Register(Plain("c.txt"));
    std::ofstream(dir / "c.QAV") << "taken";
    host.nameAnswers = {"b.QAV", "new.QAV", std::nullopt};
    EXPECT_EQ(RunFileJob(host), kJobDone);
    EXPECT_EQ(host.offeredNames, (std::vector<std::string>{"a.QAV", "b.QAV", "c.QAV"}));
    EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{dir / "c.txt"});
    EXPECT_EQ(ListDir(dir.path()), (Names{"a.QAV", "a.txt", "b.QAV", "c.QAV", "c.txt", "new.QAV"}));
    // 26 fixed bytes, 5 for "a.txt", and 3000 bytes that are exactly 375 blocks and need no
    // padding. The file was thus written in full under the name given.
    EXPECT_EQ(ReadAll(dir / "new.QAV").size(), 26 + 5 + 3000u);
}

// ---------------------------------------------------------------------------
// Removal of the source.

// All bytes of the open file `fd`, whatever became of its name.
std::vector<uint8_t> ReadOpenFile(int fd)
{
    // pread takes its own position, so the descriptor's offset is neither used nor moved and the
    // file can be read again from the start. A read error ends the loop like the end of the file,
    // giving a shorter result that a size check then catches.
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
        at += n;
    }
}

// The choice 0 keeps the source, 1 deletes it and 2 overwrites it first. A source its owner may
// not write is treated as protected: neither deletion nor wiping touches it, and the user is told.
TEST(Removal, KeepDeleteWipeAfterEncryption)
{
    struct Case
    {
        int choice;
        mode_t mode;
        bool sourceStays;
        bool wiped;
        // Set exactly where removal was asked for and the file is read-only; keeping the source on
        // request is no news.
        bool told; // a message says the source stays
    };
    const Case cases[] = {
        {0, 0644, true, false, false}, {1, 0644, false, false, false},
        {2, 0644, false, true, false}, {2, 0444, true, false, true},
        {1, 0444, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.choice) + " mode " + std::to_string(c.mode));
        TempDir dir;
        const auto bytes = RandomBytes(1000, 4);
        const auto source = dir.Write("doc.txt", bytes);
        ::chmod(source.c_str(), c.mode);
        // An open descriptor keeps the file's bytes readable after its name
        // goes, so the overwrite can be seen (a second name would forbid it).
        const tessaro::platform::UniqueFd witness(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(witness.get(), 0);
        ScriptedHost host;
        host.settings.RadioDelete = c.choice;
        host.Register(source);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(RunFileJob(host), kJobDone);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The row leaves even where the source could not be removed, because the encryption itself
        // succeeded.
        EXPECT_TRUE(host.rows.empty());
        ASSERT_EQ(host.messages.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(host.messages[0].caption, "削除エラー");
            EXPECT_NE(host.messages[0].text.find(source.native()), std::string::npos);
            EXPECT_NE(host.messages[0].text.find("読み取り専用"), std::string::npos);
        }
        EXPECT_EQ(fs::exists(source), c.sourceStays);
        EXPECT_TRUE(fs::exists(dir / "doc.QAV"));
        const auto witnessBytes = ReadOpenFile(witness.get());
        if (c.wiped) {
            // The overwrite reports the size on standard output, so this line doubles as a sign
            // that it ran; for the other choices the output must be empty.
            EXPECT_EQ(out, "in_file_size = 1000\n");
            // Overwriting goes in whole blocks of 512 bytes: 1000 bytes take two, so the file has
            // grown to 1024 and its old end is covered as well.
            ASSERT_EQ(witnessBytes.size(), 1024u);
            for (size_t i = 0; i < witnessBytes.size(); ++i) {
                // The pattern alternates 00 at even and FF at odd positions.
                ASSERT_EQ(witnessBytes[i], i % 2 ? 0xFF : 0x00) << i;
            }
        } else {
            EXPECT_EQ(out, "");
            // A plain deletion takes away the name and leaves the content, as the descriptor
            // opened earlier shows.
            EXPECT_EQ(witnessBytes, bytes);
        }
        if (c.sourceStays) {
            // A run that made the file writable in order to remove it, and then left it so, would
            // be caught here.
            EXPECT_EQ(StatOf(source).st_mode & 0777, c.mode);
        }
    }
}

// In the decrypting direction the source is the container, so the removal choice applies to it,
// and the plain file is what remains.
TEST(Removal, DecryptionRemovesTheContainer)
{
    TempDir dir;
    const auto container = MakeContainer(dir, "secret");
    ScriptedHost host;
    host.settings.RadioSelED = 2;
    host.settings.RadioDelete = 1;
    host.Register(container);
    EXPECT_EQ(RunFileJob(host), kJobDone);
    EXPECT_EQ(ListDir(dir.path()), Names{"made.txt"});
    EXPECT_EQ(ReadAll(dir / "made.txt"), RandomBytes(3000, 2));
}

// 1572864 bytes: a multiple of 8, so the last block without header holds no data, and more than
// one reading chunk of the check.
constexpr size_t kOneAndAHalfMiB = 3 << 19;

// Before a source is removed its container is deciphered again and compared with it. Each case
// spoils one side while the run is under way; the run must then keep the source and its row,
// discard the container and say why.
TEST(Removal, FailedCheckKeepsTheSourceAndTellsWhichFileAndWhy)
{
    struct Case
    {
        const char* label;
        bool noHeader;
        // Acts on an event pass once it can (true when it has): the stream
        // writes its output in batches, so the container's bytes appear late.
        std::function<bool(const TempDir& dir)> damage;
        const char* reason;
        // More than one output batch, for the cases that need container bytes on disk during the
        // stream.
        size_t length = 400000;
    };
    // Byte 40 lies past the header, which is 33 bytes for "doc.txt", and in the sixth block when
    // there is none. It is therefore payload in both layouts, and the damage cannot be noticed as
    // a broken header.
    const auto flipContainerByte = [](const TempDir& dir) {
        for (const auto& path : PendingOutputsIn(dir.path())) {
            // The output may still be empty or too short at an early event pass; returning false
            // then makes the next pass try again.
            if (fs::file_size(path) > 40) {
                std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
                f.seekg(40);
                const char b = char(f.get());
                // A file stream needs a new position between reading and writing, and here the
                // same byte is meant in any case.
                f.seekp(40);
                f.put(char(b ^ 0x01));
                return true;
            }
        }
        return false;
    };
    // Alters the source instead of the container: the container then holds the older content, and
    // deleting the source would lose the newer.
    const auto changeSource = [](const TempDir& dir) {
        std::fstream f(dir / "doc.txt", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100); // already read and enciphered
        f.put('!');
        return true;
    };
    const Case cases[] = {
        {"ContainerCorrupted", false, flipContainerByte, "復号したﾃﾞｰﾀが元ﾌｧｲﾙと一致しません"},
        {"ContainerCorruptedNoHeader", true, flipContainerByte,
         "復号したﾃﾞｰﾀが元ﾌｧｲﾙと一致しません"},
        {"SourceChangedMeanwhile", false, changeSource, "復号したﾃﾞｰﾀが元ﾌｧｲﾙと一致しません"},
        {"SourceGrewMeanwhile", false,
         [](const TempDir& dir) {
             std::ofstream(dir / "doc.txt", std::ios::app) << "more";
             return true;
         },
         "ﾌｧｲﾙの長さが一致しません (処理中に元ﾌｧｲﾙが変更された可能性があります)"},
        // Without header, a length that is a multiple of 8 leaves the final
        // block with no data: only its count byte can show the damage. The
        // check reads in chunks of 1 MiB, so the whole container is on disk
        // at its first event pass, before the final block is read. The block
        // becomes a copy of the one before it (ECB): it deciphers to data
        // bytes, the last of which is not the count 0.
        {"FinalBlockDamagedNoHeader", true,
         [](const TempDir& dir) {
             for (const auto& path : PendingOutputsIn(dir.path())) {
                 // This exact size, the data and the extra block of 8, means that the container
                 // has been written to its end, so the block changed below will not be written
                 // again.
                 if (fs::file_size(path) == kOneAndAHalfMiB + 8) {
                     std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
                     char block[8];
                     f.seekg(kOneAndAHalfMiB - 8);
                     f.read(block, 8);
                     f.seekp(kOneAndAHalfMiB);
                     f.write(block, 8);
                     return f.good();
                 }
             }
             return false;
         },
         "復号したﾃﾞｰﾀが元ﾌｧｲﾙと一致しません", kOneAndAHalfMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        // Longer than one batch of the stream, so part of the container is
        // on disk while the stream still runs.
        const auto bytes = RandomBytes(c.length, 6);
        const auto source = dir.Write("doc.txt", bytes);
        // The block copied over the last one deciphers to the final 8 data bytes. If the very last
        // of them were 0 it would look like the correct count, and the damage would not show.
        ASSERT_NE(bytes.back(), 0); // the count byte of a whole last block
        ScriptedHost host;
        host.settings.RadioDelete = 2;
        host.settings.CBNoHeader = c.noHeader;
        host.Register(source);
        bool damaged = false;
        // Once the damage has succeeded it is not repeated. A second flip of the same bit would
        // put the container right again, and the check would pass.
        host.onEvents = [&](int) { damaged = damaged || c.damage(dir); };
        const auto sourceBefore = ReadAll(source);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(RunFileJob(host), kJobDone);
        EXPECT_TRUE(damaged);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), ""); // never wiped
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].caption, "検証エラー");
        EXPECT_NE(host.messages[0].text.find(source.native()), std::string::npos);
        EXPECT_NE(host.messages[0].text.find(c.reason), std::string::npos) << host.messages[0].text;
        EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{source});
        // The container that failed its check is taken away too, so that nobody relies on it
        // later.
        EXPECT_EQ(ListDir(dir.path()), Names{"doc.txt"});
    }
}

// The command has to land in the check, not in the stream, and the pass at which one ends and the
// other begins depends on the file's size. A first run without removal counts the stream's passes,
// and the next pass belongs to the check.
TEST(Removal, CancelDuringTheCheckKeepsTheSource)
{
    const auto bytes = RandomBytes(3 << 20, 16);
    // The event passes of the stream alone, counted on a run without removal.
    int streamPasses = 0;
    {
        TempDir dir;
        ScriptedHost host;
        host.Register(dir.Write("f.bin", bytes));
        EXPECT_EQ(RunFileJob(host), kJobDone);
        streamPasses = host.eventPasses;
    }
    for (const int cancel : {2, 1}) {
        SCOPED_TRACE(cancel);
        TempDir dir;
        const auto source = dir.Write("f.bin", bytes);
        ScriptedHost host;
        host.settings.RadioDelete = 1;
        host.Register(source);
        // A tiny second file shows whether the run went on after the cancelled one.
        host.Register(dir.Write("g.bin", {1, 2, 3}));
        host.onEvents = [&](int pass) {
            if (pass == streamPasses + 1) { // the first pass of the check
                host.currentJob->Cancel = cancel;
            }
        };
        EXPECT_EQ(RunFileJob(host), kJobDone);
        // Confirms that the check pumps events at all; without that the command would not have
        // been given and the rest would prove nothing.
        EXPECT_GT(host.eventPasses, streamPasses);
        EXPECT_EQ(ReadAll(source), bytes);
        if (cancel == 2) { // this file: the next one is done
            EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{source});
            // "g.bin" was enciphered, checked and removed, while the container of "f.bin" was
            // dropped because its check did not finish.
            EXPECT_EQ(ListDir(dir.path()), (Names{"f.bin", "g.QAV"}));
        } else { // everything: the run stops here
            EXPECT_EQ(host.RowPaths(), (std::vector<fs::path>{source, dir / "g.bin"}));
            EXPECT_EQ(ListDir(dir.path()), (Names{"f.bin", "g.bin"}));
        }
    }
}

// The counterpart of the damage tests: a check that refused a sound container would keep sources
// that should go. The lengths are an empty file, one byte, one block, one stream chunk, and 3
// bytes past 2 MiB, which takes the check through several chunks.
TEST(Removal, CheckPassesForEveryLayout)
{
    // With removal chosen every container is read back; none may be refused.
    for (const bool noHeader : {false, true}) {
        for (const size_t length :
             {size_t(0), size_t(1), size_t(8), size_t(20480), size_t(1 << 21) + 3}) {
            SCOPED_TRACE(std::to_string(length) + (noHeader ? " no header" : ""));
            TempDir dir;
            const auto source = dir.Write("f.bin", RandomBytes(length, 8));
            ScriptedHost host;
            host.settings.RadioDelete = 1;
            host.settings.CBNoHeader = noHeader;
            // IDEA is added to the host's usual cipher and chaining is on, so the check must carry
            // the chain across its chunk borders as the stream did.
            host.settings.CBIdea = true;
            host.settings.RadioChain = 1;
            host.Register(source);
            EXPECT_EQ(RunFileJob(host), kJobDone);
            EXPECT_TRUE(host.messages.empty());
            EXPECT_EQ(ListDir(dir.path()), Names{"f.QAV"});
        }
    }
}

// ---------------------------------------------------------------------------
// Names in the header.

TEST(HeaderNames, JapaneseNameIsStoredAsCp932AndComesBack)
{
    // The stored name is in CP932 while the file system's names are UTF-8, so the name is
    // converted on the way in and back again on the way out.
    TempDir dir;
    const auto bytes = RandomBytes(500, 10);
    const auto source = dir.Write("日本語ﾌｧｲﾙ.txt", bytes);
    const auto container = EncryptOne(source, WithKey("secret"));
    EXPECT_EQ(container.filename(), "日本語ﾌｧｲﾙ.QAV");
    std::vector<uint8_t> raw;
    // 14 bytes: three kanji of two bytes each, four half-width katakana of one byte, and the four
    // of ".txt". In UTF-8 the same name would be longer.
    ASSERT_TRUE(ReadAtLeast(container, 26 + 14, raw));
    // 日 93FA, 本 967B, 語 8CEA, half-width ﾌ CC, ｧ A7, ｲ B2, ﾙ D9, then ".txt".
    EXPECT_EQ(raw[25], 14);
    EXPECT_EQ(ToHex(raw.data() + 26, 14), "93FA967B8CEACCA7B2D92E747874");
    fs::remove(source);
    ScriptedHost host;
    host.settings.RadioSelED = 0;
    host.Register(container);
    EXPECT_EQ(RunFileJob(host), kJobDone);
    EXPECT_EQ(ReadAll(dir / "日本語ﾌｧｲﾙ.txt"), bytes);
}

// The conversion is lossy for the stored name alone. The container's own file name is not
// converted and keeps the character, which the final listing shows side by side.
TEST(HeaderNames, CharacterWithoutCp932FormBecomesUnderscore)
{
    TempDir dir;
    const auto source = dir.Write("smile😀.txt", {1, 2, 3});
    const auto container = EncryptOne(source, WithKey("secret"));
    fs::remove(source);
    ScriptedHost host;
    host.settings.RadioSelED = 0;
    host.Register(container);
    EXPECT_EQ(RunFileJob(host), kJobDone);
    EXPECT_EQ(ListDir(dir.path()), (Names{"smile_.txt", "smile😀.QAV"}));
}

// Replaces the stored (plain) name of a container.
void RewriteStoredName(const fs::path& container, const std::string& name)
{
    // Rebuilds the file around another name: fixed header with the new length byte, the name, then
    // the old payload moved to follow it. The name must not exceed 255 bytes, since its length has
    // one byte, and the container must not have an enciphered name.
    std::vector<uint8_t> raw;
    ASSERT_TRUE(ReadAtLeast(container, qav::kFixedHeaderSize, raw));
    ASSERT_GE(raw.size(), qav::kOffsetName + raw[qav::kOffsetNameLength]);
    const size_t oldLength = raw[qav::kOffsetNameLength];
    std::vector<uint8_t> rewritten(raw.begin(), raw.begin() + qav::kOffsetName);
    rewritten[qav::kOffsetNameLength] = uint8_t(name.size());
    rewritten.insert(rewritten.end(), name.begin(), name.end());
    // The payload starts after the old name, so it has to be found with the old length, read
    // before that byte is replaced.
    rewritten.insert(rewritten.end(), raw.begin() + long(qav::kOffsetName + oldLength), raw.end());
    std::ofstream(container, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(rewritten.data()), long(rewritten.size()));
}

// The stored name is data from the file and may say anything. Directories, drives and whatever
// follows a zero byte are cut off, control characters become underscores one for one, and a name
// with nothing usable left gives way to the container's base name.
TEST(HeaderNames, StoredNameNeverLeavesTheOutputDirectory)
{
    const std::pair<std::string, std::string> cases[] = {
        {"../evil.txt", "evil.txt"},
        {"..\\..\\evil.txt", "evil.txt"},
        {"C:\\Windows\\evil.txt", "evil.txt"},
        {"/etc/evil.txt", "evil.txt"},
        {"..", "box"}, // the container's base name
        {".", "box"},
        {"dir/", "box"},
        {std::string("ok.txt\0../x", 11), "ok.txt"},
        // Control characters: line feeds, terminal escapes, DEL.
        {"two\nlines.txt", "two_lines.txt"},
        {"\x1B]0;title\x07\x1B[2J.txt", "_]0;title__[2J.txt"},
        {"tab\there\x7F", "tab_here_"},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        TempDir top;
        // Two nested levels let the listings below see an escape by one step, into "out", or by
        // two, into the top directory.
        fs::create_directories(top / "out" / "inner");
        const auto source = top.Write("out/inner/box.bin", RandomBytes(100, 11));
        const auto container = EncryptOne(source, WithKey("secret"));
        fs::remove(source);
        RewriteStoredName(container, stored);
        ScriptedHost host;
        host.settings.RadioSelED = 0;
        host.Register(container);
        EXPECT_EQ(RunFileJob(host), kJobDone);
        EXPECT_TRUE(host.rows.empty());
        // The output has to appear under the expected name and beside the container, in each case.
        EXPECT_EQ(ListDir(top / "out" / "inner"), (Names{"box.QAV", expected}));
        EXPECT_EQ(ListDir(top / "out"), Names{"inner"});
        EXPECT_EQ(ListDir(top.path()), Names{"out"});
        EXPECT_EQ(ReadAll(top / "out" / "inner" / expected), RandomBytes(100, 11));
    }
}

// A name the header cannot keep as it is: the file is still encrypted, the
// user is told at once what it will come back as, and it does come back so.
TEST(HeaderNames, NameThatDoesNotSurviveTheHeaderIsAnnounced)
{
    // The second text is the name that will come back, or empty when the name survives. Several
    // causes end in the same underscore, while separators and drives shorten the name instead.
    const std::pair<std::string, std::string> cases[] = {
        {"plain.txt", ""}, // survives: no notice
        {"日本語ﾌｧｲﾙ.txt", ""},
        {"smile😀.txt", "smile_.txt"},     // no CP932 form
        {"bad\xFF.txt", "bad_.txt"},      // not UTF-8
        {"back\\slash.txt", "slash.txt"}, // "\\" separates a stored name
        {"C:drive.txt", "drive.txt"},     // a drive in front
        {"bell\x07.txt", "bell_.txt"},    // a control character
    };
    for (const auto& [name, back] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const auto source = dir.Write(name, RandomBytes(50, 19));
        ScriptedHost enc;
        enc.Register(source);
        ASSERT_EQ(RunFileJob(enc), kJobDone);
        EXPECT_TRUE(enc.rows.empty());
        EXPECT_TRUE(enc.messages.empty());
        if (back.empty()) {
            EXPECT_TRUE(enc.notices.empty());
        } else {
            // A notice, not a message: the run does not wait for an answer and the file is
            // enciphered regardless.
            ASSERT_EQ(enc.notices.size(), 1u);
            EXPECT_EQ(enc.notices[0].caption, "ﾌｧｲﾙ名の警告");
            EXPECT_EQ(enc.notices[0].text, "\"" + source.native() +
                                               "\"のﾌｧｲﾙ名はﾍｯﾀﾞにそのまま保存できません\n"
                                               "復号すると\"" +
                                               back + "\"になります");
        }
        // The container's name is asked of the path code instead of being spelled out, because the
        // unusual source names make it hard to predict by hand. Ending the path with a separator
        // marks it as a directory.
        fs::path container = dir.path() / "";
        MergeOutputPath(source, container, ".QAV");
        fs::remove(source);
        ScriptedHost dec;
        dec.settings.RadioSelED = 0;
        dec.Register(container);
        ASSERT_EQ(RunFileJob(dec), kJobDone);
        // The name announced must be the name that is really produced; otherwise the notice would
        // mislead.
        const std::string expected = back.empty() ? name : back;
        EXPECT_EQ(ListDir(dir.path()), (Names{container.filename().native(), expected}));
        EXPECT_EQ(ReadAll(dir / expected), RandomBytes(50, 19));
    }
}

// The output is named after the container minus its ending, as no stored name exists. For
// "data.QAV" that must give "data" without the dot, and where nothing or just a dot remains an
// underscore stands in.
TEST(HeaderNames, HeaderlessDecryptionDropsTheTrailingDot)
{
    const std::pair<std::string, std::string> cases[] = {
        {"data.QAV", "data"},
        {"a.b.QAV", "a.b"},
        {".QAV", "_"},  // no base name at all
        {"..QAV", "_"}, // "." alone
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        fs::create_directory(dir / "src");
        const auto source = dir.Write("src/plain", RandomBytes(77, 12));
        JobSettings settings = WithKey("secret");
        settings.CBNoHeader = true;
        EncryptOne(source, settings);
        // The container is made under an ordinary name and renamed afterwards, since names such as
        // ".QAV" would not come out of an encryption of "plain".
        fs::rename(dir / "src" / "plain.QAV", dir / "src" / name);
        fs::remove(source);
        ScriptedHost host;
        host.settings = settings;
        host.settings.RadioSelED = 2;
        host.settings.CBOnlyQav = false; // without header no row is a container
        host.Register(dir / "src" / name);
        EXPECT_EQ(RunFileJob(host), kJobDone);
        EXPECT_EQ(ListDir(dir / "src"), (Names{name, expected}));
        EXPECT_EQ(ReadAll(dir / "src" / expected), RandomBytes(77, 12));
    }
}

// ---------------------------------------------------------------------------
// Without header only the count byte of the last block tells a sound
// decryption from a wrong key or a file this program did not write.

// A container without header made by hand: `plain` and its last block with
// `countByte` behind the filler, enciphered in ECB with FEAL-16 (the
// scripted window's algorithm) under the normal text key `key`.
std::vector<uint8_t> HeaderlessContainer(const std::vector<uint8_t>& plain, const std::string& key,
                                         uint8_t countByte)
{
    // Builds the file without the run's own code, so a count byte the program would not write can
    // be put in. 100 bytes become 104: data up to 99, filler at 100 to 102, and the count at 103.
    tessaro::engine::CipherJob job;
    job.UseFeal = 1;
    job.FealRounds = 16;
    job.ChainMode = tessaro::engine::kEcb;
    EXPECT_EQ(tessaro::engine::MakeKeyMaterial(0, key, "", job.Key), 0);
    std::vector<uint8_t> data = plain;
    // The division makes room for one block beyond the full ones, so that the count byte has a
    // place even when the length is a multiple of 8.
    data.resize((plain.size() / 8 + 1) * 8, 0xAB);
    data.back() = countByte;
    uint8_t chain[8] = {};
    tessaro::engine::Cascade(job).Transform(data.data(), data.size() / 8, chain);
    return data;
}

// The count byte that deciphering the last block of `container` under `key`
// gives.
int DecipheredCountByte(const std::vector<uint8_t>& container, const std::string& key)
{
    // In ECB a block deciphers independently of those before it, so the last 8 bytes suffice. The
    // container must hold at least one block.
    tessaro::engine::CipherJob job;
    job.Direction = 1;
    job.UseFeal = 1;
    job.FealRounds = 16;
    job.ChainMode = tessaro::engine::kEcb;
    EXPECT_EQ(tessaro::engine::MakeKeyMaterial(0, key, "", job.Key), 0);
    std::vector<uint8_t> last(container.end() - 8, container.end());
    uint8_t chain[8] = {};
    tessaro::engine::Cascade(job).Transform(last.data(), 1, chain);
    return last.back();
}

// Without a header there is no key check value, so a wrong key still produces output. The
// remaining evidence is the length and the count byte; where they do not fit, both files are kept
// and the user is told what is doubtful.
TEST(HeaderlessDecryption, RemovesTheContainerOnlyWhenTheCountByteIsSound)
{
    const auto plain = RandomBytes(100, 20);
    const auto sound = HeaderlessContainer(plain, "secret", 100 % 8);
    // A wrong key whose deciphered count byte is not 0 to 7 (nearly all are).
    std::string wrongKey = "wrong";
    // Lengthens the key until its count byte falls outside 0 to 7. A key giving a value inside
    // that range would pass for right, and the case would then test the wrong thing.
    while (DecipheredCountByte(sound, wrongKey) <= 7) {
        wrongKey += "!";
    }
    // 104 bytes and 3 more make the 107 named in the expected message, which is not a multiple of
    // 8.
    auto longer = sound;
    longer.insert(longer.end(), {1, 2, 3});
    struct Case
    {
        const char* label;
        std::vector<uint8_t> container;
        std::string key;
        // A part of the message, enough to tell the reasons apart. For the wrong key the text
        // stops before the number, because its value depends on the key found.
        const char* doubt; // empty: believable
    };
    const Case cases[] = {
        {"Sound", sound, "secret", ""},
        {"WrongKey", sound, wrongKey, "最後のﾌﾞﾛｯｸの長さﾊﾞｲﾄ ("},
        {"CountByteThisProgramNeverWrites", HeaderlessContainer(plain, "secret", 9), "secret",
         "最後のﾌﾞﾛｯｸの長さﾊﾞｲﾄ (9) が0から7の範囲にありません"},
        {"NotWholeBlocks", longer, "secret", "ﾌｧｲﾙの長さ (107 ﾊﾞｲﾄ) が8ﾊﾞｲﾄの倍数ではありません"},
        {"Empty", {}, "secret", "ﾌｧｲﾙが空です"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const auto container = dir.Write("box.QAV", c.container);
        ScriptedHost host;
        host.settings.EditKeyText = c.key;
        host.settings.CBNoHeader = true;
        // Decryption has to be chosen explicitly, as nothing in the file marks it as a container.
        host.settings.RadioSelED = 2;
        host.settings.CBOnlyQav = false; // without header no row is a container
        host.settings.RadioDelete = 1;
        host.Register(container);
        EXPECT_EQ(RunFileJob(host), kJobDone);
        // Only the sound container may be removed, and then the run is silent like any successful
        // one.
        if (std::string(c.doubt).empty()) {
            EXPECT_TRUE(host.messages.empty());
            EXPECT_TRUE(host.rows.empty());
            EXPECT_EQ(ListDir(dir.path()), Names{"box"});
            EXPECT_EQ(ReadAll(dir / "box"), plain);
            continue;
        }
        // The output stays as the format has it; so do the container and
        // its row, and the user learns why.
        EXPECT_EQ(ListDir(dir.path()), (Names{"box", "box.QAV"}));
        EXPECT_EQ(ReadAll(container), c.container);
        // The row stays, so the file can be tried again with another key.
        EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{container});
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].caption, "検証エラー");
        EXPECT_EQ(host.messages[0].icon, MessageIcon::Exclamation);
        const std::string& text = host.messages[0].text;
        EXPECT_TRUE(
            text.starts_with("\"" + container.native() + "\"の復号結果を確認できませんでした\n"))
            << text;
        EXPECT_NE(text.find(c.doubt), std::string::npos) << text;
        // The message says what became of both files, so the user knows that the output exists but
        // may be worthless.
        EXPECT_NE(text.find("復号したﾌｧｲﾙ\"" + (dir / "box").native() +
                            "\"は残し、暗号化ﾌｧｲﾙは削除していません"),
                  std::string::npos)
            << text;
    }
}

// ---------------------------------------------------------------------------
// Time stamps.

TEST(TimeStamp, RestoredOnlyWhenAskedWithHeaderAndWithoutCompression)
{
    // Two conditions are varied here, the option and the header; the compression named in the
    // title is covered by the compression tests.
    struct Case
    {
        bool timeStamp;
        bool noHeader;
        bool restored;
    };
    // The third case asks for the stamp but has no header to take it from, so the output must keep
    // the time of its writing.
    const Case cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.timeStamp) + std::to_string(c.noHeader));
        TempDir dir;
        const auto source = dir.Write("t.txt", RandomBytes(10, 13));
        SetTimes(source, kSourceTime);
        JobSettings settings = WithKey("secret");
        settings.CBNoHeader = c.noHeader;
        const auto container = EncryptOne(source, settings);
        fs::remove(source);
        ScriptedHost host;
        host.settings = settings;
        host.settings.RadioSelED = 2;
        host.settings.CBTimeStamp = c.timeStamp;
        host.Register(container);
        EXPECT_EQ(RunFileJob(host), kJobDone);
        const auto output = dir / (c.noHeader ? "t" : "t.txt");
        const struct stat st = StatOf(output);
        // Comparing two truths makes the case without restoring a real check: the stamp must then
        // differ from the source's. Access time is examined too, since both are set together.
        EXPECT_EQ(st.st_mtime == kSourceTime, c.restored);
        EXPECT_EQ(st.st_atime == kSourceTime, c.restored);
    }
}

// ---------------------------------------------------------------------------
// Sizes a header cannot record.

TEST(LargeFiles, TwoGibibytesAndMoreAreRefusedWithHeader)
{
    // The size is one byte past 2 GiB, too large for a signed 32-bit length. The refusal concerns
    // that row alone: the next file is still processed.
    TempDir dir;
    const auto big = dir / "big.img";
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Extending an empty file this way allocates next to no disk space, so the test stays
        // quick.
        ASSERT_EQ(::ftruncate(fd, (off_t(1) << 31) + 1), 0); // sparse
        ::close(fd);
    }
    const auto small = dir.Write("small.txt", RandomBytes(10, 14));
    ScriptedHost host;
    // The harshest choice, wiping, is set on purpose: a refused file must come through it with its
    // size unchanged, while the small one is removed.
    host.settings.RadioDelete = 2; // must not matter: nothing is removed
    host.Register(big);
    host.Register(small);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RunFileJob(host), kJobDone);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find(big.native()), std::string::npos);
    EXPECT_EQ(host.messages[0].caption, "ﾌｧｲﾙサイズエラー");
    EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{big});
    EXPECT_EQ(ListDir(dir.path()), (Names{"big.img", "small.QAV"}));
    EXPECT_EQ(fs::file_size(big), (uintmax_t(1) << 31) + 1);
}

// ---------------------------------------------------------------------------
// The key text is taken as its CP932 bytes.

TEST(KeyText, JapaneseKeyTextIsTakenAsCp932)
{
    // The container is enciphered with the key typed as UTF-8, the comparison key is built from
    // the CP932 bytes directly. Equal check values show that the text was converted before use, so
    // the key does not depend on how the system encodes it.
    TempDir dir;
    const auto container = EncryptOne(dir.Write("k.txt", {1, 2, 3}), WithKey("鍵ｶｷﾞ"));
    tessaro::engine::KeyMaterial key;
    // Two bytes for the kanji, then one each for the two half-width kana and the voicing mark.
    ASSERT_EQ(tessaro::engine::MakeKeyMaterial(0, "\x8C\xAE\xB6\xB7\xDE", "", key), 0);
    tessaro::engine::KeyCheck check;
    tessaro::engine::MakeKeyCheck(key, check);
    std::vector<uint8_t> raw;
    ASSERT_TRUE(ReadAtLeast(container, qav::kFixedHeaderSize, raw));
    // The check value sits at offsets 9 and 10, after the cipher bits.
    EXPECT_EQ(raw[9], check[0]);
    EXPECT_EQ(raw[10], check[1]);
}

// ---------------------------------------------------------------------------
// The compression stage as the run calls it.

TEST(ScratchDirectory, FirstVariableSetWinsThenTmp)
{
    // The variables are tried in the order QAVTMP, TEMP, TMP, TMPDIR.
    struct Case
    {
        // A null pointer stands for a variable that is not set. An empty value is treated the same
        // way, as the third case shows.
        const char *qavtmp, *temp, *tmp, *tmpdir, *expected;
    };
    const Case cases[] = {
        {"/q", "/t", "/m", "/d", "/q"},
        {nullptr, "/t", "/m", "/d", "/t"},
        {"", "/t", "/m", "/d", "/t"},
        {nullptr, nullptr, "/m", "/d", "/m"},
        {nullptr, nullptr, nullptr, "/d", "/d"},
        {nullptr, nullptr, nullptr, nullptr, "/tmp"},
    };
    for (const Case& c : cases) {
        const EnvVar a("QAVTMP", c.qavtmp), b("TEMP", c.temp), d("TMP", c.tmp),
            e("TMPDIR", c.tmpdir);
        EXPECT_EQ(ChooseScratchDirectory(), c.expected);
    }
}

// Stands in for the archiver: "compresses" by copying behind a marker, and
// records how and when it was called.
class FakeStage final : public CompressionStage
{
public:
    // A failure shows its own message, so the run that called it need not add one; the test of
    // that path counts messages to make sure.
    bool LoadArchiver(JobHost& host) override
    {
        calls.push_back("load");
        if (failLoad) {
            host.ShowMessage("cannot bind", "stage", MessageIcon::Stop, MessageButtons::YesNo);
        }
        return !failLoad;
    }
    // Puts the archive into the scratch directory, named after the source's base name, and returns
    // the path through `archivePath`. The directory's path and mode are noted before a failure is
    // played, while the directory surely exists.
    StageResult LhaCompress(JobHost&, const fs::path& scratch, const fs::path& source,
                            fs::path& archivePath, const CancelCheck&) override
    {
        calls.push_back("compress " + source.filename().native());
        scratchSeen = scratch;
        scratchMode = StatOf(scratch).st_mode & 07777;
        if (failCompress) {
            return StageResult::Failed;
        }
        archivePath = scratch / (SplitPath(source.filename().native()).name + ".LZH");
        auto bytes = ReadAll(source);
        // The five marker bytes make the archive differ from the source in length and content,
        // 3005 bytes for 3000, so the tests can tell which of the two ended up in the container.
        bytes.insert(bytes.begin(), {'-', 'l', 'h', '0', '-'});
        std::ofstream(archivePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        archiveSeen = archivePath;
        // Opened now because the run deletes the archive before the test gets control back.
        archiveWitness = tessaro::platform::UniqueFd(::open(archivePath.c_str(), O_RDONLY));
        return StageResult::Done;
    }
    // Drops the marker and compares the rest with the source. The size is tested first, since
    // stepping five bytes into a shorter vector would be invalid.
    StageResult CompareArchive(const fs::path& archive, const fs::path& source,
                               const CancelCheck&) override
    {
        calls.push_back("check " + archive.filename().native());
        auto bytes = ReadAll(archive);
        return !archiveBroken && bytes.size() >= 5 &&
                       std::vector<uint8_t>(bytes.begin() + 5, bytes.end()) == ReadAll(source)
                   ? StageResult::Done
                   : StageResult::Failed;
    }
    // Expands nothing: it records what it was given, and takes the archive's bytes while they can
    // still be read.
    StageResult LhaExpand(JobHost&, const fs::path& archive, const fs::path& outputDirectory,
                          bool autoRename, const CancelCheck&) override
    {
        calls.push_back("expand " + archive.filename().native());
        expandDirectory = outputDirectory;
        expandAutoRename = autoRename;
        archiveAtExpand = ReadAll(archive);
        if (watch) {
            watchedExistedAtExpand = fs::exists(*watch);
        }
        return StageResult::Done;
    }

    bool failLoad = false;
    bool failCompress = false;
    bool archiveBroken = false; // the archive does not give the source back
    std::vector<std::string> calls;
    fs::path scratchSeen, archiveSeen, expandDirectory;
    mode_t scratchMode = 0;
    bool expandAutoRename = false;
    std::vector<uint8_t> archiveAtExpand;
    // A path whose existence is noted at the moment of expanding; unset, nothing is noted.
    std::optional<fs::path> watch;
    // Starts as true, so expecting false proves both that the expansion was reached and that the
    // watched file had gone by then.
    bool watchedExistedAtExpand = true;
    // Keeps the archive's bytes readable after its name goes.
    tessaro::platform::UniqueFd archiveWitness;
};

// With compression and removal, the source goes only once the archive inside
// the container has been expanded again and found equal to it.
TEST(Compression, RemovalWaitsForTheArchiveToGiveTheSourceBack)
{
    // The order of the recorded calls is part of the expectation: the archive is checked after it
    // has been made, and the source is still there to compare with.
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "archive broken" : "archive sound");
        TempDir dir, scratch;
        // QAVTMP has precedence over the other variables, so the run's scratch files land in a
        // directory the test can inspect.
        const EnvVar qavtmp("QAVTMP", scratch.path().c_str());
        const auto source = dir.Write("report.doc", RandomBytes(3000, 16));
        FakeStage stage;
        stage.archiveBroken = broken;
        ScriptedHost host;
        host.settings.cbComp = true;
        host.settings.RadioDelete = 1;
        host.Register(source);
        EXPECT_EQ(RunFileJob(host, stage), kJobDone);
        EXPECT_EQ(stage.calls,
                  (std::vector<std::string>{"load", "compress report.doc", "check report.LZH"}));
        // The archive and the directory around it are cleared away whether or not the check
        // succeeds.
        EXPECT_TRUE(fs::is_empty(scratch.path()));
        if (broken) {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(host.messages[0].caption, "検証エラー");
            EXPECT_NE(host.messages[0].text.find("圧縮ﾌｧｲﾙを展開した結果が元ﾌｧｲﾙと一致しません"),
                      std::string::npos);
            // The container is discarded as well, for it encloses an archive that does not give
            // the source back.
            EXPECT_EQ(ListDir(dir.path()), Names{"report.doc"});
            EXPECT_EQ(host.rows.size(), 1u);
        } else {
            EXPECT_TRUE(host.messages.empty());
            EXPECT_EQ(ListDir(dir.path()), Names{"report.QAV"});
            EXPECT_TRUE(host.rows.empty());
        }
    }
}

// The archive holds the source's plaintext: with wiping chosen it is
// overwritten before it goes, as the source is.
TEST(Compression, ArchiveIsWipedWhenWipingIsChosen)
{
    // Plain deletion is run beside wiping to show that the archive's bytes survive it, which
    // proves that the overwriting seen in the other case comes from the choice.
    for (const int removal : {1, 2}) {
        SCOPED_TRACE(removal);
        TempDir dir, scratch;
        const EnvVar qavtmp("QAVTMP", scratch.path().c_str());
        const auto bytes = RandomBytes(3000, 17);
        FakeStage stage;
        ScriptedHost host;
        host.settings.cbComp = true;
        host.settings.RadioDelete = removal;
        host.Register(dir.Write("report.doc", bytes));
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(RunFileJob(host, stage), kJobDone);
        // Only the source's wipe is reported there.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  removal == 2 ? "in_file_size = 3000\n" : "");
        EXPECT_EQ(ListDir(dir.path()), Names{"report.QAV"});
        EXPECT_TRUE(fs::is_empty(scratch.path()));
        ASSERT_GE(stage.archiveWitness.get(), 0);
        const auto archive = ReadOpenFile(stage.archiveWitness.get());
        if (removal == 2) {
            // The archive is examined through the descriptor the stage opened, as its name no
            // longer exists.
            ASSERT_EQ(archive.size(), 3072u); // 3005 bytes in whole blocks of 512
            for (size_t i = 0; i < archive.size(); ++i) {
                ASSERT_EQ(archive[i], i % 2 ? 0xFF : 0x00) << i;
            }
        } else {
            ASSERT_EQ(archive.size(), 3005u);
            // Skipping the five marker bytes leaves the source's content, unchanged by a mere
            // deletion.
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), archive.begin() + 5));
        }
    }
}

// Follows a file both ways through the stage. What gets enciphered is the archive, so the header
// carries the archive's name and length; decryption recreates that archive and hands it on for
// expansion.
TEST(Compression, EncryptsTheArchiveAndDecryptsToItBeforeExpanding)
{
    TempDir dir, scratch;
    const EnvVar qavtmp("QAVTMP", scratch.path().c_str());
    const auto bytes = RandomBytes(3000, 15);
    const auto source = dir.Write("report.doc", bytes);
    SetTimes(source, kSourceTime);

    FakeStage stage;
    ScriptedHost enc;
    enc.settings.cbComp = true;
    enc.Register(source);
    EXPECT_EQ(RunFileJob(enc, stage), kJobDone);
    // No "check" here: nothing is to be removed, so the archive need not be compared with the
    // source.
    EXPECT_EQ(stage.calls, (std::vector<std::string>{"load", "compress report.doc"}));
    EXPECT_EQ(stage.scratchSeen.parent_path(), scratch.path());
    // The archive is plaintext in effect, so the private directory inside the scratch area must be
    // closed to other users, with no special bits set either.
    EXPECT_EQ(stage.scratchMode, 0700u);
    EXPECT_TRUE(fs::is_empty(scratch.path())); // archive and private directory gone
    EXPECT_EQ(ListDir(dir.path()), (Names{"report.QAV", "report.doc"}));
    std::vector<uint8_t> raw;
    ASSERT_TRUE(ReadAtLeast(dir / "report.QAV", 36, raw));
    EXPECT_EQ(std::string(raw.begin() + 26, raw.begin() + 36), "report.LZH");
    EXPECT_EQ(Le32(raw, 13), 3005u); // the archive's length

    FakeStage expand;
    // The container is watched because its removal is due before the expansion starts.
    expand.watch = dir / "report.QAV";
    ScriptedHost dec;
    dec.settings.cbComp = true;
    dec.settings.CBAutoRen = true;
    dec.settings.CBTimeStamp = true;
    dec.settings.RadioDelete = 1;
    dec.settings.RadioSelED = 0;
    dec.Register(dir / "report.QAV");
    EXPECT_EQ(RunFileJob(dec, expand), kJobDone);
    EXPECT_EQ(expand.calls, (std::vector<std::string>{"load", "expand report.LZH"}));
    EXPECT_FALSE(expand.watchedExistedAtExpand); // the container went first
    EXPECT_EQ(expand.expandDirectory, dir.path());
    // The renaming option is handed on to the stage, which has to apply it to the files it
    // unpacks.
    EXPECT_TRUE(expand.expandAutoRename);
    EXPECT_EQ(expand.archiveAtExpand.size(), 3005u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expand.archiveAtExpand.begin() + 5));
    // With compression the time stamp is not set.
    EXPECT_NE(StatOf(dir / "report.LZH").st_mtime, kSourceTime);
}

// Binding the archiver comes first in the run. A failure there ends it before the key or any row
// is looked at, which the single recorded call confirms.
TEST(Compression, ArchiverThatCannotBeBoundEndsTheRunWithNine)
{
    TempDir dir, scratch;
    const EnvVar qavtmp("QAVTMP", scratch.path().c_str());
    FakeStage stage;
    stage.failLoad = true;
    ScriptedHost host;
    host.settings.cbComp = true;
    host.settings.EditKeyText = ""; // the archiver is bound before the key is made
    host.Register(dir.Write("a.txt", {1}));
    EXPECT_EQ(RunFileJob(host, stage), kJobArchiverFailed);
    EXPECT_EQ(stage.calls, std::vector<std::string>{"load"});
    EXPECT_EQ(host.messages.size(), 1u); // the stage's own message only
    EXPECT_EQ(host.rows.size(), 1u);
    EXPECT_EQ(ListDir(dir.path()), Names{"a.txt"});
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// A failing compression ends the whole run, unlike a row that is passed over: the second file is
// not attempted, both rows stay, and the private scratch directory is removed.
TEST(Compression, FailedCompressionEndsTheRunWithNothingWritten)
{
    TempDir dir, scratch;
    const EnvVar qavtmp("QAVTMP", scratch.path().c_str());
    FakeStage stage;
    stage.failCompress = true;
    ScriptedHost host;
    host.settings.cbComp = true;
    host.Register(dir.Write("a.txt", {1}));
    host.Register(dir.Write("b.txt", {2}));
    EXPECT_EQ(RunFileJob(host, stage), kJobArchiverFailed);
    EXPECT_EQ(host.rows.size(), 2u);
    EXPECT_EQ(ListDir(dir.path()), (Names{"a.txt", "b.txt"}));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// The archive is made before the output name is settled. When the taken name then leads to the row
// being skipped, the archive is already on disk and has to be cleaned up on this path too.
TEST(Compression, ArchiveOfAPassedOverRowIsDeleted)
{
    TempDir dir, scratch;
    const EnvVar qavtmp("QAVTMP", scratch.path().c_str());
    std::ofstream(dir / "a.QAV") << "taken";
    FakeStage stage;
    ScriptedHost host;
    host.settings.cbComp = true;
    host.Register(dir.Write("a.txt", {1}));
    EXPECT_EQ(RunFileJob(host, stage), kJobDone); // the name question is skipped
    // Makes sure that an archive was really produced; otherwise its absence afterwards would mean
    // nothing.
    ASSERT_FALSE(stage.archiveSeen.empty());
    EXPECT_FALSE(fs::exists(stage.archiveSeen));
    EXPECT_EQ(host.rows.size(), 1u);
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

} // namespace
