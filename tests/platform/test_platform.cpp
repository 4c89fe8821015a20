#include "platform/BuildSettings.h"
#include "platform/Clock.h"
#include "platform/IniText.h"
#include "platform/NotificationBus.h"
#include "platform/UrlText.h"
#include "platform/UserDefaults.h"
#include "platform/WholeFile.h"
#include "support/FileSizeLimit.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Platform;

TEST(UserDefaults, RegisteredDefaultsAreReadButNeverWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.conf");
    {
        UserDefaults defaults(path);
        defaults.registerDefaults({{"rotationAngle0", 0.0}, {"isTitleCardsEnabled0", false}});
        EXPECT_EQ(defaults.doubleValue("rotationAngle0", -1), 0.0);
        EXPECT_FALSE(defaults.contains("rotationAngle0"));
        defaults.setValue("rotationAngle0", 90.0);
        defaults.setValue("isTitleCardsEnabled0", true);
    }
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.doubleValue("rotationAngle0"), 90.0);
    EXPECT_TRUE(reopened.boolValue("isTitleCardsEnabled0"));
    EXPECT_FALSE(reopened.contains("isTitleCardExternalUrlEnabled0"));
}

TEST(UserDefaults, DataIsToldApartFromText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kinds.conf");
    {
        UserDefaults defaults(path);
        defaults.setData("pairedChannels", QByteArray(R"([{"name":"demo"}])"));
        defaults.setValue("text", QStringLiteral("[{\"name\":\"demo\"}]"));
    }
    UserDefaults reopened(path);
    ASSERT_TRUE(reopened.data("pairedChannels").has_value());
    EXPECT_EQ(*reopened.data("pairedChannels"), QByteArray(R"([{"name":"demo"}])"));
    EXPECT_FALSE(reopened.string("pairedChannels").has_value());
    EXPECT_FALSE(reopened.data("text").has_value());
    EXPECT_TRUE(reopened.string("text").has_value());
    EXPECT_FALSE(reopened.data("missing").has_value());
}

TEST(UserDefaults, RemoveAllClearsStoredKeysOnly)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("reset.conf"));
    defaults.registerDefaults({{"isTitleCardExternalUrlEnabled1", true}});
    defaults.setValue("a", 1);
    defaults.setData("b", "x");
    defaults.setValue("isTitleCardExternalUrlEnabled1", false);
    defaults.removeAll();
    EXPECT_TRUE(defaults.allKeys().isEmpty());
    EXPECT_TRUE(defaults.boolValue("isTitleCardExternalUrlEnabled1"));
}

// Settings that cannot be written (here in ways that hold for root too): every write says so,
// the values stay readable for the rest of the run, and the first failure is reported once,
// naming the file and why.
TEST(UserDefaults, AFailureToSaveIsReportedOnceByFileAndReason)
{
    QTemporaryDir dir;
    QuillonTest::writeFile(dir.filePath("file"), "x");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder.conf")));
    const struct
    {
        const char *name;
        QString path;
        QString reason;
    } cases[] = {
        {"a file in place of its folder", dir.filePath("file/Quillon.conf"), "Not a directory"},
        {"a folder in place of the file", dir.filePath("folder.conf"), "Is a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults defaults(c.path);
        QStringList reported;
        defaults.setProblemReporter([&](const QString &problem) { reported.append(problem); });
        EXPECT_FALSE(defaults.setValue("rotationAngle0", 90.0));
        EXPECT_FALSE(defaults.setData("pairedChannels", "[]"));
        EXPECT_FALSE(defaults.remove("isTitleCardsEnabled0"));
        EXPECT_FALSE(defaults.sync());
        EXPECT_EQ(defaults.doubleValue("rotationAngle0"), 90.0);
        EXPECT_EQ(defaults.data("pairedChannels"), QByteArray("[]"));
        EXPECT_EQ(reported,
                  QStringList(QStringLiteral("Quillon could not save its settings to %1 (%2). Until that file can be "
                                             "written, changes to them (paired channels, display settings) last only "
                                             "until Quillon quits.")
                                  .arg(c.path, c.reason)));
    }

    // A file that can be written: every write says so, and nothing is reported.
    UserDefaults defaults(dir.filePath("Quillon/Quillon.conf"));
    QStringList reported;
    defaults.setProblemReporter([&](const QString &problem) { reported.append(problem); });
    EXPECT_TRUE(defaults.setValue("rotationAngle0", 90.0));
    EXPECT_TRUE(defaults.setData("pairedChannels", "[]"));
    EXPECT_TRUE(defaults.remove("rotationAngle0"));
    EXPECT_TRUE(defaults.removeAll());
    EXPECT_TRUE(defaults.sync());
    EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
}

namespace {

// The settings of a file as its text holds them: read through a copy, since the QSettings
// objects of a process share what they read of one file.
QVariantMap storedOnDisk(const QString &path)
{
    QTemporaryDir copies;
    const QString copy = copies.filePath(QStringLiteral("copy.conf"));
    if (!QFile::copy(path, copy))
        return {};
    QSettings settings(copy, QSettings::IniFormat);
    QVariantMap stored;
    for (const QString &key : settings.allKeys())
        stored.insert(key, settings.value(key));
    return stored;
}

// A socket at the path: it is there, but it cannot be opened for reading, not even by root.
bool makeSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

} // namespace

// A write that fails does not make the writes after it fail: one that goes through counts as
// saved and takes the earlier change along; a failure after that is news and reported again.
// When no write follows, saveUnsavedChanges (at quit) writes what is unsaved once it can.
TEST(UserDefaults, EachWriteIsJudgedByItself)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Quillon"));
    const QString path = folder + QStringLiteral("/Quillon.conf");
    QuillonTest::writeFile(folder, "x"); // a file in place of the folder, which stops root too
    UserDefaults defaults(path);
    QStringList reported;
    defaults.setProblemReporter([&](const QString &problem) { reported.append(problem); });
    EXPECT_FALSE(defaults.setValue("rotationAngle0", 90.0));
    EXPECT_EQ(reported.size(), 1);

    ASSERT_TRUE(QFile::remove(folder));
    EXPECT_TRUE(defaults.setValue("rotationAngle1", 180.0));
    EXPECT_TRUE(defaults.sync());
    EXPECT_EQ(storedOnDisk(path), QVariantMap({{"rotationAngle0", "90"}, {"rotationAngle1", "180"}}));
    EXPECT_EQ(reported.size(), 1);

    ASSERT_TRUE(QDir(folder).removeRecursively());
    QuillonTest::writeFile(folder, "x");
    EXPECT_FALSE(defaults.setValue("rotationAngle2", 270.0));
    EXPECT_FALSE(defaults.sync());
    EXPECT_FALSE(defaults.saveUnsavedChanges());
    EXPECT_EQ(reported.size(), 2) << reported.join('\n').toStdString();
    EXPECT_EQ(defaults.doubleValue("rotationAngle2"), 270.0);

    ASSERT_TRUE(QFile::remove(folder));
    EXPECT_TRUE(defaults.saveUnsavedChanges());
    EXPECT_EQ(storedOnDisk(path).value("rotationAngle2"), "270");
    EXPECT_EQ(reported.size(), 2);
}

// A settings file with a line that is no setting is read as far as it goes: the start says so
// (and does not claim that nothing was read), what did read is used, and the first change keeps
// the file as it was read beside it, then writes the file anew from what did read and counts as
// saved. The copy is made once; a file read whole gets none.
TEST(UserDefaults, AFileReadInPartIsKeptAsReadBeforeItIsWrittenAnew)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"a section that is not closed", "[General]\nrotationAngle0=90\npairedChannels=@ByteArray([])\n\n[broken\n"},
        {"a line without a value", "[General]\nrotationAngle0=90\nnot a setting\npairedChannels=@ByteArray([])\n"},
        {"read whole", "[General]\nrotationAngle0=90\npairedChannels=@ByteArray([])\n"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own per case: the process keeps what it has read of a file.
        const QString folder = dir.filePath(QString::number(n++));
        const QString path = folder + QStringLiteral("/Quillon.conf");
        ASSERT_TRUE(QDir().mkpath(folder));
        QuillonTest::writeFile(path, c.text);
        const auto copies = [&] { return QDir(folder).entryList({QStringLiteral("Quillon.conf.*")}, QDir::Files); };
        UserDefaults defaults(path);
        QStringList reported;
        defaults.setProblemReporter([&](const QString &problem) { reported.append(problem); });
        const bool whole = std::string_view(c.name) == "read whole";
        const QRegularExpression told(
            QStringLiteral("^Quillon could read its settings from %1 only in part: not every line there is a setting\\. "
                           "It uses the settings it read and, the first time it saves a setting \\(which may be right "
                           "at start\\), writes the file anew from them, without the lines that are no setting\\. "
                           "Before that, it keeps the file as it was read in (%1\\.as-read-\\d{8}T\\d{6}Z)\\.$")
                .arg(QRegularExpression::escape(path)));
        const QRegularExpressionMatch match = told.match(defaults.readProblem());
        EXPECT_EQ(match.hasMatch(), !whole) << defaults.readProblem().toStdString();
        EXPECT_EQ(defaults.doubleValue("rotationAngle0"), 90.0);
        EXPECT_EQ(defaults.data("pairedChannels"), QByteArray("[]"));
        // Nothing is copied or written before something is changed, not even at quit.
        EXPECT_TRUE(defaults.saveUnsavedChanges());
        EXPECT_TRUE(copies().isEmpty());
        EXPECT_EQ(QuillonTest::readFile(path), c.text);

        EXPECT_TRUE(defaults.setValue("rotationAngle1", 180.0));
        EXPECT_TRUE(defaults.setData("pairedChannels", R"([{"name":"demo"}])"));
        EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
        EXPECT_EQ(storedOnDisk(path), QVariantMap({{"rotationAngle0", "90"},
                                                   {"rotationAngle1", "180"},
                                                   {"pairedChannels", QByteArray(R"([{"name":"demo"}])")}}));
        const QString text = QuillonTest::readText(path);
        EXPECT_FALSE(text.contains("broken") || text.contains("not a setting")) << text.toStdString();
        if (whole) {
            EXPECT_TRUE(copies().isEmpty()) << copies().join(' ').toStdString();
            continue;
        }
        ASSERT_EQ(copies(), QStringList({QFileInfo(match.captured(1)).fileName()}));
        EXPECT_EQ(QuillonTest::readFile(match.captured(1)), c.text);
    }
}

// A copy that cannot be made (here a folder stands where it goes) is told once, does not stop
// the settings from being saved, and is made at a later write once it can be.
TEST(UserDefaults, ACopyOfAFileReadInPartThatCannotBeMadeIsToldAndTriedAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillon.conf"));
    const QByteArray text = "[General]\nrotationAngle0=90\nnot a setting\n";
    QuillonTest::writeFile(path, text);
    UserDefaults defaults(path);
    QStringList reported;
    defaults.setProblemReporter([&](const QString &problem) { reported.append(problem); });
    const QString copy =
        QRegularExpression(QStringLiteral("keeps the file as it was read in (.*)\\.$")).match(defaults.readProblem()).captured(1);
    ASSERT_FALSE(copy.isEmpty()) << defaults.readProblem().toStdString();
    ASSERT_TRUE(QDir().mkpath(copy));

    EXPECT_TRUE(defaults.setValue("rotationAngle1", 180.0));
    EXPECT_TRUE(defaults.setValue("rotationAngle2", 270.0));
    ASSERT_EQ(reported.size(), 1) << reported.join('\n').toStdString();
    EXPECT_TRUE(reported.first().startsWith(
        QStringLiteral("Quillon could not keep its settings file %1 as it was read in %2 (").arg(path, copy)))
        << reported.first().toStdString();
    EXPECT_TRUE(reported.first().endsWith(
        QStringLiteral("); the lines there that are no setting are gone once the file is written anew.")));
    EXPECT_EQ(storedOnDisk(path), QVariantMap({{"rotationAngle0", "90"}, {"rotationAngle1", "180"}, {"rotationAngle2", "270"}}));

    ASSERT_TRUE(QDir(copy).removeRecursively());
    EXPECT_TRUE(defaults.setValue("rotationAngle3", 0.0));
    EXPECT_EQ(reported.size(), 1);
    EXPECT_EQ(QuillonTest::readFile(copy), text);
}

// Settings that cannot be read are told apart from settings that are not there yet; where a
// file stands that could not be read (here a socket, which refuses root too), the start says
// that the run leaves it as it is.
TEST(UserDefaults, SettingsThatCannotBeReadAreTold)
{
    QTemporaryDir dir;
    QuillonTest::writeFile(dir.filePath("file"), "x");
    QuillonTest::writeFile(dir.filePath("stored.conf"), "[General]\nrotationAngle0=90\n");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder.conf")));
    ASSERT_TRUE(makeSocket(dir.filePath("socket.conf")));
    const QString unread = QStringLiteral("Quillon could not read its settings from %1 (%2), so it starts without the "
                                          "paired channels and display settings stored there.");
    const struct
    {
        QString path;
        QString told; // empty: nothing to tell
    } cases[] = {
        {dir.filePath("new/Quillon.conf"), {}},
        {dir.filePath("stored.conf"), {}},
        {dir.filePath("folder.conf"), unread.arg(dir.filePath("folder.conf"), "it is a folder")},
        {dir.filePath("file/Quillon.conf"), unread.arg(dir.filePath("file/Quillon.conf"), "Not a directory")},
        {dir.filePath("socket.conf"),
         unread.arg(dir.filePath("socket.conf"), "No such device or address")
             + " It leaves that file as it is: changes to its settings last only until Quillon quits."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(UserDefaults(c.path).readProblem(), c.told);
    }
}

// Settings that could not be read at start are never written by that run, not even once their
// file can be read (here a socket stood where the file goes, and the file comes in its place):
// what the file holds was never read, so writing the run's changes over it would lose it. The
// run's changes are read back as they were made, and nothing claims they were saved; the start
// has said that they last until Quillon quits. A file that was read is written as usual.
TEST(UserDefaults, AFileThatCouldNotBeReadIsNeverWrittenByThatRun)
{
    QTemporaryDir dir;
    const QByteArray stored = "[General]\npairedChannels=@ByteArray([{\"name\":\"alpha\"}])\nrotationAngle0=90\n";
    for (const bool readAtStart : {false, true}) {
        SCOPED_TRACE(readAtStart ? "read at start" : "not read at start");
        const QString path = dir.filePath(readAtStart ? "read.conf" : "unread.conf");
        if (readAtStart)
            QuillonTest::writeFile(path, stored);
        else
            ASSERT_TRUE(makeSocket(path));
        UserDefaults defaults(path);
        QStringList reported;
        defaults.setProblemReporter([&](const QString &problem) { reported.append(problem); });
        EXPECT_EQ(defaults.readProblem().isEmpty(), readAtStart) << defaults.readProblem().toStdString();
        if (!readAtStart) {
            ASSERT_TRUE(QFile::remove(path));
            QuillonTest::writeFile(path, stored);
        }

        EXPECT_EQ(defaults.setData("pairedChannels", R"([{"name":"delta"}])"), readAtStart);
        EXPECT_EQ(defaults.setValue("rotationAngle1", 180.0), readAtStart);
        EXPECT_EQ(defaults.remove("rotationAngle0"), readAtStart);
        EXPECT_EQ(defaults.sync(), readAtStart);
        EXPECT_EQ(defaults.saveUnsavedChanges(), readAtStart);
        EXPECT_EQ(defaults.data("pairedChannels"), QByteArray(R"([{"name":"delta"}])"));
        EXPECT_EQ(defaults.doubleValue("rotationAngle1"), 180.0);
        EXPECT_FALSE(defaults.contains("rotationAngle0"));
        EXPECT_EQ(defaults.allKeys(), QStringList({"pairedChannels", "rotationAngle1"}));
        EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
        if (readAtStart) {
            EXPECT_EQ(storedOnDisk(path), QVariantMap({{"pairedChannels", QByteArray(R"([{"name":"delta"}])")},
                                                       {"rotationAngle1", "180"}}));
        } else {
            EXPECT_EQ(QuillonTest::readFile(path), stored);
            EXPECT_EQ(QDir(dir.path()).entryList({"unread.conf*"}, QDir::Files), QStringList({"unread.conf"}));
        }
        EXPECT_TRUE(defaults.removeAll() == readAtStart && defaults.allKeys().isEmpty());
        if (!readAtStart) {
            EXPECT_EQ(QuillonTest::readFile(path), stored);
        }
    }
}

// A value that did not read as what it should be (see the paired channels) asks for the file as
// it was read to be kept: the copy is made before the next write, once, and named; a file that
// was read whole gets no copy unless asked, and a run without a file has nothing to keep.
TEST(UserDefaults, TheFileAsItWasReadIsKeptWhenAsked)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillon.conf"));
    const QByteArray text = "[General]\nrotationAngle0=90\n";
    QuillonTest::writeFile(path, text);
    const auto copies = [&] { return QDir(dir.path()).entryList({QStringLiteral("Quillon.conf.*")}, QDir::Files); };

    UserDefaults notAsked(path);
    EXPECT_TRUE(notAsked.setValue("rotationAngle1", 180.0));
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_TRUE(notAsked.fileKeptAsRead().isEmpty());

    const QByteArray before = QuillonTest::readFile(path);
    UserDefaults asked(path);
    const QString copy = asked.keepFileAsRead();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1\\.as-read-\\d{8}T\\d{6}Z$").arg(QRegularExpression::escape(path)))
                    .match(copy)
                    .hasMatch())
        << copy.toStdString();
    EXPECT_EQ(asked.keepFileAsRead(), copy);
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_TRUE(asked.fileKeptAsRead().isEmpty());
    EXPECT_TRUE(asked.setValue("rotationAngle2", 270.0));
    EXPECT_TRUE(asked.setValue("rotationAngle3", 0.0));
    EXPECT_EQ(copies(), QStringList({QFileInfo(copy).fileName()}));
    EXPECT_EQ(QuillonTest::readFile(copy), before);
    EXPECT_EQ(asked.fileKeptAsRead(), copy);
    EXPECT_EQ(asked.keepFileAsRead(), copy);

    EXPECT_TRUE(UserDefaults(dir.filePath(QStringLiteral("none/Quillon.conf"))).keepFileAsRead().isEmpty());
}

namespace {

// 300 channels (and one more): a list of about 8 KB, more than one block of a disk.
QByteArray channelList(int count)
{
    QByteArray list = "[";
    for (int i = 0; i < count; ++i)
        list += (i ? "," : "") + QByteArray(R"({"name":"channel )") + QByteArray::number(i) + "\"}";
    return list + "]";
}

} // namespace

// A save that does not fit (here a limit on the size of a file, which cuts a write short as a
// full disk does) leaves the file as it was, byte for byte, and nothing of it beside the file;
// it is told, its change stays readable, and it is written whole once it fits. A save that fits
// goes through.
TEST(UserDefaults, ASaveThatDoesNotFitLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillon.conf"));
    const QByteArray longer = channelList(301);
    const qint64 whole = iniText({{"pairedChannels", longer}, {"rotationAngle0", "90"}}).size();
    const struct
    {
        const char *name;
        qint64 limit;
        bool fits;
    } cases[] = {
        {"cut at a block", 4096, false},
        {"cut at the last byte", whole - 1, false},
        {"room for all of it", whole, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        {
            UserDefaults seed(path);
            ASSERT_TRUE(seed.setData("pairedChannels", channelList(300)));
            ASSERT_TRUE(seed.setValue("rotationAngle0", 90.0));
        }
        const QByteArray before = QuillonTest::readFile(path);
        UserDefaults defaults(path);
        QStringList reported;
        defaults.setProblemReporter([&](const QString &problem) { reported.append(problem); });
        {
            const QuillonTest::FileSizeLimit disk(c.limit);
            EXPECT_EQ(defaults.setData("pairedChannels", longer), c.fits);
        }
        EXPECT_EQ(defaults.data("pairedChannels"), longer);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Quillon.conf"}));
        if (c.fits) {
            EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();
            EXPECT_EQ(QuillonTest::readFile(path).size(), whole);
        } else {
            EXPECT_EQ(QuillonTest::readFile(path), before);
            EXPECT_EQ(reported,
                      QStringList(QStringLiteral("Quillon could not save its settings to %1 (File too large). Until "
                                                 "that file can be written, changes to them (paired channels, display "
                                                 "settings) last only until Quillon quits.")
                                      .arg(path)));
            EXPECT_TRUE(defaults.saveUnsavedChanges());
        }
        EXPECT_EQ(storedOnDisk(path), QVariantMap({{"pairedChannels", longer}, {"rotationAngle0", "90"}}));
    }
}

// The copy of a file read in part that does not fit whole is told and never named as kept, and
// nothing of it stays; the copy is made whole at a later write, once it fits.
TEST(UserDefaults, ACopyAsReadThatDoesNotFitIsToldAndNotKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillon.conf"));
    const QByteArray text = "[General]\nrotationAngle0=90\n" + QByteArray(6000, 'x') + "\n";
    QuillonTest::writeFile(path, text);
    UserDefaults defaults(path);
    QStringList reported;
    defaults.setProblemReporter([&](const QString &problem) { reported.append(problem); });
    const QString copy = defaults.keepFileAsRead();
    {
        const QuillonTest::FileSizeLimit disk(4096);
        EXPECT_TRUE(defaults.setValue("rotationAngle1", 180.0));
    }
    EXPECT_TRUE(defaults.fileKeptAsRead().isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Quillon.conf"}));
    EXPECT_EQ(reported,
              QStringList(QStringLiteral("Quillon could not keep its settings file %1 as it was read in %2 (File too "
                                         "large); the lines there that are no setting are gone once the file is "
                                         "written anew.")
                              .arg(path, copy)));

    EXPECT_TRUE(defaults.setValue("rotationAngle2", 270.0));
    EXPECT_EQ(defaults.fileKeptAsRead(), copy);
    EXPECT_EQ(QuillonTest::readFile(copy), text);
}

// A change made to the file while the settings are in use (by hand, say) stays when the run
// saves its own changes over it; where both changed one key, the run's change is written.
TEST(UserDefaults, AChangeMadeToTheFileMeanwhileStays)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillon.conf"));
    QuillonTest::writeFile(path, "[General]\nrotationAngle0=90\nrotationAngle1=90\n");
    UserDefaults defaults(path);
    QuillonTest::writeFile(path, "[General]\nrotationAngle0=180\nrotationAngle1=180\nisTitleCardsEnabled0=true\n");
    EXPECT_TRUE(defaults.setValue("rotationAngle1", 270.0));
    EXPECT_EQ(storedOnDisk(path),
              QVariantMap({{"rotationAngle0", "180"}, {"rotationAngle1", "270"}, {"isTitleCardsEnabled0", "true"}}));
    EXPECT_TRUE(defaults.boolValue("isTitleCardsEnabled0"));

    // Unchanged since: the next save writes what the run knows.
    EXPECT_TRUE(defaults.remove("rotationAngle0"));
    EXPECT_EQ(storedOnDisk(path), QVariantMap({{"rotationAngle1", "270"}, {"isTitleCardsEnabled0", "true"}}));
}

// Every object over the file reads what was last written to it, also when a write leaves the
// file at the size it had when last read, within the same millisecond (QSettings keeps what it
// has read of a file for the process, and judges a file unchanged by its size and time).
TEST(UserDefaults, EveryReadInTheProcessSeesTheLastWrite)
{
    QTemporaryDir dir;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        const QString path = dir.filePath(QStringLiteral("%1.conf").arg(round));
        QuillonTest::writeFile(path, "[General]\nrotationAngle0=90\n");
        UserDefaults before(path);
        ASSERT_EQ(before.doubleValue("rotationAngle0"), 90.0);
        ASSERT_TRUE(before.setValue("rotationAngle0", 45));
        ASSERT_EQ(QuillonTest::readFile(path), "[General]\nrotationAngle0=45\n");
        EXPECT_EQ(UserDefaults(path).doubleValue("rotationAngle0"), 45.0);
    }
}

// The helper under every file that is written whole: one that does not fit leaves what stood
// at the path (or nothing) and says why; one that fits replaces it.
TEST(WholeFile, AFileThatDoesNotFitLeavesWhatStoodThere)
{
    QTemporaryDir dir;
    const QByteArray bytes(10000, 'n');
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over a file" : "a new file");
        const QString path = dir.filePath(existed ? "over" : "new");
        if (existed)
            QuillonTest::writeFile(path, "old");
        {
            const QuillonTest::FileSizeLimit disk(8192);
            EXPECT_EQ(writeWholeFile(path, bytes), QStringLiteral("File too large"));
        }
        EXPECT_EQ(QFileInfo::exists(path), existed);
        EXPECT_EQ(QuillonTest::readFile(path), existed ? QByteArray("old") : QByteArray());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), existed ? 1 : 0);
        EXPECT_EQ(writeWholeFile(path, bytes), QString());
        EXPECT_EQ(QuillonTest::readFile(path), bytes);
        QFile::remove(path);
    }
}

namespace {

// What QSettings itself writes for these settings, set in the order iniText writes them.
QByteArray textWrittenByQSettings(const QVariantMap &settings)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("written.conf"));
    std::vector<std::pair<QString, QString>> order; // (section, full key)
    for (const QString &key : settings.keys()) {
        const qsizetype slash = key.indexOf(QLatin1Char('/'));
        order.emplace_back(slash < 0 ? QString() : key.left(slash), key);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second.mid(a.first.isEmpty() ? 0 : a.first.size() + 1)
            < b.second.mid(b.first.isEmpty() ? 0 : b.first.size() + 1);
    });
    {
        QSettings written(path, QSettings::IniFormat);
        for (const auto &[section, key] : order)
            written.setValue(key, settings.value(key));
    }
    return QuillonTest::readFile(path);
}

QVariantMap readBack(const QByteArray &text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("read.conf"));
    QuillonTest::writeFile(path, text);
    QSettings read(path, QSettings::IniFormat);
    QVariantMap settings;
    for (const QString &key : read.allKeys())
        settings.insert(key, read.value(key));
    return settings;
}

} // namespace

// The settings file's text is QSettings' own, to the byte, for every kind of value, so that the
// file reads back as the same settings, in this version and in those before it.
TEST(IniText, IsWhatQSettingsWritesToTheByte)
{
    const QVariantMap ownSettings = {
        {"pairedChannels", QByteArray(R"([{"name":"alpha"},{"name":"Zoë ☃, \"quoted\"; a=b"}])")},
        {"rotationAngle0", 90.0},
        {"titleCardRotationAngle0", 270},
        {"isTitleCardsEnabled0", true},
        {"isTitleCardExternalUrlEnabled0", false},
        {"broken/pairedChannels", QByteArray("[]")},
    };
    QVariantMap everyKind = {
        {"half", 45.5},
        {"large", qlonglong(1) << 40},
        {"unsigned", 7u},
        {"spaces", " leading and trailing "},
        {"at", "@ByteArray(not data)"},
        {"escapes", QStringLiteral("one\ntwo\tthree\\ \"q\" \a\b\f\r\v")},
        {"control then hex digits", QString(QChar(1)) + QStringLiteral("a1g")},
        {"nul", QString(QChar(0)) + QStringLiteral("7")},
        {"text beyond ASCII", QStringLiteral("ünï ☃ 𝄞 \u007f")},
        {"data beyond ASCII", QByteArray("\x00\x01\x7f\x80\xff" "a1", 7)},
        {"empty text", QString()},
        {"empty data", QByteArray()},
        {"invalid", QVariant()},
        {"list", QStringList({"a", "b,c", "", "@x"})},
        {"list of one", QStringList({"only"})},
        {"empty list", QStringList()},
        {"variants", QVariantList({1, "x", QByteArray("y")})},
        {"variant list of one", QVariantList({2})},
        {"rect", QRect(1, 2, 3, 4)},
        {"time", QDateTime(QDate(2026, 12, 15), QTime(22, 14), Qt::UTC)},
        {"General/x", "in a section named General"},
        {"sp ace/k%ey", "v"},
        {QStringLiteral("ключ"), "v"},
        {"a/b/c", "nested"},
    };
    const struct
    {
        const char *name;
        QVariantMap settings;
    } cases[] = {
        {"nothing", {}},
        {"the program's own", ownSettings},
        {"every kind", everyKind},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = iniText(c.settings);
        const QByteArray expected = textWrittenByQSettings(c.settings);
        EXPECT_EQ(text, expected) << text.toStdString() << "\n---\n" << expected.toStdString();
        EXPECT_EQ(readBack(text), readBack(expected));
        EXPECT_EQ(readBack(text).size(), c.settings.size());
    }
}

TEST(BuildSettings, CompiledDefaultsFileAndEnvironment)
{
    auto &settings = BuildSettings::shared();
    EXPECT_FALSE(settings.value("orvaneApiBase").isEmpty());
    EXPECT_EQ(settings.value("noSuchKey"), QString());
    EXPECT_EQ(BuildSettings::environmentName("orvaneApiBase"), "QUILLON_ORVANE_API_BASE");

    QTemporaryDir dir;
    QFile file(dir.filePath("override.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"orvaneApiBase": "http://127.0.0.1:1"})");
    file.close();
    qputenv("QUILLON_CONFIG", file.fileName().toUtf8());
    settings.reload();
    EXPECT_EQ(settings.value("orvaneApiBase"), "http://127.0.0.1:1");

    qputenv("QUILLON_ORVANE_API_BASE", "http://127.0.0.1:2");
    settings.reload();
    EXPECT_EQ(settings.value("orvaneApiBase"), "http://127.0.0.1:2");

    qunsetenv("QUILLON_ORVANE_API_BASE");
    qunsetenv("QUILLON_CONFIG");
    settings.reload();
    EXPECT_EQ(settings.value("orvaneApiBase"), "https://api.orvane.example");
}

namespace {

// Reads the settings of the build again from the file, with these environment variables set
// while it reads (the settings keep what they read).
void reloadWith(const QString &file, const QList<std::pair<QByteArray, QByteArray>> &environment)
{
    qputenv("QUILLON_CONFIG", file.toUtf8());
    for (const auto &[name, value] : environment)
        qputenv(name.constData(), value);
    BuildSettings::shared().reload();
    for (const auto &[name, value] : environment)
        qunsetenv(name.constData());
}

} // namespace

// What is wrong with the override file or one of its values is reported, naming the file and
// the key (or the variable); the file or the value is left out and the rest starts as before.
TEST(BuildSettings, ProblemsWithTheOverrideAreReportedByFileAndKey)
{
    auto &settings = BuildSettings::shared();
    QTemporaryDir dir;
    const QString file = dir.filePath("build-settings.json");
    const QString defaultApi = QStringLiteral("https://api.orvane.example");
    const struct
    {
        const char *name;
        std::optional<QByteArray> content; // none: no file there; empty: a folder in its place
        QList<std::pair<QByteArray, QByteArray>> environment;
        QStringList problems;              // each with the file's path or the variable in it
        QString api;                       // orvaneApiBase afterwards
        QString graphics = QStringLiteral("auto");
    } cases[] = {
        {"a valid file", R"({"orvaneApiBase": "http://127.0.0.1:7", "graphics": "software"})", {}, {}, "http://127.0.0.1:7", "software"},
        {"no such file", std::nullopt, {}, {"Ignoring the build-settings file %1: there is no such file."}, defaultApi},
        {"a folder", "", {}, {"Ignoring the build-settings file %1: it is a folder."}, defaultApi},
        {"invalid JSON", R"({"orvaneApiBase": "http://127.0.0.1:7",)", {},
         {"Ignoring the build-settings file %1: it is not valid JSON ("}, defaultApi},
        {"no object", R"(["http://127.0.0.1:7"])", {},
         {"Ignoring the build-settings file %1: it does not hold a JSON object."}, defaultApi},
        {"values of the wrong type",
         R"({"orvaneApiBase": ["http://127.0.0.1:7"], "orvaneHelpUrl": {"a": 1}, "orvaneWebDomain": null, "graphics": "software"})",
         {},
         {R"(Ignoring the build setting "orvaneApiBase" in %1: it is an array, not a text, number or true/false.)",
          R"(Ignoring the build setting "orvaneHelpUrl" in %1: it is an object)",
          R"(Ignoring the build setting "orvaneWebDomain" in %1: it is null)"},
         defaultApi, "software"},
        {"plain http to another computer",
         R"({"orvaneApiBase": "http://api.example.net/", "orvaneHelpUrl": "http://localhost:9/help"})",
         {{"QUILLON_UPDATE_FEED_URL", "HTTP://192.168.1.4/feed.xml"}, {"QUILLON_REMOTE_LOG_BASE", "http://[::1]:4"}},
         {R"(The build setting "orvaneApiBase" in %1 is a plain http address of another computer; )",
          "The environment variable QUILLON_UPDATE_FEED_URL is a plain http address of another computer; "},
         "http://api.example.net/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(file).removeRecursively();
        QFile::remove(file);
        if (c.content && c.content->isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(file));
        } else if (c.content) {
            QuillonTest::writeFile(file, *c.content);
        }
        reloadWith(file, c.environment);
        const QStringList problems = settings.problems();
        ASSERT_EQ(problems.size(), c.problems.size()) << problems.join('\n').toStdString();
        for (qsizetype i = 0; i < problems.size(); ++i)
            EXPECT_TRUE(problems.at(i).startsWith(c.problems.at(i).arg(file))) << problems.at(i).toStdString();
        EXPECT_EQ(settings.value("orvaneApiBase"), c.api);
        EXPECT_EQ(settings.value("graphics"), c.graphics);
    }
    qunsetenv("QUILLON_CONFIG");
    settings.reload();
    EXPECT_TRUE(settings.problems().isEmpty());
    EXPECT_EQ(settings.value("orvaneApiBase"), defaultApi);
}

// The file's path comes from the environment: a line quotes it as it is, placeholders such
// as "%1" and escapes such as "%2F" included, and cut past the bound.
TEST(BuildSettings, TheFileLineQuotesItsPathAsItIsAndCutPastTheBound)
{
    auto &settings = BuildSettings::shared();
    QTemporaryDir dir;
    const QString placeholders = dir.filePath("a%1%2F/build-settings.json");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("a%1%2F")));
    QuillonTest::writeFile(placeholders, R"({"a" 1})");
    const QString longPath = QStringLiteral("/") + QString(4999, QLatin1Char('p'));
    const QString cut = QString::fromUtf8("\xE2\x80\xA6 (cut; 5000 characters in all)");
    const struct
    {
        QString path;
        QString problem;
    } cases[] = {
        {placeholders, "Ignoring the build-settings file " + placeholders
                           + ": it is not valid JSON (missing name separator at byte 6)."},
        {longPath, "Ignoring the build-settings file " + longPath.left(200) + cut + ": there is no such file."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.left(40).toStdString());
        reloadWith(c.path, {});
        EXPECT_EQ(settings.problems(), QStringList{c.problem});
    }
    qunsetenv("QUILLON_CONFIG");
    settings.reload();
    EXPECT_TRUE(settings.problems().isEmpty());
}

// A value of a known setting that is not of its kind, and a key that is no setting, are
// reported by file and key (or by variable) and left out: the setting keeps its default.
TEST(BuildSettings, ValuesNotOfTheirKindAndUnknownKeysAreReported)
{
    auto &settings = BuildSettings::shared();
    QTemporaryDir dir;
    const QString file = dir.filePath("build-settings.json");
    const QString defaultApi = QStringLiteral("https://api.orvane.example");
    const QString defaultSocket = QStringLiteral("https://live-commands.orvane.example");
    const struct
    {
        const char *name;
        QByteArray content;
        QList<std::pair<QByteArray, QByteArray>> environment;
        QStringList problems; // %1: the file's path
        QString api = QStringLiteral("https://api.orvane.example");
        QString socket = QStringLiteral("https://live-commands.orvane.example");
        QString graphics = QStringLiteral("auto");
        QString downloadLimit = QStringLiteral("8589934592");
        QString freeSpaceMargin = QStringLiteral("1073741824");
    } cases[] = {
        {"a number for an address", R"({"orvaneApiBase": 42})", {},
         {R"(Ignoring the build setting "orvaneApiBase" in %1: it is the number 42, not an absolute http or https address.)"}},
        {"true for an address", R"({"orvaneApiBase": true})", {},
         {R"(Ignoring the build setting "orvaneApiBase" in %1: it is true, not an absolute http or https address.)"}},
        {"texts that are no absolute http address", R"({"orvaneApiBase": "notaurl", "orvaneHelpUrl": "ftp://orvane.example/help", "updateFeedUrl": "https://"})",
         {},
         {R"(Ignoring the build setting "orvaneApiBase" in %1: "notaurl" is not an absolute http or https address.)",
          R"(Ignoring the build setting "orvaneHelpUrl" in %1: "ftp://orvane.example/help" is not an absolute http or https address.)",
          R"(Ignoring the build setting "updateFeedUrl" in %1: "https://" is not an absolute http or https address.)"}},
        {"a number or true/false for a text", R"({"graphics": false, "pairingRequestKey": 42})", {},
         {R"(Ignoring the build setting "graphics" in %1: it is false, not auto, opengl or software.)",
          R"(Ignoring the build setting "pairingRequestKey" in %1: it is the number 42, not a text.)"}},
        {"a misspelt key", R"({"orvaneApiBas": "https://api.example.net", "graphics": "software"})", {},
         {R"(Ignoring the build setting "orvaneApiBas" in %1: Quillon has no setting of that name.)"},
         defaultApi, defaultSocket, "software"},
        {"values of their kinds", R"({"orvaneApiBase": "https://api.example.net/", "displayResolveBase": "", "liveCommandSocketUrl": "wss://live.example", "graphics": "software"})",
         {}, {}, "https://api.example.net/", "wss://live.example", "software"},
        {"a variable that is no address", "{}", {{"QUILLON_ORVANE_API_BASE", "notaurl"}},
         {R"(Ignoring the environment variable QUILLON_ORVANE_API_BASE: "notaurl" is not an absolute http or https address.)"}},
        {"a variable that is a number, for an address", R"({"orvaneApiBase": "http://127.0.0.1:7"})", {{"QUILLON_ORVANE_API_BASE", "42"}},
         {R"(Ignoring the environment variable QUILLON_ORVANE_API_BASE: "42" is not an absolute http or https address.)"},
         "http://127.0.0.1:7"},
        {"a socket address of another scheme", "{}", {{"QUILLON_LIVE_COMMAND_SOCKET_URL", "ftp://live.example"}},
         {R"(Ignoring the environment variable QUILLON_LIVE_COMMAND_SOCKET_URL: "ftp://live.example" is not an absolute http, https, ws or wss address.)"}},
        {"variables of their kinds", "{}", {{"QUILLON_ORVANE_API_BASE", "http://127.0.0.1:8"}, {"QUILLON_LIVE_COMMAND_SOCKET_URL", "ws://127.0.0.1:9"}, {"QUILLON_GRAPHICS", "OpenGL"}},
         {}, "http://127.0.0.1:8", "ws://127.0.0.1:9", "OpenGL"},
        {"byte counts below 0 or not whole, a graphics path that is none",
         R"({"mediaDownloadLimitBytes": -5, "mediaFreeSpaceMarginBytes": 1.5, "graphics": "vulkan"})", {},
         {R"(Ignoring the build setting "graphics" in %1: "vulkan" is not auto, opengl or software.)",
          R"(Ignoring the build setting "mediaDownloadLimitBytes" in %1: it is the number -5, not a whole number of bytes (0 or more).)",
          R"(Ignoring the build setting "mediaFreeSpaceMarginBytes" in %1: it is the number 1.5, not a whole number of bytes (0 or more).)"}},
        {"the same as variables, over a file's values of their kinds",
         R"({"mediaDownloadLimitBytes": 0, "mediaFreeSpaceMarginBytes": "8e9", "graphics": "software"})",
         {{"QUILLON_MEDIA_DOWNLOAD_LIMIT_BYTES", "-5"}, {"QUILLON_MEDIA_FREE_SPACE_MARGIN_BYTES", "1.5"}, {"QUILLON_GRAPHICS", "vulkan"}},
         {R"(Ignoring the environment variable QUILLON_GRAPHICS: "vulkan" is not auto, opengl or software.)",
          R"(Ignoring the environment variable QUILLON_MEDIA_DOWNLOAD_LIMIT_BYTES: "-5" is not a whole number of bytes (0 or more).)",
          R"(Ignoring the environment variable QUILLON_MEDIA_FREE_SPACE_MARGIN_BYTES: "1.5" is not a whole number of bytes (0 or more).)"},
         defaultApi, defaultSocket, "software", "0", "8e9"},
        {"byte counts and a graphics path of their kinds", R"({"mediaDownloadLimitBytes": 8589934592, "graphics": " Software "})",
         {{"QUILLON_MEDIA_FREE_SPACE_MARGIN_BYTES", "0"}}, {}, defaultApi, defaultSocket, " Software ", "8589934592", "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QuillonTest::writeFile(file, c.content);
        reloadWith(file, c.environment);
        QStringList expected;
        for (const QString &problem : c.problems)
            expected.append(QString(problem).replace(QStringLiteral("%1"), file));
        EXPECT_EQ(settings.problems(), expected);
        EXPECT_EQ(settings.value("orvaneApiBase"), c.api);
        EXPECT_EQ(settings.value("liveCommandSocketUrl"), c.socket);
        EXPECT_EQ(settings.value("graphics"), c.graphics);
        EXPECT_EQ(settings.value("mediaDownloadLimitBytes"), c.downloadLimit);
        EXPECT_EQ(settings.value("mediaFreeSpaceMarginBytes"), c.freeSpaceMargin);
    }
    qunsetenv("QUILLON_CONFIG");
    settings.reload();
    EXPECT_TRUE(settings.problems().isEmpty());
}

// The kinds themselves: a byte count is a JSON number, or a text that reads as one (every
// variable's value is a text).
TEST(BuildSettings, WhatEachKindTakes)
{
    using Kind = BuildSettings::Kind;
    const struct
    {
        Kind kind;
        QJsonValue value;
        QString fault; // empty: taken
    } cases[] = {
        {Kind::byteCount, 0, {}},
        {Kind::byteCount, 8589934592.0, {}},
        {Kind::byteCount, 8e9, {}},
        {Kind::byteCount, " 8589934592 ", {}},
        {Kind::byteCount, "8e9", {}},
        {Kind::byteCount, "1.5e3", {}},
        {Kind::byteCount, -5, "it is the number -5, not a whole number of bytes (0 or more)"},
        {Kind::byteCount, 1.5, "it is the number 1.5, not a whole number of bytes (0 or more)"},
        {Kind::byteCount, 1e19, "it is the number 1e+19, not a whole number of bytes (0 or more)"},
        {Kind::byteCount, "-5", R"("-5" is not a whole number of bytes (0 or more))"},
        {Kind::byteCount, "1.5", R"("1.5" is not a whole number of bytes (0 or more))"},
        {Kind::byteCount, "99999999999999999999", R"("99999999999999999999" is not a whole number of bytes (0 or more))"},
        {Kind::byteCount, "8 GiB", R"("8 GiB" is not a whole number of bytes (0 or more))"},
        {Kind::byteCount, "", R"("" is not a whole number of bytes (0 or more))"},
        {Kind::byteCount, true, "it is true, not a whole number of bytes (0 or more)"},
        {Kind::graphicsPath, "auto", {}},
        {Kind::graphicsPath, "opengl", {}},
        {Kind::graphicsPath, " Software ", {}},
        {Kind::graphicsPath, "", {}},
        {Kind::graphicsPath, "vulkan", R"("vulkan" is not auto, opengl or software)"},
        {Kind::graphicsPath, "open gl", R"("open gl" is not auto, opengl or software)"},
        {Kind::graphicsPath, 1, "it is the number 1, not auto, opengl or software"},
        {Kind::text, "", {}},
        {Kind::text, "42", {}},
        {Kind::text, 42, "it is the number 42, not a text"},
        {Kind::address, "", {}},
        {Kind::address, "HTTPS://api.example.net/base/", {}},
        {Kind::address, "http://127.0.0.1:8765", {}},
        {Kind::address, "api.example.net", R"("api.example.net" is not an absolute http or https address)"},
        {Kind::address, "wss://live.example", R"("wss://live.example" is not an absolute http or https address)"},
        {Kind::address, "https://exa mple.net", R"("https://exa mple.net" is not an absolute http or https address)"},
        {Kind::address, 8765, "it is the number 8765, not an absolute http or https address"},
        {Kind::socketAddress, "wss://live.example", {}},
        {Kind::socketAddress, "https://live.example", {}},
        {Kind::socketAddress, "file:///tmp/socket", R"("file:///tmp/socket" is not an absolute http, https, ws or wss address)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonObject{{"value", c.value}}).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(BuildSettings::valueFault(c.kind, c.value), c.fault);
    }
    // Outside text is shown shortened, with its control characters visible.
    EXPECT_EQ(BuildSettings::valueFault(Kind::address, QString("a\x1b[2J") + QString(200, 'x')),
              "\"a\\u001b[2J" + QString(95, 'x') + "…\" is not an absolute http or https address");
}

// Every compiled default is a declared setting whose value is of its kind, declared in one file
// only, and every declared setting has a compiled default.
TEST(BuildSettings, EveryCompiledDefaultIsADeclaredSettingOfItsKind)
{
    const QDir config(QStringLiteral(":/quillon/config"));
    QStringList compiled;
    for (const QString &name : config.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(config.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            SCOPED_TRACE((name + QLatin1Char(' ') + it.key()).toStdString());
            EXPECT_FALSE(compiled.contains(it.key()));
            compiled.append(it.key());
            const std::optional<BuildSettings::Kind> kind = BuildSettings::kindOf(it.key());
            ASSERT_TRUE(kind.has_value());
            EXPECT_EQ(BuildSettings::valueFault(*kind, it.value()), QString());
        }
    }
    compiled.sort();
    EXPECT_EQ(compiled, BuildSettings::keys());
}

// The tests run with the variables of whoever starts them (CTest passes some here on
// purpose): none but the graphics path and the screenshot folder reach a test.
TEST(TestEnvironment, TheCallersQuillonVariablesDoNotReachTheTests)
{
    const QStringList environment = QProcessEnvironment::systemEnvironment().keys();
    for (const QString &name : environment) {
        if (name.startsWith(QLatin1String("QUILLON_"))) {
            EXPECT_TRUE(name == QLatin1String("QUILLON_GRAPHICS") || name == QLatin1String("QUILLON_SCREENSHOT_DIR"))
                << name.toStdString();
        }
    }
    BuildSettings::shared().reload();
    EXPECT_EQ(BuildSettings::shared().value("orvaneApiBase"), QStringLiteral("https://api.orvane.example"));
    EXPECT_TRUE(BuildSettings::shared().overridingEnvironment().isEmpty());
    // Only variables that override a setting of the build count as overrides.
    qputenv("QUILLON_DEMO_PORT", "1");
    qputenv("QUILLON_ORVANE_API_BASE", "https://api.example.net");
    EXPECT_EQ(BuildSettings::shared().overridingEnvironment(), QStringList({"QUILLON_ORVANE_API_BASE"}));
    qunsetenv("QUILLON_DEMO_PORT");
    qunsetenv("QUILLON_ORVANE_API_BASE");
}

TEST(NotificationBus, DeliversPostsFromWorkerThreadOnTheMainThread)
{
    QObject context;
    QThread *deliveredOn = nullptr;
    int count = 0;
    NotificationBus::defaultCenter().observe("fadeInItem_0", &context, [&] {
        deliveredOn = QThread::currentThread();
        ++count;
    });
    QThread *worker = QThread::create([] {
        NotificationBus::defaultCenter().post("fadeInItem_0");
        NotificationBus::defaultCenter().post("fadeInItem_1");
    });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(count, 0) << "delivery is queued, never inside post()";
    ASSERT_TRUE(QTest::qWaitFor([&] { return count >= 1; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(count, 1);
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
}

TEST(NotificationBus, ObservationEndsWithItsContext)
{
    int count = 0;
    {
        QObject context;
        NotificationBus::defaultCenter().observe("x_0", &context, [&] { ++count; });
    }
    NotificationBus::defaultCenter().post("x_0");
    QCoreApplication::processEvents();
    EXPECT_EQ(count, 0);
}

TEST(UrlText, KeepsOriginalTextAndParts)
{
    const UrlText url("HTTPS://Example.org/a%20b/CLIP.MP4?x=1");
    EXPECT_EQ(url.text(), "HTTPS://Example.org/a%20b/CLIP.MP4?x=1");
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.pathExtension(), "MP4");
    EXPECT_EQ(url.lastPathComponent(), "CLIP.MP4");
    EXPECT_NE(UrlText("https://a.org/%7e"), UrlText("https://a.org/~"));
}

TEST(UrlText, TransportRule)
{
    struct Case { const char *url; bool allowed; };
    const Case cases[] = {
        {"https://example.org/x.png", true},
        {"http://example.org/x.png", false},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.5.0.1/x", true},
        {"http://localhost/x", true},
        {"http://[::1]:9/x", true},
        {"file:///etc/passwd", false},
        {"ftp://example.org/x", false},
        {"data:image/svg+xml,<svg/>", false},
        {"https:///nohost", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isAllowedRemoteUrl(QUrl(QString::fromUtf8(c.url))), c.allowed) << c.url;
    EXPECT_EQ(encodePathSegment("a b/c?d"), "a%20b%2Fc%3Fd");
}

TEST(Clock, ManualClockAdvances)
{
    ManualClock clock(QDateTime::fromSecsSinceEpoch(100, Qt::UTC));
    clock.advance(1500);
    EXPECT_EQ(clock.now().toMSecsSinceEpoch(), 101500);
}
