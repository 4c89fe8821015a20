#pragma once

#include <QString>
#include <QStringList>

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

    Action action = Action::run;
    // What to print before exiting: the help or version text (standard output), or the
    // error with a hint (standard error). Empty for `run`.
    QString message;

    // arguments[0] is the program.
    static CommandLine parse(const QStringList &arguments);
    static CommandLine parse(int argc, char *argv[]);

    bool exitsAtOnce() const { return action != Action::run; }
    int exitCode() const { return action == Action::usageError ? kUsageErrorCode : 0; }
    // Prints the message to the right stream and gives the exit code.
    int report() const;
};

} // namespace Orvane
