#pragma once

#include <QString>

namespace Platform {
class UserDefaults;
}

namespace Orvane {

// Has a failure to save the user's settings reported on the terminal's standard error (the
// log takes standard error over once it starts) and in the log, as a warning, once. Gives
// the sentence to report when the settings could not be read at start; empty when they were.
QString watchUserSettings(Platform::UserDefaults &defaults);

} // namespace Orvane
