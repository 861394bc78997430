// The stream of one row of a file job: the pending output, then the ciphers
// over the input. Both may run on a worker.

#include "RowSteps.h"

#include "FileJobTexts.h"
#include "container/format/QavFormat.h"

#include <cerrno>
#include <sys/stat.h>

namespace tessaro::container::filejob {
namespace {

// Why the source of a row read to its end (an encryption, a decryption
// without header) is not the file it was when the row opened it: its length
// or its modification time differ, or the stream read another length than it
// had. Nothing when it is the same. (A decryption with header reads the
// length its header records, and a container that changes meanwhile stays
// when its removal was chosen.)
std::optional<std::string> SourceChange(const RowWork& w, const engine::CipherJob& job)
{
    struct stat now;
    if (::fstat(w.opened.fd(), &now) != 0) {
        return std::string("ﾌｧｲﾙの状態を確かめられません");
    }
    const struct stat& then = w.opened.status();
    if (now.st_size != then.st_size || job.BytesRead != w.inputSize) {
        return "読み込みの間にﾌｧｲﾙの長さが変わりました (" + std::to_string(then.st_size) +
               " ﾊﾞｲﾄ → " +
               std::to_string(now.st_size != then.st_size ? int64_t(now.st_size) : job.BytesRead) +
               " ﾊﾞｲﾄ)";
    }
    if (now.st_mtim.tv_sec != then.st_mtim.tv_sec || now.st_mtim.tv_nsec != then.st_mtim.tv_nsec) {
        return std::string("読み込みの間にﾌｧｲﾙが書き換えられました");
    }
    return std::nullopt;
}

} // namespace

std::optional<RowEnd> RowSteps::CreateOutput(RowWork& w)
{
    AccessFile& file = w.file;
    // As gzip does: the output takes the permission bits of the file it is
    // made from (a container its source's, a decrypted file its container's),
    // never wider than those and never wider than a new file gets.
    w.pending = std::make_unique<PendingOutput>(w.output);
    PendingOutput& pending = *w.pending;
    if (const int rc = pending.Create(w.opened.status().st_mode & 0666); rc != 0) {
        return FailRow(FileJobResult::WriteFailed, w.output, rc);
    }
    // The stream writes the header with the first payload bytes.
    if (w.direction == Direction::Encrypt && w.withHeader) {
        w.header = file.HeaderBytes(m_run.key);
    }
    return std::nullopt;
}

std::optional<RowEnd> RowSteps::RunCipherJob(RowWork& w, RowRunner& runner)
{
    const JobSettings& s = w.settings;
    const AccessFile& file = w.file;
    engine::CipherJob& job = runner.job;
    job.Direction = CipherDirectionOf(w.direction);
    job.HasHeader = w.withHeader ? 1 : 0;
    job.Key = m_run.key;
    if (w.direction == Direction::Encrypt || !w.withHeader) {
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

    // The stream reads the input through the descriptor the row holds open
    // and writes through the pending output's own descriptor, the header
    // first.
    const engine::StreamResult streamResult =
        engine::ProcessStream(job, runner.host, w.InputFd(), w.pending->Fd(),
                              {reinterpret_cast<const uint8_t*>(w.header.data()), w.header.size()});
    const int streamError = errno;
    w.countByte = job.CountByte;
    switch (streamResult) {
    case engine::kStreamOk:
        // What was read must be the file as it was opened: a file written
        // meanwhile would give a container of neither its old nor its new
        // bytes, or another length than its header records. The row is
        // passed over as a failed check of the result is, and the run goes
        // on.
        if (const auto change = w.direction == Direction::Encrypt || !w.withHeader
                                    ? SourceChange(w, job)
                                    : std::nullopt) {
            return w.direction == Direction::Encrypt
                       ? PassOverLater("\"" + w.source.native() +
                                           "\"の暗号化結果を確認できませんでした\n" + *change +
                                           "\n元ﾌｧｲﾙは残し、暗号化ﾌｧｲﾙは作成していません",
                                       kCheckFailedCaption)
                       : PassOverLater("\"" + w.source.native() +
                                           "\"の復号結果を確認できませんでした\n" + *change +
                                           "\n暗号化ﾌｧｲﾙは残し、復号したﾌｧｲﾙは作成していません",
                                       kCheckFailedCaption);
        }
        return std::nullopt;
    case engine::kStreamInputFailed:
        return FailRow(FileJobResult::ReadFailed, w.input, streamError);
    case engine::kStreamNoBuffer:
        return FailRow(FileJobResult::NoMemory, {}, streamError);
    case engine::kStreamStopAll:
        return StopAll();
    case engine::kStreamSkipFile:
        return PassOver(RowOutcome::FileCancelled);
    case engine::kStreamBadJob: // cannot happen: the header was checked
        return EndRunWith(FileJobResult::ReadFailed);
    default: // the output cannot be opened or written
        return FailRow(FileJobResult::WriteFailed, w.output, streamError);
    }
}

} // namespace tessaro::container::filejob
