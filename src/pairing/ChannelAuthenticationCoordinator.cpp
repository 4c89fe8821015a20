#include "pairing/ChannelAuthenticationCoordinator.h"

#include "platform/UserDefaults.h"


namespace Authentication {

ChannelAuthenticationCoordinator &ChannelAuthenticationCoordinator::shared()
{
    // Lives until the process ends; never parented, never deleted behind a caller's back.
    static ChannelAuthenticationCoordinator *instance =
        new ChannelAuthenticationCoordinator(Platform::UserDefaults::standard());
    return *instance;
}

ChannelAuthenticationCoordinator::ChannelAuthenticationCoordinator(Platform::UserDefaults &defaults,
                                                                   QObject *parent)
    : QObject(parent), m_defaults(defaults)
{
    const std::optional<QByteArray> stored = m_defaults.data(kStorageKey);
    if (!stored)
        return; // nothing stored (or a value of another kind): start empty, write nothing
    // A stored list that does not decode becomes an empty list, written back below.
    setPairedChannels(Channel::listFromJson(*stored).value_or(QList<Channel>()));
}

void ChannelAuthenticationCoordinator::setPairedChannels(QList<Channel> channels)
{
    m_pairedChannels = std::move(channels);
    savePairedChannels();
    emit pairedChannelsChanged();
}

void ChannelAuthenticationCoordinator::modifyPairedChannels(const std::function<void(QList<Channel> &)> &change)
{
    change(m_pairedChannels);
    savePairedChannels();
    emit pairedChannelsChanged();
}

QStringList ChannelAuthenticationCoordinator::channelNames() const
{
    QStringList names;
    names.reserve(m_pairedChannels.size());
    for (const Channel &channel : m_pairedChannels)
        names.append(channel.name);
    return names;
}

void ChannelAuthenticationCoordinator::append(const QString &name)
{
    modifyPairedChannels([&](QList<Channel> &channels) { channels.append(Channel{name}); });
}

bool ChannelAuthenticationCoordinator::removeFirst(const QString &name)
{
    for (qsizetype i = 0; i < m_pairedChannels.size(); ++i) {
        if (sameChannelName(m_pairedChannels.at(i).name, name)) {
            modifyPairedChannels([i](QList<Channel> &channels) { channels.removeAt(i); });
            return true;
        }
    }
    return false;
}

bool ChannelAuthenticationCoordinator::contains(const QString &name) const
{
    for (const Channel &channel : m_pairedChannels) {
        if (sameChannelName(channel.name, name))
            return true;
    }
    return false;
}

void ChannelAuthenticationCoordinator::savePairedChannels()
{
    m_defaults.setData(kStorageKey, Channel::listToJson(m_pairedChannels));
}

} // namespace Authentication
