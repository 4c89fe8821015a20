#pragma once

#include <QString>
#include <functional>

namespace Authentication {

// The pairing code reports its failures as lines on standard output. Never pass a secret.
void printLine(const QString &line);

// Replaces where printed lines go (tests capture them); an empty function restores
// standard output. Safe from any thread.
void setPrintSink(std::function<void(const QString &)> sink);

} // namespace Authentication
