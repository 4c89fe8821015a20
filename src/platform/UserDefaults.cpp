#include "platform/UserDefaults.h"

#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Platform {

namespace {

// Why the settings file cannot be read; empty when it can, or when there is none yet.
struct Unreadable
{
    QString reason;
    // Something there may hold settings that were not read: a file that refuses reading, or a
    // folder on the way that cannot be searched. Not so for a folder where the file goes, or a
    // file where one of its folders goes: no settings file can stand there.
    bool mayHoldSettings = false;
};

Unreadable unreadable(const QString &path, QSettings::Status status)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(name.constData(), &info) != 0) {
        if (errno == ENOENT)
            return {};
        return {qt_error_string(errno), errno != ENOTDIR};
    }
    if (S_ISDIR(info.st_mode))
        return {QStringLiteral("it is a folder"), false};
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {qt_error_string(errno), true};
    ::close(fd);
    if (status == QSettings::AccessError)
        return {QStringLiteral("reading it failed"), true};
    return {};
}

// What keeps the settings file from being written, found by trying what writing it needs: the
// file opened for writing (when it is there), and a new file made in its folder (the lock and
// the replacement are made there), or in the nearest folder above that exists when its folder
// is missing. Empty when nothing does. Nothing is left behind.
QString writeObstacle(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    else if (errno != ENOENT)
        return qt_error_string(errno);
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString above = QFileInfo(folder).absolutePath();
        if (above == folder)
            break;
        folder = above;
    }
    QByteArray probe = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".quillon-write-check-XXXXXX")));
    const int probeFd = ::mkstemp(probe.data());
    if (probeFd < 0)
        return QStringLiteral("its folder %1 cannot be written: %2").arg(folder, qt_error_string(errno));
    ::close(probeFd);
    ::unlink(probe.constData());
    return {};
}

// Why the settings file could not be written.
QString unwritableReason(const QString &path)
{
    const QString obstacle = writeObstacle(path);
    return obstacle.isEmpty() ? QStringLiteral("writing it failed") : obstacle;
}

// Writes the changes to the settings file that are not written yet, and tells how that went.
// The QSettings objects of a process share the contents and the pending changes of a file, so a
// new object over the same file writes them as it is made; and its status tells of this write
// alone (a QSettings object keeps the first error it met for the rest of its life, so a long-lived
// one cannot tell a later write's success).
QSettings::Status syncSettingsFile(const QString &path)
{
    return QSettings(path, QSettings::IniFormat).status();
}

// Writes the whole copy or nothing; the reason when it could not be written.
QString writeCopy(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

} // namespace

UserDefaults &UserDefaults::standard()
{
    static UserDefaults instance(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                 + QStringLiteral("/Quillon/Quillon.conf"));
    return instance;
}

UserDefaults::UserDefaults(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
    // QSettings reads the sections of a file when they are first asked for; all of them now, so
    // that a line in any of them that is no setting shows in the status of the start.
    m_settings->allKeys();
    if (const Unreadable problem = unreadable(filePath, m_settings->status()); !problem.reason.isEmpty()) {
        m_readProblem = QStringLiteral("Quillon could not read its settings from %1 (%2), so it starts without the "
                                       "paired channels and display settings stored there.")
                            .arg(filePath, problem.reason);
        if (problem.mayHoldSettings) {
            // Nothing of the file was read, so nothing of it may be written: QSettings would put
            // this run's changes over what the file holds once it can read it again.
            m_unreadFileSettings.emplace();
            m_readProblem += QStringLiteral(" It leaves that file as it is: changes to its settings last only until "
                                            "Quillon quits.");
        }
        return;
    }
    QFile file(filePath);
    if (file.open(QIODevice::ReadOnly))
        m_asRead = file.readAll();
    if (m_settings->status() == QSettings::FormatError) {
        // The settings that did read are used; the first write puts the file in order, and drops
        // the lines that are no setting. The file as it was read is kept beside it before that.
        const QString copyPath = keepFileAsRead();
        const QString obstacle = writeObstacle(filePath);
        m_readProblem = obstacle.isEmpty()
            ? QStringLiteral("Quillon could read its settings from %1 only in part: not every line there is a "
                             "setting. It uses the settings it read and, the first time it saves a setting (which "
                             "may be right at start), writes the file anew from them, without the lines that are "
                             "no setting. Before that, it keeps the file as it was read in %2.")
                  .arg(filePath, copyPath)
            : QStringLiteral("Quillon could read its settings from %1 only in part: not every line there is a "
                             "setting. It uses the settings it read, but cannot write that file now (%2). Once it "
                             "can, the first time it saves a setting it writes the file anew from them, without the "
                             "lines that are no setting, and before that it keeps the file as it was read in %3.")
                  .arg(filePath, obstacle, copyPath);
    }
}

QString UserDefaults::keepFileAsRead()
{
    QMutexLocker lock(&m_mutex);
    if (m_unreadFileSettings || !QFileInfo::exists(m_settings->fileName()))
        return {};
    if (!m_asReadKeptPath.isEmpty())
        return m_asReadKeptPath;
    if (m_asReadCopyPath.isEmpty()) {
        m_asReadCopyPath = timeStampedName(m_settings->fileName() + QStringLiteral(".as-read-"),
                                           [](const QString &name) { return QFileInfo::exists(name); });
    }
    return m_asReadCopyPath;
}

QString UserDefaults::fileKeptAsRead() const
{
    QMutexLocker lock(&m_mutex);
    return m_asReadKeptPath;
}

void UserDefaults::setProblemReporter(std::function<void(const QString &)> reporter)
{
    QMutexLocker lock(&m_mutex);
    m_reporter = std::move(reporter);
}

QString UserDefaults::readProblem() const
{
    QMutexLocker lock(&m_mutex);
    return m_readProblem;
}

bool UserDefaults::write(const std::function<void()> &change)
{
    QStringList reports;
    std::function<void(const QString &)> reporter;
    bool written = false;
    {
        QMutexLocker lock(&m_mutex);
        if (m_unreadFileSettings) {
            // Told at start: the change lasts until Quillon quits.
            change();
            return false;
        }
        reporter = m_reporter;
        copyFileAsRead(reports);
        change();
        const QString path = m_settings->fileName();
        QSettings::Status status = syncSettingsFile(path);
        // A format error here is the file changed on disk since it was read, with a line that
        // is no setting; it hides whether the write went through. The next sync tells: with
        // nothing left to write it only looks at the file.
        if (status == QSettings::FormatError)
            status = syncSettingsFile(path);
        written = status == QSettings::NoError;
        m_unsaved = !written;
        if (written) {
            m_failureReported = false; // a later failure is news again
        } else if (!std::exchange(m_failureReported, true)) {
            reports.append(QStringLiteral("Quillon could not save its settings to %1 (%2). Until that file can be "
                                          "written, changes to them (paired channels, display settings) last only "
                                          "until Quillon quits.")
                               .arg(path, unwritableReason(path)));
        }
    }
    // Reported without the lock: the reporter may read the settings.
    for (const QString &report : std::as_const(reports)) {
        if (reporter) {
            reporter(report);
        } else {
            std::fprintf(stderr, "%s\n", report.toLocal8Bit().constData());
            std::fflush(stderr);
        }
    }
    return written;
}

void UserDefaults::copyFileAsRead(QStringList &reports)
{
    if (m_asReadCopyPath.isEmpty())
        return;
    // A file that cannot be written stays as it was read: the copy waits until it can be.
    if (!writeObstacle(m_settings->fileName()).isEmpty())
        return;
    const QString reason = writeCopy(m_asReadCopyPath, m_asRead);
    if (reason.isEmpty()) {
        m_asReadKeptPath = std::exchange(m_asReadCopyPath, QString());
        m_asRead.clear();
        return;
    }
    // Tried again at the next write; told once.
    if (!std::exchange(m_asReadCopyFailureReported, true)) {
        // Of a file that was read, only one read in part has a problem to tell.
        const QString lost = !m_readProblem.isEmpty()
            ? QStringLiteral("the lines there that are no setting are gone once the file is written anew")
            : QStringLiteral("what did not read there is gone once the file is written anew");
        reports.append(QStringLiteral("Quillon could not keep its settings file %1 as it was read in %2 (%3); %4.")
                           .arg(m_settings->fileName(), m_asReadCopyPath, reason, lost));
    }
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant UserDefaults::lookup(const QString &key) const
{
    const QVariant stored = m_unreadFileSettings ? m_unreadFileSettings->value(key) : m_settings->value(key);
    if (stored.isValid())
        return stored;
    return m_registered.value(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return lookup(key);
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_unreadFileSettings ? m_unreadFileSettings->contains(key) : m_settings->contains(key);
}

bool UserDefaults::boolValue(const QString &key, bool fallback) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes") || s == QLatin1String("1"))
            return true;
        if (s == QLatin1String("false") || s == QLatin1String("no") || s == QLatin1String("0"))
            return false;
        return fallback;
    }
    return v.toBool();
}

double UserDefaults::doubleValue(const QString &key, double fallback) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    const double d = v.typeId() == QMetaType::QString ? v.toString().toDouble(&ok) : v.toDouble(&ok);
    return ok ? d : fallback;
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return std::nullopt;
}

bool UserDefaults::setValue(const QString &key, const QVariant &value)
{
    return write([&] {
        if (m_unreadFileSettings)
            m_unreadFileSettings->insert(key, value);
        else
            m_settings->setValue(key, value);
    });
}

bool UserDefaults::setData(const QString &key, const QByteArray &data)
{
    return setValue(key, QVariant(data));
}

bool UserDefaults::remove(const QString &key)
{
    return write([&] {
        if (!m_unreadFileSettings) {
            m_settings->remove(key);
            return;
        }
        // As QSettings does: the key and the keys of its group.
        m_unreadFileSettings->remove(key);
        const QString group = key + QLatin1Char('/');
        m_unreadFileSettings->removeIf([&](QVariantMap::iterator entry) { return entry.key().startsWith(group); });
    });
}

bool UserDefaults::removeAll()
{
    return write([&] {
        if (m_unreadFileSettings)
            m_unreadFileSettings->clear();
        else
            m_settings->clear();
    });
}

QStringList UserDefaults::allKeys() const
{
    QMutexLocker lock(&m_mutex);
    return m_unreadFileSettings ? m_unreadFileSettings->keys() : m_settings->allKeys();
}

bool UserDefaults::sync()
{
    return write([] {});
}

bool UserDefaults::saveUnsavedChanges()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_unreadFileSettings)
            return false;
        if (!m_unsaved)
            return true;
    }
    return sync();
}

QString UserDefaults::fileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->fileName();
}

} // namespace Platform
