// The container header: byte layout, reading back, versions, damaged files,
// the enciphered name and the time text.
#include "container/format/AccessFile.h"
#include "container/format/QavFormat.h"
#include "container/format/QavHeader.h"
#include "engine/Feal.h"
#include "engine/FrozenValues.h"
#include "tests/common/TempDir.h"
#include "tests/engine/TestHex.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

using namespace tessaro::container;
using tessaro::test::ReadAll;
using tessaro::test::TempDir;
using tessaro::test::ToHex;

namespace {

// The write and read sides share this key. The wrong-key test copies it and flips one bit, so a
// change here carries over to that test by itself.
const tessaro::engine::KeyMaterial kKey = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                           0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// A header with a distinct value in every field.
QavHeader SampleHeader(const std::string& name, bool encrypted)
{
    // HasKeyCheck, FlagBit1 and HasFileName are not set here, although the round trip expects
    // their flag bits (0x07). A test that needs one of them off must clear it after this call.
    QavHeader h;
    h.Version = 1;
    h.NameEncrypted = encrypted;
    h.Rounds[0] = 32;
    h.ChainMode = 2;
    // Bits 0 and 2 give the algorithm byte 1 + 4 = 0x05, which the round trip expects on disk.
    h.SetAlgorithm(0, true);
    h.SetAlgorithm(2, true);
    h.KeyCheck[0] = 0xA1;
    h.KeyCheck[1] = 0xB2;
    h.Fixed1 = 1;
    h.Fixed2 = 1;
    // Four different bytes, so a wrong byte order shows at once: the file must hold 04 03 02 01.
    h.DataLength = 0x01020304;
    h.TimeStamp = -2; // before 1970: the sign must survive
    h.Reserved = {0, 0, 0, 0};
    h.SetFileName(name);
    return h;
}

// The first n bytes of the name cipher's stream, taken straight from the engine, so that the
// expected bytes of an enciphered name do not depend on the header code under test.
std::vector<uint8_t> Keystream(size_t n)
{
    // A new generator for each call starts the stream at its beginning, so byte i of the result
    // belongs to byte i of the name.
    tessaro::engine::FealKeystream ks(64, kKey.data(),
                                      tessaro::engine::frozen::kFileNameInitialBlock);
    std::vector<uint8_t> out(n);
    for (auto& b : out) {
        b = ks.Next();
    }
    return out;
}

// One name to send through the file. The label also becomes the test's suffix, so it may hold only
// letters, digits and underscores and must be unique in the list.
struct NameCase
{
    const char* label;
    // Raw bytes in whatever encoding the case wants; the length checks count bytes, not
    // characters.
    std::string name;
    bool encrypted;
};

// The case's name where a test is listed, not its bytes.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.label;
}

class HeaderRoundTrip : public ::testing::TestWithParam<NameCase>
{
};

// Checks the writer against a layout built by hand and then the reader against the same file. A
// round trip alone would miss a mistake that writer and reader share, such as two swapped fields.
TEST_P(HeaderRoundTrip, BytesOnDiskAndFieldsReadBack)
{
    const NameCase& c = GetParam();
    TempDir dir;
    QavHeader written = SampleHeader(c.name, c.encrypted);
    ASSERT_EQ(written.WriteHeader(dir / "h.QAV", kKey), kWriteHeaderOk);

    // The layout, built from the format table by hand.
    std::vector<uint8_t> expected = {'Q',
                                     'A',
                                     'V',
                                     '0',
                                     '1',
                                     uint8_t(c.encrypted ? 0x0F : 0x07), // flags
                                     32,
                                     2,
                                     0x05, // rounds, CBC, FEAL+IDEA
                                     0xA1,
                                     0xB2,
                                     1,
                                     1, // key check, fixed
                                     0x04,
                                     0x03,
                                     0x02,
                                     0x01, // data length
                                     0xFE,
                                     0xFF,
                                     0xFF,
                                     0xFF, // time stamp -2
                                     0,
                                     0,
                                     0,
                                     0, // reserved
                                     uint8_t(c.name.size())};
    // The length byte before the name stays plain in both variants; only the name bytes are
    // enciphered, by XOR with the stream, so the length does not change.
    std::vector<uint8_t> name(c.name.begin(), c.name.end());
    if (c.encrypted) {
        const auto ks = Keystream(name.size());
        for (size_t i = 0; i < name.size(); ++i) {
            name[i] ^= ks[i];
        }
    }
    // The fixed part is 26 bytes: 5 magic, 4 single bytes, 2 key check, 2 fixed, three fields of 4
    // and the name length. "report.doc" brings the file to 36.
    expected.insert(expected.end(), name.begin(), name.end());
    // Compared as hex text, so a mismatch prints as readable bytes.
    EXPECT_EQ(ToHex(ReadAll(dir / "h.QAV")), ToHex(expected));

    // A fresh object, so that each value checked below comes from the file or from the defaults,
    // not from the header that was written.
    QavHeader back;
    ASSERT_EQ(back.ReadHeader(dir / "h.QAV"), kReadHeaderOk);
    EXPECT_EQ(back.Version, 1);
    EXPECT_EQ(back.Flags, written.Flags);
    EXPECT_EQ(back.NameEncrypted, c.encrypted);
    EXPECT_TRUE(back.HasKeyCheck && back.FlagBit1 && back.HasFileName);
    EXPECT_EQ(back.Rounds[0], 32);
    EXPECT_EQ(back.Rounds[1], 16); // never stored
    EXPECT_EQ(back.Rounds[2], 8);
    EXPECT_EQ(back.ChainMode, 2);
    EXPECT_EQ(back.Algorithms, 0x05);
    EXPECT_EQ(back.KeyCheck[0], 0xA1);
    EXPECT_EQ(back.KeyCheck[1], 0xB2);
    EXPECT_EQ(back.DataLength, 0x01020304);
    EXPECT_EQ(back.TimeStamp, -2);
    // The length is in bytes: the two kanji and ".txt" of the Cp932 case give 4 + 4 = 8, and so a
    // header size of 34.
    EXPECT_EQ(back.NameLength, c.name.size());
    EXPECT_EQ(back.HeaderSize(), 26 + int(c.name.size()));
    // The same call serves plain and enciphered names; the key is passed in both cases and must
    // not alter a plain name.
    EXPECT_EQ(back.GetFileName(kKey), c.name);
}

// The empty names end the file right after the length byte. The Cp932 name has bytes above 0x7F
// and a second byte (0x7B) that would be an ASCII character on its own.
INSTANTIATE_TEST_SUITE_P(
    Names, HeaderRoundTrip,
    ::testing::Values(NameCase{"Plain", "report.doc", false},
                      NameCase{"Enciphered", "report.doc", true}, NameCase{"EmptyPlain", "", false},
                      NameCase{"EmptyEnciphered", "", true},
                      NameCase{"Cp932Enciphered", "\x93\xFA\x96\x7B.txt", true}),
    [](const auto& info) { return std::string(info.param.label); });

// The name has no check value of its own here: a wrong key yields other text, not an error. The
// right key brings the name back because a second XOR with the same stream undoes the first.
TEST(HeaderName, WrongKeyGivesAnotherNameAndCryptIsItsOwnInverse)
{
    QavHeader h = SampleHeader("secret-name.txt", true);
    h.CryptFileName(0, kKey);
    EXPECT_NE(h.CryptedName, h.FileName);
    tessaro::engine::KeyMaterial other = kKey;
    // A single bit, 0x10 becoming 0x11, must be enough to change the name.
    other[0] ^= 1;
    // The wrong key is tried on a copy, so whatever that call does to its object cannot disturb
    // the check with the right key.
    QavHeader copy = h;
    EXPECT_NE(copy.GetFileName(other), "secret-name.txt");
    EXPECT_EQ(h.GetFileName(kKey), "secret-name.txt");
}

// The length field is one byte, so a name has at most 255 bytes, and a cut there must not split a
// two-byte character.
TEST(HeaderName, LongNamesAreCutAtACharacterBoundary)
{
    QavHeader h;
    std::string kanji;
    for (int i = 0; i < 128; ++i) {
        kanji += "\x93\xFA"; // 256 bytes
    }
    h.SetFileName(kanji);
    // 127 characters of 2 bytes make 254. Filling the 255th byte would leave a lone lead byte 0x93
    // at the end.
    EXPECT_EQ(h.NameLength, 254); // the 128th character does not fit whole
    EXPECT_EQ(h.FileName, kanji.substr(0, 254));
    // The counterpart: 254 bytes and a single-byte letter fit exactly, so the limit is 255 and not
    // a rounding down to even lengths.
    h.SetFileName(kanji.substr(0, 254) + "a");
    EXPECT_EQ(h.NameLength, 255);
}

// Covers the algorithm bits in memory, then the rule for a stored zero.
TEST(HeaderAlgorithms, SetAlgorithmAndZeroReadsAsFeal)
{
    QavHeader h;
    h.SetAlgorithm(1, true);
    h.SetAlgorithm(2, true);
    h.SetAlgorithm(2, false);
    h.SetAlgorithm(7, true); // outside 0 to 3: ignored
    // Step by step: 0x02, then 0x06, back to 0x02 when bit 2 is cleared, and unchanged by the
    // index 7.
    EXPECT_EQ(h.Algorithms, 0x02);

    TempDir dir;
    QavHeader zero = SampleHeader("a", false);
    // Set directly, so that no algorithm bit is left when the header is written.
    zero.Algorithms = 0;
    ASSERT_EQ(zero.WriteHeader(dir / "z.QAV", kKey), kWriteHeaderOk);
    // The zero must reach the file as it is. Turning it into 1 is the reader's work, so the writer
    // must not do it as well.
    EXPECT_EQ(ReadAll(dir / "z.QAV")[qav::kOffsetAlgorithms], 0);
    QavHeader back;
    ASSERT_EQ(back.ReadHeader(dir / "z.QAV"), kReadHeaderOk);
    EXPECT_EQ(back.Algorithms, 1);
}

// One file start and what both readers must make of it. A file whose header is not read as version
// 1 has a header size of 0.
struct MagicCase
{
    const char* label;
    std::string bytes; // file contents; empty label "missing" for no file
    int readResult;
    int version;
    // The code for the list display, separate from the version: "QAV02" is refused by ReadHeader
    // but shares code 0 with "QAV01".
    int typeCode;
    int headerSize;
};

// The case's name where a test is listed, not its bytes.
void PrintTo(const MagicCase& c, std::ostream* os)
{
    *os << c.label;
}

class HeaderMagic : public ::testing::TestWithParam<MagicCase>
{
};

// Gives the same file to QavHeader and to AccessFile, so that the result of opening a container
// and the type shown for it are checked side by side.
TEST_P(HeaderMagic, ReadResultVersionAndTypeCode)
{
    const MagicCase& c = GetParam();
    TempDir dir;
    const auto path = dir / "f";
    // The missing case leaves the path without a file; the empty case does create one, of zero
    // bytes. The two must give different read results.
    if (std::string(c.label) != "Missing") {
        dir.Write("f", std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    }
    QavHeader h;
    EXPECT_EQ(h.ReadHeader(path), c.readResult);
    EXPECT_EQ(h.Version, c.version);
    EXPECT_EQ(h.HeaderSize(), c.headerSize);

    AccessFile file(path);
    // A start value that no case expects, so the check below proves that the call set it.
    int typeCode = -1;
    // True means that the file could not be opened. An unknown magic still returns false and shows
    // up in the type code alone.
    EXPECT_EQ(file.ReadForDisplay(typeCode), c.readResult == kReadHeaderCannotOpen);
    EXPECT_EQ(typeCode, c.typeCode);
    EXPECT_EQ(TypeText(typeCode), typeCode == 0 ? "QAV01" : "   ");
}

// The 28 bytes of a plain header named "ab" followed by 8 bytes of payload. It returns a value, so
// it has to use EXPECT, since ASSERT works only in functions returning void. It is also called
// while the parameter list is built, outside a running test.
std::string ValidHeaderBytes()
{
    TempDir dir;
    QavHeader h = SampleHeader("ab", false);
    EXPECT_EQ(h.WriteHeader(dir / "v", kKey), kWriteHeaderOk);
    const auto bytes = ReadAll(dir / "v");
    return std::string(bytes.begin(), bytes.end()) + "payload!";
}

// The 40 filler bytes make these files longer than a small header, so that a refusal comes from
// the magic and not from a short file.
INSTANTIATE_TEST_SUITE_P(
    Versions, HeaderMagic,
    ::testing::Values(
        MagicCase{"Version1", ValidHeaderBytes(), kReadHeaderOk, 1, 0, 28},
        MagicCase{"Version2", "QAV02" + std::string(40, 'x'), kReadHeaderOtherVersion, 2, 0, 0},
        MagicCase{"Version3", "QAV03" + std::string(40, 'x'), kReadHeaderOtherVersion, 3, 3, 0},
        MagicCase{"UnknownMagic", "QAV04" + std::string(40, 'x'), kReadHeaderNoMagic, 0, 3, 0},
        MagicCase{"ShorterThanMagic", "QAV", kReadHeaderNoMagic, 0, 3, 0},
        MagicCase{"Empty", "", kReadHeaderNoMagic, 0, 3, 0},
        MagicCase{"Missing", "", kReadHeaderCannotOpen, 0, 3, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// Cuts a valid file at each length from the magic alone up to one byte short of the header.
// Shorter files belong to the magic cases above, which expect another result.
TEST(HeaderDamage, EveryTruncationInsideTheHeaderIsNotAContainer)
{
    const std::string full = ValidHeaderBytes();
    // The fixed part and the two bytes of the name "ab". Lengths 26 and 27 therefore have a
    // complete fixed part that announces more name than follows.
    const size_t headerSize = 26 + 2;
    for (size_t length = qav::kMagicSize; length < headerSize; ++length) {
        SCOPED_TRACE(length);
        TempDir dir;
        dir.Write("t", std::vector<uint8_t>(full.begin(), full.begin() + long(length)));
        // New for each length, so the checks for untouched fields cannot be met or spoiled by an
        // earlier round.
        QavHeader h;
        EXPECT_EQ(h.ReadHeader(dir / "t"), kReadHeaderTruncated);
        // Left exactly as constructed.
        EXPECT_EQ(h.Version, 0);
        EXPECT_EQ(h.Flags, 0);
        EXPECT_EQ(h.Algorithms, 0);
        EXPECT_EQ(h.DataLength, 0);
        EXPECT_EQ(h.NameLength, 0);
        EXPECT_TRUE(h.FileName.empty());
        AccessFile file(dir / "t");
        int typeCode = -1;
        // The display reader opens the file without trouble and files it under the code for other
        // types.
        EXPECT_FALSE(file.ReadForDisplay(typeCode));
        EXPECT_EQ(typeCode, qav::kTypeCodeOther);
    }
    // The whole header without any payload is a container.
    TempDir dir;
    // The boundary from the other side: with 28 bytes the read succeeds, so a missing payload is
    // not the reader's concern.
    dir.Write("t", std::vector<uint8_t>(full.begin(), full.begin() + long(headerSize)));
    QavHeader h;
    EXPECT_EQ(h.ReadHeader(dir / "t"), kReadHeaderOk);
}

// What this program writes passes the check in every variant; each value it
// never writes is named by its own kind of damage.
TEST(HeaderCheck, WhatThisProgramWritesAndWhatItNeverWrites)
{
    // One change to a good header and the damage it must be reported as; the change is made before
    // the header is written, so the value passes through the file.
    struct Case
    {
        const char* label;
        std::function<void(QavHeader&)> change;
        HeaderDamage damage;
        int64_t payloadDelta = 0; // added to the payload's proper size
    };
    // Built inside a lambda so that loops can fill the list and the result can still be const.
    const std::vector<Case> cases = [] {
        std::vector<Case> c;
        // The accepted round counts; 2 and 128 below are the next powers of two on either side.
        for (const int rounds : {4, 8, 16, 32, 64}) {
            c.push_back({"Rounds", [rounds](QavHeader& h) { h.Rounds[0] = uint8_t(rounds); },
                         HeaderDamage::None});
        }
        for (const int algorithms : {0, 1, 2, 3, 4, 5, 6, 7}) { // 0 reads as 1
            c.push_back({"Algorithms",
                         [algorithms](QavHeader& h) { h.Algorithms = uint8_t(algorithms); },
                         HeaderDamage::None});
        }
        c.push_back({"Ecb", [](QavHeader& h) { h.ChainMode = 1; }, HeaderDamage::None});
        c.push_back(
            {"NameEnciphered", [](QavHeader& h) { h.NameEncrypted = true; }, HeaderDamage::None});
        c.push_back({"EmptyData", [](QavHeader& h) { h.DataLength = 0; }, HeaderDamage::None});
        // A length that is a multiple of 8 needs no extra block: 16 bytes of data are 16 bytes of
        // payload.
        c.push_back({"WholeBlocks", [](QavHeader& h) { h.DataLength = 16; }, HeaderDamage::None});
        c.push_back({"Rounds2", [](QavHeader& h) { h.Rounds[0] = 2; }, HeaderDamage::FealRounds});
        c.push_back(
            {"Rounds128", [](QavHeader& h) { h.Rounds[0] = 128; }, HeaderDamage::FealRounds});
        c.push_back({"Chain0", [](QavHeader& h) { h.ChainMode = 0; }, HeaderDamage::ChainMode});
        c.push_back({"Chain3", [](QavHeader& h) { h.ChainMode = 3; }, HeaderDamage::ChainMode});
        c.push_back(
            {"FourthCipher", [](QavHeader& h) { h.Algorithms = 0x08; }, HeaderDamage::Algorithms});
        c.push_back(
            {"NoKeyCheck", [](QavHeader& h) { h.HasKeyCheck = false; }, HeaderDamage::Flags});
        c.push_back({"NoBit1", [](QavHeader& h) { h.FlagBit1 = false; }, HeaderDamage::Flags});
        // Here the flag is off. In the zero-length case further down the flag stays on and the
        // name is empty, which is a different kind of damage.
        c.push_back({"NoName", [](QavHeader& h) { h.HasFileName = false; }, HeaderDamage::Flags});
        c.push_back({"Fixed2", [](QavHeader& h) { h.Fixed2 = 2; }, HeaderDamage::FixedBytes});
        c.push_back(
            {"Reserved", [](QavHeader& h) { h.Reserved[3] = 0x80; }, HeaderDamage::Reserved});
        c.push_back({"NameLength0", [](QavHeader& h) { h.SetFileName(""); }, HeaderDamage::NoName});
        c.push_back(
            {"NegativeLength", [](QavHeader& h) { h.DataLength = -8; }, HeaderDamage::DataLength});
        // Nothing in the header is changed; the size passed in is wrong by one byte, 15 instead of
        // 16.
        c.push_back({"PayloadShort", [](QavHeader&) {}, HeaderDamage::PayloadLength, -1});
        // A whole block too many, so a test for multiples of 8 alone would not notice it.
        c.push_back({"PayloadLong", [](QavHeader&) {}, HeaderDamage::PayloadLength, 8});
        return c;
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QavHeader h = SampleHeader("ab", false);
        // With 16 rounds and 13 bytes the header passes the check, so damage found later comes
        // from the case's own change.
        h.Rounds[0] = 16;
        h.DataLength = 13;
        c.change(h);
        TempDir dir;
        ASSERT_EQ(h.WriteHeader(dir / "h.QAV", kKey), kWriteHeaderOk);
        QavHeader back;
        // Reading must succeed even for damaged values. ReadHeader finds the fields; judging them
        // is left to CheckHeader.
        ASSERT_EQ(back.ReadHeader(dir / "h.QAV"), kReadHeaderOk);
        // Rounded up to whole blocks of 8: 13 gives 20 / 8 = 2 blocks, or 16 bytes, and a total of
        // 28 + 16 = 44. The widening comes before the addition, so a length near the top of 32
        // bits cannot overflow. A negative length counts as no payload.
        const int64_t payload = h.DataLength < 0 ? 0 : (int64_t(h.DataLength) + 7) / 8 * 8;
        const HeaderCheck check = back.CheckHeader(back.HeaderSize() + payload + c.payloadDelta);
        EXPECT_EQ(check.damage, c.damage) << check.text;
        // The text and the damage go together: an explanation exactly when something is damaged.
        EXPECT_EQ(check.Damaged(), !check.text.empty());
    }
    // Flag bits 4 to 7 are a later version's, asked about by the file job.
    QavHeader later = SampleHeader("ab", false);
    // Without data the right total is the header size itself, as passed to the check below.
    later.DataLength = 0;
    TempDir dir;
    ASSERT_EQ(later.WriteHeader(dir / "h.QAV", kKey), kWriteHeaderOk);
    QavHeader back;
    ASSERT_EQ(back.ReadHeader(dir / "h.QAV"), kReadHeaderOk);
    back.Flags |= 0xF0;
    EXPECT_FALSE(back.CheckHeader(back.HeaderSize()).Damaged());
}

// Two ways to fail at creating the file: parent directories that do not exist, which must not be
// created on the way, and a path already taken by a directory.
TEST(HeaderWrite, UncreatableFileFails)
{
    TempDir dir;
    QavHeader h = SampleHeader("a", false);
    EXPECT_EQ(h.WriteHeader(dir / "no" / "such" / "dir.QAV", kKey), kWriteHeaderFailed);
    EXPECT_EQ(h.WriteHeader(dir.path(), kKey), kWriteHeaderFailed); // a directory
}

// Sets the time zone for one scope and puts the former one back. The zone belongs to the whole
// process, so no other thread may be working with local time meanwhile. Nested objects undo
// themselves in reverse order.
class LocalTimeZone
{
public:
    explicit LocalTimeZone(const char* tz)
    {
        if (const char* old = std::getenv("TZ")) {
            // Copied into a string, because the pointer from getenv may no longer be valid once
            // setenv has changed the variable.
            m_old = old;
        }
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~LocalTimeZone()
    {
        // A variable that was not set is removed again. Setting it to an empty text would be a
        // different state.
        if (m_old) {
            ::setenv("TZ", m_old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> m_old;
};

TEST(TimeText, LocalTimeWithTwoDigitYear)
{
    const LocalTimeZone utc("UTC");
    AccessFile file("x");
    // Two digits do not identify the century: INT32_MIN lies in 1901 and shows as 01. The pairs
    // run from one end of the 32-bit range to the other, with zero and negative times included.
    const std::pair<int32_t, const char*> cases[] = {
        {946684800, "00/01/01 00:00:00"}, // the year 2000 gives 00
        {1234567890, "09/02/13 23:31:30"}, {0, "70/01/01 00:00:00"},
        {INT32_MIN, "01/12/13 20:45:52"},  {INT32_MAX, "38/01/19 03:14:07"},
    };
    for (const auto& [time, text] : cases) {
        file.TimeStamp = time;
        EXPECT_EQ(file.TimeText(), text);
        // The text also stays in the member, so both must agree after each call.
        EXPECT_EQ(file.TimeBuffer, text);
    }
    {
        // In this notation the sign is reversed: "JST-9" is nine hours ahead of UTC, so midnight
        // shows as 09:00. The end of the block brings UTC back.
        const LocalTimeZone tokyo("JST-9");
        file.TimeStamp = 946684800;
        EXPECT_EQ(file.TimeText(), "00/01/01 09:00:00");
    }
    // A time the calendar cannot hold.
    EXPECT_EQ(FormatTimeText(INT64_MAX), "--/--/-- --:--:--");
}

} // namespace
