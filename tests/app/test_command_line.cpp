// The command line: read before any GUI object exists; --help and --version answer and
// end the program without a display, anything unknown ends it with a usage error.
#include "shell/CommandLine.h"

#include "AppProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using Orvane::CommandLine;
using Action = Orvane::CommandLine::Action;

TEST(CommandLine, ChoosesWhatToDoFromTheArguments)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("7.8.9"));
    struct Case
    {
        QStringList arguments;
        Action action;
        QString inMessage;
    };
    const QList<Case> cases = {
        {{}, Action::run, {}},
        {{QStringLiteral("--help")}, Action::help, QStringLiteral("Usage: quillon [options]")},
        {{QStringLiteral("-h")}, Action::help, QStringLiteral("--version")},
        {{QStringLiteral("--version")}, Action::version, QStringLiteral("Quillon 7.8.9\n")},
        {{QStringLiteral("-v")}, Action::version, QStringLiteral("Quillon 7.8.9\n")},
        // The first of help and version wins, as it comes.
        {{QStringLiteral("--version"), QStringLiteral("--help")}, Action::version, QStringLiteral("7.8.9")},
        // Qt's own options are left to the GUI application.
        {{QStringLiteral("-platform"), QStringLiteral("offscreen")}, Action::run, {}},
        {{QStringLiteral("--platform=xcb"), QStringLiteral("-reverse")}, Action::run, {}},
        {{QStringLiteral("-qwindowgeometry"), QStringLiteral("100x100+0+0"), QStringLiteral("-style=Basic")},
         Action::run, {}},
        {{QStringLiteral("--frobnicate")}, Action::usageError, QStringLiteral("quillon: unknown option '--frobnicate'")},
        {{QStringLiteral("-x")}, Action::usageError, QStringLiteral("unknown option '-x'")},
        {{QStringLiteral("--reverse=1")}, Action::usageError, QStringLiteral("unknown option '--reverse=1'")},
        {{QStringLiteral("demo")}, Action::usageError, QStringLiteral("unexpected argument 'demo'")},
        {{QStringLiteral("-platform")}, Action::usageError, QStringLiteral("option '-platform' needs a value")},
        // An unknown option before --version is still an error.
        {{QStringLiteral("--bogus"), QStringLiteral("--version")}, Action::usageError, QStringLiteral("--bogus")},
    };
    for (const Case &c : cases) {
        const CommandLine line = CommandLine::parse(QStringList{QStringLiteral("/usr/bin/quillon")} + c.arguments);
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        EXPECT_EQ(line.action, c.action);
        EXPECT_TRUE(line.message.contains(c.inMessage)) << line.message.toStdString();
        EXPECT_EQ(line.exitsAtOnce(), c.action != Action::run);
        EXPECT_EQ(line.exitCode(), c.action == Action::usageError ? 2 : 0);
        if (c.action == Action::usageError) {
            EXPECT_TRUE(line.message.contains(QStringLiteral("Try 'quillon --help'")));
        }
    }
}

namespace {

QProcessEnvironment environmentOf(const QList<std::pair<QString, QString>> &variables)
{
    QProcessEnvironment environment;
    for (const auto &[name, value] : variables)
        environment.insert(name, value);
    return environment;
}

} // namespace

// Without a graphical session the program says that it needs one, unless a platform was
// chosen, which is left to Qt.
TEST(CommandLine, AStartWithoutAGraphicalSessionIsToldApart)
{
    struct Case
    {
        QStringList arguments;
        QList<std::pair<QString, QString>> environment;
        bool missing;
    };
    const QList<Case> cases = {
        {{}, {}, true},
        {{}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true},
        {{}, {{"DISPLAY", ":0"}}, false},
        {{}, {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
        {{"-platform", "offscreen"}, {}, false},
        {{"--platform=vnc"}, {}, false},
        {{"-display", ":1"}, {}, false},
        {{"-reverse"}, {{"XDG_SESSION_TYPE", "x11"}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const QProcessEnvironment environment = environmentOf(c.environment);
        const CommandLine line = CommandLine::parse(QStringList{QStringLiteral("/usr/bin/quillon")} + c.arguments);
        ASSERT_EQ(line.action, Action::run);
        const QString message = line.missingDisplayMessage(environment);
        EXPECT_EQ(!message.isEmpty(), c.missing) << message.toStdString();
        if (c.missing) {
            EXPECT_TRUE(message.startsWith(
                QStringLiteral("quillon: Quillon needs a graphical session (X11 or Wayland), but neither DISPLAY nor "
                               "WAYLAND_DISPLAY is set.\n")))
                << message.toStdString();
        }
    }
}

// Qt tries its platforms in turn: Wayland first when a Wayland session is named, then X11.
// When the turn comes to X11 and no X server answers on the display, the program says so,
// naming the Wayland display that could not be used too, instead of leaving it to Qt, which
// aborts. Which display and Wayland socket are asked, and whether at all:
TEST(CommandLine, ADisplayThatDoesNotAnswerIsToldApart)
{
    enum class Wayland { dead, noPlugin, usable };
    struct Case
    {
        QStringList arguments;
        QList<std::pair<QString, QString>> environment;
        Wayland wayland;
        std::optional<QString> socket; // the Wayland socket asked; none: not asked
        std::optional<QString> asked;  // the X display asked; none: X11 is not reached
        QString whyNotWayland;         // in the message: why the Wayland display was passed over
    };
    const std::pair<QString, QString> runtime{"XDG_RUNTIME_DIR", "/run/user/7"};
    const QString notAnswering = QStringLiteral("the Wayland display \"%1\" did not answer (no compositor at %2)");
    const QString noPlugin = QStringLiteral("Qt's platform plugin \"%1\" is not installed");
    const QList<Case> cases = {
        {{}, {{"DISPLAY", ":987"}}, Wayland::usable, std::nullopt, ":987", {}},
        // WAYLAND_DISPLAY puts Wayland first; X11 is reached when it cannot be used.
        {{}, {{"DISPLAY", ":987"}, {"WAYLAND_DISPLAY", "wayland-0"}, runtime}, Wayland::usable, "/run/user/7/wayland-0",
         std::nullopt, {}},
        {{}, {{"DISPLAY", ":93"}, {"WAYLAND_DISPLAY", "wayland-9"}, runtime}, Wayland::dead, "/run/user/7/wayland-9",
         ":93", notAnswering.arg("wayland-9", "/run/user/7/wayland-9")},
        {{}, {{"DISPLAY", ":93"}, {"WAYLAND_DISPLAY", "wayland-9"}, runtime}, Wayland::noPlugin, "/run/user/7/wayland-9",
         ":93", noPlugin.arg("wayland")},
        {{}, {{"WAYLAND_DISPLAY", "wayland-0"}, runtime}, Wayland::usable, "/run/user/7/wayland-0", std::nullopt, {}},
        {{}, {{"WAYLAND_DISPLAY", "wayland-9"}, runtime}, Wayland::dead, "/run/user/7/wayland-9", "",
         notAnswering.arg("wayland-9", "/run/user/7/wayland-9")},
        {{}, {{"WAYLAND_DISPLAY", "/tmp/w.sock"}, {"DISPLAY", ":3"}}, Wayland::dead, "/tmp/w.sock", ":3",
         notAnswering.arg("/tmp/w.sock", "/tmp/w.sock")},
        {{}, {{"WAYLAND_DISPLAY", "wayland-9"}, {"DISPLAY", ":3"}}, Wayland::usable, std::nullopt, ":3",
         QStringLiteral("the Wayland display \"wayland-9\" did not answer (XDG_RUNTIME_DIR is not set)")},
        // An inherited socket cannot be asked; the plugin still can.
        {{}, {{"WAYLAND_SOCKET", "5"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":3"}}, Wayland::usable,
         std::nullopt, std::nullopt, {}},
        {{}, {{"WAYLAND_SOCKET", "5"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":3"}}, Wayland::noPlugin,
         std::nullopt, ":3", noPlugin.arg("wayland")},
        {{}, {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":3"}, runtime}, Wayland::usable, "/run/user/7/wayland-0",
         std::nullopt, {}},
        // A named platform, or a list of them.
        {{}, {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":5"}}, Wayland::usable, std::nullopt, ":5", {}},
        {{}, {{"QT_QPA_PLATFORM", "xcb"}}, Wayland::usable, std::nullopt, "", {}},
        {{"-platform", "xcb"}, {{"DISPLAY", ":3"}, {"WAYLAND_DISPLAY", "wayland-0"}, runtime}, Wayland::usable,
         std::nullopt, ":3", {}},
        {{"--platform=xcb", "-display", ":4"}, {{"DISPLAY", ":3"}}, Wayland::usable, std::nullopt, ":4", {}},
        {{"-display", ":6"}, {}, Wayland::usable, std::nullopt, ":6", {}},
        {{"-platform", "offscreen"}, {{"DISPLAY", ":3"}}, Wayland::dead, std::nullopt, std::nullopt, {}},
        {{}, {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":3"}}, Wayland::dead, std::nullopt, std::nullopt, {}},
        {{}, {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":3"}, runtime}, Wayland::dead, "/run/user/7/wayland-0",
         std::nullopt, {}},
        {{}, {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":3"}, runtime}, Wayland::usable,
         "/run/user/7/wayland-0", std::nullopt, {}},
        {{}, {{"QT_QPA_PLATFORM", "wayland-egl;xcb"}, {"DISPLAY", ":3"}, runtime}, Wayland::noPlugin,
         "/run/user/7/wayland-0", ":3", noPlugin.arg("wayland-egl")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.arguments.join(u' ') + u' ' + environmentOf(c.environment).toStringList().join(u' ')).toStdString());
        const QProcessEnvironment environment = environmentOf(c.environment);
        const CommandLine line = CommandLine::parse(QStringList{QStringLiteral("/usr/bin/quillon")} + c.arguments);
        ASSERT_EQ(line.action, Action::run);
        std::optional<QString> asked;
        std::optional<QString> socket;
        Orvane::DisplayProbes probes;
        probes.xServerAnswers = [&](const QString &display) {
            asked = display;
            return false;
        };
        probes.waylandSocketAnswers = [&](const QString &path) {
            socket = path;
            return c.wayland != Wayland::dead;
        };
        probes.platformPluginInstalled = [&](const QString &, const QStringList &) { return c.wayland == Wayland::usable; };
        const QString message = line.unreachableDisplayMessage(environment, probes);
        EXPECT_EQ(socket, c.socket);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(message.isEmpty(), !c.asked.has_value()) << message.toStdString();
        if (!c.whyNotWayland.isEmpty()) {
            EXPECT_TRUE(message.startsWith(QStringLiteral("quillon: Quillon cannot open its windows: ")))
                << message.toStdString();
            EXPECT_TRUE(message.contains(c.whyNotWayland)) << message.toStdString();
            EXPECT_TRUE(message.contains(c.asked->isEmpty()
                                             ? QStringLiteral("has no display: DISPLAY is not set")
                                             : QStringLiteral("the X display \"%1\" did not answer").arg(*c.asked)))
                << message.toStdString();
        } else if (c.asked && !c.asked->isEmpty()) {
            EXPECT_EQ(message, QStringLiteral("quillon: Quillon cannot reach the X server of display \"%1\": no X server "
                                              "answers there, or it refuses this user.\nStart it from a desktop session, "
                                              "or choose another Qt platform with -platform or QT_QPA_PLATFORM.\n")
                                   .arg(*c.asked));
        } else if (c.asked) {
            EXPECT_TRUE(message.startsWith(QStringLiteral("quillon: Quillon is to use X11 (the Qt platform xcb), but no "
                                                          "display is named: DISPLAY is not set.\n")))
                << message.toStdString();
        }
        // A server that answers leaves the start to Qt.
        probes.xServerAnswers = [](const QString &) { return true; };
        EXPECT_TRUE(line.unreachableDisplayMessage(environment, probes).isEmpty());
    }
}

// The display's names come from the environment: the message quotes each as it is, placeholders
// such as "%1" included, and cut past the bound.
TEST(CommandLine, TheDisplayMessageQuotesTheNamesAsTheyAreAndCutPastTheBound)
{
    const QString longName = QStringLiteral(":") + QString(999, QLatin1Char('9'));
    const QString longSocket = QStringLiteral("/") + QString(999, QLatin1Char('w'));
    const auto cut = [](qsizetype size) { return QString::fromUtf8("\xE2\x80\xA6 (cut; %1 characters in all)").arg(size); };
    const QString hint = QStringLiteral("Start it from a desktop session, or choose another Qt platform with -platform or "
                                        "QT_QPA_PLATFORM.\n");
    const struct
    {
        QList<std::pair<QString, QString>> environment;
        QString message;
    } cases[] = {
        {{{"DISPLAY", ":9%1"}},
         "quillon: Quillon cannot reach the X server of display \":9%1\": no X server answers there, or it refuses this "
         "user.\n" + hint},
        {{{"DISPLAY", longName}},
         "quillon: Quillon cannot reach the X server of display \"" + longName.left(200) + cut(1000)
             + "\": no X server answers there, or it refuses this user.\n" + hint},
        {{{"DISPLAY", ":3"}, {"WAYLAND_DISPLAY", longSocket}},
         "quillon: Quillon cannot open its windows: the Wayland display \"" + longSocket.left(200) + cut(1000)
             + "\" did not answer (no compositor at " + longSocket.left(200) + cut(1000)
             + "), and the X display \":3\" did not answer (no X server answers there, or it refuses this user).\n" + hint},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.left(120).toStdString());
        const CommandLine line = CommandLine::parse(QStringList{QStringLiteral("/usr/bin/quillon")});
        Orvane::DisplayProbes probes;
        probes.xServerAnswers = [](const QString &) { return false; };
        probes.waylandSocketAnswers = [](const QString &) { return false; };
        probes.platformPluginInstalled = [](const QString &, const QStringList &) { return true; };
        EXPECT_EQ(line.unreachableDisplayMessage(environmentOf(c.environment), probes), c.message);
    }
}

// The questions behind the check: a socket that accepts, a platform plugin among the files of
// the folders in which Qt looks for them.
TEST(CommandLine, TheDisplayCheckAsksTheSystem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString socketPath = dir.filePath(QStringLiteral("wayland-1"));
    EXPECT_FALSE(CommandLine::waylandSocketAnswers(socketPath));
    {
        QLocalServer server;
        ASSERT_TRUE(server.listen(socketPath)) << server.errorString().toStdString();
        EXPECT_TRUE(CommandLine::waylandSocketAnswers(socketPath));
    }
    QFile plain(dir.filePath(QStringLiteral("wayland-2")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(CommandLine::waylandSocketAnswers(plain.fileName()));
    EXPECT_FALSE(CommandLine::waylandSocketAnswers(QString(200, u'x')));

    // Qt's xcb plugin is installed wherever these tests run.
    const CommandLine line = CommandLine::parse({QStringLiteral("quillon")});
    const QStringList folders = line.platformPluginFolders(QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(CommandLine::platformPluginInstalled(QStringLiteral("xcb"), folders)) << folders.join(u' ').toStdString();
    EXPECT_TRUE(CommandLine::platformPluginInstalled(QStringLiteral("XCB"), folders));
    EXPECT_FALSE(CommandLine::platformPluginInstalled(QStringLiteral("no-such-platform"), folders));
    EXPECT_FALSE(CommandLine::platformPluginInstalled(QStringLiteral("xcb"), {dir.path()}));

    // -platformpluginpath before QT_QPA_PLATFORM_PLUGIN_PATH, then QT_PLUGIN_PATH's folders.
    const QProcessEnvironment environment = environmentOf(
        {{"QT_QPA_PLATFORM_PLUGIN_PATH", "/qpa"}, {"QT_PLUGIN_PATH", "/one:/two"}});
    const QStringList named = CommandLine::parse({QStringLiteral("quillon"), QStringLiteral("-platformpluginpath"),
                                                  QStringLiteral("/mine")})
                                  .platformPluginFolders(environment);
    ASSERT_GE(named.size(), 3);
    EXPECT_EQ(named.mid(0, 3), (QStringList{"/mine", "/one/platforms", "/two/platforms"}));
    EXPECT_EQ(line.platformPluginFolders(environment).mid(0, 3),
              (QStringList{"/qpa", "/one/platforms", "/two/platforms"}));
}

// The real question to an X server, and the built program asked to use one that is not there,
// named or reached after a Wayland display that cannot be used: it ends with 1 and says why,
// as without a display, not in Qt's abort.
TEST(CommandLine, TheProgramSaysWhenItsDisplayDoesNotAnswer)
{
    const QString dead = AppTest::deadDisplay();
    EXPECT_FALSE(CommandLine::xServerAnswers(dead));
    if (const QString display = qEnvironmentVariable("DISPLAY"); !display.isEmpty()) {
        EXPECT_TRUE(CommandLine::xServerAnswers(display)) << display.toStdString();
    }
    QTemporaryDir runtime; // no compositor in it
    ASSERT_TRUE(runtime.isValid());
    const QString noX = QStringLiteral("Quillon cannot reach the X server of display \"%1\"").arg(dead);
    const QString deadX = QStringLiteral("the X display \"%1\" did not answer").arg(dead);

    struct Start
    {
        QStringList arguments;
        QList<std::pair<QString, QString>> environment;
        QStringList inMessage;
    };
    const QList<Start> starts = {
        {{}, {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", dead}}, {noX}},
        {{"-platform", "xcb"}, {{"DISPLAY", dead}}, {noX}},
        {{}, {{"DISPLAY", dead}}, {noX}},
        {{}, {{"DISPLAY", dead}, {"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_RUNTIME_DIR", runtime.path()}},
         {QStringLiteral("the Wayland display \"wayland-9\" did not answer"), deadX}},
    };
    for (const Start &start : starts) {
        SCOPED_TRACE(start.inMessage.join(u' ').toStdString());
        QProcessEnvironment env = AppTest::environment(false);
        for (const auto &[name, value] : start.environment)
            env.insert(name, value);
        const AppTest::Finished run = AppTest::run(start.arguments, env);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        for (const QString &part : start.inMessage)
            EXPECT_TRUE(run.err.contains(part)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("Reinstalling"))) << run.err.toStdString();
    }
}

// The built program, with no display at all (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM).
TEST(CommandLine, TheProgramAnswersWithoutADisplay)
{
    const AppTest::Finished version = AppTest::run({QStringLiteral("--version")}, false);
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, QStringLiteral("Quillon " QUILLON_PROJECT_VERSION "\n"));

    const AppTest::Finished help = AppTest::run({QStringLiteral("--help")}, false);
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: quillon [options]\n"))) << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

    // Anything else needs a display: it says so and ends with 1, not in Qt's abort.
    const AppTest::Finished start = AppTest::run({}, false);
    EXPECT_EQ(start.exitCode, 1) << start.err.toStdString();
    EXPECT_TRUE(start.err.contains(QStringLiteral("Quillon needs a graphical session (X11 or Wayland)")))
        << start.err.toStdString();
    EXPECT_FALSE(start.err.contains(QStringLiteral("Reinstalling"))) << start.err.toStdString();

    const AppTest::Finished unknown = AppTest::run({QStringLiteral("--fullscreen")}, false);
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.startsWith(QStringLiteral("quillon: unknown option '--fullscreen'\n")))
        << unknown.err.toStdString();
    EXPECT_TRUE(unknown.out.isEmpty());
}

// Settings of the build that are not of their kind are named on standard error as the program
// starts, a graphics path and a byte count among them; those of their kind are not.
TEST(CommandLine, TheProgramNamesWrongSettingsOfTheBuildAtStart)
{
    QProcessEnvironment env = AppTest::environment(false);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUILLON_GRAPHICS"), QStringLiteral("vulkan"));
    env.insert(QStringLiteral("QUILLON_MEDIA_DOWNLOAD_LIMIT_BYTES"), QStringLiteral("-5"));
    env.insert(QStringLiteral("QUILLON_MEDIA_FREE_SPACE_MARGIN_BYTES"), QStringLiteral("8e9"));
    const QStringList wrong = {
        QStringLiteral("Ignoring the environment variable QUILLON_GRAPHICS: \"vulkan\" is not auto, opengl or software."),
        QStringLiteral("Ignoring the environment variable QUILLON_MEDIA_DOWNLOAD_LIMIT_BYTES: \"-5\" is not a whole "
                       "number of bytes (0 or more)."),
    };
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(AppTest::programPath(), {});
    ASSERT_TRUE(app.waitForStarted(60000));
    QString err;
    // The problems are written together, as the settings are read at start.
    const auto named = [&] {
        return std::all_of(wrong.begin(), wrong.end(), [&](const QString &line) { return err.contains(line); });
    };
    const QDeadlineTimer limit(120000);
    while (!named() && app.state() == QProcess::Running && !limit.hasExpired()) {
        app.waitForReadyRead(1000);
        err += QString::fromLocal8Bit(app.readAllStandardError());
    }
    app.terminate();
    if (!app.waitForFinished(60000)) {
        app.kill();
        app.waitForFinished(60000);
    }
    err += QString::fromLocal8Bit(app.readAllStandardError());
    for (const QString &line : wrong)
        EXPECT_EQ(err.count(line), 1) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("QUILLON_MEDIA_FREE_SPACE_MARGIN_BYTES"))) << err.toStdString();
}
