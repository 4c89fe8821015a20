#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace Platform {

// The user's settings: a persistent QSettings file plus an in-memory registration domain.
// Registered defaults answer reads of keys that were never written, and are never
// written themselves. Values of kind data (QByteArray) are told apart from text.
// Every change is written to the file at once; a change that cannot be written stays in
// memory for the rest of the run (and is written with the next change that can be), and the
// first failure is reported once, naming the file and why (once more when a later failure
// follows a write that went through). Safe to use from any thread.
class UserDefaults
{
public:
    // The user's settings file: $XDG_CONFIG_HOME/Quillon/Quillon.conf.
    static UserDefaults &standard();

    // A settings object over the given INI file (tests, tools).
    explicit UserDefaults(const QString &filePath);

    // Where a failure to save goes: one sentence naming the file and the reason, given once
    // per object (from the thread that wrote). Without a reporter it goes to standard error.
    void setProblemReporter(std::function<void(const QString &)> reporter);

    // What went wrong reading the stored settings when this object was made: why they could not
    // be read (the file or its folder refuses reading, the file is a folder...), or that they
    // were read only in part (a line of the file is no setting; what did read is used, and the
    // first write drops such lines, after a copy of the file as it was read is kept beside it,
    // once, under the name given here). Empty when they were read whole or when nothing is
    // stored yet.
    QString readProblem() const;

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

    // Each write returns whether the settings file holds it (with every earlier change that
    // had not been written), judged by that write alone.
    bool setValue(const QString &key, const QVariant &value);
    bool setData(const QString &key, const QByteArray &data);
    bool remove(const QString &key);
    // Removes every stored key (the registration domain stays).
    bool removeAll();
    QStringList allKeys() const;
    bool sync();
    QString fileName() const;

private:
    QVariant lookup(const QString &key) const;
    // Makes the change under the mutex and writes the settings file; false when the file does
    // not hold it, and the first failure of a run of them is reported.
    bool write(const std::function<void()> &change);
    // Before the first write after a partial read: the file as it was read, copied beside it
    // once. A failure to copy adds a report (once) and is tried again at the next write.
    void keepFileAsRead(QStringList &reports);

    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
    QString m_readProblem;
    QByteArray m_asRead;       // the file as it was read, when it was read only in part
    QString m_asReadCopyPath;  // where it is to be kept; empty when there is nothing to copy (any more)
    bool m_asReadCopyFailureReported = false;
    bool m_failureReported = false;
    std::function<void(const QString &)> m_reporter;
};

} // namespace Platform
