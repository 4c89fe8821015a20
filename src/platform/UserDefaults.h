#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace Platform {

// The user's settings: a persistent QSettings file plus an in-memory registration domain.
// Registered defaults answer reads of keys that were never written, and are never
// written themselves. Values of kind data (QByteArray) are told apart from text.
// Safe to use from any thread.
class UserDefaults
{
public:
    // The user's settings file: $XDG_CONFIG_HOME/Quillon/Quillon.conf.
    static UserDefaults &standard();

    // A settings object over the given INI file (tests, tools).
    explicit UserDefaults(const QString &filePath);

    void registerDefaults(const QVariantMap &defaults);

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant value(const QString &key) const;
    // True only for keys stored in the file (registered defaults do not count).
    bool contains(const QString &key) const;

    // Typed reads: stored value, else registered default, else the fallback.
    bool boolValue(const QString &key, bool fallback = false) const;
    double doubleValue(const QString &key, double fallback = 0.0) const;
    std::optional<QString> string(const QString &key) const;   // only a stored/registered text
    std::optional<QByteArray> data(const QString &key) const;  // only a stored/registered data value

    void setValue(const QString &key, const QVariant &value);
    void setData(const QString &key, const QByteArray &data);
    void remove(const QString &key);
    // Removes every stored key (the registration domain stays).
    void removeAll();
    QStringList allKeys() const;
    void sync();
    QString fileName() const;

private:
    QVariant lookup(const QString &key) const;

    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};

} // namespace Platform
