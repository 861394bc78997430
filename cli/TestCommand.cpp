#include "TestCommand.h"

#include "CliApp.h"
#include "CliHost.h"
#include "CliRegistrationHost.h"
#include "Porcelain.h"
#include "ProgressLine.h"

#include "base/SecretText.h"
#include "container/durable/WorkerPool.h"
#include "container/format/QavFormat.h"
#include "container/format/QavHeader.h"
#include "container/job/ContainerVerify.h"
#include "container/job/FileJob.h"
#include "container/job/ResultMessages.h"
#include "container/registration/FileList.h"
#include "container/registration/Registration.h"
#include "engine/KeyMaterial.h"
#include "platform/FileIo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::cli {
namespace {

// The progress of the checks on a terminal, drawn once a check lasts; the
// signal handlers' flag stops it.
class TerminalProgress final : public container::VerifyProgress
{
public:
    TerminalProgress(bool draw, const std::string& path, int fileNumber, int fileCount)
        : m_line(draw), m_name(Escaped(std::filesystem::path(path).filename().native())),
          m_fileNumber(fileNumber), m_fileCount(fileCount),
          m_started(std::chrono::steady_clock::now())
    {
    }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void SetProgress(int percent) override
    {
        using namespace std::chrono;
        const auto now = steady_clock::now();
        if (!m_line.Enabled() || percent == m_shown || now - m_started < milliseconds(300)) {
            return;
        }
        m_shown = percent;
        ProgressState state;
        state.percent = percent;
        state.fileNumber = m_fileNumber;
        state.fileCount = m_fileCount;
        // The time left, from the share done.
        state.doneBytes = percent;
        state.totalBytes = 100;
        state.bytes = false;
        state.seconds = duration<double>(now - m_started).count();
        state.name = m_name;
        m_line.Draw(state);
    }
    void SetFileNumber(int fileNumber) { m_fileNumber = fileNumber; }
    bool Cancelled() override { return CliHost::s_interrupted != 0; }
    void Clear() { m_line.Clear(); }

private:
    ProgressLine m_line;
    std::string m_name;
    int m_fileNumber;
    int m_fileCount;
    std::chrono::steady_clock::time_point m_started;
    int m_shown = -1;
};

// Whether a file found in a directory is taken for a container: it starts
// with "QAV" (a cut one included) or bears the containers' extension.
bool LooksLikeContainer(const container::FileRow& row)
{
    if (row.IsContainer()) {
        return true;
    }
    std::string name = row.caption;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    if (name.ends_with(container::qav::kContainerExtension)) {
        return true;
    }
    // What became a FIFO or device since the listing is never waited on: it
    // is checked, and its check says what it is.
    char magic[3] = {};
    int error = 0;
    const base::UniqueFd file = platform::OpenRegularFile(row.FullPath().c_str(), error);
    if (file.get() < 0) {
        return error == platform::kNotRegularFile;
    }
    return platform::ReadFull(file.get(), magic, 3) == 3 && std::memcmp(magic, "QAV", 3) == 0;
}

// The exit status of one file's outcome; higher ranks win.
struct Severity
{
    int status;
    int rank;
};

Severity SeverityOf(container::VerifyOutcome outcome)
{
    using container::VerifyOutcome;
    switch (outcome) {
    case VerifyOutcome::Sound:
        return {kExitOk, 0};
    case VerifyOutcome::WrongKey:
        return {container::ExitStatusOf(container::FileJobResult::WrongKey), 1};
    case VerifyOutcome::Damaged:
        return {kExitPassedOver, 2};
    case VerifyOutcome::ReadError:
        return {container::ExitStatusOf(container::FileJobResult::ReadFailed), 3};
    case VerifyOutcome::NoMemory:
        return {container::ExitStatusOf(container::FileJobResult::NoMemory), 3};
    case VerifyOutcome::NoArchiver:
        return {container::ExitStatusOf(container::FileJobResult::ArchiverFailed), 3};
    case VerifyOutcome::Cancelled:
        return {kExitInterrupted, 4};
    }
    return {kExitPassedOver, 2};
}

void PrintResult(const std::string& path, const container::VerifyResult& result, bool compressed)
{
    using container::VerifyOutcome;
    switch (result.outcome) {
    case VerifyOutcome::Sound:
        std::fprintf(stderr, "正常: %s%s\n", Escaped(path).c_str(),
                     compressed ? " (圧縮ﾌｧｲﾙの長さとCRCも正常)" : "");
        return;
    case VerifyOutcome::WrongKey:
        std::fprintf(stderr, "鍵が違います: %s\n", Escaped(path).c_str());
        return;
    case VerifyOutcome::Damaged:
        std::fprintf(stderr, "破損: %s: %s\n", Escaped(path).c_str(), OneLine(result.text).c_str());
        return;
    case VerifyOutcome::Cancelled:
        std::fprintf(stderr, "中止: %s\n", Escaped(path).c_str());
        return;
    default:
        std::fprintf(stderr, "エラー: %s: %s\n", Escaped(path).c_str(),
                     OneLine(result.text).c_str());
        return;
    }
}

void Worsen(Severity& worst, container::VerifyOutcome outcome)
{
    const Severity severity = SeverityOf(outcome);
    if (severity.rank > worst.rank) {
        worst = severity;
    }
}

// Whether a row is checked: a file found in a directory only when it looks
// like a container, a file named on the command line always.
bool ToBeChecked(const container::FileRow& row, const std::set<std::string>& named,
                 const container::VerifyOptions& verify)
{
    return !verify.withHeader || named.contains(row.FullPath()) || LooksLikeContainer(row);
}

void ReportNotContainer(const std::string& path, std::FILE* porcelain)
{
    std::fprintf(stderr, "スキップ: %s: QAVﾌｧｲﾙではありません\n", Escaped(path).c_str());
    PrintPorcelain(porcelain, kOutcomeSkipped, path, "", "not-container");
}

void ReportUnreached(const std::string& path, std::FILE* porcelain)
{
    std::fprintf(stderr, "未検査: %s\n", Escaped(path).c_str());
    PrintPorcelain(porcelain, kOutcomeSkipped, path, "", "interrupted");
}

void ReportChecked(const std::string& path, const container::VerifyResult& result,
                   const container::VerifyOptions& verify, std::FILE* porcelain, Severity& worst)
{
    PrintResult(path, result, verify.compressed);
    const bool sound = result.outcome == container::VerifyOutcome::Sound;
    PrintPorcelain(porcelain, sound ? kOutcomeTested : kOutcomeFailed, path, "", result.code);
    Worsen(worst, result.outcome);
}

// One check handed to a worker. `state` is written by the worker and read by
// the run's thread once it says Done.
struct CheckOnWorker
{
    enum State
    {
        Waiting,
        Unreached, // the run was interrupted before the check began
        Done,
    };
    std::string path;
    container::VerifyResult result;
    std::atomic<int> state{Waiting};
};

// Only the stop: the whole run's progress is drawn by the run's thread.
class StopOnInterrupt final : public container::VerifyProgress
{
public:
    bool Cancelled() override { return CliHost::s_interrupted != 0; }
};

// The checks of `list` on `jobs` workers; what was found is told on the
// run's thread in the order of the list, as a check of one file after the
// other tells it. Each worker reads one container at a time through the
// check's own buffer.
void CheckOnWorkers(const container::FileList& list, const std::set<std::string>& named,
                    const container::VerifyOptions& verify, const engine::KeyMaterial& key,
                    const engine::KeyCheck& keyCheck, int jobs, bool draw, std::FILE* porcelain,
                    Severity& worst)
{
    // Rows passed over are told in their place among the checked ones.
    std::vector<std::unique_ptr<CheckOnWorker>> checks;
    std::vector<int> order; // per row: its check, or -1 when it was passed over
    {
        container::WorkerPool pool(jobs);
        for (int i = 0; i < list.Count(); ++i) {
            const container::FileRow& row = list.Row(i);
            order.push_back(-1);
            // Told when its turn comes.
            if (!ToBeChecked(row, named, verify)) {
                continue;
            }
            order.back() = int(checks.size());
            auto check = std::make_unique<CheckOnWorker>();
            check->path = row.FullPath();
            CheckOnWorker* c = check.get();
            checks.push_back(std::move(check));
            pool.Submit([c, &verify, &key, &keyCheck] {
                if (CliHost::s_interrupted != 0) {
                    c->state.store(CheckOnWorker::Unreached, std::memory_order_release);
                    return;
                }
                StopOnInterrupt stop;
                c->result =
                    container::VerifyContainer(c->path, verify, key, keyCheck, nullptr, stop);
                c->state.store(CheckOnWorker::Done, std::memory_order_release);
            });
        }
        size_t told = 0;
        TerminalProgress progress(draw, "", 0, int(checks.size()));
        for (int i = 0; i < list.Count(); ++i) {
            const int k = order[size_t(i)];
            if (k < 0) {
                ReportNotContainer(list.Row(i).FullPath(), porcelain);
                continue;
            }
            CheckOnWorker& c = *checks[size_t(k)];
            pool.WaitUntil(
                [&c] { return c.state.load(std::memory_order_acquire) != CheckOnWorker::Waiting; },
                [&] {
                    if (!checks.empty()) {
                        progress.SetFileNumber(int(told));
                        progress.SetProgress(int(told * 100 / checks.size()));
                    }
                });
            progress.Clear();
            ++told;
            if (c.state.load(std::memory_order_acquire) == CheckOnWorker::Unreached) {
                ReportUnreached(c.path, porcelain);
            } else {
                ReportChecked(c.path, c.result, verify, porcelain, worst);
            }
        }
    }
}

// What the check of each file takes from the settings.
container::VerifyOptions VerifyOptionsOf(const container::JobSettings& s)
{
    container::VerifyOptions verify;
    verify.withHeader = !s.CBNoHeader;
    verify.compressed = s.cbComp;
    verify.fealRounds = container::FealRoundsOf(s.ComboBoxFeal);
    verify.chainMode = int(s.RadioChain) + 1;
    verify.feal = s.CBFeal;
    verify.des = s.CBDes;
    verify.idea = s.CBIdea;
    return verify;
}

// A directory named on the command line and the rows it registered.
struct NamedDirectory
{
    std::string path;
    int first = 0;
    int end = 0;
};

// Directories with their subdirectories, duplicates once; what was named
// directly goes into `named`, to be checked whatever it is, and each
// directory named into `directories`.
void RegisterNamed(const CliOptions& options, container::FileList& list,
                   CliRegistrationHost& registration, std::set<std::string>& named,
                   std::vector<NamedDirectory>& directories)
{
    for (const std::string& path : options.paths) {
        struct stat st;
        const bool found = ::stat(path.c_str(), &st) == 0;
        const bool file = found && !S_ISDIR(st.st_mode);
        const int before = list.Count();
        container::RegisterPath(list, path, true, registration);
        for (int i = before; file && i < list.Count(); ++i) {
            named.insert(list.Row(i).FullPath());
        }
        if (found && S_ISDIR(st.st_mode)) {
            directories.push_back({path, before, list.Count()});
        }
    }
}

// Names each directory that holds no container to check (empty, or a mount
// point with nothing mounted): a check of nothing is never "all sound".
// Returns how many there are.
int ReportEmptyDirectories(const container::FileList& list,
                           const std::vector<NamedDirectory>& directories,
                           const std::set<std::string>& named,
                           const container::VerifyOptions& verify, std::FILE* porcelain)
{
    int empty = 0;
    for (const NamedDirectory& directory : directories) {
        bool any = false;
        for (int i = directory.first; i < directory.end && !any; ++i) {
            any = ToBeChecked(list.Row(i), named, verify);
        }
        if (!any) {
            std::fprintf(stderr, "スキップ: %s: 検査するQAVﾌｧｲﾙがありません\n",
                         Escaped(directory.path).c_str());
            PrintPorcelain(porcelain, kOutcomeSkipped, directory.path, "", "no-container");
            ++empty;
        }
    }
    return empty;
}

// The key and its key check, made once for every file; the exit code, after
// its message, when there is none.
std::optional<int> MakeTestKey(const container::JobSettings& s, const std::string& keyText,
                               engine::KeyMaterial& key, engine::KeyCheck& keyCheck)
{
    engine::KeyFileRead keyFile;
    keyFile.goOn = [](uint64_t, uint64_t) { return CliHost::s_interrupted == 0; };
    const engine::KeyMaterialResult keyResult =
        container::MakeRunKey(s.RadioKeyInput, keyText, s.EditKeyFile, key, &keyFile);
    if (keyResult == engine::KeyMaterialResult::FileCancelled) {
        std::fputs("中止しました\n", stderr);
        return kExitInterrupted;
    }
    if (keyResult != engine::KeyMaterialResult::Ok) {
        const auto code = keyResult == engine::KeyMaterialResult::FileUnusable
                              ? container::FileJobResult::KeyFileUnusable
                              : container::FileJobResult::KeyTextEmpty;
        const auto message = container::MessageForResult(code);
        std::fprintf(stderr, "%.*s: %.*s\n", int(message->caption.size()), message->caption.data(),
                     int(message->text.size()), message->text.data());
        if (code == container::FileJobResult::KeyFileUnusable) {
            const container::JobCause cause{s.EditKeyFile, keyFile.error, {}};
            std::fprintf(stderr, "原因: %s\n", OneLine(cause.Describe()).c_str());
        }
        return container::ExitStatusOf(code);
    }
    engine::MakeKeyCheck(key, keyCheck);
    return std::nullopt;
}

} // namespace

int RunTest(const CliOptions& options, const std::string& keyText, std::FILE* porcelain)
{
    const container::JobSettings& s = options.settings;
    const container::VerifyOptions verify = VerifyOptionsOf(s);
    if (!verify.withHeader && !verify.feal && !verify.des && !verify.idea) {
        std::fputs("アルゴリズムの指定が無効だよ\n", stderr);
        return container::ExitStatusOf(container::FileJobResult::NoAlgorithm);
    }
    container::FileList list;
    CliRegistrationHost registration(porcelain);
    std::set<std::string> named;
    std::vector<NamedDirectory> directories;
    RegisterNamed(options, list, registration, named, directories);

    container::UnlhaTestMemoryFunction archiver = nullptr;
    if (verify.compressed && list.Count() > 0) {
        archiver = container::BindArchiverTestMemory();
        if (!archiver) {
            std::fputs("UNLHAエラー: UNLHA32.DLLがロードできません\n", stderr);
            return container::ExitStatusOf(container::FileJobResult::ArchiverFailed);
        }
    }
    engine::KeyMaterial key{};
    engine::KeyCheck keyCheck{};
    if (const auto failed = MakeTestKey(s, keyText, key, keyCheck)) {
        return *failed;
    }

    const bool draw = ::isatty(STDERR_FILENO) == 1;
    const int passedOver =
        registration.count + ReportEmptyDirectories(list, directories, named, verify, porcelain);
    Severity worst{passedOver > 0 ? kExitPassedOver : kExitOk, passedOver > 0 ? 2 : 0};
    // Checks of plain containers run side by side; a compressed payload is
    // held whole in memory while it is expanded, so those go one at a time.
    const int jobs = options.jobs > 0 ? options.jobs : container::WorkerPool::UsableCpus();
    if (jobs > 1 && !verify.compressed) {
        CheckOnWorkers(list, named, verify, key, keyCheck, jobs, draw, porcelain, worst);
    }
    for (int i = 0; i < list.Count() && (jobs <= 1 || verify.compressed); ++i) {
        const container::FileRow& row = list.Row(i);
        const std::string path = row.FullPath();
        if (CliHost::s_interrupted) {
            ReportUnreached(path, porcelain);
            continue;
        }
        if (!ToBeChecked(row, named, verify)) {
            ReportNotContainer(path, porcelain);
            continue;
        }
        container::VerifyResult result;
        {
            TerminalProgress progress(draw, path, i + 1, list.Count());
            result = container::VerifyContainer(path, verify, key, keyCheck, archiver, progress);
        }
        ReportChecked(path, result, verify, porcelain, worst);
    }
    explicit_bzero(key.data(), key.size());
    if (CliHost::s_interrupted) {
        std::fputs("中止しました\n", stderr);
        return kExitInterrupted;
    }
    return worst.status;
}

} // namespace tessaro::cli
