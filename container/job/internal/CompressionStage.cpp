#include "CompressionStage.h"
#include "container/job/ArchiverLibrary.h"
#include "container/job/JobHost.h"
#include "platform/FileIo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tessaro::container {
namespace {

constexpr std::string_view kBindFailedText = "\"UNLHA\"のアドレスが取得できません";
constexpr std::string_view kBindFailedCaption = "UNLHAエラー";
constexpr std::string_view kArchiverErrorText = "UNLHAでエラー発生";
constexpr std::string_view kArchiverErrorCaption = "UNLHA32エラー";
constexpr std::string_view kUnreadableText = "展開ファイルが読めません";

// Room for the archiver's own words on what went wrong, or on what an
// expansion wrote (a line per file).
constexpr size_t kMessageSize = 64 * 1024;

// A directory path as the command lines carry it: with "/" behind it.
std::string WithSlash(const std::filesystem::path& dir)
{
    std::string text = dir.string();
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

// The files an expansion wrote, from the archiver's message: "expanded N
// file(s) ..." and then each one's path below the output directory on a line
// of its own. Nothing unless all N are there, whole.
std::vector<std::string> ExpandedFiles(const std::string& message)
{
    size_t count = 0;
    if (std::sscanf(message.c_str(), "expanded %zu file(s)", &count) != 1) {
        return {};
    }
    std::vector<std::string> files;
    size_t at = message.find('\n');
    while (at != std::string::npos && at + 1 < message.size()) {
        const size_t end = message.find('\n', at + 1);
        if (end == std::string::npos) {
            return {}; // cut short
        }
        files.push_back(message.substr(at + 1, end - at - 1));
        at = end;
    }
    if (files.size() != count) {
        return {};
    }
    return files;
}

// How the archiver's cancel callback reaches the run's cancel check.
int AskCancelled(void* context)
{
    try {
        return (*static_cast<const CancelCheck*>(context))() ? 1 : 0;
    } catch (...) {
        return 1; // nothing may unwind through the library: stop instead
    }
}

// The message box text: the fixed text, and the archiver's reason below it
// when it gave one.
std::string ErrorText(const std::string& reason)
{
    std::string text(kArchiverErrorText);
    if (!reason.empty()) {
        text += "\n" + reason;
    }
    return text;
}

class LibraryCompressionStage final : public CompressionStage
{
public:
    bool LoadArchiver(JobHost& host) override
    {
        m_unlha = BindArchiverEx();
        if (!m_unlha) {
            host.ShowMessage(kBindFailedText, kBindFailedCaption, MessageIcon::Stop,
                             MessageButtons::YesNo);
            return false;
        }
        return true;
    }

    StageResult LhaCompress(JobHost& host, const std::filesystem::path& scratchDirectory,
                            const std::filesystem::path& source, std::filesystem::path& archivePath,
                            const CancelCheck& cancelled) override
    {
        host.SetStatusText("\"" + source.string() + "\"を圧縮中");
        // Pending events run here, the cancel command among them.
        if (cancelled && cancelled()) {
            host.SetStatusText("");
            return StageResult::Cancelled;
        }
        const std::filesystem::path archive = scratchDirectory / (source.stem().string() + ".LZH");
        const std::string scratch = WithSlash(scratchDirectory);
        int rc = -1;
        std::string reason;
        if (Quotable(scratch) && Quotable(archive.string()) && Quotable(source.string())) {
            rc = Call("a -a1d0 -n \"-w" + scratch + "\" \"" + archive.string() + "\" \"" +
                          source.string() + "\"",
                      cancelled, reason);
        }
        host.SetStatusText("");
        if (rc == kArchiverCancelled) {
            return StageResult::Cancelled;
        }
        if (rc != 0) {
            host.ShowMessage(ErrorText(reason), kArchiverErrorCaption, MessageIcon::Exclamation,
                             MessageButtons::Ok);
            return StageResult::Failed;
        }
        archivePath = archive;
        return StageResult::Done;
    }

    StageResult CompareArchive(const std::filesystem::path& archive,
                               const std::filesystem::path& source,
                               const CancelCheck& cancelled) override
    {
        if (!Quotable(archive.string()) || !Quotable(source.string())) {
            return StageResult::Failed;
        }
        std::string reason;
        const int rc = Call("t -n \"" + archive.string() + "\" \"" + source.string() + "\"",
                            cancelled, reason);
        return rc == 0                    ? StageResult::Done
               : rc == kArchiverCancelled ? StageResult::Cancelled
                                          : StageResult::Failed;
    }

    StageResult LhaExpand(JobHost& host, const std::filesystem::path& archive,
                          const std::filesystem::path& outputDirectory, bool autoRename,
                          const CancelCheck& cancelled) override
    {
        int error = 0;
        if (platform::OpenRegularFile(archive.c_str(), error).get() < 0) {
            host.ShowMessage(kUnreadableText, kBindFailedCaption, MessageIcon::Exclamation,
                             MessageButtons::Ok);
            return StageResult::Failed;
        }
        if (!IsLhaArchive(archive)) {
            return StageResult::Done; // not an archive: the decrypted file stays as it is
        }
        host.SetStatusText("\"" + archive.string() + "\"を展開中");
        if (cancelled && cancelled()) {
            host.SetStatusText("");
            return StageResult::Cancelled;
        }
        const std::string outDir = WithSlash(outputDirectory);
        int rc = -1;
        std::string reason;
        if (Quotable(archive.string()) && Quotable(outDir)) {
            rc = Call(std::string("e -a1x1 -m") + (autoRename ? '2' : '1') + " -n \"" +
                          archive.string() + "\" \"" + outDir + "\"",
                      cancelled, reason);
        }
        host.SetStatusText("");
        if (rc == 0) {
            std::error_code ec;
            std::filesystem::remove(archive, ec);
            for (const std::string& written : ExpandedFiles(reason)) {
                host.OutputNamed(outputDirectory / written);
            }
            return StageResult::Done;
        }
        if (rc == kArchiverCancelled) {
            return StageResult::Cancelled;
        }
        host.ShowMessage(ErrorText(reason), kArchiverErrorCaption, MessageIcon::Exclamation,
                         MessageButtons::Ok);
        return StageResult::Failed;
    }

private:
    // Runs one command line; the archiver's message lands in `reason`.
    int Call(const std::string& command, const CancelCheck& cancelled, std::string& reason)
    {
        if (!m_unlha) {
            return -1;
        }
        std::vector<char> output(kMessageSize, '\0');
        const int rc =
            m_unlha(nullptr, command.c_str(), output.data(), output.size(),
                    cancelled ? AskCancelled : nullptr, const_cast<CancelCheck*>(&cancelled));
        reason = output.data();
        return rc;
    }

    UnlhaExFunction m_unlha = nullptr;
};

} // namespace

CompressionStage& ArchiverCompressionStage()
{
    static LibraryCompressionStage stage;
    return stage;
}

} // namespace tessaro::container
