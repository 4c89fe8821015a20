// How many channel stream events per second the client can cut out of the byte stream
// and read into playlist records.
#include "playback/OrvanePlaylist.h"
#include "playback/ServerSideEventService.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

using namespace CorePlaylist;

namespace {

QByteArray payload(int items)
{
    QJsonArray array;
    for (int i = 0; i < items; ++i) {
        array.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("eip155:1/erc721:0x00000000000000000000000000000000000de301/%1").arg(i)},
            {QStringLiteral("title"), QStringLiteral("Work number %1").arg(i)},
            {QStringLiteral("artist"), QStringLiteral("Someone")},
            {QStringLiteral("url"), QStringLiteral("https://media.example/works/%1.png").arg(i)},
            {QStringLiteral("thumbnailUrl"), QStringLiteral("https://media.example/works/%1-thumb.png").arg(i)},
            {QStringLiteral("externalUrl"), QStringLiteral("https://art.example/works/%1").arg(i)},
            {QStringLiteral("cacheEnabled"), true},
        });
    }
    const QJsonObject object{
        {QStringLiteral("items"), array},
        {QStringLiteral("status"), QJsonObject{{QStringLiteral("item"), 3},
                                               {QStringLiteral("at"), QStringLiteral("2024-03-01T10:00:00.250+0000")},
                                               {QStringLiteral("action"), QStringLiteral("played")}}},
        {QStringLiteral("display"), QJsonObject{{QStringLiteral("itemDuration"), 60},
                                                {QStringLiteral("backgroundColor"), QStringLiteral("#000000")}}},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void run(int items, int events, int chunkSize)
{
    const QByteArray event = "event: playlist\nid: 1\ndata: " + payload(items) + "\n\n: keep-alive\n\n";
    QByteArray stream;
    stream.reserve(event.size() * events);
    for (int i = 0; i < events; ++i)
        stream += event;

    QElapsedTimer timer;
    timer.start();
    EventStreamFramer framer;
    QList<QByteArray> payloads;
    for (qsizetype at = 0; at < stream.size(); at += chunkSize)
        payloads += framer.feed(stream.mid(at, chunkSize));
    const double framingSeconds = double(timer.nsecsElapsed()) / 1e9;

    timer.restart();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int records = 0;
    for (const QByteArray &data : std::as_const(payloads)) {
        if (!data.isEmpty() && OrvanePlaylist::fromStreamPayload(data, QStringLiteral("ID"), now))
            ++records;
    }
    const double decodingSeconds = double(timer.nsecsElapsed()) / 1e9;
    const double total = framingSeconds + decodingSeconds;

    std::printf("%3d items/event, %5d events, %6.1f KiB/event, chunks of %5d B: framing %9.0f events/s "
                "(%7.1f MiB/s), framing+reading %8.0f records/s\n",
                items, events, event.size() / 1024.0, chunkSize, events / framingSeconds,
                stream.size() / framingSeconds / (1024.0 * 1024.0), records / total);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("Channel stream events parsed per second\n");
    run(1, 20000, 4096);
    run(6, 20000, 4096);
    run(50, 2000, 4096);
    run(50, 2000, 64);
    run(500, 200, 16384);
    return 0;
}
