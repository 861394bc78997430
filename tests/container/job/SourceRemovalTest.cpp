// Removing and wiping the source of a processed file.
#include "container/job/internal/SourceRemoval.h"
#include "base/UniqueFd.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::ReadAll;
using tessaro::test::ReadOpenFile;
using tessaro::test::TempDir;

namespace {

// Builds the bytes a wiped file must hold: 0x00 at even offsets and 0xFF at odd ones, so
// Pattern(4) is 00 FF 00 FF. The caller passes the length after the wipe, which can exceed the
// original length.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = i % 2 == 0 ? 0x00 : 0xFF;
    }
    return v;
}

TEST(WipeFileTest, WholeBlocksOfThePatternAndTheSizeLine)
{
    // Each pair is the length before and after the wipe. The wipe rounds up to whole 512-byte
    // blocks, so 1 becomes 512 and 513 becomes 1024, while 512 stays as it is and an empty file
    // stays empty.
    const std::pair<size_t, size_t> cases[] = {
        {1000, 1024}, {512, 512}, {0, 0}, {1, 512}, {513, 1024}};
    for (const auto& [length, wiped] : cases) {
        TempDir dir;
        const auto path = dir.Write("f", std::vector<uint8_t>(length, 0x41));
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(WipeFile(path), kWipeDone);
        // The printed size is the original length, not the rounded one: a 513-byte file prints 513
        // though it ends up 1024 bytes long.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "in_file_size = " + std::to_string(length) + "\n");
        EXPECT_EQ(ReadAll(path), Pattern(wiped)) << length;
    }
}

TEST(WipeFileTest, ReadOnlyAndMissingFilesCannotBeOpened)
{
    TempDir dir;
    const auto path = dir.Write("ro", std::vector<uint8_t>(100, 0x41));
    ::chmod(path.c_str(), 0444); // root could open it; the mode decides
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(WipeFile(path), kWipeCannotOpen);
    EXPECT_EQ(WipeFile(dir / "missing"), kWipeCannotOpen);
    // A file that cannot be opened must fail before the size line is printed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ReadAll(path), std::vector<uint8_t>(100, 0x41));
}

TEST(RemoveSourceTest, KeepDeleteWipeAndReadOnly)
{
    struct Case
    {
        RemovalChoice choice;
        mode_t mode;
        bool remains;        // the source's name still exists
        size_t linkedLength; // what the open file shows afterwards
        bool wiped;
        RemovalOutcome outcome;
    };
    // Every source starts with 1000 bytes, so a wipe leaves 1024 and a plain delete leaves 1000 in
    // the inode. The choice made from number 7 must act like Delete: the name goes, the bytes stay
    // unwiped.
    const Case cases[] = {
        {RemovalChoice::Keep, 0644, true, 1000, false, RemovalOutcome::Kept},
        {RemovalChoice::Delete, 0644, false, 1000, false, RemovalOutcome::Removed},
        {RemovalChoice::Wipe, 0644, false, 1024, true, RemovalOutcome::Removed},
        {RemovalChoiceFromNumber(7), 0644, false, 1000, false, RemovalOutcome::Removed},
        {RemovalChoice::Wipe, 0444, true, 1000, false, RemovalOutcome::ReadOnly},
        {RemovalChoice::Delete, 0444, true, 1000, false, RemovalOutcome::ReadOnly},
        // write bit for the owner only
        {RemovalChoice::Wipe, 0200, false, 1024, true, RemovalOutcome::Removed},
    };
    for (const Case& c : cases) {
        // The mode appears in decimal in a failure trace: 0644 reads as 420, 0444 as 292 and 0200
        // as 128.
        SCOPED_TRACE(std::to_string(RemovalChoiceNumber(c.choice)) + " mode " +
                     std::to_string(c.mode));
        TempDir dir;
        const auto path = dir.Write("src", std::vector<uint8_t>(1000, 0x41));
        // An open descriptor keeps the inode, so the bytes after a wipe can be
        // seen (a second name would make the wipe refuse).
        const tessaro::base::UniqueFd witness(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        // The descriptor has to be opened before the chmod, because permission is checked at open:
        // under mode 0200 an ordinary user could no longer open the file for reading.
        ASSERT_GE(witness.get(), 0);
        ::chmod(path.c_str(), c.mode);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(RemoveSource(path, c.choice).outcome, c.outcome);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::filesystem::exists(path), c.remains);
        const auto bytes = ReadOpenFile(witness.get());
        EXPECT_EQ(bytes.size(), c.linkedLength);
        if (c.wiped) {
            EXPECT_EQ(bytes, Pattern(1024));
            EXPECT_EQ(out, "in_file_size = 1000\n");
        } else {
            // This also covers Wipe on a 0444 source, which must be refused before any byte is
            // overwritten.
            EXPECT_EQ(bytes, std::vector<uint8_t>(1000, 0x41));
            EXPECT_EQ(out, "");
        }
    }
}

} // namespace
