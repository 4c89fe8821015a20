// The event stream framer and the channel records read from its payloads. Property: a
// stream gives the same payloads (and leaves the same unfinished tail) fed whole or in
// chunks of 1 to 17 bytes; reading a payload as a channel record never crashes.
#include "FuzzSupport.h"

#include "playback/OrvanePlaylist.h"
#include "playback/ServerSideEventService.h"

#include <QDateTime>

using namespace CorePlaylist;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QuillonFuzz::InputScope scope;
    const QByteArray stream = QuillonFuzz::bytes(data, size);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

    EventStreamFramer whole;
    const QList<QByteArray> payloads = whole.feed(stream);

    EventStreamFramer chunked;
    QList<QByteArray> chunkedPayloads;
    QuillonFuzz::Choices choices(stream);
    for (qsizetype at = 0; at < stream.size();) {
        const int length = choices.between(1, 17);
        chunkedPayloads += chunked.feed(stream.mid(at, length));
        at += length;
    }
    QuillonFuzz::check(chunkedPayloads == payloads, "payloads fed in chunks equal the payloads fed whole",
                       QStringLiteral("%1 payloads whole, %2 in chunks").arg(payloads.size()).arg(chunkedPayloads.size()));
    QuillonFuzz::check(chunked.pendingSize() == whole.pendingSize(), "the unfinished tail is the same fed in chunks");

    for (const QByteArray &payload : payloads) {
        const auto first = OrvanePlaylist::fromStreamPayload(payload, QStringLiteral("PID"), now);
        const auto again = OrvanePlaylist::fromStreamPayload(payload, QStringLiteral("PID"), now);
        QuillonFuzz::check(first == again, "a payload reads to the same record each time");
    }
    // The input as one payload as well, so that the record reader sees JSON directly.
    OrvanePlaylist::fromStreamPayload(stream, QStringLiteral("PID"), now);
    return 0;
}
