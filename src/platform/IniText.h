#pragma once

#include <QByteArray>
#include <QVariantMap>

namespace Platform {

// The text of an INI settings file holding these settings, as QSettings (IniFormat) writes it
// and reads it back: a key "group/name" goes under the section [group], a key without "/"
// under [General]; the [General] section comes first, then the others by name, and the keys of
// a section by name. Values are written in QSettings' notation ("@ByteArray(…)", quoting and
// escapes), so a file written from this text reads back as the same settings.
QByteArray iniText(const QVariantMap &settings);

} // namespace Platform
