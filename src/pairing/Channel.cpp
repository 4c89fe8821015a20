#include "pairing/Channel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace Authentication {

namespace {
const QString kNameKey = QStringLiteral("name");
}

std::optional<Channel> Channel::fromJson(const QJsonObject &object)
{
    const QJsonValue name = object.value(kNameKey);
    if (!name.isString())
        return std::nullopt;
    return Channel{name.toString()};
}

QJsonObject Channel::toJson() const
{
    return QJsonObject{{kNameKey, name}};
}

std::optional<QList<Channel>> Channel::listFromJson(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Channel> channels;
    const QJsonArray array = document.array();
    channels.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return std::nullopt;
        const std::optional<Channel> channel = fromJson(element.toObject());
        if (!channel)
            return std::nullopt;
        channels.append(*channel);
    }
    return channels;
}

QByteArray Channel::listToJson(const QList<Channel> &channels)
{
    QJsonArray array;
    for (const Channel &channel : channels)
        array.append(channel.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QString Channel::normalizedName() const
{
    return name.normalized(QString::NormalizationForm_C);
}

bool sameChannelName(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool operator==(const Channel &a, const Channel &b)
{
    return sameChannelName(a.name, b.name);
}

size_t qHash(const Channel &channel, size_t seed)
{
    return qHash(channel.normalizedName(), seed);
}

} // namespace Authentication
