// The older module's logger: its lines, its folder, and standard error pointed at the log
// file at most once, by the first call that finds the logs folder.
#include "foundation/LogDesign.h"
#include "foundation/legacy/Log.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "test_legacy_stdout.h"

using Core::Log;
using QuillonTest::writeFile;

namespace {

QString documents() { return QuillonTest::homePath() + QStringLiteral("/Documents"); }

} // namespace

TEST(LegacyLog, Lines)
{
    EXPECT_EQ(Log::line(QStringLiteral("Window created"), std::nullopt), QStringLiteral("G | Window created"));
    EXPECT_EQ(Log::line(QStringLiteral("x"), 2), QStringLiteral("2 | x"));
    EXPECT_EQ(Log::line(QStringLiteral("x"), -1), QStringLiteral("-1 | x"));
    EXPECT_EQ(Log::line(QStringLiteral("%20 %@ %d"), 0), QStringLiteral("0 | %20 %@ %d"));
}

TEST(LegacyLog, FolderAndFileName)
{
    const std::optional<QUrl> folder = Log::logsDirectory();
    ASSERT_TRUE(folder);
    EXPECT_EQ(QDir(folder->toLocalFile()).absolutePath(), documents() + QStringLiteral("/logs"));
    EXPECT_TRUE(QFileInfo(folder->toLocalFile()).isDir());

    const std::optional<QUrl> file = Log::logFileURL();
    ASSERT_TRUE(file);
    const QFileInfo info(file->toLocalFile());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\S+-\\d{2}-\\d{4}_\\d{2}\\.\\d{2}\\.\\d{2}[+-]\\d{4}\\.log$"))
                    .match(info.fileName()).hasMatch())
        << info.fileName().toStdString();
    EXPECT_FALSE(info.exists()) << "naming the file creates nothing";

    // Anything at the folder's path counts, a plain file too.
    ASSERT_TRUE(QDir(folder->toLocalFile()).removeRecursively());
    writeFile(documents() + QStringLiteral("/logs"), "plain");
    EXPECT_TRUE(Log::logsDirectory().has_value());
    QFile::remove(documents() + QStringLiteral("/logs"));
}

TEST(LegacyLog, StandardErrorIsRedirectedOnceByTheFirstCallThatFindsTheFolder)
{
    // No documents folder to make "logs" in: the line still reaches standard output and
    // the redirect waits for a later call.
    ASSERT_TRUE(QDir(documents()).removeRecursively());
    writeFile(documents(), "not a folder");
    EXPECT_EQ(Log::logsDirectory(), std::nullopt);
    EXPECT_EQ(capturedStandardOutput([] { Log::writeLog(QStringLiteral("first 100%20 %@")); }), QByteArray("G | first 100%20 %@\n"));
    EXPECT_TRUE(Log::isFirstWrite());

    QFile::remove(documents());
    ASSERT_TRUE(QDir().mkpath(documents()));
    EXPECT_EQ(capturedStandardOutput([] { Log::writeLog(QStringLiteral("second"), 3); }), QByteArray("3 | second\n"));
    EXPECT_FALSE(Log::isFirstWrite());

    const QStringList files = QDir(documents() + QStringLiteral("/logs")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile log(documents() + QStringLiteral("/logs/") + files.first());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString contents = QString::fromUtf8(log.readAll());
    EXPECT_FALSE(contents.contains(QStringLiteral("first")));
    // The system log's prefix (time stamp, process name and ids), then the line.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} [0-9:.]+\\S* \\S+\\[\\d+:\\d+\\] 3 \\| second\\n$"))
                    .match(contents).hasMatch())
        << contents.toStdString();

    // Once done, the redirect is never tried again: a removed logs folder stays removed.
    ASSERT_TRUE(QDir(documents() + QStringLiteral("/logs")).removeRecursively());
    EXPECT_EQ(capturedStandardOutput([] { Log::writeLog(QStringLiteral("third")); }), QByteArray("G | third\n"));
    EXPECT_FALSE(QFileInfo::exists(documents() + QStringLiteral("/logs")));

    LogDesign::restoreStandardError();
}
