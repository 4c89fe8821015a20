#pragma once

// Settings of the build overridden in tests through their environment variables
// (QUILLON_<UPPER_SNAKE_KEY>), read again at once.

#include "platform/BuildSettings.h"

#include <QByteArray>
#include <QString>

namespace QuillonTest {

// Sets the setting to the value (an empty value too) for this process.
inline void setBuildSetting(const QString &key, const QByteArray &value)
{
    qputenv(Platform::BuildSettings::environmentName(key).toLatin1().constData(), value);
    Platform::BuildSettings::shared().reload();
}

// Removes the override: the setting has its configured value again.
inline void clearBuildSetting(const QString &key)
{
    qunsetenv(Platform::BuildSettings::environmentName(key).toLatin1().constData());
    Platform::BuildSettings::shared().reload();
}

// Sets the setting for the scope, and removes the override at its end.
class ScopedBuildSetting
{
public:
    ScopedBuildSetting(const QString &key, const QByteArray &value) : m_key(key) { setBuildSetting(key, value); }
    ~ScopedBuildSetting() { clearBuildSetting(m_key); }

    ScopedBuildSetting(const ScopedBuildSetting &) = delete;
    ScopedBuildSetting &operator=(const ScopedBuildSetting &) = delete;

private:
    QString m_key;
};

} // namespace QuillonTest
