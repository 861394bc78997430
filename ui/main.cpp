// Tessaro: the desktop window.
#include "platform/ProcessGuard.h"
#include "ui/AppIcon.h"
#include "ui/InstanceServer.h"
#include "ui/MainForm.h"
#include "ui/SingleInstance.h"
#include "ui/StartArguments.h"
#include "ui/TessaroApplication.h"

#include <cstdio>
#include <exception>
#include <optional>

namespace {

using tessaro::ui::InstanceDecision;

// A window of this user already open takes the paths: true when this start
// is done (its exit status in `status`). `decision` keeps the lock when this
// start is to open the window and listen.
bool HandToRunningWindow(int argc, char** argv, std::optional<InstanceDecision>& decision,
                         int& status)
{
    const auto directory = tessaro::ui::InstanceDirectory();
    if (!directory) {
        return false; // no private place for the channel: a window of its own
    }
    decision.emplace(*directory);
    if (!decision->HasLock()) {
        decision.reset();
        return false;
    }
    const auto paths =
        tessaro::ui::AbsolutePaths(tessaro::ui::ReadStartArguments(argc, argv, true).paths);
    if (!paths) {
        std::fputs("Tessaro: 現在のディレクトリがわからないので、相対パスを渡せません\n", stderr);
        status = 1;
        return true;
    }
    std::string error;
    switch (decision->HandPaths(*paths, error)) {
    case InstanceDecision::HandOver::Taken:
        status = 0;
        return true;
    case InstanceDecision::HandOver::Failed:
        std::fprintf(stderr, "Tessaro: %s\n", error.c_str());
        status = 1;
        return true;
    case InstanceDecision::HandOver::NoInstance:
        break;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything holds a key text: no core dump may ever contain one.
    tessaro::platform::HardenProcess();
    // Answered on the terminal, without a display.
    switch (tessaro::ui::ReadStartArguments(argc, argv, true).action) {
    case tessaro::ui::StartArguments::Action::Help:
        std::fputs(tessaro::ui::HelpText().c_str(), stdout);
        return 0;
    case tessaro::ui::StartArguments::Action::Version:
        std::fputs(tessaro::ui::VersionText().c_str(), stdout);
        return 0;
    case tessaro::ui::StartArguments::Action::Window:
        break;
    }
    std::optional<InstanceDecision> decision;
    if (int status = 0; HandToRunningWindow(argc, argv, decision, status)) {
        return status;
    }

    tessaro::ui::TessaroApplication app(argc, argv);
    app.setWindowIcon(tessaro::ui::ProgramIcon());
    try {
        // The paths as the system gave them (Qt has taken its own options out
        // of argv): QString arguments would lose the bytes of a name that is
        // not UTF-8.
        tessaro::ui::TMainForm::CommandLine commandLine;
        commandLine.paths = tessaro::ui::ReadStartArguments(argc, argv, false).paths;
        tessaro::ui::TMainForm window(std::move(commandLine));
        // A granted close ends the program, also when the window system's
        // view of the window says otherwise.
        QObject::connect(&window, &tessaro::ui::TMainForm::Closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        window.show();
        // Later starts hand their paths to this window from now on, until
        // its close is granted.
        tessaro::ui::InstanceServer server;
        QObject::connect(&window, &tessaro::ui::TMainForm::Closed, &server,
                         &tessaro::ui::InstanceServer::Stop);
        if (decision) {
            server.onPaths = [&window](std::vector<std::string> paths) {
                window.RegisterHandedPaths(std::move(paths));
            };
            if (!server.Listen(decision->Directory())) {
                std::fputs("Tessaro: ほかの起動からパスを受け取れません\n", stderr);
            }
            decision->Release();
        }
        return app.exec();
    } catch (const std::exception& error) {
        // An error during start-up is shown with its own text; the program ends.
        tessaro::ui::TessaroApplication::ShowError(QString::fromUtf8(error.what()));
        return 1;
    }
}
