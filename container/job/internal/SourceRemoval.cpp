#include "SourceRemoval.h"

#include "platform/ErrorText.h"
#include "platform/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace tessaro::container {
namespace {

constexpr int64_t kWipeBlockSize = 512;
// Written at a time: a multiple of the block size.
constexpr size_t kWipeWriteSize = size_t{1} << 16;
// Writes between two looks at the cancel command (1 MiB).
constexpr int kWritesPerLook = 16;

// The pattern, one byte longer than a write, so that a write may start on
// either byte of it: even file positions hold 0x00, odd ones 0xFF.
const std::vector<uint8_t>& Pattern()
{
    static const std::vector<uint8_t> pattern = [] {
        std::vector<uint8_t> bytes(kWipeWriteSize + 1);
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = i % 2 == 0 ? 0x00 : 0xFF;
        }
        return bytes;
    }();
    return pattern;
}

// Writes the pattern over ⌈length / 512⌉ whole blocks of `fd` from its start
// and forces them onto the disk. 0, ECANCELED when `cancelled` said stop, or
// the errno of the failing call.
[[nodiscard]] int Overwrite(int fd, int64_t length, const CancelCheck& cancelled)
{
    const int64_t total = (length + kWipeBlockSize - 1) / kWipeBlockSize * kWipeBlockSize;
    int writes = 0;
    for (int64_t done = 0; done < total;) {
        const size_t n = size_t(std::min<int64_t>(int64_t(kWipeWriteSize), total - done));
        if (!platform::WriteAllAt(fd, Pattern().data() + done % 2, n, done)) {
            return errno;
        }
        done += int64_t(n);
        if (++writes % kWritesPerLook == 0 && done < total && cancelled && cancelled()) {
            return ECANCELED;
        }
    }
    // Without this the overwrite would usually stay in memory and be thrown
    // away with the deletion that follows, never reaching the old blocks.
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Opens a regular file for writing without following a symbolic link.
base::UniqueFd OpenForOverwrite(const std::filesystem::path& path, struct stat& st)
{
    base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() >= 0 && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
        fd.Reset();
        errno = EINVAL;
    }
    return fd;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsReadOnlyMode(mode_t mode)
{
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

void PrintSizeLine(int64_t length)
{
    std::printf("in_file_size = %ld\n", long(length));
    std::fflush(stdout);
}

} // namespace

int OpenedSource::Open(const std::filesystem::path& path)
{
    m_fd = base::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (m_fd.get() < 0) {
        return errno;
    }
    if (::fstat(m_fd.get(), &m_status) != 0) {
        const int error = errno;
        m_fd.Reset();
        return error;
    }
    if (!S_ISREG(m_status.st_mode)) {
        m_fd.Reset();
        return kNotRegular;
    }
    return 0;
}

bool OpenedSource::Unchanged() const
{
    struct stat now;
    return m_fd.get() >= 0 && ::fstat(m_fd.get(), &now) == 0 && SameFile(now, m_status) &&
           now.st_size == m_status.st_size && now.st_ctim.tv_sec == m_status.st_ctim.tv_sec &&
           now.st_ctim.tv_nsec == m_status.st_ctim.tv_nsec;
}

bool IsReadOnlyFile(const std::filesystem::path& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && IsReadOnlyMode(st.st_mode);
}

int WipeFile(const std::filesystem::path& path)
{
    // Root may open a file without write permission; the mode decides here.
    if (IsReadOnlyFile(path)) {
        return kWipeCannotOpen;
    }
    struct stat st;
    const base::UniqueFd fd = OpenForOverwrite(path, st);
    if (fd.get() < 0) {
        return kWipeCannotOpen;
    }
    PrintSizeLine(int64_t(st.st_size));
    return Overwrite(fd.get(), int64_t(st.st_size), {}) == 0 ? kWipeDone : kWipeFailed;
}

int WipeAndDelete(const std::filesystem::path& path)
{
    struct stat st;
    const base::UniqueFd fd = OpenForOverwrite(path, st);
    if (fd.get() < 0) {
        return errno;
    }
    if (st.st_nlink > 1) {
        return EMLINK; // another name would lose its data too
    }
    if (const int rc = Overwrite(fd.get(), int64_t(st.st_size), {}); rc != 0) {
        return rc;
    }
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

RemovalResult RemoveSource(const std::filesystem::path& source, RemovalChoice choice,
                           const OpenedSource* opened, const CancelCheck& cancelled)
{
    if (choice == RemovalChoice::Keep) {
        return {RemovalOutcome::Kept};
    }
    const bool wipe = choice == RemovalChoice::Wipe;
    struct stat name, target;
    if (::lstat(source.c_str(), &name) != 0) {
        return {RemovalOutcome::Changed, errno};
    }
    if (wipe && S_ISLNK(name.st_mode)) {
        return {RemovalOutcome::SymbolicLink};
    }
    if (::stat(source.c_str(), &target) != 0) {
        return {RemovalOutcome::Changed, errno};
    }
    if (IsReadOnlyMode(target.st_mode)) {
        return {RemovalOutcome::ReadOnly};
    }
    if (opened && (!SameFile(target, opened->status()) || !opened->Unchanged())) {
        return {RemovalOutcome::Changed};
    }
    if (wipe) {
        if (target.st_nlink > 1) {
            return {RemovalOutcome::HardLinks};
        }
        struct stat st;
        const base::UniqueFd fd = OpenForOverwrite(source, st);
        if (fd.get() < 0) {
            return {RemovalOutcome::WipeFailed, errno};
        }
        if (!SameFile(st, target)) {
            return {RemovalOutcome::Changed};
        }
        if (st.st_nlink > 1) {
            return {RemovalOutcome::HardLinks};
        }
        PrintSizeLine(int64_t(st.st_size));
        if (const int rc = Overwrite(fd.get(), int64_t(st.st_size), cancelled); rc != 0) {
            return {rc == ECANCELED ? RemovalOutcome::WipeCancelled : RemovalOutcome::WipeFailed,
                    rc == ECANCELED ? 0 : rc};
        }
        // Delete only the file just overwritten.
        struct stat again;
        if (::stat(source.c_str(), &again) != 0 || !SameFile(again, st)) {
            return {RemovalOutcome::Changed};
        }
    }
    if (::unlink(source.c_str()) != 0) {
        return {RemovalOutcome::DeleteFailed, errno};
    }
    return {RemovalOutcome::Removed};
}

std::string RemovalFailureText(const RemovalResult& result)
{
    switch (result.outcome) {
    case RemovalOutcome::Kept:
    case RemovalOutcome::Removed:
        return {};
    case RemovalOutcome::ReadOnly:
        return "読み取り専用のため削除していません";
    case RemovalOutcome::SymbolicLink:
        return "ｼﾝﾎﾞﾘｯｸﾘﾝｸのため上書き消去も削除もしていません (ﾘﾝｸ先のﾌｧｲﾙは上書きしません)";
    case RemovalOutcome::HardLinks:
        return "他の名前 (ﾊｰﾄﾞﾘﾝｸ) があるため上書き消去も削除もしていません "
               "(他の名前のﾃﾞｰﾀまで消えるため)";
    case RemovalOutcome::Changed:
        return "処理を始めてから変更されたか、別のﾌｧｲﾙに置き換えられたため削除していません";
    case RemovalOutcome::WipeCancelled:
        return "上書き消去を中止しました。元ﾌｧｲﾙは一部上書きされたまま残っています";
    case RemovalOutcome::WipeFailed:
        return "上書き消去できなかったため削除していません (" + platform::ErrorText(result.error) +
               ")";
    case RemovalOutcome::DeleteFailed:
        return "削除できませんでした (" + platform::ErrorText(result.error) + ")";
    }
    return {};
}

} // namespace tessaro::container
