#include "FileJob.h"

#include "AccessFile.h"
#include "CompressionStage.h"
#include "ContainerCheck.h"
#include "DiskWaiter.h"
#include "DurableGroup.h"
#include "FileList.h"
#include "JobHost.h"
#include "OutputPath.h"
#include "PendingOutput.h"
#include "QavFormat.h"
#include "RowOrderedHost.h"
#include "ScratchDirectory.h"
#include "SourceRemoval.h"
#include "WorkerPool.h"
#include "engine/KeyMaterial.h"
#include "engine/StreamProcessor.h"
#include "platform/Cp932.h"
#include "platform/ErrorText.h"
#include "platform/NameText.h"
#include "platform/SecretText.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tessaro::container {
namespace {

constexpr int kEncrypt = 0;
constexpr int kDecrypt = 1;

constexpr std::string_view kVersionErrorText = "このﾊﾞｰｼﾞｮﾝでは復号できません";
constexpr std::string_view kVersionErrorCaption = "ﾍｯﾀﾞﾊﾞｰｼﾞｮﾝｴﾗｰ";
constexpr std::string_view kFormatQuestionText =
    "このバージョンでは未対応形式です。\n強制的に処理を続けますか?";
constexpr std::string_view kFormatQuestionCaption = "ヘッダ形式エラー";
constexpr std::string_view kTooLargeCaption = "ﾌｧｲﾙサイズエラー";
constexpr std::string_view kCheckFailedCaption = "検証エラー";
constexpr std::string_view kScratchErrorCaption = "UNLHAエラー";
constexpr std::string_view kDamagedCaption = "ﾍｯﾀﾞｴﾗｰ";
constexpr std::string_view kNameNoticeCaption = "ﾌｧｲﾙ名の警告";
constexpr std::string_view kRemovalErrorCaption = "削除エラー";
constexpr std::string_view kExpandCancelledCaption = "展開中止";
constexpr std::string_view kNotRegularText = "通常のﾌｧｲﾙではありません";
constexpr std::string_view kOutputPlaceCaption = "出力先ｴﾗｰ";

// Deletes a row's archive from the scratch directory however the row ends;
// with wiping chosen it is overwritten first, being the source's plaintext.
class ArchiveGuard final
{
public:
    explicit ArchiveGuard(bool wipe) : m_wipe(wipe) {}
    ~ArchiveGuard() { Remove(); }
    ArchiveGuard(const ArchiveGuard&) = delete;
    ArchiveGuard& operator=(const ArchiveGuard&) = delete;
    void Remove()
    {
        if (!path.empty() && (!m_wipe || WipeAndDelete(path) != 0)) {
            ::unlink(path.c_str());
        }
        path.clear();
    }
    std::filesystem::path path;

private:
    bool m_wipe;
};

// Empties the status panel however a row ends, once a text was shown.
class StatusGuard final
{
public:
    explicit StatusGuard(JobHost& host) : m_host(host) {}
    ~StatusGuard()
    {
        if (m_shown) {
            m_host.SetStatusText("");
        }
    }
    StatusGuard(const StatusGuard&) = delete;
    StatusGuard& operator=(const StatusGuard&) = delete;
    void Show(std::string_view text)
    {
        m_host.SetStatusText(text);
        m_shown = true;
    }
    void Clear()
    {
        m_host.SetStatusText("");
        m_shown = false;
    }

private:
    JobHost& m_host;
    bool m_shown = false;
};

// Lets the window's cancel command reach the job while the run lasts.
class CurrentJobGuard final
{
public:
    CurrentJobGuard(JobHost& host, engine::CipherJob& job) : m_host(host)
    {
        m_host.SetCurrentJob(&job);
    }
    ~CurrentJobGuard() { m_host.SetCurrentJob(nullptr); }
    CurrentJobGuard(const CurrentJobGuard&) = delete;
    CurrentJobGuard& operator=(const CurrentJobGuard&) = delete;

private:
    JobHost& m_host;
};

// Why a key file gave no key, for the user (the system's own words for the
// error come with the cause).
std::string KeyFileProblemText(const engine::KeyFileRead& read)
{
    switch (read.problem) {
    case engine::KeyFileProblem::NoName:
        return "鍵ﾌｧｲﾙが指定されていません";
    case engine::KeyFileProblem::CannotOpen:
        return "開けません";
    case engine::KeyFileProblem::NotRegularFile:
        return "通常のﾌｧｲﾙではありません";
    case engine::KeyFileProblem::Empty:
        return "空のﾌｧｲﾙです";
    case engine::KeyFileProblem::TooLarge:
        return "大きすぎます (1GBまで)";
    case engine::KeyFileProblem::ReadFailed:
        return "読み込みに失敗しました";
    case engine::KeyFileProblem::None:
    case engine::KeyFileProblem::Cancelled:
        break;
    }
    return "";
}

// Why a decryption without header cannot be taken for a sound one, or
// nothing: a stream this program wrote is whole blocks, at least one, and its
// last block ends with a count of 0 to 7.
std::optional<std::string> HeaderlessDoubt(int64_t inputSize, int32_t countByte)
{
    if (inputSize == 0) {
        return "ﾌｧｲﾙが空です";
    }
    if (inputSize % 8 != 0) {
        return "ﾌｧｲﾙの長さ (" + std::to_string(inputSize) + " ﾊﾞｲﾄ) が8ﾊﾞｲﾄの倍数ではありません";
    }
    if (countByte < 0 || countByte > 7) {
        return "最後のﾌﾞﾛｯｸの長さﾊﾞｲﾄ (" + std::to_string(countByte) +
               ") が0から7の範囲にありません (鍵か設定が違うか、このﾌﾟﾛｸﾞﾗﾑで暗号化したﾌｧｲﾙでは"
               "ありません)";
    }
    return std::nullopt;
}

// The name a source comes back as from its container, as far as it differs
// from its own. Without compression the header keeps the name; with it, the
// archive keeps it as a member name, read back with "\" as a separator.
std::optional<std::string> ChangedName(const std::filesystem::path& source,
                                       const std::filesystem::path& container, bool compressed)
{
    const std::string name = source.filename().native();
    std::string back;
    if (compressed) {
        back = platform::Cp932ToUtf8(platform::Utf8ToCp932(name));
        platform::ReplaceControlCharacters(back);
        std::replace(back.begin(), back.end(), '\\', '/');
    } else {
        back = NameAfterHeaderTrip(name, container);
    }
    if (back == name) {
        return std::nullopt;
    }
    return back;
}

int32_t ClampToInt32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Puts a row's header back as it was registered unless the row is
// processed: a row left in the list (passed over, or where the run ended) must
// not keep the header of an encryption that never completed, or a later run
// would take the file for the container it did not become.
class HeaderRestore final
{
public:
    HeaderRestore() = default;
    ~HeaderRestore()
    {
        if (m_file) {
            static_cast<QavHeader&>(*m_file) = m_saved;
        }
    }
    HeaderRestore(const HeaderRestore&) = delete;
    HeaderRestore& operator=(const HeaderRestore&) = delete;
    void Save(AccessFile& file)
    {
        m_file = &file;
        m_saved = file;
    }
    // The row is processed: its record goes with it.
    void Dismiss() { m_file = nullptr; }

private:
    AccessFile* m_file = nullptr;
    QavHeader m_saved;
};

// How one row ended: what the host hears of it, and whether the run ends
// with it (with reason.code as its result).
struct RowEnd
{
    RowOutcome outcome;
    RowReason reason;
    bool endsRun = false;
    // Explained: the message (reason.caption, reason.text) is still to be
    // shown, by the run's own thread when the row ends.
    bool showMessage = false;
};

// A row passed over for `outcome`; the run goes on.
RowEnd PassOver(RowOutcome outcome)
{
    return {outcome, {}, false};
}

// A row passed over for its output path, the last one tried.
RowEnd PassOver(RowOutcome outcome, const std::filesystem::path& output)
{
    RowEnd end{outcome, {}, false};
    end.reason.cause.path = output;
    return end;
}

// A row passed over after the user was shown why (or asked and declined).
RowEnd PassOverExplained(std::string_view caption, std::string_view text)
{
    RowEnd end{RowOutcome::Explained, {}, false};
    end.reason.caption = caption;
    end.reason.text = text;
    return end;
}

// The user stopped the whole run at this row.
RowEnd StopAll()
{
    return {RowOutcome::Stopped, {}, true};
}

// A row passed over with a message the run shows when the row ends (the
// step that found it may run on a worker).
RowEnd PassOverLater(std::string_view text, std::string_view caption)
{
    RowEnd end = PassOverExplained(caption, text);
    end.showMessage = true;
    return end;
}

// The row ends the run with `code` for the cause given.
RowEnd FailRow(FileJobResult code, const std::filesystem::path& path, int error,
               std::string text = {})
{
    return {RowOutcome::Failed, {code, {path, error, std::move(text)}, {}, {}}, true};
}

// After a step stopped by the cancel command: "this file" passes the row
// over, "stop all" ends the run.
RowEnd Cancelled(const engine::CipherJob& job)
{
    return job.Cancel == engine::CancelRequest::SkipFile ? PassOver(RowOutcome::FileCancelled)
                                                         : StopAll();
}

// A processed row (removed already); the run ends with it when `endsRun`.
RowEnd Processed(RowOutcome outcome, bool endsRun)
{
    return {outcome, {}, endsRun};
}

// The run ends at this row with `code`, for a cause the run does not name.
RowEnd EndRunWith(FileJobResult code)
{
    return {RowOutcome::Failed, {code, {}, {}, {}}, true};
}

// What the steps of one row share. The members go in the reverse order of
// their making: the status is emptied first, then an uncommitted output goes,
// the header is put back, the archive goes and the source is closed last.
struct RowWork
{
    RowWork(JobHost& host, const JobSettings& settings, int mode, bool withHeader, AccessFile& file,
            bool wipe)
        : settings(settings), mode(mode), withHeader(withHeader), file(file), source(file.Path),
          archive(wipe), status(host)
    {
    }

    // The settings of the row (without the key text): the steps that may run
    // on a worker read these, never the run's.
    const JobSettings settings;
    int row = -1;          // the row's place in the list by the time it is committed
    const int mode;        // kEncrypt or kDecrypt
    const bool withHeader; // the container has a header (or gets one)
    AccessFile& file;
    const std::filesystem::path source;
    std::filesystem::path outputDirectory;
    std::filesystem::path input; // the source, or its archive when compressing
    int64_t inputSize = 0;       // known on encryption and without header
    std::filesystem::path output;
    int32_t countByte = -1; // a decryption without header: its last block's count byte
    bool removalChosen = false;
    bool removesSource = false; // removal chosen and the source not read-only
    // The output joins the run's durable group instead of being synced and
    // named at once: its source stays and nothing after the commit needs it
    // under its name.
    bool grouped = false;
    OpenedSource opened;
    ArchiveGuard archive;
    HeaderRestore restore;
    std::unique_ptr<PendingOutput> pending;
    StatusGuard status;
};

// What the steps that may run on a worker (the stream and the read-back)
// use instead of the run's own: a record of the job, a host for progress and
// events, and a way to wait for the disk.
struct RowRunner
{
    engine::CipherJob& job;
    engine::StreamHost& host;
    CancelCheck cancelled;
    std::function<int(const std::function<int()>&)> waitForDisk;
};

// A worker's host for a stream: it keeps the position for the run's progress
// and passes a stop of the run on to the row's job record.
class WorkerStreamHost final : public engine::StreamHost
{
public:
    WorkerStreamHost(engine::CipherJob& job, const std::atomic<engine::CancelRequest>& stop)
        : m_job(job), m_stop(stop)
    {
    }
    void SetProgress(int position) override { this->position = position; }
    void ProcessEvents() override
    {
        if (const auto stop = m_stop.load(); stop != engine::CancelRequest::None) {
            m_job.Cancel = stop;
        }
    }
    std::atomic<int> position{0};

private:
    engine::CipherJob& m_job;
    const std::atomic<engine::CancelRequest>& m_stop;
};

// A row under way in a run on several workers, from its first step until the
// host has heard how it ended.
struct RowInFlight
{
    FileRow* row = nullptr;
    uint64_t size = 0;
    HeardCalls heard; // what it said before it was the first one under way
    std::unique_ptr<RowWork> work;
    std::optional<RowEnd> frontEnd;  // its first steps ended it
    std::optional<RowEnd> workerEnd; // its worker ended it (else it is committed)
    std::unique_ptr<engine::CipherJob> job;
    std::unique_ptr<WorkerStreamHost> streamHost;
    std::atomic<bool> finished{false}; // its worker is done, or it never had one
};

class FileJobRun final
{
public:
    FileJobRun(JobHost& host, CompressionStage& stage, JobReport& report, int workers)
        : m_realHost(host), m_relay(host, [this] { FinishEarlier(); }),
          m_host(workers > 1 ? static_cast<JobHost&>(m_relay) : host), m_stage(stage),
          m_report(report), m_workers(workers)
    {
    }
    ~FileJobRun() { explicit_bzero(m_key.data(), m_key.size()); }
    FileJobRun(const FileJobRun&) = delete;
    FileJobRun& operator=(const FileJobRun&) = delete;

    FileJobResult Run();

private:
    // The run itself, up to its last row.
    FileJobResult RunRows();
    // Ends the rows' part of a run that ended with `result`: the durable
    // group is flushed, and a failure there is the run's.
    FileJobResult FinishRows(FileJobResult result);
    // The rows one after the other, each whole before the next.
    FileJobResult RunRowsInTurn();
    // The rows on a pool of workers: the steps that talk to the user and
    // name the output run here in row order, the streams and read-backs on
    // the workers, and the host hears each row whole and in row order.
    FileJobResult RunRowsOnWorkers(WorkerPool& pool);
    // Waits for the first row under way and ends it as the host hears it.
    void CompleteHead();
    // Completes every row before the one whose first steps are running, and
    // lets the host hear what that one said so far.
    void FinishEarlier();
    // Stops and forgets the rows under way (but the one whose first steps
    // are running): the run has ended before them.
    void DropInFlight();
    // Events, the stop of the run for the workers, the run's progress.
    void Tick();
    // The steps of a row up to its stream, which talk to the user and name
    // the output; a row they end gets no work.
    std::optional<RowEnd> Front(FileRow& row, std::unique_ptr<RowWork>& work);
    // The stream and the read-back, on a worker or here.
    std::optional<RowEnd> Middle(RowWork& w, RowRunner& runner);
    // How the row ends after its middle: a message held back, or the commit.
    RowEnd Back(RowWork& w, const std::optional<RowEnd>& middleEnd);
    // Makes the outputs of the durable group durable under their names.
    // 0, or the error with the cause kept for the report.
    int FlushGroup();
    // One row, step by step; each step either ends the row or lets the next
    // one go on.
    RowEnd ProcessRow(int row);
    // Encrypt or decrypt, or pass the row over by the selection, the header
    // version and the rules for containers.
    std::optional<RowEnd> ChooseMode(FileRow& row, std::unique_ptr<RowWork>& work);
    // The source's own directory, or the chosen one when it exists.
    std::optional<RowEnd> ChooseOutputDirectory(RowWork& w);
    // Opens the source and, when compressing, makes its archive.
    std::optional<RowEnd> OpenInput(RowWork& w);
    // The output path; on decryption with header the header is checked first.
    std::optional<RowEnd> ChooseOutputPath(RowWork& w);
    // On encryption, the header that goes in front of the payload.
    std::optional<RowEnd> PrepareHeader(RowWork& w);
    // Creates the pending output, with the header on encryption.
    std::optional<RowEnd> CreateOutput(RowWork& w);
    // Runs the stream through the ciphers.
    std::optional<RowEnd> RunCipherJob(RowWork& w, RowRunner& runner);
    // Syncs the output and, before a source is removed, reads it back.
    std::optional<RowEnd> CheckOutput(RowWork& w, RowRunner& runner);
    // Puts the output in place, removes the row and the source as chosen and
    // expands a decrypted archive.
    RowEnd CommitOutput(RowWork& w);
    // Shows the user why the row is passed over.
    RowEnd PassOverWithMessage(std::string_view text, std::string_view caption);
    // Ends the run with `code` before any row, keeping the cause for the
    // report.
    FileJobResult FailRun(FileJobResult code, const std::filesystem::path& path, int error,
                          std::string text = {});
    // Whether `path` is taken for an output: something is there, an output of
    // the durable group gets it, or a row under way does.
    bool NameTaken(const std::filesystem::path& path);
    // Lets pending events run; true once the cancel command has been given.
    bool CancelRequested();
    // Tells the user that a processed file's source stays, and why.
    void ReportSourceKept(const std::filesystem::path& source, const std::filesystem::path& output,
                          int mode, const std::string& why);

    JobHost& m_realHost;
    RowOrderedHost m_relay;
    JobHost& m_host; // the relay while rows run on workers, else the host itself
    CompressionStage& m_stage;
    JobReport& m_report;
    const int m_workers;
    JobSettings m_settings;
    engine::KeyMaterial m_key{};
    engine::KeyCheck m_keyCheck{};
    engine::CipherJob m_job;
    PrivateScratch m_scratch;
    DiskWaiter m_waiter;
    DurableGroup m_group;
    const CancelCheck m_cancelled = [this] { return CancelRequested(); };

    // The run on workers.
    WorkerPool* m_pool = nullptr;
    std::deque<std::unique_ptr<RowInFlight>> m_inFlight;
    RowInFlight* m_inFront = nullptr;  // the row whose first steps are running
    std::set<std::string> m_heldNames; // outputs of rows under way
    std::atomic<engine::CancelRequest> m_stopWorkers{engine::CancelRequest::None};
    std::optional<RowEnd> m_ended; // the row that ended the run
    int m_staying = 0;             // rows heard of that stay listed
    uint64_t m_totalBytes = 0;
    uint64_t m_doneBytes = 0;
};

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
    if (FlushGroup() != 0 && result == kJobDone) {
        return kJobWriteFailed;
    }
    return result;
}

int FileJobRun::FlushGroup()
{
    if (m_group.Empty()) {
        return 0;
    }
    std::filesystem::path failed;
    const int rc = m_group.Flush(m_waiter, m_host, failed);
    if (rc != 0) {
        m_report.cause = {failed, rc, {}};
    }
    return rc;
}

FileJobResult FileJobRun::RunRows()
{
    JobSettings settings = m_host.Settings();
    const std::filesystem::path scratchBase = ChooseScratchDirectory();
    if (!settings.CBFeal && !settings.CBDes && !settings.CBIdea) {
        platform::ClearSecret(settings.EditKeyText);
        return kJobNoAlgorithm;
    }
    // Any other chain mode would leave the blocks as they are: a container
    // of plain text.
    if (settings.RadioChain != ChainChoice::Ecb && settings.RadioChain != ChainChoice::Cbc) {
        platform::ClearSecret(settings.EditKeyText);
        return kJobNoAlgorithm;
    }
    // Archives that a killed run left behind go now.
    RemoveDeadScratchDirectories(scratchBase);
    if (settings.cbComp) {
        if (!m_stage.LoadArchiver(m_host)) {
            platform::ClearSecret(settings.EditKeyText);
            return kJobArchiverFailed;
        }
        if (const int rc = m_scratch.Create(scratchBase); rc != 0) {
            platform::ClearSecret(settings.EditKeyText);
            m_host.ShowMessage("作業ディレクトリが作成できません\n" + scratchBase.native() + ": " +
                                   platform::ErrorText(rc),
                               kScratchErrorCaption, MessageIcon::Stop, MessageButtons::Ok);
            return FailRun(kJobArchiverFailed, scratchBase, rc);
        }
    }

    // The job is reachable from here on, so the cancel command can stop a
    // long read of a key file.
    const CurrentJobGuard current(m_host, m_job);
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
    const int keyResult = MakeRunKey(settings.RadioKeyInput, settings.EditKeyText,
                                     settings.EditKeyFile, m_key, &keyFile);
    platform::ClearSecret(settings.EditKeyText);
    if (settings.RadioKeyInput == engine::KeyInputMethod::KeyFile) {
        m_host.SetProgress(0);
    }
    m_settings = std::move(settings);
    switch (keyResult) {
    case engine::kKeyMaterialOk:
        break;
    case engine::kKeyFileCancelled: // stopped before any row: nothing done
        return kJobDone;
    case engine::kKeyFileUnusable:
        return FailRun(kJobKeyFileUnusable, m_settings.EditKeyFile, keyFile.error,
                       KeyFileProblemText(keyFile));
    default: // no text, or no input method chosen: no key
        return kJobKeyTextEmpty;
    }

    engine::MakeKeyCheck(m_key, m_keyCheck);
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
            if (end.reason.code != kJobDone) {
                m_report.cause = end.reason.cause;
            }
            return end.reason.code;
        }
    }
    return kJobDone;
}

bool FileJobRun::NameTaken(const std::filesystem::path& path)
{
    if (m_pool && m_heldNames.contains(path.lexically_normal().native())) {
        // A row under way gets this name unless it fails: as in a run of one
        // row after the other, what it leaves decides.
        FinishEarlier();
        if (m_ended) {
            return true; // the row is never heard of
        }
    }
    return m_group.Holds(path) || PathExists(path);
}

FileJobResult FileJobRun::RunRowsOnWorkers(WorkerPool& pool)
{
    m_pool = &pool;
    FileList& list = m_realHost.List();
    std::vector<FileRow*> rows;
    for (int i = 0; i < list.Count(); ++i) {
        rows.push_back(&list.Row(i));
        m_totalBytes += uint64_t(std::max<int64_t>(list.Row(i).file->RegisteredSize, 0));
    }
    // Rows under way at most: enough for every worker to find the next one
    // ready, each holding its source and its output open.
    const size_t depth = size_t(2 * pool.Workers());
    for (FileRow* row : rows) {
        while (m_inFlight.size() >= depth && !m_ended) {
            CompleteHead();
        }
        if (m_ended) {
            break;
        }
        m_inFlight.push_back(std::make_unique<RowInFlight>());
        RowInFlight& e = *m_inFlight.back();
        e.row = row;
        e.size = uint64_t(std::max<int64_t>(row->file->RegisteredSize, 0));
        if (m_inFlight.size() == 1) {
            m_relay.PassThrough();
        } else {
            m_relay.RecordInto(&e.heard);
        }
        m_inFront = &e;
        m_host.RowStarted(*row);
        e.frontEnd = Front(*row, e.work);
        m_inFront = nullptr;
        if (m_ended) {
            e.finished = true; // a row before it ended the run meanwhile
            break;
        }
        if (e.frontEnd) {
            e.finished = true;
            continue;
        }
        e.job = std::make_unique<engine::CipherJob>();
        e.streamHost = std::make_unique<WorkerStreamHost>(*e.job, m_stopWorkers);
        pool.Submit([this, &e] {
            if (m_stopWorkers.load() != engine::CancelRequest::None) {
                e.workerEnd = StopAll(); // the run was stopped before it began
            } else {
                WorkerStreamHost& host = *e.streamHost;
                RowRunner runner{*e.job, host,
                                 [&e] {
                                     e.streamHost->ProcessEvents();
                                     return e.job->Cancel != engine::CancelRequest::None;
                                 },
                                 [](const std::function<int()>& wait) { return wait(); }};
                e.workerEnd = Middle(*e.work, runner);
            }
            e.finished = true;
        });
    }
    while (!m_inFlight.empty() && !m_ended) {
        CompleteHead();
    }
    DropInFlight();
    m_relay.PassThrough();
    m_pool = nullptr;
    return m_ended ? m_ended->reason.code : kJobDone;
}

void FileJobRun::Tick()
{
    m_host.ProcessEvents();
    if (m_job.Cancel != engine::CancelRequest::None) {
        // A stop reaches every worker; a window's "this file" has no one file
        // here, so it stops them too.
        m_stopWorkers = engine::CancelRequest::StopAll;
    }
    uint64_t done = m_doneBytes;
    for (const auto& e : m_inFlight) {
        if (e->finished) {
            done += e->size;
        } else if (e->streamHost) {
            done += e->size * uint64_t(std::clamp(e->streamHost->position.load(), 0, 100)) / 100;
        }
    }
    m_realHost.SetRunProgress(std::min(done, m_totalBytes), m_totalBytes);
}

void FileJobRun::CompleteHead()
{
    RowInFlight& e = *m_inFlight.front();
    m_relay.PassThrough();
    for (const auto& call : e.heard) {
        call(m_realHost);
    }
    e.heard.clear();
    m_pool->WaitUntil([&e] { return e.finished.load(); }, [this] { Tick(); });
    Tick();
    RowEnd end = e.frontEnd ? *e.frontEnd : StopAll();
    if (e.work) {
        m_heldNames.erase(e.work->output.lexically_normal().native());
    }
    if (!e.frontEnd) {
        e.work->row = m_staying;
        end = Back(*e.work, e.workerEnd);
    }
    e.work.reset(); // the status emptied, the header put back, the source closed
    if (!IsProcessed(end.outcome)) {
        m_realHost.RowDone(*e.row, end.outcome, end.reason);
        ++m_staying;
    }
    m_doneBytes += e.size;
    m_inFlight.pop_front();
    if (end.endsRun) {
        if (end.reason.code != kJobDone) {
            m_report.cause = end.reason.cause;
        }
        m_ended = end;
        DropInFlight();
    }
}

void FileJobRun::FinishEarlier()
{
    RowInFlight* current = m_inFront;
    while (!m_ended && !m_inFlight.empty() && m_inFlight.front().get() != current) {
        CompleteHead();
    }
    if (m_ended) {
        m_relay.Silence();
        return;
    }
    m_relay.PassThrough();
    if (current) {
        for (const auto& call : current->heard) {
            call(m_realHost);
        }
        current->heard.clear();
    }
}

void FileJobRun::DropInFlight()
{
    if (m_inFlight.empty()) {
        return;
    }
    // What the dropped rows would say goes nowhere: the host never hears of
    // them, as of rows a run never reached.
    m_relay.Silence();
    m_stopWorkers = engine::CancelRequest::StopAll;
    m_pool->WaitUntil(
        [this] {
            return std::all_of(m_inFlight.begin(), m_inFlight.end(), [this](const auto& e) {
                return e.get() == m_inFront || e->finished.load();
            });
        },
        [this] { m_host.ProcessEvents(); });
    std::erase_if(m_inFlight, [this](const auto& e) { return e.get() != m_inFront; });
    m_heldNames.clear();
}

RowEnd FileJobRun::PassOverWithMessage(std::string_view text, std::string_view caption)
{
    m_host.ShowMessage(text, caption, MessageIcon::Exclamation, MessageButtons::Ok);
    return PassOverExplained(caption, text);
}

void FileJobRun::ReportSourceKept(const std::filesystem::path& source,
                                  const std::filesystem::path& output, int mode,
                                  const std::string& why)
{
    ++m_report.sourcesKept;
    m_host.ShowMessage("\"" + source.native() + "\"は" + why + "\n" +
                           (mode == kEncrypt ? "暗号化" : "復号化") + "は済んでいます: \"" +
                           output.native() + "\"",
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
    for (const auto step :
         {&FileJobRun::ChooseOutputDirectory, &FileJobRun::OpenInput, &FileJobRun::ChooseOutputPath,
          &FileJobRun::PrepareHeader, &FileJobRun::CreateOutput}) {
        if (const auto end = (this->*step)(w)) {
            return end;
        }
    }
    return std::nullopt;
}

std::optional<RowEnd> FileJobRun::Middle(RowWork& w, RowRunner& runner)
{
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

std::optional<RowEnd> FileJobRun::ChooseMode(FileRow& r, std::unique_ptr<RowWork>& work)
{
    const JobSettings& s = m_settings;
    if (s.CBSelect && !r.Selected()) {
        return PassOver(RowOutcome::NotSelected);
    }
    const bool isContainer = r.IsContainer();
    if (!s.CBNoHeader && isContainer && r.typeText != qav::kTypeTextContainer) {
        return PassOverWithMessage(kVersionErrorText, kVersionErrorCaption);
    }
    const int mode = DecryptsRow(s.RadioSelED, isContainer) ? kDecrypt : kEncrypt;
    if (mode == kEncrypt && s.CBDontQav && isContainer) {
        return PassOver(RowOutcome::ContainerExcluded);
    }
    if (mode == kDecrypt && s.CBOnlyQav && !isContainer) {
        return PassOver(RowOutcome::NotContainer);
    }
    work = std::make_unique<RowWork>(m_host, s, mode, !s.CBNoHeader, *r.file,
                                     s.RadioDelete == kRemovalWipe);
    return std::nullopt;
}

std::optional<RowEnd> FileJobRun::ChooseOutputDirectory(RowWork& w)
{
    const JobSettings& s = m_settings;
    if (!s.RadioDirIn) {
        w.outputDirectory = w.source.parent_path();
        // A source named without directory lies in the working directory; an
        // empty directory would read as the root once a "/" is put behind it.
        if (w.outputDirectory.empty()) {
            w.outputDirectory = ".";
        }
        return std::nullopt;
    }
    struct stat st;
    if (s.EditOutDir.empty()) {
        return FailRow(kJobBadOutputDir, {}, 0, "出力ディレクトリが指定されていません");
    }
    if (::stat(s.EditOutDir.c_str(), &st) != 0) {
        return FailRow(kJobBadOutputDir, s.EditOutDir, errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return FailRow(kJobBadOutputDir, s.EditOutDir, ENOTDIR);
    }
    std::string why;
    const auto place = m_host.OutputDirectoryFor(w.source, s.EditOutDir, why);
    if (!place) {
        return PassOverWithMessage("\"" + w.source.native() + "\"の出力先に書き込めません\n" + why,
                                   kOutputPlaceCaption);
    }
    w.outputDirectory = *place;
    return std::nullopt;
}

std::optional<RowEnd> FileJobRun::OpenInput(RowWork& w)
{
    const JobSettings& s = m_settings;
    // The source, open from here to its removal: the read-back reads this
    // very file, and the removal step makes sure it is still this file,
    // unchanged.
    if (const int rc = w.opened.Open(w.source); rc != 0) {
        return rc == OpenedSource::kNotRegular
                   ? FailRow(kJobReadFailed, w.source, 0, std::string(kNotRegularText))
                   : FailRow(kJobReadFailed, w.source, rc);
    }
    // A cancel command given between two files counts for the next one.
    m_job.Cancel = engine::CancelRequest::None;

    // The input: the source, or its archive when compressing.
    w.input = w.source;
    if (s.cbComp && w.mode == kEncrypt) {
        switch (
            m_stage.LhaCompress(m_host, m_scratch.path(), w.source, w.archive.path, m_cancelled)) {
        case StageResult::Done:
            break;
        case StageResult::Failed:
            w.archive.path.clear(); // the stage made none
            return FailRow(kJobArchiverFailed, w.source, 0);
        case StageResult::Cancelled:
            w.archive.path.clear();
            return Cancelled(m_job);
        }
        w.input = w.archive.path;
    }
    if (w.mode == kEncrypt || !w.withHeader) {
        struct stat st = w.opened.status();
        if (w.input != w.source && ::stat(w.input.c_str(), &st) != 0) {
            return FailRow(kJobReadFailed, w.input, errno);
        }
        w.inputSize = int64_t(st.st_size);
    }
    if (w.mode == kEncrypt && w.withHeader && w.inputSize > qav::kMaxDataLength) {
        // The header records the length in 32 bits: never truncate it.
        return PassOverWithMessage("\"" + w.source.native() +
                                       "\"は2GB以上あるため、ﾍｯﾀﾞ付きでは暗号化できません\n"
                                       "(ﾍｯﾀﾞを使用しない設定でのみ暗号化できます)",
                                   kTooLargeCaption);
    }
    return std::nullopt;
}

std::optional<RowEnd> FileJobRun::ChooseOutputPath(RowWork& w)
{
    AccessFile& file = w.file;
    if (w.mode == kEncrypt) {
        w.output = DirectoryTarget(w.outputDirectory);
        MergeOutputPath(w.source, w.output, qav::kContainerExtension);
    } else if (w.withHeader) {
        if (file.Version == 1) {
            // A value this program never writes, or a payload of another
            // length than the header records, would decrypt to something
            // else than the file: nothing is written, the container stays.
            struct stat st;
            if (::stat(w.source.c_str(), &st) != 0) {
                return EndRunWith(kJobReadFailed);
            }
            const HeaderCheck damage = file.CheckHeader(int64_t(st.st_size));
            if (damage.Damaged()) {
                return PassOverWithMessage(
                    "\"" + w.source.native() + "\"は壊れています\n" + damage.text, kDamagedCaption);
            }
        }
        if (file.Version != 1 || file.KeyCheck[0] != m_keyCheck[0] ||
            file.KeyCheck[1] != m_keyCheck[1]) {
            return FailRow(kJobWrongKey, w.source, 0);
        }
        if (file.Flags >= qav::kFlagsUnknownFrom &&
            m_host.ShowMessage(kFormatQuestionText, kFormatQuestionCaption,
                               MessageIcon::Information, MessageButtons::OkCancel) != mrOk) {
            return PassOverExplained(kFormatQuestionCaption, kFormatQuestionText);
        }
        w.output = w.outputDirectory / OutputNameFromHeader(file.GetFileName(m_key), w.source);
    } else {
        w.output = HeaderlessOutputPath(w.source, w.outputDirectory);
    }
    w.output = FitLastComponent(w.output);
    if (!FitsFileSystemLimits(w.output)) {
        return PassOver(RowOutcome::NameTooLong, w.output);
    }
    const OutputNameQuestion ask = [this](const std::string& offered) {
        return m_host.AskOutputName(offered);
    };
    const container::NameTaken taken = [this](const std::filesystem::path& path) {
        return NameTaken(path);
    };
    switch (ResolveNameCollision(w.output, m_settings.CBAutoRen, ask, taken)) {
    case kNameFree:
        if (m_pool) {
            m_heldNames.insert(w.output.lexically_normal().native());
        }
        break;
    case kNameSkipped:
        return PassOver(RowOutcome::NameSkipped, w.output);
    default:
        return PassOver(RowOutcome::NameTooLong, w.output);
    }
    return std::nullopt;
}

std::optional<RowEnd> FileJobRun::PrepareHeader(RowWork& w)
{
    if (w.mode != kEncrypt) {
        return std::nullopt;
    }
    const JobSettings& s = m_settings;
    AccessFile& file = w.file;
    w.restore.Save(file);
    file.Version = 1;
    file.HasKeyCheck = true;
    file.FlagBit1 = true;
    file.HasFileName = true;
    file.NameEncrypted = s.CBCryptFN;
    file.Rounds[0] = uint8_t(FealRoundsOf(s.ComboBoxFeal));
    file.Rounds[1] = 16;
    file.Rounds[2] = 8;
    file.Rounds[3] = 0;
    file.ChainMode = uint8_t(int(s.RadioChain) + 1);
    file.SetAlgorithm(0, s.CBFeal);
    file.SetAlgorithm(1, s.CBDes);
    file.SetAlgorithm(2, s.CBIdea);
    file.SetAlgorithm(3, false);
    file.KeyCheck[0] = m_keyCheck[0];
    file.KeyCheck[1] = m_keyCheck[1];
    file.Fixed1 = qav::kFixedValue;
    file.Fixed2 = qav::kFixedValue;
    file.TimeStamp = ClampToInt32(file.RegisteredTime);
    file.DataLength = ClampToInt32(w.inputSize);
    file.SetFileName(platform::Utf8ToCp932(w.input.filename().native()));
    // The name does not survive the trip through the header (or the
    // archive): say now what it will come back as.
    if (w.withHeader || s.cbComp) {
        if (const auto back = ChangedName(w.source, w.output, s.cbComp)) {
            m_host.ShowNotice("\"" + w.source.native() +
                                  "\"のﾌｧｲﾙ名はﾍｯﾀﾞにそのまま保存できません\n復号すると\"" + *back +
                                  "\"になります",
                              kNameNoticeCaption);
        }
    }
    return std::nullopt;
}

std::optional<RowEnd> FileJobRun::CreateOutput(RowWork& w)
{
    AccessFile& file = w.file;
    // As gzip does: the output takes the permission bits of the file it is
    // made from (a container its source's, a decrypted file its container's),
    // never wider than those and never wider than a new file gets.
    w.pending = std::make_unique<PendingOutput>(w.output);
    PendingOutput& pending = *w.pending;
    if (const int rc = pending.Create(w.opened.status().st_mode & 0666); rc != 0) {
        return FailRow(kJobWriteFailed, w.output, rc);
    }
    errno = 0;
    if (w.mode == kEncrypt && w.withHeader &&
        file.WriteHeader(pending.TempPath(), m_key) != kWriteHeaderOk) {
        return FailRow(kJobWriteFailed, w.output, errno);
    }
    w.status.Show("\"" + w.input.filename().native() + "\"を処理中");
    return std::nullopt;
}

std::optional<RowEnd> FileJobRun::RunCipherJob(RowWork& w, RowRunner& runner)
{
    const JobSettings& s = w.settings;
    const AccessFile& file = w.file;
    engine::CipherJob& job = runner.job;
    job.Direction = w.mode;
    job.HasHeader = w.withHeader ? 1 : 0;
    job.Key = m_key;
    if (w.mode == kEncrypt || !w.withHeader) {
        job.FealRounds = FealRoundsOf(s.ComboBoxFeal);
        job.ChainMode = int(s.RadioChain) + 1;
        job.UseFeal = s.CBFeal;
        job.UseDes = s.CBDes;
        job.UseIdea = s.CBIdea;
        job.DataLength = w.inputSize;
    } else {
        job.FealRounds = file.Rounds[0];
        job.ChainMode = file.ChainMode;
        job.UseFeal = (file.Algorithms & qav::kAlgorithmFeal) != 0;
        job.UseDes = (file.Algorithms & qav::kAlgorithmDes) != 0;
        job.UseIdea = (file.Algorithms & qav::kAlgorithmIdea) != 0;
        job.DataLength = file.DataLength;
        job.DataOffset = file.HeaderSize();
    }

    const engine::StreamResult streamResult =
        engine::ProcessStream(job, runner.host, w.input, w.pending->TempPath());
    const int streamError = errno;
    w.countByte = job.CountByte;
    switch (streamResult) {
    case engine::kStreamOk:
        return std::nullopt;
    case engine::kStreamInputFailed:
        return FailRow(kJobReadFailed, w.input, streamError);
    case engine::kStreamNoBuffer:
        return FailRow(kJobNoMemory, {}, streamError);
    case engine::kStreamStopAll:
        return StopAll();
    case engine::kStreamSkipFile:
        return PassOver(RowOutcome::FileCancelled);
    case engine::kStreamBadJob: // cannot happen: the header was checked
        return EndRunWith(kJobReadFailed);
    default: // the output cannot be opened or written
        return FailRow(kJobWriteFailed, w.output, streamError);
    }
}

std::optional<RowEnd> FileJobRun::CheckOutput(RowWork& w, RowRunner& runner)
{
    const JobSettings& s = w.settings;
    // Before a source is removed after an encryption, the container must be
    // on the disk and give back exactly the bytes it was made from.
    w.removalChosen = s.RadioDelete != kRemovalKeep;
    w.removesSource = w.removalChosen && !IsReadOnlyFile(w.source);
    // A decrypted archive is expanded by its name, and a decryption without
    // header may stay unconfirmed: those outputs are synced and named at once.
    w.grouped = !w.removalChosen && !(w.mode == kDecrypt && (s.cbComp || !w.withHeader));
    if (w.grouped) {
        return std::nullopt; // synced with the group
    }
    const bool check = w.mode == kEncrypt && w.removesSource;
    PendingOutput& pending = *w.pending;
    if (const int rc = runner.waitForDisk([&pending, check] { return pending.Sync(check); });
        rc != 0) {
        return FailRow(kJobWriteFailed, w.output, rc);
    }
    if (!check) {
        return std::nullopt;
    }
    // The container holds the input: the source itself, or its archive.
    platform::UniqueFd archiveFd;
    if (w.input != w.source) {
        archiveFd = platform::UniqueFd(::open(w.input.c_str(), O_RDONLY | O_CLOEXEC));
    }
    const ContainerCheck result =
        CheckContainer(pending.TempPath(), w.input == w.source ? w.opened.fd() : archiveFd.get(),
                       w.withHeader ? &w.file : nullptr, m_key, runner.job, runner.host);
    if (result == ContainerCheck::Cancelled) {
        return Cancelled(runner.job);
    }
    if (result != ContainerCheck::Match) {
        return PassOverLater("\"" + w.source.native() + "\"の暗号化結果を確認できませんでした\n" +
                                 ContainerCheckText(result) +
                                 "\n元ﾌｧｲﾙは残し、暗号化ﾌｧｲﾙは作成していません",
                             kCheckFailedCaption);
    }
    // Compressed: the container holds the archive, so the archive must
    // in turn give back the source.
    if (s.cbComp) {
        switch (m_stage.CompareArchive(w.input, w.source, runner.cancelled)) {
        case StageResult::Done:
            break;
        case StageResult::Cancelled:
            return Cancelled(runner.job);
        case StageResult::Failed:
            return PassOverLater("\"" + w.source.native() +
                                     "\"の暗号化結果を確認できませんでした\n圧縮ﾌｧｲﾙを"
                                     "展開した結果が元ﾌｧｲﾙと一致しません"
                                     "\n元ﾌｧｲﾙは残し、暗号化ﾌｧｲﾙは作成していません",
                                 kCheckFailedCaption);
        }
    }
    return std::nullopt;
}

RowEnd FileJobRun::CommitOutput(RowWork& w)
{
    const JobSettings& s = w.settings;
    const std::filesystem::path& source = w.source;
    const std::filesystem::path& output = w.output;
    w.status.Clear();
    const RowOutcome done = w.mode == kEncrypt ? RowOutcome::Encrypted : RowOutcome::Decrypted;
    FileList& list = m_host.List();
    if (w.grouped) {
        if (w.mode == kDecrypt && s.CBTimeStamp && !s.cbComp) {
            const struct timespec times[2] = {{w.file.TimeStamp, 0}, {w.file.TimeStamp, 0}};
            ::futimens(w.pending->Fd(), times);
        }
        m_group.Add(std::move(w.pending));
        w.restore.Dismiss();
        RowReason placed;
        placed.cause.path = w.output;
        m_host.RowDone(list.Row(w.row), done, placed);
        list.RemoveRow(w.row);
        w.archive.Remove();
        if (m_group.Full() && FlushGroup() != 0) {
            // The row is heard of and gone; the run ends with the failure.
            return {done, {kJobWriteFailed, m_report.cause, {}, {}}, true};
        }
        return Processed(done, false);
    }
    if (const int rc = w.pending->Commit(); rc != 0) {
        return FailRow(kJobWriteFailed, output, rc);
    }
    // Without header nothing but the count byte tells a wrong key: the
    // output stays as the format has it, but the container and its row stay
    // too, and the user is told why.
    if (w.mode == kDecrypt && !w.withHeader) {
        if (const auto doubt = HeaderlessDoubt(w.inputSize, w.countByte)) {
            return PassOverWithMessage(
                "\"" + source.native() + "\"の復号結果を確認できませんでした\n" + *doubt +
                    "\n復号したﾌｧｲﾙ\"" + output.native() + "\"は残し、暗号化ﾌｧｲﾙは削除していません",
                kCheckFailedCaption);
        }
    }
    // The new name must survive a crash before the source may go.
    PendingOutput& committed = *w.pending;
    const int directorySync =
        w.removesSource ? m_waiter.Wait(m_host, [&committed] { return committed.SyncDirectory(); })
                        : 0;

    const int32_t timeStamp = w.file.TimeStamp;
    w.restore.Dismiss();
    RowReason placed;
    placed.cause.path = output;
    m_host.RowDone(list.Row(w.row), done, placed);
    list.RemoveRow(w.row);

    if (w.mode == kDecrypt && w.withHeader && s.CBTimeStamp && !s.cbComp) {
        const struct timespec times[2] = {{timeStamp, 0}, {timeStamp, 0}};
        ::utimensat(AT_FDCWD, output.c_str(), times, 0);
    }
    if (w.removalChosen) {
        RemovalResult removal{RemovalOutcome::Kept, 0};
        if (directorySync != 0) {
            ReportSourceKept(source, output, w.mode,
                             "削除していません。出力をﾃﾞｨｽｸに確定できませんでした (" +
                                 platform::ErrorText(directorySync) + ")");
        } else {
            removal = RemoveSource(source, s.RadioDelete, &w.opened, m_cancelled);
            if (removal.outcome != RemovalOutcome::Removed) {
                ReportSourceKept(source, output, w.mode, RemovalFailureText(removal));
            }
        }
        if (removal.outcome == RemovalOutcome::WipeCancelled) {
            // The file itself is done; nothing more is done for it.
            return Processed(done, m_job.Cancel != engine::CancelRequest::SkipFile);
        }
    }
    // The archive, plaintext of the source, goes (overwritten first when
    // wiping was chosen).
    w.archive.Remove();
    if (w.mode == kDecrypt && s.cbComp) {
        // The members may meet names that outputs of the group get.
        if (FlushGroup() != 0) {
            return {done, {kJobWriteFailed, m_report.cause, {}, {}}, true};
        }
        switch (m_stage.LhaExpand(m_host, output, w.outputDirectory, s.CBAutoRen, m_cancelled)) {
        case StageResult::Done:
            break;
        case StageResult::Failed:
            ++m_report.expansionsFailed;
            break;
        case StageResult::Cancelled:
            m_host.ShowMessage("\"" + output.native() +
                                   "\"の展開を中止しました\n復号化したﾌｧｲﾙはそのまま残っています",
                               kExpandCancelledCaption, MessageIcon::Exclamation,
                               MessageButtons::Ok);
            if (m_job.Cancel != engine::CancelRequest::SkipFile) {
                return Processed(done, true);
            }
            break;
        }
    }
    return Processed(done, false);
}

} // namespace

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

FileJobResult RunFileJob(JobHost& host, JobReport& report, int workers)
{
    return RunFileJob(host, ArchiverCompressionStage(), report, workers);
}

FileJobResult RunFileJob(JobHost& host, CompressionStage& stage, JobReport& report, int workers)
{
    report = JobReport{};
    FileJobRun run(host, stage, report, std::max(workers, 1));
    report.code = run.Run();
    return report.code;
}

} // namespace tessaro::container
