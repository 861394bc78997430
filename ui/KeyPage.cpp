#include "KeyPage.h"

#include "FileDialogTexts.h"
#include "KeyTextValidator.h"
#include "MessageBox.h"
#include "PassDlg.h"
#include "SettingPages.h"

#include "engine/KeyMaterial.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tessaro::ui {

KeyPage::KeyPage(TPassDlg& passDlg, QWidget* parent) : QWidget(parent), m_passDlg(passDlg)
{
    setObjectName(QStringLiteral("SheetKey"));
    QWidget* panel = AddRaisedPanel(this);

    RadioKeyInput = new QGroupBox(QStringLiteral("鍵の入力方法(&I)"), panel);
    RadioKeyInput->setObjectName(QStringLiteral("RadioKeyInput"));
    radioKeyInputItems = new QButtonGroup(RadioKeyInput);
    auto* methods = new QVBoxLayout(RadioKeyInput);
    const QString items[] = {QStringLiteral("テキスト通常入力"), QStringLiteral("テキスト直接入力"),
                             QStringLiteral("テキスト16進入力"), QStringLiteral("ファイル鍵入力")};
    for (int i = 0; i < 4; ++i) {
        auto* item = new QRadioButton(items[i], RadioKeyInput);
        item->setObjectName(QStringLiteral("RadioKeyInput_%1").arg(i));
        radioKeyInputItems->addButton(item, i);
        methods->addWidget(item);
        connect(item, &QRadioButton::toggled, this, [this](bool on) {
            if (on) {
                RadioKeyInputClick();
            }
        });
    }

    LabelKeyText = new QLabel(QStringLiteral("鍵(ﾃｷｽﾄ)"), panel);
    LabelKeyText->setObjectName(QStringLiteral("LabelKeyText"));
    EditKeyText = new QLineEdit(panel);
    EditKeyText->setObjectName(QStringLiteral("EditKeyText"));
    EditKeyText->setAccessibleName(QStringLiteral("鍵(ﾃｷｽﾄ)"));
    MakeKeyTextEdit(EditKeyText);
    LabelKeyText->setBuddy(EditKeyText);
    ButtonChkKey = new QPushButton(QStringLiteral("確認(&C)"), panel);
    ButtonChkKey->setObjectName(QStringLiteral("ButtonChkKey"));

    LabelKeyFile = new QLabel(QStringLiteral("鍵ﾌｧｲﾙ名"), panel);
    LabelKeyFile->setObjectName(QStringLiteral("LabelKeyFile"));
    EditKeyFile = new QLineEdit(panel);
    EditKeyFile->setObjectName(QStringLiteral("EditKeyFile"));
    EditKeyFile->setAccessibleName(QStringLiteral("鍵ﾌｧｲﾙ名"));
    LabelKeyFile->setBuddy(EditKeyFile);
    ButtonKeyFile = new QPushButton(QStringLiteral("参照(&F)"), panel);
    ButtonKeyFile->setObjectName(QStringLiteral("ButtonKeyFile"));

    CBKeySave = new QCheckBox(QStringLiteral("鍵を保存する"), panel);
    CBKeySave->setObjectName(QStringLiteral("CBKeySave"));

    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setVerticalSpacing(6);
    grid->addWidget(RadioKeyInput, 0, 0, 1, 3);
    grid->addWidget(LabelKeyText, 1, 0);
    grid->addWidget(EditKeyText, 1, 1);
    grid->addWidget(ButtonChkKey, 1, 2);
    grid->addWidget(LabelKeyFile, 2, 0);
    grid->addWidget(EditKeyFile, 2, 1);
    grid->addWidget(ButtonKeyFile, 2, 2);
    grid->addWidget(CBKeySave, 3, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);

    chooseKeyFile = [this] {
        QFileDialog dialog(this, QStringLiteral("鍵ﾌｧｲﾙの入力"));
        dialog.setObjectName(QStringLiteral("OpenDlgKeyF"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        UseJapaneseFileColumns(dialog);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
    connect(ButtonKeyFile, &QPushButton::clicked, this, [this] { ButtonKeyFileClick(); });
    connect(ButtonChkKey, &QPushButton::clicked, this, [this] { ButtonChkKeyClick(); });

    radioKeyInputItems->button(0)->setChecked(true);
}

int KeyPage::KeyInputMethod() const
{
    return radioKeyInputItems->checkedId();
}

void KeyPage::SetKeyInputMethod(int item)
{
    if (auto* button = radioKeyInputItems->button(item)) {
        button->setChecked(true);
    }
}

void KeyPage::RadioKeyInputClick()
{
    const bool file = KeyInputMethod() == int(engine::KeyInputMethod::KeyFile);
    for (QWidget* control :
         {static_cast<QWidget*>(LabelKeyFile), static_cast<QWidget*>(EditKeyFile),
          static_cast<QWidget*>(ButtonKeyFile)}) {
        control->setEnabled(file);
    }
    for (QWidget* control :
         {static_cast<QWidget*>(LabelKeyText), static_cast<QWidget*>(EditKeyText),
          static_cast<QWidget*>(ButtonChkKey)}) {
        control->setEnabled(!file);
    }
}

void KeyPage::ButtonKeyFileClick()
{
    const QString file = chooseKeyFile();
    if (!file.isEmpty()) {
        EditKeyFile->setText(file);
    }
}

void KeyPage::ButtonChkKeyClick()
{
    m_passDlg.EditKeyText->clear();
    const bool accepted = m_passDlg.exec() == QDialog::Accepted;
    const bool same = accepted && m_passDlg.EditKeyText->text() == EditKeyText->text();
    // No typed key stays in the dialog between checks.
    m_passDlg.EditKeyText->clear();
    if (!accepted) {
        return;
    }
    if (same) {
        MessageBox::Show(this, QStringLiteral("入力されている鍵と同じです"),
                         QStringLiteral("確認メッセージ"), QMessageBox::NoIcon, QMessageBox::Ok);
    } else {
        MessageBox::Show(this, QStringLiteral("入力されている鍵とは違います"),
                         QStringLiteral("確認メッセージ"), QMessageBox::Warning, QMessageBox::Ok);
    }
}

} // namespace tessaro::ui
