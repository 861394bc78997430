// The main window's shell: its first state, the linked pages, the locking of
// the setting controls, hints, and the ways files come in while the window
// is busy or idle.
#include "UiTestSupport.h"
#include "tests/common/TempDir.h"

#include "ui/AboutBox.h"
#include "ui/AppHints.h"
#include "ui/CommandPanel.h"
#include "ui/DirSelectPage.h"
#include "ui/DlgSetting.h"
#include "ui/FileRegistrationPage.h"
#include "ui/FormCancel.h"
#include "ui/FormSameFN.h"
#include "ui/FormSelODir.h"
#include "ui/MainForm.h"
#include "ui/PassDlg.h"
#include "ui/SelConditionPage.h"
#include "ui/WrappingTabBar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <stdexcept>
#include <sys/stat.h>

using tessaro::test::DropPaths;
using tessaro::test::MessageBoxGuard;
using tessaro::test::Q;
using tessaro::test::TempDir;
using tessaro::ui::MessageBox;
using tessaro::ui::TMainForm;

namespace {

std::vector<std::string> RowPaths(TMainForm& w)
{
    std::vector<std::string> paths;
    for (int i = 0; i < w.List().Count(); ++i) {
        paths.push_back(w.List().Row(i).FullPath());
    }
    return paths;
}

TEST(MainFormShell, FirstStartState)
{
    TMainForm w;
    w.show();
    EXPECT_EQ(w.windowTitle(), "Tessaro");
    EXPECT_EQ(w.frameGeometry().size(), QSize(640, 480))
        << w.minimumSizeHint().width() << "x" << w.minimumSizeHint().height();
    EXPECT_EQ(w.pctlMain()->currentWidget()->objectName(), "SheetFileSelect");
    EXPECT_EQ(w.pctlInfo()->currentWidget()->objectName(), "tsQavInfo");
    EXPECT_EQ(w.StatusPanel(0)->width(), 350);
    // The user can make it as small as 380 x 470, and no smaller; where the
    // pages cannot give way that far, the smallest width is what keeps the
    // action panel whole.
    const QSize frame = w.frameGeometry().size() - w.size();
    w.resize(QSize(300, 300) - frame);
    const int smallest = std::max(380, w.layout()->minimumSize().width() + frame.width());
    EXPECT_EQ(w.frameGeometry().size(), QSize(smallest, 470));
    EXPECT_EQ(w.StatusPanel(0)->width(), smallest - 290);
    QApplication::processEvents();
    w.layout()->activate();
    const auto* panel = w.findChild<QWidget*>("ActionPanel");
    ASSERT_NE(panel, nullptr);
    const QRect panelRect(panel->mapTo(&w, QPoint(0, 0)), panel->size());
    EXPECT_EQ(panelRect.width(), 251);
    EXPECT_TRUE(w.rect().contains(panelRect)) << panelRect.x() << "+" << panelRect.width();
    const QPushButton* execute = w.Commands().ButtonExecute;
    const QRect executeRect(execute->mapTo(&w, QPoint(0, 0)), execute->size());
    EXPECT_TRUE(w.rect().contains(executeRect));
    EXPECT_TRUE(
        w.rect().contains(QRect(w.pctlMain()->mapTo(&w, QPoint(0, 0)), w.pctlMain()->size())));
    w.resize(QSize(640, 480) - frame);
    EXPECT_FALSE(w.Commands().ButtonExecute->isEnabled());
    const QStringList tabs = {"ﾌｧｲﾙ/ﾃﾞｨﾚｸﾄﾘ選択", "ﾌｧｲﾙ登録", "鍵管理", "ｱﾙｺﾞﾘｽﾞﾑ", "その他"};
    ASSERT_EQ(w.pctlMain()->count(), tabs.size());
    for (int i = 0; i < tabs.size(); ++i) {
        EXPECT_EQ(w.pctlMain()->tabText(i), tabs[i]);
    }
    QStringList menus;
    for (QAction* action : w.menuBar()->actions()) {
        menus.append(action->text());
    }
    EXPECT_EQ(menus, (QStringList{"ﾌｧｲﾙ(&F)", "編集(&E)", "ｵﾌﾟｼｮﾝ(&O)", "ﾍﾙﾌﾟ(&H)"}));
    EXPECT_EQ(w.findChild<QAction*>("EditDelete")->shortcut(), QKeySequence(Qt::Key_Delete));
    // Every edit and list can be found by a screen reader.
    for (QWidget* widget : w.findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractItemView*>(widget)) {
            if (widget->objectName().isEmpty() || widget->objectName().startsWith("qt_")) {
                continue; // parts of a compound widget
            }
            EXPECT_FALSE(widget->accessibleName().isEmpty())
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        }
    }
}

struct LinkCase
{
    const char* name;
    bool mainControl;    // the tab is chosen on pctlMain (else pctlInfo)
    const char* chosen;  // the page chosen by its tab
    const char* follows; // the page the other control then shows
};

// The case's name where a test is listed, not its bytes.
void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

const LinkCase kLinks[] = {
    {"DirPageShowsConditions", true, "SheetDirSel", "tsSelCondition"},
    {"KeyPageShowsFileInfo", true, "SheetKey", "tsQavInfo"},
    {"EtcPageShowsFileInfo", true, "SheetEtc", "tsQavInfo"},
    {"ConditionsShowDirPage", false, "tsSelCondition", "SheetDirSel"},
    {"FileInfoShowsList", false, "tsQavInfo", "SheetFileSelect"},
};

class LinkedPages : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(LinkedPages, ChoosingOneTabSwitchesTheOtherControl)
{
    const LinkCase& c = GetParam();
    TMainForm w;
    w.show();
    // Start from the page that makes the switch visible.
    QTabWidget* chosen = c.mainControl ? w.pctlMain() : w.pctlInfo();
    QTabWidget* other = c.mainControl ? w.pctlInfo() : w.pctlMain();
    if (!c.mainControl && QString(c.chosen) == "tsQavInfo") {
        w.pctlInfo()->setCurrentIndex(0);
    }
    chosen->setCurrentWidget(chosen->findChild<QWidget*>(c.chosen));
    EXPECT_EQ(chosen->currentWidget()->objectName(), c.chosen);
    EXPECT_EQ(other->currentWidget()->objectName(), c.follows);
}

INSTANTIATE_TEST_SUITE_P(Tabs, LinkedPages, ::testing::ValuesIn(kLinks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MainFormShell, LockingTakesTheSettingControlsAndLeavesTheRest)
{
    TMainForm w;
    w.show();
    const QStringList locked = {
        "RadioSelED",     "gbPreProc",     "cbComp",       "cbSelAtrDir",    "cbSelHidden",
        "cbSelSystem",    "edtMask",       "bbMask",       "cbFileSubDir",   "cbPageControl",
        "bbtnSelFile",    "bbtnSelDir",    "SBtnFileOpen", "SBtnDelete",     "SBtnAll",
        "SBtnOptSetting", "RadioKeyInput", "CBKeySave",    "GroupAlgorithm", "CBFeal",
        "CBDes",          "CBIdea",        "GroupFeal",    "LabelFeal",      "RadioChain",
        "ButtonAlgIni",   "RadioDelete",   "GroupAtrrib",  "CBTimeStamp",    "GroupHeader",
        "CBCryptFN",      "CBNoHeader",    "RadioDirCur",  "RadioDirIn",     "GroupOutDir"};
    const QStringList untouched = {"ListV",     "pctlMain",   "pctlInfo",  "dcbSelDrive",
                                   "dlbSelDir", "flbSelFile", "mmComment", "MemoPath"};
    auto widget = [&](const QString& name) {
        QWidget* found = w.findChild<QWidget*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    };
    for (const bool enable : {false, true}) {
        w.SetControlsEnabled(enable);
        for (const QString& name : locked) {
            if (QWidget* found = widget(name)) {
                EXPECT_EQ(found->isEnabled(), enable) << name.toStdString();
            }
        }
        for (const QString& name : untouched) {
            if (QWidget* found = widget(name)) {
                EXPECT_TRUE(found->isEnabled()) << name.toStdString();
            }
        }
        for (const char* menu : {"MenuFile", "MenuEdit", "MenuOption"}) {
            EXPECT_EQ(w.findChild<QMenu*>(menu)->menuAction()->isEnabled(), enable) << menu;
        }
        EXPECT_TRUE(w.findChild<QMenu*>("MenuHelp")->menuAction()->isEnabled());
        EXPECT_FALSE(widget("cbTxtEnc")->isEnabled());
    }
}

TEST(MainFormShell, HintsShowTheLongPartAndTheShortPartAsTooltip)
{
    TMainForm w;
    w.show();
    auto* open = w.findChild<QToolButton*>("SBtnFileOpen");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->toolTip(), "開く");
    w.Hints().PointerOver(open);
    EXPECT_EQ(w.StatusPanel(0)->text(), "ﾌｧｲﾙを登録する");
    w.Hints().PointerOver(w.Commands().ButtonExecute);
    EXPECT_EQ(w.StatusPanel(0)->text(), "暗号化、復号化を実行します");
    // A control without a hint empties the panel.
    w.Hints().PointerOver(w.findChild<QWidget*>("ListV"));
    EXPECT_EQ(w.StatusPanel(0)->text(), "");
    // The page-switch box has a hint but no tooltip.
    auto* pageControl = w.findChild<QCheckBox*>("cbPageControl");
    EXPECT_EQ(pageControl->toolTip(), "");
    w.Hints().PointerOver(pageControl);
    EXPECT_EQ(w.StatusPanel(0)->text(), "ファイルを選択後、自動的に登録ページに切り替えます");
    // A radio group's buttons show the group's hint, in the panel and as a
    // tooltip (the button passes the tooltip request on to its group).
    auto* encrypt = w.findChild<QRadioButton*>("RadioSelED_1");
    ASSERT_NE(encrypt, nullptr);
    w.Hints().PointerOver(encrypt);
    EXPECT_EQ(w.StatusPanel(0)->text(), "動作ﾓｰﾄﾞを選択します");
    EXPECT_EQ(encrypt->toolTip(), "");
    EXPECT_EQ(encrypt->parentWidget()->toolTip(), "動作ﾓｰﾄﾞ");

    // In a narrow window a long hint ends in "…", whole in the tooltip; it
    // shows whole again once the window is wide enough.
    const QString hint = QStringLiteral("ファイルを選択後、自動的に登録ページに切り替えます");
    w.resize(300, w.height());
    w.Hints().PointerOver(pageControl);
    EXPECT_TRUE(w.StatusPanel(0)->text().endsWith(QChar(0x2026)))
        << w.StatusPanel(0)->text().toStdString();
    EXPECT_TRUE(hint.startsWith(w.StatusPanel(0)->text().chopped(1)));
    EXPECT_EQ(w.StatusPanel(0)->toolTip(), hint);
    w.resize(900, w.height());
    EXPECT_EQ(w.StatusPanel(0)->text(), hint);
    EXPECT_EQ(w.StatusPanel(0)->toolTip(), "");
}

TEST(MainFormShell, ExitIsRefusedDuringARun)
{
    MessageBoxGuard boxes;
    TMainForm w;
    w.show();
    w.SetRunInProgress(true);
    EXPECT_FALSE(w.findChild<QMenu*>("MenuFile")->menuAction()->isEnabled());
    MessageBox::AnswerNext(QMessageBox::Ok);
    w.Exit1Click();
    ASSERT_EQ(MessageBox::Recorded().size(), 1u);
    EXPECT_EQ(MessageBox::Recorded()[0].text, "処理中は受付けられません");
    EXPECT_EQ(MessageBox::Recorded()[0].caption, "エラー");
    EXPECT_TRUE(w.isVisible());
    // A close from the window frame waits for the run's end.
    w.close();
    EXPECT_TRUE(w.isVisible());
    w.SetRunInProgress(false);
    QApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
}

// An object whose handler fails, as any handler of the window might.
class FailingHandler final : public QObject
{
protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User) {
            throw std::runtime_error("ﾃﾞｨｽｸがいっぱいです");
        }
        return QObject::event(event);
    }
};

TEST(MainFormShell, AnErrorInAHandlerIsShownAndTheWindowGoesOn)
{
    MessageBoxGuard boxes;
    TMainForm w;
    w.show();
    FailingHandler handler;
    MessageBox::AnswerNext(QMessageBox::Ok);
    QEvent event(QEvent::User);
    QApplication::sendEvent(&handler, &event);
    ASSERT_EQ(MessageBox::Recorded().size(), 1u);
    EXPECT_EQ(MessageBox::Recorded()[0].text, "ﾃﾞｨｽｸがいっぱいです");
    EXPECT_EQ(MessageBox::Recorded()[0].caption, "Tessaro");
    EXPECT_EQ(MessageBox::Recorded()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(w.isVisible());
}

TEST(MainFormRegistration, CommandLineInOrderRelativeToTheStartDirectory)
{
    TempDir dir;
    dir.Write("first.txt", {1});
    std::filesystem::create_directories(dir / "tree" / "sub");
    dir.Write("tree/b.txt", {2});
    dir.Write("tree/sub/c.txt", {3});
    TMainForm w({"first.txt", "tree", "first.txt"}, Q(dir.path()));
    w.show();
    QApplication::processEvents();
    const std::vector<std::string> expected = {(dir / "first.txt").string(),
                                               (dir / "tree/b.txt").string(),
                                               (dir / "tree/sub/c.txt").string()};
    EXPECT_EQ(RowPaths(w), expected);
    EXPECT_TRUE(w.Commands().ButtonExecute->isEnabled());
    EXPECT_EQ(w.RegistrationPage().MemoPath()->text(), Q(dir / "tree/sub/c.txt"));
}

// An argument or a drop through a symbolic link and ".." names the file the
// system opens under it (the link target's sibling), never the one the text
// would name.
TEST(MainFormRegistration, DotDotAfterALinkIsTheFileTheSystemOpens)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "src");
    std::filesystem::create_directories(dir / "other/deep");
    dir.Write("src/f.txt", {1});
    dir.Write("other/f.txt", {2});
    dir.Write("other/g.txt", {3});
    std::filesystem::create_directory_symlink("../other/deep", dir / "src/sl");
    TMainForm w({"src/sl/../f.txt"}, Q(dir.path()));
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(RowPaths(w), std::vector<std::string>{(dir / "other/f.txt").string()});
    DropPaths(&w, {Q(dir / "src/sl/../g.txt")});
    QApplication::processEvents();
    EXPECT_EQ(RowPaths(w), (std::vector<std::string>{(dir / "other/f.txt").string(),
                                                     (dir / "other/g.txt").string()}));
}

TEST(MainFormRegistration, OpenDialogBatchAndItsDirectory)
{
    TempDir dir;
    const auto a = dir.Write("a.txt", {1}), b = dir.Write("b.txt", {2});
    TMainForm w;
    w.show();
    QStringList answer = {Q(a), Q(b)};
    w.openFiles = [&](const QString&) { return answer; };
    w.FileOpenClick();
    EXPECT_EQ(w.List().Count(), 2);
    EXPECT_EQ(w.LastOpenDir(), Q(dir.path()));
    w.FileOpenClick(); // the same files again: no new rows
    EXPECT_EQ(w.List().Count(), 2);
    answer.clear(); // cancelled
    w.FileOpenClick();
    EXPECT_EQ(w.List().Count(), 2);
}

TEST(MainFormRegistration, DropsAreIgnoredDuringARunAndWaitForAScan)
{
    TempDir dir;
    const auto dropped = dir.Write("dropped.txt", {1});
    std::filesystem::create_directory(dir / "tree");
    for (int i = 0; i < 30; ++i) {
        dir.Write("tree/f" + std::to_string(100 + i), {});
    }
    TMainForm w;
    w.show();
    w.SetRunInProgress(true);
    DropPaths(&w, {Q(dropped)});
    EXPECT_EQ(w.List().Count(), 0);
    w.SetRunInProgress(false);

    // A drop and a close arrive while the scan lets events run.
    int rowsSeenByDrop = -1;
    QTimer::singleShot(0, &w, [&] {
        EXPECT_EQ(w.CurrentState(), TMainForm::State::Scanning);
        rowsSeenByDrop = w.List().Count();
        DropPaths(&w, {Q(dropped)});
        EXPECT_EQ(w.List().Count(), rowsSeenByDrop); // queued, not registered yet
        w.close();
        EXPECT_TRUE(w.isVisible());
    });
    w.RegisterPaths({Q(dir / "tree")}, true);
    ASSERT_EQ(w.List().Count(), 31);
    EXPECT_EQ(w.List().Row(30).caption, "dropped.txt");
    EXPECT_GE(rowsSeenByDrop, 0) << "the scan let no events run";
    EXPECT_TRUE(w.isVisible());
    QApplication::processEvents();
    EXPECT_FALSE(w.isVisible()) << "the close asked for during the scan comes after it";
}

TEST(MainFormRegistration, PathsLeftOutAreReportedOnce)
{
    MessageBoxGuard boxes;
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    dir.Write("ok.txt", {1});
    TMainForm w;
    w.show();
    MessageBox::AnswerNext(QMessageBox::Ok);
    w.RegisterPaths({Q(dir / "fifo"), Q(dir / "ok.txt"), Q(dir / "gone.txt")}, true);
    EXPECT_EQ(w.List().Count(), 1);
    ASSERT_EQ(MessageBox::Recorded().size(), 1u);
    const auto& box = MessageBox::Recorded()[0];
    EXPECT_TRUE(box.text.startsWith("登録できなかったﾌｧｲﾙがあります (2件)"))
        << box.text.toStdString();
    EXPECT_TRUE(box.detailedText.contains(Q(dir / "fifo") + ": 通常のファイルではありません"));
    EXPECT_TRUE(box.detailedText.contains(Q(dir / "gone.txt") + ": 見つかりません"));
}

void ExpectTabWrapsRound(QWidget& window, QWidget* start);

// A scan of a folder with links to directories (never followed) registers
// the rest and shows no box: the count waits in the status bar, the list
// comes on a click. A later registration without links takes it away.
TEST(MainFormRegistration, LinksNotFollowedAreToldWithoutABox)
{
    MessageBoxGuard boxes;
    TempDir dir;
    std::filesystem::create_directories(dir / "scan" / "real");
    dir.Write("scan/real/r.txt", {1});
    dir.Write("scan/top.txt", {2});
    std::filesystem::create_directory_symlink(dir / "scan" / "real", dir / "scan" / "link1");
    std::filesystem::create_directory_symlink(dir.path(), dir / "scan" / "link2");
    const auto plain = dir.Write("plain.txt", {3});
    TMainForm w;
    w.show();
    QToolButton* notice = w.LinkNotice();
    EXPECT_TRUE(notice->isHidden());

    w.RegisterPaths({Q(dir / "scan")}, true);
    EXPECT_EQ(w.List().Count(), 2);
    EXPECT_TRUE(MessageBox::Recorded().empty()) << MessageBox::Recorded()[0].text.toStdString();
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), "たどらなかったリンク 2件");

    MessageBox::AnswerNext(QMessageBox::Ok);
    notice->click();
    ASSERT_EQ(MessageBox::Recorded().size(), 1u);
    const auto& box = MessageBox::Recorded()[0];
    EXPECT_TRUE(box.text.startsWith("ディレクトリへのシンボリックリンクはたどりません (2件)"))
        << box.text.toStdString();
    EXPECT_EQ(box.caption, "登録");
    EXPECT_TRUE(box.detailedText.contains(Q(dir / "scan" / "link1")));
    EXPECT_TRUE(box.detailedText.contains(Q(dir / "scan" / "link2")));

    // The keyboard reaches the count too, and Tab still wraps round.
    ExpectTabWrapsRound(w, notice);

    w.RegisterPaths({Q(plain)}, true);
    EXPECT_TRUE(notice->isHidden());
    EXPECT_EQ(MessageBox::Recorded().size(), 1u);
}

// Tab walks the controls of a window and comes back round to where it
// started; no control keeps the focus (Tab stayed on "実行(&A)" for good).
// Shift+Tab goes back the same way.
void ExpectTabWrapsRound(QWidget& window, QWidget* start)
{
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    start->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), start);
    std::vector<QWidget*> forward;
    for (int press = 0; press < 80; ++press) {
        QWidget* before = QApplication::focusWidget();
        QTest::keyClick(before, Qt::Key_Tab);
        QWidget* after = QApplication::focusWidget();
        ASSERT_NE(after, before) << "Tab stays on " << before->objectName().toStdString();
        if (after == start) {
            break;
        }
        forward.push_back(after);
    }
    ASSERT_EQ(QApplication::focusWidget(), start) << "Tab never came back round";
    ASSERT_FALSE(forward.empty());
    for (auto it = forward.rbegin(); it != forward.rend(); ++it) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), *it) << (*it)->objectName().toStdString();
    }
}

TEST(MainFormShell, TabWrapsRoundEveryWindow)
{
    TempDir dir;
    TMainForm w;
    w.show();
    // With the Execute button disabled and enabled: each is the last stop.
    ExpectTabWrapsRound(w, w.MainTabs());
    w.RegisterPaths({Q(dir.Write("a.txt", {1}))}, true);
    ASSERT_TRUE(w.Commands().ButtonExecute->isEnabled());
    ExpectTabWrapsRound(w, w.Commands().ButtonExecute);
    // The page on show decides what lies between.
    w.pctlMain()->setCurrentIndex(2);
    ExpectTabWrapsRound(w, w.MainTabs());

    QDialog* dialogs[] = {&w.PassDlg(),     &w.FormSameFN(), &w.DlgSetting(),
                          &w.FormSelODir(), &w.AboutBox(),   &w.FormCancel()};
    for (QDialog* dialog : dialogs) {
        SCOPED_TRACE(dialog->objectName().toStdString());
        dialog->show();
        std::vector<QWidget*> stops;
        for (QWidget* c = dialog->nextInFocusChain(); c != dialog; c = c->nextInFocusChain()) {
            if (c->focusPolicy() & Qt::TabFocus && c->isVisible() && c->isEnabled()) {
                stops.push_back(c);
            }
        }
        // A box with a single control (the about box's OK) keeps it.
        if (stops.size() > 1) {
            ExpectTabWrapsRound(*dialog, stops.front());
        }
        dialog->hide();
    }
}

} // namespace
