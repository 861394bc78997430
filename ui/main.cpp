// Tessaro: the desktop window.
#include "ui/AppIcon.h"
#include "ui/MainForm.h"
#include "ui/TessaroApplication.h"

#include <exception>

int main(int argc, char** argv)
{
    tessaro::ui::TessaroApplication app(argc, argv);
    app.setWindowIcon(tessaro::ui::ProgramIcon());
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
