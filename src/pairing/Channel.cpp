#include "pairing/Channel.h"

#include "pairing/JsonRecords.h"

#include <QByteArrayView>
#include <algorithm>
#include <limits>
#include <vector>

namespace Authentication {

namespace {

const QString kNameKey = QStringLiteral("name");

bool isJsonWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the JSON values of a text end, for a value starting at any byte, read by the rules of
// QJsonDocument::fromJson (its nesting limit, its number and escape forms, strict UTF-8 in
// strings). Every object and array of the text is read once, from the last to the first, each
// nested one taken from what was found for it, so values that start inside one another
// (unclosed or nested brackets, strings full of them) are not read again: a byte is passed over
// by at most two of these readings, one outside strings and one inside (outside strings a
// reading stops at a backslash, so two that disagree on strings never come to agree). Positions
// are kept as Pos, 32 bits wherever the text fits.
template<typename Pos>
class JsonValueEnds
{
public:
    explicit JsonValueEnds(QByteArrayView text)
        : text(text), ends(size_t(text.size()), -1), heights(size_t(text.size()), 0)
    {
        for (qsizetype at = text.size() - 1; at >= 0; --at) {
            if (text[at] == '{' || text[at] == '[')
                readContainer(at);
        }
    }

    // The end (one past the last byte) of the value that starts at `from`; none when it does
    // not read.
    std::optional<qsizetype> valueEnd(qsizetype from) const
    {
        switch (byte(from)) {
        case '{':
        case '[':
            return ends[size_t(from)] < 0 ? std::nullopt : std::optional<qsizetype>(ends[size_t(from)]);
        case '"':
            return stringEnd(from + 1);
        case 'n':
            return literalEnd(from, "null");
        case 't':
            return literalEnd(from, "true");
        case 'f':
            return literalEnd(from, "false");
        default:
            return numberEnd(from);
        }
    }

    qsizetype skipSpace(qsizetype from) const
    {
        while (from < text.size() && isJsonWhitespace(text[from]))
            ++from;
        return from;
    }

    char byte(qsizetype at) const { return at < text.size() ? text[at] : '\0'; }

private:
    // The reader's limit on nested objects and arrays, less the one that wraps an element.
    static constexpr int kMaxHeight = 1023;

    void readContainer(qsizetype from)
    {
        const char close = text[from] == '{' ? '}' : ']';
        int height = 0;
        qsizetype at = skipSpace(from + 1);
        if (byte(at) != close) {
            for (;;) {
                if (close == '}') {
                    const std::optional<qsizetype> key = byte(at) == '"' ? stringEnd(at + 1) : std::nullopt;
                    if (!key)
                        return;
                    at = skipSpace(*key);
                    if (byte(at) != ':')
                        return;
                    at = skipSpace(at + 1);
                }
                const std::optional<qsizetype> value = valueEnd(at);
                if (!value)
                    return;
                height = std::max<int>(height, heights[size_t(at)]);
                at = skipSpace(*value);
                if (byte(at) == close)
                    break;
                if (byte(at) != ',')
                    return;
                at = skipSpace(at + 1);
            }
        }
        if (height + 1 > kMaxHeight)
            return;
        ends[size_t(from)] = Pos(at + 1);
        heights[size_t(from)] = quint16(height + 1);
    }

    // `from` is just after the opening quote.
    std::optional<qsizetype> stringEnd(qsizetype from) const
    {
        qsizetype at = from;
        while (at < text.size()) {
            const char c = text[at];
            if (c == '"')
                return at + 1;
            if (c == '\\') {
                if (byte(at + 1) != 'u') {
                    at += 2; // any other byte stands for itself
                    continue;
                }
                for (qsizetype digit = at + 2; digit < at + 6; ++digit) {
                    if (!isAsciiHexDigit(byte(digit)))
                        return std::nullopt;
                }
                at += 6;
                continue;
            }
            qsizetype run = at;
            while (run < text.size() && text[run] != '"' && text[run] != '\\')
                ++run;
            if (!text.sliced(at, run - at).isValidUtf8())
                return std::nullopt;
            at = run;
        }
        return std::nullopt;
    }

    std::optional<qsizetype> literalEnd(qsizetype from, QByteArrayView literal) const
    {
        if (text.sliced(from).startsWith(literal))
            return from + literal.size();
        return std::nullopt;
    }

    // Read as QJsonDocument reads a number: a loose scan, taken when QByteArray::toDouble takes it
    // (an integer it reads whole reads as a double too).
    std::optional<qsizetype> numberEnd(qsizetype from) const
    {
        const auto digits = [this](qsizetype at) {
            while (isAsciiDigit(byte(at)))
                ++at;
            return at;
        };
        qsizetype at = from;
        if (byte(at) == '-')
            ++at;
        at = byte(at) == '0' ? at + 1 : digits(at);
        if (byte(at) == '.')
            at = digits(at + 1);
        if (byte(at) == 'e' || byte(at) == 'E') {
            ++at;
            if (byte(at) == '-' || byte(at) == '+')
                ++at;
            at = digits(at);
        }
        bool ok = false;
        if (at < text.size())
            QByteArray::fromRawData(text.data() + from, at - from).toDouble(&ok);
        return ok ? std::optional<qsizetype>(at) : std::nullopt;
    }

    static bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isAsciiHexDigit(char c)
    {
        return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    QByteArrayView text;
    std::vector<Pos> ends; // per "{" and "[": one past the close of the container that reads, else -1
    std::vector<quint16> heights; // per "{" and "[" that reads: its depth of nesting, itself included
};

template<typename Pos>
QList<Channel> recoverList(const QByteArray &data)
{
    QList<Channel> channels;
    qsizetype at = 0;
    while (at < data.size() && isJsonWhitespace(data.at(at)))
        ++at;
    if (at >= data.size() || data.at(at) != '[')
        return channels;
    ++at;
    const JsonValueEnds<Pos> values(data);
    while (at < data.size()) {
        const char c = data.at(at);
        if (isJsonWhitespace(c) || c == ',') {
            ++at;
            continue;
        }
        if (c == ']')
            break;
        // Each element is read on its own, so a broken one cannot take its neighbours along. A
        // number or a literal runs, with the spaces after it, to the next ",", "}" or "]". Only an
        // element found to read is handed to QJsonDocument, which makes the channel of it; the
        // elements so read never overlap.
        std::optional<qsizetype> end = values.valueEnd(at);
        if (end && c != '{' && c != '[' && c != '"') {
            end = values.skipSpace(*end);
            const char next = values.byte(*end);
            if (next != ',' && next != '}' && next != ']')
                end.reset();
        }
        QJsonParseError error{};
        const QJsonDocument element = end ? QJsonDocument::fromJson('[' + data.mid(at, *end - at) + ']', &error)
                                          : QJsonDocument();
        if (!end || error.error != QJsonParseError::NoError) {
            // Not JSON: the next object after the element's first byte is where a channel can
            // start again (a "{" inside a name cannot start one: the name's quotes are escaped).
            at = data.indexOf('{', at + 1);
            if (at < 0)
                break;
            continue;
        }
        const QJsonValue value = element.array().first();
        if (const std::optional<Channel> channel = value.isObject() ? Channel::fromJson(value.toObject()) : std::nullopt)
            channels.append(*channel);
        at = *end;
    }
    return channels;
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
    if (data.size() < std::numeric_limits<qint32>::max())
        return recoverList<qint32>(data);
    return recoverList<qint64>(data);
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
