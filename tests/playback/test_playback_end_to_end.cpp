// A whole screen's live path against the local channel service: stream event -> record ->
// current item by the clock -> media fetched into the cache -> item published between a
// fade-out and a fade-in, across switches by time, control commands and a dropped stream.
#include "ChannelServer.h"
#include "media/Asset.h"
#include "media/FileManager.h"
#include "platform/Clock.h"
#include "platform/NotificationBus.h"
#include "playback/PlaylistViewModel.h"
#include "playback/ServerSideEventService.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace CorePlaylist;
using namespace std::chrono_literals;

namespace {

struct Screen
{
    Screen()
    {
        EXPECT_TRUE(server.listen());
        server.setClock(&clock);
        server.setMediaFolder(media.path());
        server.setKeepAliveInterval(200);
        ChannelTool::ChannelState demo;
        demo.items = ChannelTool::makeDemoItems(media.path(), server.origin());
        demo.itemDuration = 20;
        server.setChannel(QStringLiteral("demo"), demo);

        client.setBaseUrl(QUrl(server.origin().toString() + QStringLiteral("/v1/channel")));
        client.setReconnectDelay(50ms);
        client.setClock(&clock);
        model.setClock(&clock);
        model.setTickInterval(5ms);
        model.setFadeDuration(40ms);

        QObject::connect(&Platform::NotificationBus::defaultCenter(), &Platform::NotificationBus::posted, &model,
                         [this](const QString &name) { events.append(name); }, Qt::DirectConnection);
        QObject::connect(&model, &PlaylistViewModel::commandChanged, &model,
                         [this] { events.append(QStringLiteral("show ") + model.command()->tokenId); });
    }

    // Sends a control command the way a test harness outside the process would.
    QJsonObject control(const QString &action, const QJsonObject &body = {})
    {
        QNetworkRequest request(QUrl(server.origin().toString() + QStringLiteral("/control/demo/") + action));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson());
        EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 30000));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << qPrintable(action);
        const QJsonObject state = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return state;
    }

    QString expectedToken() const
    {
        const ChannelTool::ChannelState state = server.channel(QStringLiteral("demo"));
        const qint64 index = state.currentIndex(clock.now());
        return state.items.at(index).toObject().value(QStringLiteral("id")).toString().section(QLatin1Char('/'), 2, 2);
    }

    // Waits for the next switch and checks it: fade-out, the right item, fade-in.
    void expectSwitchTo(const QString &token)
    {
        SCOPED_TRACE(qPrintable(QStringLiteral("switch to ") + token));
        ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains(QStringLiteral("show ") + token)
                                               && events.last() == QStringLiteral("fadeInItem_2"); },
                                    30000))
            << qPrintable(events.join(QStringLiteral(", ")));
        const qsizetype shown = events.indexOf(QStringLiteral("show ") + token);
        EXPECT_EQ(events.first(), QStringLiteral("fadeOutItem_2"));
        EXPECT_EQ(events.mid(shown + 1).count(QStringLiteral("fadeInItem_2")), 1);
        EXPECT_EQ(model.command()->tokenId, token);
        EXPECT_EQ(token, expectedToken());
        // The media of the shown item are in the cache (no SVG file is fetched over the network).
        const PlaylistNftViewData &item = *model.command();
        EXPECT_TRUE(CoreAsset::FileManager::defaultManager().cachedAsset(item.contractAddress, item.tokenId).has_value());
        events.clear();
    }

    Platform::ManualClock clock{QDateTime::currentDateTimeUtc()};
    QTemporaryDir media;
    ChannelTool::ChannelServer server;
    ServerSideEventService client{2};
    PlaylistViewModel model{2};
    QNetworkAccessManager network;
    QStringList events;
};

} // namespace

TEST(PlaybackEndToEnd, DemoChannelSwitchesByTimeByCommandAndAfterADroppedStream)
{
    Screen screen;
    const qint64 count = screen.server.channel(QStringLiteral("demo")).items.size();
    ASSERT_GE(count, 4);

    screen.client.connect(QStringLiteral("demo"));
    screen.model.setup(&screen.client);
    screen.expectSwitchTo(QStringLiteral("1"));

    // By time: one item length later.
    screen.clock.advance(20'000);
    screen.expectSwitchTo(QStringLiteral("2"));

    // By command: the next item now.
    screen.control(QStringLiteral("advance"));
    screen.expectSwitchTo(QStringLiteral("3"));

    // The stream is torn down; the client comes back and the next change still arrives.
    const int requests = screen.server.streamRequestCount(QStringLiteral("demo"));
    screen.control(QStringLiteral("fault"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("drop")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.server.streamRequestCount(QStringLiteral("demo")) > requests
                                          && screen.server.openStreamCount(QStringLiteral("demo")) == 1; },
                                30000));
    screen.control(QStringLiteral("advance"));
    screen.expectSwitchTo(QStringLiteral("4"));

    // By time again after the reconnection, then a pause holds the item.
    screen.clock.advance(20'000);
    screen.expectSwitchTo(QStringLiteral("5"));
    screen.control(QStringLiteral("pause"));
    // The paused record must have reached the screen before the clock moves on.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto &playlist = screen.model.playlist();
            return playlist && playlist->status.action == OrvanePlaylist::Status::Action::paused;
        },
        30000));
    screen.clock.advance(60'000);
    QTest::qWait(200);
    EXPECT_FALSE(screen.events.contains(QStringLiteral("fadeOutItem_2")));
    EXPECT_EQ(screen.model.command()->tokenId, QStringLiteral("5"));
}
