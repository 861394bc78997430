// The key, algorithm and other pages: their first-start states, their values
// shown and taken back, the interlocks between their controls, the defaults
// button and the key confirmation.
#include "UiTestSupport.h"

#include "ui/AlgorithmPage.h"
#include "ui/CommandPanel.h"
#include "ui/DlgSetting.h"
#include "ui/EtcPage.h"
#include "ui/FormSelODir.h"
#include "ui/KeyPage.h"
#include "ui/MainForm.h"
#include "ui/PassDlg.h"
#include "ui/SelConditionPage.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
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

#include <iterator>
#include <string>
#include <utility>
#include <vector>

using tessaro::test::Control;
using tessaro::test::MessageBoxGuard;
using tessaro::ui::MessageBox;
using tessaro::ui::TMainForm;

namespace {

// The test changes nothing before it reads, so each state checked here is the one the window
// brings up by itself.
TEST(SettingPages, FirstStartStates)
{
    TMainForm w;
    w.show();
    const auto& a = w.AlgorithmPageWidget();
    EXPECT_TRUE(a.CBFeal->isChecked());
    EXPECT_FALSE(a.CBDes->isChecked());
    EXPECT_FALSE(a.CBIdea->isChecked());
    // Qt still takes setChecked on a disabled box, so being disabled only keeps the user's clicks
    // out. The value can still be carried through SetValues and Values, as the tests below do.
    EXPECT_FALSE(a.CBReserved->isEnabled());
    EXPECT_EQ(a.ComboBoxFeal->currentText(), "16");
    // The list of rounds is usable here because CBFeal is checked; clearing that box would disable
    // it.
    EXPECT_TRUE(a.ComboBoxFeal->isEnabled());
    EXPECT_EQ(a.ChainItem(), tessaro::container::ChainChoice::Ecb);
    EXPECT_EQ(Control<QGroupBox>(a, "GroupAlgorithm")->title(), "暗号ｱﾙｺﾞﾘｽﾟﾑ");
    const auto& e = w.EtcPageWidget();
    EXPECT_EQ(e.DeleteItem(), tessaro::container::RemovalChoice::Keep);
    EXPECT_FALSE(e.CBCryptFN->isChecked());
    EXPECT_FALSE(e.CBNoHeader->isChecked());
    EXPECT_TRUE(e.CBTimeStamp->isChecked());
    EXPECT_TRUE(e.RadioDirCur->isChecked());
    // The directory edit and its button follow the radio pair: with RadioDirCur checked both are
    // off, and checking RadioDirIn turns them on.
    EXPECT_FALSE(e.EditOutDir->isEnabled());
    EXPECT_FALSE(e.ButtonOutDir->isEnabled());
    const auto& k = w.KeyPageWidget();
    EXPECT_EQ(k.KeyInputMethod(), tessaro::engine::KeyInputMethod::NormalText);
    EXPECT_TRUE(k.EditKeyText->isEnabled());
    EXPECT_FALSE(k.EditKeyFile->isEnabled());
    EXPECT_FALSE(k.CBKeySave->isChecked());
    EXPECT_EQ(k.EditKeyText->echoMode(), QLineEdit::Password);
}

// Values unlike the first start's in every field, shown by a page or the
// option dialog: each control shows the field (none is left out, a path and
// a text keep their characters), and the values come back whole.
TEST(SettingPages, ValuesShownComeBackWhole)
{
    // The dialogs are declared before the pages that take them in their constructors. Locals are
    // destroyed in reverse order, so both dialogs outlive the pages.
    tessaro::ui::TFormSelODir formSelODir;
    tessaro::ui::TPassDlg passDlg;

    tessaro::ui::AlgorithmPage a;
    tessaro::ui::AlgorithmValues av;
    av.CBFeal = false;
    av.CBDes = true;
    av.CBIdea = true;
    av.CBReserved = true;
    // The field holds a position in the list, not a number of rounds. The last position is the
    // size less one, and the list shows it as "64" below.
    av.ComboBoxFeal = int(std::size(tessaro::container::kFealRoundChoices)) - 1;
    av.RadioChain = tessaro::container::ChainChoice::Cbc;
    a.SetValues(av);
    EXPECT_FALSE(a.CBFeal->isChecked());
    EXPECT_TRUE(a.CBDes->isChecked());
    EXPECT_TRUE(a.CBIdea->isChecked());
    EXPECT_TRUE(a.CBReserved->isChecked());
    EXPECT_EQ(a.ComboBoxFeal->currentText(), "64");
    EXPECT_EQ(a.ChainItem(), tessaro::container::ChainChoice::Cbc);
    const tessaro::ui::AlgorithmValues at = a.Values();
    EXPECT_EQ(at.CBFeal, av.CBFeal);
    EXPECT_EQ(at.CBDes, av.CBDes);
    EXPECT_EQ(at.CBIdea, av.CBIdea);
    EXPECT_EQ(at.CBReserved, av.CBReserved);
    EXPECT_EQ(at.ComboBoxFeal, av.ComboBoxFeal);
    EXPECT_EQ(at.RadioChain, av.RadioChain);

    tessaro::ui::KeyPage k(passDlg);
    tessaro::ui::KeyValues kv;
    kv.RadioKeyInput = tessaro::engine::KeyInputMethod::HexText;
    // The text is not hexadecimal although the method is HexText. The page has to carry it
    // unchanged all the same: QLineEdit::setText does not ask the validator, so what was stored is
    // shown even where typing it would be refused.
    kv.EditKeyText = "鍵 key";
    kv.EditKeyFile = "/tmp/鍵ﾌｧｲﾙ";
    kv.CBKeySave = true;
    k.SetValues(kv);
    EXPECT_EQ(k.KeyInputMethod(), tessaro::engine::KeyInputMethod::HexText);
    EXPECT_EQ(k.EditKeyText->text(), QStringLiteral("鍵 key"));
    EXPECT_EQ(k.EditKeyFile->text(), QStringLiteral("/tmp/鍵ﾌｧｲﾙ"));
    EXPECT_TRUE(k.CBKeySave->isChecked());
    const tessaro::ui::KeyValues kt = k.Values();
    EXPECT_EQ(kt.RadioKeyInput, kv.RadioKeyInput);
    EXPECT_EQ(kt.EditKeyText, kv.EditKeyText);
    EXPECT_EQ(kt.EditKeyFile, kv.EditKeyFile);
    EXPECT_EQ(kt.CBKeySave, kv.CBKeySave);

    tessaro::ui::EtcPage e(formSelODir);
    tessaro::ui::OutputValues ev;
    ev.CBNoHeader = true;
    ev.CBCryptFN = true;
    ev.CBTimeStamp = false;
    // Two fields describe one pair of buttons that clear each other. Exactly one of them has to be
    // true here; with both true, one would come back false and the round trip would fail.
    ev.RadioDirIn = true;
    ev.RadioDirCur = false;
    ev.EditOutDir = "/tmp/出力";
    // The choice is made from its number, and the checks below compare it as a number too. It has
    // to differ from Keep, the first start's choice, or a control that was never set would pass.
    ev.RadioDelete = tessaro::container::RemovalChoice(2);
    e.SetValues(ev);
    EXPECT_TRUE(e.CBNoHeader->isChecked());
    EXPECT_TRUE(e.CBCryptFN->isChecked());
    EXPECT_FALSE(e.CBTimeStamp->isChecked());
    EXPECT_TRUE(e.RadioDirIn->isChecked());
    EXPECT_FALSE(e.RadioDirCur->isChecked());
    EXPECT_EQ(e.EditOutDir->text(), QStringLiteral("/tmp/出力"));
    EXPECT_EQ(int(e.DeleteItem()), 2);
    const tessaro::ui::OutputValues et = e.Values();
    EXPECT_EQ(et.CBNoHeader, ev.CBNoHeader);
    EXPECT_EQ(et.CBCryptFN, ev.CBCryptFN);
    EXPECT_EQ(et.CBTimeStamp, ev.CBTimeStamp);
    EXPECT_EQ(et.RadioDirIn, ev.RadioDirIn);
    EXPECT_EQ(et.RadioDirCur, ev.RadioDirCur);
    EXPECT_EQ(et.EditOutDir, ev.EditOutDir);
    EXPECT_EQ(int(et.RadioDelete), int(ev.RadioDelete));

    tessaro::ui::SelConditionPage c;
    tessaro::ui::ConditionValues cv;
    cv.cbSelAtrDir = true;
    cv.cbSelHidden = false;
    cv.cbSelSystem = true;
    cv.edtMask = "*.qav;ﾒﾓ*";
    cv.cbFileSubDir = false;
    cv.cbPageControl = false;
    c.SetValues(cv);
    EXPECT_TRUE(c.cbSelAtrDir->isChecked());
    EXPECT_FALSE(c.cbSelHidden->isChecked());
    EXPECT_TRUE(c.cbSelSystem->isChecked());
    EXPECT_EQ(c.edtMask->text(), QStringLiteral("*.qav;ﾒﾓ*"));
    EXPECT_FALSE(c.cbFileSubDir->isChecked());
    EXPECT_FALSE(c.cbPageControl->isChecked());
    const tessaro::ui::ConditionValues ct = c.Values();
    EXPECT_EQ(ct.cbSelAtrDir, cv.cbSelAtrDir);
    EXPECT_EQ(ct.cbSelHidden, cv.cbSelHidden);
    EXPECT_EQ(ct.cbSelSystem, cv.cbSelSystem);
    EXPECT_EQ(ct.edtMask, cv.edtMask);
    EXPECT_EQ(ct.cbFileSubDir, cv.cbFileSubDir);
    EXPECT_EQ(ct.cbPageControl, cv.cbPageControl);

    tessaro::ui::CommandPanel p;
    tessaro::container::CommandSettings pv;
    pv.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
    pv.cbComp = true;
    p.SetValues(pv);
    EXPECT_EQ(p.ExecuteMode(), tessaro::container::ExecuteMode::Decrypt);
    EXPECT_TRUE(p.cbComp->isChecked());
    const tessaro::container::CommandSettings pt = p.Values();
    EXPECT_EQ(pt.RadioSelED, pv.RadioSelED);
    EXPECT_EQ(pt.cbComp, pv.cbComp);

    tessaro::ui::TDlgSetting d;
    tessaro::ui::OptionValues dv;
    dv.CBSelect = true;
    dv.CBDontQav = false;
    dv.CBOnlyQav = false;
    dv.CBAutoRen = true;
    dv.cbConfirmSubDir = false;
    d.SetValues(dv);
    EXPECT_TRUE(d.CBSelect->isChecked());
    EXPECT_FALSE(d.CBDontQav->isChecked());
    EXPECT_FALSE(d.CBOnlyQav->isChecked());
    EXPECT_TRUE(d.CBAutoRen->isChecked());
    EXPECT_FALSE(d.cbConfirmSubDir->isChecked());
    const tessaro::ui::OptionValues dt = d.Values();
    EXPECT_EQ(dt.CBSelect, dv.CBSelect);
    EXPECT_EQ(dt.CBDontQav, dv.CBDontQav);
    EXPECT_EQ(dt.CBOnlyQav, dv.CBOnlyQav);
    EXPECT_EQ(dt.CBAutoRen, dv.CBAutoRen);
    EXPECT_EQ(dt.cbConfirmSubDir, dv.cbConfirmSubDir);
}

// Each check box of a page alone set otherwise than at the first start: its
// own box shows it, every other box keeps its first-start state, and the
// values come back with that one field changed (a field shown by another
// box than its own fails here). The output directory's radio buttons clear
// each other and are not alone.
template <class Values, class Page>
void EachBoxAlone(Page& page,
                  const std::vector<std::pair<bool Values::*, const QAbstractButton*>>& boxes)
{
    // Each round changes one field and then looks at every box, so a page with five boxes gets 25
    // pairs, each checked on the screen and in the values taken back.
    for (const auto& [changed, changedBox] : boxes) {
        // A fresh object brings back the default values, so the change of one round does not carry
        // over into the next. SetValues must therefore also undo what the round before had set.
        Values values;
        values.*changed = !(values.*changed);
        page.SetValues(values);
        const Values taken = page.Values();
        for (const auto& [field, box] : boxes) {
            const std::string what = box->objectName().toStdString() + " with " +
                                     changedBox->objectName().toStdString() + " changed";
            // The box itself is compared, not only the values. If a page crossed two fields in
            // both SetValues and Values, the round trip would still agree, but the wrong box would
            // be checked and fail here.
            EXPECT_EQ(box->isChecked(), values.*field) << what;
            EXPECT_EQ(taken.*field, values.*field) << what;
        }
    }
}

TEST(SettingPages, EachBoxShowsItsOwnField)
{
    using namespace tessaro::ui;
    TFormSelODir formSelODir;
    TPassDlg passDlg;
    AlgorithmPage a;
    // The values type has to be named because it cannot be deduced from a braced list; the page
    // type comes from the first argument.
    EachBoxAlone<AlgorithmValues>(a, {{&AlgorithmValues::CBFeal, a.CBFeal},
                                      {&AlgorithmValues::CBDes, a.CBDes},
                                      {&AlgorithmValues::CBIdea, a.CBIdea},
                                      {&AlgorithmValues::CBReserved, a.CBReserved}});
    KeyPage k(passDlg);
    // With a single box the pair is that box with itself, so this shows only that the flipped
    // value arrives and comes back.
    EachBoxAlone<KeyValues>(k, {{&KeyValues::CBKeySave, k.CBKeySave}});
    EtcPage e(formSelODir);
    EachBoxAlone<OutputValues>(e, {{&OutputValues::CBNoHeader, e.CBNoHeader},
                                   {&OutputValues::CBCryptFN, e.CBCryptFN},
                                   {&OutputValues::CBTimeStamp, e.CBTimeStamp}});
    SelConditionPage c;
    EachBoxAlone<ConditionValues>(c, {{&ConditionValues::cbSelAtrDir, c.cbSelAtrDir},
                                      {&ConditionValues::cbSelHidden, c.cbSelHidden},
                                      {&ConditionValues::cbSelSystem, c.cbSelSystem},
                                      {&ConditionValues::cbFileSubDir, c.cbFileSubDir},
                                      {&ConditionValues::cbPageControl, c.cbPageControl}});
    CommandPanel p;
    EachBoxAlone<tessaro::container::CommandSettings>(
        p, {{&tessaro::container::CommandSettings::cbComp, p.cbComp}});
    TDlgSetting d;
    EachBoxAlone<OptionValues>(d, {{&OptionValues::CBSelect, d.CBSelect},
                                   {&OptionValues::CBDontQav, d.CBDontQav},
                                   {&OptionValues::CBOnlyQav, d.CBOnlyQav},
                                   {&OptionValues::CBAutoRen, d.CBAutoRen},
                                   {&OptionValues::cbConfirmSubDir, d.cbConfirmSubDir}});
}

// The interlocks as a table: the method chosen and which key controls are usable.
TEST(SettingPages, KeyInputInterlockSurvivesLocking)
{
    TMainForm w;
    w.show();
    auto& k = w.KeyPageWidget();
    // Both texts are set before the first switch, so the checks at the end can tell that neither
    // changing the method nor locking the window cleared them.
    k.EditKeyText->setText("text");
    k.EditKeyFile->setText("/some/file");
    // Method 3 comes first and last, so the key file is entered once from the first state and once
    // from method 2. Method 0 follows 3, which makes the controls switch back to the text as well.
    for (int method : {3, 0, 1, 2, 3}) {
        k.SetKeyInputMethod(tessaro::engine::KeyInputMethod(method));
        // The same table is checked twice for each method: right after the switch, and again after
        // the window was locked and unlocked. Unlocking must bring back the interlock and not
        // simply enable everything; with method 3 the text edit has to stay off.
        for (const bool lockedFirst : {false, true}) {
            if (lockedFirst) {
                w.SetControlsEnabled(false);
                // While the window is locked both edits are off, whatever the method; otherwise
                // one of them would be usable.
                EXPECT_FALSE(k.EditKeyText->isEnabled());
                EXPECT_FALSE(k.EditKeyFile->isEnabled());
                EXPECT_FALSE(Control<QGroupBox>(k, "RadioKeyInput")->isEnabled());
                w.SetControlsEnabled(true);
            }
            // Method 3 takes the key from a file; the other methods tried here take it from the
            // text edit. The two groups of controls are therefore exact opposites.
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
    // Position 4 shows "64" and not the first start's "16". That makes it visible that clearing
    // CBFeal only disables the list and keeps its choice, and later that the defaults button
    // really resets it.
    a.ComboBoxFeal->setCurrentIndex(4);
    a.CBFeal->setChecked(false);
    EXPECT_FALSE(a.ComboBoxFeal->isEnabled());
    a.CBFeal->setChecked(true);
    EXPECT_TRUE(a.ComboBoxFeal->isEnabled());
    EXPECT_EQ(a.ComboBoxFeal->currentText(), "64");
    a.CBDes->setChecked(true);
    a.CBIdea->setChecked(true);
    a.SetChainItem(tessaro::container::ChainChoice::Cbc);
    // CBFeal is cleared last, so the list is disabled when the defaults button is pressed. The
    // button then has to check the box and make the list usable again, not just put back its text.
    a.CBFeal->setChecked(false);
    // These two changes belong to the other page and are there to show how far the button reaches:
    // both must survive the click.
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
    // The timer is set before the click because the click does not return until the dialog is
    // closed. The timer fires in the event loop that runs meanwhile, so the references it captures
    // are still alive.
    QTimer::singleShot(0, &w, [&] {
        EXPECT_TRUE(w.FormSelODir().SetDirectory(chosen));
        w.FormSelODir().BitBtn1->click();
    });
    e.ButtonOutDir->click();
    EXPECT_EQ(e.EditOutDir->text(), chosen);
    // The second answer is Cancel, which must leave the directory chosen before in the edit.
    QTimer::singleShot(0, &w, [&] { w.FormSelODir().BitBtn2->click(); });
    e.ButtonOutDir->click();
    EXPECT_EQ(e.EditOutDir->text(), chosen);
    e.RadioDirCur->setChecked(true);
    EXPECT_FALSE(e.EditOutDir->isEnabled());
    EXPECT_FALSE(e.ButtonOutDir->isEnabled());
    // Going back to the current directory disables the edit but keeps its text, so choosing
    // RadioDirIn again would find the same path.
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
    // Bytes count, not characters. Sixteen double-byte characters make 32 bytes and pass, while 31
    // letters and one double-byte character are only 32 characters but 33 bytes and fail.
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
        // The validator takes the text and the position by reference and may change them, so it
        // gets a copy and the case stays as it is for the failure message.
        QString text = c.typed;
        int position = 0;
        const auto state = k.EditKeyText->validator()->validate(text, position);
        // A refused text may be reported as Invalid or Intermediate; the test treats both as not
        // accepted.
        EXPECT_EQ(state == QValidator::Acceptable, c.accepted) << c.typed.toStdString();
    }
    // Typing goes through the same rule: the 33rd character does not enter.
    k.EditKeyText->clear();
    // Each key press enters one single-byte letter, so 32 of them fill the limit and the 33rd has
    // no room. For such letters the size in characters equals the size in bytes.
    for (int i = 0; i < 33; ++i) {
        QTest::keyClick(k.EditKeyText, Qt::Key_A);
    }
    EXPECT_EQ(k.EditKeyText->text().size(), 32);
}

// A null pointer and an empty text mean different things in these rows: an empty `typed` confirms
// the dialog with no key, while a null one cancels it.
struct ConfirmCase
{
    const char* name;
    const char* key;
    int method;
    const char* typed;   // nullptr: the dialog is cancelled
    const char* message; // nullptr: no message
};

// HexCaseCounts holds two spellings of the same hexadecimal value. They count as different because
// the texts are compared as typed, not the keys they stand for.
const ConfirmCase kConfirms[] = {
    {"Same", "secret", 0, "secret", "入力されている鍵と同じです"},
    {"Different", "secret", 0, "secreT", "入力されている鍵とは違います"},
    {"BothEmpty", "", 0, "", "入力されている鍵と同じです"},
    {"HexCaseCounts", "abcdef01", 2, "ABCDEF01", "入力されている鍵とは違います"},
    {"Cancelled", "secret", 0, nullptr, nullptr},
};

// The fixture holds no state; each row builds its own window in the test body, so no text passes
// from one row to the next.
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
    // The dialog gets a text beforehand, so that finding it empty later proves that it was cleared
    // and not merely unused.
    w.PassDlg().EditKeyText->setText("left over");
    // The answer has to be queued before the click, since the message appears before the click
    // returns. For a cancelled dialog none is queued, as no message may come.
    if (c.message) {
        MessageBox::AnswerNext(QMessageBox::Ok);
    }
    bool emptied = false;
    // This runs while the dialog is open, inside the click below. It must look at the edit first,
    // because typing the row's text would hide whether the dialog had been emptied.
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
    // This holds after a confirmed dialog as well as after a cancelled one.
    EXPECT_EQ(w.PassDlg().EditKeyText->text(), "") << "no typed key stays behind";
    if (!c.message) {
        EXPECT_TRUE(MessageBox::Recorded().empty());
        return;
    }
    // The size is asserted, not just expected, because the checks after it read the first entry.
    ASSERT_EQ(MessageBox::Recorded().size(), 1u);
    EXPECT_EQ(MessageBox::Recorded()[0].text, c.message);
    EXPECT_EQ(MessageBox::Recorded()[0].caption, "確認メッセージ");
    // The icon is derived from the row's own message: the text for different keys contains the
    // word searched for and needs a warning, and the text for equal keys does not and has no icon.
    EXPECT_EQ(MessageBox::Recorded()[0].icon,
              QString(c.message).contains("違います") ? QMessageBox::Warning : QMessageBox::NoIcon);
}

// The row's name becomes the end of the test's name, as in
// Keys/KeyConfirmation.ComparesTheTextsOnly/Same. GoogleTest needs such names to be unique and
// made of letters and digits, so a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(Keys, KeyConfirmation, ::testing::ValuesIn(kConfirms),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
