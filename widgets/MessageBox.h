#pragma once

#include <QMessageBox>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

// Every message box of the windows goes through here, so that a test can
// answer the next ones and read what they said.
namespace tessaro::widgets {

struct ShownMessage
{
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString detailedText;
};

class MessageBox final
{
public:
    // Shows a modal box and returns the button pressed. `buttons` are
    // standard buttons; the first of them is the default.
    static QMessageBox::StandardButton Show(QWidget* parent, const QString& text,
                                            const QString& caption, QMessageBox::Icon icon,
                                            QMessageBox::StandardButtons buttons,
                                            const QString& detailedText = {});

    // Tests: the next boxes are not shown but answered with these buttons,
    // in order, and recorded.
    static void AnswerNext(QMessageBox::StandardButton button);
    static const std::deque<ShownMessage>& Recorded();
    static void ClearRecorded();
    static bool HasPendingAnswers();

private:
    static std::deque<QMessageBox::StandardButton> s_answers;
    static std::deque<ShownMessage> s_recorded;
};

} // namespace tessaro::widgets
