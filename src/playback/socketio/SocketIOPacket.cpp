/*
 * Parses and encodes the Engine.IO frames and the Socket.IO packets carried inside message frames.
 * parseEnginePacket splits a frame into its type digit and data, and parseHandshake checks the
 * JSON of the open packet. parsePacket reads a packet text from left to right: type, attachment
 * count, namespace, ack id, then the JSON payload. It then checks that the payload suits the type.
 * encodePacket writes the same fields back in the same order, and no function keeps state between
 * calls.
 */
#include "playback/socketio/SocketIOPacket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <cmath>
#include <limits>

namespace CorePlaylist::SocketIO {

namespace {

bool isDigit(QChar c)
{
    // Only the ASCII range '0' to '9' counts, so the numeric conversions that follow always see
    // plain decimal text.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A whole number from 1 to max, else none (also for anything that is not a finite number).
std::optional<qint64> positiveWhole(const QJsonValue &value, double max)
{
    // JSON numbers arrive as doubles, so a text such as "25000" or a bool is rejected here rather
    // than converted.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The trunc comparison rejects fractions: 2.5 truncates to 2 and fails, while 25000.0 passes.
    if (!std::isfinite(number) || std::trunc(number) != number || number < 1 || number > max)
        return std::nullopt;
    // The range check above keeps max at most 2^53, so this conversion is exact.
    return qint64(number);
}

// The upper bound for the ping times, which are stored as int.
constexpr double kMaxInt = double(std::numeric_limits<int>::max());
constexpr double kMaxExactInteger = 9007199254740992.0; // 2^53

// Any JSON value (QJsonDocument reads only arrays and objects at the top).
std::optional<QJsonValue> parseJsonValue(const QString &text)
{
    QJsonParseError error;
    // The brackets let fromJson accept scalars: "42" becomes "[42]", a one-element array. Text
    // such as "1,2" becomes two elements and is rejected by the size check.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

PacketParseResult rejected(const QString &why)
{
    return PacketParseResult{std::nullopt, why};
}

} // namespace

std::optional<EnginePacket> parseEnginePacket(const QString &frame)
{
    if (frame.isEmpty())
        return std::nullopt;
    const QChar c = frame.at(0);
    // Only '0' to '6' map onto EngineType, whose values equal the digits, so subtracting '0' gives
    // the type.
    if (c < QLatin1Char('0') || c > QLatin1Char('6'))
        return std::nullopt;
    // Everything after the first character is kept unchanged as data: "4hello" gives message with
    // "hello".
    return EnginePacket{EngineType(c.unicode() - '0'), frame.mid(1)};
}

QString encodeEnginePacket(EngineType type, const QString &data)
{
    // The enum value prints as its single digit, the inverse of parseEnginePacket.
    return QString::number(int(type)) + data;
}

std::optional<EngineHandshake> parseHandshake(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue sid = object.value(QLatin1String("sid"));
    const std::optional<qint64> interval = positiveWhole(object.value(QLatin1String("pingInterval")), kMaxInt);
    const std::optional<qint64> timeout = positiveWhole(object.value(QLatin1String("pingTimeout")), kMaxInt);
    // A missing or invalid sid or ping value rejects the whole handshake instead of falling back
    // to the struct defaults.
    if (!sid.isString() || sid.toString().isEmpty() || !interval || !timeout)
        return std::nullopt;
    EngineHandshake handshake;
    handshake.sid = sid.toString();
    handshake.pingInterval = int(*interval);
    handshake.pingTimeout = int(*timeout);
    const QJsonValue maxPayload = object.value(QLatin1String("maxPayload"));
    // An absent maxPayload keeps the default, but one that is present and invalid rejects the
    // handshake.
    if (!maxPayload.isUndefined()) {
        const std::optional<qint64> bytes = positiveWhole(maxPayload, kMaxExactInteger);
        if (!bytes)
            return std::nullopt;
        handshake.maxPayload = *bytes;
    }
    return handshake;
}

std::chrono::milliseconds EngineHandshake::watchdogInterval() const
{
    // The sum is taken in qint64 because both values may be 2147483647, and their sum does not fit
    // in int.
    const qint64 sum = qint64(pingInterval) + qint64(pingTimeout);
    return std::chrono::milliseconds(std::min<qint64>(sum, std::numeric_limits<int>::max()));
}

PacketParseResult parsePacket(const QString &text)
{
    if (text.isEmpty() || text.at(0) < QLatin1Char('0') || text.at(0) > QLatin1Char('6'))
        return rejected(QStringLiteral("unknown packet type"));
    Packet packet;
    packet.type = PacketType(text.at(0).unicode() - '0');
    qsizetype i = 1;

    if (packet.type == PacketType::binaryEvent || packet.type == PacketType::binaryAck) {
        // For binary types the attachment count runs up to the first dash: "51-[...]" gives the
        // count "1".
        const qsizetype dash = text.indexOf(QLatin1Char('-'), i);
        if (dash < 0)
            return rejected(QStringLiteral("binary packet without an attachment count"));
        const QString count = text.mid(i, dash - i);
        bool ok = false;
        const int attachments = count.toInt(&ok);
        // The digit check rejects forms that toInt accepts, such as "+3". The range then limits
        // the count to 1 through maxAttachments.
        if (!ok || count.isEmpty() || !std::all_of(count.cbegin(), count.cend(), isDigit) || attachments < 1
            || attachments > maxAttachments)
            return rejected(QStringLiteral("bad attachment count"));
        packet.attachments = attachments;
        i = dash + 1;
    }

    // A namespace starts with '/' and ends at the next comma or at the end of the text. Without
    // one, nsp keeps its default "/".
    if (i < text.size() && text.at(i) == QLatin1Char('/')) {
        const qsizetype comma = text.indexOf(QLatin1Char(','), i);
        const qsizetype end = comma < 0 ? text.size() : comma;
        packet.nsp = text.mid(i, end - i);
        // The comma is consumed: "2/chat,[\"a\"]" gives nsp "/chat" with i on '['.
        i = comma < 0 ? text.size() : comma + 1;
    }

    const qsizetype idStart = i;
    // Digits right after the namespace are read as the ack id. No packet type accepts a
    // bare-number payload, so none is lost this way.
    while (i < text.size() && isDigit(text.at(i)))
        ++i;
    if (i > idStart) {
        bool ok = false;
        // toLongLong fails on more digits than qint64 holds, for example twenty nines, so the
        // packet is rejected rather than wrapped.
        const qint64 id = text.mid(idStart, i - idStart).toLongLong(&ok);
        if (!ok)
            return rejected(QStringLiteral("bad acknowledgement id"));
        packet.id = id;
    }

    if (i < text.size()) {
        const std::optional<QJsonValue> payload = parseJsonValue(text.mid(i));
        if (!payload)
            return rejected(QStringLiteral("payload is not JSON"));
        packet.data = *payload;
    }

    // The payload shape is checked per type: "2[\"play\"]" passes as an event, "2[]" and "2{}"
    // fail, and "3[]" fails because it has no id.
    const QJsonValue &data = packet.data;
    bool valid = false;
    switch (packet.type) {
    case PacketType::connect:
        valid = data.isUndefined() || data.isObject();
        break;
    case PacketType::disconnect:
        valid = data.isUndefined();
        break;
    case PacketType::connectError:
        valid = data.isObject() || data.isString();
        break;
    case PacketType::event:
    case PacketType::binaryEvent:
        valid = data.isArray() && !data.toArray().isEmpty() && data.toArray().at(0).isString();
        break;
    case PacketType::ack:
    case PacketType::binaryAck:
        valid = data.isArray() && packet.id.has_value();
        break;
    }
    if (!valid)
        return rejected(QStringLiteral("payload does not suit the packet type"));
    return PacketParseResult{packet, {}};
}

QString encodePacket(const Packet &packet)
{
    QString text = QString::number(int(packet.type));
    if (packet.type == PacketType::binaryEvent || packet.type == PacketType::binaryAck)
        text += QString::number(packet.attachments) + QLatin1Char('-');
    // The default namespace "/" is left out, so the comma appears only for other namespaces, which
    // matches what parsePacket reads.
    if (packet.nsp != QLatin1String("/"))
        text += packet.nsp + QLatin1Char(',');
    if (packet.id)
        text += QString::number(*packet.id);
    if (!packet.data.isUndefined()) {
        // Wrapping the value in a one-element array lets scalars serialize too. mid then strips
        // the outer brackets: [{"a":1}] becomes {"a":1}.
        const QByteArray json = QJsonDocument(QJsonArray{packet.data}).toJson(QJsonDocument::Compact);
        text += QString::fromUtf8(json.mid(1, json.size() - 2));
    }
    return text;
}

} // namespace CorePlaylist::SocketIO
