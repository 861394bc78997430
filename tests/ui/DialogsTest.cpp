// The dialogs of the window: the option settings, the output file name
// question, the cancel question, the output directory choice and the about
// box. Each is answered from inside its modal showing, as a user would.
#include "UiTestSupport.h"
#include "tests/common/TempDir.h"

#include "ui/AboutBox.h"
#include "ui/DirSelectPage.h"
#include "ui/DlgSetting.h"
#include "ui/EtcPage.h"
#include "ui/FormCancel.h"
#include "ui/FormSameFN.h"
#include "ui/FormSelODir.h"
#include "ui/MainForm.h"
#include "ui/PassDlg.h"
#include "ui/SelConditionPage.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <functional>
#include <optional>

using tessaro::test::Control;
using tessaro::test::MessageBoxGuard;
using tessaro::test::Q;
using tessaro::test::TempDir;
using tessaro::ui::MessageBox;
using tessaro::ui::ModalDialog;
using tessaro::ui::TMainForm;
namespace ui = tessaro::ui;

namespace {

// Runs `answer` once the next modal showing has started.
void WhenShown(QWidget& context, std::function<void()> answer)
{
    QTimer::singleShot(0, &context, std::move(answer));
}

// A key pressed where the dialog's focus is, as the keyboard sends it.
void Press(QWidget& dialog, Qt::Key key)
{
    QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
    QTest::keyClick(target, key);
}

// No text of `dialog` is cut off: each label and check box gets at least
// the room its text asks for, each button the width of its caption.
void ExpectTextsFit(const QWidget& dialog)
{
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->pixmap().isNull()) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            EXPECT_GE(label->height(), label->sizeHint().height()) << label->text().toStdString();
        }
    }
    for (const QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
        EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
    }
    for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
        const QString caption = QString(button->text()).remove(QLatin1Char('&'));
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(caption) + icon + 12)
            << caption.toStdString();
    }
}

void ExpectClientSize(const QWidget& dialog, int width, int height)
{
    EXPECT_EQ(dialog.size(), QSize(width, height));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "a fixed border";
}

void ExpectCentred(const QWidget& dialog)
{
    const QRect screen = dialog.screen()->availableGeometry();
    const QPoint offset = dialog.frameGeometry().center() - screen.center();
    EXPECT_LE(std::abs(offset.x()), 1);
    EXPECT_LE(std::abs(offset.y()), 1);
}

TEST(Dialogs, MadeWithTheWindowAndHidden)
{
    TMainForm w;
    w.show();
    const QWidget* dialogs[] = {&w.FormSameFN(), &w.PassDlg(),    &w.AboutBox(),
                                &w.DlgSetting(), &w.FormCancel(), &w.FormSelODir()};
    const char* names[] = {"TFormSameFN", "TPassDlg",    "TAboutBox",
                           "TDlgSetting", "TFormCancel", "TFormSelODir"};
    for (size_t i = 0; i < std::size(dialogs); ++i) {
        EXPECT_EQ(dialogs[i]->objectName(), names[i]);
        EXPECT_EQ(dialogs[i]->parentWidget(), &w);
        EXPECT_FALSE(dialogs[i]->isVisible()) << names[i];
    }
    // The stored position: centred over the window until set.
    const QMargins frame = w.windowHandle()->frameMargins();
    for (const tessaro::ui::ModalDialog* dialog :
         {static_cast<tessaro::ui::ModalDialog*>(&w.DlgSetting()),
          static_cast<tessaro::ui::ModalDialog*>(&w.FormSameFN()),
          static_cast<tessaro::ui::ModalDialog*>(&w.FormSelODir()),
          static_cast<tessaro::ui::ModalDialog*>(&w.PassDlg())}) {
        const QRect outer(QPoint(dialog->Left(), dialog->Top()), dialog->size().grownBy(frame));
        EXPECT_LE((outer.center() - w.frameGeometry().center()).manhattanLength(), 2)
            << dialog->objectName().toStdString();
    }
    // The settings write the position back.
    w.DlgSetting().SetLeft(120);
    w.DlgSetting().SetTop(90);
    EXPECT_EQ(w.DlgSetting().pos(), QPoint(120, 90));
}

// ---- The option settings dialog ----

struct OptionCase
{
    const char* box;
    const char* caption;
    const char* group;
    const char* groupCaption;
    bool checked;
};

const OptionCase kOptions[] = {
    {"CBSelect", "選択されたファイルのみ", "GroupBoxExec", "実行", false},
    {"CBDontQav", "QAVファイルは対象外", "GBEncrypt", "暗号化", true},
    {"CBOnlyQav", "QAVファイルのみ", "GBDecrypt", "復号化", true},
    {"CBAutoRen", "同一ファイルが存在する時、自動的にリネームする", "GBOutFile", "出力ファイル",
     false},
    {"cbConfirmSubDir", "ディレクトリ一括登録時に確認する", "gbSetSelDir", "ディレクトリ選択",
     true},
};

TEST(OptionDialog, DefaultsCaptionsAndGeometry)
{
    TMainForm w;
    w.show();
    ui::TDlgSetting& d = w.DlgSetting();
    EXPECT_EQ(d.windowTitle(), "動作設定");
    for (const OptionCase& c : kOptions) {
        SCOPED_TRACE(c.box);
        const auto* box = d.findChild<QCheckBox*>(c.box);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), c.caption);
        EXPECT_EQ(box->isChecked(), c.checked);
        const auto* group = qobject_cast<QGroupBox*>(box->parentWidget());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->objectName(), c.group);
        EXPECT_EQ(group->title(), c.groupCaption);
    }
    EXPECT_EQ(d.ButtonClose->text(), "閉じる(&C)");
    EXPECT_FALSE(d.ButtonClose->isDefault());
    d.show();
    // The encryption and decryption boxes sit side by side.
    const QGroupBox* encrypt = Control<QGroupBox>(d, "GBEncrypt");
    const QGroupBox* decrypt = Control<QGroupBox>(d, "GBDecrypt");
    EXPECT_EQ(encrypt->y(), decrypt->y());
    EXPECT_LT(encrypt->x(), decrypt->x());
    ExpectClientSize(d, 379, 269);
    ExpectTextsFit(d);
    d.hide();
}

// Opened by the menu and by the speed button; there is no cancel: Esc and
// Enter leave it open, and the title-bar close keeps the changes.
TEST(OptionDialog, HasNoCancel)
{
    TMainForm w;
    w.show();
    ui::TDlgSetting& d = w.DlgSetting();
    bool shown = false, openAfterEsc = false, openAfterEnter = false;
    WhenShown(w, [&] {
        shown = d.isVisible();
        d.CBSelect->setChecked(true);
        d.CBDontQav->setChecked(false);
        Press(d, Qt::Key_Escape);
        openAfterEsc = d.isVisible();
        d.CBAutoRen->setFocus();
        Press(d, Qt::Key_Return);
        openAfterEnter = d.isVisible();
        d.close(); // the title-bar close box
    });
    w.findChild<QAction*>("OptionSetting")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(openAfterEsc);
    EXPECT_TRUE(openAfterEnter);
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(d.CBSelect->isChecked());
    EXPECT_FALSE(d.CBDontQav->isChecked());

    // The options speed button; "閉じる(&C)" closes with OK and keeps them too.
    WhenShown(w, [&] {
        shown = d.isVisible();
        d.CBSelect->setChecked(false);
        d.ButtonClose->click();
    });
    w.findChild<QToolButton*>("SBtnOptSetting")->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(d.result(), ui::mrOk);
    EXPECT_FALSE(d.CBSelect->isChecked());
    EXPECT_FALSE(d.CBDontQav->isChecked());
}

// The bulk registration reads "ディレクトリ一括登録時に確認する" at the
// moment of use: cleared, the directory is registered without a question.
TEST(OptionDialog, BulkRegistrationFollowsConfirmSubDir)
{
    MessageBoxGuard boxes;
    TempDir dir;
    dir.Write("one.txt", {1});
    TMainForm w;
    w.show();
    w.DirPage().SetDirectory(Q(dir.path()));
    MessageBox::AnswerNext(QMessageBox::No);
    w.bbtnSelDirClick();
    EXPECT_EQ(MessageBox::Recorded().size(), 1u);
    EXPECT_EQ(w.List().Count(), 0);

    w.DlgSetting().cbConfirmSubDir->setChecked(false);
    w.bbtnSelDirClick();
    EXPECT_EQ(MessageBox::Recorded().size(), 1u) << "no second question";
    EXPECT_EQ(w.List().Count(), 1);
}

// ---- The output file name dialog ----

enum class Edit
{
    None,       // the offered name as it is
    CaseChange, // one letter in the other case
    NewName,    // another name
    Emptied,    // an empty text
};

enum class Action
{
    ButtonMod,
    ButtonCan,
    Enter,
    Esc,
    CloseBox,
};

struct SameNameCase
{
    const char* name;
    Edit edit;
    Action action;
    bool staysOpen;
    std::optional<QString> result; // nothing: the file is skipped
};

const SameNameCase kSameName[] = {
    {"UnchangedNameStaysOpen", Edit::None, Action::ButtonMod, true, std::nullopt},
    {"EnterWithUnchangedNameStaysOpen", Edit::None, Action::Enter, true, std::nullopt},
    {"CaseChangeClosesWithOk", Edit::CaseChange, Action::ButtonMod, false, "report.Txt"},
    {"EnterWithNewName", Edit::NewName, Action::Enter, false, "report (2).txt"},
    {"EmptyNameDiffersAndCloses", Edit::Emptied, Action::ButtonMod, false, ""},
    {"EscSkips", Edit::NewName, Action::Esc, false, std::nullopt},
    {"SkipButtonSkips", Edit::None, Action::ButtonCan, false, std::nullopt},
    {"CloseBoxSkips", Edit::NewName, Action::CloseBox, false, std::nullopt},
};

class OutputNameDialog : public ::testing::TestWithParam<SameNameCase>
{
};

TEST_P(OutputNameDialog, MayCloseRule)
{
    const SameNameCase& c = GetParam();
    TMainForm w;
    w.show();
    ui::TFormSameFN& d = w.FormSameFN();
    bool stayedOpen = false;
    QString textWhileOpen, offeredInEdit;
    WhenShown(w, [&] {
        offeredInEdit = d.EditOutFile->text();
        switch (c.edit) {
        case Edit::None:
            break;
        case Edit::CaseChange:
            d.EditOutFile->setText("report.Txt");
            break;
        case Edit::NewName:
            d.EditOutFile->setText("report (2).txt");
            break;
        case Edit::Emptied:
            d.EditOutFile->clear();
            break;
        }
        switch (c.action) {
        case Action::ButtonMod:
            d.ButtonMod->click();
            break;
        case Action::ButtonCan:
            d.ButtonCan->click();
            break;
        case Action::Enter:
            Press(d, Qt::Key_Return);
            break;
        case Action::Esc:
            Press(d, Qt::Key_Escape);
            break;
        case Action::CloseBox:
            d.close();
            break;
        }
        stayedOpen = d.isVisible();
        if (stayedOpen) {
            textWhileOpen = d.EditOutFile->text();
            d.ButtonCan->click(); // leave the test's showing
        }
    });
    const std::optional<QString> answer = d.AskNewName("report.txt");
    EXPECT_EQ(offeredInEdit, "report.txt");
    EXPECT_EQ(stayedOpen, c.staysOpen);
    if (c.staysOpen) {
        EXPECT_EQ(textWhileOpen, "report.txt") << "the edit box is left as it was";
    } else {
        EXPECT_EQ(answer, c.result);
    }
    EXPECT_FALSE(d.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputNameDialog, ::testing::ValuesIn(kSameName),
                         [](const auto& info) { return std::string(info.param.name); });

// The second question of a run offers the new name; the flag a skip left
// behind does not let an unchanged name through.
TEST(OutputNameDialog, SecondShowingOffersTheNewName)
{
    TMainForm w;
    w.show();
    ui::TFormSameFN& d = w.FormSameFN();
    WhenShown(w, [&] { d.ButtonCan->click(); });
    EXPECT_EQ(d.AskNewName("a.txt"), std::nullopt);
    EXPECT_TRUE(d.MayClose());

    QString offered;
    bool stayedOpen = false;
    WhenShown(w, [&] {
        offered = d.EditOutFile->text();
        d.ButtonMod->click();
        stayedOpen = d.isVisible();
        d.EditOutFile->setText("a~1.txt");
        d.ButtonMod->click();
    });
    EXPECT_EQ(d.AskNewName("b.txt"), "a~1.txt");
    EXPECT_EQ(offered, "b.txt");
    EXPECT_EQ(d.OfferedName(), "b.txt");
    EXPECT_TRUE(stayedOpen);
}

TEST(OutputNameDialog, TextsAndGeometry)
{
    TMainForm w;
    ui::TFormSameFN& d = w.FormSameFN();
    EXPECT_EQ(d.windowTitle(), "ファイルネームエラー");
    EXPECT_EQ(d.Label1->text(), "出力ファイル名が不適当です");
    EXPECT_EQ(d.Label2->text(), "ファイル名を変更しますか ?");
    EXPECT_EQ(d.ButtonMod->text(), "変更(&M)");
    EXPECT_EQ(d.ButtonCan->text(), "スキップ(&S)");
    EXPECT_TRUE(d.ButtonMod->isDefault());
    for (const QWidget* widget :
         std::initializer_list<const QWidget*>{d.Label1, d.Label2, d.EditOutFile}) {
        EXPECT_EQ(widget->font().pixelSize(), 15);
    }
    EXPECT_FALSE(d.MayClose()) << "0 at creation";
    d.show();
    ExpectClientSize(d, 348, 180);
    ExpectTextsFit(d);
    d.hide();
}

// ---- The cancel dialog ----

struct CancelCase
{
    const char* name;
    std::function<void(ui::TFormCancel&)> answer;
    int result;
};

const CancelCase kCancels[] = {
    {"EnterStopsEverything", [](ui::TFormCancel& d) { Press(d, Qt::Key_Return); }, 2},
    {"Continue", [](ui::TFormCancel& d) { d.Button1->click(); }, 5},
    {"StopEverything", [](ui::TFormCancel& d) { d.Button2->click(); }, 2},
    {"ThisFile", [](ui::TFormCancel& d) { d.Button3->click(); }, 4},
    {"CloseBoxStopsEverything", [](ui::TFormCancel& d) { d.close(); }, 2},
};

class CancelDialog : public ::testing::TestWithParam<CancelCase>
{
};

TEST_P(CancelDialog, Results)
{
    TMainForm w;
    w.show();
    ui::TFormCancel& d = w.FormCancel();
    WhenShown(w, [&] { GetParam().answer(d); });
    EXPECT_EQ(d.Ask(), GetParam().result);
    EXPECT_FALSE(d.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Answers, CancelDialog, ::testing::ValuesIn(kCancels),
                         [](const auto& info) { return std::string(info.param.name); });

// Esc does nothing; Enter means "すべて中止" even when another button had
// the focus at the last showing.
TEST(CancelDialog, EscDoesNothingAndEnterStopsEverything)
{
    TMainForm w;
    w.show();
    ui::TFormCancel& d = w.FormCancel();
    bool openAfterEsc = false;
    WhenShown(w, [&] {
        Press(d, Qt::Key_Escape);
        openAfterEsc = d.isVisible();
        d.Button1->setFocus();
        d.Button1->click();
    });
    EXPECT_EQ(d.Ask(), ui::mrIgnore);
    EXPECT_TRUE(openAfterEsc);
    WhenShown(w, [&] { Press(d, Qt::Key_Return); });
    EXPECT_EQ(d.Ask(), ui::mrCancel);
}

TEST(CancelDialog, TextsAndPlace)
{
    TMainForm w;
    w.show();
    ui::TFormCancel& d = w.FormCancel();
    EXPECT_EQ(d.windowTitle(), "処理の中止");
    EXPECT_EQ(d.Label1->text(), "処理を中止しますか?");
    EXPECT_EQ(d.Label1->font().pixelSize(), 16);
    EXPECT_EQ(d.Label1->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(d.Button1->text(), "続行(&A)");
    EXPECT_EQ(d.Button2->text(), "すべて中止(&C)");
    EXPECT_EQ(d.Button3->text(), "このﾌｧｲﾙ(&F)");
    EXPECT_TRUE(d.Button2->isDefault());
    // Left to right: continue, stop everything, this file.
    EXPECT_LT(d.Button1->x(), d.Button2->x());
    EXPECT_LT(d.Button2->x(), d.Button3->x());
    WhenShown(w, [&] {
        ExpectClientSize(d, 291, 106);
        ExpectCentred(d);
        ExpectTextsFit(d);
        d.Button2->click();
    });
    d.Ask();
    // Always centred, wherever it was moved to.
    d.move(3, 5);
    WhenShown(w, [&] {
        ExpectCentred(d);
        d.Button2->click();
    });
    d.Ask();
}

// ---- The output directory dialog ----

// root/alpha/beta, root/gamma and a hidden directory the list leaves out.
class OutputDirectoryDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir.path() / "alpha" / "beta");
        std::filesystem::create_directories(m_dir.path() / "gamma");
        std::filesystem::create_directories(m_dir.path() / ".hidden");
        m_dir.Write("file.txt", {1});
        m_root = QDir::cleanPath(Q(m_dir.path()));
    }

    // The entries of the list, without their indentation.
    static QStringList Entries(const QListWidget* list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) {
            texts.append(list->item(i)->text());
        }
        return texts;
    }

    static QListWidgetItem* Find(QListWidget* list, const QString& text)
    {
        const auto items = list->findItems(text, Qt::MatchExactly);
        return items.isEmpty() ? nullptr : items.first();
    }

    static void DoubleClick(QListWidget* list, QListWidgetItem* item)
    {
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                           list->visualItemRect(item).center());
    }

    TempDir m_dir;
    QString m_root;
};

// Double-click enters a subdirectory; OK copies the directory into the
// output directory edit.
TEST_F(OutputDirectoryDialog, DoubleClickEntersAndOkCopies)
{
    TMainForm w;
    w.show();
    auto& e = w.EtcPageWidget();
    e.RadioDirIn->setChecked(true);
    ui::TFormSelODir& d = w.FormSelODir();
    // A link to a directory is listed (and followed when opened).
    std::filesystem::create_directory_symlink("gamma", m_dir.path() / "link");
    ASSERT_TRUE(d.SetDirectory(m_root));
    const QString cwd = QDir::currentPath();
    QStringList atRoot, inAlpha;
    int itemHeight = 0;
    WhenShown(w, [&] {
        atRoot = Entries(d.DirLBSelOut);
        itemHeight = d.DirLBSelOut->visualItemRect(d.DirLBSelOut->item(0)).height();
        DoubleClick(d.DirLBSelOut, Find(d.DirLBSelOut, "alpha"));
        inAlpha = Entries(d.DirLBSelOut);
        d.BitBtn1->click();
    });
    e.ButtonOutDir->click();
    EXPECT_EQ(e.EditOutDir->text(), m_root + "/alpha");
    EXPECT_EQ(d.Directory(), m_root + "/alpha");
    // The path from the volume's root down, then the subdirectories.
    const QString volume = d.DriveCBSelOut->currentData().toString();
    ASSERT_FALSE(volume.isEmpty());
    EXPECT_TRUE(m_root.startsWith(volume));
    // "Hidden" is ticked at first start: hidden directories are listed.
    ASSERT_GE(atRoot.size(), 5);
    EXPECT_EQ(atRoot.first(), volume);
    EXPECT_EQ(atRoot.mid(atRoot.size() - 5),
              QStringList({QFileInfo(m_root).fileName(), ".hidden", "alpha", "gamma", "link"}));
    EXPECT_EQ(inAlpha.mid(inAlpha.size() - 3),
              QStringList({QFileInfo(m_root).fileName(), "alpha", "beta"}));
    EXPECT_EQ(d.DirLBSelOut->currentItem()->text(), "alpha") << "the open directory is marked";
    // With "Hidden" clear, they are not.
    w.ConditionPage().cbSelHidden->setChecked(false);
    ASSERT_TRUE(d.SetDirectory(m_root));
    const QStringList withoutHidden = Entries(d.DirLBSelOut);
    EXPECT_EQ(withoutHidden.mid(withoutHidden.size() - 4),
              QStringList({QFileInfo(m_root).fileName(), "alpha", "gamma", "link"}));
    EXPECT_EQ(itemHeight, 16);
    EXPECT_EQ(QDir::currentPath(), cwd) << "the working directory stays";
}

// Cancel leaves the edit as it was, but the next showing is where the list
// was left, at the same place on the screen.
TEST_F(OutputDirectoryDialog, CancelKeepsTheEditAndTheListRemembers)
{
    TMainForm w;
    w.show();
    auto& e = w.EtcPageWidget();
    e.RadioDirIn->setChecked(true);
    e.EditOutDir->setText("/before");
    ui::TFormSelODir& d = w.FormSelODir();
    ASSERT_TRUE(d.SetDirectory(m_root));
    WhenShown(w, [&] {
        DoubleClick(d.DirLBSelOut, Find(d.DirLBSelOut, "gamma"));
        d.move(37, 41);
        Press(d, Qt::Key_Escape);
    });
    e.ButtonOutDir->click();
    EXPECT_EQ(e.EditOutDir->text(), "/before");

    QString shownAt, current;
    QPoint position;
    WhenShown(w, [&] {
        shownAt = d.Directory();
        current = d.DirLBSelOut->currentItem()->text();
        position = d.pos();
        d.BitBtn2->click();
    });
    e.ButtonOutDir->click();
    EXPECT_EQ(shownAt, m_root + "/gamma");
    EXPECT_EQ(current, "gamma");
    EXPECT_EQ(position, QPoint(37, 41));
    EXPECT_EQ(e.EditOutDir->text(), "/before");
}

// A directory that cannot be read is reported in the application's error
// box, and the list stays where it was.
TEST_F(OutputDirectoryDialog, UnreadableDirectoryIsReportedAndTheListStays)
{
    MessageBoxGuard boxes;
    TMainForm w;
    w.show();
    ui::TFormSelODir& d = w.FormSelODir();
    ASSERT_TRUE(d.SetDirectory(m_root));
    const QStringList before = Entries(d.DirLBSelOut);
    // The directory goes after the list was filled.
    std::filesystem::remove_all(m_dir.path() / "gamma");
    MessageBox::AnswerNext(QMessageBox::Ok);
    d.DirLBSelOutChange(Find(d.DirLBSelOut, "gamma"));
    ASSERT_EQ(MessageBox::Recorded().size(), 1u);
    EXPECT_EQ(MessageBox::Recorded()[0].caption, "Tessaro");
    EXPECT_EQ(MessageBox::Recorded()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(MessageBox::Recorded()[0].text.contains(m_root + "/gamma"));
    EXPECT_EQ(d.Directory(), m_root);
    EXPECT_EQ(Entries(d.DirLBSelOut), before);
    EXPECT_FALSE(d.SetDirectory(m_root + "/gamma"));
    EXPECT_EQ(d.Directory(), m_root);

    // A showing after its directory has gone opens the nearest one left.
    ASSERT_TRUE(d.SetDirectory(m_root + "/alpha/beta"));
    std::filesystem::remove_all(m_dir.path() / "alpha");
    QString shownAt;
    WhenShown(w, [&] {
        shownAt = d.Directory();
        d.BitBtn2->click();
    });
    EXPECT_EQ(d.ChooseDirectory(), std::nullopt);
    EXPECT_EQ(shownAt, m_root);
}

// The volume box lists the mounted volumes by root; choosing one shows the
// directory last open on it, else its root.
TEST_F(OutputDirectoryDialog, VolumeBoxFollowsAndRemembersEachVolume)
{
    TMainForm w;
    ui::TFormSelODir& d = w.FormSelODir();
    ASSERT_TRUE(d.SetDirectory(m_root));
    const QString home = d.DriveCBSelOut->currentData().toString();
    EXPECT_TRUE(m_root.startsWith(home));
    EXPECT_EQ(d.DriveCBSelOut->currentText(), home);
    EXPECT_GE(d.DriveCBSelOut->findData(QDir::rootPath()), 0);
    int other = -1;
    for (int i = 0; i < d.DriveCBSelOut->count() && other < 0; ++i) {
        const QString root = d.DriveCBSelOut->itemData(i).toString();
        if (root != home && QDir(root).isReadable()) {
            other = i;
        }
    }
    if (other < 0) {
        GTEST_SKIP() << "one volume only";
    }
    const QString otherRoot = d.DriveCBSelOut->itemData(other).toString();
    d.DriveCBSelOutChange(other);
    EXPECT_TRUE(d.Directory() == QDir::cleanPath(otherRoot) || d.Directory().startsWith(otherRoot))
        << d.Directory().toStdString();
    EXPECT_EQ(d.DriveCBSelOut->currentData().toString(), otherRoot);
    d.DriveCBSelOutChange(d.DriveCBSelOut->findData(home));
    EXPECT_EQ(d.Directory(), m_root);
}

TEST(OutputDirectoryDialogLayout, TextsAndGeometry)
{
    TMainForm w;
    ui::TFormSelODir& d = w.FormSelODir();
    EXPECT_EQ(d.windowTitle(), "ディレクトリの選択");
    EXPECT_EQ(d.BitBtn1->text(), "OK");
    EXPECT_EQ(d.BitBtn2->text(), "ｷｬﾝｾﾙ");
    EXPECT_TRUE(d.BitBtn1->isDefault());
    EXPECT_LT(d.BitBtn2->y(), d.BitBtn1->y()) << "cancel above OK";
    EXPECT_EQ(d.DirLBSelOut->size(), QSize(185, 145));
    EXPECT_EQ(d.DriveCBSelOut->width(), d.DirLBSelOut->width());
    EXPECT_GT(d.DriveCBSelOut->y(), d.DirLBSelOut->y());
    EXPECT_FALSE(d.DirLBSelOut->accessibleName().isEmpty());
    EXPECT_FALSE(d.DriveCBSelOut->accessibleName().isEmpty());
    d.show();
    ExpectClientSize(d, 321, 198);
    ExpectTextsFit(d);
    d.hide();
}

// ---- The about box ----

TEST(AboutBox, OpensFromTheMenuWithItsTexts)
{
    TMainForm w;
    w.show();
    ui::TAboutBox& d = w.AboutBox();
    bool shown = false;
    WhenShown(w, [&] {
        shown = d.isVisible();
        ExpectClientSize(d, 298, 205);
        ExpectCentred(d);
        ExpectTextsFit(d);
        Press(d, Qt::Key_Return);
    });
    w.findChild<QAction*>("HelpAbout")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), ui::mrOk) << "Enter: the default OK button";
    EXPECT_EQ(d.windowTitle(), "ﾊﾞｰｼﾞｮﾝ情報");
    EXPECT_EQ(d.ProductName->text(), "Tessaro");
    EXPECT_EQ(d.Version->text(), "Version 0.90");
    for (const QLabel* big : {d.ProductName, d.Version}) {
        EXPECT_EQ(big->font().pixelSize(), 16);
        EXPECT_EQ(big->palette().color(QPalette::WindowText), QColor(Qt::black));
    }
    EXPECT_TRUE(d.Copyright->text().contains("2026"));
    // No placeholders: what the program is, and where its manual is.
    EXPECT_EQ(d.Comments->text(), "ファイルの暗号化と復号 (FEAL-N, DES, IDEA)");
    EXPECT_EQ(d.WebPage->text(), "説明書: man tessaro-cli");
    EXPECT_EQ(d.WebPage->font().pixelSize(), 13);
    EXPECT_EQ(d.ProgramIcon->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(d.OKButton->text(), "OK");
    EXPECT_TRUE(d.OKButton->isDefault());
}

} // namespace

// The standard buttons of the message boxes speak Japanese like the rest of
// the window, whatever the locale the program was started in.
TEST(QtTexts, StandardButtonsAreJapanese)
{
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setDetailedText(QStringLiteral("/tmp/a.QAV: Permission denied"));
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("はい(&Y)"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("いいえ(&N)"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));
    QStringList texts;
    for (const QPushButton* button : box.findChildren<QPushButton*>()) {
        texts << button->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("詳細を表示..."))) << texts.join(u'|').toStdString();
}
