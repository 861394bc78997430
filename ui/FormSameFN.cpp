/*
 * Asks for another output name and returns it, or nothing when the user skips. AskNewName fills in
 * the offered name and runs the dialog; a click on either button goes through Press, where the
 * button's handler sets m_mayClose before the dialog is asked whether it may close.
 */
#include "FormSameFN.h"

#include "Fonts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tessaro::ui {

TFormSameFN::TFormSameFN(QWidget* parent)
    : ModalDialog(QStringLiteral("TFormSameFN"), QStringLiteral("ファイルネームエラー"),
                  QSize(348, 180), Placement::Stored, parent)
{
    const QFont font = WindowFont(15);
    Label1 = new QLabel(QStringLiteral("出力ファイル名が不適当です"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(font);
    Label1->setGeometry(Scaled(QRect(16, 14, 316, 20)));
    Label2 = new QLabel(QStringLiteral("ファイル名を変更しますか ?"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(font);
    Label2->setGeometry(Scaled(QRect(16, 42, 316, 20)));
    EditOutFile = new QLineEdit(this);
    EditOutFile->setObjectName(QStringLiteral("EditOutFile"));
    EditOutFile->setAccessibleName(QStringLiteral("出力ファイル名"));
    EditOutFile->setFont(font);
    EditOutFile->setGeometry(Scaled(QRect(16, 76, 316, 26)));
    Label2->setBuddy(EditOutFile);

    ButtonMod = new QPushButton(QStringLiteral("変更(&M)"), this);
    ButtonMod->setObjectName(QStringLiteral("ButtonMod"));
    ButtonMod->setDefault(true);
    ButtonMod->setGeometry(Scaled(QRect(64, 130, 97, 29)));
    ButtonCan = new QPushButton(QStringLiteral("スキップ(&S)"), this);
    ButtonCan->setObjectName(QStringLiteral("ButtonCan"));
    ButtonCan->setGeometry(Scaled(QRect(187, 130, 97, 29)));
    SetCancelButton(ButtonCan);

    connect(ButtonMod, &QPushButton::clicked, this,
            [this] { Press(mrOk, &TFormSameFN::ButtonModClick); });
    connect(ButtonCan, &QPushButton::clicked, this,
            [this] { Press(mrCancel, &TFormSameFN::ButtonCanClick); });
}

SettingRows TFormSameFN::Rows()
{
    return {DialogRow("FormSameFN_Left", *this, false), DialogRow("FormSameFN_Top", *this, true)};
}

// Any result but mrOk counts as a skip and gives nullopt.
std::optional<QString> TFormSameFN::AskNewName(const QString& name)
{
    SetOfferedName(name);
    if (ShowModal() != mrOk) {
        return std::nullopt;
    }
    return EditOutFile->text();
}

void TFormSameFN::SetOfferedName(const QString& name)
{
    // Remembered apart from the field, which the user edits, so that ButtonModClick can tell
    // whether the name was changed.
    m_offeredName = name;
    EditOutFile->setText(name);
}

void TFormSameFN::ButtonModClick()
{
    // The comparison is exact: with "a.txt" offered, "A.txt" counts as a new name, and the
    // untouched text does not.
    m_mayClose = EditOutFile->text() != m_offeredName;
}

void TFormSameFN::ButtonCanClick()
{
    m_mayClose = true;
}

// The handler has to run first, since it decides m_mayClose for this click. If FormCloseQuery
// refuses, the dialog stays open with the text as typed.
void TFormSameFN::Press(ModalResult result, void (TFormSameFN::*clickHandler)())
{
    (this->*clickHandler)();
    if (FormCloseQuery()) {
        done(result);
    }
}

void TFormSameFN::showEvent(QShowEvent* event)
{
    ModalDialog::showEvent(event);
    // The name is ready to be edited.
    EditOutFile->setFocus();
    // With the whole name selected, typing replaces it at once.
    EditOutFile->selectAll();
}

} // namespace tessaro::ui
