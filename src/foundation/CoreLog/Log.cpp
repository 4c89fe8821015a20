/*
 * Routes CoreLog::Log's static calls to one logger copy, built on first use with echoing to
 * standard output switched on.
 */
#include "foundation/CoreLog/Log.h"

namespace CoreLog {

LogDesign::Copy &Log::copy()
{
    static LogDesign::Copy instance(/*echoToStandardOutput=*/true);
    return instance;
}

void Log::writeLog(const QString &message, const Level &level, std::optional<qint64> screenIndex)
{
    copy().writeLog(message, level, screenIndex);
}

std::optional<QUrl> Log::logFileURL()
{
    return copy().logFileURL();
}

std::optional<QUrl> Log::logsDirectory()
{
    return copy().logsDirectory();
}

} // namespace CoreLog
