// tessaro-setup: removes the registry entries of an earlier version or of
// Tessaro itself.
#include "MainForm.h"

#include "platform/ProcessGuard.h"
#include "platform/RegistryFile.h"
#include "widgets/Fonts.h"
#include "widgets/QtTexts.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv)
{
    // The key text passes through this program on its way out of the secret
    // store: no core dump may hold it.
    tessaro::platform::HardenProcess();
    QApplication app(argc, argv);
    // No display name: X11 would append it to the window's caption, which
    // must read as it is.
    QApplication::setApplicationName(QStringLiteral("tessaro-setup"));
    // A desktop font larger than the window font's makes the window grow.
    tessaro::widgets::FollowDesktopFont(
        QApplication::font(),
        QApplication::primaryScreen() ? QApplication::primaryScreen()->logicalDotsPerInchY() : 0);
    QApplication::setFont(tessaro::widgets::WindowFont());
    tessaro::widgets::InstallJapaneseQtTexts(app);
    tessaro::setup::TMainForm window(tessaro::platform::DefaultRegistryPath());
    window.show();
    return app.exec();
}
