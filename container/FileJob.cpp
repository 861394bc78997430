#include "FileJob.h"

#include "AccessFile.h"
#include "CompressionStage.h"
#include "ContainerCheck.h"
#include "JobHost.h"
#include "OutputPath.h"
#include "PendingOutput.h"
#include "QavFormat.h"
#include "SourceRemoval.h"
#include "engine/KeyMaterial.h"
#include "engine/StreamProcessor.h"
#include "platform/Cp932.h"
#include "platform/NameText.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::container {
namespace {

constexpr int kEncrypt = 0;
constexpr int kDecrypt = 1;

// The key field holds at most 32 bytes (a double-byte character counts 2).
constexpr size_t kKeyTextLimit = 32;

constexpr std::string_view kVersionErrorText = "このﾊﾞｰｼﾞｮﾝでは復号できません";
constexpr std::string_view kVersionErrorCaption = "ﾍｯﾀﾞﾊﾞｰｼﾞｮﾝｴﾗｰ";
constexpr std::string_view kFormatQuestionText =
    "このバージョンでは未対応形式です。\n強制的に処理を続けますか?";
constexpr std::string_view kFormatQuestionCaption = "ヘッダ形式エラー";
constexpr std::string_view kTooLargeCaption = "ﾌｧｲﾙサイズエラー";
constexpr std::string_view kCheckFailedCaption = "検証エラー";
constexpr std::string_view kScratchErrorCaption = "UNLHAエラー";
constexpr std::string_view kDamagedCaption = "ﾍｯﾀﾞｴﾗｰ";
constexpr std::string_view kKeyErrorCaption = "鍵入力エラー";
constexpr std::string_view kNameNoticeCaption = "ﾌｧｲﾙ名の警告";

int FealRoundsOf(int index)
{
    static constexpr int kRounds[] = {4, 8, 16, 32, 64};
    return index >= 0 && index < 5 ? kRounds[index] : 16;
}

// The private directory of a run inside the scratch directory (mode 0700),
// removed with whatever is left in it when the run ends.
class PrivateScratch final
{
public:
    PrivateScratch() = default;
    ~PrivateScratch()
    {
        if (!m_path.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_path, ec);
        }
    }
    PrivateScratch(const PrivateScratch&) = delete;
    PrivateScratch& operator=(const PrivateScratch&) = delete;

    bool Create(const std::filesystem::path& base)
    {
        std::string pattern = (base / "tessaro-XXXXXX").native();
        if (!::mkdtemp(pattern.data())) {
            return false;
        }
        m_path = pattern;
        return true;
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Deletes a row's archive from the scratch directory however the row ends.
class ArchiveGuard final
{
public:
    ~ArchiveGuard()
    {
        if (!path.empty()) {
            ::unlink(path.c_str());
        }
    }
    std::filesystem::path path;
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

// Why a key file gave no key, for the user.
std::string KeyFileProblemText(const engine::KeyFileRead& read)
{
    const auto cause = [&read] {
        return read.error != 0 ? std::string(" (") + std::strerror(read.error) + ")"
                               : std::string();
    };
    switch (read.problem) {
    case engine::KeyFileProblem::NoName:
        return "鍵ﾌｧｲﾙが指定されていません";
    case engine::KeyFileProblem::CannotOpen:
        return "開けません" + cause();
    case engine::KeyFileProblem::NotRegularFile:
        return "通常のﾌｧｲﾙではありません";
    case engine::KeyFileProblem::Empty:
        return "空のﾌｧｲﾙです";
    case engine::KeyFileProblem::TooLarge:
        return "大きすぎます (1GBまで)";
    case engine::KeyFileProblem::ReadFailed:
        return "読み込みに失敗しました" + cause();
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

// `path` with its last component shortened to the file system's limit.
std::filesystem::path FitLastComponent(const std::filesystem::path& path)
{
    const std::string name = path.filename().native();
    const std::string fitted = FitNameToLimit(name);
    return fitted == name ? path : path.parent_path() / fitted;
}

// The output directory as a merge target: its path with a "/" behind it, or
// nothing for a source given without directory.
std::filesystem::path DirectoryTarget(const std::filesystem::path& directory)
{
    std::string text = directory.native();
    if (!text.empty() && text.back() != '/') {
        text += '/';
    }
    return text;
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

// How one row ended.
struct RowOutcome
{
    enum Kind
    {
        Processed, // the row was removed from the list
        PassedOver,
        EndRun,
    } kind;
    int code = 0;
};

constexpr RowOutcome kProcessed{RowOutcome::Processed};
constexpr RowOutcome kPassOver{RowOutcome::PassedOver};
constexpr RowOutcome EndRun(int code)
{
    return {RowOutcome::EndRun, code};
}

class FileJobRun final
{
public:
    FileJobRun(JobHost& host, CompressionStage& stage) : m_host(host), m_stage(stage) {}

    int Run();

private:
    RowOutcome ProcessRow(int row);
    RowOutcome PassOverWithMessage(std::string_view text, std::string_view caption);

    JobHost& m_host;
    CompressionStage& m_stage;
    JobSettings m_settings;
    engine::KeyMaterial m_key{};
    engine::KeyCheck m_keyCheck{};
    engine::CipherJob m_job;
    PrivateScratch m_scratch;
};

int FileJobRun::Run()
{
    m_settings = m_host.Settings();
    const std::filesystem::path scratchBase = ChooseScratchDirectory();
    if (!m_settings.CBFeal && !m_settings.CBDes && !m_settings.CBIdea) {
        return kJobNoAlgorithm;
    }
    // Any other chain mode would leave the blocks as they are: a container
    // of plain text.
    if (m_settings.RadioChain != 0 && m_settings.RadioChain != 1) {
        return kJobNoAlgorithm;
    }
    if (m_settings.cbComp) {
        if (!m_stage.LoadArchiver(m_host)) {
            return kJobArchiverFailed;
        }
        if (!m_scratch.Create(scratchBase)) {
            m_host.ShowMessage("作業ディレクトリが作成できません\n" + scratchBase.native(),
                               kScratchErrorCaption, MessageIcon::Stop, MessageButtons::Ok);
            return kJobArchiverFailed;
        }
    }

    // The job is reachable from here on, so the cancel command can stop a
    // long read of a key file.
    const CurrentJobGuard current(m_host, m_job);
    m_job.Cancel = 0;
    engine::KeyFileRead keyFile;
    keyFile.goOn = [this](uint64_t done, uint64_t size) {
        if (size > 0) {
            m_host.SetProgress(int(std::min<uint64_t>(done * 100 / size, 100)));
        }
        m_host.ProcessEvents();
        return m_job.Cancel == 0;
    };
    const std::string keyText = platform::Utf8ToCp932(m_settings.EditKeyText);
    const int keyResult =
        engine::MakeKeyMaterial(m_settings.RadioKeyInput, Cp932Prefix(keyText, kKeyTextLimit),
                                m_settings.EditKeyFile, m_key, &keyFile);
    if (m_settings.RadioKeyInput == int(engine::KeyInputMethod::KeyFile)) {
        m_host.SetProgress(0);
    }
    switch (keyResult) {
    case engine::kKeyMaterialOk:
        break;
    case engine::kKeyFileCancelled: // stopped before any row: nothing done
        return kJobDone;
    case engine::kKeyFileUnusable:
        m_host.ShowNotice(keyFile.problem == engine::KeyFileProblem::NoName
                              ? KeyFileProblemText(keyFile)
                              : "鍵ﾌｧｲﾙ\"" + m_settings.EditKeyFile + "\"は使えません\n" +
                                    KeyFileProblemText(keyFile),
                          kKeyErrorCaption);
        return kJobKeyFileUnusable;
    default: // no text, or no input method chosen: no key
        return kJobKeyTextEmpty;
    }

    engine::MakeKeyCheck(m_key, m_keyCheck);
    for (int row = 0; row < m_host.RowCount(); ++row) {
        m_settings = m_host.Settings();
        const RowOutcome outcome = ProcessRow(row);
        if (outcome.kind == RowOutcome::EndRun) {
            return outcome.code;
        }
        if (outcome.kind == RowOutcome::Processed) {
            --row; // the next row has moved into this place
        }
    }
    return kJobDone;
}

RowOutcome FileJobRun::PassOverWithMessage(std::string_view text, std::string_view caption)
{
    m_host.ShowMessage(text, caption, MessageIcon::Exclamation, MessageButtons::Ok);
    return kPassOver;
}

RowOutcome FileJobRun::ProcessRow(int row)
{
    const JobSettings& s = m_settings;
    if (s.CBSelect && !m_host.RowSelected(row)) {
        return kPassOver;
    }
    const std::string typeText = m_host.RowTypeText(row);
    const bool isContainer = typeText.starts_with("QAV");
    if (!s.CBNoHeader && isContainer && typeText != qav::kTypeTextContainer) {
        return PassOverWithMessage(kVersionErrorText, kVersionErrorCaption);
    }
    int mode = kEncrypt;
    if (s.RadioSelED == 0) {
        mode = isContainer ? kDecrypt : kEncrypt;
    } else if (s.RadioSelED == 2) {
        mode = kDecrypt;
    }
    if (mode == kEncrypt && s.CBDontQav && isContainer) {
        return kPassOver;
    }
    if (mode == kDecrypt && s.CBOnlyQav && !isContainer) {
        return kPassOver;
    }

    AccessFile& file = m_host.RowFile(row);
    const std::filesystem::path source = file.Path;
    const bool withHeader = !s.CBNoHeader;

    std::filesystem::path outputDirectory;
    if (!s.RadioDirIn) {
        outputDirectory = source.parent_path();
        // A source named without directory lies in the working directory; an
        // empty directory would read as the root once a "/" is put behind it.
        if (outputDirectory.empty()) {
            outputDirectory = ".";
        }
    } else {
        std::error_code ec;
        if (s.EditOutDir.empty() || !std::filesystem::is_directory(s.EditOutDir, ec)) {
            return EndRun(kJobBadOutputDir);
        }
        outputDirectory = s.EditOutDir;
    }

    // The input: the source, or its archive when compressing.
    ArchiveGuard archive;
    std::filesystem::path input = source;
    if (s.cbComp && mode == kEncrypt) {
        if (m_stage.LhaCompress(m_host, m_scratch.path(), source, archive.path) != 0) {
            archive.path.clear(); // the stage made none
            return EndRun(kJobArchiverFailed);
        }
        input = archive.path;
    }
    int64_t inputSize = 0;
    if (mode == kEncrypt || !withHeader) {
        struct stat st;
        if (::stat(input.c_str(), &st) != 0) {
            return EndRun(kJobReadFailed);
        }
        inputSize = int64_t(st.st_size);
    }
    if (mode == kEncrypt && withHeader && inputSize > qav::kMaxDataLength) {
        // The header records the length in 32 bits: never truncate it.
        return PassOverWithMessage("\"" + source.native() +
                                       "\"は2GB以上あるため、ﾍｯﾀﾞ付きでは暗号化できません\n"
                                       "(ﾍｯﾀﾞを使用しない設定でのみ暗号化できます)",
                                   kTooLargeCaption);
    }

    // The output path.
    std::filesystem::path output = DirectoryTarget(outputDirectory);
    if (mode == kEncrypt) {
        MergeOutputPath(source, output, qav::kContainerExtension);
    } else if (withHeader) {
        if (file.Version == 1) {
            // A value this program never writes, or a payload of another
            // length than the header records, would decrypt to something
            // else than the file: nothing is written, the container stays.
            struct stat st;
            if (::stat(source.c_str(), &st) != 0) {
                return EndRun(kJobReadFailed);
            }
            const HeaderCheck damage = file.CheckHeader(int64_t(st.st_size));
            if (damage.Damaged()) {
                return PassOverWithMessage(
                    "\"" + source.native() + "\"は壊れています\n" + damage.text, kDamagedCaption);
            }
        }
        if (file.Version != 1 || file.KeyCheck[0] != m_keyCheck[0] ||
            file.KeyCheck[1] != m_keyCheck[1]) {
            return EndRun(kJobWrongKey);
        }
        if (file.Flags >= qav::kFlagsUnknownFrom &&
            m_host.ShowMessage(kFormatQuestionText, kFormatQuestionCaption,
                               MessageIcon::Information, MessageButtons::OkCancel) != kModalOk) {
            return kPassOver;
        }
        output = outputDirectory / OutputNameFromHeader(file.GetFileName(m_key), source);
    } else {
        MergeOutputPath(source, output, qav::kBareExtension);
        // Windows drops the trailing dot of "name.", leaving the bare base name.
        std::string name = output.filename().native();
        while (!name.empty() && name.back() == '.') {
            name.pop_back();
        }
        output = output.parent_path() / (IsUsableName(name) ? name : "_");
    }
    output = FitLastComponent(output);
    if (!FitsFileSystemLimits(output)) {
        return kPassOver;
    }
    const OutputNameQuestion ask = [this](const std::string& offered) {
        return m_host.AskOutputName(offered);
    };
    if (ResolveNameCollision(output, s.CBAutoRen, ask) != kNameFree) {
        return kPassOver;
    }

    engine::CipherJob& job = m_job;
    HeaderRestore restore;
    if (mode == kEncrypt) {
        restore.Save(file);
        file.Version = 1;
        file.HasKeyCheck = true;
        file.FlagBit1 = true;
        file.HasFileName = true;
        file.NameEncrypted = s.CBCryptFN;
        file.Rounds[0] = uint8_t(FealRoundsOf(s.ComboBoxFeal));
        file.Rounds[1] = 16;
        file.Rounds[2] = 8;
        file.Rounds[3] = 0;
        file.ChainMode = uint8_t(s.RadioChain + 1);
        file.SetAlgorithm(0, s.CBFeal);
        file.SetAlgorithm(1, s.CBDes);
        file.SetAlgorithm(2, s.CBIdea);
        file.SetAlgorithm(3, false);
        file.KeyCheck[0] = m_keyCheck[0];
        file.KeyCheck[1] = m_keyCheck[1];
        file.Fixed1 = qav::kFixedValue;
        file.Fixed2 = qav::kFixedValue;
        file.TimeStamp = ClampToInt32(file.RegisteredTime);
        file.DataLength = ClampToInt32(inputSize);
        file.SetFileName(platform::Utf8ToCp932(input.filename().native()));
        // The name does not survive the trip through the header (or the
        // archive): say now what it will come back as.
        if (withHeader || s.cbComp) {
            if (const auto back = ChangedName(source, output, s.cbComp)) {
                m_host.ShowNotice("\"" + source.native() +
                                      "\"のﾌｧｲﾙ名はﾍｯﾀﾞにそのまま保存できません\n復号すると\"" +
                                      *back + "\"になります",
                                  kNameNoticeCaption);
            }
        }
    }

    PendingOutput pending(output);
    if (pending.Create() != 0) {
        return EndRun(kJobWriteFailed);
    }
    if (mode == kEncrypt && withHeader &&
        file.WriteHeader(pending.TempPath(), m_key) != kWriteHeaderOk) {
        return EndRun(kJobWriteFailed);
    }

    job.Direction = mode;
    job.HasHeader = withHeader ? 1 : 0;
    job.Key = m_key;
    if (mode == kEncrypt || !withHeader) {
        job.FealRounds = FealRoundsOf(s.ComboBoxFeal);
        job.ChainMode = s.RadioChain + 1;
        job.UseFeal = s.CBFeal;
        job.UseDes = s.CBDes;
        job.UseIdea = s.CBIdea;
        job.DataLength = inputSize;
    } else {
        job.FealRounds = file.Rounds[0];
        job.ChainMode = file.ChainMode;
        job.UseFeal = (file.Algorithms & qav::kAlgorithmFeal) != 0;
        job.UseDes = (file.Algorithms & qav::kAlgorithmDes) != 0;
        job.UseIdea = (file.Algorithms & qav::kAlgorithmIdea) != 0;
        job.DataLength = file.DataLength;
        job.DataOffset = file.HeaderSize();
    }

    StatusGuard status(m_host);
    status.Show("\"" + input.filename().native() + "\"を処理中");
    switch (engine::ProcessStream(job, m_host, input, pending.TempPath())) {
    case engine::kStreamOk:
        break;
    case engine::kStreamInputFailed:
        return EndRun(kJobReadFailed);
    case engine::kStreamNoBuffer:
        return EndRun(kJobNoMemory);
    case engine::kStreamStopAll:
        return EndRun(kJobDone);
    case engine::kStreamSkipFile:
        return kPassOver;
    case engine::kStreamBadJob: // cannot happen: the header was checked
        return EndRun(kJobReadFailed);
    default: // the output cannot be opened or written
        return EndRun(kJobWriteFailed);
    }

    // Before a source is removed after an encryption, the container must be
    // on the disk and give back exactly the bytes it was made from.
    const bool removesSource = s.RadioDelete != kRemovalKeep && !IsReadOnlyFile(source);
    const bool check = mode == kEncrypt && removesSource;
    if (pending.Sync(check) != 0) {
        return EndRun(kJobWriteFailed);
    }
    if (check) {
        const ContainerCheck result = CheckContainer(
            pending.TempPath(), input, withHeader ? &file : nullptr, m_key, job, m_host);
        if (result == ContainerCheck::Cancelled) {
            return job.Cancel == 2 ? kPassOver : EndRun(kJobDone);
        }
        if (result != ContainerCheck::Match) {
            status.Clear();
            return PassOverWithMessage(
                "\"" + source.native() + "\"の暗号化結果を確認できませんでした\n" +
                    ContainerCheckText(result) + "\n元ﾌｧｲﾙは残し、暗号化ﾌｧｲﾙは作成していません",
                kCheckFailedCaption);
        }
        // Compressed: the container holds the archive, so the archive must
        // in turn give back the source.
        if (s.cbComp && !m_stage.ArchiveHolds(m_scratch.path(), input, source)) {
            status.Clear();
            return PassOverWithMessage("\"" + source.native() +
                                           "\"の暗号化結果を確認できませんでした\n圧縮ﾌｧｲﾙを展開し"
                                           "た結果が元ﾌｧｲﾙと一致しません"
                                           "\n元ﾌｧｲﾙは残し、暗号化ﾌｧｲﾙは作成していません",
                                       kCheckFailedCaption);
        }
    }
    status.Clear();
    if (pending.Commit() != 0) {
        return EndRun(kJobWriteFailed);
    }
    // Without header nothing but the count byte tells a wrong key: the
    // output stays as the format has it, but the container and its row stay
    // too, and the user is told why.
    if (mode == kDecrypt && !withHeader) {
        if (const auto doubt = HeaderlessDoubt(inputSize, job.CountByte)) {
            return PassOverWithMessage(
                "\"" + source.native() + "\"の復号結果を確認できませんでした\n" + *doubt +
                    "\n復号したﾌｧｲﾙ\"" + output.native() + "\"は残し、暗号化ﾌｧｲﾙは削除していません",
                kCheckFailedCaption);
        }
    }
    // The new name must survive a crash before the source may go.
    const bool outputDurable = !removesSource || pending.SyncDirectory() == 0;

    const int32_t timeStamp = file.TimeStamp;
    restore.Dismiss();
    m_host.RemoveRow(row);

    if (mode == kDecrypt && withHeader && s.CBTimeStamp && !s.cbComp) {
        const struct timespec times[2] = {{timeStamp, 0}, {timeStamp, 0}};
        ::utimensat(AT_FDCWD, output.c_str(), times, 0);
    }
    if (outputDurable) {
        RemoveSource(source, s.RadioDelete);
    } else {
        m_host.ShowMessage("\"" + output.native() +
                               "\"をﾃﾞｨｽｸに確定できませんでした\n元ﾌｧｲﾙは削除していません",
                           kCheckFailedCaption, MessageIcon::Exclamation, MessageButtons::Ok);
    }
    if (mode == kEncrypt && s.cbComp) {
        ::unlink(archive.path.c_str());
        archive.path.clear();
    }
    if (mode == kDecrypt && s.cbComp) {
        m_stage.LhaExpand(m_host, output, outputDirectory, s.CBAutoRen);
    }
    return kProcessed;
}

} // namespace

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

int RunFileJob(JobHost& host)
{
    return RunFileJob(host, ArchiverCompressionStage());
}

int RunFileJob(JobHost& host, CompressionStage& stage)
{
    FileJobRun run(host, stage);
    return run.Run();
}

} // namespace tessaro::container
