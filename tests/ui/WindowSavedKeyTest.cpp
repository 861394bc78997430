// The saved key text when the secret store is slow, absent for a while, or
// holds a text the key field cannot take; and close requests that arrive
// while a close waits for the store. The store is a real gnome-keyring of
// this test's own (each test of this program runs in a private D-Bus session,
// see tests/ui/CMakeLists.txt); it is held still with SIGSTOP to play a store
// that answers late, which no other test can then notice or undo.
#include "HeldSecretStore.h"
#include "UiTestSupport.h"
#include "tests/settings/SecretStoreSupport.h"

#include "platform/Registry.h"
#include "ui/KeyPage.h"
#include "ui/KeyStoreWait.h"
#include "ui/MainForm.h"
#include "ui/WindowSettings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <optional>

using tessaro::platform::Registry;
using tessaro::settings::SavedKeyStore;
using tessaro::settings::SecretStore;
using tessaro::ui::kKeyTextNotReadText;
using tessaro::ui::kSettingsKey;
using tessaro::ui::MessageBox;
using tessaro::ui::TMainForm;
using tessaro::ui::WindowSettings;

namespace {

struct AnsweredBoxes : tessaro::test::MessageBoxGuard
{
    AnsweredBoxes()
    {
        for (int i = 0; i < 4; ++i) {
            MessageBox::AnswerNext(QMessageBox::Ok);
        }
    }
};

// The windows made in a test use `timeout` for the store, and the test's entry.
struct StoreTimeout
{
    explicit StoreTimeout(std::chrono::milliseconds timeout)
    {
        WindowSettings::UseSavedKeyStore(
            SavedKeyStore(std::string(tessaro::settings::kDefaultMaskingKeyText),
                          SecretStore(tessaro::test::kTestSecretService,
                                      tessaro::test::RunningTestAccount(), timeout)));
    }
    ~StoreTimeout()
    {
        WindowSettings::UseSavedKeyStore(
            SavedKeyStore(std::string(tessaro::settings::kDefaultMaskingKeyText),
                          tessaro::test::TestSecretStore()));
    }
};

// A closed window's layout with "鍵を保存する" ticked and `keyText` in the store.
void SavedWithKeyText(const std::string& keyText)
{
    {
        TMainForm w;
        w.show();
        w.KeyPageWidget().CBKeySave->setChecked(true);
        ASSERT_TRUE(w.close());
    }
    ASSERT_TRUE(tessaro::test::TestSecretStore().Write(keyText).ok());
}

std::string InStore()
{
    std::string text;
    const auto read = tessaro::test::TestSecretStore().Read(text);
    return read.ok() ? text : "<" + std::to_string(int(read.status)) + ">";
}

// Whether the box that says what the close waits for is on the screen.
bool WaitBoxShown()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("KeyStoreWait") && top->isVisible()) {
            return true;
        }
    }
    return false;
}

bool BoxShown(const QString& text)
{
    for (const auto& box : MessageBox::Recorded()) {
        if (box.text == text) {
            return true;
        }
    }
    return false;
}

// A store that does not answer at the start: the window comes up at once,
// says the saved key could not be read, and a close with the key field
// untouched leaves the saved key where it is.
TEST(WindowSavedKey, AStoreThatDoesNotAnswerAtStartLosesNothing)
{
    TESSARO_NEED_SECRET_STORE();
    const auto pid = tessaro::test::OwnSecretStorePid();
    ASSERT_TRUE(pid.has_value());
    AnsweredBoxes boxes;
    SavedWithKeyText("saved earlier");
    const StoreTimeout timeout(std::chrono::milliseconds(1500));
    tessaro::test::HeldSecretStore held(*pid);
    TMainForm w;
    w.show();
    // The show did not wait for the store: the read is still under way.
    EXPECT_TRUE(MessageBox::Recorded().empty());
    EXPECT_TRUE(w.KeyPageWidget().EditKeyText->text().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([] { return BoxShown(kKeyTextNotReadText); }, 60000));
    held.Release();
    // The store is back; the close has the box ticked and the field empty.
    ASSERT_TRUE(w.close());
    EXPECT_EQ(InStore(), "saved earlier");
}

struct LengthCase
{
    const char* name;
    std::string stored;
    bool shown; // in the key field; else told and kept
};

TEST(WindowSavedKey, AStoredTextIsShownWhenTheFieldTakesItAndKeptOtherwise)
{
    TESSARO_NEED_SECRET_STORE();
    const LengthCase cases[] = {
        {"AsLongAsTheField", std::string(32, 'k'), true},
        {"OneByteTooLong", std::string(33, 'k'), false},
        {"FarTooLong", std::string(4000, 'k'), false},
        {"NotInCodePage932", "\xF0\x9F\x98\x80", false},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        AnsweredBoxes boxes;
        SavedWithKeyText(c.stored);
        TMainForm w;
        w.show();
        if (c.shown) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return w.KeyPageWidget().EditKeyText->text() ==
                           QString::fromStdString(c.stored);
                },
                60000));
            EXPECT_TRUE(MessageBox::Recorded().empty());
        } else {
            EXPECT_TRUE(QTest::qWaitFor([] { return BoxShown(kKeyTextNotReadText); }, 60000));
            EXPECT_TRUE(w.KeyPageWidget().EditKeyText->text().isEmpty());
        }
        ASSERT_TRUE(w.close());
        EXPECT_EQ(InStore(), c.stored);
    }
}

// Clearing the key by hand is the user's word: the saved key text goes.
TEST(WindowSavedKey, AKeyClearedByTheUserIsErased)
{
    TESSARO_NEED_SECRET_STORE();
    AnsweredBoxes boxes;
    SavedWithKeyText("to be cleared");
    TMainForm w;
    w.show();
    QLineEdit* edit = w.KeyPageWidget().EditKeyText;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit->text().isEmpty(); }, 60000));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    ASSERT_TRUE(edit->text().isEmpty());
    ASSERT_TRUE(w.close());
    EXPECT_EQ(InStore(), "<1>"); // NotFound
}

// A store that answers only after the old 5-second limit (as when the keyring
// asks the user for a password): the close waits for it with the window
// painting and a box saying what it waits for, and the key text is saved.
TEST(WindowSavedKey, SavingWaitsForAStoreThatAnswersLate)
{
    TESSARO_NEED_SECRET_STORE();
    const auto pid = tessaro::test::OwnSecretStorePid();
    ASSERT_TRUE(pid.has_value());
    AnsweredBoxes boxes;
    const StoreTimeout timeout(tessaro::settings::kSecretStoreTimeout);
    TMainForm w;
    w.show();
    w.KeyPageWidget().CBKeySave->setChecked(true);
    w.KeyPageWidget().EditKeyText->setText(QStringLiteral("late answer"));
    std::optional<tessaro::test::HeldSecretStore> held(*pid);
    // The store is let go only once the box has been seen with the window
    // locked, and not before the old limit has passed; a box that never
    // comes lets it go after a minute, and the test fails.
    bool boxSeen = false;
    bool windowLocked = false;
    QElapsedTimer sinceHeld;
    sinceHeld.start();
    const auto answerAfter = tessaro::settings::kSecretStoreTimeout + std::chrono::seconds(2);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!boxSeen && WaitBoxShown()) {
            boxSeen = true;
            windowLocked = !w.isEnabled();
        }
        const auto held_for = std::chrono::milliseconds(sinceHeld.elapsed());
        if ((boxSeen && held_for >= answerAfter) || held_for >= std::chrono::minutes(1)) {
            watch.stop();
            held.reset();
        }
    });
    watch.start(20);
    ASSERT_TRUE(w.close());
    EXPECT_TRUE(boxSeen);
    EXPECT_TRUE(windowLocked);
    EXPECT_TRUE(w.isEnabled());
    EXPECT_TRUE(MessageBox::Recorded().empty()) << MessageBox::Recorded()[0].text.toStdString();
    EXPECT_EQ(InStore(), "late answer");
}

// A second close request from the window system while the first one's save
// waits for the store is dropped: the close under way ends the program once.
TEST(WindowClose, ASecondCloseRequestDuringASlowCloseEndsTheProgramOnce)
{
    TESSARO_NEED_SECRET_STORE();
    const auto pid = tessaro::test::OwnSecretStorePid();
    ASSERT_TRUE(pid.has_value());
    AnsweredBoxes boxes;
    TMainForm w;
    w.show();
    w.KeyPageWidget().CBKeySave->setChecked(true);
    w.KeyPageWidget().EditKeyText->setText(QStringLiteral("two closes"));
    int closed = 0;
    QObject::connect(&w, &TMainForm::Closed, [&] { ++closed; });
    std::optional<tessaro::test::HeldSecretStore> held(*pid);
    // The second request comes while the close waits for the held store, and
    // the store is let go only once that request has been handled: a posted
    // call after the posted event runs after it.
    QTimer::singleShot(300, [&] {
        QCloseEvent* second = new QCloseEvent;
        second->setAccepted(false);
        QCoreApplication::postEvent(w.windowHandle(), second);
        QMetaObject::invokeMethod(
            qApp, [&] { held.reset(); }, Qt::QueuedConnection);
    });
    ASSERT_TRUE(w.close());
    QCoreApplication::processEvents();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(InStore(), "two closes");
}

} // namespace
