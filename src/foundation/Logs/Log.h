#pragma once

#include "foundation/LogDesign.h"

namespace Logs {

// The live logger of the application shell: lines go to this run's log file. Static only;
// safe to call from any thread. Its first-use time and first-write flag are its own, apart
// from the other live logger's (see LogDesign::StaticLog for the operations).
class Log : public LogDesign::StaticLog<Log, /*EchoToStandardOutput=*/false>
{
};

} // namespace Logs
