#include "shell/SingleInstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvane {

namespace {

// What a later copy sends; anything else on the socket is ignored.
constexpr char kShowRequest[] = "show\n";

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_lockPath(QDir(m_folder).filePath(QStringLiteral("quillon.lock")))
{
}

SingleInstance::~SingleInstance()
{
    if (m_lockFd >= 0) {
        // Removed while still held, so that no later copy takes the lock of a file that is gone.
        ::unlink(QFile::encodeName(m_lockPath).constData());
        ::close(m_lockFd);
    }
}

QString SingleInstance::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Quillon");
}

QString SingleInstance::lockPath() const
{
    return m_lockPath;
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
    if (m_lockFd >= 0)
        return true;
    m_lockProblem.clear();
    if (!QDir().mkpath(m_folder)) {
        // Without a settings folder nothing can be overwritten either.
        m_lockProblem = QStringLiteral("Quillon cannot make its settings folder %1, so it starts without its lock "
                                       "and cannot tell whether another copy runs.")
                            .arg(m_folder);
        return true;
    }
    // The lock is the file's flock: a copy that died holds none, whatever the file says. The
    // file is not synced to the disk (nothing in it needs to outlive the process).
    const QByteArray path = QFile::encodeName(m_lockPath);
    const auto startWithoutLock = [this](int error) {
        m_lockProblem = QStringLiteral("Quillon cannot open its lock file %1 (%2), so it starts without the lock "
                                       "and cannot tell whether another copy runs.")
                            .arg(m_lockPath, QString::fromLocal8Bit(std::strerror(error)));
        return true;
    };
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return startWithoutLock(errno); // a folder in its place, no permission...: no copy holds it
        int locked;
        do
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return false; // held by a living copy
            return startWithoutLock(error);
        }
        // Held; but if the copy before removed the file meanwhile, this lock is of a file
        // that is gone: open the path again.
        struct stat held = {}, named = {};
        if (::fstat(fd, &held) != 0 || ::stat(path.constData(), &named) != 0 || held.st_ino != named.st_ino
            || held.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        // Who holds it, in the lines a QLockFile writes (an older copy reads them).
        const QByteArray owner = QByteArray::number(qint64(::getpid())) + '\n'
            + QByteArray(program_invocation_short_name) + '\n' + QSysInfo::machineHostName().toLocal8Bit() + '\n'
            + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
        if (::ftruncate(fd, 0) == 0) {
            ssize_t written;
            do
                written = ::write(fd, owner.constData(), size_t(owner.size()));
            while (written < 0 && errno == EINTR);
        }
        m_lockFd = fd;
        return true;
    }
    return false;
}

bool SingleInstance::listen()
{
    if (!isLocked() || m_server)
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
