// Engine.IO frames, Socket.IO packets and the Engine.IO handshake read from one text.
// Properties: a packet that parses, written again, parses to the same packet; an accepted
// handshake has positive intervals, a watchdog wait that a timer can take (1 ms to the
// largest int) and covers either interval, and a payload limit from 1 to 2^53.
#include "FuzzSupport.h"

#include "playback/socketio/SocketIOPacket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <limits>

using namespace CorePlaylist::SocketIO;

namespace {

// Puts a packet into words for a failure message. The data is wrapped in a one-element JSON array,
// so that any JSON value, a string or number as well as an object, can be written compactly.
QString describe(const Packet &packet)
{
    return QStringLiteral("type %1 nsp %2 id %3 attachments %4 data %5")
        .arg(int(packet.type))
        .arg(packet.nsp)
        .arg(packet.id ? QString::number(*packet.id) : QStringLiteral("none"))
        .arg(packet.attachments)
        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{packet.data}).toJson(QJsonDocument::Compact)));
}

// A round trip counts as the same packet only if all five fields match: type, namespace, id,
// attachment count and data.
bool samePacket(const Packet &a, const Packet &b)
{
    return a.type == b.type && a.nsp == b.nsp && a.id == b.id && a.attachments == b.attachments && a.data == b.data;
}

// Text that does not parse as a frame is skipped. A frame that does parse is written again from
// its type and data alone, so nothing else it held is compared.
void checkEngineFrame(const QString &text)
{
    const std::optional<EnginePacket> packet = parseEnginePacket(text);
    if (!packet)
        return;
    const std::optional<EnginePacket> again = parseEnginePacket(encodeEnginePacket(packet->type, packet->data));
    QuillonFuzz::check(again && again->type == packet->type && again->data == packet->data,
                       "an Engine.IO frame written again parses to the same frame", text);
}

void checkPacket(const QString &text)
{
    const PacketParseResult parsed = parsePacket(text);
    // The parser must give exactly one of two results: a packet with an empty error, or no packet
    // with a non-empty reason.
    QuillonFuzz::check(parsed.packet.has_value() != !parsed.error.isEmpty(), "a packet is either parsed or has a reason");
    if (!parsed.packet)
        return;
    const QString written = encodePacket(*parsed.packet);
    const PacketParseResult again = parsePacket(written);
    // This check has to come first, because the next check dereferences again.packet.
    QuillonFuzz::check(again.packet.has_value(), "a packet written again parses", written + QStringLiteral(": ") + again.error);
    QuillonFuzz::check(samePacket(*again.packet, *parsed.packet), "a packet written again parses to the same packet",
                       describe(*parsed.packet) + QStringLiteral("\n  became ") + describe(*again.packet));
    QuillonFuzz::check(parsed.packet->attachments >= 0 && parsed.packet->attachments <= maxAttachments,
                       "the attachment count stays in range");
}

void checkHandshake(const QString &text)
{
    const std::optional<EngineHandshake> handshake = parseHandshake(text);
    if (!handshake)
        return;
    QuillonFuzz::check(!handshake->sid.isEmpty(), "a handshake has a session id");
    QuillonFuzz::check(handshake->pingInterval > 0 && handshake->pingTimeout > 0, "handshake intervals are positive");
    // The wait must be at least the larger of the two intervals and at most the largest int.
    const qint64 wait = handshake->watchdogInterval().count();
    QuillonFuzz::check(wait >= std::max(handshake->pingInterval, handshake->pingTimeout)
                           && wait <= std::numeric_limits<int>::max(),
                       "the watchdog wait fits a timer and covers both intervals",
                       QStringLiteral("%1 + %2 -> %3").arg(handshake->pingInterval).arg(handshake->pingTimeout).arg(wait));
    // qint64(1) << 53 is 9,007,199,254,740,992, the upper bound allowed here.
    QuillonFuzz::check(handshake->maxPayload >= 1 && handshake->maxPayload <= (qint64(1) << 53),
                       "the payload limit is a whole number from 1 to 2^53", QString::number(handshake->maxPayload));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QuillonFuzz::InputScope scope;
    // Invalid UTF-8 still decodes to some text, so every input reaches all three readers.
    const QString text = QString::fromUtf8(QuillonFuzz::bytes(data, size));
    checkEngineFrame(text);
    // Each reader gets the same whole text and returns early on what it does not accept.
    checkPacket(text);
    checkHandshake(text);
    // The open frame carries the handshake after its type digit.
    if (const std::optional<EnginePacket> frame = parseEnginePacket(text); frame && frame->type == EngineType::open)
        checkHandshake(frame->data);
    return 0;
}
