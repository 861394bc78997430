// "中止" in the box that waits for the secret store at the close: the close
// ends at once with a word to the user, and the key text is not kept, neither
// when the store takes the write later while the program runs nor when it
// takes it after the program has ended. The store is a gnome-keyring of the
// test's own (HeldSecretStore.h), held still with SIGSTOP to play a store that
// does not answer.
#include "HeldSecretStore.h"
#include "UiTestSupport.h"
#include "tests/settings/SecretStoreSupport.h"

#include "platform/Registry.h"
#include "settings/SavedKey.h"
#include "ui/KeyPage.h"
#include "ui/MainForm.h"
#include "ui/WindowSettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <optional>

using tessaro::platform::Registry;
using tessaro::ui::kKeyTextSaveGivenUpText;
using tessaro::ui::MessageBox;
using tessaro::ui::TMainForm;

namespace {

using Clock = std::chrono::steady_clock;

struct AnsweredBoxes : tessaro::test::MessageBoxGuard
{
    AnsweredBoxes()
    {
        for (int i = 0; i < 4; ++i) {
            MessageBox::AnswerNext(QMessageBox::Ok);
        }
    }
};

// The test's entry in the store: its text, or "<status>".
std::string Entry()
{
    std::string text;
    const auto read = tessaro::test::TestSecretStore().Read(text);
    return read.ok() ? text : "<" + std::to_string(int(read.status)) + ">";
}
const std::string kNoEntry =
    "<" + std::to_string(int(tessaro::settings::SecretStoreStatus::NotFound)) + ">";

// "中止" of the wait box, once it is shown.
QPushButton* GiveUpButton()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("KeyStoreWait") && top->isVisible()) {
            for (auto* button : top->findChildren<QPushButton*>()) {
                if (button->text() == QStringLiteral("中止")) {
                    return button;
                }
            }
        }
    }
    return nullptr;
}

int WithdrawnMark()
{
    Registry registry;
    if (!registry.OpenKey(tessaro::platform::kKeysKey, false).ok()) {
        return -1;
    }
    return registry.ReadInteger(tessaro::settings::kKeyTextWithdrawnValue).value_or(-1);
}

TEST(WindowKeyStoreGiveUp, GivingUpEndsTheCloseAtOnceAndTheKeyTextIsNotKept)
{
    TESSARO_NEED_SECRET_STORE();
    const auto pid = tessaro::test::OwnSecretStorePid();
    ASSERT_TRUE(pid.has_value());
    AnsweredBoxes boxes;
    {
        TMainForm w;
        w.show();
        w.KeyPageWidget().CBKeySave->setChecked(true);
        w.KeyPageWidget().EditKeyText->setText(QStringLiteral("given up"));
        std::optional<tessaro::test::HeldSecretStore> held(*pid);
        // "中止" as soon as the box is there.
        std::optional<Clock::time_point> pressed;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QPushButton* button = GiveUpButton(); button && !pressed) {
                pressed = Clock::now();
                QTest::mouseClick(button, Qt::LeftButton);
            }
        });
        poll.start(50);
        ASSERT_TRUE(w.close());
        const double closing = std::chrono::duration<double>(Clock::now() - *pressed).count();
        poll.stop();
        ASSERT_TRUE(pressed.has_value());
        EXPECT_LT(closing, 2.0);
        // The user is told, with the reason.
        ASSERT_EQ(MessageBox::Recorded().size(), 1u);
        EXPECT_EQ(MessageBox::Recorded()[0].text, kKeyTextSaveGivenUpText);
        EXPECT_TRUE(MessageBox::Recorded()[0].detailedText.contains(QStringLiteral("中止")));
        EXPECT_EQ(WithdrawnMark(), 1);

        // The store comes back and does the write it was sent: it does not
        // stay.
        held->Release();
        EXPECT_TRUE(QTest::qWaitFor([] { return Entry() == kNoEntry; }, 15000)) << Entry();
    }

    // As when the store took the write only after the program had ended:
    // the next start does not show it, and its close erases it.
    ASSERT_TRUE(tessaro::test::TestSecretStore().Write("given up").ok());
    MessageBox::ClearRecorded();
    {
        TMainForm w;
        w.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.KeyPageWidget().EditKeyText->text().isEmpty());
        EXPECT_TRUE(w.KeyPageWidget().CBKeySave->isChecked());
        ASSERT_TRUE(w.close());
        EXPECT_TRUE(MessageBox::Recorded().empty());
    }
    EXPECT_EQ(Entry(), kNoEntry);
    EXPECT_EQ(WithdrawnMark(), 0);

    // A later save is kept as ever.
    {
        TMainForm w;
        w.show();
        w.KeyPageWidget().EditKeyText->setText(QStringLiteral("kept"));
        ASSERT_TRUE(w.close());
    }
    EXPECT_EQ(Entry(), "kept");
    (void)tessaro::test::TestSecretStore().Erase();
}

} // namespace
