// Tessaro: the desktop window.
#include "ui/MainForm.h"
#include "ui/TessaroApplication.h"

#include <QDir>
#include <QIcon>

#include <exception>

int main(int argc, char** argv)
{
    tessaro::ui::TessaroApplication app(argc, argv);
    // The application icon, in every size the build rendered into the resources.
    QIcon icon;
    const QDir icons(QStringLiteral(":/icons"));
    for (const QString& name : icons.entryList({QStringLiteral("tessaro-*.png")})) {
        icon.addFile(icons.filePath(name));
    }
    app.setWindowIcon(icon);
    try {
        tessaro::ui::TMainForm window(app.arguments().mid(1));
        window.show();
        return app.exec();
    } catch (const std::exception& error) {
        // An error during start-up is shown with its own text; the program ends.
        tessaro::ui::TessaroApplication::ShowError(QString::fromUtf8(error.what()));
        return 1;
    }
}
