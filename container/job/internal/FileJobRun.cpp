// The run of a file job: its preparation, the key, the rows in turn (or on
// workers) and its end.

#include "FileJobRun.h"

#include "FileJobGuards.h"
#include "FileJobTexts.h"
#include "base/SecretText.h"
#include "platform/ErrorText.h"

#include <algorithm>
#include <system_error>

namespace tessaro::container::filejob {

FileJobRun::FileJobRun(JobHost& host, CompressionStage& stage, JobReport& report, int workers)
    : m_host(host), m_relay(host,
                            [this] {
                                if (m_onWorkers) {
                                    m_onWorkers->FinishEarlier();
                                }
                            }),
      m_workers(workers), m_run(workers > 1 ? static_cast<JobHost&>(m_relay) : host, stage, report),
      m_steps(m_run)
{
    // Outputs of the group are no row's: the host hears of their names as
    // they come, whatever row is under way.
    m_run.group.SetNamedListener(
        [this](const std::filesystem::path& output) { m_host.OutputNamed(output); });
}

FileJobResult FileJobRun::Run()
{
    JobSettings settings = m_run.host.Settings();
    if (const auto result = PrepareRun(settings)) {
        base::ClearSecret(settings.EditKeyText);
        return *result;
    }
    // The job is reachable from here on, so the cancel command can stop a
    // long read of a key file.
    const CurrentJobGuard current(m_run.host, m_run.job);
    if (const auto result = MakeKey(settings)) {
        return *result;
    }
    // The archiver is not made for several files at once: with compression
    // the rows go one after the other.
    if (m_workers > 1 && !m_run.settings.cbComp && m_host.List().Count() > 1) {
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
        if (!m_run.stage.LoadArchiver(m_run.host)) {
            return FileJobResult::ArchiverFailed;
        }
        if (const int rc = m_run.scratch.Create(scratchBase); rc != 0) {
            m_run.host.ShowMessage("作業ディレクトリが作成できません\n" + scratchBase.native() +
                                       ": " + platform::ErrorText(rc),
                                   kScratchErrorCaption, MessageIcon::Stop, MessageButtons::Ok);
            return FailRun(FileJobResult::ArchiverFailed, scratchBase, rc);
        }
    }
    return std::nullopt;
}

std::optional<FileJobResult> FileJobRun::MakeKey(JobSettings& settings)
{
    m_run.job.Cancel = engine::CancelRequest::None;
    engine::KeyFileRead keyFile;
    keyFile.goOn = [this](uint64_t done, uint64_t size) {
        if (size > 0) {
            m_run.host.SetProgress(int(std::min<uint64_t>(done * 100 / size, 100)));
        }
        m_run.host.ProcessEvents();
        return m_run.job.Cancel == engine::CancelRequest::None;
    };
    // The key text is needed once, for the key material: every copy of it
    // made here is cleared straight after.
    const engine::KeyMaterialResult keyResult = MakeRunKey(
        settings.RadioKeyInput, settings.EditKeyText, settings.EditKeyFile, m_run.key, &keyFile);
    base::ClearSecret(settings.EditKeyText);
    if (settings.RadioKeyInput == engine::KeyInputMethod::KeyFile) {
        m_run.host.SetProgress(0);
    }
    m_run.settings = std::move(settings);
    switch (keyResult) {
    case engine::KeyMaterialResult::Ok:
        break;
    case engine::KeyMaterialResult::FileCancelled: // stopped before any row: nothing done
        return FileJobResult::Done;
    case engine::KeyMaterialResult::FileUnusable:
        return FailRun(FileJobResult::KeyFileUnusable, m_run.settings.EditKeyFile, keyFile.error,
                       KeyFileProblemText(keyFile));
    default: // no text, or no input method chosen: no key
        return FileJobResult::KeyTextEmpty;
    }
    engine::MakeKeyCheck(m_run.key, m_run.keyCheck);
    return std::nullopt;
}

FileJobResult FileJobRun::RunRowsInTurn()
{
    FileList& list = m_run.host.List();
    for (int row = 0; row < list.Count(); ++row) {
        m_run.host.RowStarted(list.Row(row));
        const RowEnd end = m_steps.ProcessRow(row);
        if (IsProcessed(end.outcome)) {
            --row; // heard of and removed; the next row has moved into this place
        } else {
            m_run.host.RowDone(list.Row(row), end.outcome, end.reason);
        }
        if (end.endsRun) {
            if (end.reason.code != FileJobResult::Done) {
                m_run.report.cause = end.reason.cause;
            }
            return end.reason.code;
        }
    }
    return FileJobResult::Done;
}

FileJobResult FileJobRun::RunRowsOnWorkers(WorkerPool& pool)
{
    RowsOnWorkers rows(m_run, m_steps, m_run.host, m_relay, pool);
    m_onWorkers = &rows;
    m_steps.SetRowsBeside(&rows);
    const FileJobResult result = rows.Run();
    m_steps.SetRowsBeside(nullptr);
    m_onWorkers = nullptr;
    return result;
}

FileJobResult FileJobRun::FinishRows(FileJobResult result)
{
    // Outputs reported as done must be on the disk before the run's result
    // is: a run that fails or is stopped keeps them too. The job is still
    // current meanwhile, as it is while any row is under way.
    if (m_run.FlushGroup() != 0 && result == FileJobResult::Done) {
        return FileJobResult::WriteFailed;
    }
    return result;
}

FileJobResult FileJobRun::FailRun(FileJobResult code, const std::filesystem::path& path, int error,
                                  std::string text)
{
    m_run.report.cause = {path, error, std::move(text)};
    return code;
}

} // namespace tessaro::container::filejob
