// How fast the client cuts channel stream events out of the byte stream (framing) and reads
// them into playlist records (framing+reading). Each configuration streams a mix of events
// that differ in their titles and item counts, and runs 7 times after a warm-up run; the
// median and the spread (min-max) of the 7 runs are printed.
#include "playback/OrvanePlaylist.h"
#include "playback/ServerSideEventService.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

using namespace CorePlaylist;

namespace {

// One word has a non-ASCII letter, so some titles are multi-byte UTF-8 and the reading has to
// decode them.
const char *const kWords[] = {"Dawn", "Study", "of", "Light", "Signal", "Fold", "Meridian", "Quiet", "Field", "No.",
                              "Ochre", "Drift", "Lattice", "Saltwater", "Nocturne", "Équinoxe", "Ember", "Tide"};

QString title(QRandomGenerator &random)
{
    QStringList words;
    // bounded(6) gives 0..5, so a title has 1 to 6 words, then a number below 10000, such as
    // "Ochre of Tide 4821".
    const int count = 1 + int(random.bounded(6));
    for (int i = 0; i < count; ++i)
        words.append(QString::fromUtf8(kWords[random.bounded(int(std::size(kWords)))]));
    return words.join(QLatin1Char(' ')) + QLatin1Char(' ') + QString::number(random.bounded(10000));
}

// One playlist event of `items` works whose titles, addresses and flags vary with the seed.
QByteArray payload(int items, QRandomGenerator &random)
{
    QJsonArray array;
    for (int i = 0; i < items; ++i) {
        // The same token goes into the item's id, url and any thumbnail or external link, so each
        // item's addresses agree with one another.
        const quint32 token = random.generate() % 1000000000;
        QJsonObject object{
            {QStringLiteral("id"), QStringLiteral("eip155:1/erc721:0x00000000000000000000000000000000000de301/%1").arg(token)},
            {QStringLiteral("title"), title(random)},
            {QStringLiteral("artist"), random.bounded(2) ? QStringLiteral("Someone") : title(random)},
            {QStringLiteral("url"), QStringLiteral("https://media.example/works/%1.png").arg(token)},
            {QStringLiteral("cacheEnabled"), random.bounded(4) != 0},
        };
        // bounded(3) != 0 holds two times in three, so about two items in three get a thumbnail
        // and about half get an external link. Records therefore differ in which optional fields
        // they carry.
        if (random.bounded(3) != 0)
            object.insert(QStringLiteral("thumbnailUrl"), QStringLiteral("https://media.example/works/%1-thumb.png").arg(token));
        if (random.bounded(2) != 0)
            object.insert(QStringLiteral("externalUrl"), QStringLiteral("https://art.example/works/%1").arg(token));
        array.append(object);
    }
    const QJsonObject object{
        {QStringLiteral("items"), array},
        {QStringLiteral("status"), QJsonObject{{QStringLiteral("item"), int(random.bounded(qMax(1, items)))},
                                               {QStringLiteral("at"), QStringLiteral("2024-03-01T10:00:00.250+0000")},
                                               {QStringLiteral("action"), random.bounded(5) ? QStringLiteral("played")
                                                                                             : QStringLiteral("paused")}}},
        {QStringLiteral("display"), QJsonObject{{QStringLiteral("itemDuration"), 30 + int(random.bounded(300))},
                                                {QStringLiteral("backgroundColor"), QStringLiteral("#000000")}}},
    };
    // Compact output has no raw newline, so the whole payload fits on the single "data:" line that
    // run() writes.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Throughput of one pass: framing alone, framing plus reading, and records per second of both
// together.
struct Run {
    double framingMiBs;
    double totalMiBs;
    double recordsPerSecond;
};

// A fresh framer is fed the stream in pieces of chunkSize bytes, so events are split across chunk
// boundaries. With chunks of 64 bytes, most events arrive in many pieces.
Run runOnce(const QByteArray &stream, int events, int chunkSize)
{
    QElapsedTimer timer;
    timer.start();
    EventStreamFramer framer;
    QList<QByteArray> payloads;
    for (qsizetype at = 0; at < stream.size(); at += chunkSize)
        payloads += framer.feed(stream.mid(at, chunkSize));
    const double framingSeconds = double(timer.nsecsElapsed()) / 1e9;

    timer.restart();
    // One timestamp is taken inside the reading time and shared by every record.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int records = 0;
    for (const QByteArray &data : std::as_const(payloads)) {
        if (!data.isEmpty() && OrvanePlaylist::fromStreamPayload(data, QStringLiteral("ID"), now))
            ++records;
    }
    const double total = framingSeconds + double(timer.nsecsElapsed()) / 1e9;
    // Only a warning is printed; the figures are still returned and counted.
    if (records != events)
        std::fprintf(stderr, "only %d of %d events were read\n", records, events);
    const double mib = stream.size() / (1024.0 * 1024.0);
    return {mib / framingSeconds, mib / total, records / total};
}

struct Spread {
    double median, min, max;
};

Spread spread(QList<double> values)
{
    std::sort(values.begin(), values.end());
    // The values are sorted, so with 7 runs the median is index 3, the minimum is first and the
    // maximum is last.
    return {values.at(values.size() / 2), values.first(), values.last()};
}

// `items` is the typical item count; each event holds between half of it and half again.
void run(int items, int events, int chunkSize)
{
    // The seed depends only on the configuration, so each configuration streams the same bytes on
    // every launch. For example, 50 items in chunks of 64 give 50*7919+64 = 396014.
    QRandomGenerator random(quint32(items * 7919 + chunkSize));
    QByteArray stream;
    qint64 itemsInAll = 0;
    for (int i = 0; i < events; ++i) {
        // The count is items/2 plus 0..items, so 50 gives 25..75. For 1 it gives 0..1, and qMax
        // raises that to 1..1, matching the range the summary prints.
        const int count = qMax(1, items / 2 + int(random.bounded(items + 1)));
        itemsInAll += count;
        stream += "event: playlist\nid: " + QByteArray::number(i) + "\ndata: " + payload(count, random) + "\n\n";
        // After events 0, 3, 6 and so on, a comment line that carries no event is added, so the
        // framer also has to pass over keep-alive lines.
        if (i % 3 == 0)
            stream += ": keep-alive\n\n";
    }

    // The warm-up result is thrown away.
    runOnce(stream, events, chunkSize); // warm-up
    QList<double> framing, total, records;
    for (int i = 0; i < 7; ++i) {
        const Run r = runOnce(stream, events, chunkSize);
        framing.append(r.framingMiBs);
        total.append(r.totalMiBs);
        records.append(r.recordsPerSecond);
    }
    const Spread f = spread(framing), t = spread(total), r = spread(records);
    std::printf("%4.1f items/event (%3d..%3d), %5d events, %6.1f KiB/event, chunks of %5d B:\n"
                "    framing %8.1f MiB/s (%.1f-%.1f)   framing+reading %6.1f MiB/s (%.1f-%.1f)   %9.0f records/s (%.0f-%.0f)\n",
                double(itemsInAll) / events, qMax(1, items / 2), items / 2 + items, events,
                stream.size() / 1024.0 / events, chunkSize, f.median, f.min, f.max, t.median, t.min, t.max, r.median,
                r.min, r.max);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("Channel stream events parsed: median of 7 runs after a warm-up (min-max)\n");
    // Fewer events go with more items, so the runs with 6, 50 and 500 items stream about 100000 to
    // 120000 items each. The two runs with 50 items differ only in chunk size.
    run(1, 20000, 4096);
    run(6, 20000, 4096);
    run(50, 2000, 4096);
    run(50, 2000, 64);
    run(500, 200, 16384);
    return 0;
}
