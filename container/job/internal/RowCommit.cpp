// The end of one row of a file job: its output checked (synced, and read
// back before a source goes), then put in place with the row and the source
// removed as chosen and a decrypted archive expanded.

#include "RowSteps.h"

#include "FileJobTexts.h"
#include "container/format/ContainerCheck.h"
#include "platform/ErrorText.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace tessaro::container::filejob {

std::optional<RowEnd> RowSteps::CheckOutput(RowWork& w, RowRunner& runner)
{
    const JobSettings& s = w.settings;
    // Before a source is removed after an encryption, the container must be
    // on the disk and give back exactly the bytes it was made from.
    w.removalChosen = s.RadioDelete != RemovalChoice::Keep;
    w.removesSource = w.removalChosen && !IsReadOnlyFile(w.source);
    // A decrypted archive is expanded by its name, and a decryption without
    // header may stay unconfirmed: those outputs are synced and named at once.
    w.grouped =
        !w.removalChosen && !(w.direction == Direction::Decrypt && (s.cbComp || !w.withHeader));
    if (w.grouped) {
        return std::nullopt; // synced with the group
    }
    const bool check = w.direction == Direction::Encrypt && w.removesSource;
    PendingOutput& pending = *w.pending;
    if (const int rc = runner.waitForDisk([&pending, check] { return pending.Sync(check); });
        rc != 0) {
        return FailRow(FileJobResult::WriteFailed, w.output, rc);
    }
    if (!check) {
        return std::nullopt;
    }
    // The container holds the input: the source itself, or its archive.
    const ContainerCheck result =
        CheckContainer(pending.TempPath(), w.InputFd(), w.withHeader ? &w.file : nullptr, m_run.key,
                       runner.job, runner.host);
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
        switch (m_run.stage.CompareArchive(w.input, w.source, runner.cancelled)) {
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

void RowSteps::ReportSourceKept(const std::filesystem::path& source,
                                const std::filesystem::path& output, Direction direction,
                                const std::string& why)
{
    ++m_run.report.sourcesKept;
    m_run.host.ShowMessage("\"" + source.native() + "\"は" + why + "\n" +
                               (direction == Direction::Encrypt ? "暗号化" : "復号化") +
                               "は済んでいます: \"" + output.native() + "\"",
                           kRemovalErrorCaption, MessageIcon::Exclamation, MessageButtons::Ok);
}

RowEnd RowSteps::CommitToGroup(RowWork& w, RowOutcome done)
{
    const JobSettings& s = w.settings;
    FileList& list = m_run.host.List();
    if (w.direction == Direction::Decrypt && s.CBTimeStamp && !s.cbComp) {
        const struct timespec times[2] = {{w.file.TimeStamp, 0}, {w.file.TimeStamp, 0}};
        ::futimens(w.pending->Fd(), times);
    }
    m_run.group.Add(std::move(w.pending), uint64_t(std::max<int64_t>(w.file.RegisteredSize, 0)));
    w.restore.Dismiss();
    RowReason placed;
    placed.cause.path = w.output;
    m_run.host.RowDone(list.Row(w.row), done, placed);
    list.RemoveRow(w.row);
    w.archive.Remove();
    if (m_run.group.Full() && m_run.FlushGroup() != 0) {
        // The row is heard of and gone; the run ends with the failure.
        return {done, {FileJobResult::WriteFailed, m_run.report.cause, {}, {}}, true};
    }
    m_run.group.WriteAhead(m_run.waiter);
    return Processed(done, false);
}

std::optional<RowEnd> RowSteps::RemoveChosenSource(RowWork& w, int directorySync, RowOutcome done)
{
    RemovalResult removal{RemovalOutcome::Kept, 0};
    if (directorySync != 0) {
        ReportSourceKept(w.source, w.output, w.direction,
                         "削除していません。出力をﾃﾞｨｽｸに確定できませんでした (" +
                             platform::ErrorText(directorySync) + ")");
    } else {
        removal = RemoveSource(w.source, w.settings.RadioDelete, &w.opened, m_run.cancelled);
        if (removal.outcome != RemovalOutcome::Removed) {
            ReportSourceKept(w.source, w.output, w.direction, RemovalFailureText(removal));
        }
    }
    if (removal.outcome == RemovalOutcome::WipeCancelled) {
        // The file itself is done; nothing more is done for it.
        return Processed(done, m_run.job.Cancel != engine::CancelRequest::SkipFile);
    }
    return std::nullopt;
}

RowEnd RowSteps::ExpandDecryptedArchive(RowWork& w, RowOutcome done)
{
    const std::filesystem::path& output = w.output;
    // The members may meet names that outputs of the group get.
    if (m_run.FlushGroup() != 0) {
        return {done, {FileJobResult::WriteFailed, m_run.report.cause, {}, {}}, true};
    }
    switch (m_run.stage.LhaExpand(m_run.host, output, w.outputDirectory, w.settings.CBAutoRen,
                                  m_run.cancelled)) {
    case StageResult::Done:
        break;
    case StageResult::Failed:
        ++m_run.report.expansionsFailed;
        break;
    case StageResult::Cancelled:
        m_run.host.ShowMessage(
            "\"" + output.native() + "\"の展開を中止しました\n復号化したﾌｧｲﾙはそのまま残っています",
            kExpandCancelledCaption, MessageIcon::Exclamation, MessageButtons::Ok);
        if (m_run.job.Cancel != engine::CancelRequest::SkipFile) {
            return Processed(done, true);
        }
        break;
    }
    return Processed(done, false);
}

RowEnd RowSteps::CommitOutput(RowWork& w)
{
    const JobSettings& s = w.settings;
    const std::filesystem::path& source = w.source;
    const std::filesystem::path& output = w.output;
    w.status.Clear();
    const RowOutcome done =
        w.direction == Direction::Encrypt ? RowOutcome::Encrypted : RowOutcome::Decrypted;
    if (w.grouped) {
        return CommitToGroup(w, done);
    }
    if (const int rc = w.pending->Commit(); rc != 0) {
        return FailRow(FileJobResult::WriteFailed, output, rc);
    }
    m_run.host.OutputNamed(output);
    // Without header nothing but the count byte tells a wrong key: the
    // output stays as the format has it, but the container and its row stay
    // too, and the user is told why.
    if (w.direction == Direction::Decrypt && !w.withHeader) {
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
        w.removesSource
            ? m_run.waiter.Wait(m_run.host, [&committed] { return committed.SyncDirectory(); })
            : 0;

    const int32_t timeStamp = w.file.TimeStamp;
    w.restore.Dismiss();
    RowReason placed;
    placed.cause.path = output;
    FileList& list = m_run.host.List();
    m_run.host.RowDone(list.Row(w.row), done, placed);
    list.RemoveRow(w.row);

    if (w.direction == Direction::Decrypt && w.withHeader && s.CBTimeStamp && !s.cbComp) {
        const struct timespec times[2] = {{timeStamp, 0}, {timeStamp, 0}};
        ::utimensat(AT_FDCWD, output.c_str(), times, 0);
    }
    if (w.removalChosen) {
        if (const auto end = RemoveChosenSource(w, directorySync, done)) {
            return *end;
        }
    }
    // The archive, plaintext of the source, goes (overwritten first when
    // wiping was chosen).
    w.archive.Remove();
    if (w.direction == Direction::Decrypt && s.cbComp) {
        return ExpandDecryptedArchive(w, done);
    }
    return Processed(done, false);
}

} // namespace tessaro::container::filejob
