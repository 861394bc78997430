// The steps of one row of a file job up to and through its stream: the direction,
// the output's directory and path, the input, the header and the pending
// output, then the ciphers.

#include "FileJobRun.h"
#include "FileJobTexts.h"
#include "OutputPath.h"
#include "container/format/QavFormat.h"
#include "platform/Cp932.h"
#include "platform/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>

namespace tessaro::container::filejob {
namespace {

int32_t ClampToInt32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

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
    const Direction direction =
        DecryptsRow(s.RadioSelED, isContainer) ? Direction::Decrypt : Direction::Encrypt;
    if (direction == Direction::Encrypt && s.CBDontQav && isContainer) {
        return PassOver(RowOutcome::ContainerExcluded);
    }
    if (direction == Direction::Decrypt && s.CBOnlyQav && !isContainer) {
        return PassOver(RowOutcome::NotContainer);
    }
    work = std::make_unique<RowWork>(m_host, s, direction, !s.CBNoHeader, *r.file,
                                     s.RadioDelete == RemovalChoice::Wipe);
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
        return FailRow(FileJobResult::BadOutputDir, {}, 0, "出力ディレクトリが指定されていません");
    }
    if (::stat(s.EditOutDir.c_str(), &st) != 0) {
        return FailRow(FileJobResult::BadOutputDir, s.EditOutDir, errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return FailRow(FileJobResult::BadOutputDir, s.EditOutDir, ENOTDIR);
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
                   ? FailRow(FileJobResult::ReadFailed, w.source, 0, std::string(kNotRegularText))
                   : FailRow(FileJobResult::ReadFailed, w.source, rc);
    }
    // A cancel command given between two files counts for the next one.
    m_job.Cancel = engine::CancelRequest::None;

    // The input: the source, or its archive when compressing.
    w.input = w.source;
    if (s.cbComp && w.direction == Direction::Encrypt) {
        switch (
            m_stage.LhaCompress(m_host, m_scratch.path(), w.source, w.archive.path, m_cancelled)) {
        case StageResult::Done:
            break;
        case StageResult::Failed:
            w.archive.path.clear(); // the stage made none
            return FailRow(FileJobResult::ArchiverFailed, w.source, 0);
        case StageResult::Cancelled:
            w.archive.path.clear();
            return Cancelled(m_job);
        }
        w.input = w.archive.path;
        int error = 0;
        w.archiveFd = platform::OpenRegularFile(w.input.c_str(), error);
        if (w.archiveFd.get() < 0) {
            return error == platform::kNotRegularFile
                       ? FailRow(FileJobResult::ReadFailed, w.input, 0,
                                 std::string(kNotRegularText))
                       : FailRow(FileJobResult::ReadFailed, w.input, error);
        }
    }
    if (w.direction == Direction::Encrypt || !w.withHeader) {
        struct stat st = w.opened.status();
        if (w.archiveFd.get() >= 0 && ::fstat(w.archiveFd.get(), &st) != 0) {
            return FailRow(FileJobResult::ReadFailed, w.input, errno);
        }
        w.inputSize = int64_t(st.st_size);
    }
    if (w.direction == Direction::Encrypt && w.withHeader && w.inputSize > qav::kMaxDataLength) {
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
    if (w.direction == Direction::Encrypt) {
        w.output = DirectoryTarget(w.outputDirectory);
        MergeOutputPath(w.source, w.output, qav::kContainerExtension);
    } else if (w.withHeader) {
        if (file.Version == 1) {
            // A value this program never writes, or a payload of another
            // length than the header records, would decrypt to something
            // else than the file: nothing is written, the container stays.
            // The length is that of the file the row holds open and reads.
            const HeaderCheck damage = file.CheckHeader(int64_t(w.opened.status().st_size));
            if (damage.Damaged()) {
                return PassOverWithMessage(
                    "\"" + w.source.native() + "\"は壊れています\n" + damage.text, kDamagedCaption);
            }
        }
        if (file.Version != 1 || file.KeyCheck[0] != m_keyCheck[0] ||
            file.KeyCheck[1] != m_keyCheck[1]) {
            return FailRow(FileJobResult::WrongKey, w.source, 0);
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
            m_heldNames.insert(NormalPathText(w.output));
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
    if (w.direction != Direction::Encrypt) {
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
        return FailRow(FileJobResult::WriteFailed, w.output, rc);
    }
    // The stream writes the header with the first payload bytes.
    if (w.direction == Direction::Encrypt && w.withHeader) {
        w.header = file.HeaderBytes(m_key);
    }
    return std::nullopt;
}

std::optional<RowEnd> FileJobRun::RunCipherJob(RowWork& w, RowRunner& runner)
{
    const JobSettings& s = w.settings;
    const AccessFile& file = w.file;
    engine::CipherJob& job = runner.job;
    job.Direction = CipherDirectionOf(w.direction);
    job.HasHeader = w.withHeader ? 1 : 0;
    job.Key = m_key;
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
