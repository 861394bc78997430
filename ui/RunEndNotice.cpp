#include "RunEndNotice.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace tessaro::ui {

void NoticeRunEnd(QWidget& window, const QString& text)
{
    if (window.isActiveWindow()) {
        return; // the user sees the message box
    }
    QApplication::alert(&window);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // org.freedesktop.Notifications.Notify, as freedesktop.org defines it:
    // application name, id to replace (none), icon, summary, body, actions,
    // hints, expiry (-1: the server's default). Sent without
    // waiting for a reply: a missing service costs nothing but an error
    // reply nobody reads.
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tessaro"));
    notify << QStringLiteral("Tessaro") << 0u << QStringLiteral("tessaro")
           << QStringLiteral("Tessaro") << text << QStringList() << hints << -1;
    bus.send(notify);
}

} // namespace tessaro::ui
