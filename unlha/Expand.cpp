/*
 * Expands, compares or tests an archive, with Expansion carrying the state from step to step. Scan
 * comes first and fills m_members from the headers. For expanding, Plan settles the final names,
 * Write puts the data in temporary files, and Commit renames them; leaving before Commit has
 * succeeded makes the destructor undo what was created. Compare and Verify follow Scan directly
 * and write nothing. Each later pass over the archive starts a new Reader and matches the headers
 * against the copies from Scan, and file data goes through ReadMember, which checks length and
 * CRC.
 */
#include "Expand.h"

#include "ArchiveReader.h"
#include "Crc16.h"
#include "FileUtil.h"
#include "MemberPath.h"
#include "base/UniqueFd.h"
#include "platform/TildeName.h"

#include <lhasa.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tessaro::unlha {
namespace {

constexpr size_t kMaxNameBytes = 255;
constexpr size_t kCopyChunk = size_t{1} << 18;

// Filled by CheckMember except for raw, which Scan copies. For a directory only label,
// isDirectory, skip and dirs are set, and dirs is then its whole path; for a file dirs stops at
// the parent.
struct Member
{
    std::vector<uint8_t> raw; // header bytes, to recognise the member on the second pass
    bool isDirectory = false;
    bool skip = false; // a directory entry for the output directory itself
    std::vector<std::string> dirs;
    std::string name;  // file name on the disk (after renaming)
    std::string label; // path as the archive names it, for messages
    uint64_t length = 0;
    uint16_t crc = 0;
    unsigned timestamp = 0;
};

// Join({"a", "b", "c"}, 2) gives "a/b", and a count of 0 gives an empty string, which InDir takes
// as the output directory itself.
std::string Join(const std::vector<std::string>& parts, size_t count)
{
    std::string path;
    for (size_t i = 0; i < count; ++i) {
        path += (i == 0 ? "" : "/") + parts[i];
    }
    return path;
}

std::string InDir(const std::string& dir, const std::string& name)
{
    return dir.empty() ? name : dir + "/" + name;
}

using Fd = base::UniqueFd;

// Reads every header, checks it and works out where its member goes.
class Expansion
{
public:
    // The descriptors, the memory and the cancel check are borrowed, the check by reference; all
    // of them have to outlive this object, whose destructor still works through root.
    Expansion(int archiveFd, uint64_t archiveSize, int root, bool renameTaken, mode_t fileMode,
              const CancelCheck& cancelled, const uint8_t* archiveMemory = nullptr)
        : m_archiveFd(archiveFd), m_archiveMemory(archiveMemory), m_archiveSize(archiveSize),
          m_root(root), m_renameTaken(renameTaken), m_fileMode(fileMode), m_cancelled(cancelled)
    {
    }
    // An early return from a caller ends here, so the steps need no cleanup of their own.
    ~Expansion()
    {
        if (!m_committed) {
            Rollback();
        }
    }
    Expansion(const Expansion&) = delete;
    Expansion& operator=(const Expansion&) = delete;

    Status Scan();
    Status Plan();
    Status Write();
    Status Commit();
    // After Scan: compares the one member with the file open as `fd`.
    Status Compare(int fd, uint64_t size);
    // After Scan: reads every member's data to its end, checking its length
    // and CRC, and keeps nothing of it.
    Status Verify();
    size_t FileCount() const { return m_pending.size(); }
    // The files placed, by their paths below the output directory.
    std::vector<std::string> PlacedPaths() const
    {
        std::vector<std::string> paths;
        for (const Pending& p : m_pending) {
            if (p.placed) {
                paths.push_back(InDir(Join(p.dirs, p.dirs.size()), p.final));
            }
        }
        return paths;
    }

private:
    // One file being expanded. On the disk it bears the name temp until Commit sets placed, and
    // final from then on; Rollback relies on this to choose what to unlink.
    struct Pending
    {
        std::vector<std::string> dirs;
        std::string temp;
        std::string final;
        bool placed = false;
    };

    Status CheckMember(const LHAFileHeader& header, Member& member) const;
    Status Taken(const std::string& path, bool& taken) const;
    // Opens the directory `dirs` below the output directory without
    // following symbolic links, creating missing parts when `create` is set.
    Status OpenDirectory(const std::vector<std::string>& dirs, bool create, Fd& out);
    Status WriteMember(Reader& reader, const Member& member);
    void Rollback();

    int m_archiveFd;
    const uint8_t* m_archiveMemory; // the archive when held in memory, else null
    uint64_t m_archiveSize;
    // Is -1 when nothing is to be written; Scan, Compare and Verify do not use it.
    int m_root;
    bool m_renameTaken;
    mode_t m_fileMode;
    const CancelCheck& m_cancelled;
    bool m_committed = false;
    std::vector<Member> m_members;
    // Holds only directories this run made, each parent ahead of its children, so that Rollback
    // can go through the list backwards.
    std::vector<std::string> m_createdDirs;
    std::vector<Pending> m_pending;
};

// Refuses what cannot be expanded as a plain file or directory and fills m from the rest. It does
// not touch the output directory, and Scan calls it for all headers first, so one bad header stops
// the archive before anything is written.
Status Expansion::CheckMember(const LHAFileHeader& h, Member& m) const
{
    std::vector<std::string> parts;
    std::string reason;
    if (!ParseMemberPath(h.raw_data, h.raw_data_len, parts, reason)) {
        return Status::Failure("refused member: " + reason);
    }
    m.label = Join(parts, parts.size());
    const bool dirMethod = std::strcmp(h.compress_method, LHA_COMPRESS_TYPE_DIR) == 0;
    if (h.symlink_target != nullptr) {
        return Status::Failure("refused member \"" + m.label + "\": symbolic link");
    }
    if (LHA_FILE_HAVE_EXTRA(&h, LHA_FILE_UNIX_PERMS)) {
        // The mask leaves the Unix file type: 0100644 gives 0100000, a regular file, while 0120777
        // gives 0120000, a symbolic link, and is refused. A type of 0 means none was recorded and
        // passes.
        const unsigned type = h.unix_perms & 0170000;
        if (type != 0 && type != (dirMethod ? 0040000u : 0100000u)) {
            return Status::Failure("refused member \"" + m.label + "\": not a regular file");
        }
    }
    if (dirMethod) {
        m.isDirectory = true;
        // An empty path is accepted for a directory only, where it stands for the output
        // directory, which is there already.
        m.skip = parts.empty();
        m.dirs = std::move(parts);
        return Status::Success();
    }
    char method[6];
    std::memcpy(method, h.compress_method, sizeof method);
    // Looking the decoder up now keeps an undecodable member from surfacing only in Write, after
    // others have been expanded.
    if (lha_decoder_for_name(method) == nullptr) {
        return Status::Failure("member \"" + m.label + "\": unknown method " + method);
    }
    if (parts.empty()) {
        return Status::Failure("refused member: no file name");
    }
    m.name = parts.back();
    parts.pop_back();
    m.dirs = std::move(parts);
    m.length = h.length;
    m.crc = h.crc;
    m.timestamp = h.timestamp;
    return Status::Success();
}

Status Expansion::Scan()
{
    Reader reader(m_archiveFd, m_archiveSize, m_archiveMemory);
    if (!reader.valid()) {
        return Status::Failure("cannot start the archive reader");
    }
    uint64_t end = 0;
    while (LHAFileHeader* h = lha_reader_next_file(reader.get())) {
        const uint64_t dataStart = reader.stream().offset;
        // The space left is found by subtraction, so a huge compressed length cannot wrap a sum.
        // With 120 bytes in the archive and data starting at 50, a compressed length of 100
        // exceeds the 70 left and is refused.
        if (dataStart > m_archiveSize || h->compressed_length > m_archiveSize - dataStart) {
            return Status::Failure("truncated archive");
        }
        end = dataStart + h->compressed_length;
        Member member;
        member.raw.assign(h->raw_data, h->raw_data + h->raw_data_len);
        Status s = CheckMember(*h, member);
        if (!s.ok) {
            return s;
        }
        m_members.push_back(std::move(member));
    }
    // The reader returns null at the end as well as on a failed read; ioError tells the two apart.
    if (reader.stream().ioError) {
        return Status::Failure(WithCause("cannot read the archive", EIO));
    }
    // What follows the last member must be the end mark or nothing; anything
    // else is a header the reader could not take (damaged or cut short).
    if (end < m_archiveSize) {
        // Starts as nonzero so that a byte that cannot be read counts as damage. An archive that
        // stops right after its last member does not get here and is accepted.
        uint8_t mark = 1;
        if (m_archiveMemory != nullptr) {
            mark = m_archiveMemory[end];
        } else if (::pread(m_archiveFd, &mark, 1, static_cast<off_t>(end)) != 1) {
            mark = 1;
        }
        if (mark != 0) {
            return Status::Failure("damaged archive: unreadable header at offset " +
                                   std::to_string(end));
        }
    }
    if (m_members.empty()) {
        return Status::Failure("the archive holds no members");
    }
    return Status::Success();
}

Status Expansion::Taken(const std::string& path, bool& taken) const
{
    struct stat st
    {
    };
    if (::fstatat(m_root, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        taken = true;
        return Status::Success();
    }
    if (errno != ENOENT) {
        return Status::Failure(WithCause("cannot examine \"" + path + "\"", errno));
    }
    taken = false;
    return Status::Success();
}

// Decides each file's final name before anything is written. Since earlier members are not on the
// disk yet, the two sets stand in for them: a second x.txt in the archive finds the first in files
// and then fails or is renamed.
Status Expansion::Plan()
{
    std::set<std::string> dirs;  // existing or to be made
    std::set<std::string> files; // names claimed by earlier members
    for (Member& m : m_members) {
        if (m.skip) {
            continue;
        }
        for (size_t i = 1; i <= m.dirs.size(); ++i) {
            const std::string path = Join(m.dirs, i);
            if (files.count(path) != 0) {
                return Status::Failure("\"" + path + "\" is both a file and a directory");
            }
            if (dirs.count(path) != 0) {
                continue;
            }
            struct stat st
            {
            };
            // A symbolic link to a directory fails S_ISDIR here, in line with OpenDirectory, which
            // would not pass through it either. A missing part is accepted, since Write makes it.
            if (::fstatat(m_root, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (!S_ISDIR(st.st_mode)) {
                    return Status::Failure("\"" + path + "\" exists and is not a directory");
                }
            } else if (errno != ENOENT) {
                return Status::Failure(WithCause("cannot examine \"" + path + "\"", errno));
            }
            dirs.insert(path);
        }
        if (m.isDirectory) {
            continue;
        }
        const std::string dir = Join(m.dirs, m.dirs.size());
        std::string path = InDir(dir, m.name);
        bool taken = dirs.count(path) != 0 || files.count(path) != 0;
        if (!taken) {
            Status s = Taken(path, taken);
            if (!s.ok) {
                return s;
            }
        }
        if (taken && !m_renameTaken) {
            return Status::Failure("\"" + path + "\" exists already");
        }
        int counter = 0;
        // Each round goes on from the name tried last, with the same counter. The loop ends with a
        // name free in both sets and on the disk, or with one that has grown too long.
        while (taken) {
            m.name = platform::NextTildeName(m.name, counter);
            if (m.name.size() > kMaxNameBytes) {
                return Status::Failure("no free name for \"" + m.label + "\"");
            }
            path = InDir(dir, m.name);
            taken = dirs.count(path) != 0 || files.count(path) != 0;
            if (!taken) {
                Status s = Taken(path, taken);
                if (!s.ok) {
                    return s;
                }
            }
        }
        files.insert(path);
    }
    return Status::Success();
}

Status Expansion::OpenDirectory(const std::vector<std::string>& dirs, bool create, Fd& out)
{
    // Opening "." gives a descriptor of our own, which the loop can replace without closing
    // m_root. With empty dirs it is the result.
    Fd fd(::openat(m_root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        return Status::Failure(WithCause("cannot open the output directory", errno));
    }
    for (size_t i = 0; i < dirs.size(); ++i) {
        const std::string& part = dirs[i];
        if (create) {
            // An entry that exists already is not added to m_createdDirs, so Rollback never
            // removes a directory that was there before.
            if (::mkdirat(fd.get(), part.c_str(), 0777) == 0) {
                m_createdDirs.push_back(Join(dirs, i + 1));
            } else if (errno != EEXIST) {
                return Status::Failure(
                    WithCause("cannot create \"" + Join(dirs, i + 1) + "\"", errno));
            }
        }
        // EEXIST does not say what is there, so this open decides: a file or a symbolic link makes
        // it fail. Each part is opened relative to the directory before it, not by a whole path
        // from the root.
        Fd next(::openat(fd.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            return Status::Failure(WithCause("cannot open \"" + Join(dirs, i + 1) + "\"", errno));
        }
        fd = std::move(next);
    }
    out = std::move(fd);
    return Status::Success();
}

// After a member's data was read to its end: the archive could be read,
// the data had the recorded length, and its CRC matches.
static Status MemberEnd(Reader& reader, const Member& m, uint64_t total, const Crc16& crc)
{
    // The read error is asked about first, because it can also leave the data short and would then
    // be reported as damage.
    if (reader.stream().ioError) {
        return Status::Failure(WithCause("cannot read the archive", EIO));
    }
    if (total != m.length) {
        return Status::Failure("\"" + m.label + "\": data damaged or cut short");
    }
    if (crc.Value() != m.crc) {
        return Status::Failure("\"" + m.label + "\": CRC error");
    }
    return Status::Success();
}

// Reads the current member of `reader` to its end, chunk by chunk, then
// checks that end (MemberEnd). `each(chunk, size, offset)` sees every chunk
// that stays within the member's recorded length and may end the reading
// with a failure; a chunk past that length is damage.
template <typename Each>
static Status ReadMember(Reader& reader, const Member& m, const CancelCheck& cancelled, Each&& each)
{
    std::vector<uint8_t> buffer(kCopyChunk);
    Crc16 crc;
    uint64_t total = 0;
    while (true) {
        // A result of 0 stands for the end and for a failure alike; MemberEnd finds out which.
        const size_t n = lha_reader_read(reader.get(), buffer.data(), buffer.size());
        if (n == 0) {
            break;
        }
        // total never exceeds m.length, so the subtraction cannot wrap. With a length of 10 and 8
        // bytes read, a chunk of 3 is refused before the callback sees it.
        if (n > m.length - total) {
            return Status::Failure("\"" + m.label + "\": data damaged");
        }
        crc.Update(buffer.data(), n);
        if (Status s = each(buffer.data(), n, total); !s.ok) {
            return s;
        }
        total += n;
        if (IsCancelled(cancelled)) {
            return Status::Cancelled();
        }
    }
    return MemberEnd(reader, m, total, crc);
}

Status Expansion::WriteMember(Reader& reader, const Member& m)
{
    Fd dir;
    Status s = OpenDirectory(m.dirs, true, dir);
    if (!s.ok) {
        return s;
    }
    Pending pending{m.dirs, {}, m.name};
    Fd out;
    // O_EXCL makes a name already in use fail with EEXIST, and only then is another random suffix
    // tried, up to 100 names in all. Any other error ends the loop at once.
    for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
        pending.temp = ".unlha-" + RandomSuffix();
        out = Fd(::openat(dir.get(), pending.temp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, m_fileMode));
        if (out.get() < 0 && errno != EEXIST) {
            break;
        }
    }
    if (out.get() < 0) {
        return Status::Failure(WithCause("cannot create a file for \"" + m.label + "\"", errno));
    }
    // Recorded before the first byte is written, so that after a failure from here on Rollback
    // removes the partial file.
    m_pending.push_back(pending);

    const std::string writeError = "cannot write \"" + m.label + "\"";
    const Status read =
        ReadMember(reader, m, m_cancelled, [&](const uint8_t* chunk, size_t n, uint64_t) {
            return WriteAll(out.get(), chunk, n) ? Status::Success()
                                                 : Status::Failure(WithCause(writeError, errno));
        });
    if (!read.ok) {
        return read;
    }
    // Set after the last write, which would move the time again. A timestamp of 0 leaves the time
    // of writing, and a failure to set the time does not fail the member.
    if (m.timestamp != 0) {
        const struct timespec times[2] = {{static_cast<time_t>(m.timestamp), 0},
                                          {static_cast<time_t>(m.timestamp), 0}};
        ::futimens(out.get(), times);
    }
    if (::fsync(out.get()) != 0 || !out.Close()) {
        return Status::Failure(WithCause(writeError, errno));
    }
    return Status::Success();
}

// Second pass: the members come in the order Scan saw them, and each header must match byte for
// byte, because the names and checks were settled on the first pass's copy.
Status Expansion::Write()
{
    Reader reader(m_archiveFd, m_archiveSize, m_archiveMemory);
    if (!reader.valid()) {
        return Status::Failure("cannot start the archive reader");
    }
    for (const Member& m : m_members) {
        LHAFileHeader* h = lha_reader_next_file(reader.get());
        if (h == nullptr || h->raw_data_len != m.raw.size() ||
            !std::equal(m.raw.begin(), m.raw.end(), h->raw_data)) {
            return Status::Failure("the archive changed while it was read");
        }
        if (m.skip) {
            continue;
        }
        if (m.isDirectory) {
            Fd dir;
            Status s = OpenDirectory(m.dirs, true, dir);
            if (!s.ok) {
                return s;
            }
            continue;
        }
        Status s = WriteMember(reader, m);
        if (!s.ok) {
            return s;
        }
    }
    return Status::Success();
}

// If a later file cannot be placed, m_committed stays false and Rollback takes back the ones
// already placed as well.
Status Expansion::Commit()
{
    for (Pending& p : m_pending) {
        Fd dir;
        Status s = OpenDirectory(p.dirs, false, dir);
        if (!s.ok) {
            return s;
        }
        // Never over anything: a name taken since it was checked fails.
        int rc =
            ::renameat2(dir.get(), p.temp.c_str(), dir.get(), p.final.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without the flag: a hard link fails on a taken name too.
            rc = ::linkat(dir.get(), p.temp.c_str(), dir.get(), p.final.c_str(), 0);
            if (rc == 0) {
                ::unlinkat(dir.get(), p.temp.c_str(), 0);
            }
        }
        if (rc != 0) {
            return Status::Failure(WithCause(
                "cannot place \"" + InDir(Join(p.dirs, p.dirs.size()), p.final) + "\"", errno));
        }
        // Set before the sync, so that after a failed sync Rollback unlinks the final name, the
        // one the file now has.
        p.placed = true;
        // The new name must be on the disk before the archive, the data's
        // other copy, may go: a failed sync fails the expansion.
        if (::fsync(dir.get()) != 0) {
            return Status::Failure(WithCause(
                "cannot sync \"" + InDir(Join(p.dirs, p.dirs.size()), p.final) + "\"", errno));
        }
    }
    m_committed = true;
    return Status::Success();
}

Status Expansion::Compare(int fd, uint64_t size)
{
    if (m_members.size() != 1 || m_members[0].isDirectory) {
        return Status::Failure("the archive does not hold exactly one file");
    }
    const Member& m = m_members[0];
    // This does more than save work: the chunks below cover only the member's length, so a file
    // with extra bytes at its end would otherwise match.
    if (m.length != size) {
        return Status::Failure("\"" + m.label + "\" holds " + std::to_string(m.length) +
                               " bytes, the file " + std::to_string(size));
    }
    Reader reader(m_archiveFd, m_archiveSize, m_archiveMemory);
    if (!reader.valid()) {
        return Status::Failure("cannot start the archive reader");
    }
    LHAFileHeader* h = lha_reader_next_file(reader.get());
    if (h == nullptr || h->raw_data_len != m.raw.size() ||
        !std::equal(m.raw.begin(), m.raw.end(), h->raw_data)) {
        return Status::Failure("the archive changed while it was read");
    }
    std::vector<uint8_t> original(kCopyChunk);
    const Status read =
        ReadMember(reader, m, m_cancelled, [&](const uint8_t* chunk, size_t n, uint64_t offset) {
            const ssize_t r = platform::ReadFullAt(fd, original.data(), n, int64_t(offset));
            if (r < 0 || size_t(r) < n) {
                return Status::Failure(r < 0 ? WithCause("cannot read the file", errno)
                                             : "the file is shorter than its member");
            }
            if (std::memcmp(chunk, original.data(), n) != 0) {
                return Status::Failure("\"" + m.label + "\" differs from the file at byte " +
                                       std::to_string(offset));
            }
            return Status::Success();
        });
    if (!read.ok) {
        return read;
    }
    return Status::Success("\"" + m.label + "\" is the file");
}

Status Expansion::Verify()
{
    Reader reader(m_archiveFd, m_archiveSize, m_archiveMemory);
    if (!reader.valid()) {
        return Status::Failure("cannot start the archive reader");
    }
    uint64_t files = 0;
    for (const Member& m : m_members) {
        LHAFileHeader* h = lha_reader_next_file(reader.get());
        if (h == nullptr || h->raw_data_len != m.raw.size() ||
            !std::equal(m.raw.begin(), m.raw.end(), h->raw_data)) {
            return Status::Failure("the archive changed while it was read");
        }
        if (m.isDirectory) {
            continue;
        }
        const Status read =
            ReadMember(reader, m, m_cancelled,
                       [](const uint8_t*, size_t, uint64_t) { return Status::Success(); });
        if (!read.ok) {
            return read;
        }
        ++files;
    }
    return Status::Success(std::to_string(files) + " file(s), lengths and CRCs good");
}

void Expansion::Rollback()
{
    // Files go before directories, because AT_REMOVEDIR takes only empty ones.
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
        Fd dir;
        if (OpenDirectory(it->dirs, false, dir).ok) {
            ::unlinkat(dir.get(), (it->placed ? it->final : it->temp).c_str(), 0);
        }
    }
    // Going backwards removes a/b before a. A directory that something else has been put into
    // stays, since its removal fails and the result is ignored.
    for (auto it = m_createdDirs.rbegin(); it != m_createdDirs.rend(); ++it) {
        ::unlinkat(m_root, it->c_str(), AT_REMOVEDIR);
    }
}

} // namespace

Status ExpandArchive(const std::string& archivePath, const std::string& outputDir, bool renameTaken,
                     const CancelCheck& cancelled)
{
    Fd archive;
    struct stat st
    {
    };
    if (Status s = OpenRegularBelowLimit(archivePath, archive, st); !s.ok) {
        return s;
    }
    Fd root(::open(outputDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) {
        return Status::Failure(WithCause("cannot open the directory \"" + outputDir + "\"", errno));
    }

    // The files take the archive's read and write bits, less the umask: an archive with mode 0750
    // gives 0640. The object is declared after both descriptors, so its destructor runs while they
    // are still open.
    Expansion expansion(archive.get(), static_cast<uint64_t>(st.st_size), root.get(), renameTaken,
                        st.st_mode & 0666, cancelled);
    // The order is fixed, as each step uses what the ones before left in the object. On a failure
    // the return destroys the object and so rolls back.
    for (Status (Expansion::*step)() :
         {&Expansion::Scan, &Expansion::Plan, &Expansion::Write, &Expansion::Commit}) {
        Status s = (expansion.*step)();
        if (!s.ok) {
            return s;
        }
    }
    // The names follow, one a line (a member's name holds no control
    // character), so the caller can tell what was written.
    std::string text = "expanded " + std::to_string(expansion.FileCount()) + " file(s) into \"" +
                       outputDir + "\"\n";
    for (const std::string& path : expansion.PlacedPaths()) {
        text += path + "\n";
    }
    return Status::Success(text);
}

Status CompareArchive(const std::string& archivePath, const std::string& filePath,
                      const CancelCheck& cancelled)
{
    Fd archive;
    struct stat st
    {
    };
    if (Status s = OpenRegularBelowLimit(archivePath, archive, st); !s.ok) {
        return s;
    }
    Fd file;
    struct stat fileStat
    {
    };
    if (Status s = OpenRegular(filePath, file, fileStat); !s.ok) {
        return s;
    }
    Expansion expansion(archive.get(), static_cast<uint64_t>(st.st_size), -1, false, 0, cancelled);
    if (Status s = expansion.Scan(); !s.ok) {
        return s;
    }
    return expansion.Compare(file.get(), static_cast<uint64_t>(fileStat.st_size));
}

Status TestArchiveInMemory(const uint8_t* data, uint64_t size, const CancelCheck& cancelled)
{
    // A null pointer with size 0 goes on, and Scan then reports an archive without members.
    if (data == nullptr && size != 0) {
        return Status::Failure("no archive");
    }
    if (size >= kSizeLimit) {
        return Status::Failure("the archive is 4 GiB or larger");
    }
    // No descriptor is needed here: the bytes come from the memory pointer, and Verify writes
    // nothing below an output directory.
    Expansion expansion(-1, size, -1, false, 0, cancelled, data);
    if (Status s = expansion.Scan(); !s.ok) {
        return s;
    }
    return expansion.Verify();
}

} // namespace tessaro::unlha
