/*
 * Builds the page for entering the key and moves its settings between the controls and KeyValues.
 * The rows in m_options tie controls to fields of KeyValues, and Values, SetValues, SetLocked and
 * Rows work through them. The chosen input method decides whether the key text or the key file
 * controls are usable; RadioKeyInputClick applies this when the choice changes and again after an
 * unlock. The check button asks for the key once more in the TPassDlg handed to the page and tells
 * whether it equals the text entered here.
 */
#include "KeyPage.h"

#include "FileDialogTexts.h"
#include "KeyTextValidator.h"
#include "MessageBox.h"
#include "PassDlg.h"
#include "SettingPages.h"

#include "base/SecretText.h"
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
#include <QValidator>

namespace tessaro::ui {

// passDlg is kept by reference, so it must outlive the page.
KeyPage::KeyPage(TPassDlg& passDlg, QWidget* parent) : QWidget(parent), m_passDlg(passDlg)
{
    setObjectName(QStringLiteral("SheetKey"));
    QWidget* panel = AddRaisedPanel(this);

    RadioKeyInput = new QGroupBox(QStringLiteral("鍵の入力方法(&I)"), panel);
    RadioKeyInput->setObjectName(QStringLiteral("RadioKeyInput"));
    radioKeyInputItems =
        MakeRadioItems(RadioKeyInput, new QVBoxLayout(RadioKeyInput),
                       {QStringLiteral("テキスト通常入力"), QStringLiteral("テキスト直接入力"),
                        QStringLiteral("テキスト16進入力"), QStringLiteral("ファイル鍵入力")});
    for (QAbstractButton* item : radioKeyInputItems->buttons()) {
        // A change of method emits toggled twice, off for the old button and on for the new; the
        // interlock runs for the second. Unlike clicked, toggled also comes when code checks a
        // button, so SetKeyInputMethod needs no call of its own.
        connect(item, &QAbstractButton::toggled, this, [this](bool on) {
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

    CBKeySave = MakeCheckBox(panel, "CBKeySave", QStringLiteral("鍵を保存する"));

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

    // The key text and the key file are kept apart, by the saved key store;
    // the interlock decides whether they are usable.
    using Option = OptionRow<KeyValues>;
    // The rows hold pointers to the controls, so they are built after them. The key text has its
    // own pair of functions because its UTF-8 copy has to be wiped.
    m_options = {
        Option::Radio("radioKeyInput", RadioKeyInput, radioKeyInputItems,
                      &KeyValues::RadioKeyInput),
        {{},
         nullptr,
         [this](KeyValues& v) {
             // The edit keeps the key; the converted bytes are wiped here, so
             // the values hold the only other copy, which their taker clears.
             QByteArray bytes = EditKeyText->text().toUtf8();
             v.EditKeyText.assign(bytes.constData(), size_t(bytes.size()));
             base::WipeSecret(bytes);
         },
         [this](const KeyValues& v) {
             // setText also clears the edit's modified mark, so KeyTextModified is false
             // afterwards.
             EditKeyText->setText(QString::fromStdString(v.EditKeyText));
         }},
        Option::Path({}, EditKeyFile, &KeyValues::EditKeyFile, Lock::No),
        Option::Button("cbKeySave", CBKeySave, &KeyValues::CBKeySave),
    };
    // Shows the default values; m_options must be filled by now.
    SetValues({});
}

KeyValues KeyPage::Values() const
{
    return TakeValues(m_options);
}

void KeyPage::SetValues(const KeyValues& values)
{
    ShowValues(m_options, values);
}

void KeyPage::SetLocked(bool locked)
{
    LockControls(m_options, locked);
    if (!locked) {
        // Comes after LockControls so that the interlock has the last word: only the controls of
        // the chosen method become usable again.
        RadioKeyInputClick();
        return;
    }
    // Both sets go off, whatever the method. The list's type is spelled out because the pointers
    // are of different classes.
    for (QWidget* control : std::initializer_list<QWidget*>{
             EditKeyText, EditKeyFile, LabelKeyText, LabelKeyFile, ButtonChkKey, ButtonKeyFile}) {
        control->setEnabled(false);
    }
}

SettingRows KeyPage::Rows()
{
    return StoredRows(m_options);
}

engine::KeyInputMethod KeyPage::KeyInputMethod() const
{
    return engine::KeyInputMethod(radioKeyInputItems->checkedId());
}

void KeyPage::SetKeyInputMethod(engine::KeyInputMethod method)
{
    // An unknown number gives null, and the choice then stays as it is. A button already checked
    // emits no toggled, so the interlock does not run again.
    if (auto* button = radioKeyInputItems->button(int(method))) {
        button->setChecked(true);
    }
}

bool KeyPage::KeepsKey() const
{
    return CBKeySave->isChecked();
}

QString KeyPage::KeyText() const
{
    return EditKeyText->text();
}

void KeyPage::SetKeyText(const QString& text)
{
    EditKeyText->setText(text);
}

bool KeyPage::KeyTextModified() const
{
    return EditKeyText->isModified();
}

bool KeyPage::KeyTextTouched() const
{
    // A text typed and then deleted again is empty but modified, so it counts; a text set from
    // code counts while it is not empty.
    return EditKeyText->isModified() || !EditKeyText->text().isEmpty();
}

bool KeyPage::KeyTextFits(QString& text) const
{
    int position = 0;
    const QValidator* validator = EditKeyText->validator();
    // A text the validator calls Intermediate is refused too. The validator takes the text by
    // reference and may change it, hence the non-const parameter; the field itself is not touched.
    return !validator || validator->validate(text, position) == QValidator::Acceptable;
}

QString KeyPage::KeyFile() const
{
    return EditKeyFile->text();
}

void KeyPage::SetKeyFile(const QString& file)
{
    EditKeyFile->setText(file);
}

void KeyPage::RadioKeyInputClick()
{
    // With no button checked the number is -1, which is not KeyFile (3), so the key text controls
    // are the ones enabled.
    const bool file = KeyInputMethod() == engine::KeyInputMethod::KeyFile;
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
    // A cancelled dialog gives an empty name, and the file already entered stays.
    if (!file.isEmpty()) {
        EditKeyFile->setText(file);
    }
}

void KeyPage::ButtonChkKeyClick()
{
    m_passDlg.EditKeyText->clear();
    const bool accepted = m_passDlg.exec() == QDialog::Accepted;
    // Has to come before the box is cleared below. The characters are compared as they stand in
    // the two edits, not as key bytes, so letter case counts; two empty texts are the same.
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
