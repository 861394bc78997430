// The end of a run while the window is not the active one: the desktop's
// notification service hears of it with the result message. This test runs
// on a session bus of its own (dbus-run-session) and plays the notification
// service there itself.
#include "UiTestSupport.h"
#include "tests/common/TempDir.h"

#include "ui/CommandPanel.h"
#include "ui/KeyPage.h"
#include "ui/MainForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVariantMap>

#include <functional>

#include <vector>

using tessaro::test::MessageBoxGuard;
using tessaro::test::TempDir;
using tessaro::ui::MessageBox;
using tessaro::ui::TMainForm;

namespace {

// What the service was asked to show.
struct Notice
{
    QString application, icon, summary, body, desktopEntry;
};

// org.freedesktop.Notifications on the test's bus: records each Notify.
class NotificationService final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    NotificationService()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        registered = bus.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
                     bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                        QDBusConnection::ExportAllSlots);
    }
    ~NotificationService() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }

    bool registered = false;
    std::vector<Notice> notices;

public slots:
    uint Notify(const QString& application, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int)
    {
        notices.push_back(
            {application, icon, summary, body, hints.value("desktop-entry").toString()});
        return uint(notices.size());
    }
};

bool RunEventsUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST(RunEndNotice, ARunEndingBehindAnotherWindowIsNotified)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus";
    NotificationService service;
    ASSERT_TRUE(service.registered);
    const MessageBoxGuard boxes;
    TempDir dir;
    TMainForm w;
    w.show();
    QWidget elsewhere;
    elsewhere.show();

    // key text | window active | the message of the run's end (none: no notice)
    struct Case
    {
        const char* key;
        bool active;
        const char* notice;
    };
    const Case cases[] = {
        {"the key", true, nullptr},
        {"the key", false, "すべて処理しました"},
        {"", false, "鍵が入力されてないよ"},
    };
    size_t expected = 0;
    int n = 0;
    for (const Case& c : cases) {
        const auto file = dir.Write("f" + std::to_string(n++) + ".txt", {1, 2, 3});
        ASSERT_TRUE(w.List().RegisterFile(file, 0));
        w.KeyPageWidget().EditKeyText->setText(QString::fromUtf8(c.key));
        QWidget& active = c.active ? static_cast<QWidget&>(w) : elsewhere;
        active.activateWindow();
        QApplication::setActiveWindow(&active);
        ASSERT_TRUE(RunEventsUntil([&] { return w.isActiveWindow() == c.active; }));
        if (*c.key == '\0') {
            MessageBox::AnswerNext(QMessageBox::Ok); // "鍵が入力されてないよ"
        }
        w.Commands().ButtonExecute->click();
        ASSERT_FALSE(w.RunInProgress());
        if (c.notice) {
            ++expected;
            // Notices arrive in the order they were sent: one that a run in
            // the active window sent before would come first.
            ASSERT_TRUE(RunEventsUntil([&] { return service.notices.size() >= expected; }))
                << c.notice;
            ASSERT_EQ(service.notices.size(), expected) << c.notice;
            const Notice& notice = service.notices.back();
            EXPECT_EQ(notice.body, QString::fromUtf8(c.notice));
            EXPECT_EQ(notice.summary, "Tessaro");
            EXPECT_EQ(notice.application, "Tessaro");
            EXPECT_EQ(notice.icon, "tessaro");
            EXPECT_EQ(notice.desktopEntry, "tessaro");
        }
        while (w.List().Count() > 0) {
            w.List().RemoveRow(0);
        }
    }
    EXPECT_FALSE(MessageBox::HasPendingAnswers());
}

} // namespace

#include "RunEndNoticeTest.moc"
