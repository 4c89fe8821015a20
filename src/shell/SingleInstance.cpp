#include "shell/SingleInstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cstdio>

namespace Orvane {

namespace {

// What a later copy sends; anything else on the socket is ignored.
constexpr char kShowRequest[] = "show\n";

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_lock(QDir(m_folder).filePath(QStringLiteral("quillon.lock")))
{
    // A lock is stale only when its process has gone, however old it is.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Quillon");
}

QString SingleInstance::lockPath() const
{
    return m_lock.fileName();
}

QString SingleInstance::serverName() const
{
    const QByteArray key = QCryptographicHash::hash(QFileInfo(m_folder).absoluteFilePath().toUtf8(),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(16);
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("quillon-") + QString::fromLatin1(key));
}

bool SingleInstance::tryLock()
{
    if (m_lock.isLocked())
        return true;
    if (!QDir().mkpath(m_folder))
        return true; // without a settings folder nothing can be overwritten either
    return m_lock.tryLock(0);
}

bool SingleInstance::listen()
{
    if (!m_lock.isLocked() || m_server)
        return m_server != nullptr;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left behind is a dead copy's.
    QLocalServer::removeServer(serverName());
    if (!m_server->listen(serverName())) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // One short request; a peer that sends more is cut off.
                const QByteArray request = socket->read(sizeof kShowRequest);
                if (request == kShowRequest)
                    Q_EMIT activationRequested();
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::notifyRunningCopy(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kShowRequest, qstrlen(kShowRequest));
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

QString SingleInstance::alreadyRunningMessage()
{
    return QStringLiteral("Quillon is already running.");
}

int SingleInstance::handOverToRunningCopy(int &argc, char **argv) const
{
    // No display is needed to tell the running copy.
    QCoreApplication app(argc, argv);
    notifyRunningCopy();
    std::fprintf(stderr, "%s\n", qPrintable(alreadyRunningMessage()));
    std::fflush(stderr);
    return 0;
}

} // namespace Orvane
