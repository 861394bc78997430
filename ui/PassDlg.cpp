/*
 * Builds a fixed-size dialog that takes one line of key text and closes with mrOk or mrCancel;
 * nothing here compares the text.
 */
#include "PassDlg.h"

#include "Fonts.h"
#include "KeyTextValidator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tessaro::ui {

TPassDlg::TPassDlg(QWidget* parent)
    : ModalDialog(QStringLiteral("TPassDlg"), QStringLiteral("確認"), QSize(233, 93),
                  Placement::Stored, parent)
{
    auto* label = new QLabel(QStringLiteral("鍵の確認"), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setGeometry(Scaled(QRect(8, 8, 217, 16)));
    EditKeyText = new QLineEdit(this);
    EditKeyText->setObjectName(QStringLiteral("EditKeyText"));
    EditKeyText->setAccessibleName(QStringLiteral("鍵の確認"));
    MakeKeyTextEdit(EditKeyText);
    EditKeyText->setGeometry(Scaled(QRect(8, 28, 217, 22)));
    label->setBuddy(EditKeyText);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    ok->setGeometry(Scaled(QRect(70, 60, 75, 25)));
    auto* cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    // The right edge, 150 + 75 = 225, lines up with the edit's, 8 + 217.
    cancel->setGeometry(Scaled(QRect(150, 60, 75, 25)));
    SetModalResult(ok, mrOk);
    SetModalResult(cancel, mrCancel);
    // Without this, ModalDialog would swallow Esc and leave the dialog open.
    SetCancelButton(cancel);
}

// With Placement::Stored, Left and Top of a dialog never moved give the centred corner where it
// would open, not pos().
SettingRows TPassDlg::Rows()
{
    return {DialogRow("PassDlg_Left", *this, false), DialogRow("PassDlg_Top", *this, true)};
}

} // namespace tessaro::ui
