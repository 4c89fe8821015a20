#pragma once

#include "foundation/LogDesign.h"

namespace CoreLog {

// The live logger of the media store and playback: lines go to this run's log file and
// also to standard output. Static only; safe to call from any thread. Its first-use time
// and first-write flag are its own, apart from the other live logger's (see
// LogDesign::StaticLog for the operations).
class Log : public LogDesign::StaticLog<CoreLog::Log, /*EchoToStandardOutput=*/true>
{
};

} // namespace CoreLog
