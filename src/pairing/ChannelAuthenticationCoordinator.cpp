#include "pairing/ChannelAuthenticationCoordinator.h"

#include "foundation/Logs/Log.h"
#include "pairing/Console.h"
#include "platform/Clock.h"
#include "platform/LogQuote.h"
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
    reportMisplacedList();
    const QVariant stored = m_defaults.value(kStorageKey);
    if (!stored.isValid())
        return; // nothing stored: start empty, write nothing
    if (stored.typeId() == QMetaType::QByteArray) {
        if (std::optional<QList<Channel>> channels = Channel::listFromJson(stored.toByteArray())) {
            setPairedChannels(std::move(*channels));
            return;
        }
    }
    // A stored list that does not decode, or a value that is not data at all (a settings file
    // that ends inside the list reads as a text), keeps the channels that still read; the value
    // as it was is kept under a key of its own before the list is written back, and the settings
    // file as it was read beside it (a damaged list can take the lines after it into its value).
    // When the settings cannot be saved, neither is written and the stored value stays as it is.
    m_defaults.keepFileAsRead();
    const std::optional<QString> copyKey = keepDamagedValue(stored);
    QList<Channel> recovered = Channel::recoverListFromJson(bytesOfStoredValue(stored));
    const QString kept = QStringLiteral("The stored list of paired channels could not be read as a whole; kept %1 of "
                                        "its channels")
                             .arg(recovered.size());
    QString warning = copyKey
        ? kept + QStringLiteral(", and its stored value as \"%1\" in %2.").arg(*copyKey, m_defaults.fileName())
        : kept + QStringLiteral(". Its stored value could not be copied aside, since the settings cannot be saved; "
                                "it stays unchanged in %1.")
                     .arg(m_defaults.fileName());
    if (const QString file = m_defaults.fileKeptAsRead(); copyKey && !file.isEmpty())
        warning += QStringLiteral(" The settings file as it was read is kept in %1.").arg(file);
    warn(warning);
    setPairedChannels(std::move(recovered));
}

QByteArray ChannelAuthenticationCoordinator::bytesOfStoredValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    // A data value is stored as "@ByteArray(...)", its bytes as Latin-1 characters; a file that
    // ends before the closing ")" gives the text with that prefix.
    static const QString dataPrefix = QStringLiteral("@ByteArray(");
    const bool list = value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
    const QString text = list ? value.toStringList().join(QLatin1Char(',')) : value.toString();
    if (text.startsWith(dataPrefix))
        return text.mid(dataPrefix.size()).toLatin1();
    return text.toUtf8();
}

void ChannelAuthenticationCoordinator::reportMisplacedList()
{
    // A line of the settings file that is no setting (a section header cut off, "[broken")
    // moves the settings after it into a section of that name, the list among them. Once the
    // file is written anew the list stays in that section, beside any list paired since.
    const QStringList keys = m_defaults.allKeys();
    for (const QString &key : keys) {
        if (!key.endsWith(QLatin1Char('/') + kStorageKey))
            continue;
        const QString section = Platform::quoteForLog(key.chopped(kStorageKey.size() + 1));
        if (keys.contains(kStorageKey)) {
            warn(QStringLiteral("Another stored list of paired channels stands under [%2] in %1, apart from the list "
                                "in use: a line before it that was no setting put it there, so its channels are not "
                                "shown. It stays there in the file.")
                     .arg(m_defaults.fileName(), section));
        } else {
            warn(QStringLiteral("The stored list of paired channels was not found where it belongs in %1: a line "
                                "before it that is no setting put it under [%2], so no paired channel is shown. It "
                                "stays there in the file.")
                     .arg(m_defaults.fileName(), section));
        }
        return;
    }
}

void ChannelAuthenticationCoordinator::warn(const QString &warning)
{
    Logs::Log::writeLog(warning, Logs::Log::Level::warning());
    printLine(warning);
}

std::optional<QString> ChannelAuthenticationCoordinator::keepDamagedValue(const QVariant &stored)
{
    const QString key = Platform::timeStampedName(kStorageKey + QStringLiteral(".damaged-"),
                                                  [this](const QString &name) { return m_defaults.contains(name); });
    if (!m_defaults.setValue(key, stored))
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
