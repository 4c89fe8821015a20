#include "pairing/Channel.h"

#include "pairing/JsonRecords.h"

namespace Authentication {

namespace {

const QString kNameKey = QStringLiteral("name");

bool isJsonWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The end (one past the last byte) of the JSON value that starts at `from`, found by its
// brackets and strings alone; none when the text ends before the value does.
std::optional<qsizetype> endOfValue(const QByteArray &data, qsizetype from)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = from; i < data.size(); ++i) {
        const char c = data.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            else
                continue;
            if (depth == 0 && !inString)
                return i + 1;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            ++depth;
            break;
        case '}':
        case ']':
            if (depth == 0)
                return i; // a scalar that ends the array
            if (--depth == 0)
                return i + 1;
            break;
        case ',':
            if (depth == 0)
                return i;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

} // namespace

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

QList<Channel> Channel::recoverListFromJson(const QByteArray &data)
{
    QList<Channel> channels;
    qsizetype at = 0;
    while (at < data.size() && isJsonWhitespace(data.at(at)))
        ++at;
    if (at >= data.size() || data.at(at) != '[')
        return channels;
    ++at;
    while (at < data.size()) {
        const char c = data.at(at);
        if (isJsonWhitespace(c) || c == ',') {
            ++at;
            continue;
        }
        if (c == ']')
            break;
        // Each element is read on its own, so a broken one cannot take its neighbours along.
        const std::optional<qsizetype> end = endOfValue(data, at);
        QJsonParseError error{};
        const QJsonDocument element = end && *end > at
            ? QJsonDocument::fromJson('[' + data.mid(at, *end - at) + ']', &error)
            : QJsonDocument();
        if (!end || *end == at || error.error != QJsonParseError::NoError) {
            // Not JSON: the next object after the element's first byte is where a channel can
            // start again (a "{" inside a name cannot start one: the name's quotes are escaped).
            at = data.indexOf('{', at + 1);
            if (at < 0)
                break;
            continue;
        }
        const QJsonValue value = element.array().first();
        if (const std::optional<Channel> channel = value.isObject() ? fromJson(value.toObject()) : std::nullopt)
            channels.append(*channel);
        at = *end;
    }
    return channels;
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
