// The set-up program when no secret store answers: the session bus address
// points where no bus listens, before anything in this process used the bus.
// The uninstall removes the settings, says which part may remain and how to
// remove it later, and ends as a success.
#include "setup/MainForm.h"

#include "platform/Registry.h"
#include "tests/common/TempDir.h"
#include "tests/settings/SecretStoreSupport.h"
#include "widgets/MessageBox.h"

#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cstdlib>

using tessaro::platform::Registry;
using tessaro::setup::TMainForm;
using tessaro::test::TempDir;
using tessaro::widgets::MessageBox;

namespace {

TEST(SetupWithoutSecretStore, UninstallRemovesTheSettingsAndSaysTheKeyTextMayRemain)
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessaro-no-bus", 1);
    ASSERT_FALSE(tessaro::test::SecretStoreProbe().ok()) << "a secret store answers";
    TempDir dir;
    const auto file = dir / "registry.reg";
    {
        Registry reg(file);
        ASSERT_TRUE(reg.OpenKey("\\Software\\HarrowbyWorks\\Tessaro\\Keys", true).ok());
        ASSERT_TRUE(reg.WriteInteger("KeyTextLen", 0).ok());
    }
    MessageBox::ClearRecorded();
    TMainForm window(file, tessaro::test::TestSecretStore());
    window.show();
    window.rgSelActItems[1]->click();
    MessageBox::AnswerNext(QMessageBox::Ok); // the question
    MessageBox::AnswerNext(QMessageBox::Ok); // what was done
    window.btnAct->click();

    const auto& shown = MessageBox::Recorded();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, tessaro::setup::kSettingsDeletedText);
    EXPECT_EQ(shown[1].caption, QStringLiteral("確認メッセージ"));
    EXPECT_EQ(shown[1].icon, QMessageBox::Warning);
    // How to remove it later, in Japanese; not the store's English text.
    EXPECT_TRUE(shown[1].detailedText.contains(QStringLiteral("もう一度アンインストール")))
        << shown[1].detailedText.toStdString();
    EXPECT_TRUE(shown[1].detailedText.contains(QStringLiteral("鍵の保存先")))
        << shown[1].detailedText.toStdString();
    EXPECT_FALSE(window.isVisible()) << "ended as a success";
    EXPECT_FALSE(Registry(file).KeyExists("\\Software\\HarrowbyWorks\\Tessaro"));

    // A second run finds nothing to uninstall, and still says what may remain.
    MessageBox::ClearRecorded();
    TMainForm again(file, tessaro::test::TestSecretStore());
    again.show();
    again.rgSelActItems[1]->click();
    MessageBox::AnswerNext(QMessageBox::Ok);
    again.btnAct->click();
    ASSERT_EQ(MessageBox::Recorded().size(), 1u);
    EXPECT_TRUE(MessageBox::Recorded()[0].detailedText.contains(
        QStringLiteral("残っているかもしれません")));
    MessageBox::ClearRecorded();
}

} // namespace
