#include "pairing/Channel.h"

#include "pairing/JsonRecords.h"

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
    return JsonRecords::list<Channel>(data);
}

QByteArray Channel::listToJson(const QList<Channel> &channels)
{
    return JsonRecords::encodeList(channels);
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
