#include "FileJob.h"

#include "base/SecretText.h"
#include "container/job/internal/FileJobRun.h"
#include "container/job/internal/FileJobTexts.h"
#include "container/job/internal/OutputPath.h"
#include "platform/ErrorText.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace tessaro::container::filejob {

bool FileJobRun::CancelRequested()
{
    m_host.ProcessEvents();
    return m_job.Cancel != engine::CancelRequest::None;
}

FileJobResult FileJobRun::FailRun(FileJobResult code, const std::filesystem::path& path, int error,
                                  std::string text)
{
    m_report.cause = {path, error, std::move(text)};
    return code;
}

FileJobResult FileJobRun::Run()
{
    return RunRows();
}

FileJobResult FileJobRun::FinishRows(FileJobResult result)
{
    // Outputs reported as done must be on the disk before the run's result
    // is: a run that fails or is stopped keeps them too. The job is still
    // current meanwhile, as it is while any row is under way.
    if (FlushGroup() != 0 && result == FileJobResult::Done) {
        return FileJobResult::WriteFailed;
    }
    return result;
}

int FileJobRun::FlushGroup()
{
    if (m_group.Empty()) {
        return 0;
    }
    const base::FileError flushed = m_group.Flush(m_waiter, m_host);
    if (flushed.Failed()) {
        m_report.cause = {flushed.path, flushed.error, {}};
    }
    return flushed.error;
}

std::optional<FileJobResult> FileJobRun::PrepareRun(const JobSettings& settings)
{
    const std::filesystem::path scratchBase = ChooseScratchDirectory();
    if (!settings.CBFeal && !settings.CBDes && !settings.CBIdea) {
        return FileJobResult::NoAlgorithm;
    }
    // Any other chain mode would leave the blocks as they are: a container
    // of plain text.
    if (settings.RadioChain != ChainChoice::Ecb && settings.RadioChain != ChainChoice::Cbc) {
        return FileJobResult::NoAlgorithm;
    }
    // Archives that a killed run left behind go now.
    RemoveDeadScratchDirectories(scratchBase);
    if (settings.cbComp) {
        if (!m_stage.LoadArchiver(m_host)) {
            return FileJobResult::ArchiverFailed;
        }
        if (const int rc = m_scratch.Create(scratchBase); rc != 0) {
            m_host.ShowMessage("作業ディレクトリが作成できません\n" + scratchBase.native() + ": " +
                                   platform::ErrorText(rc),
                               kScratchErrorCaption, MessageIcon::Stop, MessageButtons::Ok);
            return FailRun(FileJobResult::ArchiverFailed, scratchBase, rc);
        }
    }
    return std::nullopt;
}

std::optional<FileJobResult> FileJobRun::MakeKey(JobSettings& settings)
{
    m_job.Cancel = engine::CancelRequest::None;
    engine::KeyFileRead keyFile;
    keyFile.goOn = [this](uint64_t done, uint64_t size) {
        if (size > 0) {
            m_host.SetProgress(int(std::min<uint64_t>(done * 100 / size, 100)));
        }
        m_host.ProcessEvents();
        return m_job.Cancel == engine::CancelRequest::None;
    };
    // The key text is needed once, for the key material: every copy of it
    // made here is cleared straight after.
    const engine::KeyMaterialResult keyResult = MakeRunKey(
        settings.RadioKeyInput, settings.EditKeyText, settings.EditKeyFile, m_key, &keyFile);
    base::ClearSecret(settings.EditKeyText);
    if (settings.RadioKeyInput == engine::KeyInputMethod::KeyFile) {
        m_host.SetProgress(0);
    }
    m_settings = std::move(settings);
    switch (keyResult) {
    case engine::KeyMaterialResult::Ok:
        break;
    case engine::KeyMaterialResult::FileCancelled: // stopped before any row: nothing done
        return FileJobResult::Done;
    case engine::KeyMaterialResult::FileUnusable:
        return FailRun(FileJobResult::KeyFileUnusable, m_settings.EditKeyFile, keyFile.error,
                       KeyFileProblemText(keyFile));
    default: // no text, or no input method chosen: no key
        return FileJobResult::KeyTextEmpty;
    }
    engine::MakeKeyCheck(m_key, m_keyCheck);
    return std::nullopt;
}

FileJobResult FileJobRun::RunRows()
{
    JobSettings settings = m_host.Settings();
    if (const auto result = PrepareRun(settings)) {
        base::ClearSecret(settings.EditKeyText);
        return *result;
    }
    // The job is reachable from here on, so the cancel command can stop a
    // long read of a key file.
    const CurrentJobGuard current(m_host, m_job);
    if (const auto result = MakeKey(settings)) {
        return *result;
    }
    // The archiver is not made for several files at once: with compression
    // the rows go one after the other.
    if (m_workers > 1 && !m_settings.cbComp && m_realHost.List().Count() > 1) {
        std::optional<WorkerPool> pool;
        try {
            pool.emplace(m_workers);
        } catch (const std::system_error&) {
            // No thread to spare: one row after the other.
        }
        if (pool) {
            return FinishRows(RunRowsOnWorkers(*pool));
        }
    }
    return FinishRows(RunRowsInTurn());
}

FileJobResult FileJobRun::RunRowsInTurn()
{
    FileList& list = m_host.List();
    for (int row = 0; row < list.Count(); ++row) {
        m_host.RowStarted(list.Row(row));
        const RowEnd end = ProcessRow(row);
        if (IsProcessed(end.outcome)) {
            --row; // heard of and removed; the next row has moved into this place
        } else {
            m_host.RowDone(list.Row(row), end.outcome, end.reason);
        }
        if (end.endsRun) {
            if (end.reason.code != FileJobResult::Done) {
                m_report.cause = end.reason.cause;
            }
            return end.reason.code;
        }
    }
    return FileJobResult::Done;
}

bool FileJobRun::NameTaken(const std::filesystem::path& path)
{
    if (m_pool && m_heldNames.contains(NormalPathText(path))) {
        // A row under way gets this name unless it fails: as in a run of one
        // row after the other, what it leaves decides.
        FinishEarlier();
        if (m_ended) {
            return true; // the row is never heard of
        }
    }
    return m_group.Holds(path) || PathExists(path);
}

RowEnd FileJobRun::PassOverWithMessage(std::string_view text, std::string_view caption)
{
    m_host.ShowMessage(text, caption, MessageIcon::Exclamation, MessageButtons::Ok);
    return PassOverExplained(caption, text);
}

void FileJobRun::ReportSourceKept(const std::filesystem::path& source,
                                  const std::filesystem::path& output, Direction direction,
                                  const std::string& why)
{
    ++m_report.sourcesKept;
    m_host.ShowMessage("\"" + source.native() + "\"は" + why + "\n" +
                           (direction == Direction::Encrypt ? "暗号化" : "復号化") +
                           "は済んでいます: \"" + output.native() + "\"",
                       kRemovalErrorCaption, MessageIcon::Exclamation, MessageButtons::Ok);
}

RowEnd FileJobRun::ProcessRow(int row)
{
    std::unique_ptr<RowWork> work;
    if (const auto end = Front(m_host.List().Row(row), work)) {
        return *end;
    }
    work->row = row;
    const auto waitHere = [this](const std::function<int()>& wait) {
        return m_waiter.Wait(m_host, wait);
    };
    RowRunner runner{m_job, m_host, m_cancelled, waitHere};
    return Back(*work, Middle(*work, runner));
}

std::optional<RowEnd> FileJobRun::Front(FileRow& row, std::unique_ptr<RowWork>& work)
{
    if (const auto end = ChooseMode(row, work)) {
        return end;
    }
    RowWork& w = *work;
    for (const auto step : {&FileJobRun::ChooseOutputDirectory, &FileJobRun::OpenInput,
                            &FileJobRun::ChooseOutputPath, &FileJobRun::PrepareHeader}) {
        if (const auto end = (this->*step)(w)) {
            return end;
        }
    }
    w.status.Show("\"" + w.input.filename().native() + "\"を処理中");
    return std::nullopt;
}

std::optional<RowEnd> FileJobRun::Middle(RowWork& w, RowRunner& runner)
{
    // The output is made here, not among the first steps: on workers the
    // making of many small files is shared out too.
    if (auto end = CreateOutput(w)) {
        return end;
    }
    if (auto end = RunCipherJob(w, runner)) {
        return end;
    }
    return CheckOutput(w, runner);
}

RowEnd FileJobRun::Back(RowWork& w, const std::optional<RowEnd>& middleEnd)
{
    if (!middleEnd) {
        return CommitOutput(w);
    }
    if (middleEnd->showMessage) {
        w.status.Clear();
        m_host.ShowMessage(middleEnd->reason.text, middleEnd->reason.caption,
                           MessageIcon::Exclamation, MessageButtons::Ok);
    }
    return *middleEnd;
}

} // namespace tessaro::container::filejob

namespace tessaro::container {

std::string JobCause::Describe() const
{
    std::string text = path.native();
    for (const std::string& part : {this->text, error != 0 ? platform::ErrorText(error) : ""}) {
        if (!part.empty()) {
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

FileJobResult RunFileJob(JobHost& host)
{
    JobReport report;
    return RunFileJob(host, ArchiverCompressionStage(), report);
}

FileJobResult RunFileJob(JobHost& host, CompressionStage& stage)
{
    JobReport report;
    return RunFileJob(host, stage, report);
}

FileJobResult RunFileJob(JobHost& host, JobReport& report)
{
    return RunFileJob(host, ArchiverCompressionStage(), report);
}

FileJobResult RunFileJob(JobHost& host, CompressionStage& stage, JobReport& report)
{
    return RunFileJob(host, stage, report, 1);
}

int DefaultWorkers(const FileList& list, int usableCpus, bool removesSources)
{
    if (removesSources) {
        return std::max(usableCpus, 1);
    }
    int longRows = 0;
    for (int i = 0; i < list.Count() && longRows < usableCpus; ++i) {
        if (list.Row(i).file->RegisteredSize >= kLongRowBytes) {
            ++longRows;
        }
    }
    return std::clamp(longRows, 1, std::max(usableCpus, 1));
}

FileJobResult RunFileJob(JobHost& host, JobReport& report, int workers)
{
    return RunFileJob(host, ArchiverCompressionStage(), report, workers);
}

FileJobResult RunFileJob(JobHost& host, CompressionStage& stage, JobReport& report, int workers)
{
    report = JobReport{};
    filejob::FileJobRun run(host, stage, report, std::max(workers, 1));
    report.code = run.Run();
    return report.code;
}
} // namespace tessaro::container
