// The stream processor: output layouts, round trips over chunk boundaries,
// cancelling, and the failures that must not pass for success.
#include "engine/StreamProcessor.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaro::engine;
using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::ReadAtLeast;
using tessaro::test::TempDir;

namespace {

// Records what the processor asks of the window; may act on each event pass.
class RecordingHost final : public StreamHost
{
public:
    void SetProgress(int position) override { progress.push_back(position); }
    void ProcessEvents() override
    {
        ++eventPasses;
        if (onEvents) {
            onEvents(eventPasses);
        }
    }
    std::vector<int> progress;
    int eventPasses = 0;
    std::function<void(int)> onEvents;
};

CipherJob MakeJob(int direction, bool header, int chain, int ciphers, int rounds = 16)
{
    CipherJob job;
    job.Direction = direction;
    job.HasHeader = header;
    job.ChainMode = chain;
    job.UseFeal = (ciphers & 1) != 0;
    job.UseDes = (ciphers & 2) != 0;
    job.UseIdea = (ciphers & 4) != 0;
    job.FealRounds = rounds;
    for (int i = 0; i < 16; ++i) {
        job.Key[i] = uint8_t(0x31 * i + 5);
    }
    return job;
}

int64_t ExpectedSize(int64_t length, bool header)
{
    return header ? (length + 7) / 8 * 8 : (length / 8 + 1) * 8;
}

struct RoundTripCase
{
    size_t length;
    bool header;
    int chain;   // 1 ECB, 2 CBC, 3 unknown (blocks untouched)
    int ciphers; // bit 0 FEAL, bit 1 DES, bit 2 IDEA
    int rounds;
};

std::string CaseName(const RoundTripCase& c)
{
    std::ostringstream name;
    name << "L" << c.length << (c.header ? "_Header" : "_NoHeader") << "_Chain" << c.chain
         << "_Ciphers" << c.ciphers << "_N" << c.rounds;
    return name.str();
}

// The case's name where a test is listed, not its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << CaseName(c);
}

std::vector<RoundTripCase> AllCases()
{
    std::vector<RoundTripCase> cases;
    const size_t lengths[] = {0,     1,     7,     8,     9,     20479,
                              20480, 20481, 40960, 40961, 61440, 3 * 1024 * 1024 + 5};
    const int subsets[][2] = {{7, 16}, {1, 4}, {2, 16}, {4, 16}, {5, 64}};
    for (size_t length : lengths) {
        for (bool header : {true, false}) {
            for (int chain : {1, 2, 3}) {
                for (const auto& subset : subsets) {
                    // The large input only with the full cascade.
                    if (length > 100000 && subset[0] != 7) {
                        continue;
                    }
                    cases.push_back({length, header, chain, subset[0], subset[1]});
                }
            }
        }
    }
    return cases;
}

class StreamRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

TEST_P(StreamRoundTrip, LayoutSizeAndRestoredBytes)
{
    const RoundTripCase& c = GetParam();
    TempDir dir;
    const auto plain = RandomBytes(c.length, uint32_t(c.length) + 17);
    const auto source = dir.Write("plain", plain);
    const auto container = dir / "container";
    const auto restored = dir / "restored";
    // An encryption appends: a stand-in for a header goes first.
    const std::vector<uint8_t> header = {'H', 'E', 'A', 'D', 'E', 'R'};
    if (c.header) {
        dir.Write("container", header);
    }

    RecordingHost host;
    CipherJob enc = MakeJob(0, c.header, c.chain, c.ciphers, c.rounds);
    enc.DataLength = int64_t(c.length);
    ASSERT_EQ(ProcessStream(enc, host, source, container), kStreamOk);
    // The bytes are looked at below: the file must be there and whole.
    std::vector<uint8_t> written;
    ASSERT_TRUE(ReadAtLeast(container, c.header ? header.size() : 0, written));
    const int64_t payload = int64_t(written.size()) - (c.header ? int64_t(header.size()) : 0);
    ASSERT_EQ(payload, ExpectedSize(int64_t(c.length), c.header));
    if (c.header) {
        EXPECT_TRUE(std::equal(header.begin(), header.end(), written.begin()));
    }
    if (c.chain == 3 && c.length >= 8) {
        // Unknown chain mode: the data passes untransformed.
        const size_t offset = c.header ? header.size() : 0;
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 8, written.begin() + offset));
    } else if (c.length >= 8) {
        const size_t offset = c.header ? header.size() : 0;
        EXPECT_FALSE(std::equal(plain.begin(), plain.begin() + 8, written.begin() + offset));
    }

    CipherJob dec = MakeJob(1, c.header, c.chain, c.ciphers, c.rounds);
    dec.DataLength = c.header ? int64_t(c.length) : int64_t(written.size());
    dec.DataOffset = int64_t(header.size());
    ASSERT_EQ(ProcessStream(dec, host, container, restored), kStreamOk);
    EXPECT_TRUE(ReadAll(restored) == plain);
    // The bar ends at 0 after every stream.
    ASSERT_FALSE(host.progress.empty());
    EXPECT_EQ(host.progress.back(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, StreamRoundTrip, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return CaseName(info.param); });

// The descriptor form: the input is read from the payload's offset whatever
// its descriptor's position, which stays where the caller left it; the output
// goes behind what the caller wrote; both descriptors stay open; and a
// failed stream leaves the output to the caller.
TEST(StreamDescriptors, RoundTripThroughTheCallersDescriptors)
{
    TempDir dir;
    // Longer than one batch, so the reader and writer threads take part.
    const auto plain = RandomBytes(700001, 12);
    const auto source = dir.Write("plain", plain);
    const std::vector<uint8_t> header = {'H', 'E', 'A', 'D', 'E', 'R'};
    const auto open = [](const std::filesystem::path& path, int flags) {
        return ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    };
    const auto positionOf = [](int fd) { return ::lseek(fd, 0, SEEK_CUR); };

    const int in = open(source, O_RDONLY);
    const int container = open(dir / "container", O_RDWR | O_CREAT | O_TRUNC);
    ASSERT_TRUE(in >= 0 && container >= 0);
    ASSERT_EQ(::lseek(in, 1000, SEEK_SET), 1000); // read by someone before
    ASSERT_EQ(::write(container, header.data(), header.size()), ssize_t(header.size()));
    RecordingHost host;
    CipherJob enc = MakeJob(0, true, 2, 7);
    enc.DataLength = int64_t(plain.size());
    ASSERT_EQ(ProcessStream(enc, host, in, container), kStreamOk);
    EXPECT_EQ(positionOf(in), 1000);
    EXPECT_EQ(positionOf(container), off_t(header.size() + (plain.size() + 7) / 8 * 8));

    const int restored = open(dir / "restored", O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(restored, 0);
    CipherJob dec = MakeJob(1, true, 2, 7);
    dec.DataLength = int64_t(plain.size());
    dec.DataOffset = int64_t(header.size());
    ASSERT_EQ(ProcessStream(dec, host, container, restored), kStreamOk);
    EXPECT_TRUE(ReadAll(dir / "restored") == plain);

    // Cancelled: the output stays for the caller to remove, the descriptors
    // open.
    const int cancelled = open(dir / "cancelled", O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(cancelled, 0);
    CipherJob stop = MakeJob(0, true, 2, 7);
    stop.DataLength = int64_t(plain.size());
    host.onEvents = [&stop](int) { stop.Cancel = CancelRequest::StopAll; };
    EXPECT_EQ(ProcessStream(stop, host, in, cancelled), kStreamStopAll);
    EXPECT_TRUE(std::filesystem::exists(dir / "cancelled"));
    for (const int fd : {in, container, restored, cancelled}) {
        EXPECT_NE(::fcntl(fd, F_GETFD), -1) << fd;
        ::close(fd);
    }
}

// A prefix (the header) goes in front of the payload, also when the payload
// is empty or longer than one batch: the output is the prefix followed by
// what the stream writes without one.
TEST(StreamDescriptors, PrefixComesFirstWhateverThePayload)
{
    TempDir dir;
    const std::vector<uint8_t> prefix = {'Q', 'A', 'V', 0, 1, 2, 3};
    // Whole blocks only: the filler of a last partial block changes with
    // the clock's second, which may turn between the two runs.
    for (const size_t size : {size_t(0), size_t(8), size_t(20480), size_t(700000)}) {
        SCOPED_TRACE(size);
        const auto source = dir.Write("plain", RandomBytes(size, 31));
        const auto encryptTo = [&](const std::filesystem::path& path,
                                   std::span<const uint8_t> front) {
            const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
            const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            RecordingHost host;
            CipherJob job = MakeJob(0, true, 2, 7);
            job.DataLength = int64_t(size);
            const StreamResult result = ProcessStream(job, host, in, out, front);
            ::close(in);
            ::close(out);
            return result;
        };
        ASSERT_EQ(encryptTo(dir / "bare", {}), kStreamOk);
        ASSERT_EQ(encryptTo(dir / "prefixed", prefix), kStreamOk);
        std::vector<uint8_t> expected = prefix;
        const auto bare = ReadAll(dir / "bare");
        expected.insert(expected.end(), bare.begin(), bare.end());
        EXPECT_TRUE(ReadAll(dir / "prefixed") == expected);
    }
}

TEST(StreamLayout, EcbRepeatsBlocksAndCbcStartsFromZero)
{
    TempDir dir;
    std::vector<uint8_t> plain(64, 0x41);
    const auto source = dir.Write("plain", plain);
    RecordingHost host;

    CipherJob ecb = MakeJob(0, true, 1, 7);
    ecb.DataLength = 64;
    ASSERT_EQ(ProcessStream(ecb, host, source, dir / "ecb"), kStreamOk);
    std::vector<uint8_t> e;
    ASSERT_TRUE(ReadAtLeast(dir / "ecb", 64, e));
    for (size_t i = 8; i < 64; i += 8) {
        EXPECT_TRUE(std::equal(e.begin(), e.begin() + 8, e.begin() + long(i))) << i;
    }

    CipherJob cbc = MakeJob(0, true, 2, 7);
    cbc.DataLength = 64;
    ASSERT_EQ(ProcessStream(cbc, host, source, dir / "cbc1"), kStreamOk);
    ASSERT_EQ(ProcessStream(cbc, host, source, dir / "cbc2"), kStreamOk);
    std::vector<uint8_t> c1, c2;
    ASSERT_TRUE(ReadAtLeast(dir / "cbc1", 64, c1));
    ASSERT_TRUE(ReadAtLeast(dir / "cbc2", 64, c2));
    EXPECT_EQ(c1, c2);
    EXPECT_FALSE(std::equal(c1.begin(), c1.begin() + 8, c1.begin() + 8));
    // The first CBC block under a zero chaining value is the ECB block.
    EXPECT_TRUE(std::equal(c1.begin(), c1.begin() + 8, e.begin()));
}

// Headerless decryption reads the count byte of the last block; with chain
// mode 3 the blocks pass untransformed, so the test sets that byte directly.
TEST(StreamLayout, HeaderlessCountByteDecidesTheLength)
{
    // The job records the count byte it found, so the caller can tell a
    // believable decryption (0 to 7) from a wrong key or a foreign file.
    struct Case
    {
        uint8_t countByte;
        size_t expected;
    } cases[] = {{3, 11}, {0, 8}, {7, 15}, {8, 16}, {200, 16}};
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<uint8_t> data(16, 0x11);
        data[15] = c.countByte;
        const auto input = dir.Write("in", data);
        RecordingHost host;
        CipherJob dec = MakeJob(1, false, 3, 1);
        dec.DataLength = 16;
        dec.CountByte = 99; // set by the processor
        ASSERT_EQ(ProcessStream(dec, host, input, dir / "out"), kStreamOk);
        EXPECT_EQ(ReadAll(dir / "out").size(), c.expected) << int(c.countByte);
        EXPECT_EQ(dec.CountByte, c.countByte);
    }
    // An empty input has no count byte at all; a stream with header never
    // looks for one.
    TempDir dir;
    RecordingHost host;
    CipherJob empty = MakeJob(1, false, 1, 7);
    empty.CountByte = 5;
    ASSERT_EQ(ProcessStream(empty, host, dir.Write("empty", {}), dir / "out"), kStreamOk);
    EXPECT_EQ(empty.CountByte, -1);
    CipherJob header = MakeJob(1, true, 3, 1);
    header.DataLength = 16;
    header.CountByte = 5;
    ASSERT_EQ(
        ProcessStream(header, host, dir.Write("in", std::vector<uint8_t>(16, 0x22)), dir / "out"),
        kStreamOk);
    EXPECT_EQ(header.CountByte, -1);
}

TEST(StreamLayout, EmptyInputs)
{
    TempDir dir;
    const auto empty = dir.Write("empty", {});
    RecordingHost host;
    // Headerless decryption of an empty file: nothing to read, empty output.
    CipherJob dec = MakeJob(1, false, 1, 7);
    dec.DataLength = 0;
    EXPECT_EQ(ProcessStream(dec, host, empty, dir / "out"), kStreamOk);
    EXPECT_TRUE(std::filesystem::exists(dir / "out"));
    EXPECT_EQ(std::filesystem::file_size(dir / "out"), 0u);
}

TEST(StreamProgress, OneChunkNeverPumpsTwoChunksPumpOnce)
{
    TempDir dir;
    // The last length spans several batches of reading ahead and writing
    // behind: the looks still come every second chunk.
    for (auto [length, passes] : {std::pair{20479, 0},
                                  {20480, 0},
                                  {40959, 1},
                                  {40960, 1},
                                  {102400, 2},
                                  {50 * 20480 + 3, 25}}) {
        const auto source = dir.Write("in", RandomBytes(size_t(length), 1));
        std::filesystem::remove(dir / "out");
        RecordingHost host;
        CipherJob enc = MakeJob(0, true, 1, 1);
        enc.DataLength = length;
        ASSERT_EQ(ProcessStream(enc, host, source, dir / "out"), kStreamOk);
        EXPECT_EQ(host.eventPasses, passes) << length;
        if (passes > 0) {
            EXPECT_EQ(host.progress.front(), int(float(40960.0 / length * 100.0)));
        }
        if (passes > 1) {
            EXPECT_EQ(host.progress[size_t(passes) - 1],
                      int(float(passes * 40960.0 / length * 100.0)));
        }
    }
}

TEST(StreamCancel, CancelAfterSecondChunkDeletesTheOutput)
{
    // The first input fits in one batch; in the second the cancel comes while
    // later batches are being read and earlier ones written.
    for (auto [chunks, cancelPass] : {std::pair{5, 1}, {60, 20}}) {
        for (CancelRequest cancel : {CancelRequest::StopAll, CancelRequest::SkipFile}) {
            TempDir dir;
            const auto source = dir.Write("in", RandomBytes(size_t(chunks) * 20480, 9));
            RecordingHost host;
            CipherJob enc = MakeJob(0, true, 2, 7);
            enc.DataLength = int64_t(chunks) * 20480;
            enc.Cancel = CancelRequest::StopAll; // reset by the processor when it starts
            host.onEvents = [&, cancelPass = cancelPass](int pass) {
                if (pass == cancelPass) {
                    enc.Cancel = cancel;
                }
            };
            EXPECT_EQ(ProcessStream(enc, host, source, dir / "out"), 4 + int(cancel));
            EXPECT_EQ(host.eventPasses, cancelPass);
            EXPECT_FALSE(std::filesystem::exists(dir / "out"));
            EXPECT_EQ(host.progress.back(), 0);
        }
    }
}

TEST(StreamFailures, OpenAndReadFailures)
{
    TempDir dir;
    const auto source = dir.Write("in", RandomBytes(100, 3));
    RecordingHost host;
    CipherJob enc = MakeJob(0, false, 1, 7);
    enc.DataLength = 100;
    EXPECT_EQ(ProcessStream(enc, host, dir / "missing", dir / "out"), kStreamInputFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    EXPECT_EQ(ProcessStream(enc, host, source, dir / "no" / "such" / "dir"), kStreamOutputFailed);
    // A directory opens but cannot be read: a read error, not an empty file.
    EXPECT_EQ(ProcessStream(enc, host, dir.path(), dir / "out"), kStreamInputFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST(StreamFailures, PayloadShorterThanItsHeaderSaysIsAFailure)
{
    TempDir dir;
    RecordingHost host;
    // Cut at a chunk boundary, inside a chunk, inside a block, and inside the
    // filler of the last block of a length that is not a multiple of 8 (all
    // the data is there, but not the whole block it was written in).
    const std::pair<size_t, size_t> cases[] = {
        {50000, 40960}, {50000, 30000}, {50000, 49997}, {50005, 50006}, {50005, 50007}};
    for (const auto& [length, cut] : cases) {
        SCOPED_TRACE(std::to_string(length) + " cut at " + std::to_string(cut));
        const auto plain = RandomBytes(length, 8);
        const auto source = dir.Write("in", plain);
        std::filesystem::remove(dir / "full");
        CipherJob enc = MakeJob(0, true, 2, 7);
        enc.DataLength = int64_t(plain.size());
        ASSERT_EQ(ProcessStream(enc, host, source, dir / "full"), kStreamOk);
        const auto payload = ReadAll(dir / "full");
        ASSERT_EQ(payload.size(), (length + 7) / 8 * 8);
        ASSERT_LT(cut, payload.size());
        const auto truncated =
            dir.Write("cut", std::vector<uint8_t>(payload.begin(), payload.begin() + long(cut)));
        CipherJob dec = MakeJob(1, true, 2, 7);
        dec.DataLength = int64_t(plain.size());
        dec.DataOffset = 0;
        EXPECT_EQ(ProcessStream(dec, host, truncated, dir / "out"), kStreamInputFailed);
        EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    }
    // A negative recorded length fits no payload.
    CipherJob dec = MakeJob(1, true, 2, 7);
    dec.DataLength = -1;
    EXPECT_EQ(ProcessStream(dec, host, dir / "full", dir / "out"), kStreamInputFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

// A FEAL round count the cipher cannot take (a damaged header's) is refused
// before anything is opened; with FEAL off the count is never used.
TEST(StreamFailures, FealRoundsTheCipherCannotTakeAreRefused)
{
    TempDir dir;
    const auto plain = RandomBytes(1000, 6);
    const auto source = dir.Write("in", plain);
    RecordingHost host;
    for (const int rounds : {-16, 0, 2, 7, 17, 66, 100, 255}) {
        SCOPED_TRACE(rounds);
        for (const int direction : {0, 1}) {
            CipherJob job = MakeJob(direction, true, 2, 7, rounds);
            job.DataLength = int64_t(plain.size());
            EXPECT_EQ(ProcessStream(job, host, source, dir / "out"), kStreamBadJob);
            EXPECT_FALSE(std::filesystem::exists(dir / "out"));
        }
        CipherJob enc = MakeJob(0, true, 2, 6, rounds); // DES and IDEA only
        enc.DataLength = int64_t(plain.size());
        ASSERT_EQ(ProcessStream(enc, host, source, dir / "out"), kStreamOk);
        CipherJob dec = MakeJob(1, true, 2, 6, rounds);
        dec.DataLength = int64_t(plain.size());
        ASSERT_EQ(ProcessStream(dec, host, dir / "out", dir / "back"), kStreamOk);
        EXPECT_TRUE(ReadAll(dir / "back") == plain);
        std::filesystem::remove(dir / "out");
    }
}

TEST(StreamFailures, FullDiskIsAFailureAndRemovesTheOutput)
{
    // A file size limit makes writes past it fail as on a full disk: within
    // the first batch, and in a later one that is written behind the ciphers.
    for (auto [size, limit] : {std::pair{200000, 50000}, {3 << 20, 1 << 20}}) {
        TempDir dir;
        const auto source = dir.Write("in", RandomBytes(size_t(size), 4));
        const auto output = dir / "out";
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {rlim_t(limit), rlim_t(limit)};
            ::setrlimit(RLIMIT_FSIZE, &rl);
            RecordingHost host;
            CipherJob enc = MakeJob(0, true, 1, 7);
            enc.DataLength = size;
            ::_exit(ProcessStream(enc, host, source, output));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), kStreamWriteFailed) << size;
        EXPECT_FALSE(std::filesystem::exists(output)) << size;
    }
}

TEST(FillRandomTest, SameSecondSameBytes)
{
    // Two calls within one second agree; retry if a second boundary falls between.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const time_t before = std::time(nullptr);
        uint8_t a[64], b[64], shortA[5], shortB[8], shortC[8];
        FillRandom(a, sizeof a);
        FillRandom(b, sizeof b);
        // The short fills of the streams (kept between calls) are the same
        // keystream's first bytes.
        FillRandom(shortA, sizeof shortA);
        FillRandom(shortB, sizeof shortB);
        FillRandom(shortC, sizeof shortC);
        if (std::time(nullptr) != before) {
            continue;
        }
        EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
        EXPECT_EQ(0, std::memcmp(a, shortA, sizeof shortA));
        EXPECT_EQ(0, std::memcmp(a, shortB, sizeof shortB));
        EXPECT_EQ(0, std::memcmp(a, shortC, sizeof shortC));
        EXPECT_FALSE(std::all_of(a, a + 64, [&](uint8_t x) { return x == a[0]; }));
        return;
    }
    FAIL() << "clock kept changing seconds";
}

} // namespace
