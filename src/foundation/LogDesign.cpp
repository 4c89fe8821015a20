/*
 * Implements the shared logging machinery: levels and line formatting, the log file's name and
 * folder, and raw writes to standard output and standard error. Each Copy::writeLog takes the
 * process-wide output mutex and points standard error at its copy's log file. It then writes the
 * formatted line there with a timestamp and process tag, optionally echoing it to standard output.
 * The descriptor standard error held before the first redirect is saved once, so it can be
 * restored or written to directly.
 */
#include "foundation/LogDesign.h"

#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutexLocker>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace LogDesign {

namespace {

// Where standard error pointed before the first redirect: -2 not yet saved, -1 closed.
int savedStandardError = -2;

void saveStandardErrorOnce()
{
    // The copy goes to descriptor 3 or above so it never lands on 0 to 2; if standard error was
    // closed the call fails, and the -1 records that.
    if (savedStandardError == -2)
        savedStandardError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
}

void pointStandardErrorAt(int fd)
{
    if (fd >= 0) {
        ::dup2(fd, STDERR_FILENO);
        return;
    }
    // Nothing to go back to: keep the descriptor open on the null device.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // If the null device opened as descriptor 2 itself, it is already in place and must stay open.
    if (null >= 0 && null != STDERR_FILENO) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
}

void writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // Loops because write may take only part of the bytes; an interrupted call is retried, and any
    // other error drops the rest.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}

QString processName()
{
    // Uses the glibc short program name, the last path component of the invocation name.
    return QString::fromLocal8Bit(program_invocation_short_name);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Level and line

Level Level::custom(const QString &marker)
{
    return Level(Kind::custom, marker);
}

Level Level::error()
{
    return Level(Kind::error);
}

Level Level::warning()
{
    return Level(Kind::warning);
}

Level Level::info()
{
    return Level(Kind::info);
}

QString Level::marker() const
{
    switch (m_kind) {
    case Kind::custom:
        return m_marker;
    case Kind::error:
        return QString::fromUtf8("\xF0\x9F\x9B\x91"); // U+1F6D1
    case Kind::warning:
        return QString::fromUtf8("\xE2\x9A\xA0\xEF\xB8\x8F"); // U+26A0 U+FE0F
    case Kind::info:
        return QString::fromUtf8("\xF0\x9F\xAA\xB5"); // U+1FAB5
    }
    return {};
}

QString formatLine(const QString &message, const Level &level, std::optional<qint64> screenIndex)
{
    // No screen index marks a global line, "G | <marker> | text"; index 2 gives "2 | <marker> |
    // text".
    const QString screen = screenIndex ? QString::number(*screenIndex) : QStringLiteral("G");
    return screen + QStringLiteral(" | ") + level.marker() + QStringLiteral(" | ") + message;
}

QString logFileName(const QDateTime &sessionStart)
{
    const QDateTime local = sessionStart.toLocalTime();
    const QString month = QLocale::system().monthName(local.date().month(), QLocale::ShortFormat);
    const QString rest = QLocale::c().toString(local, QStringLiteral("-dd-yyyy_HH.mm.ss"));
    const int offset = local.offsetFromUtc();
    const int magnitude = offset < 0 ? -offset : offset;
    // An offset of -18000 s has magnitude 18000, that is 5 hours and 0 minutes, so "-0500"; +19800
    // s gives "+0530".
    const QString zone = QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+', magnitude / 3600,
                                           (magnitude % 3600) / 60);
    return month + rest + zone + QStringLiteral(".log");
}

// ---------------------------------------------------------------------------------------
// Output streams

QMutex &outputMutex()
{
    static QMutex mutex;
    return mutex;
}

bool redirectStandardError(const QString &filePath)
{
    saveStandardErrorOnce();
    // Flushing first sends anything buffered for the old target there before the descriptor
    // changes.
    std::fflush(stderr);
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        // savedStandardError is -1 here when the process started with standard error closed, and
        // pointStandardErrorAt then uses the null device.
        pointStandardErrorAt(savedStandardError);
        return false;
    }
    // When standard error was closed, open can return descriptor 2 itself, which is already in
    // place and must not be closed.
    if (fd != STDERR_FILENO) {
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    return true;
}

void restoreStandardError()
{
    QMutexLocker locker(&outputMutex());
    if (savedStandardError == -2)
        return;
    std::fflush(stderr);
    pointStandardErrorAt(savedStandardError);
}

QString escapeControlCharacters(const QString &line)
{
    const auto isControl = [](char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); };
    // A line without control characters is returned as it is, with no copy built.
    if (std::none_of(line.cbegin(), line.cend(), [&](QChar c) { return isControl(c.unicode()); }))
        return line;
    QString escaped;
    escaped.reserve(line.size() + 16);
    for (const QChar c : line) {
        if (isControl(c.unicode()))
            escaped += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

void writeSystemLog(const QString &line)
{
    const QString stamp = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QByteArray text = stamp.toUtf8();
    text += ' ';
    text += processName().toUtf8();
    text += '[' + QByteArray::number(qint64(::getpid())) + ':' + QByteArray::number(qint64(::gettid())) + "] ";
    text += escapeControlCharacters(line).toUtf8();
    text += '\n';
    // The stdio buffer for stderr is flushed before the raw write, so earlier buffered output
    // stays ahead of this line.
    std::fflush(stderr);
    writeAll(STDERR_FILENO, text);
}

void writeStandardOutput(const QString &line)
{
    const QByteArray text = escapeControlCharacters(line).toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void writeStartingStandardError(const QString &line)
{
    QMutexLocker locker(&outputMutex());
    std::fflush(stderr);
    // -2 means no redirect yet, so the current standard error is still the starting one; -1
    // (closed at start) writes nothing.
    const int fd = savedStandardError == -2 ? STDERR_FILENO : savedStandardError;
    if (fd >= 0)
        writeAll(fd, escapeControlCharacters(line).toUtf8() + '\n');
}

// ---------------------------------------------------------------------------------------
// Copy

QDateTime Copy::sessionStart()
{
    QMutexLocker locker(&m_mutex);
    // An injected clock wins over the system clock; either way the first read fixes the time until
    // resetForTesting().
    if (!m_sessionStart)
        m_sessionStart = (m_clock ? m_clock : &Platform::Clock::system())->now();
    return *m_sessionStart;
}

std::optional<QUrl> Copy::logsDirectory() const
{
    QStringList locations;
    {
        QMutexLocker locker(&m_mutex);
        // The provider is read under the copy's lock, but the folder checks run after the lock is
        // released.
        locations = m_documentsLocations ? m_documentsLocations()
                                         : QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    }
    // Only the first documents location is used.
    if (locations.isEmpty() || locations.constFirst().isEmpty())
        return std::nullopt;
    const QString folder = QDir(locations.constFirst()).filePath(QStringLiteral("logs"));
    // Only existence counts: whatever stands there is taken as the folder.
    if (QFileInfo::exists(folder) || QDir().mkpath(folder))
        return QUrl::fromLocalFile(folder + QLatin1Char('/'));
    return std::nullopt;
}

std::optional<QUrl> Copy::logFileURL()
{
    const std::optional<QUrl> folder = logsDirectory();
    if (!folder)
        return std::nullopt;
    const QString path = QDir(folder->toLocalFile()).filePath(logFileName(sessionStart()));
    // exchange lets exactly one caller attempt the creation, even when calls run at the same time.
    if (m_isFirstWrite.exchange(false)) {
        // Create the file once; a file already there (the other copy's) stays untouched.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            file.close();
    }
    return QUrl::fromLocalFile(path);
}

void Copy::writeLog(const QString &message, const Level &level, std::optional<qint64> screenIndex)
{
    // The output lock spans redirect and write; otherwise another logger could point standard
    // error at its own file between the two.
    QMutexLocker locker(&outputMutex());
    const std::optional<QUrl> file = logFileURL();
    if (!file) {
        // This error line goes to standard output whether or not the copy echoes.
        writeStandardOutput(QStringLiteral("G | ") + Level::error().marker() + QStringLiteral("! Invalid log file URL!"));
        return;
    }
    // Redirected on every write because another logger copy may have pointed standard error at its
    // file since this copy last wrote.
    redirectStandardError(file->toLocalFile());
    const QString line = formatLine(message, level, screenIndex);
    if (m_echoToStandardOutput)
        writeStandardOutput(line);
    writeSystemLog(line);
}

void Copy::setClock(Platform::Clock *clock)
{
    QMutexLocker locker(&m_mutex);
    m_clock = clock;
}

void Copy::setDocumentsLocations(std::function<QStringList()> provider)
{
    QMutexLocker locker(&m_mutex);
    m_documentsLocations = std::move(provider);
}

void Copy::resetForTesting()
{
    QMutexLocker locker(&m_mutex);
    m_sessionStart.reset();
    m_isFirstWrite = true;
}

} // namespace LogDesign
