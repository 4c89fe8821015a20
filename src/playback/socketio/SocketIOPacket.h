#pragma once

#include <QJsonValue>
#include <QString>
#include <chrono>
#include <optional>

// The wire formats of Engine.IO protocol revision 4 (over WebSocket frames) and of the
// Socket.IO protocol revision 5 packets it carries (Socket.IO servers from version 3 on).
namespace CorePlaylist::SocketIO {

// Engine.IO packets: a type digit followed by the data, one per text frame. Binary frames
// carry raw message bytes without a type.
enum class EngineType { open = 0, close = 1, ping = 2, pong = 3, message = 4, upgrade = 5, noop = 6 };

struct EnginePacket
{
    EngineType type = EngineType::noop;
    QString data;
};

// None for an empty frame or an unknown type digit.
std::optional<EnginePacket> parseEnginePacket(const QString &frame);
QString encodeEnginePacket(EngineType type, const QString &data = {});

// The data of the server's open packet.
struct EngineHandshake
{
    QString sid;
    int pingInterval = 25000; // ms between the server's pings
    int pingTimeout = 20000;  // ms the server waits for a pong (and we wait beyond the interval)
    qint64 maxPayload = 1000000;

    // How long the client waits for the next frame before it counts the connection as lost:
    // the ping interval plus the ping timeout, at most the longest wait a QTimer takes.
    std::chrono::milliseconds watchdogInterval() const;
};

// None unless the text is a JSON object with a text "sid" and whole numbers from 1 to
// 2147483647 as "pingInterval" and "pingTimeout"; a "maxPayload", when present, must be a
// whole number from 1 to 2^53.
std::optional<EngineHandshake> parseHandshake(const QString &json);

// Socket.IO packets: "<type>[<attachments>-][<namespace>,][<ack id>][<JSON payload>]".
enum class PacketType { connect = 0, disconnect = 1, event = 2, ack = 3, connectError = 4, binaryEvent = 5, binaryAck = 6 };

struct Packet
{
    PacketType type = PacketType::event;
    QString nsp = QStringLiteral("/");
    std::optional<qint64> id;     // acknowledgement id
    QJsonValue data = QJsonValue(QJsonValue::Undefined); // payload; Undefined when absent
    int attachments = 0;          // binary frames that follow a binary packet
};

// The largest number of binary attachments a packet may announce.
constexpr int maxAttachments = 64;

struct PacketParseResult
{
    std::optional<Packet> packet;
    QString error; // why the text was rejected
};

// Parses and checks one packet: the payload must suit the type (an event is an array whose
// first element is a text event name, a connect carries an object or nothing, a connect
// error an object or text, a disconnect nothing, an ack an array).
PacketParseResult parsePacket(const QString &text);
QString encodePacket(const Packet &packet);

} // namespace CorePlaylist::SocketIO
