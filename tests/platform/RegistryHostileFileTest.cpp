// The registry file as hostile input: things in its place that are not a
// regular file, files too large to be settings, a lock that cannot be taken,
// a sync that fails. None of them may hang the reader, cost it unbounded
// memory, or change the file that was there.
#include "platform/Registry.h"

#include "../common/ChildProcess.h"
#include "../common/ReadBytes.h"
#include "../common/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaro::platform;
using tessaro::test::InChild;
using tessaro::test::ReadAll;
using tessaro::test::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kProgramKey = "\\Software\\HarrowbyWorks\\Tessaro";
const std::string kHead = "Windows Registry Editor Version 5.00\n";

void WriteText(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

struct Unreadable
{
    const char* name;
    // Puts the thing in the file's place; false when this system cannot
    // make it unreadable (root reads everything).
    bool (*make)(const fs::path& file);
    int error;
    const char* cause; // part of the message the user is told at start
};

const Unreadable kUnreadable[] = {
    {"Fifo",
     [](const fs::path& f) {
         fs::create_directories(f.parent_path());
         return ::mkfifo(f.c_str(), 0600) == 0;
     },
     kNotRegularFile, "通常のファイルではありません"},
    {"Directory",
     [](const fs::path& f) {
         fs::create_directories(f);
         return true;
     },
     EISDIR, "ディレクトリです"},
    {"NoPermission",
     [](const fs::path& f) {
         WriteText(f, kHead);
         ::chmod(f.c_str(), 0);
         return ::access(f.c_str(), R_OK) != 0;
     },
     EACCES, "読み取りが許可されていません"},
};

class RegistryUnreadableFile : public ::testing::TestWithParam<Unreadable>
{
protected:
    TempDir dir;
    fs::path file = dir / "tessaro" / "registry.reg";
};

// Read in a child under an alarm: a reader that blocks (on a FIFO with no
// writer) is killed instead of holding the test for good.
TEST_P(RegistryUnreadableFile, IsToldAtOnceAndNeverWrittenOver)
{
    const Unreadable& c = GetParam();
    if (!c.make(file)) {
        GTEST_SKIP() << "this user reads the file all the same";
    }
    const auto end = InChild([&] {
        ::alarm(10);
        Registry reg(file);
        if (reg.FileError() != c.error) {
            return 1;
        }
        const std::string message = UnreadableRegistryMessage(file, reg.FileError());
        if (message.find(file.string()) == std::string::npos ||
            message.find(c.cause) == std::string::npos) {
            return 2;
        }
        if (reg.OpenKey(kProgramKey, true).ok()) {
            return 3;
        }
        return 0;
    });
    EXPECT_EQ(end.signal, 0) << "the read blocked";
    EXPECT_EQ(end.exitCode, 0);
    if (c.error == kNotRegularFile) {
        struct stat st;
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left in its place";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RegistryUnreadableFile, ::testing::ValuesIn(kUnreadable),
                         [](const auto& info) { return std::string(info.param.name); });

class RegistryFileBounds : public ::testing::Test
{
protected:
    TempDir dir;
    fs::path file = dir / "tessaro" / "registry.reg";
};

TEST_F(RegistryFileBounds, AFileLargerThanAnySettingsIsSetAsideUnread)
{
    // Valid values, just too many of them.
    std::string text = kHead + "[HKEY_CURRENT_USER\\Software\\HarrowbyWorks\\Tessaro]\n";
    for (int i = 0; text.size() <= kMaxRegistryFileSize; ++i) {
        text += "\"v" + std::to_string(i) + "\"=dword:00000001\n";
    }
    WriteText(file, text);
    Registry reg(file);
    const auto damaged = reg.TakeDamagedFiles();
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_FALSE(reg.KeyExists(kProgramKey));
    EXPECT_EQ(ReadAll(damaged[0].movedTo).size(), text.size());
}

TEST_F(RegistryFileBounds, AChangeThatWouldMakeTheFileTooLargeIsRefused)
{
    Registry reg(file);
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true).ok());
    ASSERT_TRUE(reg.WriteString("Version", "0.90").ok());
    const auto before = ReadAll(file);
    const std::vector<uint8_t> big(kMaxRegistryFileSize / 2, 0xAB); // 3 characters a byte
    const RegistryStatus status = reg.WriteBinaryData("Big", big.data(), big.size());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().systemError, EFBIG);
    EXPECT_EQ(ReadAll(file), before);
    EXPECT_TRUE(Registry(file).TakeDamagedFiles().empty());
}

TEST_F(RegistryFileBounds, NamesLongerThanTheRegistryTakesAreNotWritten)
{
    Registry reg(file);
    EXPECT_FALSE(
        reg.OpenKey(kProgramKey + "\\" + std::string(kMaxKeyNameLength + 1, 'k'), true).ok());
    ASSERT_TRUE(reg.OpenKey(kProgramKey + "\\" + std::string(kMaxKeyNameLength, 'k'), true).ok());
    EXPECT_FALSE(reg.WriteInteger(std::string(kMaxValueNameLength + 1, 'v'), 1).ok());
    ASSERT_TRUE(reg.WriteInteger(std::string(kMaxValueNameLength, 'v'), 1).ok());
    Registry again(file);
    EXPECT_TRUE(again.TakeDamagedFiles().empty());
    EXPECT_TRUE(again.KeyExists(kProgramKey + "\\" + std::string(kMaxKeyNameLength, 'k')));
}

TEST_F(RegistryFileBounds, ALockThatCannotBeTakenIsNamedByItsOwnFile)
{
    fs::create_directories(LockFilePath(file)); // a directory cannot be opened for writing
    Registry reg(file);
    const RegistryStatus status = reg.OpenKey(kProgramKey, true);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().detail.find("registry.reg.lock"), std::string::npos)
        << status.error().detail;
}

// The fault shim (tests/cli) makes every fsync fail in a helper that writes
// one value: the rename must never happen, so the old file stays byte for
// byte, and no temporary file is left behind.
TEST_F(RegistryFileBounds, ASyncThatFailsLeavesTheOldFileByteIdentical)
{
    {
        Registry reg(file);
        ASSERT_TRUE(reg.OpenKey(kProgramKey, true).ok());
        ASSERT_TRUE(reg.WriteString("Version", "0.90").ok());
        ASSERT_TRUE(reg.WriteInteger("WindowsTop", 7).ok());
    }
    const auto before = ReadAll(file);
    // Under AddressSanitizer the shim comes before its runtime: allowed here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    const std::string command = "ASAN_OPTIONS='" + asanOptions +
                                "' LD_PRELOAD='" TESSARO_FAULT_SHIM
                                "' TESSARO_SHIM_FSYNC_ERRNO=5 '" TESSARO_REGISTRY_WRITER "' '" +
                                file.string() + "' WindowsTop 8";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the write reported success";
    EXPECT_EQ(ReadAll(file), before);
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "registry.reg" || name == "registry.reg.lock") << name;
    }
    // Without the fault the same helper writes the value.
    const std::string plain = "'" TESSARO_REGISTRY_WRITER "' '" + file.string() + "' WindowsTop 8";
    ASSERT_EQ(std::system(plain.c_str()), 0);
    Registry after(file);
    ASSERT_TRUE(after.OpenKey(kProgramKey, false).ok());
    EXPECT_EQ(after.ReadInteger("WindowsTop").value(), 8);
}

} // namespace
