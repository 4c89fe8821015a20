// Channel event stream: framing of the byte stream, and the client against the local
// channel service (publishing, reconnection after every kind of failure, disconnect).
#include "ChannelServer.h"
#include "platform/BuildSettings.h"
#include "playback/ServerSideEventService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace CorePlaylist;
using namespace std::chrono_literals;

namespace {

QList<QByteArray> frame(const QList<QByteArray> &chunks)
{
    EventStreamFramer framer;
    QList<QByteArray> payloads;
    for (const QByteArray &chunk : chunks)
        payloads += framer.feed(chunk);
    return payloads;
}

QJsonObject streamItem(int token)
{
    return QJsonObject{
        {QStringLiteral("id"), QStringLiteral("eip155:1/erc721:0xabc/%1").arg(token)},
        {QStringLiteral("title"), QStringLiteral("Work %1").arg(token)},
        {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/media/%1.png").arg(token)},
    };
}

ChannelTool::ChannelState stateWithItems(int count)
{
    ChannelTool::ChannelState state;
    for (int i = 0; i < count; ++i)
        state.items.append(streamItem(i));
    state.itemDuration = 60;
    return state;
}

// The channel service and one client pointed at it, with short waits.
struct StreamFixture
{
    StreamFixture()
    {
        EXPECT_TRUE(server.listen());
        server.setChannel(QStringLiteral("demo"), stateWithItems(3));
        client.setBaseUrl(QUrl(server.origin().toString() + QStringLiteral("/v1/channel")));
        client.setReconnectDelay(50ms);
    }

    bool waitForRequests(int count, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return server.streamRequestCount(QStringLiteral("demo")) >= count; }, timeoutMs);
    }
    bool waitForOpenStream(int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return server.openStreamCount(QStringLiteral("demo")) == 1; }, timeoutMs);
    }

    ChannelTool::ChannelServer server;
    ServerSideEventService client{3};
};

} // namespace

TEST(EventStreamFraming, Table)
{
    struct Case
    {
        const char *name;
        QList<QByteArray> chunks;
        QList<QByteArray> payloads;
    };
    const QList<Case> cases = {
        {"one event split across chunks", {"data: {\"a\"", ": 1}\n", "\n"}, {"{\"a\": 1}"}},
        {"two events in one chunk", {"data: 1\n\ndata: 2\n\n"}, {"1", "2"}},
        {"multi-line data joined with LF", {"data: {\ndata: \"a\": 1\ndata: }\n\n"}, {"{\n\"a\": 1\n}"}},
        {"comment, event, id and retry lines ignored", {": hello\nevent: x\nid: 4\nretry: 10\ndata: v\n\n"}, {"v"}},
        {"event of a comment only gives an empty payload", {": keep-alive\n\n"}, {""}},
        {"spaces and tabs trimmed", {"data: \t v \t\n\n"}, {"v"}},
        {"empty data line kept", {"data:\ndata: x\n\n"}, {"\nx"}},
        {"bare data and other case are no data lines", {"data\nDATA: y\ndata:z\n\n"}, {"z"}},
        {"CR LF never ends an event", {"data: 1\r\n\r\ndata: 2\r\n\r\n"}, {}},
        {"invalid UTF-8 dropped, next read", {"data: \xff\xfe\n\ndata: ok\n\n"}, {"ok"}},
        {"unfinished tail waits", {"data: 1\n\ndata: 2\n"}, {"1"}},
        {"empty events dropped", {"\n\n\n\ndata: 3\n\n"}, {"3"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(frame(c.chunks), c.payloads) << c.name;
}

TEST(EventStreamFraming, PendingSizeIsTheUnfinishedTail)
{
    EventStreamFramer framer;
    framer.feed("data: 1\n\ndata: 22");
    EXPECT_EQ(framer.pendingSize(), 8);
    framer.feed("\n\n");
    EXPECT_EQ(framer.pendingSize(), 0);
}

TEST(EventStreamText, CaseInsensitiveComparisons)
{
    EXPECT_TRUE(equalsIgnoringCase(QStringLiteral("Straße ÄB"), QStringLiteral("straße äb")));
    EXPECT_FALSE(equalsIgnoringCase(QStringLiteral("ab"), QStringLiteral("abc")));
    EXPECT_TRUE(containedIgnoringCase({QStringLiteral("x"), QStringLiteral("DeMo")}, QStringLiteral("demo")));
    EXPECT_FALSE(containedIgnoringCase({}, QStringLiteral("demo")));
    EXPECT_FALSE(containedIgnoringCase({QStringLiteral("demo1")}, QStringLiteral("demo")));
}

TEST(EventStreamClient, StreamAddressFromSettingWithEncodedName)
{
    qputenv("QUILLON_ORVANE_API_BASE", "https://api.example.test/base/");
    Platform::BuildSettings::shared().reload();
    ServerSideEventService client(0);
    EXPECT_EQ(client.baseUrl().toString(), QStringLiteral("https://api.example.test/base/v1/channel"));
    EXPECT_EQ(client.streamUrl(QStringLiteral("my wall/../x?y#z")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://api.example.test/base/v1/channel/my%20wall%2F..%2Fx%3Fy%23z"));
    qunsetenv("QUILLON_ORVANE_API_BASE");
    Platform::BuildSettings::shared().reload();
}

TEST(EventStreamClient, PublishesCurrentStateAndEveryChange)
{
    StreamFixture f;
    QSignalSpy published(&f.client, &ServerSideEventService::playlistChanged);
    f.client.connect(QStringLiteral("demo"));
    EXPECT_TRUE(f.client.isConnected());
    EXPECT_EQ(f.client.channel(), QStringLiteral("demo"));

    ASSERT_TRUE(published.wait(5000));
    ASSERT_TRUE(f.client.playlist());
    EXPECT_EQ(f.client.playlist()->nfts.size(), 3);
    EXPECT_EQ(f.client.playlist()->nfts.at(1).contractAddress, QStringLiteral("eip155_1_erc721_0xabc"));
    const QString firstId = f.client.playlist()->nfts.first().playlistId;
    EXPECT_EQ(firstId.size(), 36);
    EXPECT_EQ(firstId, firstId.toUpper());

    f.server.advance(QStringLiteral("demo"));
    ASSERT_TRUE(published.wait(5000));
    EXPECT_EQ(f.client.playlist()->status.itemIndex, 1);
    EXPECT_NE(f.client.playlist()->nfts.first().playlistId, firstId);

    // A second connect while streaming changes nothing, whatever the name.
    f.client.connect(QStringLiteral("other"));
    QTest::qWait(100);
    EXPECT_EQ(f.server.streamRequestCount(QStringLiteral("demo")), 1);
    EXPECT_EQ(f.client.channel(), QStringLiteral("demo"));
}

TEST(EventStreamClient, ChannelNameTravelsAsOnePathSegment)
{
    StreamFixture f;
    const QString name = QStringLiteral("living room/2 ü");
    f.server.setChannel(name, stateWithItems(1));
    QSignalSpy published(&f.client, &ServerSideEventService::playlistChanged);
    f.client.connect(name);
    ASSERT_TRUE(published.wait(5000));
    EXPECT_EQ(f.server.streamRequestCount(name), 1);
}

TEST(EventStreamClient, BadPayloadsKeepTheLastRecord)
{
    StreamFixture f;
    QSignalSpy published(&f.client, &ServerSideEventService::playlistChanged);
    f.client.connect(QStringLiteral("demo"));
    ASSERT_TRUE(published.wait(5000));
    const OrvanePlaylist before = *f.client.playlist();

    f.server.sendMalformed(QStringLiteral("demo"));
    f.server.setItemDuration(QStringLiteral("demo"), 30); // a good event after the bad ones
    ASSERT_TRUE(published.wait(5000));
    EXPECT_EQ(published.count(), 2);
    EXPECT_EQ(f.client.playlist()->display.itemDuration, 30);
    EXPECT_EQ(f.client.playlist()->nfts.size(), before.nfts.size());
    EXPECT_TRUE(f.client.isConnected());
    EXPECT_EQ(f.server.streamRequestCount(QStringLiteral("demo")), 1);
}

TEST(EventStreamClient, ReconnectsAfterEveryKindOfFailure)
{
    struct Case
    {
        const char *name;
        std::function<void(StreamFixture &)> fault;
    };
    const QList<Case> cases = {
        {"dropped connection", [](StreamFixture &f) { f.server.dropStreams(QStringLiteral("demo")); }},
        {"normal end of the stream", [](StreamFixture &f) { f.server.endStreams(QStringLiteral("demo")); }},
        {"event over the buffer limit",
         [](StreamFixture &f) { f.server.sendOversized(QStringLiteral("demo"), 256 * 1024); }},
        {"silence past the inactivity limit", [](StreamFixture &f) { f.server.silenceStreams(QStringLiteral("demo")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamFixture f;
        f.client.setBufferLimit(64 * 1024);
        f.client.setInactivityTimeout(1000ms);
        f.server.setKeepAliveInterval(100); // keeps healthy streams well inside the limit
        QSignalSpy published(&f.client, &ServerSideEventService::playlistChanged);
        QSignalSpy connected(&f.client, &ServerSideEventService::isConnectedChanged);
        f.client.connect(QStringLiteral("demo"));
        ASSERT_TRUE(published.wait(5000));
        ASSERT_TRUE(f.waitForOpenStream());

        c.fault(f);
        ASSERT_TRUE(f.waitForRequests(2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return published.count() >= 2; }, 5000));
        ASSERT_TRUE(f.waitForOpenStream());
        EXPECT_TRUE(f.client.isConnected());
        // Went down and came back up.
        EXPECT_GE(connected.count(), 3);
        // The new stream stays up: no further requests. (The network layer may itself
        // resend the torn request once, so the count is taken after the reconnection.)
        const int requests = f.server.streamRequestCount(QStringLiteral("demo"));
        QTest::qWait(600);
        EXPECT_EQ(f.server.streamRequestCount(QStringLiteral("demo")), requests);
        EXPECT_EQ(f.server.openStreamCount(QStringLiteral("demo")), 1);
        EXPECT_TRUE(f.client.isConnected());
    }
}

TEST(EventStreamClient, ErrorStatusIsRetriedUntilTheServiceAnswers)
{
    StreamFixture f;
    f.server.failNextStreams(QStringLiteral("demo"), 3);
    QSignalSpy published(&f.client, &ServerSideEventService::playlistChanged);
    f.client.connect(QStringLiteral("demo"));
    ASSERT_TRUE(published.wait(5000));
    EXPECT_EQ(f.server.streamRequestCount(QStringLiteral("demo")), 4);
    EXPECT_EQ(published.count(), 1);
    EXPECT_TRUE(f.client.isConnected());
}

TEST(EventStreamClient, DisconnectStopsAndCancelsAPendingReconnection)
{
    // What the client does is read from the client: the network layer may on its own send a
    // request once more after the server cut the connection, so the server's count of
    // requests is not the client's. A reconnection would publish the channel's state again.
    StreamFixture f;
    f.client.setReconnectDelay(1s);
    QSignalSpy published(&f.client, &ServerSideEventService::playlistChanged);
    f.client.connect(QStringLiteral("demo"));
    ASSERT_TRUE(published.wait(5000));
    ASSERT_TRUE(f.waitForOpenStream());

    f.server.dropStreams(QStringLiteral("demo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.client.isReconnectPending(); }, 5000));
    EXPECT_FALSE(f.client.isConnected());
    f.client.disconnect();
    EXPECT_FALSE(f.client.isReconnectPending());
    QTest::qWait(1500); // past the reconnection delay
    EXPECT_EQ(published.count(), 1);
    EXPECT_FALSE(f.client.isConnected());
    EXPECT_FALSE(f.client.isReconnectPending());

    // Connecting again works, and a disconnect of a running stream does not reconnect.
    f.client.connect(QStringLiteral("demo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return published.count() == 2 && f.client.isConnected(); }, 5000));
    f.client.disconnect();
    EXPECT_FALSE(f.client.isConnected());
    QTest::qWait(1500);
    EXPECT_EQ(published.count(), 2);
    EXPECT_FALSE(f.client.isConnected());
    EXPECT_FALSE(f.client.isReconnectPending());
    // The last record stays.
    EXPECT_TRUE(f.client.playlist());
}

TEST(EventStreamClient, RefusesPlainHttpToAnotherHost)
{
    ServerSideEventService client(0);
    client.setBaseUrl(QUrl(QStringLiteral("http://example.com/v1/channel")));
    client.connect(QStringLiteral("demo"));
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.isReconnectPending());
}
