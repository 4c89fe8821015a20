#include "pairing/ChannelAuthenticationCoordinator.h"

#include "foundation/Logs/Log.h"
#include "pairing/Console.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QDateTime>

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
    if (std::optional<QList<Channel>> channels = Channel::listFromJson(*stored)) {
        setPairedChannels(std::move(*channels));
        return;
    }
    // A stored list that does not decode keeps the channels that still read; the value as it
    // was is kept under a key of its own before the list is written back. When the settings
    // cannot be saved, neither is written and the stored value stays as it is.
    const std::optional<QString> copyKey = keepDamagedValue(*stored);
    QList<Channel> recovered = Channel::recoverListFromJson(*stored);
    const QString kept = QStringLiteral("The stored list of paired channels could not be read as a whole; kept %1 of "
                                        "its channels")
                             .arg(recovered.size());
    const QString warning = copyKey
        ? kept + QStringLiteral(", and its stored value as \"%1\" in %2.").arg(*copyKey, m_defaults.fileName())
        : kept + QStringLiteral(". Its stored value could not be copied aside, since the settings cannot be saved; "
                                "it stays unchanged in %1.")
                     .arg(m_defaults.fileName());
    Logs::Log::writeLog(warning, Logs::Log::Level::warning());
    printLine(warning);
    setPairedChannels(std::move(recovered));
}

std::optional<QString> ChannelAuthenticationCoordinator::keepDamagedValue(const QByteArray &stored)
{
    const QString stem = kStorageKey + QStringLiteral(".damaged-")
        + Platform::Clock::system().now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString key = stem;
    for (int n = 2; m_defaults.contains(key); ++n)
        key = stem + QLatin1Char('-') + QString::number(n);
    if (!m_defaults.setData(key, stored))
        return std::nullopt;
    return key;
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
