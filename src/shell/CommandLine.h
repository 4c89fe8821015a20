#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QProcessEnvironment;

namespace Orvane {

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

    // When Qt is to use X11 (-platform xcb or QT_QPA_PLATFORM=xcb; or no platform named,
    // with -display, or with DISPLAY set and WAYLAND_DISPLAY not) and no X server answers on
    // the display (-display, else DISPLAY), the line to write to standard error before
    // exiting with kNoDisplayExitCode, where Qt would abort; empty otherwise.
    QString unreachableDisplayMessage(const QProcessEnvironment &environment,
                                      const std::function<bool(const QString &)> &answers = xServerAnswers) const;

    // missingDisplayMessage(), else unreachableDisplayMessage(): what keeps the program from
    // opening its windows, or empty.
    QString displayProblem(const QProcessEnvironment &environment) const;
};

} // namespace Orvane
