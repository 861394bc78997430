/*
 * Runs the archiver by building quoted command lines and handing them to one bound library
 * function. LoadArchiver must succeed first, since the other operations treat an unbound function
 * as a failure. Compression yields an archive in the scratch directory, ArchiveHolds expands such
 * an archive again to compare it with its source, and LhaExpand unpacks a decrypted file when it
 * carries the archive mark. Paths that cannot be quoted never reach the archiver.
 */
#include "CompressionStage.h"
#include "ArchiverLibrary.h"
#include "JobHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace tessaro::container {
namespace {

constexpr std::string_view kBindFailedText = "\"UNLHA\"のアドレスが取得できません";
constexpr std::string_view kBindFailedCaption = "UNLHAエラー";
constexpr std::string_view kArchiverErrorText = "UNLHAでエラー発生";
constexpr std::string_view kArchiverErrorCaption = "UNLHA32エラー";
constexpr std::string_view kUnreadableText = "展開ファイルが読めません";

// A directory path as the command lines carry it: with "/" behind it.
std::string WithSlash(const std::filesystem::path& dir)
{
    std::string text = dir.string();
    // "/tmp/a" becomes "/tmp/a/" and "/" stays as it is. An empty path would become the root, so
    // callers must pass a directory that is not empty.
    if (!text.ends_with('/')) {
        text.push_back('/');
    }
    return text;
}

// The command lines quote every path. A path holding a double quote could
// end its quotes and slip other switches or paths into the command, so it is
// never put into one.
bool Quotable(const std::string& path)
{
    return path.find('"') == std::string::npos;
}

// The LHA mark: "-lh?-" at bytes 2 to 6 of the file.
bool HasArchiveMark(const unsigned char head[7])
{
    // Byte 5, the method character, may be anything. The caller must have filled all seven bytes.
    return head[2] == '-' && head[3] == 'l' && head[4] == 'h' && head[6] == '-';
}

// True when `dir` holds exactly one entry, a regular file with the bytes of
// `source`.
bool SameSingleFile(const std::filesystem::path& dir, const std::filesystem::path& source)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    if (ec || it == end || !it->is_regular_file(ec)) {
        return false;
    }
    const std::filesystem::path expanded = it->path();
    // The path was copied before this step because advancing changes the entry. A second entry, or
    // an error while looking for one, means no match.
    if (it.increment(ec); ec || it != end) {
        return false;
    }
    std::ifstream a(expanded, std::ios::binary), b(source, std::ios::binary);
    if (!a || !b) {
        return false;
    }
    std::vector<char> bufA(1 << 16), bufB(1 << 16);
    for (;;) {
        a.read(bufA.data(), std::streamsize(bufA.size()));
        b.read(bufB.data(), std::streamsize(bufB.size()));
        const std::streamsize na = a.gcount(), nb = b.gcount();
        // Lengths are compared before the bytes, so memcmp sees only what both reads filled. A
        // file of 100000 bytes is compared as 65536, then 34464, then 0 bytes.
        if (na != nb || std::memcmp(bufA.data(), bufB.data(), size_t(na)) != 0) {
            return false;
        }
        if (na == 0) {
            // Two empty reads mean equality only when both streams reached their end; a read error
            // also gives zero bytes and must not pass for a match.
            return a.eof() && b.eof() && !a.bad() && !b.bad();
        }
    }
}

class LibraryCompressionStage final : public CompressionStage
{
public:
    // Binds anew at each call and replaces the function kept from an earlier run. The answer to
    // the message is ignored: without the archiver the result is false.
    bool LoadArchiver(JobHost& host) override
    {
        m_unlha = BindArchiver();
        if (!m_unlha) {
            host.ShowMessage(kBindFailedText, kBindFailedCaption, MessageIcon::Stop,
                             MessageButtons::YesNo);
            return false;
        }
        return true;
    }

    int LhaCompress(JobHost& host, const std::filesystem::path& scratchDirectory,
                    const std::filesystem::path& source,
                    std::filesystem::path& archivePath) override
    {
        host.SetStatusText("\"" + source.string() + "\"を圧縮中");
        host.ProcessEvents();
        // Only the last extension is replaced: "a.tar.gz" gives "a.tar.LZH". Sources with the same
        // stem share this path, so one archive must be gone before the next is made.
        const std::filesystem::path archive = scratchDirectory / (source.stem().string() + ".LZH");
        const std::string scratch = WithSlash(scratchDirectory);
        // Stays -1 when the archiver is unbound or a path cannot be quoted, so these cases end in
        // the same message as a failed command.
        int rc = -1;
        if (m_unlha && Quotable(scratch) && Quotable(archive.string()) &&
            Quotable(source.string())) {
            const std::string command = "a -a1d0 -n \"-w" + scratch + "\" \"" + archive.string() +
                                        "\" \"" + source.string() + "\"";
            char output[1] = {0};
            rc = m_unlha(nullptr, command.c_str(), output, 0);
        }
        host.SetStatusText("");
        if (rc != 0) {
            host.ShowMessage(kArchiverErrorText, kArchiverErrorCaption, MessageIcon::Exclamation,
                             MessageButtons::Ok);
            return 9;
        }
        // Set only on success; after a failure the caller's path is unchanged.
        archivePath = archive;
        return 0;
    }

    bool ArchiveHolds(const std::filesystem::path& scratchDirectory,
                      const std::filesystem::path& archive,
                      const std::filesystem::path& source) override
    {
        // mkdtemp replaces the X's in place, so the pattern must be a writable string. The fresh,
        // empty directory is what lets SameSingleFile insist on exactly one entry.
        std::string pattern = (scratchDirectory / "check-XXXXXX").string();
        if (!m_unlha || !::mkdtemp(pattern.data())) {
            return false;
        }
        const std::filesystem::path dir = pattern;
        bool holds = false;
        const std::string outDir = WithSlash(dir);
        if (Quotable(archive.string()) && Quotable(outDir)) {
            const std::string command =
                "e -a1x1 -m1 -n \"" + archive.string() + "\" \"" + outDir + "\"";
            char output[1] = {0};
            if (m_unlha(nullptr, command.c_str(), output, 0) == 0) {
                holds = SameSingleFile(dir, source);
            }
        }
        // Reached whether or not the expansion worked, so the plaintext copy does not wait for the
        // end of the run. A failed removal does not change the answer.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return holds;
    }

    void LhaExpand(JobHost& host, const std::filesystem::path& archive,
                   const std::filesystem::path& outputDirectory, bool autoRename) override
    {
        std::FILE* file = std::fopen(archive.c_str(), "rb");
        if (!file) {
            host.ShowMessage(kUnreadableText, kBindFailedCaption, MessageIcon::Exclamation,
                             MessageButtons::Ok);
            return;
        }
        unsigned char head[7];
        const size_t n = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
        // A file shorter than seven bytes is no archive either, and head would be partly unset.
        if (n < sizeof head || !HasArchiveMark(head)) {
            return; // not an archive: the decrypted file stays as it is
        }
        host.SetStatusText("\"" + archive.string() + "\"を展開中");
        host.ProcessEvents();
        const std::string outDir = WithSlash(outputDirectory);
        int rc = -1;
        if (m_unlha && Quotable(archive.string()) && Quotable(outDir)) {
            // Only the digit after -m depends on autoRename. With it set, "/out/a.lzh" and "/out"
            // give: e -a1x1 -m2 -n "/out/a.lzh" "/out/".
            const std::string command = std::string("e -a1x1 -m") + (autoRename ? '2' : '1') +
                                        " -n \"" + archive.string() + "\" \"" + outDir + "\"";
            char output[1] = {0};
            rc = m_unlha(nullptr, command.c_str(), output, 0);
        }
        host.SetStatusText("");
        // The archive is deleted only after the archiver reports success; otherwise it is the only
        // decrypted copy and must stay.
        if (rc == 0) {
            std::error_code ec;
            std::filesystem::remove(archive, ec);
        } else {
            host.ShowMessage(kArchiverErrorText, kArchiverErrorCaption, MessageIcon::Exclamation,
                             MessageButtons::Ok);
        }
    }

private:
    UnlhaFunction m_unlha = nullptr;
};

} // namespace

CompressionStage& ArchiverCompressionStage()
{
    // One instance for the whole process, made at the first call, so every caller shares the
    // function bound last.
    static LibraryCompressionStage stage;
    return stage;
}

} // namespace tessaro::container
