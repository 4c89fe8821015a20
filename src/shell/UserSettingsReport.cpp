/*
 * Sends each problem the settings store reports to standard error and to the log as a warning,
 * then returns the store's read problem.
 */
#include "shell/UserSettingsReport.h"

#include "foundation/LogDesign.h"
#include "foundation/Logs/Log.h"
#include "platform/UserDefaults.h"

namespace Orvane {

QString watchUserSettings(Platform::UserDefaults &defaults)
{
    defaults.setProblemReporter([](const QString &problem) {
        LogDesign::writeStartingStandardError(problem);
        Logs::Log::writeLog(problem, Logs::Log::Level::warning());
    });
    return defaults.readProblem();
}

} // namespace Orvane
