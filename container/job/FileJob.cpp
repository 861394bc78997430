/*
 * Sets up a run over the host's list and hands it to FileJobRun, which fills the caller's report.
 * The helpers word a failure's cause, choose the scratch directory and suggest a worker count.
 */
#include "FileJob.h"

#include "container/job/internal/FileJobRun.h"
#include "platform/ErrorText.h"

#include <algorithm>
#include <cstdlib>

namespace tessaro::container {

std::string JobCause::Describe() const
{
    std::string text = path.native();
    for (const std::string& part : {this->text, error != 0 ? platform::ErrorText(error) : ""}) {
        if (!part.empty()) {
            // Without a path, the first known part starts the text with no separator.
            text += text.empty() ? part : ": " + part;
        }
    }
    return text;
}

std::filesystem::path ChooseScratchDirectory()
{
    for (const char* name : {"QAVTMP", "TEMP", "TMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            return value;
        }
    }
    return "/tmp";
}

int DefaultWorkers(const FileList& list, int usableCpus, bool removesSources)
{
    if (removesSources) {
        return std::max(usableCpus, 1);
    }
    int longRows = 0;
    // Counting stops at usableCpus, since more long rows cannot raise the result.
    for (int i = 0; i < list.Count() && longRows < usableCpus; ++i) {
        if (list.Row(i).file->RegisteredSize >= kLongRowBytes) {
            ++longRows;
        }
    }
    // Three long rows on 8 CPUs give 3; the inner max keeps clamp's bounds ordered when usableCpus
    // is 0.
    return std::clamp(longRows, 1, std::max(usableCpus, 1));
}

FileJobResult RunFileJob(JobHost& host, JobReport& report, const RunOptions& options)
{
    report = JobReport{};
    CompressionStage& stage = options.stage ? *options.stage : ArchiverCompressionStage();
    filejob::FileJobRun run(host, stage, report, std::max(options.workers, 1));
    report.code = run.Run();
    return report.code;
}

} // namespace tessaro::container
