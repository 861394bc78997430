#include "MessageBox.h"

#include "Fonts.h"

#include <QGridLayout>
#include <QSpacerItem>

namespace tessaro::widgets {
namespace {

// Room for the title bar's icon and its three buttons, with padding.
constexpr int kTitleBarDecorations = 140;

// A short text under a long caption would make a box too narrow for its
// title bar, and the window manager would cut the caption ("ﾌｧｲﾙ書…エラー").
// The box is made wide enough for the caption, a title bar font somewhat
// larger than the window font, and the title bar's icon and buttons.
void KeepCaptionWhole(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) {
        return;
    }
    QFont title = box.font();
    title.setBold(true);
    const int width = QFontMetrics(title).horizontalAdvance(box.windowTitle()) * 5 / 4 +
                      Scaled(kTitleBarDecorations);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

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
    KeepCaptionWhole(box);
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
