#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace Orvane {

// Keeps Quillon to one running copy per user settings folder, so that two copies never
// write their lists of paired channels over each other. The first copy holds a lock file
// next to the user's settings ($XDG_CONFIG_HOME/Quillon/quillon.lock; a lock left by a copy
// that died is taken over) and listens on a local socket that only this user can reach; a
// later copy finds the lock held, asks the running copy to show itself and ends without
// touching any setting.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // The folder of the user's settings by default.
    explicit SingleInstance(QString folder = defaultFolder(), QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString defaultFolder();
    QString lockPath() const;
    // The local socket's path: in $XDG_RUNTIME_DIR when set, else the temporary folder;
    // named after the settings folder.
    QString serverName() const;

    // Takes the lock; false only when another living copy holds it. Needs no application
    // object. When the lock cannot be had for another reason (its folder cannot be made, the
    // lock file cannot be opened or locked), the copy starts without it: true, with
    // lockProblem() saying which file and why.
    bool tryLock();
    // Why the last tryLock() went on without the lock; empty when it took it or found it held.
    QString lockProblem() const { return m_lockProblem; }
    bool isLocked() const { return m_lockFd >= 0; }

    // In the copy that holds the lock, once an event loop exists: listens for later copies.
    bool listen();

    // In a later copy: asks the running copy to show itself (needs an application object);
    // false when it could not be reached.
    bool notifyRunningCopy(int timeoutMs = 3000) const;

    // The line a later copy writes to standard error.
    static QString alreadyRunningMessage();

    // In a later copy, before any application object exists: asks the running copy to
    // show itself, writes alreadyRunningMessage() to standard error and gives the exit code.
    int handOverToRunningCopy(int &argc, char **argv) const;

Q_SIGNALS:
    // A later copy was started.
    void activationRequested();

private:
    QString m_folder;
    QString m_lockPath;
    QString m_lockProblem;
    // The open lock file while this copy holds its lock (flock, which the system releases
    // when the process ends, however it ends); -1 otherwise.
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
};

} // namespace Orvane
