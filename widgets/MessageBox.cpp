#include "MessageBox.h"

namespace tessaro::widgets {

std::deque<QMessageBox::StandardButton> MessageBox::s_answers;
std::deque<ShownMessage> MessageBox::s_recorded;

QMessageBox::StandardButton MessageBox::Show(QWidget* parent, const QString& text,
                                             const QString& caption, QMessageBox::Icon icon,
                                             QMessageBox::StandardButtons buttons,
                                             const QString& detailedText)
{
    if (!s_answers.empty()) {
        const QMessageBox::StandardButton answer = s_answers.front();
        s_answers.pop_front();
        s_recorded.push_back({text, caption, icon, detailedText});
        return answer;
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    if (!detailedText.isEmpty()) {
        box.setDetailedText(detailedText);
    }
    return QMessageBox::StandardButton(box.exec());
}

void MessageBox::AnswerNext(QMessageBox::StandardButton button)
{
    s_answers.push_back(button);
}

const std::deque<ShownMessage>& MessageBox::Recorded()
{
    return s_recorded;
}

void MessageBox::ClearRecorded()
{
    s_recorded.clear();
    s_answers.clear();
}

bool MessageBox::HasPendingAnswers()
{
    return !s_answers.empty();
}

} // namespace tessaro::widgets
