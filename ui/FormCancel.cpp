/*
 * Sets up a question with three buttons, each tied to the modal result that Ask gives back to the
 * caller. Positions are written for a 291 by 106 dialog and pass through Scaled, so they grow with
 * the font.
 */
#include "FormCancel.h"

#include "Fonts.h"

#include <QLabel>
#include <QPushButton>

namespace tessaro::ui {

TFormCancel::TFormCancel(QWidget* parent)
    : ModalDialog(QStringLiteral("TFormCancel"), QStringLiteral("処理の中止"), QSize(291, 106),
                  Placement::ScreenCentre, parent)
{
    Label1 = new QLabel(QStringLiteral("処理を中止しますか?"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(WindowFont(16));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(Scaled(QRect(0, 18, 291, 24)));

    Button1 = new QPushButton(QStringLiteral("続行(&A)"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // The three buttons are 89 wide with gaps of 5: 7 to 96, 101 to 190, 195 to 284, leaving 7 on
    // the right as on the left.
    Button1->setGeometry(Scaled(QRect(7, 62, 89, 27)));
    SetModalResult(Button1, mrIgnore);
    Button2 = new QPushButton(QStringLiteral("すべて中止(&C)"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setDefault(true);
    Button2->setGeometry(Scaled(QRect(101, 62, 89, 27)));
    SetModalResult(Button2, mrCancel);
    Button3 = new QPushButton(QStringLiteral("このﾌｧｲﾙ(&F)"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setGeometry(Scaled(QRect(195, 62, 89, 27)));
    SetModalResult(Button3, mrRetry);
    // No cancel button: Esc leaves the question open.
}

void TFormCancel::showEvent(QShowEvent* event)
{
    ModalDialog::showEvent(event);
    // Enter answers "すべて中止" whichever button had the focus last time.
    Button2->setFocus();
}

} // namespace tessaro::ui
