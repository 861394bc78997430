#include "InstanceServer.h"

#include "SingleInstance.h"

#include <QByteArray>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <unistd.h>

namespace tessaro::ui {
namespace {

// A start sends its paths at once: a connection that has not finished after
// this long is dropped, so that nothing can hold the window's channel.
constexpr int kReadWaitMs = 10000;

} // namespace

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), m_server(new QLocalServer(this))
{
    // Whoever else could reach the socket is still refused by Accept.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::Accept);
}

InstanceServer::~InstanceServer()
{
    // The connections go while the buffers they fill are still there.
    delete m_server;
}

bool InstanceServer::Listen(const std::string& directory)
{
    const QString path =
        QFile::decodeName(QByteArray::fromStdString(InstanceSocketPath(directory)));
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

void InstanceServer::Stop()
{
    m_server->close();
    onPaths = nullptr;
}

void InstanceServer::Accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (PeerUid(int(socket->socketDescriptor())) != unsigned(::getuid())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_received[socket];
        connect(socket, &QObject::destroyed, this, [this, socket] { m_received.erase(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kReadWaitMs, socket, [socket] { socket->abort(); });
    }
}

void InstanceServer::Read(QLocalSocket* socket)
{
    QByteArray& buffer = m_received[socket];
    buffer += socket->readAll();
    std::vector<std::string> paths;
    const HandOverParse parse =
        ParseHandOver(std::string_view(buffer.constData(), size_t(buffer.size())), paths);
    if (parse == HandOverParse::Incomplete) {
        return;
    }
    buffer.clear();
    // Nothing more is read from this connection, whatever else it sends.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    const char answer = parse == HandOverParse::Complete ? kHandOverTaken : kHandOverRefused;
    socket->write(&answer, 1);
    socket->flush();
    socket->disconnectFromServer();
    if (parse == HandOverParse::Complete && onPaths) {
        // From the event loop, not from inside this socket's handler: the
        // registration may run a scan that lets events run.
        QTimer::singleShot(0, this, [this, paths = std::move(paths)]() mutable {
            if (onPaths) {
                onPaths(std::move(paths));
            }
        });
    }
}

} // namespace tessaro::ui
