#pragma once

#include <QHash>
#include <QJsonValue>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace Platform {

// Settings of the build: service addresses, keys and gateway bases. Read-only for the
// application. Values come, later ones winning, from
//   1. the compiled defaults: every JSON object file in the resource folder :/quillon/config/
//      (one file per subsystem; keys are unique across files),
//   2. the override file named by the environment variable QUILLON_CONFIG, else
//      $XDG_CONFIG_HOME/Quillon/build-settings.json when it exists (a JSON object),
//   3. environment variables QUILLON_<KEY>, where <KEY> is the key in upper snake case
//      (orvaneApiBase -> QUILLON_ORVANE_API_BASE).
// Every setting is declared once, with the kind of its value (kindOf()), in BuildSettings.cpp;
// its compiled default lives in config/. An unknown key reads as the empty text. What is
// wrong with the override file or a value (no such file, a folder, invalid JSON, a key that
// is no setting, a value not of its setting's kind, plain http to another computer) is
// written to standard error as it is read and kept in problems(), each naming the file and
// key or the variable; the file or the value is left out, so the setting keeps its default
// (plain http to another computer is kept, and refused where it would be fetched). Safe to
// read from any thread.
class BuildSettings
{
public:
    enum class Kind {
        text,          // any text (a JSON string)
        byteCount,     // a whole number of bytes, 0 or more: a JSON number, or a text that reads as one
                       // ("8589934592", also "8e9" or "1.5e3", which are whole)
        graphicsPath,  // "auto", "opengl" or "software" in any case, or empty (auto)
        address,       // empty (unset), or an absolute http or https URL
        socketAddress, // empty (unset), or an absolute http, https, ws or wss URL
    };

    static BuildSettings &shared();

    // The declared kind of a setting; none for a key that is no setting of the build.
    static std::optional<Kind> kindOf(const QString &key);
    // Every declared setting, sorted.
    static QStringList keys();
    // Why the value is not one of the kind, as a clause ("it is the number 42, not a text");
    // empty when it is. A variable's value is given as a JSON string.
    static QString valueFault(Kind kind, const QJsonValue &value);
    // The count of a byteCount value; none when the text is not one.
    static std::optional<qint64> byteCount(const QString &text);

    QString value(const QString &key) const;
    QUrl url(const QString &key) const;
    bool contains(const QString &key) const;

    // Reads all sources again (tests change the environment, then reload).
    void reload();

    // What was wrong with the settings when they were last read, one sentence each.
    QStringList problems() const;
    // The QUILLON_<KEY> environment variables set now that override a setting, sorted (not
    // QUILLON_CONFIG, nor variables of the scripts that name no setting).
    QStringList overridingEnvironment() const;

    static QString environmentName(const QString &key);

private:
    BuildSettings();
    mutable QMutex m_mutex;
    QHash<QString, QString> m_values;
    QStringList m_problems;
};

} // namespace Platform
