#pragma once

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace Platform {

// The user's settings: a persistent INI file (QSettings' format) plus an in-memory registration
// domain. Registered defaults answer reads of keys that were never written, and are never
// written themselves. Values of kind data (QByteArray) are told apart from text.
// Every change is written to the file at once, merged over what the file holds then (a change
// made to the file by hand while Quillon runs stays, unless the same key was changed). The file
// is written whole or not at all: a new file is put in place of the old one only once all of it
// is on the disk, so a full disk leaves the file as it was. A change that cannot be written stays
// in memory (and is written with the next change that can be, or by saveUnsavedChanges), and the
// first failure is reported once, naming the file and why (once more when a later failure
// follows a write that went through). A file that could not be read when this object was made
// is never written by it: what it holds was not read, so its changes stay in memory for the
// rest of the run. Safe to use from any thread.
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
    // be read (the file or its folder refuses reading, the file is a folder...; that file is then
    // left as it is for the whole run), or that they were read only in part (a line of the file
    // is no setting; what did read is used, and the first write drops such lines, after a copy of
    // the file as it was read is kept beside it, once, under the name given here). Empty when
    // they were read whole or when nothing is stored yet.
    QString readProblem() const;

    // Asks that the file as it was read when this object was made be kept beside it before the
    // next write that can go to it (once per run; the same copy as for a file read in part), for
    // a value in it that did not read as what it should be. Gives the name of that copy; empty
    // when no file was read.
    QString keepFileAsRead();
    // Where the file as it was read has been kept in this run; empty while no copy is made.
    QString fileKeptAsRead() const;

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
    // Writes the changes that an earlier write could not save, if there are any (at quit: the
    // file may have become writable since). True when nothing is left unsaved.
    bool saveUnsavedChanges();
    QString fileName() const;

private:
    // What identifies the file as it stood when it was last read or written here.
    struct FileStamp
    {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0; // nanoseconds since the epoch
        bool operator==(const FileStamp &) const = default;
    };
    static FileStamp stampOf(const QString &path);

    QVariant lookup(const QString &key) const;
    // A change of the run: read at once, and written to the file with the next save.
    void setLocked(const QString &key, const QVariant &value);
    void removeLocked(const QString &key);
    // Makes the change under the mutex and writes the settings file; false when the file does
    // not hold it, and the first failure of a run of them is reported.
    bool write(const std::function<void()> &change);
    // Writes the changes not yet in the file over what the file holds now; empty when the file
    // holds them, else why not.
    QString saveLocked();
    // Before a write after a partial read (or after keepFileAsRead): the file as it was read,
    // copied beside it once, when the file can be written (a file that cannot be written stays
    // as it is, so no copy is needed yet). A failure to copy adds a report (once) and is tried
    // again at the next write.
    void copyFileAsRead(QStringList &reports);

    mutable QMutex m_mutex;
    const QString m_path;
    QVariantMap m_values;                             // the run's settings
    QMap<QString, std::optional<QVariant>> m_pending; // changes not in the file yet (none: removed)
    QVariantMap m_inFile;                             // what the file held when last read or written
    FileStamp m_fileStamp;                            // and how it stood then
    QVariantMap m_registered;
    QString m_readProblem;
    // The file could not be read: its settings live in memory only, and the file is never written.
    bool m_unreadFile = false;
    QByteArray m_asRead;       // the file as it was read
    QString m_asReadCopyPath;  // where it is to be kept; empty when there is nothing to copy (any more)
    QString m_asReadKeptPath;  // where it has been kept
    bool m_asReadCopyFailureReported = false;
    bool m_failureReported = false;
    std::function<void(const QString &)> m_reporter;
};

} // namespace Platform
