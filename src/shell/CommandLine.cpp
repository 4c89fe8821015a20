/*
 * Reads the command line before any GUI object exists and checks, before Qt starts, whether a
 * graphical display can be reached. parse walks the arguments once and returns help, version or a
 * usage error at the first argument that decides it. Otherwise it records the Qt options it skips
 * (platform, display, plugin path) for the display check. displayProblem runs
 * missingDisplayMessage first and only then unreachableDisplayMessage, which follows Qt's platform
 * order and asks the DisplayProbes whether a Wayland socket answers, a platform plugin is
 * installed or an X server answers.
 */
#include "shell/CommandLine.h"

#include "platform/LogQuote.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QProcessEnvironment>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Orvane {

namespace {

// Qt's own command-line options that the GUI application takes out of argv itself; the
// first group takes a value (as the next argument or after "=").
const QStringList qtOptionsWithValue = {
    QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
    QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"), QStringLiteral("geometry"),
    QStringLiteral("qwindowicon"), QStringLiteral("icon"), QStringLiteral("qwindowtitle"),
    QStringLiteral("title"), QStringLiteral("display"), QStringLiteral("session"),
    QStringLiteral("style"), QStringLiteral("stylesheet"), QStringLiteral("name"),
};
// These flags take no value; written with "=" they fall through to the unknown-option error.
const QStringList qtFlags = {
    QStringLiteral("reverse"), QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync"),
};

// Falls back to the default name when the list is empty or its first entry has no file-name part,
// such as a path ending in "/".
QString programName(const QStringList &arguments)
{
    const QString name = arguments.isEmpty() ? QString() : QFileInfo(arguments.constFirst()).fileName();
    return name.isEmpty() ? QStringLiteral("quillon") : name;
}

QString helpText(const QString &program)
{
    // %1 is the name as started without its folder, so "/usr/bin/x --help" prints "Usage: x
    // [options]".
    return QStringLiteral(
               "Usage: %1 [options]\n"
               "Quillon turns this computer and its monitors into displays for digital art.\n"
               "\n"
               "Options:\n"
               "  -h, --help     Show this help and exit.\n"
               "  -v, --version  Show the version and exit.\n"
               "\n"
               "Qt's standard options (-platform, -display, -qwindowgeometry, ...) are accepted too.\n"
               "Settings of the build are read from the JSON file named by QUILLON_CONFIG (else\n"
               "~/.config/Quillon/build-settings.json) and from QUILLON_<KEY> environment variables.\n")
        .arg(program);
}

CommandLine usageError(const QString &program, const QString &problem)
{
    // Both %1 take the program name, so program "q" and problem "unknown option '-z'" give "q:
    // unknown option '-z'" followed by "Try 'q --help' for more information."; the exit code comes
    // from the action.
    return {CommandLine::Action::usageError,
            QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program, problem)};
}

// Why the X server cannot be reached, after the Wayland display that Qt tried first, if any
// (a clause). The display's name, from the environment or the command line, is quoted.
QString noXServerMessage(const QString &program, const QString &display, const QString &waylandProblem)
{
    // Quoted once here and used by both messages that name the display.
    const QString shownDisplay = Platform::quoteForLog(display);
    const QString hint = QStringLiteral("Start it from a desktop session, or choose another Qt platform with -platform "
                                        "or QT_QPA_PLATFORM.\n");
    // A Wayland problem means Qt tried Wayland first, so the message names both failures in one
    // sentence.
    if (!waylandProblem.isEmpty()) {
        const QString x11 = display.isEmpty()
            ? QStringLiteral("X11, which Qt tries next, has no display: DISPLAY is not set")
            : QStringLiteral("the X display \"%1\" did not answer (no X server answers there, or it refuses this user)")
                  .arg(shownDisplay);
        return QStringLiteral("%1: Quillon cannot open its windows: %2, and %3.\n").arg(program, waylandProblem, x11)
            + hint;
    }
    // Without DISPLAY xcb has nothing to connect to, which is told apart from an X server that
    // does not answer.
    if (display.isEmpty())
        return QStringLiteral("%1: Quillon is to use X11 (the Qt platform xcb), but no display is named: DISPLAY is "
                              "not set.\n")
                   .arg(program)
            + hint;
    return QStringLiteral("%1: Quillon cannot reach the X server of display \"%2\": no X server answers there, or it "
                          "refuses this user.\n")
               .arg(program, shownDisplay)
        + hint;
}

// Why Qt's Wayland platform (the plugin's key) cannot be used, as a clause; empty when it can:
// a compositor answers where libwayland connects (an inherited socket, else WAYLAND_DISPLAY,
// "wayland-0" by default, a path or a name in XDG_RUNTIME_DIR) and the plugin is installed.
// The names, from the environment, are quoted.
QString whyWaylandCannotBeUsed(const CommandLine &line, const QString &plugin, const QProcessEnvironment &environment,
                               const DisplayProbes &probes)
{
    // With WAYLAND_DISPLAY unset the name is "wayland-0", and with XDG_RUNTIME_DIR "/tmp/r" the
    // probed socket is "/tmp/r/wayland-0"; an absolute WAYLAND_DISPLAY is probed as it stands.
    const QString named = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    const QString name = named.isEmpty() ? QStringLiteral("wayland-0") : named;
    const QString shownName = Platform::quoteForLog(name);
    // With WAYLAND_SOCKET set the connection is an inherited descriptor, so no socket path is
    // probed and only the plugin check remains.
    if (environment.value(QStringLiteral("WAYLAND_SOCKET")).isEmpty()) {
        const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
        // A relative name cannot be placed without the runtime folder, so the display counts as
        // not answering.
        if (!QDir::isAbsolutePath(name) && runtime.isEmpty())
            return QStringLiteral("the Wayland display \"%1\" did not answer (XDG_RUNTIME_DIR is not set)")
                .arg(shownName);
        const QString socket = QDir::isAbsolutePath(name) ? name : runtime + u'/' + name;
        if (!probes.waylandSocketAnswers(socket))
            return QStringLiteral("the Wayland display \"%1\" did not answer (no compositor at %2)")
                .arg(shownName, Platform::quoteForLog(socket));
    }
    // Checked after the socket: a compositor that answers still cannot be used when no folder
    // holds a plugin for the key.
    if (!probes.platformPluginInstalled(plugin, line.platformPluginFolders(environment)))
        return QStringLiteral("the Wayland display \"%1\" cannot be used: Qt's platform plugin \"%2\" is not installed "
                              "(Debian's package qt6-wayland)")
            .arg(shownName, Platform::quoteForLog(plugin));
    return {};
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    const QString program = programName(arguments);
    CommandLine line;
    line.program = program;
    // Starts at 1 because arguments[0] is the program. Help, version and errors return at once, so
    // in "-platform xcb --help" the help wins, and in "--help -z" the unknown option is never
    // seen.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help") || argument == QLatin1String("-?"))
            return {Action::help, helpText(program)};
        if (argument == QLatin1String("-v") || argument == QLatin1String("--version"))
            return {Action::version, QStringLiteral("Quillon %1\n").arg(QCoreApplication::applicationVersion())};
        // Bare words, "-" and "--" are refused, since no positional arguments are taken.
        if (!argument.startsWith(u'-') || argument == QLatin1String("-") || argument == QLatin1String("--"))
            return usageError(program, QStringLiteral("unexpected argument '%1'").arg(argument));

        // Qt's options are written with one dash or two.
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        // For "--platform=xcb" the name becomes "platform" and hasInlineValue is true.
        const qsizetype equals = name.indexOf(u'=');
        const bool hasInlineValue = equals >= 0;
        if (hasInlineValue)
            name.truncate(equals);
        if (qtFlags.contains(name) && !hasInlineValue)
            continue;
        if (qtOptionsWithValue.contains(name)) {
            // Without "=" the next argument is the value and i moves past it, so "-display :1"
            // consumes two entries; such an option at the end with nothing after it is a usage
            // error.
            if (!hasInlineValue && ++i >= arguments.size())
                return usageError(program, QStringLiteral("option '%1' needs a value").arg(argument));
            // The value is everything after the first "=", so "-platform=wayland:x=1" keeps
            // "wayland:x=1".
            const QString value = hasInlineValue ? argument.mid(argument.indexOf(u'=') + 1) : arguments.at(i);
            // Later occurrences overwrite earlier ones, so the last -platform or -display wins;
            // either one sets namesPlatform, which silences missingDisplayMessage.
            if (name == QLatin1String("platform")) {
                line.namesPlatform = true;
                line.platformName = value;
            } else if (name == QLatin1String("display")) {
                line.namesPlatform = true;
                line.displayName = value;
            } else if (name == QLatin1String("platformpluginpath")) {
                line.platformPluginPath = value;
            }
            continue;
        }
        // qmljsdebugger is accepted only in its "=" form; without a value it reaches the
        // unknown-option error.
        if (name == QLatin1String("qmljsdebugger") && hasInlineValue)
            continue;
        return usageError(program, QStringLiteral("unknown option '%1'").arg(argument));
    }
    // Reached only when every argument was a Qt option, so action stays run and message stays
    // empty.
    return line;
}

CommandLine CommandLine::parse(int argc, char *argv[])
{
    QStringList arguments;
    // Decoded with the local 8-bit encoding, the one in which the system passes argv.
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return parse(arguments);
}

int CommandLine::report() const
{
    if (!message.isEmpty()) {
        // An empty message prints nothing. Only a usage error goes to standard error; help and
        // version go to standard output, flushed before the exit code (2 for a usage error, else
        // 0) is returned.
        std::FILE *stream = action == Action::usageError ? stderr : stdout;
        std::fputs(message.toLocal8Bit().constData(), stream);
        std::fflush(stream);
    }
    return exitCode();
}

QString CommandLine::missingDisplayMessage(const QProcessEnvironment &environment) const
{
    const auto isSet = [&](const char *name) { return !environment.value(QString::fromLatin1(name)).isEmpty(); };
    // Any chosen platform or set variable leaves this check silent, even a value that will not
    // work; unreachableDisplayMessage looks further.
    if (namesPlatform || isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
        return {};
    return QStringLiteral("%1: Quillon needs a graphical session (X11 or Wayland), but neither DISPLAY nor "
                          "WAYLAND_DISPLAY is set.\nStart it from a desktop session, or choose a Qt platform with "
                          "-platform or QT_QPA_PLATFORM.\n")
        .arg(program);
}

bool CommandLine::xServerAnswers(const QString &display)
{
    // libxcb is there wherever Qt's xcb platform is; it is opened only for this question.
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    using Disconnect = void (*)(void *);
    // Loaded with major version 1, which on Unix asks for the file libxcb.so.1.
    QLibrary xcb(QStringLiteral("xcb"), 1);
    const auto connect = reinterpret_cast<Connect>(xcb.resolve("xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(xcb.resolve("xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(xcb.resolve("xcb_disconnect"));
    // If the library or any of the three symbols cannot be found, the question cannot be answered
    // and true leaves the start to Qt.
    if (!connect || !hasError || !disconnect)
        return true;
    const QByteArray name = display.toLocal8Bit();
    // An empty name passes null, which makes xcb_connect use DISPLAY, as Qt's xcb platform would.
    void *connection = connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    // A non-null connection can still carry an error, so both conditions are required.
    const bool answers = connection && hasError(connection) == 0;
    disconnect(connection); // also for a failed connection, which xcb hands out as its own object
    return answers;
}

bool CommandLine::waylandSocketAnswers(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating zero; the address is zero-filled, so a path
    // of sizeof sun_path - 1 bytes still ends in zero. Longer or empty paths count as not
    // answering.
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // SOCK_CLOEXEC keeps the descriptor out of any program executed while it is open.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true; // cannot be told
    // A successful connect is enough: nothing is sent, and the descriptor is closed at once.
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

bool CommandLine::platformPluginInstalled(const QString &key, const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QDir dir(folder);
        // Every file in each folder is inspected, folders in the given order; the first matching
        // key ends the search.
        for (const QString &file : dir.entryList(QDir::Files)) {
            // Read from the file's metadata; the library is not loaded.
            const QJsonObject meta = QPluginLoader(dir.filePath(file)).metaData();
            // Files that are not QPA platform plugins, including those without readable metadata,
            // are skipped.
            if (!meta.value(QLatin1String("IID")).toString().startsWith(
                    QLatin1String("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface")))
                continue;
            const QJsonArray keys =
                meta.value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray();
            for (const QJsonValue &pluginKey : keys) {
                // Compared case-insensitively, so the key "xcb" matches a plugin key "XCB".
                if (pluginKey.toString().compare(key, Qt::CaseInsensitive) == 0)
                    return true;
            }
        }
    }
    return false;
}

QStringList CommandLine::platformPluginFolders(const QProcessEnvironment &environment) const
{
    QStringList folders;
    // -platformpluginpath replaces the environment variable rather than adding to it.
    const QString named = platformPluginPath.isEmpty() ? environment.value(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"))
                                                       : platformPluginPath;
    if (!named.isEmpty())
        folders.append(named);
    QStringList roots =
        environment.value(QStringLiteral("QT_PLUGIN_PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts);
    // Qt's own plugin folder and then the folder of the resolved executable come after the
    // QT_PLUGIN_PATH roots, keeping that search order.
    roots.append(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    roots.append(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
    for (const QString &root : std::as_const(roots))
        folders.append(root + QStringLiteral("/platforms"));
    // removeDuplicates keeps the first occurrence, so a folder named twice keeps its earliest
    // place.
    folders.removeDuplicates();
    return folders;
}

QString CommandLine::unreachableDisplayMessage(const QProcessEnvironment &environment) const
{
    // A default DisplayProbes asks the system itself.
    return unreachableDisplayMessage(environment, DisplayProbes{});
}

QString CommandLine::unreachableDisplayMessage(const QProcessEnvironment &environment, const DisplayProbes &probes) const
{
    const auto variable = [&](const char *name) { return environment.value(QString::fromLatin1(name)); };
    // As Qt chooses its platforms: the first one that starts is used.
    QString platforms = platformName.isEmpty() ? variable("QT_QPA_PLATFORM") : platformName;
    if (platforms.isEmpty()) {
        const bool waylandSession =
            !variable("WAYLAND_DISPLAY").isEmpty() || variable("XDG_SESSION_TYPE") == QLatin1String("wayland");
        platforms = waylandSession ? QStringLiteral("wayland;xcb") : QStringLiteral("xcb");
    }
    // Why the Wayland platform that Qt tries before X11 cannot be used.
    QString waylandProblem;
    // For "wayland-egl:opt;xcb" the first entry's plugin is "wayland-egl", the part before ":".
    for (const QString &entry : platforms.split(u';', Qt::SkipEmptyParts)) {
        const QString plugin = entry.section(u':', 0, 0).trimmed();
        if (plugin.startsWith(QLatin1String("wayland"))) {
            // A usable Wayland entry ends the walk; an unusable one keeps its reason for the xcb
            // message, with later Wayland entries replacing it.
            waylandProblem = whyWaylandCannotBeUsed(*this, plugin, environment, probes);
            if (waylandProblem.isEmpty())
                return {};
            continue;
        }
        // Any other platform, such as offscreen, is left to Qt, as is every entry after it.
        if (plugin != QLatin1String("xcb"))
            return {};
        // -display overrides DISPLAY.
        const QString display = displayName.isEmpty() ? variable("DISPLAY") : displayName;
        if (probes.xServerAnswers(display))
            return {};
        return noXServerMessage(program, display, waylandProblem);
    }
    // Reached when the list has no xcb entry and no usable Wayland one, for example only unusable
    // Wayland entries; no message is given then.
    return {};
}

QString CommandLine::displayProblem(const QProcessEnvironment &environment) const
{
    // The unset-variable check comes first because it needs no probes.
    const QString missing = missingDisplayMessage(environment);
    return missing.isEmpty() ? unreachableDisplayMessage(environment) : missing;
}

} // namespace Orvane
