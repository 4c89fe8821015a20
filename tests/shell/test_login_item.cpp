// Login item: the autostart desktop entry added, read back and removed in a temporary
// config folder, the quoting of its Exec line, and failures written to the shell's log.
#include "shell/LoginItem.h"
#include "support/TestFiles.h"

#include "ShellTestSupport.h"
#include "support/FileSizeLimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using Orvane::LoginItem;
using QuillonTest::readText;
using QuillonTest::writeFile;
using ShellTest::shellLog;

namespace {

// The Exec value of a desktop entry text.
QString execLine(const QString &entry)
{
    for (const QString &line : entry.split(u'\n')) {
        if (line.startsWith(QStringLiteral("Exec=")))
            return line.mid(5);
    }
    return {};
}

// Reads one quoted Exec argument back the way a desktop environment does: first the
// string escapes of the value, then the quoting, then "%%" as "%". Empty when the text
// is not exactly one quoted argument or uses an escape the rules do not allow.
std::optional<QString> decodeExecArgument(const QString &value)
{
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) != u'\\') {
            unescaped += value.at(i);
            continue;
        }
        if (++i >= value.size())
            return std::nullopt;
        switch (value.at(i).unicode()) {
        case u'\\': unescaped += u'\\'; break;
        case u's': unescaped += u' '; break;
        case u'n': unescaped += u'\n'; break;
        case u't': unescaped += u'\t'; break;
        case u'r': unescaped += u'\r'; break;
        default: return std::nullopt;
        }
    }
    if (unescaped.size() < 2 || !unescaped.startsWith(u'"') || !unescaped.endsWith(u'"'))
        return std::nullopt;
    QString argument;
    for (qsizetype i = 1; i < unescaped.size() - 1; ++i) {
        QChar c = unescaped.at(i);
        if (c == u'\\') {
            if (++i >= unescaped.size() - 1)
                return std::nullopt;
            c = unescaped.at(i);
            if (c != u'"' && c != u'`' && c != u'$' && c != u'\\')
                return std::nullopt;
        } else if (c == u'"' || c == u'`' || c == u'$') {
            return std::nullopt; // must have been escaped
        } else if (c == u'%') {
            if (++i >= unescaped.size() - 1 || unescaped.at(i) != u'%')
                return std::nullopt;
        }
        argument += c;
    }
    return argument;
}

class LoginItemTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    QString autostart() const { return config.filePath(QStringLiteral("autostart")); }
    QString entry() const { return config.filePath(QStringLiteral("autostart/quillon.desktop")); }
};

} // namespace

TEST(LoginItemEntry, ExecQuotesTheProgramPathSoEveryCharacterStaysLiteral)
{
    const char *paths[] = {
        "/usr/bin/quillon",
        "/home/ana/My Apps/quillon",
        "/opt/q\"uote/quillon",
        "/opt/$HOME/`id`/quillon",
        "/opt/back\\slash/quillon",
        "/opt/100%/%f/quillon",
        "/opt/ünïcødé/quillon",
        "/opt/semi;colon&amp/quillon",
    };
    for (const char *path : paths) {
        SCOPED_TRACE(path);
        const QString program = QString::fromUtf8(path);
        const QString text = LoginItem::desktopEntry(program);
        EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
        const auto decoded = decodeExecArgument(execLine(text));
        ASSERT_TRUE(decoded.has_value()) << execLine(text).toStdString();
        EXPECT_EQ(*decoded, program);
    }
    EXPECT_EQ(LoginItem::quotedExecArgument(QStringLiteral("/usr/bin/quillon")), QStringLiteral("\"/usr/bin/quillon\""));
    EXPECT_EQ(LoginItem::quotedExecArgument(QStringLiteral("a\\b$c")), QStringLiteral("\"a\\\\\\\\b\\\\$c\""));
}

TEST(LoginItemEntry, RefusesPathsADesktopEntryCannotCarry)
{
    for (const char *path : {"", "/opt/new\nline/quillon", "/opt/tab\tquillon", "/opt/cr\r/quillon"})
        EXPECT_THROW(LoginItem::desktopEntry(QString::fromUtf8(path)), Orvane::LoginItemError) << path;
}

TEST_F(LoginItemTest, AddReadStatusAndRemove)
{
    const QString program = QStringLiteral("/opt/Quillon Art/bin/quillon");
    LoginItem atLaunch(autostart(), program);
    EXPECT_EQ(atLaunch.status(), LoginItem::Status::notRegistered);
    EXPECT_FALSE(atLaunch.isEnabled());
    EXPECT_EQ(atLaunch.commandTitle(), QStringLiteral("Add to login items..."));

    // The command adds the entry (making the autostart folder).
    atLaunch.toggle();
    ASSERT_TRUE(QFileInfo(entry()).isFile());
    EXPECT_EQ(decodeExecArgument(execLine(readText(entry()))), program);
    EXPECT_EQ(LoginItem::readStatus(autostart()), LoginItem::Status::enabled);
    // The status was read at launch: the title stays until the next launch, and the
    // command adds again.
    EXPECT_EQ(atLaunch.commandTitle(), QStringLiteral("Add to login items..."));
    QFile::remove(entry());
    atLaunch.toggle();
    EXPECT_TRUE(QFileInfo(entry()).isFile());

    // The next launch sees the item and offers its removal.
    LoginItem nextLaunch(autostart(), program);
    EXPECT_EQ(nextLaunch.status(), LoginItem::Status::enabled);
    EXPECT_EQ(nextLaunch.commandTitle(), QStringLiteral("Remove from login items..."));
    nextLaunch.toggle();
    EXPECT_FALSE(QFileInfo::exists(entry()));
    EXPECT_EQ(LoginItem::readStatus(autostart()), LoginItem::Status::notRegistered);
    EXPECT_EQ(nextLaunch.commandTitle(), QStringLiteral("Remove from login items..."));
    // Removing what is not there succeeds.
    EXPECT_TRUE(nextLaunch.unregisterLoginItem());
}

TEST_F(LoginItemTest, SwitchedOffEntriesAreNotEnabled)
{
    ASSERT_TRUE(QDir().mkpath(autostart()));
    const struct {
        const char *text;
        LoginItem::Status status;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=quillon\n", LoginItem::Status::enabled},
        {"[Desktop Entry]\nType=Application\nExec=quillon\nHidden=true\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=quillon\nX-GNOME-Autostart-enabled=false\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=quillon\n[Desktop Action x]\nHidden=true\n", LoginItem::Status::enabled},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(entry(), c.text);
        EXPECT_EQ(LoginItem::readStatus(autostart()), c.status);
    }
    QFile::remove(entry());
    ASSERT_TRUE(QDir().mkpath(entry())); // a folder of that name is no entry
    EXPECT_EQ(LoginItem::readStatus(autostart()), LoginItem::Status::notRegistered);
    EXPECT_EQ(LoginItem::readStatus(QString()), LoginItem::Status::notFound);
}

TEST_F(LoginItemTest, FailuresAreLoggedAsErrorsAndChangeNothingElse)
{
    // Something that is not a folder stands where the autostart folder goes.
    writeFile(autostart(), "not a folder");
    LoginItem blocked(autostart(), QStringLiteral("/usr/bin/quillon"));
    EXPECT_FALSE(blocked.registerLoginItem());
    EXPECT_EQ(readText(autostart()), QStringLiteral("not a folder"));
    EXPECT_TRUE(shellLog().contains(QStringLiteral("G | 🛑 | Could not create the autostart folder %1.").arg(autostart())));
    QFile::remove(autostart());

    // An entry that cannot be removed (a folder with content in its place).
    ASSERT_TRUE(QDir().mkpath(entry() + QStringLiteral("/inside")));
    LoginItem stuck(autostart(), QStringLiteral("/usr/bin/quillon"));
    EXPECT_FALSE(stuck.unregisterLoginItem());
    EXPECT_TRUE(QFileInfo(entry()).isDir());
    EXPECT_TRUE(shellLog().contains(QStringLiteral("G | 🛑 | Could not remove the login item %1: ").arg(entry())));
    QDir(entry()).removeRecursively();

    // An entry that does not fit on the disk (here a limit on the size of a file, which cuts a
    // write short as a full disk does, and which keeps the log line from its file too): no
    // entry, not even a cut one.
    {
        LoginItem full(autostart(), QStringLiteral("/usr/bin/quillon"));
        const QuillonTest::FileSizeLimit disk(16);
        EXPECT_FALSE(full.registerLoginItem());
    }
    EXPECT_FALSE(QFileInfo::exists(entry()));
    EXPECT_EQ(QDir(autostart()).entryList(QDir::Files | QDir::Hidden), QStringList());

    // A program path that an entry cannot carry: nothing is written.
    LoginItem odd(autostart(), QStringLiteral("/opt/new\nline/quillon"));
    EXPECT_FALSE(odd.registerLoginItem());
    EXPECT_FALSE(QFileInfo::exists(entry()));
    EXPECT_TRUE(shellLog().contains(
        QStringLiteral("G | 🛑 | The application's path holds control characters, so it cannot be started at login.")));
}

TEST(LoginItemDefaults, UsesTheUsersAutostartFolderAndThisProgram)
{
    // The test main points XDG_CONFIG_HOME at a temporary folder.
    const QString expected = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("autostart"));
    EXPECT_EQ(LoginItem::defaultAutostartFolder(), expected);
    LoginItem item;
    EXPECT_EQ(item.autostartFolder(), expected);
    EXPECT_EQ(item.programPath(), QCoreApplication::applicationFilePath());
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    ASSERT_TRUE(item.registerLoginItem());
    EXPECT_EQ(LoginItem(expected, item.programPath()).status(), LoginItem::Status::enabled);
    ASSERT_TRUE(item.unregisterLoginItem());
    EXPECT_FALSE(QFileInfo::exists(QDir(expected).filePath(QStringLiteral("quillon.desktop"))));
}

// A login start has none of the session's environment: the settings file of this run goes
// into the entry (through env), the QUILLON_<KEY> values never do, and the names of those
// that override a setting of the build are written to the log as a warning.
TEST_F(LoginItemTest, ALoginStartReadsTheSameBuildSettingsFile)
{
    const QString settings = QStringLiteral("/home/ana/Quillon settings/build-settings.json");
    LoginItem item(autostart(), QStringLiteral("/usr/bin/quillon"), settings);
    // Variables of the scripts override no setting: the warning leaves them out.
    const char *const variables[] = {"QUILLON_WALLET_ADDRESS_KEY", "QUILLON_BUILD_DIR", "QUILLON_DEMO_PORT"};
    qputenv("QUILLON_WALLET_ADDRESS_KEY", "c2VjcmV0");
    qputenv("QUILLON_BUILD_DIR", "/home/ana/quillon/build");
    qputenv("QUILLON_DEMO_PORT", "8766");
    const bool added = item.registerLoginItem();
    for (const char *name : variables)
        qunsetenv(name);
    ASSERT_TRUE(added);
    const QString text = readText(entry());
    const QString exec = execLine(text);
    ASSERT_TRUE(exec.startsWith(QStringLiteral("env "))) << exec.toStdString();
    const qsizetype split = exec.indexOf(QStringLiteral("\" \""));
    ASSERT_GT(split, 0) << exec.toStdString();
    EXPECT_EQ(decodeExecArgument(exec.mid(4, split - 3)), QStringLiteral("QUILLON_CONFIG=") + settings);
    EXPECT_EQ(decodeExecArgument(exec.mid(split + 2)), QStringLiteral("/usr/bin/quillon"));
    EXPECT_FALSE(text.contains(QStringLiteral("c2VjcmV0")));
    EXPECT_FALSE(text.contains(QStringLiteral("WALLET")));
    EXPECT_TRUE(shellLog().contains(QStringLiteral("G | ⚠️ | A start at login will not have QUILLON_WALLET_ADDRESS_KEY of "
                                                   "this session; settings of the build for it belong in %1.")
                                        .arg(settings)));
    EXPECT_FALSE(shellLog().contains(QStringLiteral("c2VjcmV0")));

    // Without a settings file the entry starts the program alone.
    LoginItem plain(autostart(), QStringLiteral("/usr/bin/quillon"));
    ASSERT_TRUE(plain.registerLoginItem());
    EXPECT_EQ(decodeExecArgument(execLine(readText(entry()))), QStringLiteral("/usr/bin/quillon"));
    EXPECT_THROW(LoginItem::desktopEntry(QStringLiteral("/usr/bin/quillon"), QStringLiteral("/a\nb")),
                 Orvane::LoginItemError);
}

// The default item names the program as it runs (the installed one when installed) and
// the settings file named by QUILLON_CONFIG, as an absolute path.
TEST(LoginItemDefaults, TheRunningProgramAndItsSettingsFile)
{
    qputenv("QUILLON_CONFIG", "relative/build-settings.json");
    LoginItem item;
    qunsetenv("QUILLON_CONFIG");
    EXPECT_EQ(item.programPath(), QCoreApplication::applicationFilePath());
    EXPECT_TRUE(QFileInfo(item.programPath()).isAbsolute());
    EXPECT_TRUE(QFileInfo(item.programPath()).isExecutable());
    EXPECT_EQ(item.buildSettingsFile(), QDir::current().absoluteFilePath(QStringLiteral("relative/build-settings.json")));
    EXPECT_TRUE(LoginItem().buildSettingsFile().isEmpty());
}
