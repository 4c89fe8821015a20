#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QProcessEnvironment;

namespace Orvane {

struct DisplayProbes;

// The program's command line, read before any GUI object exists, so that "--help" and
// "--version" answer without a display. Quillon takes no arguments of its own beyond
// these two; Qt's standard options (-platform, -display, -qwindowgeometry, ...) are left for
// the GUI application to take.
struct CommandLine
{
    enum class Action { run, help, version, usageError };

    // Exit code of a command line that cannot be understood.
    static constexpr int kUsageErrorCode = 2;
    // Exit code of a start without a graphical session.
    static constexpr int kNoDisplayExitCode = 1;

    Action action = Action::run;
    // What to print before exiting: the help or version text (standard output), or the
    // error with a hint (standard error). Empty for `run`.
    QString message;
    // The program's name as it was started (for messages).
    QString program = QStringLiteral("quillon");
    // A Qt platform or display was named on the command line (-platform, -display).
    bool namesPlatform = false;
    // The values of -platform and -display, the last of each (empty when not given).
    QString platformName = {};
    QString displayName = {};
    // The value of -platformpluginpath, the last one (empty when not given).
    QString platformPluginPath = {};

    // arguments[0] is the program.
    static CommandLine parse(const QStringList &arguments);
    static CommandLine parse(int argc, char *argv[]);

    bool exitsAtOnce() const { return action != Action::run; }
    int exitCode() const { return action == Action::usageError ? kUsageErrorCode : 0; }
    // Prints the message to the right stream and gives the exit code.
    int report() const;

    // Quillon needs a graphical session. When neither DISPLAY nor WAYLAND_DISPLAY is set and
    // no platform was chosen (-platform, -display, QT_QPA_PLATFORM), the line to write to
    // standard error before exiting with kNoDisplayExitCode; empty otherwise (a chosen
    // platform is left to Qt).
    QString missingDisplayMessage(const QProcessEnvironment &environment) const;

    // Whether an X server answers on the display (a display name as in DISPLAY; empty: none
    // named), as Qt's xcb platform would connect to it. True when that cannot be told.
    static bool xServerAnswers(const QString &display);
    // Whether something accepts a connection on the Unix socket at the path, as a Wayland
    // compositor does on its socket. Whether it speaks Wayland is not asked.
    static bool waylandSocketAnswers(const QString &socketPath);
    // Whether one of the folders holds a Qt platform plugin with the key (as in -platform).
    static bool platformPluginInstalled(const QString &key, const QStringList &folders);
    // The folders in which Qt looks for platform plugins: -platformpluginpath, else
    // QT_QPA_PLATFORM_PLUGIN_PATH, then the "platforms" folders of QT_PLUGIN_PATH, of Qt's
    // installation and beside the program.
    QStringList platformPluginFolders(const QProcessEnvironment &environment) const;

    // Walks the platforms that Qt will try, in its order (-platform, else QT_QPA_PLATFORM,
    // else Wayland first when WAYLAND_DISPLAY is set or XDG_SESSION_TYPE is "wayland", then
    // xcb): a Wayland platform that can be used (its socket answers and its plugin is
    // installed) or any platform other than xcb ends the walk and leaves the start to Qt.
    // When the walk reaches xcb and no X server answers on the display (-display, else
    // DISPLAY), the line to write to standard error before exiting with kNoDisplayExitCode,
    // where Qt would abort; it names the Wayland display that could not be used too. Empty
    // otherwise.
    QString unreachableDisplayMessage(const QProcessEnvironment &environment, const DisplayProbes &probes) const;
    QString unreachableDisplayMessage(const QProcessEnvironment &environment) const;

    // missingDisplayMessage(), else unreachableDisplayMessage(): what keeps the program from
    // opening its windows, or empty.
    QString displayProblem(const QProcessEnvironment &environment) const;
};

// What the display check asks of the system: the real questions by default, stand-ins in tests.
struct DisplayProbes
{
    std::function<bool(const QString &display)> xServerAnswers = CommandLine::xServerAnswers;
    std::function<bool(const QString &socketPath)> waylandSocketAnswers = CommandLine::waylandSocketAnswers;
    std::function<bool(const QString &key, const QStringList &folders)> platformPluginInstalled =
        CommandLine::platformPluginInstalled;
};

} // namespace Orvane
