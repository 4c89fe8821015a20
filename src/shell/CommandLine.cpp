#include "shell/CommandLine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QProcessEnvironment>
#include <cstdio>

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
const QStringList qtFlags = {
    QStringLiteral("reverse"), QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync"),
};

QString programName(const QStringList &arguments)
{
    const QString name = arguments.isEmpty() ? QString() : QFileInfo(arguments.constFirst()).fileName();
    return name.isEmpty() ? QStringLiteral("quillon") : name;
}

QString helpText(const QString &program)
{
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
    return {CommandLine::Action::usageError,
            QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program, problem)};
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    const QString program = programName(arguments);
    CommandLine line;
    line.program = program;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help") || argument == QLatin1String("-?"))
            return {Action::help, helpText(program)};
        if (argument == QLatin1String("-v") || argument == QLatin1String("--version"))
            return {Action::version, QStringLiteral("Quillon %1\n").arg(QCoreApplication::applicationVersion())};
        if (!argument.startsWith(u'-') || argument == QLatin1String("-") || argument == QLatin1String("--"))
            return usageError(program, QStringLiteral("unexpected argument '%1'").arg(argument));

        // Qt's options are written with one dash or two.
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(u'=');
        const bool hasInlineValue = equals >= 0;
        if (hasInlineValue)
            name.truncate(equals);
        if (qtFlags.contains(name) && !hasInlineValue)
            continue;
        if (qtOptionsWithValue.contains(name)) {
            if (!hasInlineValue && ++i >= arguments.size())
                return usageError(program, QStringLiteral("option '%1' needs a value").arg(argument));
            const QString value = hasInlineValue ? argument.mid(argument.indexOf(u'=') + 1) : arguments.at(i);
            if (name == QLatin1String("platform")) {
                line.namesPlatform = true;
                line.platformName = value;
            } else if (name == QLatin1String("display")) {
                line.namesPlatform = true;
                line.displayName = value;
            }
            continue;
        }
        if (name == QLatin1String("qmljsdebugger") && hasInlineValue)
            continue;
        return usageError(program, QStringLiteral("unknown option '%1'").arg(argument));
    }
    return line;
}

CommandLine CommandLine::parse(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return parse(arguments);
}

int CommandLine::report() const
{
    if (!message.isEmpty()) {
        std::FILE *stream = action == Action::usageError ? stderr : stdout;
        std::fputs(message.toLocal8Bit().constData(), stream);
        std::fflush(stream);
    }
    return exitCode();
}

QString CommandLine::missingDisplayMessage(const QProcessEnvironment &environment) const
{
    const auto isSet = [&](const char *name) { return !environment.value(QString::fromLatin1(name)).isEmpty(); };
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
    QLibrary xcb(QStringLiteral("xcb"), 1);
    const auto connect = reinterpret_cast<Connect>(xcb.resolve("xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(xcb.resolve("xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(xcb.resolve("xcb_disconnect"));
    if (!connect || !hasError || !disconnect)
        return true;
    const QByteArray name = display.toLocal8Bit();
    void *connection = connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    const bool answers = connection && hasError(connection) == 0;
    disconnect(connection); // also for a failed connection, which xcb hands out as its own object
    return answers;
}

QString CommandLine::unreachableDisplayMessage(const QProcessEnvironment &environment,
                                               const std::function<bool(const QString &)> &answers) const
{
    const QString platform =
        (platformName.isEmpty() ? environment.value(QStringLiteral("QT_QPA_PLATFORM")) : platformName)
            .section(u':', 0, 0)
            .trimmed();
    const QString display = displayName.isEmpty() ? environment.value(QStringLiteral("DISPLAY")) : displayName;
    const bool usesX11 = platform.isEmpty()
        ? !displayName.isEmpty()
            || (environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() && !display.isEmpty())
        : platform == QLatin1String("xcb");
    if (!usesX11 || answers(display))
        return {};
    const QString hint = QStringLiteral("Start it from a desktop session, or choose another Qt platform with -platform "
                                        "or QT_QPA_PLATFORM.\n");
    if (display.isEmpty())
        return QStringLiteral("%1: Quillon is to use X11 (the Qt platform xcb), but no display is named: DISPLAY is "
                              "not set.\n")
                   .arg(program)
            + hint;
    return QStringLiteral("%1: Quillon cannot reach the X server of display \"%2\": no X server answers there, or it "
                          "refuses this user.\n")
               .arg(program, display)
        + hint;
}

QString CommandLine::displayProblem(const QProcessEnvironment &environment) const
{
    const QString missing = missingDisplayMessage(environment);
    return missing.isEmpty() ? unreachableDisplayMessage(environment) : missing;
}

} // namespace Orvane
