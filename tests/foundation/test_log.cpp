/*
 * Checks the two live logger copies and the older logger side by side: line format and escaping,
 * the file name taken from a clock in local time, where each copy writes and what it echoes. The
 * fixture resets both copies before each test and points them at one manual clock and a fresh
 * temporary documents folder. A copy's file is fixed at its first use, so tests move the clock
 * when they need separate files. StreamCapture swaps a standard stream for a temporary file and
 * TimeZoneScope swaps TZ, and each undoes the swap in its destructor. logLines reads a log file
 * back and checks and strips the prefix of each line.
 */
#include "foundation/CoreLog/Log.h"
#include "foundation/Logs/Log.h"
#include "foundation/legacy/Log.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Marker texts the levels put between the screen and the message; tests compare whole lines
// against them.
const QString errorMarker = QString::fromUtf8("\xF0\x9F\x9B\x91");
const QString warningMarker = QString::fromUtf8("\xE2\x9A\xA0\xEF\xB8\x8F");
const QString infoMarker = QString::fromUtf8("\xF0\x9F\xAA\xB5");
const QString playMarker = QString::fromUtf8("\xE2\x96\xB6\xEF\xB8\x8F"); // U+25B6 U+FE0F

// The system-log stand-in's prefix: time stamp, process name, [pid:tid].
const QRegularExpression systemLogPrefix(
    QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S+\[\d+:\d+\] )"));

// Sends a standard stream of this process to a file until finish().
class StreamCapture
{
public:
    // Both C streams are flushed before redirecting so that output buffered earlier does not land
    // in the capture. A duplicate of the original descriptor is kept in m_saved, then fd is
    // pointed at the temporary file.
    explicit StreamCapture(int fd) : m_fd(fd)
    {
        m_file.open();
        std::fflush(stdout);
        std::fflush(stderr);
        m_saved = ::dup(fd);
        ::dup2(m_file.handle(), fd);
    }
    ~StreamCapture() { finish(); }

    // Restores the stream and reads what the file received. Once m_saved is -1, later calls,
    // including the destructor's, only return the stored text, so finish can be called early and
    // the object still goes out of scope without a second restore.
    QString finish()
    {
        if (m_saved >= 0) {
            // Flushed again before restoring; otherwise text still held in the stdio buffers would
            // reach the original stream instead of the file.
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            m_saved = -1;
            QFile reader(m_file.fileName());
            reader.open(QIODevice::ReadOnly);
            m_text = QString::fromUtf8(reader.readAll());
        }
        return m_text;
    }

private:
    int m_fd;
    // -1 means no redirection is in place.
    int m_saved = -1;
    QTemporaryFile m_file;
    QString m_text;
};

// Sets the process's time zone for the scope.
class TimeZoneScope
{
public:
    // Records whether TZ was set at all, not only its value, so a TZ that was absent is removed
    // again afterwards instead of being left set.
    explicit TimeZoneScope(const QByteArray &zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        // tzset makes the C library reread TZ, which the local-time conversion in the code under
        // test depends on.
        qputenv("TZ", zone);
        ::tzset();
    }
    ~TimeZoneScope()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// Reads a UTF-8 file as lines. A missing or unreadable file gives no lines, and a final newline
// adds no empty last line, so "a\nb\n" gives two lines.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// The log lines of a file without the system-log prefix.
QStringList logLines(const QString &path)
{
    QStringList lines;
    for (const QString &line : fileLines(path)) {
        const QRegularExpressionMatch match = systemLogPrefix.match(line);
        // A line without the prefix fails here and is kept whole, because a failed match has a
        // captured length of zero.
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        lines.append(line.mid(match.capturedLength()));
    }
    return lines;
}

class LogTest : public ::testing::Test
{
protected:
    // Both copies start from a reset state, read time only from m_clock and see the temporary
    // directory as their one documents location, so logs go under its logs folder. The lambda
    // holds the path by value.
    void SetUp() override
    {
        ASSERT_TRUE(m_documents.isValid());
        for (LogDesign::Copy *copy : {&Logs::Log::copy(), &CoreLog::Log::copy()}) {
            copy->resetForTesting();
            copy->setClock(&m_clock);
            copy->setDocumentsLocations([path = m_documents.path()] { return QStringList{path}; });
        }
    }

    void TearDown() override
    {
        // Standard error is put back before the copies are reset, because a write by the shell
        // copy can leave it pointing at a log file inside the temporary directory.
        LogDesign::restoreStandardError();
        for (LogDesign::Copy *copy : {&Logs::Log::copy(), &CoreLog::Log::copy()}) {
            // The clock pointer is cleared because m_clock is destroyed with the fixture, while
            // the copies outlive it.
            copy->setClock(nullptr);
            copy->setDocumentsLocations(nullptr);
            copy->resetForTesting();
        }
    }

    QString logsPath() const { return m_documents.filePath(QStringLiteral("logs")); }

    QTemporaryDir m_documents;
    // Every test starts at the same fixed UTC instant; tests that need another first-use second
    // call advance.
    Platform::ManualClock m_clock{QDateTime(QDate(2026, 12, 13), QTime(10, 0, 11), Qt::UTC)};
};

} // namespace

// Each case goes through formatLine. A missing screen prints G, and zero and negative screens
// print as numbers. An empty custom marker leaves two spaces between the bars. Percent signs and
// format specifiers come out unchanged, so the message is not treated as a format string.
TEST(LogLine, LevelsScreenIndexesAndMessagesAsData)
{
    using Level = Logs::Log::Level;
    const struct
    {
        Level level;
        std::optional<qint64> screen;
        QString message;
        QString expected;
    } cases[] = {
        {Level::info(), std::nullopt, "Window created", "G | " + infoMarker + " | Window created"},
        {Level::error(), 2, "failed", "2 | " + errorMarker + " | failed"},
        {Level::warning(), -1, "odd", "-1 | " + warningMarker + " | odd"},
        {Level::custom(playMarker), 0, "rendering", "0 | " + playMarker + " | rendering"},
        {Level::custom(""), 12, "", "12 |  | "},
        {Level::info(), std::nullopt, "https://x.example/a%20b %s %d %n %%", "G | " + infoMarker + " | https://x.example/a%20b %s %d %n %%"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LogDesign::formatLine(c.message, c.level, c.screen), c.expected);

    EXPECT_EQ(Level::error().kind(), Level::Kind::error);
    EXPECT_EQ(Level::custom(playMarker).kind(), Level::Kind::custom);
    EXPECT_EQ(Level::custom(playMarker).marker(), playMarker);
    // Custom levels compare by their marker.
    EXPECT_EQ(Level::custom("x"), Level::custom("x"));
    EXPECT_NE(Level::custom("x"), Level::custom("y"));
    EXPECT_NE(Level::info(), Level::warning());
}

// Remote text in a message stays on one line of text: control characters become visible
// escapes, everything else is written as it came.
const struct
{
    const char *name;
    QString message;
    QString written;
} controlCases[] = {
    {"escape sequence", QStringLiteral("Title \x1b[2J\x1b[31mred"), QStringLiteral("Title \\u001b[2J\\u001b[31mred")},
    {"NUL and newline", QStringLiteral("id\u0000x\nG | forged"), QStringLiteral("id\\u0000x\\u000aG | forged")},
    {"carriage return", QStringLiteral("safe\rhidden"), QStringLiteral("safe\\u000dhidden")},
    {"tab", QStringLiteral("a\tb"), QStringLiteral("a\\u0009b")},
    {"DEL", QStringLiteral("x\x7fy"), QStringLiteral("x\\u007fy")},
    {"C1 next line and CSI", QStringLiteral("a\u0085b\u009bc\u0080"), QStringLiteral("a\\u0085b\\u009bc\\u0080")},
    {"plain UTF-8 and emoji", QString::fromUtf8("\xE2\x96\xB6\xEF\xB8\x8F Caf\xC3\xA9 \xF0\x9F\xAA\xB5 \xC2\xA0 100%20 \\u0041"),
     QString::fromUtf8("\xE2\x96\xB6\xEF\xB8\x8F Caf\xC3\xA9 \xF0\x9F\xAA\xB5 \xC2\xA0 100%20 \\u0041")},
};

TEST(LogLine, ControlCharactersAreWrittenAsVisibleEscapes)
{
    for (const auto &c : controlCases)
        EXPECT_EQ(LogDesign::escapeControlCharacters(c.message), c.written) << c.name;
}

// logFileName formats the start time in the process's local zone. POSIX TZ signs run opposite to
// UTC offsets, so XYZ-1 is one hour ahead and turns 10:00:11 UTC into 11.00.11+0100, while
// ABC+3:30 is three and a half hours behind and gives 06.30.11-0330. The month prefix comes from
// the system locale.
TEST(LogFileName, PatternInLocalTimeWithTheUsersMonthName)
{
    const QDateTime start(QDate(2026, 12, 13), QTime(10, 0, 11), Qt::UTC);
    const QString december = QLocale::system().monthName(12, QLocale::ShortFormat);
    const struct
    {
        QByteArray zone;
        QString rest;
    } cases[] = {
        {"UTC0", "-13-2026_10.00.11+0000.log"},
        {"XYZ-1", "-13-2026_11.00.11+0100.log"},
        {"ABC+3:30", "-13-2026_06.30.11-0330.log"},
    };
    for (const auto &c : cases) {
        TimeZoneScope zone(c.zone);
        EXPECT_EQ(LogDesign::logFileName(start), december + c.rest) << c.zone.constData();
    }
    // The literal month abbreviation is checked only when the system locale is English or C, since
    // other locales name the month differently.
    if (QLocale::system().language() == QLocale::English || QLocale::system().language() == QLocale::C) {
        TimeZoneScope zone("UTC0");
        EXPECT_EQ(LogDesign::logFileName(start), QStringLiteral("Dec-13-2026_10.00.11+0000.log"));
    }
}

TEST_F(LogTest, WritesLinesBehindTheSystemLogPrefixIntoThisRunsFile)
{
    TimeZoneScope zone("UTC0");
    // The logs folder does not exist before the first look-up.
    EXPECT_FALSE(QFileInfo::exists(logsPath()));
    ASSERT_EQ(Logs::Log::logsDirectory(), QUrl::fromLocalFile(logsPath() + "/"));
    const std::optional<QUrl> file = Logs::Log::logFileURL();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(QFileInfo(file->toLocalFile()).fileName(), LogDesign::logFileName(m_clock.now()));
    EXPECT_TRUE(QFileInfo::exists(file->toLocalFile())) << "the first look-up creates the file";

    // Later reads keep the first-use time.
    m_clock.advance(90'000);
    EXPECT_EQ(Logs::Log::logFileURL(), file);

    // The shell copy writes nothing to standard output, so the capture must stay empty. The second
    // line's percent signs and %s pass through unchanged.
    StreamCapture out(STDOUT_FILENO);
    Logs::Log::writeLog("Window created", Logs::Log::Level::info());
    Logs::Log::writeLog("100% done, see a%20b %s", Logs::Log::Level::error(), 2);
    EXPECT_EQ(out.finish(), QString()) << "the shell's logger writes to the file only";

    EXPECT_EQ(logLines(file->toLocalFile()),
              QStringList({"G | " + infoMarker + " | Window created", "2 | " + errorMarker + " | 100% done, see a%20b %s"}));
}

// CoreLog echoes each formatted line to standard output, each ending in a newline, and also
// appends it to its file behind the prefix.
TEST_F(LogTest, CoreLogAlsoPrintsEachLineToStandardOutput)
{
    StreamCapture out(STDOUT_FILENO);
    CoreLog::Log::writeLog("fetched", CoreLog::Log::Level::custom(playMarker), 0);
    CoreLog::Log::writeLog("stored", CoreLog::Log::Level::warning(), -1);
    EXPECT_EQ(out.finish(), "0 | " + playMarker + " | fetched\n-1 | " + warningMarker + " | stored\n");

    const std::optional<QUrl> file = CoreLog::Log::logFileURL();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(logLines(file->toLocalFile()),
              QStringList({"0 | " + playMarker + " | fetched", "-1 | " + warningMarker + " | stored"}));
}

// Without a clock change, both copies take their first-use time in the same second and so get the
// same file name. Lines from both appear once each, in call order.
TEST_F(LogTest, BothCopiesInTheSameSecondShareOneFileAndLoseNothing)
{
    Logs::Log::writeLog("shell one", Logs::Log::Level::info());
    CoreLog::Log::writeLog("core one", CoreLog::Log::Level::info());
    Logs::Log::writeLog("shell two", Logs::Log::Level::info());
    ASSERT_EQ(Logs::Log::logFileURL(), CoreLog::Log::logFileURL());
    EXPECT_EQ(QDir(logsPath()).entryList(QDir::Files).size(), 1);
    const QStringList lines = logLines(Logs::Log::logFileURL()->toLocalFile());
    EXPECT_EQ(lines, QStringList({"G | " + infoMarker + " | shell one", "G | " + infoMarker + " | core one",
                                  "G | " + infoMarker + " | shell two"}));
}

// Moving the clock between the two first look-ups gives the copies different file names. Four
// threads then write 150 lines each, even-numbered threads through the shell copy and odd ones
// through CoreLog. Each file must therefore hold 2 × 150 = 300 lines, all from its own copy.
TEST_F(LogTest, ConcurrentCopiesNeverWriteIntoEachOthersFile)
{
    // Different first-use seconds give two files.
    ASSERT_TRUE(Logs::Log::logFileURL().has_value());
    m_clock.advance(5000);
    ASSERT_TRUE(CoreLog::Log::logFileURL().has_value());
    ASSERT_NE(Logs::Log::logFileURL(), CoreLog::Log::logFileURL());

    constexpr int perThread = 150;
    StreamCapture out(STDOUT_FILENO); // keeps CoreLog's echo out of the test output
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) {
                if (t % 2 == 0)
                    Logs::Log::writeLog(QStringLiteral("shell %1 %2").arg(t).arg(i), Logs::Log::Level::info(), t);
                else
                    CoreLog::Log::writeLog(QStringLiteral("core %1 %2").arg(t).arg(i), CoreLog::Log::Level::info(), t);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    // The capture is released before the files are read; the echoed lines are not checked.
    out.finish();

    const QStringList shell = logLines(Logs::Log::logFileURL()->toLocalFile());
    const QStringList core = logLines(CoreLog::Log::logFileURL()->toLocalFile());
    EXPECT_EQ(shell.size(), 2 * perThread);
    EXPECT_EQ(core.size(), 2 * perThread);
    EXPECT_EQ(shell.filter(" | shell ").size(), 2 * perThread);
    EXPECT_EQ(core.filter(" | core ").size(), 2 * perThread);
}

// An empty documents list leaves no place for logs. Each write prints one fixed error line to
// standard output instead, so the two writes here print two, and the look-ups return nothing.
TEST_F(LogTest, WithoutDocumentsFolderOnlyAnErrorLineIsPrinted)
{
    for (LogDesign::Copy *copy : {&Logs::Log::copy(), &CoreLog::Log::copy()})
        copy->setDocumentsLocations([] { return QStringList(); });
    StreamCapture out(STDOUT_FILENO);
    Logs::Log::writeLog("lost", Logs::Log::Level::info());
    CoreLog::Log::writeLog("lost too", CoreLog::Log::Level::error(), 3);
    const QString invalid = "G | " + errorMarker + "! Invalid log file URL!\n";
    EXPECT_EQ(out.finish(), invalid + invalid);
    EXPECT_FALSE(Logs::Log::logsDirectory().has_value());
    EXPECT_FALSE(Logs::Log::logFileURL().has_value());

    // The failure is not kept, and the first-use time was not fixed by it.
    Logs::Log::copy().setDocumentsLocations([path = m_documents.path()] { return QStringList{path}; });
    // The clock moves before the retry, so the file name shows that the first-use time comes from
    // the first successful look-up, not from the failed one.
    m_clock.advance(60'000);
    Logs::Log::writeLog("found", Logs::Log::Level::info());
    const std::optional<QUrl> file = Logs::Log::logFileURL();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(QFileInfo(file->toLocalFile()).fileName(), LogDesign::logFileName(m_clock.now()));
    EXPECT_EQ(logLines(file->toLocalFile()), QStringList({"G | " + infoMarker + " | found"}));
}

// After the folder is removed, the next write creates it again and reuses the file name fixed at
// first use. The earlier line went with the deleted folder.
TEST_F(LogTest, DeletedLogsFolderIsMadeAgainUnderTheSameName)
{
    Logs::Log::writeLog("before", Logs::Log::Level::info());
    const QString path = Logs::Log::logFileURL()->toLocalFile();
    ASSERT_TRUE(QDir(logsPath()).removeRecursively());
    Logs::Log::writeLog("after", Logs::Log::Level::info());
    EXPECT_EQ(Logs::Log::logFileURL()->toLocalFile(), path);
    EXPECT_EQ(logLines(path), QStringList({"G | " + infoMarker + " | after"}));
}

TEST_F(LogTest, UnwritableLogFileNeitherClosesStandardErrorNorFeedsTheOtherFile)
{
    // The shell's logger writes to its file first, so standard error points there.
    Logs::Log::writeLog("shell line", Logs::Log::Level::info());
    const QString shellFile = Logs::Log::logFileURL()->toLocalFile();

    // The other copy's documents hold a plain file named "logs": it is returned as the
    // folder, but no log file can be made inside it.
    QTemporaryDir otherDocuments;
    QFile plain(otherDocuments.filePath("logs"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    CoreLog::Log::copy().setDocumentsLocations([path = otherDocuments.path()] { return QStringList{path}; });
    EXPECT_EQ(CoreLog::Log::logsDirectory(), QUrl::fromLocalFile(otherDocuments.filePath("logs") + "/"));

    // CoreLog still echoes the line even though its file cannot be made.
    StreamCapture out(STDOUT_FILENO);
    CoreLog::Log::writeLog("core line", CoreLog::Log::Level::info());
    EXPECT_EQ(out.finish(), "G | " + infoMarker + " | core line\n");

    // fcntl with F_GETFD returns -1 for a closed descriptor.
    EXPECT_NE(::fcntl(STDERR_FILENO, F_GETFD), -1) << "standard error stays open";
    // The shell file holds only its own line, so the failing copy sent nothing there through
    // standard error.
    EXPECT_EQ(logLines(shellFile), QStringList({"G | " + infoMarker + " | shell line"}));
}

// Each control case goes through the shell copy as screen 1, CoreLog as screen 2 and the older
// Core::Log as screen 3. Standard output gets the CoreLog and older lines in call order, the older
// ones without a marker, and the shell copy prints nothing. Each message must come out as one
// line, with its control characters escaped.
TEST_F(LogTest, EveryCopyWritesOneLineOfTextPerMessage)
{
    StreamCapture out(STDOUT_FILENO);
    for (const auto &c : controlCases) {
        Logs::Log::writeLog(c.message, Logs::Log::Level::info(), 1);
        CoreLog::Log::writeLog(c.message, CoreLog::Log::Level::custom(playMarker), 2);
        Core::Log::writeLog(c.message, 3);
    }
    QStringList printed = out.finish().split(QLatin1Char('\n'));
    // Output that ends in a newline splits into an empty last element; the test requires it and
    // removes it.
    ASSERT_EQ(printed.takeLast(), QString());

    QStringList expectedFile;
    QStringList expectedOut;
    for (const auto &c : controlCases) {
        expectedFile << "1 | " + infoMarker + " | " + c.written << "2 | " + playMarker + " | " + c.written;
        expectedOut << "2 | " + playMarker + " | " + c.written << "3 | " + c.written;
    }
    EXPECT_EQ(printed, expectedOut);
    // Both live copies first used in the same second share the file; the older logger's
    // lines land there too while standard error points at it.
    QStringList inFile = logLines(Logs::Log::logFileURL()->toLocalFile());
    // Drops the older logger's screen-3 lines, keeping only the lines of the two live copies.
    inFile.removeIf([](const QString &line) { return !line.startsWith("1 | ") && !line.startsWith("2 | "); });
    EXPECT_EQ(inFile, expectedFile);
}
