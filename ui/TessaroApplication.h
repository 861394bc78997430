#pragma once

#include <QApplication>

// The application object: its title is "Tessaro", and an error escaping an
// event handler is shown in a message box titled "Tessaro" with an error
// icon, after which the window goes on.
namespace tessaro::ui {

class TessaroApplication final : public QApplication
{
    Q_OBJECT
public:
    TessaroApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows `text` as an error of the application.
    static void ShowError(const QString& text);
};

} // namespace tessaro::ui
