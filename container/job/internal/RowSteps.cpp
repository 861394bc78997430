// The steps of one row of a file job in order, and the first of them, which
// talk to the user and name the output: the direction, the output's
// directory, the input, the output path and the header.

#include "RowSteps.h"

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

} // namespace

RowEnd RowSteps::ProcessRow(int row)
{
    std::unique_ptr<RowWork> work;
    if (const auto end = Front(m_run.host.List().Row(row), work)) {
        return *end;
    }
    work->row = row;
    const auto waitHere = [this](const std::function<int()>& wait) {
        return m_run.waiter.Wait(m_run.host, wait);
    };
    RowRunner runner{m_run.job, m_run.host, m_run.cancelled, waitHere};
    return Back(*work, Middle(*work, runner));
}

std::optional<RowEnd> RowSteps::Front(FileRow& row, std::unique_ptr<RowWork>& work)
{
    if (const auto end = ChooseMode(row, work)) {
        return end;
    }
    RowWork& w = *work;
    for (const auto step : {&RowSteps::ChooseOutputDirectory, &RowSteps::OpenInput,
                            &RowSteps::ChooseOutputPath, &RowSteps::PrepareHeader}) {
        if (const auto end = (this->*step)(w)) {
            return end;
        }
    }
    w.status.Show("\"" + w.input.filename().native() + "\"を処理中");
    return std::nullopt;
}

std::optional<RowEnd> RowSteps::Middle(RowWork& w, RowRunner& runner)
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

RowEnd RowSteps::Back(RowWork& w, const std::optional<RowEnd>& middleEnd)
{
    if (!middleEnd) {
        return CommitOutput(w);
    }
    if (middleEnd->showMessage) {
        w.status.Clear();
        m_run.host.ShowMessage(middleEnd->reason.text, middleEnd->reason.caption,
                               MessageIcon::Exclamation, MessageButtons::Ok);
    }
    return *middleEnd;
}

bool RowSteps::NameTaken(const std::filesystem::path& path)
{
    // A row under way gets this name unless it fails: as in a run of one row
    // after the other, what it leaves decides.
    if (m_beside && m_beside->FinishHolderOf(path)) {
        return true; // the row is never heard of
    }
    return m_run.group.Holds(path) || PathExists(path);
}

RowEnd RowSteps::PassOverWithMessage(std::string_view text, std::string_view caption)
{
    m_run.host.ShowMessage(text, caption, MessageIcon::Exclamation, MessageButtons::Ok);
    return PassOverExplained(caption, text);
}

std::optional<RowEnd> RowSteps::ChooseMode(FileRow& r, std::unique_ptr<RowWork>& work)
{
    const JobSettings& s = m_run.settings;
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
    work = std::make_unique<RowWork>(m_run.host, s, direction, !s.CBNoHeader, *r.file,
                                     s.RadioDelete == RemovalChoice::Wipe);
    return std::nullopt;
}

std::optional<RowEnd> RowSteps::ChooseOutputDirectory(RowWork& w)
{
    const JobSettings& s = m_run.settings;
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
    const auto place = m_run.host.OutputDirectoryFor(w.source, s.EditOutDir, why);
    if (!place) {
        return PassOverWithMessage("\"" + w.source.native() + "\"の出力先に書き込めません\n" + why,
                                   kOutputPlaceCaption);
    }
    w.outputDirectory = *place;
    return std::nullopt;
}

std::optional<RowEnd> RowSteps::OpenInput(RowWork& w)
{
    const JobSettings& s = m_run.settings;
    // The source, open from here to its removal: the read-back reads this
    // very file, and the removal step makes sure it is still this file,
    // unchanged.
    if (const int rc = w.opened.Open(w.source); rc != 0) {
        return rc == OpenedSource::kNotRegular
                   ? FailRow(FileJobResult::ReadFailed, w.source, 0, std::string(kNotRegularText))
                   : FailRow(FileJobResult::ReadFailed, w.source, rc);
    }
    // A cancel command given between two files counts for the next one.
    m_run.job.Cancel = engine::CancelRequest::None;

    // The input: the source, or its archive when compressing.
    w.input = w.source;
    if (s.cbComp && w.direction == Direction::Encrypt) {
        switch (m_run.stage.LhaCompress(m_run.host, m_run.scratch.path(), w.source, w.archive.path,
                                        m_run.cancelled)) {
        case StageResult::Done:
            break;
        case StageResult::Failed:
            w.archive.path.clear(); // the stage made none
            return FailRow(FileJobResult::ArchiverFailed, w.source, 0);
        case StageResult::Cancelled:
            w.archive.path.clear();
            return Cancelled(m_run.job);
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

std::optional<RowEnd> RowSteps::ChooseOutputPath(RowWork& w)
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
        if (file.Version != 1 || file.KeyCheck[0] != m_run.keyCheck[0] ||
            file.KeyCheck[1] != m_run.keyCheck[1]) {
            return FailRow(FileJobResult::WrongKey, w.source, 0);
        }
        if (file.Flags >= qav::kFlagsUnknownFrom &&
            m_run.host.ShowMessage(kFormatQuestionText, kFormatQuestionCaption,
                                   MessageIcon::Information, MessageButtons::OkCancel) != mrOk) {
            return PassOverExplained(kFormatQuestionCaption, kFormatQuestionText);
        }
        w.output = w.outputDirectory / OutputNameFromHeader(file.GetFileName(m_run.key), w.source);
    } else {
        w.output = HeaderlessOutputPath(w.source, w.outputDirectory);
    }
    w.output = FitLastComponent(w.output);
    if (!FitsFileSystemLimits(w.output)) {
        return PassOver(RowOutcome::NameTooLong, w.output);
    }
    const OutputNameQuestion ask = [this](const std::string& offered) {
        return m_run.host.AskOutputName(offered);
    };
    const container::NameTaken taken = [this](const std::filesystem::path& path) {
        return NameTaken(path);
    };
    switch (ResolveNameCollision(w.output, m_run.settings.CBAutoRen, ask, taken)) {
    case kNameFree:
        if (m_beside) {
            m_beside->Hold(w.output);
        }
        break;
    case kNameSkipped:
        return PassOver(RowOutcome::NameSkipped, w.output);
    default:
        return PassOver(RowOutcome::NameTooLong, w.output);
    }
    return std::nullopt;
}

std::optional<RowEnd> RowSteps::PrepareHeader(RowWork& w)
{
    if (w.direction != Direction::Encrypt) {
        return std::nullopt;
    }
    const JobSettings& s = m_run.settings;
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
    file.KeyCheck[0] = m_run.keyCheck[0];
    file.KeyCheck[1] = m_run.keyCheck[1];
    file.Fixed1 = qav::kFixedValue;
    file.Fixed2 = qav::kFixedValue;
    file.TimeStamp = ClampToInt32(file.RegisteredTime);
    file.DataLength = ClampToInt32(w.inputSize);
    file.SetFileName(platform::Utf8ToCp932(w.input.filename().native()));
    // The name does not survive the trip through the header (or the
    // archive): say now what it will come back as.
    if (w.withHeader || s.cbComp) {
        if (const auto back = ChangedName(w.source, w.output, s.cbComp)) {
            m_run.host.ShowNotice("\"" + w.source.native() +
                                      "\"のﾌｧｲﾙ名はﾍｯﾀﾞにそのまま保存できません\n復号すると\"" +
                                      *back + "\"になります",
                                  kNameNoticeCaption);
        }
    }
    return std::nullopt;
}

} // namespace tessaro::container::filejob
