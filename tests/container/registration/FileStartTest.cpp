// The type column of a scanned tree: the walk reads the files' first bytes
// many at a time through io_uring, or one call at a time where io_uring is
// refused; both must give the very same rows and reports.
#include "container/registration/FileList.h"
#include "container/registration/FileStartReader.h"
#include "container/registration/Registration.h"
#include "tests/common/TempDir.h"
#include "tests/common/WithoutRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::TempDir;

namespace {

// Everything a registration of a tree shows: each row's cells, then each
// path passed over with its reason and error.
std::vector<std::string> Shown(const std::filesystem::path& root)
{
    struct Host final : RegistrationHost
    {
        void SetStatusText(std::string_view) override {}
        void ProcessEvents() override {}
        void SetScanning(bool) override {}
        void PassedOver(const PassedOverPath& p) override
        {
            lines.push_back("passed " + p.path + " " + std::to_string(int(p.reason)) + " " +
                            std::to_string(p.error));
        }
        std::vector<std::string> lines;
    } host;
    FileList list;
    RegisterPath(list, root, true, host);
    std::vector<std::string> shown;
    for (int i = 0; i < list.Count(); ++i) {
        const FileRow& r = list.Row(i);
        shown.push_back(r.FullPath() + "|" + r.typeText + "|" + r.sizeText + "|" + r.timeText);
    }
    shown.insert(shown.end(), host.lines.begin(), host.lines.end());
    return shown;
}

// The type text of the row for `path` in `shown`; "?" when there is none.
std::string TypeOf(const std::vector<std::string>& shown, const std::string& path)
{
    for (const std::string& line : shown) {
        if (line.starts_with(path + "|")) {
            return line.substr(path.size() + 1, line.find('|', path.size() + 1) - path.size() - 1);
        }
    }
    return "?";
}

std::vector<uint8_t> Bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

// Each case of the tree: a name, its content, and the type text its row must
// show ("" for entries that make no row).
class TypeReadTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto root = m_dir.path();
        std::filesystem::create_directories(root / "sub");
        m_dir.Write("container.QAV", Bytes("QAV02 rest of it"));
        m_dir.Write("truncated.QAV", Bytes("QAV01 short"));
        m_dir.Write("later-version.QAV", Bytes("QAV03 rest of it"));
        m_dir.Write("plain.txt", Bytes("0123456789abcde"));
        m_dir.Write("short.txt", Bytes("QAV"));
        m_dir.Write("exactly-magic.QAV", Bytes("QAV02"));
        m_dir.Write("empty.txt", {});
        m_dir.Write(".hidden.QAV", Bytes("QAV02 hidden"));
        m_dir.Write("locked.QAV", Bytes("QAV02 locked away"));
        ASSERT_EQ(::chmod((root / "locked.QAV").c_str(), 0), 0);
        ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
        std::filesystem::create_symlink(root / "container.QAV", root / "link-to-container");
        std::filesystem::create_directory_symlink(root / "sub", root / "link-to-dir");
        std::filesystem::create_symlink(root / "missing", root / "dangling");
        // More files than one submission holds, containers among them.
        for (int i = 0; i < 150; ++i) {
            m_dir.Write("sub/f" + std::to_string(1000 + i),
                        Bytes(i % 7 == 0 ? "QAV02 in sub" : "plain file in sub"));
        }
        ::chmod(root.c_str(), 0755);
        ::chmod((root / "sub").c_str(), 0755);
    }
    std::string P(const std::string& rel) const { return (m_dir.path() / rel).string(); }

    // The rows without io_uring, checked against what each file must show.
    std::vector<std::string> PlainRows()
    {
        FileStartReader::SetBatchingAllowed(false);
        const auto plain = Shown(m_dir.path());
        FileStartReader::SetBatchingAllowed(true);
        const std::pair<const char*, const char*> types[] = {
            {"container.QAV", "QAV01"},
            {"truncated.QAV", "   "},
            {"later-version.QAV", "   "},
            {"plain.txt", "   "},
            {"short.txt", "   "},
            {"exactly-magic.QAV", "QAV01"},
            {"empty.txt", "   "},
            {".hidden.QAV", "QAV01"},
            {"locked.QAV", "   "},
            {"link-to-container", "QAV01"},
            {"sub/f1000", "QAV01"},
            {"sub/f1001", "   "},
            {"sub/f1147", "QAV01"},
            {"sub/f1149", "   "},
            {"fifo", "?"},
            {"link-to-dir", "?"},
            {"dangling", "?"},
        };
        for (const auto& [name, type] : types) {
            EXPECT_EQ(TypeOf(plain, P(name)), type) << name;
        }
        return plain;
    }

    TempDir m_dir;
};

TEST_F(TypeReadTree, BatchedAndPlainReadsShowTheSameRows)
{
    tessaro::test::WithoutRoot([&] {
        const auto plain = PlainRows();
        EXPECT_TRUE(FileStartReader().Batched()) << "io_uring is not available here: the "
                                                    "batched path was not exercised";
        EXPECT_EQ(Shown(m_dir.path()), plain);
    });
}

// Installs a filter that makes system call `nr` fail with `error`.
bool RefuseSystemCall(int nr, int error)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(nr), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_F(TypeReadTree, RefusedIoUringFallsBackToTheSameRows)
{
#if defined(__x86_64__)
    // A sandbox may refuse io_uring at its setup, at the registration of the
    // descriptor slots, or at each submission.
    const struct
    {
        int nr;
        int error;
        const char* what;
    } cases[] = {
        {__NR_io_uring_setup, ENOSYS, "setup, no such call"},
        {__NR_io_uring_setup, EPERM, "setup, not permitted"},
        {__NR_io_uring_register, EINVAL, "register, invalid"},
        {__NR_io_uring_enter, EPERM, "enter, not permitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tessaro::test::WithoutRoot([&] {
            const auto plain = PlainRows();
            ASSERT_TRUE(RefuseSystemCall(c.nr, c.error));
            FileStartReader reader;
            std::vector<FileStart> starts;
            reader.Read(AT_FDCWD, {P("container.QAV").c_str()}, 5, starts);
            EXPECT_FALSE(reader.Batched());
            ASSERT_EQ(starts.size(), 1u);
            EXPECT_EQ(starts[0].Text(), "QAV02");
            EXPECT_EQ(Shown(m_dir.path()), plain);
        });
    }
#else
    GTEST_SKIP() << "the filter is written for x86-64";
#endif
}

} // namespace
