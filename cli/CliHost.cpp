/*
 * Answers a running file job on a command line and turns what it reports into lines on standard
 * error and, for scripts, porcelain lines. A processed row needs two events before its line: the
 * row is done, and its output has its name. They may come in either order, so m_namedOutputs and
 * m_awaitingName hold whichever came first until the other arrives. A row whose output was named
 * first then waits in m_processed until the next row starts, when the fate of its source can be
 * looked up on disk. Finish must follow the run, since it prints what is still held.
 */
#include "CliHost.h"

#include "Porcelain.h"
#include "TreeOutput.h"

#include "base/SecretText.h"
#include "container/job/ArchiverLibrary.h"

#include <cmath>
#include <sys/stat.h>

namespace tessaro::cli {

// The type a signal handler may write. Nothing here sets it back, so one signal holds for the rest
// of the process.
volatile std::sig_atomic_t CliHost::s_interrupted = 0;

// Copies the settings, key text included, so that RunCli can clear its own copy right after. The
// row count is taken now because processed rows leave the list, and the total would shrink during
// the run.
CliHost::CliHost(container::FileList& list, const container::JobSettings& settings,
                 bool showProgress)
    : m_list(list), m_settings(settings), m_progress(showProgress), m_rowCount(list.Count())
{
}

CliHost::~CliHost()
{
    base::ClearSecret(m_settings.EditKeyText);
}

void CliHost::RowStarted(const container::FileRow& row)
{
    // Must come before this row's RowDone, which may put its own row into m_processed and would
    // overwrite the one held there.
    FlushProcessed();
    m_current = &row;
    ++m_rowsStarted;
    m_started = std::chrono::steady_clock::now();
}

namespace {

// Why a row was passed over, in a few words.
std::string PassedOverText(container::RowOutcome outcome, const container::RowReason& reason)
{
    using container::RowOutcome;
    // RowDone words the processed, failed and stopped outcomes itself, so they do not get here.
    switch (outcome) {
    case RowOutcome::NotSelected:
        return "選択されていません";
    case RowOutcome::ContainerExcluded:
        return "QAVファイルは対象外";
    case RowOutcome::NotContainer:
        return "QAVファイルのみ";
    case RowOutcome::NameSkipped:
        return "同名のファイルが存在します (" + Escaped(reason.cause.path.filename().native()) +
               ")。--auto-rename で自動的にリネームできます";
    case RowOutcome::NameTooLong:
        return "出力ファイル名が長すぎます";
    case RowOutcome::FileCancelled:
        return "このファイルの処理を中止しました";
    case RowOutcome::Explained:
        return OneLine(reason.caption) + ": " + OneLine(reason.text);
    default:
        return {};
    }
}

} // namespace

void CliHost::PrintPassedOver(const container::FileRow& row, const std::string& reason)
{
    // RowDone has cleared the progress line already. The count below becomes Finish's result and,
    // through it, the exit status kExitPassedOver.
    std::fprintf(stderr, "スキップ: %s: %s\n", Escaped(row.FullPath()).c_str(), reason.c_str());
    ++m_passedOver;
}

std::optional<std::filesystem::path>
CliHost::OutputDirectoryFor(const std::filesystem::path& source,
                            const std::filesystem::path& chosen, std::string& why)
{
    if (!m_tree) {
        return chosen;
    }
    // `chosen` plays no part here: the tree was built with the output directory and told of each
    // row's place at registration.
    return m_tree->Place(source.native(), why);
}

void CliHost::PrintDone(const Processed& processed)
{
    ClearProgressLine();
    std::fprintf(stderr, "%s: %s\n", processed.encrypted ? "暗号化" : "復号化",
                 Escaped(processed.source).c_str());
}

void CliHost::PrintProcessed(const Processed& processed)
{
    std::string_view outcome = processed.encrypted ? kOutcomeEncrypted : kOutcomeDecrypted;
    std::string_view reason = "ok";
    struct stat st;
    // lstat looks at the name itself, so a source that is a symbolic link counts as left in place
    // even when its target is gone.
    if (m_settings.RadioDelete != container::RemovalChoice::Keep &&
        ::lstat(processed.source.c_str(), &st) == 0) {
        outcome = kOutcomeKept;
        reason = "source-kept";
    }
    // An archive expanded and gone: the files written instead are named, a
    // line each.
    if (!processed.expanded.empty() && ::lstat(processed.output.c_str(), &st) != 0) {
        // An archive that expanded into two files and was then deleted gives two lines with the
        // same source. If the archive is still there, the single line below names it instead.
        for (const std::string& written : processed.expanded) {
            PrintPorcelain(m_porcelain, outcome, processed.source, written, reason);
        }
        return;
    }
    PrintPorcelain(m_porcelain, outcome, processed.source, processed.output, reason);
    // Without --compress an archive inside a container stays as it is: say
    // what it is and how to have it expanded.
    if (!processed.encrypted && !m_settings.cbComp && container::IsLhaArchive(processed.output)) {
        std::fprintf(stderr,
                     "お知らせ: %s はLHA圧縮ﾌｧｲﾙです。--compress を付けて復号すると展開します\n",
                     Escaped(processed.output).c_str());
    }
}

void CliHost::FlushProcessed()
{
    if (m_processed) {
        PrintProcessed(*m_processed);
        m_processed.reset();
    }
}

void CliHost::OutputNamed(const std::filesystem::path& output)
{
    // Matched by the exact path text, so RowDone's cause.path and this path must be spelled alike.
    const auto waiting = m_awaitingName.find(output.native());
    if (waiting == m_awaitingName.end()) {
        // After its row: a file the decrypted archive expanded into.
        if (m_processed && !m_processed->encrypted && m_settings.cbComp &&
            output.native() != m_processed->output) {
            m_processed->expanded.push_back(output.native());
        } else {
            // Its row is not done yet; RowDone takes the name out again.
            m_namedOutputs.insert(output.native());
        }
        return;
    }
    // Both lines are printed before the erase, which destroys the entry they read.
    PrintDone(waiting->second);
    PrintProcessed(waiting->second);
    m_awaitingName.erase(waiting);
}

void CliHost::RowDone(const container::FileRow& row, container::RowOutcome outcome,
                      const container::RowReason& reason)
{
    using container::RowOutcome;
    // Reset first, so that a later SetProgress cannot read a row that is leaving the list.
    m_current = nullptr;
    ++m_rowsDone;
    ClearProgressLine();
    switch (outcome) {
    case RowOutcome::Encrypted:
    case RowOutcome::Decrypted: {
        // For a processed row reason.cause.path is the output's path, the key by which RowDone and
        // OutputNamed find each other.
        Processed processed{
            outcome == RowOutcome::Encrypted, row.FullPath(), reason.cause.path.native(), {}};
        // Named already: the line comes once the source's removal is done.
        // Else it waits for the name.
        if (m_namedOutputs.erase(processed.output) > 0) {
            PrintDone(processed);
            m_processed = std::move(processed);
        } else {
            // The map's pair builds its key before its value, so the path is copied before the
            // move empties `processed`.
            m_awaitingName.emplace(processed.output, std::move(processed));
        }
        return; // the row goes
    }
    case RowOutcome::Failed:
    case RowOutcome::Stopped:
        if (s_interrupted) {
            std::fprintf(stderr, "中止: %s (処理せずに残しています)\n",
                         Escaped(row.FullPath()).c_str());
        } else if (outcome == RowOutcome::Failed) {
            std::fprintf(stderr, "エラー: %s\n", Escaped(row.FullPath()).c_str());
        } else {
            PrintPassedOver(row, "中止しました");
        }
        break;
    default:
        PrintPassedOver(row, PassedOverText(outcome, reason));
        break;
    }
    // A row stopped without a signal reads as skipped on standard error, yet its porcelain outcome
    // is failed.
    const bool failed = outcome == RowOutcome::Failed || outcome == RowOutcome::Stopped;
    // Nothing was written: the output stays empty, also where the name was
    // taken (by a file that is not this run's).
    PrintPorcelain(m_porcelain, failed ? kOutcomeFailed : kOutcomeSkipped, row.FullPath(), "",
                   failed && s_interrupted ? "interrupted" : RowReasonCode(outcome, reason));
    // Finish reports listed rows missing from this set as not reached. Processed rows returned
    // above and need no entry.
    m_named.insert(&row);
}

void CliHost::SetStatusText(std::string_view) {}

void CliHost::ShowNotice(std::string_view text, std::string_view caption)
{
    ClearProgressLine();
    std::fprintf(stderr, "%s: %s\n", OneLine(caption).c_str(), OneLine(text).c_str());
}

int CliHost::ShowMessage(std::string_view text, std::string_view caption, container::MessageIcon,
                         container::MessageButtons buttons)
{
    ClearProgressLine();
    std::fprintf(stderr, "%s: %s\n", OneLine(caption).c_str(), OneLine(text).c_str());
    // Nobody to ask: never force an unknown format, never say yes.
    switch (buttons) {
    case container::MessageButtons::Ok:
        return container::mrOk;
    case container::MessageButtons::OkCancel:
        return container::mrCancel;
    case container::MessageButtons::YesNo:
        return container::mrNo;
    }
    // Only a value outside the cases above gets here.
    return container::mrCancel;
}

std::optional<std::string> CliHost::AskOutputName(const std::string&)
{
    return std::nullopt; // the row's line says why it stays
}

void CliHost::ClearProgressLine()
{
    m_progress.Clear();
}

void CliHost::SetProgress(int position)
{
    if (!m_progress.Enabled() || !m_current) {
        return;
    }
    if (position <= 0) {
        ClearProgressLine();
        return;
    }
    const double total = double(m_current->file->RegisteredSize);
    const std::string name = Escaped(m_current->caption);
    ProgressState state;
    state.percent = position;
    state.fileNumber = m_rowsStarted;
    state.fileCount = m_rowCount;
    // An estimate from the percentage: position 25 of a 200000 byte file gives 50000 bytes.
    state.doneBytes = total * position / 100.0;
    state.totalBytes = total;
    state.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    state.name = name;
    m_progress.Draw(state);
}

void CliHost::SetRunProgress(uint64_t done, uint64_t total)
{
    // A total of 0 would divide by zero below.
    if (!m_progress.Enabled() || total == 0) {
        return;
    }
    ProgressState state;
    // Whole percent, capped in case `done` passes `total`: 300 of 1200 gives 25, while 1300 of
    // 1200 gives 108 and is drawn as 100.
    state.percent = int(std::min<uint64_t>(done * 100 / total, 100));
    state.fileNumber = m_rowsDone;
    state.fileCount = m_rowCount;
    state.doneBytes = double(done);
    state.totalBytes = double(total);
    state.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_runStarted).count();
    m_progress.Draw(state);
}

void CliHost::ProcessEvents()
{
    // Without a current job there is nothing to cancel; the flag stays set, so the next pass that
    // has a job stops the run.
    if (s_interrupted && m_job) {
        m_job->Cancel =
            engine::CancelRequest::StopAll; // stop the whole run; the stream removes its output
    }
}

// Call once, after the job has returned: a second call would print the unreached rows again. Those
// rows, and the ones whose output got no name, are printed but not counted in the result.
int CliHost::Finish()
{
    ClearProgressLine();
    // The last row has no RowStarted after it that would print its line.
    FlushProcessed();
    // Processed, but the run ended before their outputs got their names:
    // nothing of theirs is there.
    for (const auto& [output, processed] : m_awaitingName) {
        std::fprintf(stderr, "エラー: %s (出力\"%s\"を確定できませんでした)\n",
                     Escaped(processed.source).c_str(), Escaped(output).c_str());
        PrintPorcelain(m_porcelain, kOutcomeFailed, processed.source, "", "write-failed");
    }
    m_awaitingName.clear();
    for (int i = 0; i < m_list.Count(); ++i) {
        const auto& row = m_list.Row(i);
        if (!m_named.contains(&row)) {
            std::fprintf(stderr, "未処理: %s\n", Escaped(row.FullPath()).c_str());
            PrintPorcelain(m_porcelain, kOutcomeSkipped, row.FullPath(), "", "not-reached");
        }
    }
    return m_passedOver;
}

} // namespace tessaro::cli
