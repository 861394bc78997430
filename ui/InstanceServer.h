#pragma once

#include <QByteArray>
#include <QObject>

#include <map>

#include <functional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

// The running window's end of the channel of SingleInstance.h: accepts
// connections of this user only, reads one hand-over from each (bounded in
// size and time), answers it, and passes the paths on.
namespace tessaro::ui {

class InstanceServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstanceServer)
public:
    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // Listens in `directory` (InstanceDirectory), in place of a socket that
    // a window which ended without closing left there. Only under the lock
    // of an InstanceDecision, which found nobody listening.
    bool Listen(const std::string& directory);
    // Stops listening (the window is closing): later starts open their own.
    void Stop();

    // Called from the event loop with the paths of each accepted hand-over,
    // after the other start has had its answer.
    std::function<void(std::vector<std::string>)> onPaths;

private:
    void Accept();
    void Read(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
    // What each open connection has sent so far.
    std::map<QLocalSocket*, QByteArray> m_received;
};

} // namespace tessaro::ui
