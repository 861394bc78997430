#include "CliApp.h"

#include "CliHost.h"
#include "CliOptions.h"
#include "CliRegistrationHost.h"
#include "InfoCommand.h"
#include "KeyInput.h"
#include "Porcelain.h"
#include "TestCommand.h"
#include "TreeOutput.h"

#include "base/SecretText.h"
#include "container/durable/WorkerPool.h"
#include "container/format/QavFormat.h"
#include "container/job/FileJob.h"
#include "container/job/ResultMessages.h"
#include "container/registration/Registration.h"
#include "platform/ErrorText.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::cli {
namespace {

void OnSignal(int)
{
    CliHost::s_interrupted = 1;
}

void InstallSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

// The outputs of sources that stay wait open until they are synced together:
// as many descriptors as the system grants (at most 65536), so that a large
// run needs few syncs.
void RaiseDescriptorLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 65536);
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = wanted;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Standard output for the porcelain lines alone: they go to a descriptor of
// their own, and whatever else would be written to standard output (the
// wipe's size line) goes to standard error instead. Null, with errno set,
// when that cannot be arranged.
std::FILE* TakeStandardOutput()
{
    std::fflush(stdout);
    const int own = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (own < 0) {
        return nullptr;
    }
    std::FILE* out = ::fdopen(own, "w");
    if (!out || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        const int error = errno;
        out ? std::fclose(out) : ::close(own);
        errno = error;
        return nullptr;
    }
    return out;
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "tessaro-cli: %s\n詳しくは tessaro-cli --help を見てください\n",
                 OneLine(message).c_str());
    return kExitUsage;
}

// Whether the run will encrypt some row, so a typed key is asked twice.
bool WillEncrypt(const container::FileList& list, container::ExecuteMode mode)
{
    for (int i = 0; i < list.Count(); ++i) {
        if (!container::DecryptsRow(mode, list.Row(i).IsContainer())) {
            return true;
        }
    }
    return false;
}

// Whether IDEA may decipher or encipher something in this run: chosen for
// encryption (and decryption without header), or recorded in the header of
// a container that the run may decrypt.
bool UsesIdea(const container::FileList& list, const container::JobSettings& settings)
{
    if (settings.CBIdea) {
        return true;
    }
    if (settings.RadioSelED == container::ExecuteMode::Encrypt || settings.CBNoHeader) {
        return false;
    }
    for (int i = 0; i < list.Count(); ++i) {
        const container::AccessFile& file = *list.Row(i).file;
        if (file.Version == 1 && (file.Algorithms & container::qav::kAlgorithmIdea) != 0) {
            return true;
        }
    }
    return false;
}

// Registers the paths as the window does with its command line: directories
// with their subdirectories, duplicates once; with --tree each row's place
// below its path is kept.
void RegisterPaths(const CliOptions& options, container::FileList& list,
                   CliRegistrationHost& registration, std::optional<TreeOutput>& tree)
{
    for (const std::string& path : options.paths) {
        if (options.command == Command::Test) {
            break; // the test command registers on its own
        }
        const int before = list.Count();
        container::RegisterPath(list, path, true, registration);
        struct stat st;
        const bool directory = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        for (int i = before; tree && i < list.Count(); ++i) {
            tree->Remember(list.Row(i).FullPath(), path, directory);
        }
    }
}

// The key text from standard input or the terminal into the settings,
// checked, with a warning for a text longer than the ciphers use; false
// with `error` set when there is none to use.
bool TakeKeyText(const CliOptions& options, const container::FileList& list,
                 container::JobSettings& settings, std::string& error)
{
    const bool confirm = options.command == Command::Run && WillEncrypt(list, settings.RadioSelED);
    auto key = options.keySource == KeySource::Stdin ? ReadKeyFromStdin(error)
                                                     : ReadKeyFromTerminal(confirm, error);
    if (!key) {
        return false;
    }
    const bool valid = ValidateKeyText(*key, error);
    // The host's copy is the run's one copy of the key text.
    settings.EditKeyText = std::move(*key);
    base::ClearSecret(*key);
    if (!valid) {
        base::ClearSecret(settings.EditKeyText);
        return false;
    }
    if (const auto warning = KeyLengthWarning(settings.EditKeyText, settings.RadioKeyInput,
                                              UsesIdea(list, settings));
        warning && options.command == Command::Run) {
        std::fprintf(stderr, "%s\n", warning->c_str());
    }
    return true;
}

// The exit code of a run that ended with `result`, after its messages.
int ExitCodeOfRun(container::FileJobResult result, const container::JobReport& report,
                  int passedOver)
{
    if (result != container::FileJobResult::Done) {
        if (const auto message = container::MessageForResult(result)) {
            std::fprintf(stderr, "%.*s: %.*s\n", int(message->caption.size()),
                         message->caption.data(), int(message->text.size()), message->text.data());
            // What the system said, and about which file.
            if (const std::string cause = report.cause.Describe(); !cause.empty()) {
                std::fprintf(stderr, "原因: %s\n", OneLine(cause).c_str());
            }
        }
        return container::ExitStatusOf(result);
    }
    if (CliHost::s_interrupted) {
        std::fputs("中止しました\n", stderr);
    }
    // The worst of what happened decides: an archive left unexpanded, an
    // interruption, then files passed over or sources left in place.
    if (report.expansionsFailed > 0) {
        return container::ExitStatusOf(container::FileJobResult::ArchiverFailed);
    }
    if (CliHost::s_interrupted) {
        return kExitInterrupted;
    }
    return passedOver > 0 || report.sourcesKept > 0 ? kExitPassedOver : kExitOk;
}

} // namespace

int RunCli(int argc, char** argv)
{
    // The system's messages ("原因: ...") in the user's language, and the
    // user's character set for the widths of the progress line, as the
    // window has them. Numbers and everything else stay as scripts expect.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto parsed = ParseCommandLine(args, error);
    if (!parsed) {
        return UsageError(error);
    }
    CliOptions options = *parsed;
    if (options.command == Command::Help) {
        std::fputs(HelpText().c_str(), stdout);
        return kExitOk;
    }
    if (options.command == Command::Version) {
        std::fputs(VersionText().c_str(), stdout);
        return kExitOk;
    }
    if (options.command == Command::Info) {
        return RunInfo(options.paths, stdout);
    }

    // With --porcelain standard output carries the lines for scripts and
    // nothing else.
    std::FILE* porcelain = options.porcelain ? TakeStandardOutput() : nullptr;
    if (options.porcelain && !porcelain) {
        std::fprintf(stderr, "tessaro-cli: 標準出力を使えません: %s\n",
                     platform::ErrorText(errno).c_str());
        return container::ExitStatusOf(container::FileJobResult::WriteFailed);
    }
    container::FileList list;
    CliRegistrationHost registration(porcelain);
    std::optional<TreeOutput> tree;
    if (options.tree) {
        tree.emplace(options.settings.EditOutDir);
    }
    RegisterPaths(options, list, registration, tree);

    container::JobSettings& settings = options.settings;
    if (options.keySource != KeySource::File && !TakeKeyText(options, list, settings, error)) {
        return UsageError(error);
    }

    InstallSignalHandlers();
    RaiseDescriptorLimit();
    if (options.command == Command::Test) {
        const int status = RunTest(options, settings.EditKeyText, porcelain);
        base::ClearSecret(settings.EditKeyText);
        return status;
    }
    CliHost host(list, settings, ::isatty(STDERR_FILENO) == 1);
    host.SetPorcelain(porcelain);
    if (tree) {
        host.SetTree(&*tree);
    }
    base::ClearSecret(settings.EditKeyText);
    container::JobReport report;
    const int jobs =
        options.jobs > 0
            ? options.jobs
            : container::DefaultWorkers(list, container::WorkerPool::UsableCpus(),
                                        settings.RadioDelete != container::RemovalChoice::Keep);
    const container::FileJobResult result = container::RunFileJob(host, report, {.workers = jobs});
    const int passedOver = host.Finish() + registration.count;
    return ExitCodeOfRun(result, report, passedOver);
}

} // namespace tessaro::cli
