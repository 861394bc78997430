// Key material from each input method, and the key check value.
#include "engine/KeyMaterial.h"
#include "TestHex.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaro::engine;
using tessaro::test::FromHex;
using tessaro::test::ToHex;

namespace {

// Checks how key material is made from text and from key files, how many text bytes count, and
// what the key check depends on. Make covers the calls that must succeed and returns the key, so
// tests can compare whole keys or halves of them. Calls that must fail go to MakeKeyMaterial
// directly with a key filled beforehand, to show that a refusal writes nothing. Inputs that could
// block or never end run in a child process with a time limit, which reports back through its exit
// code.
KeyMaterial Make(int method, std::string_view text, const std::filesystem::path& file = {})
{
    KeyMaterial key{};
    // The methods go by number here: 0 is normal text, 1 direct, 2 hexadecimal and 3 a key file.
    EXPECT_EQ(MakeKeyMaterial(KeyInputMethod(method), text, file, key), KeyMaterialResult::Ok)
        << "method " << method;
    return key;
}

struct TextCase
{
    // Also the suffix of the googletest name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    int method;
    std::string text;
    const char* expectedHex;
};

// The case's name where a test is listed, not its bytes.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

// Direct and hexadecimal readings are plain byte rules; the values follow from
// the rules alone.
const TextCase kTextCases[] = {
    {"DirectShort", 1, "ab", "61620000000000000000000000000000"},
    {"DirectCutAt16", 1, "0123456789abcdefXYZ", "30313233343536373839616263646566"},
    {"HexSingleByteGivesZeros", 2, "x", "00000000000000000000000000000000"},
    {"HexFirstByteSkipped", 2, "A0102", "01020000000000000000000000000000"},
    {"HexOddDigitPairsWithZero", 2, "xA", "A0000000000000000000000000000000"},
    {"HexLowerAndUpperAgree", 2, "xaBcD", "ABCD0000000000000000000000000000"},
    {"HexLeadingSpaceSkipped", 2, "x 5", "05000000000000000000000000000000"},
    {"HexMinusNegates", 2, "x-1", "FF000000000000000000000000000000"},
    {"HexPlusSign", 2, "x+F", "0F000000000000000000000000000000"},
    {"HexNonDigitGivesZero", 2, "xZ1", "00000000000000000000000000000000"},
    {"HexDigitsStopAtNonDigit", 2, "x1Z", "01000000000000000000000000000000"},
    // 32 bytes: 31 digits come from the text, the last pairs with "0".
    {"HexFullField", 2, "_0123456789ABCDEFFEDCBA987654321", "0123456789ABCDEFFEDCBA9876543210"},
};

class TextMethodTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(TextMethodTest, GivesExpectedBytes)
{
    const TextCase& c = GetParam();
    // The file name leads nowhere on purpose: a text method must succeed without it. In the row
    // "x-1" the x is dropped and "-1" is read as minus one, stored as the byte FF.
    EXPECT_EQ(ToHex(Make(c.method, c.text, "/nonexistent/ignored")), c.expectedHex);
}

INSTANTIATE_TEST_SUITE_P(Methods, TextMethodTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NormalTextMethod, SpacesAndTextsBeyond16BytesDoNotCount)
{
    EXPECT_EQ(Make(0, "secret"), Make(0, "secret    "));
    // Both texts agree in their first 16 bytes and differ only after them.
    EXPECT_EQ(Make(0, "0123456789abcdefTAIL"), Make(0, "0123456789abcdefOTHER"));
    EXPECT_NE(Make(0, "secret"), Make(0, "secreT"));
    // Bytes 0 to 7 depend on the first 8 bytes of the text alone.
    const auto a = Make(0, "12345678aaaa"), b = Make(0, "12345678bbbb");
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 8, b.begin()));
    // The second half must differ, or a method that ignored all text after byte 8 would pass too.
    EXPECT_FALSE(std::equal(a.begin() + 8, a.end(), b.begin() + 8));
}

class KeyFileTest : public ::testing::Test
{
protected:
    std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        return m_dir.Write(name, bytes);
    }
    tessaro::test::TempDir m_dir;
};

TEST_F(KeyFileTest, SumsFollowTheByteRule)
{
    std::vector<uint8_t> sixteen;
    for (int i = 0; i < 16; ++i) {
        // Gives 03, 13 and so on up to F3, so that sums and differences run over a byte. For j =
        // 0, 03 + 83 is 86 and 03 - 83 wraps to 80; for j = 7, 73 + F3 wraps to 66.
        sixteen.push_back(uint8_t(0x10 * i + 3));
    }
    const KeyMaterial key = Make(3, "ignored text", Write("sixteen", sixteen));
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(key[j], uint8_t(sixteen[j] + sixteen[j + 8])) << j;
        EXPECT_EQ(key[8 + j], uint8_t(sixteen[j] - sixteen[j + 8])) << j;
    }

    // 48 equal bytes are three groups of 16. Each byte of the first half adds up six of them, 6 *
    // 0x5A = 0x21C, kept as 1C; in the second half additions and subtractions cancel out to 0.
    const KeyMaterial equal = Make(3, "", Write("equal", std::vector<uint8_t>(48, 0x5A)));
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(equal[j], uint8_t(6 * 0x5A)) << j;
        EXPECT_EQ(equal[8 + j], 0) << j;
    }
}

// Runs `body` in a child process that is killed after `seconds`; its exit
// code, or nothing when it did not end in time.
std::optional<int> WithinSeconds(unsigned seconds, const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    // The alarm is set in the child only, where its default action ends the process. _exit skips
    // the exit handlers and the flushing of buffers copied from the parent.
    if (pid == 0) {
        ::alarm(seconds);
        ::_exit(body());
    }
    int status = 0;
    // The wait needs no limit of its own, as the alarm ends a stuck child. Death by signal makes
    // WIFEXITED false and so gives nothing, as does a failed fork.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

TEST_F(KeyFileTest, UnusableFilesGiveTwoPromptlyAndLeaveTheKeyUntouched)
{
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", m_dir / "zero-link");
    {
        // A sparse file one byte above the bound: refused before any read.
        const int fd = ::open((m_dir / "huge").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // Sets the size without writing data, so the file takes next to no disk space however
        // large the bound is.
        ASSERT_EQ(::ftruncate(fd, off_t(kKeyFileMaxBytes + 1)), 0);
        ::close(fd);
    }
    // The link counts as what it points to: a link to a device is refused like the device itself.
    const std::pair<std::filesystem::path, KeyFileProblem> cases[] = {
        {"", KeyFileProblem::NoName},
        {m_dir / "missing", KeyFileProblem::CannotOpen},
        {m_dir.path(), KeyFileProblem::NotRegularFile},
        {"/dev/zero", KeyFileProblem::NotRegularFile},
        {m_dir / "zero-link", KeyFileProblem::NotRegularFile},
        {m_dir / "fifo", KeyFileProblem::NotRegularFile}, // no writer: opening would block
        {Write("empty", {}), KeyFileProblem::Empty},
        {m_dir / "huge", KeyFileProblem::TooLarge},
    };
    for (const auto& [path, problem] : cases) {
        SCOPED_TRACE(path);
        // A device or FIFO read as a file never ends: the call must return
        // within seconds, in a child that is killed otherwise.
        const auto code = WithinSeconds(20, [&path = path, problem = problem] {
            KeyMaterial untouched;
            // A pattern other than zero, so that even a key merely cleared by the failed call is
            // noticed.
            untouched.fill(0xEE);
            KeyMaterial key = untouched;
            KeyFileRead read;
            const KeyMaterialResult result =
                MakeKeyMaterial(KeyInputMethod::KeyFile, "text", path, key, &read);
            // An expectation failing in the child would not reach the parent's results, so each
            // check owns one bit of the exit code. A code of 6, for instance, means the right
            // result with the wrong problem and a key that was written.
            return (result == KeyMaterialResult::FileUnusable ? 0 : 1) |
                   (read.problem == problem ? 0 : 2) | (key == untouched ? 0 : 4);
        });
        ASSERT_TRUE(code.has_value()) << "did not end";
        EXPECT_EQ(*code, 0) << "1: result, 2: problem, 4: key written";
    }
    // Without the caller's record the result is the same.
    KeyMaterial key{};
    EXPECT_EQ(MakeKeyMaterial(KeyInputMethod::KeyFile, "", Write("empty2", {}), key),
              KeyMaterialResult::FileUnusable);
}

TEST_F(KeyFileTest, LongReadReportsProgressAndStopsWhenTold)
{
    const auto path = Write("three-mib", tessaro::test::RandomBytes(3 << 20, 4));
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    KeyFileRead read;
    // Called with the bytes done and the file's size; returning true lets the read go on.
    read.goOn = [&](uint64_t done, uint64_t size) {
        calls.emplace_back(done, size);
        return true;
    };
    KeyMaterial whole{};
    ASSERT_EQ(MakeKeyMaterial(KeyInputMethod::KeyFile, "", path, whole, &read),
              KeyMaterialResult::Ok);
    // The read must come in several steps, or the cancel at the second call below would have
    // nothing to interrupt.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.back(), std::make_pair(uint64_t(3 << 20), uint64_t(3 << 20)));
    for (size_t i = 1; i < calls.size(); ++i) {
        EXPECT_GE(calls[i].first, calls[i - 1].first);
    }
    // Make passes no KeyFileRead, so this shows that watching the read does not change the key.
    EXPECT_EQ(whole, Make(3, "", path));

    KeyMaterial untouched;
    untouched.fill(0xEE);
    KeyMaterial key = untouched;
    KeyFileRead stop;
    int asked = 0;
    // The first call makes asked 1 and goes on; the second makes it 2 and stops.
    stop.goOn = [&](uint64_t, uint64_t) { return ++asked < 2; };
    EXPECT_EQ(MakeKeyMaterial(KeyInputMethod::KeyFile, "", path, key, &stop),
              KeyMaterialResult::FileCancelled);
    // Exactly two: after a refusal the callback is not asked again.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(stop.problem, KeyFileProblem::Cancelled);
    // Sums gathered before the stop must not reach the caller's key.
    EXPECT_EQ(key, untouched);
}

// The leading key text bytes that reach the ciphers: a change beyond them
// leaves the key bytes those ciphers take as they were, a change in the last
// of them does not.
TEST(KeyTextBytesUsedTest, MatchesWhatTheKeyMaterialTakes)
{
    struct Case
    {
        int method;
        bool idea;
        size_t used;
    };
    // Without IDEA 8 key bytes count, with it 16. Hexadecimal text needs one skipped byte and two
    // digits for each key byte: 1 + 16 = 17 for 8 bytes. For 16 it would be 33, but the text field
    // ends at 32.
    const Case cases[] = {{0, false, 8}, {0, true, 16},  {1, false, 8},
                          {1, true, 16}, {2, false, 17}, {2, true, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + (c.idea ? " with IDEA" : ""));
        EXPECT_EQ(KeyTextBytesUsed(KeyInputMethod(c.method), c.idea), c.used);
        const size_t keyBytes = c.idea ? 16 : 8;
        // 32 bytes, all hexadecimal digits after the first.
        const std::string text = "x123456789ABCDEF0123456789abcdef";
        const KeyMaterial base = Make(c.method, text);
        auto changedAt = [&](size_t i) {
            std::string other = text;
            // Puts in a 7, or an 8 where a 7 stands already, so the byte always changes and stays
            // a valid hexadecimal digit.
            other[i] = other[i] == '7' ? '8' : '7';
            const KeyMaterial key = Make(c.method, other);
            // Compares only the key bytes the ciphers take; later ones may change freely.
            return !std::equal(base.begin(), base.begin() + long(keyBytes), key.begin());
        };
        EXPECT_TRUE(changedAt(c.used - 1));
        // With 32 bytes used the text has no byte beyond them to change.
        if (c.used < text.size()) {
            EXPECT_FALSE(changedAt(c.used));
        }
    }
    // A key file takes nothing from the text, so no text byte counts.
    EXPECT_EQ(KeyTextBytesUsed(KeyInputMethod::KeyFile, true), 0u);
}

TEST(KeyMaterialTest, EmptyTextAndInvalidMethod)
{
    for (int method : {0, 1, 2}) {
        KeyMaterial key{};
        key[0] = 0x77;
        // The file name given must not stand in for the missing text.
        EXPECT_EQ(MakeKeyMaterial(KeyInputMethod(method), "", "/etc/hostname", key),
                  KeyMaterialResult::TextEmpty);
        EXPECT_EQ(key[0], 0x77);
    }
    // Values on both sides of the valid range 0 to 3, with 4 the first one above it.
    for (int method : {-1, 4, 99}) {
        KeyMaterial key{};
        key[0] = 0x77;
        EXPECT_EQ(MakeKeyMaterial(KeyInputMethod(method), "text", "/etc/hostname", key),
                  KeyMaterialResult::MethodInvalid);
        EXPECT_EQ(key[0], 0x77);
    }
}

TEST(KeyCheckTest, DependsOnFirstEightBytesOnly)
{
    KeyMaterial a{}, b{};
    for (int i = 0; i < 16; ++i) {
        a[i] = uint8_t(i * 7);
        // Equal to a in bytes 0 to 7 and different in every later one: byte 8 is 56 in a and 247
        // here.
        b[i] = uint8_t(i < 8 ? i * 7 : 0xFF - i);
    }
    KeyCheck ca, cb, cc;
    MakeKeyCheck(a, ca);
    MakeKeyCheck(b, cb);
    EXPECT_EQ(ca, cb);
    // One flipped bit within the first eight bytes, 21 to 20, must show in the check.
    b[3] ^= 1;
    MakeKeyCheck(b, cc);
    // Holds for this fixed pair of keys; a check this short cannot differ for every two keys.
    EXPECT_NE(ca, cc);
}

} // namespace
