#include "PassDlg.h"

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
    label->setGeometry(8, 8, 217, 16);
    EditKeyText = new QLineEdit(this);
    EditKeyText->setObjectName(QStringLiteral("EditKeyText"));
    EditKeyText->setAccessibleName(QStringLiteral("鍵の確認"));
    MakeKeyTextEdit(EditKeyText);
    EditKeyText->setGeometry(8, 28, 217, 22);
    label->setBuddy(EditKeyText);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    ok->setGeometry(70, 60, 75, 25);
    auto* cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    cancel->setGeometry(150, 60, 75, 25);
    SetModalResult(ok, mrOk);
    SetModalResult(cancel, mrCancel);
    SetCancelButton(cancel);
}

} // namespace tessaro::ui
