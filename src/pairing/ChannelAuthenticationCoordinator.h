#pragma once

#include "pairing/Channel.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace Platform {
class UserDefaults;
}

namespace Authentication {

// The channels the user has paired, in pairing order, shared by the whole application
// and kept in the user settings under "pairedChannels". Every change is published
// (pairedChannelsChanged) and stored at once. A stored list that does not read as a whole,
// or a stored value that is not data, is not thrown away: its channels that still read are
// kept, its stored value is copied to a key of its own, the settings file as it was read is
// kept beside it, and a warning names both (or says that no copy could be written). A list
// that a damaged line of the settings file moved into a section of its own is named in a
// warning at every start while it stands there. Main thread only.
class ChannelAuthenticationCoordinator : public QObject
{
    Q_OBJECT
    // Names in pairing order (the same name may occur more than once).
    Q_PROPERTY(QStringList channelNames READ channelNames NOTIFY pairedChannelsChanged)
    Q_PROPERTY(int count READ count NOTIFY pairedChannelsChanged)

public:
    static inline const QString kStorageKey = QStringLiteral("pairedChannels");

    // The process-wide coordinator over Platform::UserDefaults::standard(), created on first use.
    static ChannelAuthenticationCoordinator &shared();

    // A coordinator over the given settings; loads the stored list (tests use their own settings).
    explicit ChannelAuthenticationCoordinator(Platform::UserDefaults &defaults, QObject *parent = nullptr);

    const QList<Channel> &pairedChannels() const { return m_pairedChannels; }
    // Replaces the list: published once and stored.
    void setPairedChannels(QList<Channel> channels);
    // One in-place change of the list (append, remove...): published once and stored.
    void modifyPairedChannels(const std::function<void(QList<Channel> &)> &change);

    QStringList channelNames() const;
    int count() const { return int(m_pairedChannels.size()); }

    // Appends a channel of that name, unchanged (no trimming, duplicates allowed).
    Q_INVOKABLE void append(const QString &name);
    // Removes the first channel, in pairing order, whose name equals `name` (NFC-normalised
    // comparison). False, and nothing changes, when there is none.
    Q_INVOKABLE bool removeFirst(const QString &name);
    // True when a channel of that name is paired.
    Q_INVOKABLE bool contains(const QString &name) const;

    // Stores the current list under "pairedChannels" as a compact JSON array.
    void savePairedChannels();

signals:
    void pairedChannelsChanged();

private:
    // Stores a copy of a damaged stored list under "pairedChannels.damaged-<UTC time>" (a
    // number added when that key is taken) and gives the key; none when the settings file
    // could not be written.
    std::optional<QString> keepDamagedValue(const QVariant &stored);
    // The bytes of a stored value, data or not, for reading what channels it still holds.
    static QByteArray bytesOfStoredValue(const QVariant &value);
    // Warns when a list stands in a section of its own, whether or not one is stored where it
    // belongs.
    void reportMisplacedList();
    // To the log and to standard output.
    static void warn(const QString &warning);

    Platform::UserDefaults &m_defaults;
    QList<Channel> m_pairedChannels;
};

} // namespace Authentication
