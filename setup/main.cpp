// tessaro-setup: removes the registry entries of an earlier version or of
// Tessaro itself.
#include "MainForm.h"

#include "platform/RegistryFile.h"
#include "widgets/Fonts.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Tessaro インストーラ"));
    QApplication::setFont(tessaro::widgets::WindowFont());
    tessaro::setup::TMainForm window(tessaro::platform::DefaultRegistryPath());
    window.show();
    return app.exec();
}
