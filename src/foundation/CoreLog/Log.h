#pragma once

#include "foundation/LogDesign.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace CoreLog {

// The live logger of the media store and playback: lines go to this run's log file
// and also to standard output.
// Static only; safe to call from any thread. Its first-use time and first-write flag are
// its own, apart from the other live logger's.
class Log
{
public:
    using Level = LogDesign::Level;

    Log() = delete;

    // Appends "<screen index or G> | <marker> | <message>" to the log file. Never fails
    // towards the caller; without a log file it prints only an error line to standard output.
    static void writeLog(const QString &message, const Level &level, std::optional<qint64> screenIndex = std::nullopt);
    // This run's log file in the logs folder (named by this logger's first-use time).
    static std::optional<QUrl> logFileURL();
    // The "logs" folder in the user's documents folder, created when missing.
    static std::optional<QUrl> logsDirectory();

    // This logger's state (tests set its clock and documents folder).
    static LogDesign::Copy &copy();
};

} // namespace CoreLog
