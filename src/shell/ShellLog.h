#pragma once

#include "foundation/Logs/Log.h"

#include <QString>
#include <optional>

namespace Orvane {

// An information line of the application shell, with the screen index when there is one.
inline void trace(const QString &message, std::optional<qint64> screenIndex = std::nullopt)
{
    Logs::Log::writeLog(message, Logs::Log::Level::info(), screenIndex);
}

} // namespace Orvane
