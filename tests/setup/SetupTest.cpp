// The set-up program's window: its choices, its boxes (answered here), and
// what each action leaves of the registry and the secret store.
#include "setup/MainForm.h"

#include "platform/Registry.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"
#include "tests/settings/SecretStoreSupport.h"
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using tessaro::platform::Registry;
using tessaro::setup::TMainForm;
using tessaro::test::TempDir;
using tessaro::widgets::MessageBox;
namespace fs = std::filesystem;

namespace {

// The expected texts are written out here, and ExpectBoxes compares them exactly: a changed word
// in the window, or a lost line break such as the one that ends kDeleteFailed, fails a test.
const QString kConfirm = QStringLiteral("確認メッセージ");
const QString kNoEarlier = QStringLiteral("以前のバージョンのTessaroに関する\nレジストリはありませ"
                                          "ん．\nそのままTessaroを実行してください");
const QString kDeleteEarlier = QStringLiteral("以前のバージョンのTessaroに関する\nレジストリを削除"
                                              "します．\n(保存されている鍵も削除されます)");
const QString kAlreadyUninstalled =
    QStringLiteral("Tessaroに関するレジストリはありません．\n既にアンインストールされてます．");
const QString kDeleteCurrent =
    QStringLiteral("Tessaroに関するレジストリ情報を削除します\n(保存されている鍵も削除されます)");
const QString kDeleteFailed = QStringLiteral("TessaroのKeyを削除できませんでした．\n");

// The members are made in the order written, and each needs the one before it: file lies in dir,
// and window takes file and secrets. Moving window up would hand it members not yet constructed.
class SetupFixture : public ::testing::Test
{
protected:
    TempDir dir;
    fs::path file = dir / "registry.reg";
    // The account defaults to the running test's name, for example
    // "SetupFixture.InstallCancelledKeepsEverything", so tests running side by side do not share
    // an entry.
    tessaro::settings::SecretStore secrets = tessaro::test::TestSecretStore();
    // The window exists before a test calls Put, so the tests rely on it looking at the registry
    // when "実行" is pressed, not when it is made.
    TMainForm window{file, secrets};

    void SetUp() override
    {
        // The record of boxes is shared by the whole process, and ExpectBoxes counts from its
        // start: a box left by an earlier test would shift the rest.
        MessageBox::ClearRecorded();
        window.show();
    }
    void TearDown() override
    {
        EXPECT_FALSE(MessageBox::HasPendingAnswers()) << "a box that was to come did not";
        MessageBox::ClearRecorded();
    }

    // Creates the key if it is missing and gives it one string value. The second argument is the
    // value's name; the data is "0.90" whatever the name.
    void Put(const std::string& key, const std::string& value = "Version")
    {
        Registry reg(file);
        ASSERT_TRUE(reg.OpenKey(key, true).ok());
        ASSERT_TRUE(reg.WriteString(value, "0.90").ok());
    }
    bool Exists(const std::string& key)
    {
        Registry reg(file);
        return reg.KeyExists(key);
    }
    // Item 0 is install, item 1 uninstall. click() acts as a user's click does and emits
    // clicked(), which setChecked() would not.
    void Choose(int item) { window.rgSelActItems[item]->click(); }

    // The boxes shown, as text, title and icon.
    void ExpectBoxes(const std::vector<std::pair<QString, QString>>& boxes)
    {
        const auto& shown = MessageBox::Recorded();
        // The size is asserted first because the loop indexes shown by the length of boxes. The
        // detailed text is not compared.
        ASSERT_EQ(shown.size(), boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(shown[i].text, boxes[i].first) << i;
            EXPECT_EQ(shown[i].caption, boxes[i].second) << i;
            EXPECT_EQ(shown[i].icon, QMessageBox::Warning) << i;
        }
    }
};

TEST_F(SetupFixture, WindowAsLaidOut)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tessaro セットアッブ"));
    EXPECT_EQ(window.Label1->text(), QStringLiteral("Tessaro インストーラ"));
    // pixelSize() is -1 for a font set in points, so these checks also hold that the sizes are
    // given in pixels.
    EXPECT_EQ(window.Label1->font().pixelSize(), 16);
    EXPECT_EQ(window.font().pixelSize(), 12);
    EXPECT_EQ(window.rgSelAct->title(), QString());
    EXPECT_EQ(window.rgSelActItems[0]->text(),
              QStringLiteral("インストールする (以前のバージョンを使用していた場合)"));
    EXPECT_EQ(window.rgSelActItems[1]->text(), QStringLiteral("アンインストールする"));
    EXPECT_EQ(window.btnAct->text(), QStringLiteral("実行"));
    EXPECT_EQ(window.btnCancel->text(), QStringLiteral("キャンセル"));
}

TEST_F(SetupFixture, NothingChosenThenCancelLeavesTheRegistryAlone)
{
    // Both the earlier and the current key are there, so either action would have had something to
    // delete.
    Put("\\Software\\Harrowby\\Tessaro");
    Put("\\Software\\HarrowbyWorks\\Tessaro");
    const auto before = tessaro::test::ReadAll(file);
    // Without this, two failed reads would compare as equal at the end and the test would show
    // nothing.
    ASSERT_FALSE(before.empty());
    EXPECT_FALSE(window.rgSelActItems[0]->isChecked());
    EXPECT_FALSE(window.rgSelActItems[1]->isChecked());
    EXPECT_FALSE(window.btnAct->isEnabled());
    window.btnAct->click(); // disabled: nothing happens
    EXPECT_TRUE(window.isVisible());
    window.btnCancel->click();
    EXPECT_FALSE(window.isVisible());
    ExpectBoxes({});
    EXPECT_EQ(tessaro::test::ReadAll(file), before);
}

TEST_F(SetupFixture, ChoosingEnablesTheButtonForGood)
{
    Choose(1);
    EXPECT_TRUE(window.btnAct->isEnabled());
    Choose(0);
    EXPECT_TRUE(window.btnAct->isEnabled());
}

// The outer frame, window system's frame included, is 363 x 254.
TEST_F(SetupFixture, OuterSizeIsTheFormsOwn)
{
    // The window system may add its frame some time after show(), so the size is polled for up to
    // five seconds.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.frameGeometry().size() == QSize(363, 254); }, 5000))
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
}

// A keyboard user chooses with the arrow keys, also before anything is
// chosen: the focus and the choice move together, and "実行" can be pressed.
TEST_F(SetupFixture, ArrowKeysChoose)
{
    // Each step starts where the last one ended, so the order matters. The last two go round the
    // ends: Up from item 0 chooses 1, and Down from item 1 chooses 0.
    const struct
    {
        int from;
        Qt::Key key;
        int chosen;
    } steps[] = {
        {0, Qt::Key_Down, 1}, {1, Qt::Key_Up, 0}, {0, Qt::Key_Right, 1},
        {1, Qt::Key_Left, 0}, {0, Qt::Key_Up, 1}, {1, Qt::Key_Down, 0},
    };
    // focusWidget() gives a widget only while a window of the application is active.
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    window.rgSelActItems[0]->setFocus(Qt::TabFocusReason);
    // Taking the focus must not choose by itself; otherwise the first step would not start from an
    // unchosen state.
    ASSERT_FALSE(window.rgSelActItems[0]->isChecked() || window.rgSelActItems[1]->isChecked());
    for (const auto& step : steps) {
        ASSERT_EQ(QApplication::focusWidget(), window.rgSelActItems[step.from]);
        QTest::keyClick(window.rgSelActItems[step.from], step.key);
        EXPECT_TRUE(window.rgSelActItems[step.chosen]->isChecked()) << step.key;
        EXPECT_EQ(QApplication::focusWidget(), window.rgSelActItems[step.chosen]);
        EXPECT_TRUE(window.btnAct->isEnabled());
    }
}

TEST_F(SetupFixture, UninstallWithoutTheProgramKeySaysSoAndEnds)
{
    // Only the earlier version's key is there. Uninstall looks for the current one, so it reports
    // nothing to remove and leaves this key alone.
    Put("\\Software\\Harrowby\\Tessaro");
    Choose(1);
    MessageBox::AnswerNext(QMessageBox::Ok);
    window.btnAct->click();
    ExpectBoxes({{kAlreadyUninstalled, kConfirm}});
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(Exists("\\Software\\Harrowby\\Tessaro"));
}

TEST_F(SetupFixture, InstallWithOnlyTheCurrentKeyDeletesNothing)
{
    Put("\\Software\\HarrowbyWorks\\Tessaro");
    Choose(0);
    MessageBox::AnswerNext(QMessageBox::Ok);
    window.btnAct->click();
    ExpectBoxes({{kNoEarlier, kConfirm}});
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(Exists("\\Software\\HarrowbyWorks\\Tessaro"));
}

TEST_F(SetupFixture, UninstallCancelledThenInstallRunsFromTheSameWindow)
{
    Put("\\Software\\Harrowby\\Tessaro");
    Put("\\Software\\HarrowbyWorks\\Tessaro");
    Choose(1);
    MessageBox::AnswerNext(QMessageBox::Cancel);
    window.btnAct->click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(Exists("\\Software\\HarrowbyWorks\\Tessaro"));

    Choose(0);
    MessageBox::AnswerNext(QMessageBox::Ok);
    window.btnAct->click();
    // The record was not cleared between the two clicks, so it holds the cancelled question first
    // and then the one that was accepted.
    ExpectBoxes({{kDeleteCurrent, kConfirm}, {kDeleteEarlier, kConfirm}});
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(Exists("\\Software\\Harrowby\\Tessaro"));
    // Nothing else was under the earlier maker key: it goes too.
    EXPECT_FALSE(Exists("\\Software\\Harrowby"));
    EXPECT_TRUE(Exists("\\Software\\HarrowbyWorks\\Tessaro"));
}

TEST_F(SetupFixture, InstallCancelledKeepsEverything)
{
    Put("\\Software\\Harrowby\\Tessaro");
    Choose(0);
    MessageBox::AnswerNext(QMessageBox::Cancel);
    window.btnAct->click();
    ExpectBoxes({{kDeleteEarlier, kConfirm}});
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(Exists("\\Software\\Harrowby\\Tessaro"));
}

// What else may be under the earlier maker key: it then stays, with it.
TEST_F(SetupFixture, InstallKeepsTheMakerKeyWhenSomethingElseIsUnderIt)
{
    // The first round puts another subkey beside the earlier version's key, the second a value in
    // the maker key itself; either must be enough to keep the maker key.
    for (const bool subkey : {true, false}) {
        Put("\\Software\\Harrowby\\Tessaro");
        if (subkey) {
            Put("\\Software\\Harrowby\\OtherTool");
        } else {
            Put("\\Software\\Harrowby", "Owner");
        }
        // A finished action closes its window, so each round opens a new one on the same file.
        TMainForm again(file, secrets);
        again.show();
        again.rgSelActItems[0]->click();
        MessageBox::AnswerNext(QMessageBox::Ok);
        again.btnAct->click();
        EXPECT_FALSE(again.isVisible());
        EXPECT_FALSE(Exists("\\Software\\Harrowby\\Tessaro")) << subkey;
        EXPECT_TRUE(Exists("\\Software\\Harrowby")) << subkey;
        if (subkey) {
            EXPECT_TRUE(Exists("\\Software\\Harrowby\\OtherTool"));
        } else {
            Registry reg(file);
            ASSERT_TRUE(reg.OpenKey("\\Software\\Harrowby", false).ok());
            EXPECT_EQ(reg.ReadString("Owner").value_or(""), "0.90");
        }
        // Clears the maker key between rounds. If OtherTool were left, it would keep the key alive
        // in the second round, and the value alone would not be tested.
        Registry reg(file);
        ASSERT_TRUE(reg.DeleteKey("\\Software\\Harrowby").ok());
    }
}

TEST_F(SetupFixture, UninstallRemovesTheProgramKeyAndTheSavedKeyText)
{
    // Without a store the uninstall shows a second box about the key text that may remain, and the
    // single box expected below would not match. The skip returns from the test before an answer
    // is queued, so TearDown finds none pending.
    TESSARO_NEED_SECRET_STORE();
    ASSERT_TRUE(secrets.Write("saved key text").ok());
    Put("\\Software\\HarrowbyWorks\\Tessaro");
    // A subkey, to show that the deletion takes the whole tree under the program key.
    Put("\\Software\\HarrowbyWorks\\Tessaro\\Keys", "KeyTextLen");
    Choose(1);
    MessageBox::AnswerNext(QMessageBox::Ok);
    window.btnAct->click();
    ExpectBoxes({{kDeleteCurrent, kConfirm}});
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(Exists("\\Software\\HarrowbyWorks\\Tessaro"));
    // Unlike the earlier maker key after an install, this one stays although nothing is left under
    // it.
    EXPECT_TRUE(Exists("\\Software\\HarrowbyWorks"));
    std::string secret;
    EXPECT_EQ(secrets.Read(secret).status, tessaro::settings::SecretStoreStatus::NotFound);
}

TEST_F(SetupFixture, FailedDeletionIsShownAndTheWindowStays)
{
    Put("\\Software\\HarrowbyWorks\\Tessaro");
    // A directory where the lock file goes: no change can be made.
    fs::remove(dir / "registry.reg.lock");
    // create_directory returns true only when it made the directory, so a lock file left by Put
    // has to be removed first.
    ASSERT_TRUE(fs::create_directory(dir / "registry.reg.lock"));
    Choose(1);
    // The first answer accepts the question, the second closes the error box that follows the
    // failed deletion.
    MessageBox::AnswerNext(QMessageBox::Ok);
    MessageBox::AnswerNext(QMessageBox::Ok);
    window.btnAct->click();
    ExpectBoxes({{kDeleteCurrent, kConfirm}, {kDeleteFailed, QStringLiteral("エラー")}});
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(Exists("\\Software\\HarrowbyWorks\\Tessaro"));
}

TEST_F(SetupFixture, UnreadableRegistryIsNotTakenForAnEmptyOne)
{
    // A directory in the file's place cannot be read as a file.
    fs::create_directories(file);
    Choose(1);
    MessageBox::AnswerNext(QMessageBox::Ok);
    window.btnAct->click();
    // The error comes at once, without the question. Had the failed read passed for an empty
    // registry, the box would have been kAlreadyUninstalled and the window would have closed.
    ExpectBoxes({{kDeleteFailed, QStringLiteral("エラー")}});
    EXPECT_TRUE(window.isVisible());
}

} // namespace
