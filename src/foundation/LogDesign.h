#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <functional>
#include <optional>

namespace Platform {
class Clock;
}

// The one design behind the live loggers (Logs::Log and CoreLog::Log): each of them owns
// one LogDesign::Copy, which keeps that copy's first-use time and first-write flag.
namespace LogDesign {

// The level of a log line and the marker written for it.
class Level
{
public:
    enum class Kind { custom, error, warning, info };

    static Level custom(const QString &marker);
    static Level error();
    static Level warning();
    static Level info();

    Kind kind() const { return m_kind; }
    // The text written into the line: the custom marker, or the level's emoji.
    QString marker() const;

    bool operator==(const Level &other) const { return m_kind == other.m_kind && marker() == other.marker(); }
    bool operator!=(const Level &other) const { return !(*this == other); }

private:
    Level(Kind kind, QString marker = {}) : m_kind(kind), m_marker(std::move(marker)) {}
    Kind m_kind;
    QString m_marker;
};

// "<screen index or G> | <marker> | <message>", without a line ending.
QString formatLine(const QString &message, const Level &level, std::optional<qint64> screenIndex);

// The log file name for a first-use time: "MMM-dd-yyyy_HH.mm.ssZ.log" in the local time
// zone; the month name follows the user's locale, everything else is in the C locale.
QString logFileName(const QDateTime &sessionStart);

// The lock that every logger takes around pointing standard error at its file and
// writing the line there, so that a line never lands in another logger's file.
QMutex &outputMutex();

// Points standard error at the file (append, created when missing). Standard error is
// switched only once the file is open; when it cannot be opened, standard error goes back
// to where it pointed when the process started (never left closed, never left on another
// logger's file). Returns whether standard error now points at the file.
// Call with outputMutex() held.
bool redirectStandardError(const QString &filePath);

// Points standard error back to where it pointed when the process started (tests).
void restoreStandardError();

// The line as one line of text: every control character (C0, DEL and C1, that is U+0000 to
// U+001F, U+007F and U+0080 to U+009F, tab and line breaks included) is written as the
// visible escape of a backslash, the letter u and the character's four lower-case
// hexadecimal digits; everything else, emoji markers included, is kept as it is.
QString escapeControlCharacters(const QString &line);

// The system-log stand-in: writes "<timestamp> <process name>[<pid>:<tid>] <line>\n" to
// standard error, the line taken as plain data with its control characters escaped. Call
// with outputMutex() held.
void writeSystemLog(const QString &line);

// Writes the line, its control characters escaped, and a newline to standard output.
void writeStandardOutput(const QString &line);

// Writes the line, its control characters escaped, and a newline to standard error as the
// process got it (the terminal), also after a logger has pointed standard error at its file;
// nothing when the process started with standard error closed. Takes outputMutex().
void writeStartingStandardError(const QString &line);

// One logger copy and its own state.
class Copy
{
public:
    explicit Copy(bool echoToStandardOutput) : m_echoToStandardOutput(echoToStandardOutput) {}
    Copy(const Copy &) = delete;
    Copy &operator=(const Copy &) = delete;

    void writeLog(const QString &message, const Level &level, std::optional<qint64> screenIndex);
    std::optional<QUrl> logFileURL();
    std::optional<QUrl> logsDirectory() const;

    // This copy's first-use time; fixed by the first call that reads it.
    QDateTime sessionStart();

    // Tests: the clock read for the first-use time, where the documents folders come from,
    // and a fresh start (no first-use time, first-write flag set).
    void setClock(Platform::Clock *clock);
    void setDocumentsLocations(std::function<QStringList()> provider);
    void resetForTesting();

private:
    const bool m_echoToStandardOutput;
    mutable QMutex m_mutex;
    std::optional<QDateTime> m_sessionStart;
    std::atomic<bool> m_isFirstWrite{true};
    Platform::Clock *m_clock = nullptr;
    std::function<QStringList()> m_documentsLocations;
};

// The static face of one logger copy. Each module derives its own class Log from it
// (class Log : public StaticLog<Log, ...>), which gives it its own Copy.
template<class Module, bool EchoToStandardOutput>
class StaticLog
{
public:
    using Level = LogDesign::Level;

    StaticLog() = delete;

    // Appends "<screen index or G> | <marker> | <message>" to the log file. Never fails
    // towards the caller; without a log file it prints only an error line to standard output.
    static void writeLog(const QString &message, const Level &level, std::optional<qint64> screenIndex = std::nullopt)
    {
        copy().writeLog(message, level, screenIndex);
    }
    // This run's log file in the logs folder (named by this logger's first-use time).
    static std::optional<QUrl> logFileURL() { return copy().logFileURL(); }
    // The "logs" folder in the user's documents folder, created when missing.
    static std::optional<QUrl> logsDirectory() { return copy().logsDirectory(); }

    // This logger's state (tests set its clock and documents folder).
    static Copy &copy()
    {
        static Copy instance(EchoToStandardOutput);
        return instance;
    }
};

} // namespace LogDesign
