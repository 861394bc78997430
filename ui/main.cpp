// Tessaro: the desktop window.
#include "platform/ProcessGuard.h"
#include "ui/AppIcon.h"
#include "ui/MainForm.h"
#include "ui/TessaroApplication.h"

#include <exception>

int main(int argc, char** argv)
{
    // Before anything holds a key text: no core dump may ever contain one.
    tessaro::platform::HardenProcess();
    tessaro::ui::TessaroApplication app(argc, argv);
    app.setWindowIcon(tessaro::ui::ProgramIcon());
    try {
        // The paths as the system gave them (Qt has taken its own options out
        // of argv): QString arguments would lose the bytes of a name that is
        // not UTF-8.
        tessaro::ui::TMainForm::CommandLine commandLine;
        for (int i = 1; i < argc; ++i) {
            commandLine.paths.emplace_back(argv[i]);
        }
        tessaro::ui::TMainForm window(std::move(commandLine));
        // A granted close ends the program, also when the window system's
        // view of the window says otherwise.
        QObject::connect(&window, &tessaro::ui::TMainForm::Closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        window.show();
        return app.exec();
    } catch (const std::exception& error) {
        // An error during start-up is shown with its own text; the program ends.
        tessaro::ui::TessaroApplication::ShowError(QString::fromUtf8(error.what()));
        return 1;
    }
}
