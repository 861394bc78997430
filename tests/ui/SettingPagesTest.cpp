// The key, algorithm and other pages: their first-start states, the
// interlocks between their controls, the defaults button and the key
// confirmation.
#include "UiTestSupport.h"

#include "ui/AlgorithmPage.h"
#include "ui/EtcPage.h"
#include "ui/FormSelODir.h"
#include "ui/KeyPage.h"
#include "ui/MainForm.h"
#include "ui/PassDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using tessaro::test::Control;
using tessaro::test::MessageBoxGuard;
using tessaro::ui::MessageBox;
using tessaro::ui::TMainForm;

namespace {

TEST(SettingPages, FirstStartStates)
{
    TMainForm w;
    w.show();
    const auto& a = w.AlgorithmPageWidget();
    EXPECT_TRUE(a.CBFeal->isChecked());
    EXPECT_FALSE(a.CBDes->isChecked());
    EXPECT_FALSE(a.CBIdea->isChecked());
    EXPECT_FALSE(a.CBReserved->isEnabled());
    EXPECT_EQ(a.ComboBoxFeal->currentText(), "16");
    EXPECT_TRUE(a.ComboBoxFeal->isEnabled());
    EXPECT_EQ(a.ChainItem(), tessaro::container::ChainChoice::Ecb);
    EXPECT_EQ(Control<QGroupBox>(a, "GroupAlgorithm")->title(), "暗号ｱﾙｺﾞﾘｽﾟﾑ");
    const auto& e = w.EtcPageWidget();
    EXPECT_EQ(e.DeleteItem(), tessaro::container::RemovalChoice::Keep);
    EXPECT_FALSE(e.CBCryptFN->isChecked());
    EXPECT_FALSE(e.CBNoHeader->isChecked());
    EXPECT_TRUE(e.CBTimeStamp->isChecked());
    EXPECT_TRUE(e.RadioDirCur->isChecked());
    EXPECT_FALSE(e.EditOutDir->isEnabled());
    EXPECT_FALSE(e.ButtonOutDir->isEnabled());
    const auto& k = w.KeyPageWidget();
    EXPECT_EQ(k.KeyInputMethod(), tessaro::engine::KeyInputMethod::NormalText);
    EXPECT_TRUE(k.EditKeyText->isEnabled());
    EXPECT_FALSE(k.EditKeyFile->isEnabled());
    EXPECT_FALSE(k.CBKeySave->isChecked());
    EXPECT_EQ(k.EditKeyText->echoMode(), QLineEdit::Password);
}

// The interlocks as a table: the method chosen and which key controls are usable.
TEST(SettingPages, KeyInputInterlockSurvivesLocking)
{
    TMainForm w;
    w.show();
    auto& k = w.KeyPageWidget();
    k.EditKeyText->setText("text");
    k.EditKeyFile->setText("/some/file");
    for (int method : {3, 0, 1, 2, 3}) {
        k.SetKeyInputMethod(tessaro::engine::KeyInputMethod(method));
        for (const bool lockedFirst : {false, true}) {
            if (lockedFirst) {
                w.SetControlsEnabled(false);
                EXPECT_FALSE(k.EditKeyText->isEnabled());
                EXPECT_FALSE(k.EditKeyFile->isEnabled());
                EXPECT_FALSE(Control<QGroupBox>(k, "RadioKeyInput")->isEnabled());
                w.SetControlsEnabled(true);
            }
            const bool file = method == 3;
            EXPECT_EQ(k.EditKeyFile->isEnabled(), file) << method;
            EXPECT_EQ(Control<QLabel>(k, "LabelKeyFile")->isEnabled(), file) << method;
            EXPECT_EQ(k.ButtonKeyFile->isEnabled(), file) << method;
            EXPECT_EQ(k.EditKeyText->isEnabled(), !file) << method;
            EXPECT_EQ(Control<QLabel>(k, "LabelKeyText")->isEnabled(), !file) << method;
            EXPECT_EQ(Control<QPushButton>(k, "ButtonChkKey")->isEnabled(), !file) << method;
        }
    }
    // The edits keep their texts.
    EXPECT_EQ(k.EditKeyText->text(), "text");
    EXPECT_EQ(k.EditKeyFile->text(), "/some/file");
}

TEST(SettingPages, FealListFollowsFealAndDefaultsButton)
{
    TMainForm w;
    auto& a = w.AlgorithmPageWidget();
    auto& e = w.EtcPageWidget();
    a.ComboBoxFeal->setCurrentIndex(4);
    a.CBFeal->setChecked(false);
    EXPECT_FALSE(a.ComboBoxFeal->isEnabled());
    a.CBFeal->setChecked(true);
    EXPECT_TRUE(a.ComboBoxFeal->isEnabled());
    EXPECT_EQ(a.ComboBoxFeal->currentText(), "64");
    a.CBDes->setChecked(true);
    a.CBIdea->setChecked(true);
    a.SetChainItem(tessaro::container::ChainChoice::Cbc);
    a.CBFeal->setChecked(false);
    e.SetDeleteItem(tessaro::container::RemovalChoice::Wipe);
    e.RadioDirIn->setChecked(true);
    Control<QPushButton>(a, "ButtonAlgIni")->click();
    EXPECT_TRUE(a.CBFeal->isChecked());
    EXPECT_FALSE(a.CBDes->isChecked());
    EXPECT_FALSE(a.CBIdea->isChecked());
    EXPECT_EQ(a.ComboBoxFeal->currentText(), "16");
    EXPECT_TRUE(a.ComboBoxFeal->isEnabled());
    EXPECT_EQ(a.ChainItem(), tessaro::container::ChainChoice::Ecb);
    // The other page keeps its states.
    EXPECT_EQ(e.DeleteItem(), tessaro::container::RemovalChoice::Wipe);
    EXPECT_TRUE(e.RadioDirIn->isChecked());
}

TEST(SettingPages, OutputDirectoryInterlockAndBrowse)
{
    TMainForm w;
    auto& e = w.EtcPageWidget();
    e.RadioDirIn->setChecked(true);
    EXPECT_TRUE(e.EditOutDir->isEnabled());
    EXPECT_TRUE(e.ButtonOutDir->isEnabled());
    // The output directory dialog answers: OK with a directory, then Cancel.
    const QString chosen = QDir::rootPath();
    QTimer::singleShot(0, &w, [&] {
        EXPECT_TRUE(w.FormSelODir().SetDirectory(chosen));
        w.FormSelODir().BitBtn1->click();
    });
    e.ButtonOutDir->click();
    EXPECT_EQ(e.EditOutDir->text(), chosen);
    QTimer::singleShot(0, &w, [&] { w.FormSelODir().BitBtn2->click(); });
    e.ButtonOutDir->click();
    EXPECT_EQ(e.EditOutDir->text(), chosen);
    e.RadioDirCur->setChecked(true);
    EXPECT_FALSE(e.EditOutDir->isEnabled());
    EXPECT_FALSE(e.ButtonOutDir->isEnabled());
    EXPECT_EQ(e.EditOutDir->text(), chosen);
    EXPECT_FALSE(e.RadioDirIn->isChecked());
}

// What the key text edit lets in: 32 bytes of code page 932 at most, and only
// characters code page 932 holds.
TEST(SettingPages, KeyTextTakesAtMost32BytesOfShiftJis)
{
    TMainForm w;
    auto& k = w.KeyPageWidget();
    struct Case
    {
        QString typed;
        bool accepted;
    };
    const Case cases[] = {
        {QString(32, 'a'), true},
        {QString(33, 'a'), false},
        {QString(16, QChar(0x9375)), true},        // 16 double-byte characters: 32 bytes
        {QString(16, QChar(0x9375)) + "a", false}, // the 33rd byte
        {QString(31, 'a') + QChar(0x9375), false}, // a double-byte character over the edge
        {QStringLiteral("ｶﾅ"), true},              // half-width katakana: one byte each
        {QStringLiteral("key😀"), false},           // not in code page 932
    };
    for (const Case& c : cases) {
        QString text = c.typed;
        int position = 0;
        const auto state = k.EditKeyText->validator()->validate(text, position);
        EXPECT_EQ(state == QValidator::Acceptable, c.accepted) << c.typed.toStdString();
    }
    // Typing goes through the same rule: the 33rd character does not enter.
    k.EditKeyText->clear();
    for (int i = 0; i < 33; ++i) {
        QTest::keyClick(k.EditKeyText, Qt::Key_A);
    }
    EXPECT_EQ(k.EditKeyText->text().size(), 32);
}

struct ConfirmCase
{
    const char* name;
    const char* key;
    int method;
    const char* typed;   // nullptr: the dialog is cancelled
    const char* message; // nullptr: no message
};

const ConfirmCase kConfirms[] = {
    {"Same", "secret", 0, "secret", "入力されている鍵と同じです"},
    {"Different", "secret", 0, "secreT", "入力されている鍵とは違います"},
    {"BothEmpty", "", 0, "", "入力されている鍵と同じです"},
    {"HexCaseCounts", "abcdef01", 2, "ABCDEF01", "入力されている鍵とは違います"},
    {"Cancelled", "secret", 0, nullptr, nullptr},
};

class KeyConfirmation : public ::testing::TestWithParam<ConfirmCase>
{
};

TEST_P(KeyConfirmation, ComparesTheTextsOnly)
{
    const ConfirmCase& c = GetParam();
    MessageBoxGuard boxes;
    TMainForm w;
    w.show();
    auto& k = w.KeyPageWidget();
    k.SetKeyInputMethod(tessaro::engine::KeyInputMethod(c.method));
    k.EditKeyText->setText(c.key);
    w.PassDlg().EditKeyText->setText("left over");
    if (c.message) {
        MessageBox::AnswerNext(QMessageBox::Ok);
    }
    bool emptied = false;
    QTimer::singleShot(0, &w, [&] {
        emptied = w.PassDlg().EditKeyText->text().isEmpty();
        if (c.typed) {
            w.PassDlg().EditKeyText->setText(c.typed);
            w.PassDlg().accept();
        } else {
            w.PassDlg().reject();
        }
    });
    Control<QPushButton>(k, "ButtonChkKey")->click();
    EXPECT_TRUE(emptied) << "the dialog is emptied before it is shown";
    EXPECT_EQ(w.PassDlg().EditKeyText->text(), "") << "no typed key stays behind";
    if (!c.message) {
        EXPECT_TRUE(MessageBox::Recorded().empty());
        return;
    }
    ASSERT_EQ(MessageBox::Recorded().size(), 1u);
    EXPECT_EQ(MessageBox::Recorded()[0].text, c.message);
    EXPECT_EQ(MessageBox::Recorded()[0].caption, "確認メッセージ");
    EXPECT_EQ(MessageBox::Recorded()[0].icon,
              QString(c.message).contains("違います") ? QMessageBox::Warning : QMessageBox::NoIcon);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyConfirmation, ::testing::ValuesIn(kConfirms),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
