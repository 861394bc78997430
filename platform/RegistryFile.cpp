/*
 * Reads and rewrites the registry file so that several processes can share it. A read takes no
 * lock at first, because writers swap in a complete new file by rename; the lock is taken when the
 * text turns out damaged, and the file is read again before it is moved aside. An update holds the
 * lock from its read to its rename, runs the caller's change on the freshly parsed tree, and
 * writes when the resulting text calls for it. Failures travel as errno-style codes, with the name
 * of the failed step for updates.
 */
#include "RegistryFile.h"

#include "ErrorText.h"
#include "FileIo.h"
#include "RegistryText.h"
#include "base/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::platform {

using base::UniqueFd;
namespace fs = std::filesystem;
namespace {

// Replace builds temporary names from this infix and RemoveLeftoverTempFiles recognises them by
// it, so both must go through TempPrefix.
constexpr std::string_view kTempInfix = ".tessaro-";
// Must equal the number of X letters in the pattern Replace gives to mkostemp; otherwise leftovers
// are no longer matched.
constexpr size_t kTempRandomLetters = 6;

// A bare name such as "registry.reg" has an empty parent path, which open, stat and opendir would
// refuse, so "." stands in for it.
fs::path DirectoryOf(const fs::path& file)
{
    const fs::path directory = file.parent_path();
    return directory.empty() ? fs::path(".") : directory;
}

fs::path Sibling(const fs::path& file, const std::string& name)
{
    return DirectoryOf(file) / name;
}

std::string TempPrefix(const fs::path& file)
{
    return "." + file.filename().string() + std::string(kTempInfix);
}

// The bytes of `file`: 0, or an errno value (ENOENT when it is missing,
// kNotRegularFile for a FIFO, device or socket). `tooLarge` is set for a file
// beyond kMaxRegistryFileSize. The open never blocks: a FIFO in the file's
// place (or named by $TESSARO_REGISTRY) would otherwise wait for a writer
// forever, and a device could do anything on a read.
[[nodiscard]] int ReadBytes(const fs::path& file, std::string& bytes, bool& tooLarge)
{
    bytes.clear();
    tooLarge = false;
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        return errno;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        return errno;
    }
    if (S_ISDIR(st.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(st.st_mode)) {
        return kNotRegularFile;
    }
    // Turns away a huge file before any of it is loaded. The loop below checks again, since the
    // file may grow after fstat.
    if (uint64_t(st.st_size) > kMaxRegistryFileSize) {
        tooLarge = true;
        return 0;
    }
    char buffer[65536];
    while (true) {
        const ssize_t n = ReadSome(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            return 0;
        }
        bytes.append(buffer, size_t(n));
        if (bytes.size() > kMaxRegistryFileSize) {
            tooLarge = true;
            return 0;
        }
    }
}

// A rename is an entry in the directory, so the directory itself needs the fsync for the new name
// to survive a power loss.
[[nodiscard]] int SyncDirectory(const fs::path& directory)
{
    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        return errno;
    }
    if (::fsync(fd.get()) != 0) {
        return errno;
    }
    return fd.Close() ? 0 : errno;
}

// Creates `directory` and the directories above it that are missing, each
// with mode 0700. Directories that exist are left as they are.
[[nodiscard]] int EnsureDirectory(const fs::path& directory)
{
    struct stat st;
    if (::stat(directory.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    }
    if (errno != ENOENT) {
        return errno;
    }
    // The parent of "/" is "/" itself, so the second test ends the recursion there; a relative
    // path ends it with an empty parent.
    const fs::path parent = directory.parent_path();
    if (!parent.empty() && parent != directory) {
        if (const int rc = EnsureDirectory(parent)) {
            return rc;
        }
    }
    // Another process may create the directory between the stat above and this call; EEXIST then
    // counts as success.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno;
    }
    return 0;
}

// Takes the exclusive lock of the registry file; the lock goes with the
// descriptor (also when the process dies).
[[nodiscard]] int Lock(const fs::path& file, UniqueFd& lock)
{
    // The lock lives in a file of its own because Replace puts a new inode under the registry's
    // name: a lock on the registry file would stay with the old inode and not stop the next
    // writer.
    const fs::path lockPath = LockFilePath(file);
    lock = UniqueFd(
        ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (lock.get() < 0) {
        return errno;
    }
    // Waits until the present holder lets go; a signal that interrupts the wait merely starts it
    // again.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Removes the temporary files of writers that died before their rename. Only
// a holder of the lock writes one, so under the lock every such file is a
// leftover.
void RemoveLeftoverTempFiles(const fs::path& file)
{
    const std::string prefix = TempPrefix(file);
    DIR* dir = ::opendir(DirectoryOf(file).c_str());
    if (!dir) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // For "registry.reg" the prefix ".registry.reg.tessaro-" has 22 characters, so only names
        // of exactly 28 match. The length test keeps other files that share the prefix from being
        // deleted.
        if (name.size() == prefix.size() + kTempRandomLetters && name.starts_with(prefix)) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// Renames without overwriting: a taken target gives EEXIST on both routes, which SetAside relies
// on to try another name.
[[nodiscard]] int RenameNoReplace(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // These codes mean that the kernel or file system lacks the flag. link also refuses an
    // existing target, so the fallback keeps the guarantee, though both names exist until the
    // unlink.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    ::unlink(from.c_str());
    return 0;
}

// Moves a damaged file aside under a name that takes nothing's place.
void SetAside(DamagedRegistryFile& damaged)
{
    char stamp[32] = "unknown-time";
    const std::time_t now = std::time(nullptr);
    struct tm local;
    if (::localtime_r(&now, &local)) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    }
    const std::string base = damaged.file.filename().string() + ".damaged-" + stamp;
    // The first try uses the plain stamped name, the second appends "-2", and so on. Only a taken
    // name leads to another try; any other error ends the loop with the file where it was.
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const fs::path target =
            Sibling(damaged.file, attempt == 1 ? base : base + "-" + std::to_string(attempt));
        const int rc = RenameNoReplace(damaged.file, target);
        if (rc == 0) {
            damaged.movedTo = target;
            // Clears the EEXIST that an earlier attempt may have left.
            damaged.moveError = 0;
            // The file is set aside either way; a failed sync only leaves the
            // new name to the file system's own time.
            (void)SyncDirectory(DirectoryOf(damaged.file));
            return;
        }
        damaged.moveError = rc;
        if (rc != EEXIST) {
            return;
        }
    }
}

DamagedRegistryFile Damage(const fs::path& file, bool tooLarge, const RegistryParse& parse)
{
    DamagedRegistryFile damaged;
    damaged.file = file;
    damaged.line = tooLarge ? 0 : parse.line;
    damaged.reason =
        tooLarge ? "the file is larger than any registry this program writes" : parse.reason;
    return damaged;
}

// Writes `text` as the new registry file: a temporary file, synced, renamed
// over the old one, the directory synced. 0 or an errno value; `step` names
// the step that failed.
[[nodiscard]] int Replace(const fs::path& file, const std::string& text, std::string& step)
{
    // The temporary file is made beside the registry file because rename cannot cross file
    // systems. mkostemp overwrites the X letters in place, so the real name is read from `pattern`
    // afterwards.
    std::string pattern = Sibling(file, TempPrefix(file) + "XXXXXX").string();
    step = "一時ファイルの作成";
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return errno;
    }
    const fs::path temp = pattern;
    // `rc` is passed by value, so errno is saved before unlink can change it.
    const auto fail = [&](int rc) {
        ::unlink(temp.c_str());
        return rc;
    };
    // Sets the mode outright, so that the umask has no say in it.
    if (::fchmod(fd.get(), 0600) != 0) {
        return fail(errno);
    }
    step = "一時ファイルへの書き込み";
    if (!WriteAll(fd.get(), text.data(), text.size())) {
        return fail(errno);
    }
    step = "一時ファイルのディスクへの書き出し";
    if (::fsync(fd.get()) != 0) {
        return fail(errno);
    }
    // Closed before the rename, so that an error reported by close still leaves the old registry
    // file in place.
    if (!fd.Close()) {
        return fail(errno);
    }
    step = "一時ファイルによる設定ファイルの置き換え";
    // Readers that open the name see either the whole old file or the whole new one, which is what
    // lets ReadRegistryFile start without the lock.
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        return fail(errno);
    }
    step = "ディレクトリのディスクへの書き出し";
    return SyncDirectory(DirectoryOf(file));
}

} // namespace

fs::path LockFilePath(const fs::path& file)
{
    return Sibling(file, file.filename().string() + ".lock");
}

// kNotRegularFile is ReadBytes's own code beside the errno values, so its text is supplied here.
std::string RegistryErrorCause(int error)
{
    return error == kNotRegularFile ? std::string("通常のファイルではありません")
                                    : ErrorText(error);
}

std::string UnreadableRegistryMessage(const fs::path& file, int error)
{
    std::string cause;
    switch (error) {
    case EISDIR:
        cause = "ファイルではなくディレクトリです";
        break;
    case kNotRegularFile:
        cause = "通常のファイルではありません (FIFO、デバイスなど)";
        break;
    case EACCES:
    case EPERM:
        cause = "読み取りが許可されていません";
        break;
    default:
        cause = ErrorText(error);
        break;
    }
    return "設定を保存したファイル「" + file.string() + "」を読み込めません (" + cause +
           ")。設定は初期値から始めます。このファイルには設定を保存できません";
}

// The first source that is set wins: the file named by TESSARO_REGISTRY as it stands, then the
// configuration directory, then ".config" under HOME or under the home directory in the user
// database. Variables set to an empty text count as unset.
fs::path DefaultRegistryPath()
{
    if (const char* own = std::getenv("TESSARO_REGISTRY"); own && *own) {
        return own;
    }
    fs::path config;
    // A relative XDG_CONFIG_HOME is ignored and the search goes on with HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        config = fs::path(home) / ".config";
    } else {
        struct passwd entry;
        struct passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
            found->pw_dir && *found->pw_dir) {
            config = fs::path(found->pw_dir) / ".config";
        }
    }
    // With no directory found the path is empty: reading it then gives an empty registry, and
    // UpdateRegistryFile refuses it with ENOENT.
    return config.empty() ? fs::path() : config / "tessaro" / "registry.reg";
}

std::string DamagedRegistryFile::Message() const
{
    std::string text = "設定を保存したファイル「" + file.string() + "」は壊れています";
    if (line > 0) {
        text += "（" + std::to_string(line) + " 行目）";
    }
    // An empty `movedTo` means that the file is still in place, and `moveError` then holds the
    // cause.
    if (!movedTo.empty()) {
        text += "。このファイルは「" + movedTo.string() + "」に移し、設定は初期値から始めます";
    } else {
        text += "。このファイルを移せないため (" + std::string(std::strerror(moveError)) +
                ")、設定は保存できません";
    }
    return text;
}

RegistryRead ReadRegistryFile(const fs::path& file)
{
    RegistryRead result;
    std::string bytes;
    bool tooLarge = false;
    int rc = ReadBytes(file, bytes, tooLarge);
    // No file yet is the normal first start: the result carries neither an error nor damage.
    if (rc == ENOENT || rc == ENOTDIR) {
        return result;
    }
    if (rc != 0) {
        result.error = rc;
        return result;
    }
    RegistryParse parse;
    if (!tooLarge) {
        parse = ParseRegistryText(bytes);
        if (parse.ok) {
            result.root = std::move(parse.root);
            return result;
        }
    }
    // Damaged: set it aside under the lock, unless a writer has put a good
    // file in its place meanwhile.
    UniqueFd lock;
    // Without the lock a writer could be replacing the file right now, so it is reported as
    // damaged but left where it is.
    if (const int lockError = Lock(file, lock)) {
        result.damaged = Damage(file, tooLarge, parse);
        result.damaged->moveError = lockError;
        return result;
    }
    // ReadBytes resets `bytes` and `tooLarge`, so the verdict below rests on this second read
    // alone. ENOENT now means that the file was moved away or deleted in the meantime.
    rc = ReadBytes(file, bytes, tooLarge);
    if (rc == ENOENT) {
        return result;
    }
    if (rc != 0) {
        result.error = rc;
        return result;
    }
    if (!tooLarge) {
        parse = ParseRegistryText(bytes);
        if (parse.ok) {
            result.root = std::move(parse.root);
            return result;
        }
    }
    result.damaged = Damage(file, tooLarge, parse);
    SetAside(*result.damaged);
    return result;
}

// `change` runs while the lock is held and gets the tree as it is on disk now, so changes by other
// processes are kept. It returns false to give up without writing.
RegistryUpdate UpdateRegistryFile(const fs::path& file, const RegistryChange& change)
{
    RegistryUpdate result;
    // Moves `result` out, so each call must be returned at once and other fields, such as
    // `failedFile`, set before it.
    const auto fail = [&](int rc, const char* step) {
        result.error = rc;
        result.step = step;
        return std::move(result);
    };
    if (file.empty() || file.filename().empty()) {
        return fail(ENOENT, "設定ファイルの確認");
    }
    // Comes before the lock, whose file is created in this directory.
    if (const int rc = EnsureDirectory(DirectoryOf(file))) {
        return fail(rc, "設定ファイルのディレクトリの作成");
    }
    UniqueFd lock;
    if (const int rc = Lock(file, lock)) {
        result.failedFile = LockFilePath(file);
        return fail(rc, "設定ファイルのロック");
    }
    RemoveLeftoverTempFiles(file);

    std::string before;
    bool tooLarge = false;
    bool existed = true;
    int rc = ReadBytes(file, before, tooLarge);
    // A missing file is no failure here; the change starts from an empty root.
    if (rc == ENOENT) {
        existed = false;
    } else if (rc != 0) {
        return fail(rc, "設定ファイルの読み込み");
    }
    RegistryKey root{std::string(kRegistryRoot)};
    if (existed) {
        RegistryParse parse;
        if (!tooLarge) {
            parse = ParseRegistryText(before);
        }
        if (tooLarge || !parse.ok) {
            result.damaged = Damage(file, tooLarge, parse);
            SetAside(*result.damaged);
            // If the damaged file cannot be moved, going on would overwrite it, so the update
            // stops and its contents stay.
            if (result.damaged->movedTo.empty()) {
                return fail(result.damaged->moveError, "壊れた設定ファイルの退避");
            }
            // The name is free again after the move, so the test before writing treats the
            // registry as a new file.
            existed = false;
        } else {
            root = std::move(parse.root);
        }
    }

    if (!change(root)) {
        result.abandoned = true;
        return result;
    }
    const std::string after = FormatRegistryText(root);
    if (after.size() > kMaxRegistryFileSize) {
        // Never a file the next read would refuse as damaged.
        return fail(EFBIG, "設定ファイルへの書き込み");
    }
    const bool empty = root.Values().empty() && !root.HasSubKeys();
    // An existing file is rewritten when its text would differ, and a missing one is created only
    // if there is something to store. Deleting a key from a registry that has no file therefore
    // creates none.
    if (existed ? after != before : !empty) {
        std::string step;
        if (const int writeError = Replace(file, after, step)) {
            result.error = writeError;
            result.step = step;
            return result;
        }
    }
    result.ok = true;
    // Hands back the tree just saved, so the caller can use it without reading the file again.
    result.root = std::move(root);
    return result;
}

} // namespace tessaro::platform
