// Time from a channel stream event to the published item when the item's media are
// already in the cache. The fade wait is set to zero: what is measured is the stream,
// the record, the clock step, the cache lookup and the publication.
#include "ChannelServer.h"
#include "playback/PlaylistViewModel.h"
#include "playback/ServerSideEventService.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace CorePlaylist;
using namespace std::chrono_literals;

namespace {

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Keep the benchmark away from the user's own cache and settings.
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QTemporaryDir media;
    ChannelTool::ChannelServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    server.setMediaFolder(media.path());
    ChannelTool::ChannelState demo;
    demo.items = ChannelTool::makeDemoItems(media.path(), server.origin());
    demo.itemDuration = 3600;
    server.setChannel(QStringLiteral("demo"), demo);
    const int count = int(demo.items.size());

    ServerSideEventService client(0);
    client.setBaseUrl(QUrl(server.origin().toString() + QStringLiteral("/v1/channel")));
    PlaylistViewModel model(0);
    model.setFadeDuration(0ms);
    int published = 0;
    QObject::connect(&model, &PlaylistViewModel::commandChanged, &model, [&published] { ++published; });

    client.connect(QStringLiteral("demo"));
    model.setup(&client);
    // First round: every item's media are downloaded into the cache.
    for (int i = 0; i < count; ++i) {
        const int before = published;
        if (i > 0)
            server.advance(QStringLiteral("demo"));
        if (!spinUntil([&] { return published > before; }, 30000)) {
            std::fprintf(stderr, "no item published while warming the cache\n");
            return 1;
        }
    }

    QList<double> millis;
    const int rounds = 60;
    for (int i = 0; i < rounds; ++i) {
        const int before = published;
        QElapsedTimer timer;
        timer.start();
        server.advance(QStringLiteral("demo"));
        if (!spinUntil([&] { return published > before; }, 10000)) {
            std::fprintf(stderr, "no item published in round %d\n", i);
            return 1;
        }
        millis.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(millis.begin(), millis.end());
    double sum = 0;
    for (double m : millis)
        sum += m;
    std::printf("Stream event to published item, media in the cache, fade wait excluded (%d switches over %d items):\n"
                "  median %.2f ms, mean %.2f ms, 90th percentile %.2f ms, max %.2f ms\n",
                rounds, count, millis.at(millis.size() / 2), sum / millis.size(),
                millis.at(int(millis.size() * 0.9)), millis.last());
    return 0;
}
