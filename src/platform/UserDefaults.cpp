#include "platform/UserDefaults.h"

#include "platform/Clock.h"
#include "platform/IniText.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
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

// QSettings keeps what it has read of a file for the whole process, and reads the file again
// only when its size or its modification time (to the millisecond) differs from what it read.
// The size and time of each file as QSettings last read it here, so that a file written here
// can be kept apart from it (see keepApartFromLastRead).
struct LastReads
{
    QMutex mutex;
    QHash<QString, std::pair<qint64, qint64>> sizeAndMillisecond;
};

LastReads &lastReads()
{
    static LastReads reads;
    return reads;
}

std::optional<std::pair<qint64, qint64>> sizeAndMillisecond(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::pair<qint64, qint64>(info.st_size, qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000);
}

// The settings that a file holds, and whether QSettings read it whole.
struct ReadSettings
{
    QVariantMap values;
    QSettings::Status status = QSettings::NoError;
};

ReadSettings readSettings(const QString &path)
{
    {
        LastReads &reads = lastReads();
        QMutexLocker lock(&reads.mutex);
        const QString key = QFileInfo(path).absoluteFilePath();
        if (const auto seen = sizeAndMillisecond(path))
            reads.sizeAndMillisecond.insert(key, *seen);
        else
            reads.sizeAndMillisecond.remove(key);
    }
    QSettings settings(path, QSettings::IniFormat);
    ReadSettings read;
    for (const QString &key : settings.allKeys())
        read.values.insert(key, settings.value(key));
    read.status = settings.status();
    return read;
}

// A file just written whose size and modification time to the millisecond are those that
// QSettings last read (two writes within a millisecond) would be taken by QSettings for what it
// read: its time is moved on by a millisecond.
void keepApartFromLastRead(const QString &path)
{
    LastReads &reads = lastReads();
    QMutexLocker lock(&reads.mutex);
    const auto seen = reads.sizeAndMillisecond.constFind(QFileInfo(path).absoluteFilePath());
    const auto now = sizeAndMillisecond(path);
    if (seen == reads.sizeAndMillisecond.cend() || !now || *now != *seen)
        return;
    const qint64 nanoseconds = (now->second + 1) * 1'000'000;
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(nanoseconds / 1'000'000'000), long(nanoseconds % 1'000'000'000)}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

} // namespace

UserDefaults &UserDefaults::standard()
{
    static UserDefaults instance(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                 + QStringLiteral("/Quillon/Quillon.conf"));
    return instance;
}

UserDefaults::UserDefaults(const QString &filePath)
    : m_path(filePath)
{
    m_fileStamp = stampOf(filePath);
    // QSettings reads the sections of a file when they are first asked for; all of them here, so
    // that a line in any of them that is no setting shows in the status.
    const ReadSettings read = readSettings(filePath);
    if (const Unreadable problem = unreadable(filePath, read.status); !problem.reason.isEmpty()) {
        m_readProblem = QStringLiteral("Quillon could not read its settings from %1 (%2), so it starts without the "
                                       "paired channels and display settings stored there.")
                            .arg(filePath, problem.reason);
        if (problem.mayHoldSettings) {
            // Nothing of the file was read, so nothing of it may be written: this run's changes
            // would go over what the file holds once it can be read again.
            m_unreadFile = true;
            m_readProblem += QStringLiteral(" It leaves that file as it is: changes to its settings last only until "
                                            "Quillon quits.");
        }
        return;
    }
    m_values = read.values;
    m_inFile = read.values;
    QFile file(filePath);
    if (file.open(QIODevice::ReadOnly))
        m_asRead = file.readAll();
    if (read.status == QSettings::FormatError) {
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

UserDefaults::FileStamp UserDefaults::stampOf(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

QString UserDefaults::keepFileAsRead()
{
    QMutexLocker lock(&m_mutex);
    if (m_unreadFile || !QFileInfo::exists(m_path))
        return {};
    if (!m_asReadKeptPath.isEmpty())
        return m_asReadKeptPath;
    if (m_asReadCopyPath.isEmpty()) {
        m_asReadCopyPath = timeStampedName(m_path + QStringLiteral(".as-read-"),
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
        change();
        if (m_unreadFile) {
            m_pending.clear(); // told at start: the change lasts until Quillon quits
            return false;
        }
        if (m_pending.isEmpty())
            return true;
        reporter = m_reporter;
        copyFileAsRead(reports);
        const QString failure = saveLocked();
        written = failure.isEmpty();
        if (written) {
            m_failureReported = false; // a later failure is news again
        } else if (!std::exchange(m_failureReported, true)) {
            const QString obstacle = writeObstacle(m_path);
            reports.append(QStringLiteral("Quillon could not save its settings to %1 (%2). Until that file can be "
                                          "written, changes to them (paired channels, display settings) last only "
                                          "until Quillon quits.")
                               .arg(m_path, obstacle.isEmpty() ? failure : obstacle));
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

QString UserDefaults::saveLocked()
{
    // What the file holds now: as it was last read or written here, unless it has changed since
    // (by hand, say); then it is read again, and this run's changes go over it.
    QVariantMap settings = m_inFile;
    const FileStamp now = stampOf(m_path);
    if (now != m_fileStamp) {
        if (now.exists && !QFileInfo(m_path).isReadable())
            return QStringLiteral("it cannot be read");
        settings = readSettings(m_path).values;
    }
    for (auto change = m_pending.cbegin(); change != m_pending.cend(); ++change) {
        if (change.value())
            settings.insert(change.key(), *change.value());
        else
            settings.remove(change.key());
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("its folder %1 cannot be made").arg(folder);
    if (const QString failure = writeWholeFile(m_path, iniText(settings)); !failure.isEmpty())
        return failure;
    m_pending.clear();
    m_inFile = settings;
    m_values = std::move(settings);
    keepApartFromLastRead(m_path);
    m_fileStamp = stampOf(m_path);
    return {};
}

void UserDefaults::copyFileAsRead(QStringList &reports)
{
    if (m_asReadCopyPath.isEmpty())
        return;
    // A file that cannot be written stays as it was read: the copy waits until it can be.
    if (!writeObstacle(m_path).isEmpty())
        return;
    const QString reason = writeWholeFile(m_asReadCopyPath, m_asRead);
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
                           .arg(m_path, m_asReadCopyPath, reason, lost));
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
    const QVariant stored = m_values.value(key);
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
    return m_values.contains(key);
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

void UserDefaults::setLocked(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
    m_pending.insert(key, value);
}

void UserDefaults::removeLocked(const QString &key)
{
    m_values.remove(key);
    m_pending.insert(key, std::nullopt);
}

bool UserDefaults::setValue(const QString &key, const QVariant &value)
{
    return write([&] { setLocked(key, value); });
}

bool UserDefaults::setData(const QString &key, const QByteArray &data)
{
    return setValue(key, QVariant(data));
}

bool UserDefaults::remove(const QString &key)
{
    return write([&] {
        // As QSettings does: the key and the keys of its group.
        const QString group = key + QLatin1Char('/');
        const QStringList keys = m_values.keys();
        for (const QString &stored : keys) {
            if (stored.startsWith(group))
                removeLocked(stored);
        }
        removeLocked(key);
    });
}

bool UserDefaults::removeAll()
{
    return write([&] {
        const QStringList keys = m_values.keys();
        for (const QString &key : keys)
            removeLocked(key);
    });
}

QStringList UserDefaults::allKeys() const
{
    QMutexLocker lock(&m_mutex);
    return m_values.keys();
}

bool UserDefaults::sync()
{
    return write([] {});
}

bool UserDefaults::saveUnsavedChanges()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_unreadFile)
            return false;
        if (m_pending.isEmpty())
            return true;
    }
    return sync();
}

QString UserDefaults::fileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_path;
}

} // namespace Platform
