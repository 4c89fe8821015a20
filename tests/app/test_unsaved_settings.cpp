// The program with user settings that it cannot write, cannot read, or can read only in part.
// File modes do not hold for root, so when the test runs as root the program runs as "nobody"
// (through setpriv).
#include "AppProcess.h"

#include "platform/IniText.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <functional>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Output
{
    bool started = false; // the program came as far as its application object
    QString out;
    QString err;
    QString log;
};

class UnsavedSettings : public ::testing::Test
{
protected:
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/quillon-unsaved-XXXXXX")};
    QString home = root.filePath(QStringLiteral("home"));
    QString folder = home + QStringLiteral("/.config/Quillon");
    QString conf = folder + QStringLiteral("/Quillon.conf");
    QString program = AppTest::programPath();
    QStringList runAs; // the command that runs the program as another user; empty: as this one
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("run"))));
        if (::geteuid() != 0)
            return;
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        const passwd *nobody = ::getpwnam("nobody");
        if (setpriv.isEmpty() || !nobody)
            GTEST_SKIP() << "running as root without setpriv or the user nobody";
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        runAs = {setpriv, QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                 QStringLiteral("--clear-groups")};
        // The program where that user can reach it: a hard link (or a copy) in the test's folder.
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        const QString linked = root.filePath(QStringLiteral("quillon"));
        if (::link(QFile::encodeName(program).constData(), QFile::encodeName(linked).constData()) != 0) {
            ASSERT_TRUE(QFile::copy(program, linked));
        }
        program = linked;
    }

    void TearDown() override
    {
        // Modes this test took away, so that the folder can be removed.
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    }

    // Hands the home folder to the user the program runs as.
    void giveHome()
    {
        for (const QString &path : {home, home + QStringLiteral("/.config"), folder, root.filePath(QStringLiteral("run"))})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0) << path.toStdString();
        ::chmod(QFile::encodeName(root.filePath(QStringLiteral("run"))).constData(), 0700);
    }

    // Runs the program until it has built its application object (which loads the paired
    // channels), then does what is asked while it runs, then ends it as the quit command does.
    Output run(const std::function<void()> &whileRunning = {})
    {
        QProcessEnvironment env = AppTest::environment(false);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), home + QStringLiteral("/Documents"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess app;
        app.setProcessEnvironment(env);
        const QStringList command = runAs + QStringList{program};
        app.start(command.constFirst(), command.mid(1));
        Output output;
        if (!app.waitForStarted(60000))
            return output;
        output.started = QTest::qWaitFor(
            [&] {
                output.out += QString::fromLocal8Bit(app.readAllStandardOutput());
                return output.out.contains(QStringLiteral("Including sparkle\n")) || app.state() != QProcess::Running;
            },
            120000);
        output.started = output.started && app.state() == QProcess::Running;
        if (output.started && whileRunning)
            whileRunning();
        app.terminate();
        if (!app.waitForFinished(60000)) {
            app.kill();
            app.waitForFinished(60000);
        }
        output.out += QString::fromLocal8Bit(app.readAllStandardOutput());
        output.err = QString::fromLocal8Bit(app.readAllStandardError());
        const QDir logs(home + QStringLiteral("/Documents/logs"));
        for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files))
            output.log += QuillonTest::readText(logs.filePath(name));
        return output;
    }

    // The message is given once on standard error and once in the log, as a warning.
    static void expectToldOnce(const Output &output, const QString &message)
    {
        EXPECT_EQ(output.err.count(message), 1) << output.err.toStdString();
        EXPECT_EQ(output.log.count(QStringLiteral("G | ⚠️ | ") + message), 1) << output.log.toStdString();
    }
};

} // namespace

// A damaged list of paired channels in a read-only settings file: the program says that it
// cannot save its settings (once, on standard error and in the log), keeps the channels that
// read, claims no copy of the damaged value and leaves the file as it was.
TEST_F(UnsavedSettings, AReadOnlySettingsFileIsToldAndNoCopyIsClaimed)
{
    ASSERT_TRUE(QFile::copy(QuillonTest::sourcePath(QStringLiteral("tests/pairing/fixtures/Quillon.conf-truncated-list")),
                            conf));
    giveHome();
    ASSERT_EQ(::chmod(QFile::encodeName(conf).constData(), 0444), 0);
    const QByteArray before = QuillonTest::readFile(conf);

    const Output output = run();
    ASSERT_TRUE(output.started) << output.err.toStdString();
    const QString unsaved = QStringLiteral("Quillon could not save its settings to %1 (Permission denied). Until that "
                                           "file can be written, changes to them (paired channels, display settings) "
                                           "last only until Quillon quits.")
                                .arg(conf);
    expectToldOnce(output, unsaved);
    const QString kept = QStringLiteral("The stored list of paired channels could not be read as a whole; kept 2 of its "
                                        "channels. Its stored value could not be copied aside, since the settings "
                                        "cannot be saved; it stays unchanged in %1.")
                             .arg(conf);
    EXPECT_TRUE(output.out.contains(kept)) << output.out.toStdString();
    EXPECT_TRUE(output.log.contains(kept));
    for (const QString &text : {output.out, output.err, output.log})
        EXPECT_FALSE(text.contains(QStringLiteral("pairedChannels.damaged-"))) << text.toStdString();
    EXPECT_EQ(QuillonTest::readFile(conf), before);
}

// A settings folder that cannot be read: the program says so at start instead of starting
// with no channels without a word.
TEST_F(UnsavedSettings, SettingsThatCannotBeReadAreToldAtStart)
{
    ASSERT_TRUE(QFile::copy(QuillonTest::sourcePath(QStringLiteral("tests/pairing/fixtures/Quillon.conf-truncated-list")),
                            conf));
    giveHome();
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0), 0);

    const Output output = run();
    ASSERT_TRUE(output.started) << output.err.toStdString();
    const QString unread = QStringLiteral("Quillon could not read its settings from %1 (Permission denied), so it starts "
                                          "without the paired channels and display settings stored there. It leaves "
                                          "that file as it is: changes to its settings last only until Quillon quits.")
                               .arg(conf);
    expectToldOnce(output, unread);
}

// A change that could not be saved (the damaged list written back at start, to a read-only
// file) is written at quit once the file can be written by then, after the file as it was read
// is kept beside it; while the file stays read-only it stays as it was (see above).
TEST_F(UnsavedSettings, AChangeThatCouldNotBeSavedIsSavedAtQuitOnceTheFileCanBeWritten)
{
    const QByteArray before =
        QuillonTest::readFile(QuillonTest::sourcePath(QStringLiteral("tests/pairing/fixtures/Quillon.conf-truncated-list")));
    QuillonTest::writeFile(conf, before);
    giveHome();
    ASSERT_EQ(::chown(QFile::encodeName(conf).constData(), uid, gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(conf).constData(), 0444), 0);

    const Output output =
        run([&] { ASSERT_EQ(::chmod(QFile::encodeName(conf).constData(), 0644), 0); });
    ASSERT_TRUE(output.started) << output.err.toStdString();
    EXPECT_TRUE(output.err.contains(QStringLiteral("Quillon could not save its settings to %1").arg(conf)))
        << output.err.toStdString();

    const QSettings stored(conf, QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("pairedChannels")).toByteArray(),
              QByteArray(R"([{"name":"bench"},{"name":"second"}])"));
    const QStringList copies = QDir(folder).entryList({QStringLiteral("Quillon.conf.as-read-*")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(QuillonTest::readFile(QDir(folder).filePath(copies.first())), before);
}

// A file read in part that cannot be written: every start says so, and none copies it, since
// none writes it anew. Once it can be written, the next start keeps one copy and writes it anew.
TEST_F(UnsavedSettings, AFileReadInPartThatCannotBeWrittenGainsNoCopy)
{
    const QByteArray text = "[General]\nthis line is no setting\npairedChannels=@ByteArray([{\"name\":\"alpha\"}])\n";
    QuillonTest::writeFile(conf, text);
    giveHome();
    ASSERT_EQ(::chown(QFile::encodeName(conf).constData(), uid, gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(conf).constData(), 0444), 0);
    const auto copies = [&] {
        return QDir(folder).entryList({QStringLiteral("Quillon.conf.as-read-*")}, QDir::Files);
    };
    const QRegularExpression cannotWrite(
        QStringLiteral("Quillon could read its settings from %1 only in part: not every line there is a setting\\. It "
                       "uses the settings it read, but cannot write that file now \\(Permission denied\\)\\. Once it "
                       "can, the first time it saves a setting it writes the file anew from them, without the lines "
                       "that are no setting, and before that it keeps the file as it was read in "
                       "%1\\.as-read-[0-9]{8}T[0-9]{6}Z\\.")
            .arg(QRegularExpression::escape(conf)));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        QDir(home + QStringLiteral("/Documents/logs")).removeRecursively(); // this start's log alone
        const Output output = run();
        ASSERT_TRUE(output.started) << output.err.toStdString();
        const QRegularExpressionMatch told = cannotWrite.match(output.err);
        ASSERT_TRUE(told.hasMatch()) << output.err.toStdString();
        expectToldOnce(output, told.captured(0));
        EXPECT_TRUE(copies().isEmpty()) << copies().join(' ').toStdString();
        EXPECT_EQ(QuillonTest::readFile(conf), text);
    }

    ASSERT_EQ(::chmod(QFile::encodeName(conf).constData(), 0644), 0);
    const Output output = run();
    ASSERT_TRUE(output.started) << output.err.toStdString();
    EXPECT_TRUE(output.err.contains(QStringLiteral("(which may be right at start)"))) << output.err.toStdString();
    ASSERT_EQ(copies().size(), 1);
    EXPECT_EQ(QuillonTest::readFile(QDir(folder).filePath(copies().first())), text);
    EXPECT_FALSE(QuillonTest::readText(conf).contains(QStringLiteral("this line is no setting")));
}

// A settings file with a line that is no setting, and a damaged list of paired channels: the
// start says that the file was read in part (not that nothing was read) and where the file as
// it was read is kept, the channels that read are kept, and the file is written anew at once,
// after that copy, with the list and the copy of its damaged value that the program names;
// nothing claims that the settings could not be saved.
TEST_F(UnsavedSettings, ASettingsFileReadInPartIsToldAndWrittenAnew)
{
    const QByteArray written = QuillonTest::readFile(QuillonTest::sourcePath(
                                   QStringLiteral("tests/pairing/fixtures/Quillon.conf-truncated-list")))
        + "\n[broken\n";
    QuillonTest::writeFile(conf, written);
    giveHome();
    ASSERT_EQ(::chown(QFile::encodeName(conf).constData(), uid, gid), 0);

    const Output output = run();
    ASSERT_TRUE(output.started) << output.err.toStdString();
    const QRegularExpression partly(QStringLiteral("Quillon could read its settings from %1 only in part: not every "
                                                   "line there is a setting\\. It uses the settings it read and, the "
                                                   "first time it saves a setting \\(which may be right at start\\), "
                                                   "writes the file anew from them, without the lines that are no "
                                                   "setting\\. Before that, it keeps the file as it was read in "
                                                   "(%1\\.as-read-[0-9]{8}T[0-9]{6}Z)\\.")
                                        .arg(QRegularExpression::escape(conf)));
    const QRegularExpressionMatch told = partly.match(output.err);
    ASSERT_TRUE(told.hasMatch()) << output.err.toStdString();
    expectToldOnce(output, told.captured(0));
    // The file as it was read, kept before the start wrote the list back.
    EXPECT_EQ(QuillonTest::readFile(told.captured(1)), written);
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("Quillon.conf.as-read-*")}, QDir::Files).size(), 1);
    for (const QString &text : {output.out, output.err, output.log}) {
        EXPECT_FALSE(text.contains(QStringLiteral("starts without the paired channels"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("could not save its settings"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("stays unchanged"))) << text.toStdString();
    }
    const QRegularExpression kept(QStringLiteral("kept 2 of its channels, and its stored value as "
                                                 "\"(pairedChannels\\.damaged-[0-9TZ]+)\" in %1\\.")
                                      .arg(QRegularExpression::escape(conf)));
    const QRegularExpressionMatch named = kept.match(output.out);
    ASSERT_TRUE(named.hasMatch()) << output.out.toStdString();

    // This process has not read the file before: it reads what is on the disk.
    const QSettings stored(conf, QSettings::IniFormat);
    EXPECT_EQ(stored.status(), QSettings::NoError);
    EXPECT_EQ(stored.value(QStringLiteral("pairedChannels")).toByteArray(),
              QByteArray(R"([{"name":"bench"},{"name":"second"}])"));
    EXPECT_EQ(stored.value(named.captured(1)).toByteArray(),
              QByteArray(R"([{"name":"bench"},{"name":"second"},{"name":)"));
}

// A settings folder on a disk that is nearly full (a small tmpfs, in a mount namespace of this
// test's own): the start's save of the channel list does not fit, so the file stays as it was,
// byte for byte, and the program says why; once there is room (made while it runs), the quit
// writes the file whole. With room at start, the start writes it and nothing is told.
TEST_F(UnsavedSettings, ASaveThatDoesNotFitOnTheDiskLeavesTheFileWholeAndIsTold)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    // This thread's mounts become its own (the program is started from it), and stay here.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    const QByteArray before = "[General]\n"
                              R"(pairedChannels="@ByteArray([{\"name\":\"alpha\"},{\"name\":\"beta\"},)"
                              R"x({\"name\":\"gamma\"},{\"name\":\"delta\"}])")x"
                              "\nrotationAngle0=90\nisTitleCardsEnabled0=true\n";
    const QVariantMap stored = {
        {"pairedChannels", QByteArray(R"([{"name":"alpha"},{"name":"beta"},{"name":"gamma"},{"name":"delta"}])")},
        {"rotationAngle0", "90"},
        {"isTitleCardsEnabled0", "true"}};
    const QString unsaved = QStringLiteral("Quillon could not save its settings to %1 (No space left on device). Until "
                                           "that file can be written, changes to them (paired channels, display "
                                           "settings) last only until Quillon quits.")
                                .arg(conf);
    const struct
    {
        const char *name;
        int freeBlocks; // one of them goes to the lock that keeps Quillon to one copy
        bool roomWhileRunning;
    } cases[] = {
        {"full", 1, false},
        {"room made while it runs", 1, true},
        {"room at start", 4, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(home + QStringLiteral("/Documents/logs")).removeRecursively(); // each run's lines alone
        const QByteArray options = QStringLiteral("size=64k,mode=0755,uid=%1,gid=%2").arg(uid).arg(gid).toUtf8();
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()), 0)
            << std::strerror(errno);
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
        QuillonTest::writeFile(conf, before);
        giveHome();
        ASSERT_EQ(::chown(QFile::encodeName(conf).constData(), uid, gid), 0);
        struct statvfs disk = {};
        ASSERT_EQ(::statvfs(QFile::encodeName(folder).constData(), &disk), 0);
        const QString filler = folder + QStringLiteral("/filler");
        QuillonTest::writeFile(filler, QByteArray(qsizetype(disk.f_bavail - c.freeBlocks) * qsizetype(disk.f_frsize), 0));

        const Output output = run([&] {
            if (c.roomWhileRunning)
                QFile::remove(filler);
        });
        ASSERT_TRUE(output.started) << output.err.toStdString();
        if (c.freeBlocks == 1)
            expectToldOnce(output, unsaved);
        else
            EXPECT_FALSE(output.err.contains(QStringLiteral("could not save"))) << output.err.toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("Quillon.conf")),
                  QStringList({"Quillon.conf"}));
        const QByteArray after = QuillonTest::readFile(conf);
        if (c.freeBlocks == 1 && !c.roomWhileRunning) {
            EXPECT_EQ(after, before);
        } else {
            // Written anew, in the order the program writes.
            EXPECT_NE(after, before);
            EXPECT_EQ(Platform::iniText(stored), after);
        }
    }
}
