#include "TessaroApplication.h"

#include "Fonts.h"
#include "MessageBox.h"
#include "widgets/QtTexts.h"

#include <QScreen>

#include <exception>

namespace tessaro::ui {

TessaroApplication::TessaroApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The name only, no display name: on X11 a display name is appended to
    // every window title, and each form's caption must read as it is.
    setApplicationName(QStringLiteral("Tessaro"));
    setApplicationVersion(QStringLiteral("0.90"));
    setDesktopFileName(QStringLiteral("tessaro"));
    // A desktop font larger than the window font's makes the windows grow.
    widgets::FollowDesktopFont(font(),
                               primaryScreen() ? primaryScreen()->logicalDotsPerInchY() : 0);
    setFont(WindowFont());
    widgets::InstallJapaneseQtTexts(*this);
}

bool TessaroApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowError(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowError(QStringLiteral("不明なエラーが発生しました"));
    }
    return false;
}

void TessaroApplication::ShowError(const QString& text)
{
    MessageBox::Show(activeWindow(), text, QStringLiteral("Tessaro"), QMessageBox::Critical,
                     QMessageBox::Ok);
}

} // namespace tessaro::ui
