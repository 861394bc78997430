// The settings kept between runs: the first start, a full save and load of
// every row, the stored values that need care, failures of the load and of
// the save, and the saved key with a real secret store. Each test has an
// empty registry file of its own (UiTestMain.cpp).
#include "UiTestSupport.h"
#include "tests/common/TempDir.h"
#include "tests/settings/SecretStoreSupport.h"

#include "container/job/JobSettings.h"
#include "platform/Registry.h"
#include "ui/AlgorithmPage.h"
#include "ui/CommandPanel.h"
#include "ui/DirSelectPage.h"
#include "ui/DlgSetting.h"
#include "ui/EtcPage.h"
#include "ui/FileRegistrationPage.h"
#include "ui/FormSameFN.h"
#include "ui/FormSelODir.h"
#include "ui/KeyPage.h"
#include "ui/MainForm.h"
#include "ui/PassDlg.h"
#include "ui/SelConditionPage.h"
#include "ui/WindowJobHost.h"
#include "ui/WindowSettings.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStorageInfo>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QWindow>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

using tessaro::platform::Registry;
using tessaro::test::Q;
using tessaro::test::TempDir;
using tessaro::ui::kKeysKey;
using tessaro::ui::kProgramKey;
using tessaro::ui::kSettingsKey;
using tessaro::ui::MessageBox;
using tessaro::ui::TMainForm;
namespace fs = std::filesystem;

namespace {

// Message boxes are answered with OK and recorded, so that one that should
// not come fails the test instead of waiting for a hand.
struct AnsweredBoxes : tessaro::test::MessageBoxGuard
{
    // Four answers leave room to spare: the largest number of boxes a test here expects is two, in
    // ASecondFailedSaveLetsTheWindowClose. A test that makes a new guard also gets an empty
    // record, which the loops and ADamagedRegistryFileIsToldOnceAndSetAside count on when they
    // check that nothing was told.
    AnsweredBoxes()
    {
        for (int i = 0; i < 4; ++i) {
            tessaro::ui::MessageBox::AnswerNext(QMessageBox::Ok);
        }
    }
};

// Reads the environment at the time of the call, so the answer follows a test that points
// TESSARO_REGISTRY elsewhere. Such a test has to take the good path before it changes the
// variable. An unset variable gives an empty path.
fs::path RegistryFile()
{
    const char* file = std::getenv("TESSARO_REGISTRY");
    return file ? fs::path(file) : fs::path();
}

// Reads in binary, so that the bytes searched are those on disk. A file that cannot be opened
// gives an empty string and no error; a caller that looks for the absence of a text has to check
// first that something was read.
std::string FileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every value of "\Settings", in the order both passes handle them.
const std::vector<std::string> kSettingNames = {
    "WindowsTop",
    "WindowsLeft",
    "WindowsWidth",
    "WindowsHeight",
    "ListV_columns0",
    "ListV_columns1",
    "ListV_columns2",
    "ListV_columns3",
    "ListV_columns4",
    "pnlSelDir_Width",
    "opndlgInitialDir",
    "cbComp",
    "radioKeyInput",
    "cbKeySave",
    "cbFeal",
    "cbDes",
    "cbIdea",
    "cbReserved",
    "comboboxFeal",
    "radioChain",
    "radioDelete",
    "cbTimeStamp",
    "cbCryptFN",
    "cbNoHeader",
    "radioDirCur",
    "radioDirIn",
    "EditOutDir",
    "cbSelAtrDir",
    "cbSelHidden",
    "cbSelSystem",
    "cbFileSubDir",
    "cbPageControl",
    "PassDlg_Left",
    "PassDlg_Top",
    "FormSameFN_Left",
    "FormSameFN_Top",
    "DlgSetting_Left",
    "DlgSetttin_Top",
    "DlgSetting_cbSelect",
    "DlgSetting_cbDontQav",
    "DlgSetting_cbOnlyQav",
    "DlgSetting_cbAutoRen",
    "DlgSetting_cbConfirmSubDir",
    "FormSelODir_Drive",
    "FormSelODir_Dir",
    "FormSelODir_Left",
    "FormSelODir_Top",
};

// Shows a window with default controls and closes it: the registry then
// holds a complete layout to change by hand.
void SaveDefaultLayout()
{
    // An ASSERT that fails in a helper leaves the helper, not the test that called it: the failure
    // is recorded and the test goes on. The same holds for EditSettings and for the ASSERTs in the
    // lambdas passed around below.
    TMainForm w;
    w.show();
    ASSERT_TRUE(w.close());
}

// Changes the stored layout: `edit` runs with "\Settings" open.
void EditSettings(const std::function<void(Registry&)>& edit)
{
    // The Registry object ends with this function, so the change is finished before the caller
    // makes the window that is to load it. Call this between a close and the next start; a window
    // already shown has loaded its rows.
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true).ok());
    edit(reg);
}

// A value that is missing or cannot be read as an integer comes back as -12345, a number no test
// here stores or expects, so it fails the caller's comparison instead of passing for a real 0. A
// key that does not open is reported here by name.
int32_t StoredInteger(std::string_view key, std::string_view name)
{
    Registry reg;
    EXPECT_TRUE(reg.OpenKey(key, false).ok()) << key;
    return reg.ReadInteger(name).value_or(-12345);
}

// The fallback differs from the empty string on purpose: AnUnusedOpenDialogSavesNoDirectory
// expects a stored "", and a value that is not there must not pass for one.
std::string StoredString(std::string_view key, std::string_view name)
{
    Registry reg;
    EXPECT_TRUE(reg.OpenKey(key, false).ok()) << key;
    return reg.ReadString(name).value_or("<failed>");
}

// The widths in the order of the rows ListV_columns0 to ListV_columns4; index 4 is the path
// column, whose width follows from the list's own.
QList<int> ColumnWidths(TMainForm& w)
{
    QList<int> widths;
    for (int c = 0; c < 5; ++c) {
        widths.append(w.RegistrationPage().ListV()->header()->sectionSize(c));
    }
    return widths;
}

// The list's first-start widths: 110, 45, 90, 80 where the font lets the
// size and the date show whole (else wider), and the path column the rest.
void ExpectFirstStartColumns(TMainForm& w)
{
    // The widths are read after the pending events have run, because the list gets its final size,
    // and the last section its stretch, through layout and resize events.
    QApplication::processEvents();
    const QList<int> widths = ColumnWidths(w);
    EXPECT_EQ(widths.mid(0, 4), QList<int>({110, 45, 90, 80}));
    // The path column takes the rest of the list's width.
    const QTreeView* list = w.RegistrationPage().ListV();
    // With the last section stretched, the path column is what the other four leave: the
    // viewport's width less 110 + 45 + 90 + 80 = 325. For a viewport of 600 that would be 275.
    EXPECT_TRUE(list->header()->stretchLastSection());
    EXPECT_EQ(widths[4], list->viewport()->width() - (110 + 45 + 90 + 80));
    // Together with the sum above this asks for a viewport wider than 360, so that the path column
    // is not squeezed to next to nothing.
    EXPECT_GT(widths[4], 35);
}

// ----- First start

struct DefaultCase
{
    // The name serves the failure message alone; `state` does the reading. It gets the window as
    // an argument, so the table can be written without pointers into one window's pages.
    const char* control;
    std::function<bool(TMainForm&)> state;
    bool expected;
};

TEST(WindowSettings, FirstStartDefaults)
{
    // Made before the window, since the load runs while the window starts and could already bring
    // up a box.
    AnsweredBoxes boxes;
    TMainForm w;
    w.show();
    // A registry without the program's key is a first start and not a failed load, so nothing is
    // told.
    EXPECT_TRUE(MessageBox::Recorded().empty());
    // The size is that of the outer frame with title bar and borders, not of the client area, as
    // the rows WindowsWidth and WindowsHeight mean it too.
    EXPECT_EQ(w.frameGeometry().size(), QSize(640, 480));
    EXPECT_EQ(w.AlgorithmPageWidget().ComboBoxFeal->currentText(), "16");
    EXPECT_TRUE(w.KeyPageWidget().EditKeyText->text().isEmpty());
    EXPECT_TRUE(w.KeyPageWidget().EditKeyFile->text().isEmpty());
    EXPECT_EQ(w.KeyPageWidget().KeyInputMethod(), tessaro::engine::KeyInputMethod::NormalText);
    EXPECT_EQ(w.AlgorithmPageWidget().ChainItem(), tessaro::container::ChainChoice::Ecb);
    EXPECT_EQ(w.EtcPageWidget().DeleteItem(), tessaro::container::RemovalChoice::Keep);
    ExpectFirstStartColumns(w);
    // The dialogs never placed open over the window, not in a screen corner.
    for (const tessaro::ui::ModalDialog* dialog :
         {static_cast<tessaro::ui::ModalDialog*>(&w.PassDlg()),
          static_cast<tessaro::ui::ModalDialog*>(&w.FormSameFN()),
          static_cast<tessaro::ui::ModalDialog*>(&w.DlgSetting()),
          static_cast<tessaro::ui::ModalDialog*>(&w.FormSelODir())}) {
        // Left and Top give the corner of the dialog's frame, but size() leaves the frame out. The
        // dialog has not been on the screen and has no margins of its own to ask for, so the main
        // window's are added. windowHandle() is null until a window has been created natively,
        // hence the show() further up.
        const QRect frame(QPoint(dialog->Left(), dialog->Top()),
                          dialog->size().grownBy(w.windowHandle()->frameMargins()));
        // Centres are whole pixels, so odd and even sizes cannot always meet exactly. One pixel
        // off in both directions gives 1 + 1 = 2 and passes; three pixels off in one direction
        // fails.
        EXPECT_LE((frame.center() - w.frameGeometry().center()).manhattanLength(), 2)
            << dialog->objectName().toStdString();
    }

    // The states that are on come first, then those that are off. Enabled states stand beside
    // checked ones because they follow from them: the rounds list goes with CBFeal and the output
    // directory's edit with RadioDirIn.
    const DefaultCase cases[] = {
        {"CBFeal", [](TMainForm& w) { return w.AlgorithmPageWidget().CBFeal->isChecked(); }, true},
        {"ComboBoxFeal enabled",
         [](TMainForm& w) { return w.AlgorithmPageWidget().ComboBoxFeal->isEnabled(); }, true},
        {"CBTimeStamp", [](TMainForm& w) { return w.EtcPageWidget().CBTimeStamp->isChecked(); },
         true},
        {"RadioDirCur", [](TMainForm& w) { return w.EtcPageWidget().RadioDirCur->isChecked(); },
         true},
        {"EditOutDir enabled",
         [](TMainForm& w) { return w.EtcPageWidget().EditOutDir->isEnabled(); }, false},
        {"cbSelHidden", [](TMainForm& w) { return w.ConditionPage().cbSelHidden->isChecked(); },
         true},
        {"cbFileSubDir", [](TMainForm& w) { return w.ConditionPage().cbFileSubDir->isChecked(); },
         true},
        {"cbPageControl", [](TMainForm& w) { return w.ConditionPage().cbPageControl->isChecked(); },
         true},
        {"CBDontQav", [](TMainForm& w) { return w.DlgSetting().CBDontQav->isChecked(); }, true},
        {"CBOnlyQav", [](TMainForm& w) { return w.DlgSetting().CBOnlyQav->isChecked(); }, true},
        {"cbConfirmSubDir",
         [](TMainForm& w) { return w.DlgSetting().cbConfirmSubDir->isChecked(); }, true},
        {"cbComp", [](TMainForm& w) { return w.Commands().cbComp->isChecked(); }, false},
        {"CBKeySave", [](TMainForm& w) { return w.KeyPageWidget().CBKeySave->isChecked(); }, false},
        {"CBDes", [](TMainForm& w) { return w.AlgorithmPageWidget().CBDes->isChecked(); }, false},
        {"CBIdea", [](TMainForm& w) { return w.AlgorithmPageWidget().CBIdea->isChecked(); }, false},
        {"CBReserved", [](TMainForm& w) { return w.AlgorithmPageWidget().CBReserved->isChecked(); },
         false},
        {"CBCryptFN", [](TMainForm& w) { return w.EtcPageWidget().CBCryptFN->isChecked(); }, false},
        {"CBNoHeader", [](TMainForm& w) { return w.EtcPageWidget().CBNoHeader->isChecked(); },
         false},
        {"RadioDirIn", [](TMainForm& w) { return w.EtcPageWidget().RadioDirIn->isChecked(); },
         false},
        {"cbSelAtrDir", [](TMainForm& w) { return w.ConditionPage().cbSelAtrDir->isChecked(); },
         false},
        {"cbSelSystem", [](TMainForm& w) { return w.ConditionPage().cbSelSystem->isChecked(); },
         false},
        {"CBSelect", [](TMainForm& w) { return w.DlgSetting().CBSelect->isChecked(); }, false},
        {"CBAutoRen", [](TMainForm& w) { return w.DlgSetting().CBAutoRen->isChecked(); }, false},
    };
    // EXPECT and not ASSERT, so one wrong default does not hide the others.
    for (const DefaultCase& c : cases) {
        EXPECT_EQ(c.state(w), c.expected) << c.control;
    }
}

// The stored values keep their names and their order, whichever page builds
// their rows: settings files of earlier starts are read value by value in
// this order. The option dialog's top keeps its old spelling.
TEST(WindowSettings, RowsKeepTheirNamesAndOrder)
{
    // The window is not shown here: the rows exist once it is constructed, before anything is
    // loaded. The names are views that own no text, so the window stays alive for as long as they
    // are compared.
    TMainForm w;
    const std::vector<std::string_view> names = w.Settings().RowNames();
    // Stops the test on a different count, because the loop below uses one index for both lists. A
    // row added to a page needs its name in kSettingNames at the same place.
    ASSERT_EQ(names.size(), kSettingNames.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], kSettingNames[i]) << "row " << i;
    }
}

// What a run reads at the first start is what a default-made JobSettings
// holds: the pages take their first-start values from it, so the window, the
// command line and the file job cannot disagree on them.
TEST(WindowSettings, FirstStartRunSettingsAreTheDefaultJobSettings)
{
    AnsweredBoxes boxes;
    TMainForm w;
    w.show();
    EXPECT_TRUE(MessageBox::Recorded().empty());
    // Taken after the show, when the start has finished with the rows, so these are the values a
    // run would read from the controls.
    const tessaro::container::JobSettings got = w.JobHost().Settings();
    const tessaro::container::JobSettings want;
    // Names the field in the failure, which the two values alone would not tell. The fields are
    // listed by hand: a field added to JobSettings is compared only once it has a line below.
    const auto same = [](const char* field, const auto& actual, const auto& expected) {
        EXPECT_EQ(actual, expected) << "JobSettings::" << field << " at the first start";
    };
    same("CBFeal", got.CBFeal, want.CBFeal);
    same("CBDes", got.CBDes, want.CBDes);
    same("CBIdea", got.CBIdea, want.CBIdea);
    same("ComboBoxFeal", got.ComboBoxFeal, want.ComboBoxFeal);
    // The enum fields are compared as their numbers, which also makes a difference readable in the
    // failure text.
    same("RadioChain", int(got.RadioChain), int(want.RadioChain));
    same("RadioKeyInput", int(got.RadioKeyInput), int(want.RadioKeyInput));
    same("EditKeyText", got.EditKeyText, want.EditKeyText);
    same("EditKeyFile", got.EditKeyFile, want.EditKeyFile);
    same("RadioSelED", int(got.RadioSelED), int(want.RadioSelED));
    same("cbComp", got.cbComp, want.cbComp);
    same("CBNoHeader", got.CBNoHeader, want.CBNoHeader);
    same("CBCryptFN", got.CBCryptFN, want.CBCryptFN);
    same("CBTimeStamp", got.CBTimeStamp, want.CBTimeStamp);
    same("RadioDirIn", got.RadioDirIn, want.RadioDirIn);
    same("EditOutDir", got.EditOutDir, want.EditOutDir);
    same("RadioDelete", int(got.RadioDelete), int(want.RadioDelete));
    same("CBSelect", got.CBSelect, want.CBSelect);
    same("CBDontQav", got.CBDontQav, want.CBDontQav);
    same("CBOnlyQav", got.CBOnlyQav, want.CBOnlyQav);
    same("CBAutoRen", got.CBAutoRen, want.CBAutoRen);
}

// ----- A full save and load of every row

// A row's control set to a value other than its default in the first window,
// and its state read in both windows.
struct RoundTripCase
{
    // A label for the failure text, not a key that is looked up. A star or a slash in it means
    // that the case covers several stored values at once, as "Windows*" does with top, left, width
    // and height.
    const char* row;
    std::function<void(TMainForm&)> change;
    // The state is a text, whatever the control holds, so that one loop can compare check boxes,
    // numbers, positions and paths alike. Where a case covers several values, they are joined into
    // one text.
    std::function<QString(TMainForm&)> state;
    // How the next window shows it, when not as `state` does (the Open
    // dialog's directory is saved from one place and loaded into another).
    std::function<QString(TMainForm&)> restored = {};
};

// Words instead of 0 and 1, so that joined states can be read in a failure: choosing RadioDirIn
// gives "offononon" for Cur off, In on, edit enabled, button enabled.
QString Bool(bool b)
{
    return b ? QStringLiteral("on") : QStringLiteral("off");
}

// Both directories must exist before a window runs the cases: the output directory dialog is asked
// to enter one, and the file chosen for opening lies in the other. The lambdas keep copies of the
// paths and no window, because the same table is run on three windows in turn.
std::vector<RoundTripCase> RoundTripCases(const QString& openDir, const QString& outDir)
{
    // Toggling moves a box away from its default whichever way that is, so the same helper stores
    // a 0 for cbFeal, which starts on, and a 1 for cbDes, which starts off.
    const auto check = [](std::function<QAbstractButton*(TMainForm&)> box) {
        return RoundTripCase{"", [box](TMainForm& w) { box(w)->toggle(); },
                             [box](TMainForm& w) { return Bool(box(w)->isChecked()); }};
    };
    // Fills in the label that `check` left empty; the case is taken by value, changed and handed
    // back.
    const auto named = [](const char* row, RoundTripCase c) {
        c.row = row;
        return c;
    };
    // Moves a dialog that is not open and reads its position as "11,12". Every dialog in the table
    // gets its own pair of numbers, none used twice, so a position stored under another dialog's
    // name, or left and top exchanged, would show.
    const auto dialog = [](const char* row, std::function<QWidget&(TMainForm&)> d, QPoint at) {
        return RoundTripCase{
            row, [d, at](TMainForm& w) { d(w).move(at); },
            [d](TMainForm& w) { return QStringLiteral("%1,%2").arg(d(w).x()).arg(d(w).y()); }};
    };
    std::vector<RoundTripCase> cases = {
        {"Windows*", [](TMainForm& w) { w.setGeometry(31, 42, 702, 523); },
         [](TMainForm& w) {
             // setGeometry places the client area, while the frame is what the rows keep, so the
             // frame is what has to come back. Comparing the client area instead would not show a
             // position or size that was off by the frame's borders.
             const QRect f = w.frameGeometry();
             return QStringLiteral("%1,%2 %3x%4")
                 .arg(f.left())
                 .arg(f.top())
                 .arg(f.width())
                 .arg(f.height());
         }},
        {"ListV_columns*",
         [](TMainForm& w) {
             // The five widths are 61 to 65, each different, so two columns saved under each
             // other's names would not pass.
             for (int c = 0; c < 5; ++c) {
                 w.RegistrationPage().ListV()->header()->resizeSection(c, 61 + c);
             }
         },
         [](TMainForm& w) {
             QStringList widths;
             for (int width : ColumnWidths(w)) {
                 widths.append(QString::number(width));
             }
             return widths.join(',');
         }},
        {"pnlSelDir_Width", [](TMainForm& w) { w.DirPage().SetPaneWidth(203); },
         [](TMainForm& w) { return QString::number(w.DirPage().PaneWidth()); }},
        {"opndlgInitialDir",
         [openDir](TMainForm& w) {
             // openFiles takes the place of the Open dialog: it gets the directory to start in and
             // returns the files chosen. Choosing a.txt makes its directory the last one used,
             // which LastOpenDir then gives and the save stores.
             w.openFiles = [openDir](const QString&) {
                 return QStringList{openDir + QStringLiteral("/a.txt")};
             };
             w.FileOpenClick();
         },
         [](TMainForm& w) { return w.LastOpenDir(); },
         [](TMainForm& w) {
             // Tells a dialog that was not asked for from one that was asked to start in an empty
             // path. The empty list returned below counts as a cancel, so looking at the directory
             // does not choose a file.
             QString initial = QStringLiteral("<not asked>");
             w.openFiles = [&initial](const QString& dir) {
                 initial = dir;
                 return QStringList();
             };
             w.FileOpenClick();
             return initial;
         }},
        named("cbComp", check([](TMainForm& w) { return w.Commands().cbComp; })),
        {"radioKeyInput",
         [](TMainForm& w) {
             w.KeyPageWidget().SetKeyInputMethod(tessaro::engine::KeyInputMethod::KeyFile);
         },
         [](TMainForm& w) { return QString::number(int(w.KeyPageWidget().KeyInputMethod())); }},
        named("cbKeySave", check([](TMainForm& w) { return w.KeyPageWidget().CBKeySave; })),
        named("cbFeal", check([](TMainForm& w) { return w.AlgorithmPageWidget().CBFeal; })),
        named("cbDes", check([](TMainForm& w) { return w.AlgorithmPageWidget().CBDes; })),
        named("cbIdea", check([](TMainForm& w) { return w.AlgorithmPageWidget().CBIdea; })),
        named("cbReserved", check([](TMainForm& w) { return w.AlgorithmPageWidget().CBReserved; })),
        {"comboboxFeal",
         [](TMainForm& w) { w.AlgorithmPageWidget().ComboBoxFeal->setCurrentIndex(4); },
         [](TMainForm& w) { return w.AlgorithmPageWidget().ComboBoxFeal->currentText(); }},
        {"radioChain",
         [](TMainForm& w) {
             w.AlgorithmPageWidget().SetChainItem(tessaro::container::ChainChoice::Cbc);
         },
         [](TMainForm& w) { return QString::number(int(w.AlgorithmPageWidget().ChainItem())); }},
        {"radioDelete",
         [](TMainForm& w) {
             w.EtcPageWidget().SetDeleteItem(tessaro::container::RemovalChoice::Wipe);
         },
         [](TMainForm& w) {
             return QString::number(
                 tessaro::container::RemovalChoiceNumber(w.EtcPageWidget().DeleteItem()));
         }},
        named("cbTimeStamp", check([](TMainForm& w) { return w.EtcPageWidget().CBTimeStamp; })),
        named("cbCryptFN", check([](TMainForm& w) { return w.EtcPageWidget().CBCryptFN; })),
        named("cbNoHeader", check([](TMainForm& w) { return w.EtcPageWidget().CBNoHeader; })),
        {"radioDirCur/radioDirIn",
         [](TMainForm& w) { w.EtcPageWidget().RadioDirIn->setChecked(true); },
         [](TMainForm& w) {
             // The two radio rows are read together with the controls they govern, so a restored
             // radio button that did not enable the edit and its button fails as well.
             const auto& e = w.EtcPageWidget();
             return Bool(e.RadioDirCur->isChecked()) + Bool(e.RadioDirIn->isChecked()) +
                    Bool(e.EditOutDir->isEnabled()) + Bool(e.ButtonOutDir->isEnabled());
         }},
        {"EditOutDir",
         [outDir](TMainForm& w) { w.EtcPageWidget().EditOutDir->setText(outDir + "/ｱｳﾄ 出力"); },
         [](TMainForm& w) { return w.EtcPageWidget().EditOutDir->text(); }},
        named("cbSelAtrDir", check([](TMainForm& w) { return w.ConditionPage().cbSelAtrDir; })),
        named("cbSelHidden", check([](TMainForm& w) { return w.ConditionPage().cbSelHidden; })),
        named("cbSelSystem", check([](TMainForm& w) { return w.ConditionPage().cbSelSystem; })),
        named("cbFileSubDir", check([](TMainForm& w) { return w.ConditionPage().cbFileSubDir; })),
        named("cbPageControl", check([](TMainForm& w) { return w.ConditionPage().cbPageControl; })),
        dialog("PassDlg_*", [](TMainForm& w) -> QWidget& { return w.PassDlg(); }, {11, 12}),
        dialog("FormSameFN_*", [](TMainForm& w) -> QWidget& { return w.FormSameFN(); }, {13, 14}),
        dialog("DlgSetting_Left/DlgSetttin_Top",
               [](TMainForm& w) -> QWidget& { return w.DlgSetting(); }, {15, 16}),
        named("DlgSetting_cbSelect", check([](TMainForm& w) { return w.DlgSetting().CBSelect; })),
        named("DlgSetting_cbDontQav", check([](TMainForm& w) { return w.DlgSetting().CBDontQav; })),
        named("DlgSetting_cbOnlyQav", check([](TMainForm& w) { return w.DlgSetting().CBOnlyQav; })),
        named("DlgSetting_cbAutoRen", check([](TMainForm& w) { return w.DlgSetting().CBAutoRen; })),
        named("DlgSetting_cbConfirmSubDir",
              check([](TMainForm& w) { return w.DlgSetting().cbConfirmSubDir; })),
        {"FormSelODir_Drive/Dir",
         [outDir](TMainForm& w) { ASSERT_TRUE(w.FormSelODir().SetDirectory(outDir)); },
         [](TMainForm& w) {
             // The drive and the directory are two rows set by one SetDirectory call; joining both
             // texts checks that the pair fits together after the start.
             return w.FormSelODir().DriveCBSelOut->currentData().toString() + QStringLiteral(" ") +
                    w.FormSelODir().Directory();
         }},
        dialog("FormSelODir_*", [](TMainForm& w) -> QWidget& { return w.FormSelODir(); }, {17, 18}),
    };
    return cases;
}

TEST(WindowSettings, EveryRowComesBackAfterACloseAndAStart)
{
    AnsweredBoxes boxes;
    TempDir dir;
    fs::create_directories(dir / "open");
    fs::create_directories(dir / "out" / "deeper");
    {
        // The file has to be there, since the "opndlgInitialDir" case chooses it in the replaced
        // Open dialog.
        std::ofstream(dir / "open" / "a.txt") << "a";
    }
    const QString openDir = Q(dir / "open");
    const QString outDir = Q(dir / "out" / "deeper");
    // Built once and run on each of the windows below, so defaults, saved states and restored
    // states have the same index for the same row.
    const std::vector<RoundTripCase> cases = RoundTripCases(openDir, outDir);

    std::vector<QString> defaults, saved;
    {
        // This window is only read, to know the defaults. It ends without a close().
        TMainForm first;
        first.show();
        for (const RoundTripCase& c : cases) {
            defaults.push_back(c.state(first));
        }
    }
    // The window that is changed must start as a first start does, whatever the one before may
    // have left behind. Removing a file that is not there is no error.
    std::filesystem::remove(RegistryFile());
    {
        TMainForm first;
        first.show();
        // All changes come before the first reading, because one control can alter another:
        // toggling cbFeal also bears on the rounds list, and RadioDirIn enables the edit. Read one
        // by one, the states could differ from those at the close.
        for (const RoundTripCase& c : cases) {
            c.change(first);
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            saved.push_back(cases[i].state(first));
            // Without this check a change that did nothing would let its row pass below even if it
            // was never stored, since the next window would show the same default.
            EXPECT_NE(saved[i], defaults[i]) << cases[i].row << ": the change changed nothing";
        }
        ASSERT_TRUE(first.close());
    }
    EXPECT_TRUE(MessageBox::Recorded().empty());

    // Every value under its exact name, in the order of the rows.
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(kProgramKey, false).ok());
    EXPECT_EQ(reg.ReadString("Version").value_or(""), "0.90");
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false).ok());
    // Compares names, count and order at once: a value missing, added, renamed or moved fails
    // here.
    EXPECT_EQ(reg.GetValueNames(), kSettingNames);
    EXPECT_EQ(reg.ReadString("opndlgInitialDir").value_or(""), openDir.toStdString());
    // The drive row holds the root of the volume the directory lies on, not the directory itself.
    EXPECT_EQ(reg.ReadString("FormSelODir_Drive").value_or(""),
              QStorageInfo(outDir).rootPath().toStdString());

    TMainForm second;
    second.show();
    EXPECT_TRUE(MessageBox::Recorded().empty());
    for (size_t i = 0; i < cases.size(); ++i) {
        // An empty std::function converts to false, so the cases without a reading of their own
        // use `state` again. Only the Open dialog's row needs another: LastOpenDir tells what was
        // chosen in this run, while the loaded value shows as the directory the dialog starts in.
        const auto& restored = cases[i].restored ? cases[i].restored : cases[i].state;
        EXPECT_EQ(restored(second), saved[i]) << cases[i].row;
    }
}

// ----- Stored values that need care

struct StoredValueCase
{
    // The three parts are used in this order: the name for the trace, `edit` on a complete default
    // layout, `expect` on the window that loaded it. A case therefore writes just the values it is
    // about.
    const char* name;
    std::function<void(Registry&)> edit;
    std::function<void(TMainForm&)> expect;
};

TEST(WindowSettings, StoredValuesActAsTheUsersChange)
{
    const StoredValueCase cases[] = {
        {"cbFeal 0 disables the rounds list",
         [](Registry& r) { ASSERT_TRUE(r.WriteBool("cbFeal", false).ok()); },
         [](TMainForm& w) {
             EXPECT_FALSE(w.AlgorithmPageWidget().CBFeal->isChecked());
             EXPECT_FALSE(w.AlgorithmPageWidget().ComboBoxFeal->isEnabled());
         }},
        {"radioDirIn 1 and radioDirCur 0 enable the output directory",
         [](Registry& r) {
             // The two radio buttons are separate rows, and neither is worked out from the other
             // at the load, so a proper choice of the output directory needs both written.
             ASSERT_TRUE(r.WriteBool("radioDirCur", false).ok());
             ASSERT_TRUE(r.WriteBool("radioDirIn", true).ok());
         },
         [](TMainForm& w) {
             EXPECT_TRUE(w.EtcPageWidget().RadioDirIn->isChecked());
             EXPECT_FALSE(w.EtcPageWidget().RadioDirCur->isChecked());
             EXPECT_TRUE(w.EtcPageWidget().EditOutDir->isEnabled());
             EXPECT_TRUE(w.EtcPageWidget().ButtonOutDir->isEnabled());
         }},
        {"both output radio buttons 0: neither is on, the edit is disabled",
         [](Registry& r) {
             // A state no click can give, since clicking a radio button of a pair turns it on.
             // Stored values can, and the load then shows it as it is instead of choosing one of
             // the two.
             ASSERT_TRUE(r.WriteBool("radioDirCur", false).ok());
             ASSERT_TRUE(r.WriteBool("radioDirIn", false).ok());
         },
         [](TMainForm& w) {
             EXPECT_FALSE(w.EtcPageWidget().RadioDirIn->isChecked());
             EXPECT_FALSE(w.EtcPageWidget().RadioDirCur->isChecked());
             EXPECT_FALSE(w.EtcPageWidget().EditOutDir->isEnabled());
         }},
        {"a non-zero bool reads as true",
         [](Registry& r) { ASSERT_TRUE(r.WriteInteger("cbDes", 7).ok()); },
         [](TMainForm& w) { EXPECT_TRUE(w.AlgorithmPageWidget().CBDes->isChecked()); }},
        {"key input 3 enables the key file controls",
         [](Registry& r) { ASSERT_TRUE(r.WriteInteger("radioKeyInput", 3).ok()); },
         [](TMainForm& w) {
             EXPECT_TRUE(w.KeyPageWidget().EditKeyFile->isEnabled());
             EXPECT_FALSE(w.KeyPageWidget().EditKeyText->isEnabled());
         }},
        {"a radio index beyond the items selects the last",
         [](Registry& r) {
             ASSERT_TRUE(r.WriteInteger("radioKeyInput", 9).ok());
             ASSERT_TRUE(r.WriteInteger("radioDelete", 3).ok());
         },
         [](TMainForm& w) {
             // 9 is brought down to the last key input item and 3 to the last removal item. The
             // same 3 is in range for radioKeyInput, as the case before shows. The file edit's
             // state is checked too, since the value brought into range has to act like a user's
             // choice.
             EXPECT_EQ(w.KeyPageWidget().KeyInputMethod(),
                       tessaro::engine::KeyInputMethod::KeyFile);
             EXPECT_TRUE(w.KeyPageWidget().EditKeyFile->isEnabled());
             EXPECT_EQ(w.EtcPageWidget().DeleteItem(), tessaro::container::RemovalChoice::Wipe);
         }},
        {"a radio index below -1 selects none",
         [](Registry& r) { ASSERT_TRUE(r.WriteInteger("radioChain", -7).ok()); },
         [](TMainForm& w) { EXPECT_EQ(int(w.AlgorithmPageWidget().ChainItem()), -1); }},
        {"a rounds index outside 0 to 4 selects none",
         [](Registry& r) { ASSERT_TRUE(r.WriteInteger("comboboxFeal", 5).ok()); },
         [](TMainForm& w) { EXPECT_EQ(w.AlgorithmPageWidget().ComboBoxFeal->currentIndex(), -1); }},
        {"the attribute filters reach the file list",
         [](Registry& r) { ASSERT_TRUE(r.WriteBool("cbSelAtrDir", true).ok()); },
         [](TMainForm& w) { EXPECT_TRUE(w.DirPage().Filter().directories); }},
        {"a frame off every screen keeps its size and stays reachable",
         [](Registry& r) {
             // The height is left alone and comes from the default layout, hence the 480 beside
             // the stored 600 below.
             ASSERT_TRUE(r.WriteInteger("WindowsTop", -20000).ok());
             ASSERT_TRUE(r.WriteInteger("WindowsLeft", 30000).ok());
             ASSERT_TRUE(r.WriteInteger("WindowsWidth", 600).ok());
         },
         [](TMainForm& w) {
             EXPECT_EQ(w.frameGeometry().size(), QSize(600, 480));
             // Asks only that some part of the frame lies on the screen, not where. The position
             // may be moved; the size may not.
             EXPECT_TRUE(w.screen()->geometry().intersects(w.frameGeometry()))
                 << w.frameGeometry().x() << "," << w.frameGeometry().y();
         }},
        {"a vanished volume and directory leave the output directory dialog where it is",
         [](Registry& r) {
             // Neither path exists, so neither row can be followed. The dialog then stays at the
             // program's working directory, and the load goes on without a message.
             ASSERT_TRUE(r.WriteString("FormSelODir_Drive", "/no/such/volume").ok());
             ASSERT_TRUE(r.WriteString("FormSelODir_Dir", "/no/such/directory").ok());
         },
         [](TMainForm& w) { EXPECT_EQ(w.FormSelODir().Directory(), QDir::currentPath()); }},
    };
    for (const StoredValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        AnsweredBoxes boxes;
        // Every case starts from a fresh file, so an edit of the case before cannot reach into
        // this one. The order matters: remove, save a whole layout, edit it, and only then make
        // the window that loads it.
        std::filesystem::remove(RegistryFile());
        SaveDefaultLayout();
        EditSettings(c.edit);
        TMainForm w;
        w.show();
        c.expect(w);
        // Odd values are brought into range or passed over silently; a box is for values that are
        // missing or of another type.
        EXPECT_TRUE(MessageBox::Recorded().empty());
    }
}

TEST(WindowSettings, AnotherVersionStampIsIgnoredAndRewrittenWhole)
{
    // The stamp must match exactly: a trailing blank already makes "0.90 " another one, just as
    // the lower number does.
    for (const char* stamp : {"0.89", "0.90 "}) {
        SCOPED_TRACE(stamp);
        AnsweredBoxes boxes;
        std::filesystem::remove(RegistryFile());
        {
            // Only two settings are written. Were the stamp accepted, the load would apply the
            // width of 700 and then stop at a missing value with a box, so both the values and the
            // empty record below tell that nothing was loaded.
            Registry reg;
            ASSERT_TRUE(reg.OpenKey(kProgramKey, true).ok());
            ASSERT_TRUE(reg.WriteString("Version", stamp).ok());
            ASSERT_TRUE(reg.OpenKey(kSettingsKey, true).ok());
            ASSERT_TRUE(reg.WriteInteger("WindowsWidth", 700).ok());
            ASSERT_TRUE(reg.WriteBool("cbDes", true).ok());
        }
        TMainForm w;
        w.show();
        EXPECT_TRUE(MessageBox::Recorded().empty());
        EXPECT_FALSE(w.AlgorithmPageWidget().CBDes->isChecked());
        EXPECT_EQ(w.frameGeometry().width(), 640);
        ASSERT_TRUE(w.close());
        EXPECT_EQ(StoredString(kProgramKey, "Version"), "0.90");
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, false).ok());
        // The close has to write the whole set: a stamp of "0.90" over the two values left from
        // before would make the next start fail at the first missing one.
        for (const std::string& name : kSettingNames) {
            EXPECT_TRUE(reg.ValueExists(name)) << name;
        }
        // The fallbacks are the wrong answers, true here and 0 for the width, so a value that
        // cannot be read does not pass for the expected one.
        EXPECT_EQ(reg.ReadBool("cbDes").value_or(true), false);
        EXPECT_EQ(reg.ReadInteger("WindowsWidth").value_or(0), 640);
    }
}

TEST(WindowSettings, AnUnusedOpenDialogSavesNoDirectory)
{
    AnsweredBoxes boxes;
    SaveDefaultLayout();
    // The path must differ from the empty one saved by default, or the dialog's start directory
    // below would prove nothing.
    EditSettings([](Registry& r) { ASSERT_TRUE(r.WriteString("opndlgInitialDir", "/usr").ok()); });
    TMainForm w;
    w.show();
    QString initial;
    w.openFiles = [&initial](const QString& dir) {
        initial = dir;
        return QStringList();
    };
    w.FileOpenClick(); // cancelled: nothing chosen
    EXPECT_EQ(initial, "/usr");
    ASSERT_TRUE(w.close());
    // The row keeps the directory last chosen in the run that saves it, not the one loaded. "/usr"
    // was only offered and the dialog was cancelled, so the close replaces it with an empty text.
    EXPECT_EQ(StoredString(kSettingsKey, "opndlgInitialDir"), "");
}

// The directory pane's page is not the one shown at start: a window closed
// without showing it saves the width the pane has, not one of a splitter
// that was never laid out, and the width loaded is the one it shows later.
TEST(WindowSettings, TheDirectoryPaneKeepsItsWidthWhileItsPageIsNeverShown)
{
    AnsweredBoxes boxes;
    SaveDefaultLayout();
    // The default width comes from a window whose directory page was not shown either. The next
    // step stores 203, so that a loaded width cannot be taken for this default.
    EXPECT_EQ(StoredInteger(kSettingsKey, "pnlSelDir_Width"), 161);
    EditSettings([](Registry& r) { ASSERT_TRUE(r.WriteInteger("pnlSelDir_Width", 203).ok()); });
    {
        // A whole load and save without the page being shown: the 203 has to pass through the pane
        // unharmed.
        TMainForm w;
        w.show();
        ASSERT_TRUE(w.close());
    }
    EXPECT_EQ(StoredInteger(kSettingsKey, "pnlSelDir_Width"), 203);
    TMainForm w;
    w.show();
    // Guards the test's own premise: if the directory page, tab 0, were the one shown at start,
    // the steps above would have tested a pane that was laid out.
    ASSERT_NE(w.pctlMain()->currentIndex(), 0);
    w.pctlMain()->setCurrentIndex(0);
    // Lets the page be laid out before its sizes are read. value(0) gives 0 for an empty list of
    // sizes, which fails the comparison instead of reading out of bounds.
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.DirPage().isVisible());
    EXPECT_EQ(w.DirPage().spltDirSel->sizes().value(0), 203);
    // The drive box is as wide as the directory tree below it.
    EXPECT_EQ(w.DirPage().dcbSelDrive->width(), w.DirPage().dlbSelDir->width());
    // Two controls that were not laid out could also be equally wide; this rules out such an empty
    // match.
    EXPECT_GT(w.DirPage().dlbSelDir->width(), 150);
    ASSERT_TRUE(w.close());
}

// ----- Failures

TEST(WindowSettings, AMissingValueEndsTheLoadThereButTheCommandLineIsRegistered)
{
    AnsweredBoxes boxes;
    TempDir dir;
    {
        std::ofstream(dir / "given.txt") << "given";
    }
    QRect frame;
    {
        // Sets values on both sides of WindowsHeight, the fourth row: the position and width come
        // before it, the columns, the key box and the key file after it. That way the next start
        // shows where the load stopped.
        TMainForm first;
        first.show();
        first.setGeometry(21, 32, 650, 500);
        // Kept for the comparison after the restart, since this window is gone by then.
        frame = first.frameGeometry();
        first.RegistrationPage().ListV()->header()->resizeSection(0, 150);
        first.KeyPageWidget().CBKeySave->setChecked(true);
        first.KeyPageWidget().EditKeyFile->setText("/keys/key.bin");
        ASSERT_TRUE(first.close());
    }
    EditSettings([](Registry& r) { ASSERT_TRUE(r.DeleteValue("WindowsHeight").ok()); });

    // The second argument is the directory that the relative name is resolved against, so the test
    // does not have to change the process's working directory.
    TMainForm w({QStringLiteral("given.txt")}, Q(dir.path()));
    w.show();
    // One box and no more: the load stops at the first missing value instead of reporting the rows
    // behind it. ASSERT, because the lines below read the first record.
    ASSERT_EQ(MessageBox::Recorded().size(), 1u);
    EXPECT_EQ(MessageBox::Recorded()[0].text, "'WindowsHeight' の取得に失敗しました.");
    EXPECT_EQ(MessageBox::Recorded()[0].caption, "Tessaro");
    EXPECT_EQ(MessageBox::Recorded()[0].icon, QMessageBox::Critical);
    // Rows before it are applied, the rest keep their defaults.
    EXPECT_EQ(w.frameGeometry(), QRect(frame.topLeft(), QSize(frame.width(), 480)));
    ExpectFirstStartColumns(w);
    // The box was ticked and a key file entered at the save, yet the load ended before the row
    // cbKeySave, so neither the tick nor the saved key comes back.
    EXPECT_FALSE(w.KeyPageWidget().CBKeySave->isChecked());
    EXPECT_TRUE(w.KeyPageWidget().EditKeyFile->text().isEmpty());
    EXPECT_TRUE(w.KeyPageWidget().EditKeyText->text().isEmpty());
    // The enabled states are in line, and the file given is registered.
    EXPECT_FALSE(w.EtcPageWidget().EditOutDir->isEnabled());
    EXPECT_TRUE(w.KeyPageWidget().EditKeyText->isEnabled());
    // The file is registered through the event queue after the show, so the list is counted once
    // the pending events have run.
    QApplication::processEvents();
    ASSERT_EQ(w.List().Count(), 1);
    EXPECT_EQ(w.List().Row(0).FullPath(), (dir / "given.txt").string());
}

TEST(WindowSettings, AValueOfAnotherTypeIsNamed)
{
    AnsweredBoxes boxes;
    SaveDefaultLayout();
    // cbIdea is kept as an integer. A text "1" is not converted but refused, and the message
    // differs from the one for a missing value.
    EditSettings([](Registry& r) { ASSERT_TRUE(r.WriteString("cbIdea", "1").ok()); });
    TMainForm w;
    w.show();
    ASSERT_EQ(MessageBox::Recorded().size(), 1u);
    EXPECT_EQ(MessageBox::Recorded()[0].text, "'cbIdea' のﾃﾞｰﾀ型が不正です.");
}

TEST(WindowSettings, AFailedSaveKeepsTheWindowOpen)
{
    AnsweredBoxes boxes;
    TempDir dir;
    {
        std::ofstream(dir / "not-a-directory") << "x";
    }
    // Taken before the variable is changed, because RegistryFile() would give the unwritable path
    // afterwards.
    const fs::path good = RegistryFile();
    // The registry's directory cannot be made under a regular file (as root
    // too, where a read-only directory would not stop the write).
    const fs::path unwritable = dir / "not-a-directory" / "registry.reg";
    ::setenv("TESSARO_REGISTRY", unwritable.c_str(), 1);
    TMainForm w;
    w.show();
    // A settings file that is not there reads as a first start, even where it could not be made.
    // The trouble shows at the save.
    EXPECT_TRUE(MessageBox::Recorded().empty());
    // The save runs inside the close: when it fails, the close is refused and the window stays,
    // with the user's settings still in its controls.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(MessageBox::Recorded().size(), 1u);
    // The stamp is named because it is what the save fails on first; the rows are not tried one
    // after the other with a box for each.
    EXPECT_EQ(MessageBox::Recorded()[0].text, "'Version' の設定に失敗しました.");
    EXPECT_EQ(MessageBox::Recorded()[0].caption, "Tessaro");
    EXPECT_EQ(MessageBox::Recorded()[0].icon, QMessageBox::Critical);
    // Once the registry can be written, the close goes through.
    ::setenv("TESSARO_REGISTRY", good.c_str(), 1);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(StoredString(kProgramKey, "Version"), "0.90");
}

// A settings file that stays unwritable keeps the window open once, with the
// reason; the next close goes through, told again, instead of never.
TEST(WindowSettings, ASecondFailedSaveLetsTheWindowClose)
{
    AnsweredBoxes boxes;
    TempDir dir;
    {
        std::ofstream(dir / "not-a-directory") << "x";
    }
    const fs::path unwritable = dir / "not-a-directory" / "registry.reg";
    ::setenv("TESSARO_REGISTRY", unwritable.c_str(), 1);
    TMainForm w;
    w.show();
    // The same window is closed twice. It has to remember that a failed save has already held it
    // open, so the second failure is told but no longer refuses the close.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
    ASSERT_EQ(MessageBox::Recorded().size(), 2u);
    EXPECT_EQ(MessageBox::Recorded()[1].text, "'Version' の設定に失敗しました.");
    // The window closed without saving; no settings file came into being on the way.
    EXPECT_FALSE(fs::exists(unwritable));
}

TEST(WindowSettings, ADamagedRegistryFileIsToldOnceAndSetAside)
{
    AnsweredBoxes boxes;
    {
        // Bytes that do not parse, unlike the missing file of a first start, which is not told.
        std::ofstream(RegistryFile()) << "this is not a registry file\n[[[\n";
    }
    {
        TMainForm w;
        w.show();
        ASSERT_EQ(MessageBox::Recorded().size(), 1u);
        // The message has to contain the file's path, so that the user can find it; the rest of
        // its wording is left open here.
        EXPECT_NE(MessageBox::Recorded()[0].text.indexOf(Q(RegistryFile())), -1);
        EXPECT_EQ(MessageBox::Recorded()[0].icon, QMessageBox::Warning);
        ASSERT_TRUE(w.close());
    }
    // A new guard begins an empty record, so the check after the second start does not see the box
    // of the first.
    AnsweredBoxes more;
    TMainForm again;
    again.show();
    // The first window's close wrote a proper file in place of the damaged one, so the second
    // start has nothing to tell.
    EXPECT_TRUE(MessageBox::Recorded().empty());
    EXPECT_EQ(StoredString(kProgramKey, "Version"), "0.90");
}

TEST(WindowSettings, RelativeCommandLinePathsStayWithTheStartDirectory)
{
    AnsweredBoxes boxes;
    TempDir dir;
    fs::create_directories(dir / "start");
    fs::create_directories(dir / "elsewhere");
    {
        // Both directories hold a file of the same name. A path resolved against the wrong one
        // would still find a file, and only the full path gives it away.
        std::ofstream(dir / "start" / "same.txt") << "start";
    }
    {
        std::ofstream(dir / "elsewhere" / "same.txt") << "elsewhere";
    }
    SaveDefaultLayout();
    // Makes the load take the output directory dialog to another directory than the one the
    // program was started in.
    EditSettings([&](Registry& r) {
        ASSERT_TRUE(r.WriteString("FormSelODir_Dir", (dir / "elsewhere").string()).ok());
    });
    // The working directory belongs to the whole process, so it is put back at the end for the
    // tests that run after this one.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Q(dir / "start")));
    {
        // Without a second argument the name is relative to the working directory at the start.
        TMainForm w({QStringLiteral("same.txt")});
        w.show();
        QApplication::processEvents();
        // The dialog has gone to its stored directory while the process has stayed where it was.
        // If loading that row changed the working directory, "same.txt" could be taken from
        // "elsewhere".
        EXPECT_EQ(w.FormSelODir().Directory(), Q(dir / "elsewhere"));
        EXPECT_EQ(QDir::currentPath(), Q(dir / "start"));
        ASSERT_EQ(w.List().Count(), 1);
        EXPECT_EQ(w.List().Row(0).FullPath(), (dir / "start" / "same.txt").string());
    }
    QDir::setCurrent(previous);
}

// ----- The saved key with a real secret store

TEST(WindowSettingsSavedKey, SavedRestoredAndErasedWithTheSecretStore)
{
    TESSARO_NEED_SECRET_STORE();
    AnsweredBoxes boxes;
    // The Latin part is the same bytes in UTF-8 and in code page 932, so one search of the
    // settings file finds it in either; the last character checks that text beyond ASCII survives
    // the store.
    const QString keyText = QStringLiteral("Qx7zKeyText鍵");
    const QString keyFile = QStringLiteral("/home/someone/鍵ﾌｧｲﾙ.bin");
    {
        TMainForm w;
        w.show();
        w.KeyPageWidget().CBKeySave->setChecked(true);
        w.KeyPageWidget().EditKeyText->setText(keyText);
        w.KeyPageWidget().EditKeyFile->setText(keyFile);
        // The field may refuse a text it cannot hold. This makes sure that the whole text is in it
        // before the save is judged.
        ASSERT_EQ(w.KeyPageWidget().EditKeyText->text(), keyText);
        ASSERT_TRUE(w.close());
    }
    EXPECT_TRUE(MessageBox::Recorded().empty());
    // The key text is in the secret store only.
    std::string inStore;
    ASSERT_TRUE(tessaro::test::TestSecretStore().Read(inStore).ok());
    EXPECT_EQ(inStore, keyText.toStdString());
    // The registry keeps its key text values, but empty: a length of 0 and an EditKeyText of no
    // bytes. The key file's name is stored there, hence the length above 0.
    EXPECT_EQ(StoredInteger(kKeysKey, "KeyTextLen"), 0);
    {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(kKeysKey, false).ok());
        const auto info = reg.GetValueInfo("EditKeyText");
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->size, 0u);
        EXPECT_GT(reg.ReadInteger("KeyFileLen").value_or(0), 0);
    }
    const std::string file = FileBytes(RegistryFile());
    // An empty read would make the search below succeed without having looked at anything.
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.find("Qx7zKeyText"), std::string::npos);

    // Restored at the next start; then unchecked, both stores are erased.
    {
        TMainForm w;
        w.show();
        // The key text comes from the store after the window is up.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return w.KeyPageWidget().EditKeyText->text() == keyText; }, 10000));
        // The key file's name comes from the registry and the key text from the store; one test
        // covers both ways back.
        EXPECT_EQ(w.KeyPageWidget().EditKeyFile->text(), keyFile);
        EXPECT_TRUE(w.KeyPageWidget().CBKeySave->isChecked());
        // Unticking the box is enough: both fields still hold their texts at the close, and the
        // saved copies go all the same.
        w.KeyPageWidget().CBKeySave->setChecked(false);
        ASSERT_TRUE(w.close());
    }
    EXPECT_TRUE(MessageBox::Recorded().empty());
    // Asks for NotFound in particular. A store that did not answer would also fail to give the
    // text, but that would not show that it was erased.
    EXPECT_EQ(tessaro::test::TestSecretStore().Read(inStore).status,
              tessaro::settings::SecretStoreStatus::NotFound);
    EXPECT_EQ(StoredInteger(kKeysKey, "KeyTextLen"), 0);
    EXPECT_EQ(StoredInteger(kKeysKey, "KeyFileLen"), 0);
    TMainForm w;
    w.show();
    EXPECT_TRUE(w.KeyPageWidget().EditKeyText->text().isEmpty());
    EXPECT_TRUE(w.KeyPageWidget().EditKeyFile->text().isEmpty());
}

// A key text the store did not take is told by why: a cancel at the
// keyring's own prompt, or "中止" of the wait, is said as such, not as a
// store not found.
TEST(WindowSettingsSavedKey, AKeyTextNotSavedIsToldByWhy)
{
    using tessaro::settings::SecretStoreFailure;
    // The texts are worked out from a result made by hand, so this test runs without a secret
    // store and reaches reasons that are hard to bring about with a real one.
    const struct
    {
        SecretStoreFailure reason;
        QString text;
    } cases[] = {
        {SecretStoreFailure::Refused, "鍵(ﾃｷｽﾄ)の保存は取り消されました"},
        {SecretStoreFailure::Cancelled, "鍵(ﾃｷｽﾄ)は保存していません\n(保存を中止しました)"},
        {SecretStoreFailure::NoStore,
         "鍵(ﾃｷｽﾄ)を保存できませんでした\n(鍵の保存先が見つかりません)"},
        {SecretStoreFailure::NoAnswer,
         "鍵(ﾃｷｽﾄ)を保存できませんでした\n(鍵の保存先が応答しません)"},
        // QtKeychain tells a session without a store as a failure.
        {SecretStoreFailure::Failed,
         "鍵(ﾃｷｽﾄ)を保存できませんでした\n(鍵の保存先が見つかりません)"},
    };
    for (const auto& c : cases) {
        tessaro::settings::SecretStoreResult result;
        // The status is the same for all cases, so a difference in the text can come from the
        // reason alone. NoStore and Failed lead to the same text, while Refused and Cancelled each
        // have their own.
        result.status = tessaro::settings::SecretStoreStatus::Unavailable;
        result.reason = c.reason;
        EXPECT_EQ(tessaro::ui::KeyTextNotSavedText(result), c.text) << int(c.reason);
    }
}

} // namespace
