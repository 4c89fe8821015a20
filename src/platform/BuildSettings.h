#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QUrl>

namespace Platform {

// Settings of the build: service addresses, keys and gateway bases. Read-only for the
// application. Values come, later ones winning, from
//   1. the compiled defaults: every JSON object file in the resource folder :/quillon/config/
//      (one file per subsystem; keys are unique across files),
//   2. the override file named by the environment variable QUILLON_CONFIG, else
//      $XDG_CONFIG_HOME/Quillon/build-settings.json when it exists (a JSON object),
//   3. environment variables QUILLON_<KEY>, where <KEY> is the key in upper snake case
//      (orvaneApiBase -> QUILLON_ORVANE_API_BASE).
// An unknown key reads as the empty text. Safe to read from any thread.
class BuildSettings
{
public:
    static BuildSettings &shared();

    QString value(const QString &key) const;
    QUrl url(const QString &key) const;
    bool contains(const QString &key) const;

    // Reads all sources again (tests change the environment, then reload).
    void reload();

    static QString environmentName(const QString &key);

private:
    BuildSettings();
    mutable QMutex m_mutex;
    QHash<QString, QString> m_values;
};

} // namespace Platform
