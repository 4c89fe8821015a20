#pragma once

#include <QString>

namespace Platform {
class UserDefaults;
}

namespace Orvane {

// Has a failure to save the user's settings reported on the terminal's standard error (the
// log takes standard error over once it starts) and in the log, as a warning: once for the
// failures that follow one another (see Platform::UserDefaults). Gives
// the sentence to report when the settings could not be read at start, or were read only in
// part; empty when they were read whole.
QString watchUserSettings(Platform::UserDefaults &defaults);

} // namespace Orvane
