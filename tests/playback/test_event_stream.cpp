// Channel event stream: framing of the byte stream, and the client against the local
// channel service (publishing, reconnection after every kind of failure, disconnect).
#include "ChannelServer.h"
#include "platform/BuildSettings.h"
#include "platform/Clock.h"
#include "playback/ServerSideEventService.h"
#include "support/HttpTestServer.h"
#include "support/LogTail.h"
#include "support/TestAuthority.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslServer>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace CorePlaylist;
using namespace std::chrono_literals;

namespace {

// Feeds the chunks to one framer in order and joins what each call returns, so an event split
// across chunks appears only once its end arrives.
QList<QByteArray> frame(const QList<QByteArray> &chunks)
{
    EventStreamFramer framer;
    QList<QByteArray> payloads;
    for (const QByteArray &chunk : chunks)
        payloads += framer.feed(chunk);
    return payloads;
}

// The token changes the id, title and URL, so every item of a state is distinct.
QJsonObject streamItem(int token)
{
    return QJsonObject{
        {QStringLiteral("id"), QStringLiteral("eip155:1/erc721:0xabc/%1").arg(token)},
        {QStringLiteral("title"), QStringLiteral("Work %1").arg(token)},
        {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/media/%1.png").arg(token)},
    };
}

// Builds a channel state with count items and an item duration of 60. Tests later change the
// duration to make the service send a fresh event.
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
    // Starts the service, publishes a three-item "demo" channel and points the client at the
    // service's "/v1/channel" path. The 50 ms reconnection delay makes failures retry quickly.
    StreamFixture()
    {
        EXPECT_TRUE(server.listen());
        server.setChannel(QStringLiteral("demo"), stateWithItems(3));
        client.setBaseUrl(QUrl(server.origin().toString() + QStringLiteral("/v1/channel")));
        client.setReconnectDelay(50ms);
    }

    // Counts every request the service has seen for "demo", so a count of 2 means the first retry
    // has arrived.
    bool waitForRequests(int count, int timeoutMs = 30000)
    {
        return QTest::qWaitFor([&] { return server.streamRequestCount(QStringLiteral("demo")) >= count; }, timeoutMs);
    }
    // Waits for exactly one open stream; a leftover stream beside the new one keeps this false.
    bool waitForOpenStream(int timeoutMs = 30000)
    {
        return QTest::qWaitFor([&] { return server.openStreamCount(QStringLiteral("demo")) == 1; }, timeoutMs);
    }

    ChannelTool::ChannelServer server;
    // Screen index 3, which is why the expected log lines begin with "3 | ".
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
    // The cases show the rules. Only LF LF ends an event, and several data lines are joined with
    // LF. Leading and trailing spaces and tabs of a value are trimmed. Other fields and comment
    // lines are skipped, yet an event made only of comments still gives an empty payload. Blank
    // lines with nothing before them give no payload. An event that is not valid UTF-8 is dropped,
    // and the events after it are still read.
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
    // After the first event, the pending tail is "data: 22", which is 8 bytes.
    framer.feed("data: 1\n\ndata: 22");
    EXPECT_EQ(framer.pendingSize(), 8);
    // The two LFs complete the second event, so nothing is left pending.
    framer.feed("\n\n");
    EXPECT_EQ(framer.pendingSize(), 0);
}

TEST(EventStreamText, CaseInsensitiveComparisons)
{
    // Case folding also covers non-ASCII letters, such as Ä against ä.
    EXPECT_TRUE(equalsIgnoringCase(QStringLiteral("Straße ÄB"), QStringLiteral("straße äb")));
    EXPECT_FALSE(equalsIgnoringCase(QStringLiteral("ab"), QStringLiteral("abc")));
    EXPECT_TRUE(containedIgnoringCase({QStringLiteral("x"), QStringLiteral("DeMo")}, QStringLiteral("demo")));
    EXPECT_FALSE(containedIgnoringCase({}, QStringLiteral("demo")));
    // Membership needs a match of the whole name: "demo1" does not count as "demo".
    EXPECT_FALSE(containedIgnoringCase({QStringLiteral("demo1")}, QStringLiteral("demo")));
}

TEST(EventStreamClient, StreamAddressFromSettingWithEncodedName)
{
    // The base address comes from this environment variable once the build settings reload. The
    // trailing slash does not give a doubled slash before "v1/channel".
    qputenv("QUILLON_ORVANE_API_BASE", "https://api.example.test/base/");
    Platform::BuildSettings::shared().reload();
    ServerSideEventService client(0);
    EXPECT_EQ(client.baseUrl().toString(), QStringLiteral("https://api.example.test/base/v1/channel"));
    // The name is escaped as one path segment: the slash, question mark, hash and space are all
    // percent-encoded, so "../" stays inside the segment.
    EXPECT_EQ(client.streamUrl(QStringLiteral("my wall/../x?y#z")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://api.example.test/base/v1/channel/my%20wall%2F..%2Fx%3Fy%23z"));
    // Removed and reloaded so that later tests see the address without the variable.
    qunsetenv("QUILLON_ORVANE_API_BASE");
    Platform::BuildSettings::shared().reload();
}

TEST(EventStreamClient, PublishesCurrentStateAndEveryChange)
{
    StreamFixture f;
    QSignalSpy published(&f.client, &ServerSideEventService::playlistChanged);
    f.client.connect(QStringLiteral("demo"));
    // The client reports itself connected as soon as connect is called, before any event arrives.
    EXPECT_TRUE(f.client.isConnected());
    EXPECT_EQ(f.client.channel(), QStringLiteral("demo"));

    ASSERT_TRUE(published.wait(30000));
    ASSERT_TRUE(f.client.playlist());
    EXPECT_EQ(f.client.playlist()->nfts.size(), 3);
    // The contract address is derived from the item id, as the expected value shows.
    EXPECT_EQ(f.client.playlist()->nfts.at(1).contractAddress, QStringLiteral("eip155_1_erc721_0xabc"));
    const QString firstId = f.client.playlist()->nfts.first().playlistId;
    // Each playlist entry gets a 36-character, upper-case identifier.
    EXPECT_EQ(firstId.size(), 36);
    EXPECT_EQ(firstId, firstId.toUpper());

    f.server.advance(QStringLiteral("demo"));
    ASSERT_TRUE(published.wait(30000));
    EXPECT_EQ(f.client.playlist()->status.itemIndex, 1);
    // Advancing the channel publishes a new state, and its entries carry new identifiers.
    EXPECT_NE(f.client.playlist()->nfts.first().playlistId, firstId);

    // A second connect while streaming changes nothing, whatever the name.
    f.client.connect(QStringLiteral("other"));
    // Gives a second request time to show up, if one were made.
    QTest::qWait(100);
    EXPECT_EQ(f.server.streamRequestCount(QStringLiteral("demo")), 1);
    EXPECT_EQ(f.client.channel(), QStringLiteral("demo"));
}

TEST(EventStreamClient, ChannelNameTravelsAsOnePathSegment)
{
    StreamFixture f;
    const QString name = QStringLiteral("living room/2 ü");
    // The service registers the raw name, so a request count of 1 under it shows that the slash
    // and the ü arrived inside one segment.
    f.server.setChannel(name, stateWithItems(1));
    QSignalSpy published(&f.client, &ServerSideEventService::playlistChanged);
    f.client.connect(name);
    ASSERT_TRUE(published.wait(30000));
    EXPECT_EQ(f.server.streamRequestCount(name), 1);
}

TEST(EventStreamClient, BadPayloadsKeepTheLastRecord)
{
    StreamFixture f;
    QSignalSpy published(&f.client, &ServerSideEventService::playlistChanged);
    f.client.connect(QStringLiteral("demo"));
    ASSERT_TRUE(published.wait(30000));
    const OrvanePlaylist before = *f.client.playlist();

    // The malformed events publish nothing. The duration change then sends a valid event for the
    // spy to wait for.
    f.server.sendMalformed(QStringLiteral("demo"));
    f.server.setItemDuration(QStringLiteral("demo"), 30); // a good event after the bad ones
    ASSERT_TRUE(published.wait(30000));
    // Two publishes in all, the first state and the changed duration, with none in between.
    EXPECT_EQ(published.count(), 2);
    EXPECT_EQ(f.client.playlist()->display.itemDuration, 30);
    EXPECT_EQ(f.client.playlist()->nfts.size(), before.nfts.size());
    EXPECT_TRUE(f.client.isConnected());
    // Bad payloads neither drop the stream nor open a new one.
    EXPECT_EQ(f.server.streamRequestCount(QStringLiteral("demo")), 1);
}

TEST(EventStreamClient, ReconnectsAfterEveryKindOfFailure)
{
    struct Case
    {
        const char *name;
        std::function<void(StreamFixture &)> fault;
    };
    // Each fault ends the first stream in a different way, and the client must come back after
    // every one of them.
    const QList<Case> cases = {
        {"dropped connection", [](StreamFixture &f) { f.server.dropStreams(QStringLiteral("demo")); }},
        {"reset connection", [](StreamFixture &f) { f.server.resetStreams(QStringLiteral("demo")); }},
        {"normal end of the stream", [](StreamFixture &f) { f.server.endStreams(QStringLiteral("demo")); }},
        {"event over the buffer limit",
         [](StreamFixture &f) { f.server.sendOversized(QStringLiteral("demo"), 256 * 1024); }},
        {"silence past the inactivity limit", [](StreamFixture &f) { f.server.silenceStreams(QStringLiteral("demo")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamFixture f;
        // 64 KiB, so the 256 KiB oversized event goes past it.
        f.client.setBufferLimit(64 * 1024);
        // A short inactivity limit only where silence is the fault: under load a healthy
        // stream's keep-alives could come late for it.
        if (QByteArray(c.name).startsWith("silence"))
            f.client.setInactivityTimeout(3000ms);
        f.server.setKeepAliveInterval(100); // keeps healthy streams well inside the limit
        QSignalSpy published(&f.client, &ServerSideEventService::playlistChanged);
        QSignalSpy connected(&f.client, &ServerSideEventService::isConnectedChanged);
        f.client.connect(QStringLiteral("demo"));
        ASSERT_TRUE(published.wait(30000));
        // The fault is applied only once the first stream is open, so it hits a running stream.
        ASSERT_TRUE(f.waitForOpenStream());

        c.fault(f);
        // The second request is the reconnection.
        ASSERT_TRUE(f.waitForRequests(2));
        // A second publish shows that the new stream delivered the channel's state.
        ASSERT_TRUE(QTest::qWaitFor([&] { return published.count() >= 2; }, 30000));
        ASSERT_TRUE(f.waitForOpenStream());
        EXPECT_TRUE(f.client.isConnected());
        // Never more held than the limit and one read, whatever the server sent.
        EXPECT_LE(f.client.peakHeldSize(), 64 * 1024 + ServerSideEventService::readChunkSize);
        // Went down and came back up.
        EXPECT_GE(connected.count(), 3);
        // One new request on one new connection, and the new stream stays up.
        QTest::qWait(600);
        // Requests and connections are counted separately, so a retry that opened another
        // connection for the same request would still show here.
        EXPECT_EQ(f.server.streamRequestCount(QStringLiteral("demo")), 2);
        EXPECT_EQ(f.server.acceptedConnections().size(), 2);
        EXPECT_EQ(f.server.openStreamCount(QStringLiteral("demo")), 1);
        EXPECT_TRUE(f.client.isConnected());
    }
}

TEST(EventStreamClient, AResetConnectionIsFollowedByOneConnectionOnlyTheReconnectionDelayLater)
{
    // Several screens at once, each against a service of its own, so that many resets are
    // seen in little time, with the client's own delay. Resets come while a stream runs, at
    // different points of its keep-alive beat, and to a request before it is answered.
    // Nothing may reach the service between a reset and the reconnection: no request resent
    // by the network layer, no connection of any kind.
    using Clock = std::chrono::steady_clock;
    // Four screens over five rounds of resets.
    constexpr int kScreens = 4;
    constexpr int kRounds = 5;
    // The window after each reset in which the service must accept no connection; the clients here
    // keep their own reconnection delay.
    const auto delay = std::chrono::milliseconds(2000);
    const QString demo = QStringLiteral("demo");
    struct Screen
    {
        ChannelTool::ChannelServer server;
        ServerSideEventService client{3};
    };
    std::vector<std::unique_ptr<Screen>> screens;
    QuillonTest::LogTail tail;
    for (int i = 0; i < kScreens; ++i) {
        auto screen = std::make_unique<Screen>();
        ASSERT_TRUE(screen->server.listen());
        screen->server.setChannel(demo, stateWithItems(2));
        // A 20 ms keep-alive beat, so that the staggered waits below place the resets at different
        // points of it.
        screen->server.setKeepAliveInterval(20);
        screen->client.setBaseUrl(QUrl(screen->server.origin().toString() + QStringLiteral("/v1/channel")));
        screen->client.connect(demo);
        screens.push_back(std::move(screen));
    }
    const auto allOpen = [&](int requests) {
        return std::all_of(screens.cbegin(), screens.cend(), [&](const std::unique_ptr<Screen> &s) {
            return s->client.isConnected() && s->server.streamRequestCount(demo) >= requests
                && s->server.openStreamCount(demo) == 1;
        });
    };
    int requests = 1;
    for (int round = 0; round < kRounds; ++round) {
        // Each round first waits until every screen is connected, has made its latest request and
        // has one open stream.
        ASSERT_TRUE(QTest::qWaitFor([&] { return allOpen(requests); }, 60000)) << "round " << round;
        // Waits 0, 7, 14, 21 and 28 ms across the five rounds, which moves the point in the
        // keep-alive beat where the reset falls.
        QTest::qWait(7 * round);
        // Every other round the reconnection's request is reset too, before any answer.
        const bool resetTheReconnection = round % 2 == 1;
        for (const auto &screen : screens) {
            if (resetTheReconnection)
                screen->server.resetNextStreams(demo, 1);
            // Queues an event, so that the reset can land while data is on its way.
            screen->server.setItemDuration(demo, 30 + round); // an event on its way
            screen->server.resetStreams(demo);
        }
        // Odd rounds add two requests, so five rounds give 1+1+2+1+2+1 = 8 requests in all, and
        // therefore 7 resets.
        requests += resetTheReconnection ? 2 : 1;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return allOpen(requests); }, 60000));
    QTest::qWait(500); // a late extra connection would show here

    for (const auto &screen : screens) {
        // Both lists hold steady-clock times taken by the service.
        const QList<Clock::time_point> &accepted = screen->server.acceptedConnections();
        const QList<Clock::time_point> &resets = screen->server.resets();
        ASSERT_EQ(resets.size(), requests - 1);
        for (qsizetype r = 0; r < resets.size(); ++r) {
            const Clock::time_point reset = resets.at(r);
            // Counts the connections accepted from the moment of the reset until the window after
            // it ends; every such count must be zero.
            const auto sooner = std::count_if(accepted.cbegin(), accepted.cend(),
                                              [&](Clock::time_point t) { return t >= reset && t < reset + delay; });
            EXPECT_EQ(sooner, 0) << "a connection sooner than the reconnection delay after reset " << r;
        }
        // The first connection and one for each reset.
        EXPECT_EQ(accepted.size(), resets.size() + 1);
        EXPECT_EQ(screen->server.streamRequestCount(demo), requests);
    }
    // Told as the network failure it is, never as an end of the stream by the service.
    EXPECT_EQ(tail.lines().filter(QStringLiteral("the service ended the stream")).size(), 0) << qPrintable(tail.text());
    EXPECT_GE(tail.lines().filter(QStringLiteral("failed: network error:")).size(), 1) << qPrintable(tail.text());
}

TEST(EventStreamClient, ReadsEachFramingOfTheAnswerAndTellsHowItEnded)
{
    using QuillonTest::Chunk;
    using QuillonTest::Response;
    // A complete event of 10 bytes; "after 10 bytes" in the expected lines refers to this event.
    const QByteArray event = "data: {}\n\n";
    // Sends the pieces unframed, with chunked encoding off, so the body ends only when the
    // connection closes, unless a header added later says otherwise.
    const auto raw = [](QList<QByteArray> pieces) {
        QList<Chunk> chunks;
        for (const QByteArray &piece : pieces)
            chunks.append({20, piece});
        Response response = Response::stream(chunks, "text/event-stream", false);
        response.chunkedEncoding = false;
        return response;
    };
    struct Case
    {
        const char *name;
        Response answer;
        int published;
        QString line; // the failure's line holds this
    };
    // The event's JSON is split over three chunks, and the blank line that ends it comes in a
    // chunk of its own.
    Response split = Response::stream({{0, "data: {\"items\""}, {20, ": []}\n"}, {20, "\n"}}, "text/event-stream", false);
    Response torn = Response::stream({{0, event}}, "text/event-stream", false);
    // The connection drops after the chunks, before the final zero-size chunk is sent.
    torn.abortAfterChunks = true;
    Response redirect = Response::withStatus(307).withHeader("Location", "/moved");
    // Refused, because its target is plain http on another host.
    Response refused = Response::withStatus(302).withHeader("Location", "http://example.com/v1/channel/demo");
    // A 70 KiB header, which pushes the head of the answer past the 65536-byte limit.
    Response hugeHead = Response::bytes(event, "text/event-stream").withHeader("X-Filler", QByteArray(70 * 1024, 'x'));
    // Joined, the pieces read "a\r\ndata: {}\n\n\r\n0\r\n\r\n". That is a chunk of hex size a (10
    // bytes) holding the event, then the final chunk. Every read boundary falls inside the chunk
    // framing itself.
    Response framingSplit = raw({"a", "\r", "\ndata: {", "}\n\n\r", "\n0\r\n", "\r\n"});
    framingSplit.withHeader("Transfer-Encoding", "chunked");
    // "zz" is not a hexadecimal chunk size.
    Response badChunk = raw({"zz\r\n" + event});
    badChunk.withHeader("Transfer-Encoding", "chunked");
    Response closeThenReset = raw({event});
    // The close that would end the body becomes a reset after the bytes are sent.
    closeThenReset.resetAfterChunks = true;
    // Answers that are not followed, each with an event for a body that must not be read.
    const auto unfollowed = [&event](int status, QByteArray location) {
        // A 304 carries no body, so none is given to it.
        Response response = Response::withStatus(status, status == 304 ? QByteArray() : event, "text/event-stream");
        if (!location.isEmpty())
            response.withHeader("Location", location);
        return response;
    };
    // A peer's long texts, which a line quotes cut.
    Response longReason = unfollowed(503, {});
    // 5000 characters; the expected line keeps the first 200 and then the cut marker, which names
    // 5000.
    longReason.reason = QByteArray(5000, 'r');
    // A 23-character prefix plus 40960 A's makes 40983, the total that the expected line names
    // after its first 200 characters.
    const QByteArray longTarget = "data:text/plain;base64," + QByteArray(40 * 1024, 'A');
    const QString cut = QString::fromUtf8("\xE2\x80\xA6 (cut; %1 characters in all)");
    // A peer's texts that read like placeholders ("%1", the escape "%2F") stay as they were sent.
    Response placeholderReason = unfollowed(503, {});
    placeholderReason.reason = "Busy%2Fslow %1 x";
    // A published count of 1 means the event was read before the stream ended; 0 means the body of
    // the answer was never read.
    const QList<Case> cases = {
        {"chunked, an event split across chunks, then the last chunk", split, 1,
         QStringLiteral("failed: the service ended the stream;")},
        {"chunked, the framing itself split across reads", framingSplit, 1,
         QStringLiteral("failed: the service ended the stream;")},
        {"a Content-Length body", Response::bytes(event, "text/event-stream"), 1,
         QStringLiteral("failed: the service ended the stream;")},
        {"a body that the connection's close ends", raw({event}), 1,
         QStringLiteral("failed: the service closed the connection of the stream;")},
        {"chunked, torn before the last chunk", torn, 1,
         QStringLiteral("failed: network error: The answer ended before its last chunk, after 10 bytes;")},
        {"a redirect followed", redirect, 1, QStringLiteral("failed: the service ended the stream;")},
        {"a body that the connection's close ends, cut off by a reset", closeThenReset, 1,
         QStringLiteral("failed: network error: The connection was reset after 10 bytes of an answer")},
        {"a redirect without a Location", unfollowed(302, {}), 0, QStringLiteral("failed: the service answered HTTP 302 Found;")},
        {"300, not followed", unfollowed(300, "/moved"), 0, QStringLiteral("failed: the service answered HTTP 300")},
        {"304, not followed", unfollowed(304, "/moved"), 0,
         QStringLiteral("failed: the service answered HTTP 304 Not Modified;")},
        {"305, not followed", unfollowed(305, "/moved"), 0, QStringLiteral("failed: the service answered HTTP 305")},
        {"a long reason phrase", longReason, 0,
         "failed: the service answered HTTP 503 " + QString(200, QLatin1Char('r')) + cut.arg(5000) + ';'},
        {"a body in a content coding", Response::bytes(event, "text/event-stream").withHeader("Content-Encoding", "gzip"), 0,
         QStringLiteral("failed: network error: The answer's body is in the content coding gzip, which was not asked "
                        "for; it is not read;")},
        {"a redirect to plain http elsewhere refused", refused, 0,
         QStringLiteral("failed: network error: Refused to follow the redirect to http://example.com/v1/channel/demo:")},
        {"a redirect to a long data: address refused",
         Response::withStatus(302).withHeader("Location", longTarget), 0,
         "failed: network error: Refused to follow the redirect to " + QString::fromLatin1(longTarget.left(200))
             + cut.arg(40983) + ": only https addresses"},
        {"a reason phrase with placeholders in it", placeholderReason, 0,
         QStringLiteral("Channel stream \"demo\" failed: the service answered HTTP 503 Busy%2Fslow %1 x; trying again "
                        "in 3600000 ms.")},
        {"a refused redirect to an address with an escape in it",
         Response::withStatus(302).withHeader("Location", "http://example.com/a%2Fb"), 0,
         QStringLiteral("Channel stream \"demo\" failed: network error: Refused to follow the redirect to "
                        "http://example.com/a%2Fb: only https addresses, and plain http ones of this computer, are "
                        "fetched; trying again in 3600000 ms.")},
        {"a head over the limit", hugeHead, 0,
         QStringLiteral("failed: network error: The answer's head is larger than 65536 bytes;")},
        {"a chunk size that is no number", badChunk, 0,
         QStringLiteral("failed: network error: A chunk of the answer has no readable size;")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuillonTest::HttpTestServer server;
        // Only these two paths are routed. "/moved" serves a complete event, so a redirect that is
        // followed publishes once.
        server.route(QStringLiteral("/v1/channel/demo"), c.answer);
        server.route(QStringLiteral("/moved"), Response::bytes(event, "text/event-stream"));
        ServerSideEventService client(3);
        client.setBaseUrl(server.qurl(QStringLiteral("/v1/channel")));
        client.setReconnectDelay(std::chrono::hours(1)); // the first end only
        QuillonTest::LogTail tail;
        QSignalSpy published(&client, &ServerSideEventService::playlistChanged);
        client.connect(QStringLiteral("demo"));
        // A pending reconnection shows that the first end has been handled and logged.
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.isReconnectPending(); }, 30000)) << qPrintable(tail.text());
        QCoreApplication::processEvents(); // payloads are applied in turns of their own
        EXPECT_EQ(published.count(), c.published);
        // The delay in the lines reads 3600000 ms, the one hour set above.
        EXPECT_EQ(tail.lines().filter(c.line).size(), 1) << qPrintable(tail.text());
        for (const QString &line : tail.lines())
            EXPECT_LE(line.size(), 800) << "a line quotes no more than a bounded part of what the peer sent";
        // Exactly one request: nothing is retried within the hour, and no request is sent a second
        // time.
        EXPECT_EQ(server.requestCount(QStringLiteral("/v1/channel/demo")), 1);
        if (c.published == 0) {
            // An answer that is not followed must never lead to a request to the redirect target.
            EXPECT_EQ(server.requestCount(QStringLiteral("/moved")), 0);
        }
    }
}

TEST(EventStreamClient, HttpsPeersAreVerified)
{
    // A test authority and a certificate for 127.0.0.1 that it signed.
    QuillonTest::TestAuthority authority;
    ASSERT_NO_FATAL_FAILURE(authority.create());

    // A stream service over TLS that answers every request with one event, but the one for
    // channel "downgrade" with a redirect to plain http on this computer.
    QuillonTest::HttpTestServer plain;
    // Served over plain http; the TLS service redirects "downgrade" to this server.
    plain.route(QStringLiteral("/v1/channel/downgrade"), QuillonTest::Response::bytes("data: {}\n\n", "text/event-stream"));
    // A literal 302 that points at the plain server and has an empty body.
    const QByteArray downgrade = "HTTP/1.1 302 Found\r\nLocation: " + plain.url(QStringLiteral("/v1/channel/downgrade")).toUtf8()
                                 + "\r\nContent-Length: 0\r\n\r\n";
    QSslServer server;
    QSslConfiguration serving = authority.serverConfiguration();
    ASSERT_FALSE(serving.privateKey().isNull());
    // The service does not ask for or check a client certificate.
    serving.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(serving);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int answered = 0;
    // Each new connection gets its own request buffer.
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            auto request = std::make_shared<QByteArray>();
            // Collects bytes until the blank line that ends the head, then counts and answers the
            // request. The shared pointer keeps the buffer alive across the socket's readyRead
            // calls.
            const auto answer = [socket, request, &answered, downgrade] {
                *request += socket->readAll();
                if (!request->contains("\r\n\r\n"))
                    return;
                // Only the "downgrade" path gets the redirect. Every other request gets a
                // Content-Length answer holding the ten-byte event.
                const bool redirect = request->startsWith("GET /v1/channel/downgrade ");
                request->clear();
                ++answered;
                socket->write(redirect ? downgrade
                                       : "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 10\r\n\r\n"
                                         "data: {}\n\n");
            };
            QObject::connect(socket, &QTcpSocket::readyRead, socket, answer);
            // Called once straight away, for any bytes already waiting when the socket is handed
            // over.
            answer();
        }
    });
    const QUrl base(QStringLiteral("https://127.0.0.1:%1/v1/channel").arg(server.serverPort()));
    // The system's default configuration with the test authority added.
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificates(authority.authorityCertificates());
    const auto prepare = [&](ServerSideEventService &client, const std::optional<QSslConfiguration> &tls) {
        client.setBaseUrl(base);
        client.setSslConfiguration(tls);
        client.setReconnectDelay(std::chrono::hours(1)); // the first end only
    };

    // Without the test authority the peer is refused, and no request reaches it.
    {
        ServerSideEventService client(3);
        // The client gets no configuration of its own, so it does not know the test authority.
        prepare(client, std::nullopt);
        QuillonTest::LogTail tail;
        QSignalSpy published(&client, &ServerSideEventService::playlistChanged);
        client.connect(QStringLiteral("demo"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.isReconnectPending(); }, 30000));
        EXPECT_EQ(published.count(), 0);
        // The handshake fails before any request is sent, so nothing is answered.
        EXPECT_EQ(answered, 0);
        EXPECT_EQ(tail.lines().filter(QStringLiteral("failed: network error:")).size(), 1) << qPrintable(tail.text());
    }
    // With it, the same service is trusted.
    {
        ServerSideEventService client(3);
        prepare(client, trusting);
        QSignalSpy published(&client, &ServerSideEventService::playlistChanged);
        client.connect(QStringLiteral("demo"));
        ASSERT_TRUE(published.wait(30000));
        // One request answered, the one from this block.
        EXPECT_EQ(answered, 1);
    }
    // A trusted service cannot send the stream down to plain http, not even on this computer.
    {
        ServerSideEventService client(3);
        prepare(client, trusting);
        QuillonTest::LogTail tail;
        QSignalSpy published(&client, &ServerSideEventService::playlistChanged);
        client.connect(QStringLiteral("downgrade"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.isReconnectPending(); }, 30000));
        // Two answers in all: the one from the block before and this redirect, which the client
        // then refuses to follow.
        EXPECT_EQ(answered, 2);
        EXPECT_EQ(published.count(), 0);
        // The plain server is never contacted.
        EXPECT_EQ(plain.requestCount(), 0);
        EXPECT_EQ(tail.lines()
                      .filter(QStringLiteral("failed: network error: Refused to follow the redirect to ")
                              + plain.url(QStringLiteral("/v1/channel/downgrade")))
                      .size(),
                  1)
            << qPrintable(tail.text());
    }
}

TEST(EventStreamClient, AnEventThatNeverEndsIsDroppedHoldingAtMostTheLimitAndOneRead)
{
    // A limit well under what the server writes at once, so that reads come in pieces larger
    // than the limit and more arrives while an unfinished event is being cut.
    const qsizetype limit = 64 * 1024;
    // 48 KiB, which leaves room under the 64 KiB limit for the rest of the event.
    const qsizetype underLimit = limit - 16 * 1024;
    const QString demo = QStringLiteral("demo");
    struct Case
    {
        const char *name;
        std::function<void(StreamFixture &)> send;
        bool overLimit;
    };
    // Both over-limit cases send 32 times the limit, that is 2 MiB. CR LF lines pile up as one
    // unfinished event, because only LF LF ends an event.
    const QList<Case> cases = {
        {"one line that never ends", [&](StreamFixture &f) { f.server.sendOversized(demo, 32 * limit); }, true},
        {"a flood of lines that end with CR LF", [&](StreamFixture &f) { f.server.sendCrlfLines(demo, 32 * limit); }, true},
        // The healthy side: a large event that stays under the limit is read whole.
        {"a large event under the limit",
         [&](StreamFixture &f) {
             ChannelTool::ChannelState state = stateWithItems(1);
             QJsonObject item = state.items.at(0).toObject();
             // Makes the single item's title 48 KiB long.
             item[QStringLiteral("title")] = QString(underLimit, QLatin1Char('t'));
             state.items = QJsonArray{item};
             f.server.setChannel(demo, state);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamFixture f;
        f.client.setBufferLimit(limit);
        QuillonTest::LogTail tail;
        QSignalSpy published(&f.client, &ServerSideEventService::playlistChanged);
        f.client.connect(demo);
        ASSERT_TRUE(published.wait(30000));
        ASSERT_TRUE(f.waitForOpenStream());

        c.send(f);
        // The second publish comes from the reconnected stream in the over-limit cases, or from
        // the large state in the last case.
        ASSERT_TRUE(QTest::qWaitFor([&] { return published.count() >= 2; }, 30000)) << qPrintable(tail.text());
        const QString dropped = QStringLiteral("failed: an unfinished event passed the limit of %1 bytes").arg(limit);
        if (c.overLimit) {
            // Dropped, and the stream came back with the channel's state.
            EXPECT_EQ(tail.lines().filter(dropped).size(), 1) << qPrintable(tail.text());
            // At least one reconnection followed the dropped event.
            EXPECT_GE(f.server.streamRequestCount(demo), 2);
        } else {
            EXPECT_EQ(tail.lines().filter(dropped).size(), 0) << qPrintable(tail.text());
            // The large event arrived on the first stream, with no reconnection.
            EXPECT_EQ(f.server.streamRequestCount(demo), 1);
            EXPECT_EQ(f.client.playlist()->nfts.at(0).title.size(), underLimit);
        }
        // However much the service sent, the client held no more than the limit plus one read.
        EXPECT_LE(f.client.peakHeldSize(), limit + ServerSideEventService::readChunkSize);
        f.client.disconnect();
    }
}

TEST(EventStreamClient, ErrorStatusIsRetriedUntilTheServiceAnswers)
{
    StreamFixture f;
    // The first three requests get an error status, and the fourth is served.
    f.server.failNextStreams(QStringLiteral("demo"), 3);
    QSignalSpy published(&f.client, &ServerSideEventService::playlistChanged);
    f.client.connect(QStringLiteral("demo"));
    ASSERT_TRUE(published.wait(30000));
    // Three failures and one success make four requests. Error answers publish nothing, so there
    // is one publish.
    EXPECT_EQ(f.server.streamRequestCount(QStringLiteral("demo")), 4);
    EXPECT_EQ(published.count(), 1);
    EXPECT_TRUE(f.client.isConnected());
}

TEST(EventStreamClient, DisconnectStopsAndCancelsAPendingReconnection)
{
    StreamFixture f;
    // 200 ms, so the 500 ms waits below outlast it.
    f.client.setReconnectDelay(200ms);
    QSignalSpy published(&f.client, &ServerSideEventService::playlistChanged);
    f.client.connect(QStringLiteral("demo"));
    ASSERT_TRUE(published.wait(30000));
    ASSERT_TRUE(f.waitForOpenStream());

    // The client starts a request exactly when it turns connected, and the service sees
    // one connection for each.
    QSignalSpy connectedChanges(&f.client, &ServerSideEventService::isConnectedChanged);
    // Counts the isConnectedChanged emissions whose argument is true.
    const auto startedRequests = [&] {
        return int(std::count_if(connectedChanges.cbegin(), connectedChanges.cend(),
                                 [](const QList<QVariant> &arguments) { return arguments.at(0).toBool(); }));
    };

    f.server.dropStreams(QStringLiteral("demo"));
    // The dropped stream leaves a reconnection scheduled, and the client is no longer connected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.client.isReconnectPending(); }, 30000));
    EXPECT_FALSE(f.client.isConnected());
    f.client.disconnect();
    // Disconnecting cancels the scheduled reconnection.
    EXPECT_FALSE(f.client.isReconnectPending());
    QTest::qWait(500); // longer than the reconnection delay
    EXPECT_EQ(startedRequests(), 0);
    // Still only the first connection, so the cancelled retry never opened one.
    EXPECT_EQ(f.server.acceptedConnections().size(), 1);
    // The service also sees the dropped stream as closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.server.openStreamCount(QStringLiteral("demo")) == 0; }, 30000));

    // Connecting again works, and a disconnect of a running stream does not reconnect.
    const int requests = f.server.streamRequestCount(QStringLiteral("demo"));
    f.client.connect(QStringLiteral("demo"));
    // The explicit connect makes exactly one more request.
    ASSERT_TRUE(f.waitForRequests(requests + 1));
    ASSERT_TRUE(f.waitForOpenStream());
    f.client.disconnect();
    EXPECT_FALSE(f.client.isConnected());
    QTest::qWait(500);
    // One start in all, from the explicit connect; disconnecting the running stream starts none.
    EXPECT_EQ(startedRequests(), 1);
    // Two connections: the first one and the explicit reconnect.
    EXPECT_EQ(f.server.acceptedConnections().size(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.server.openStreamCount(QStringLiteral("demo")) == 0; }, 30000));
    // The last record stays.
    EXPECT_TRUE(f.client.playlist());
}

TEST(EventStreamClient, RefusesPlainHttpToAnotherHost)
{
    // Port 0 makes a screen index of 0 — rather, the client is built for screen 0 here.
    ServerSideEventService client(0);
    client.setBaseUrl(QUrl(QStringLiteral("http://example.com/v1/channel")));
    // The refusal happens inside connect: the client never turns connected and schedules no retry.
    client.connect(QStringLiteral("demo"));
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.isReconnectPending());
}

TEST(EventStreamClient, LinesQuoteTheChannelNameAsItIsAndCutPastTheBound)
{
    // Nothing is routed: the service answers every stream 404.
    QuillonTest::HttpTestServer server;
    // The marker that follows a quoted text cut at its bound; it names the full length.
    const QString cut = QString::fromUtf8("\xE2\x80\xA6 (cut; %1 characters in all)");
    // A name of 1000 characters. The lines quote its first 200. The refused address, 30 characters
    // of base path and slash plus 170 of the name, also stops at 200, and names 1030 in all.
    const QString longName(1000, QLatin1Char('n'));
    // The lines quote the channel name just as it was given. The refused address shows it
    // percent-encoded, so each '%' there becomes "%25".
    const struct
    {
        QString channel;
        QString quoted;  // the name as the stream's lines quote it
        QString refused; // the stream's address on another computer, as its refusal quotes it
    } cases[] = {
        {QStringLiteral("drop.%2F%1x"), QStringLiteral("drop.%2F%1x"),
         QStringLiteral("http://example.com/v1/channel/drop.%252F%251x")},
        {longName, longName.left(200) + cut.arg(1000),
         QStringLiteral("http://example.com/v1/channel/") + longName.left(170) + cut.arg(1030)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.channel.left(20).toStdString());
        QuillonTest::LogTail tail;
        ServerSideEventService client(3);
        client.setBaseUrl(server.qurl(QStringLiteral("/v1/channel")));
        // An hour's delay keeps the first failure the only one, which is why the line reads
        // 3600000 ms.
        client.setReconnectDelay(std::chrono::hours(1));
        client.connect(c.channel);
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.isReconnectPending(); }, 30000)) << qPrintable(tail.text());
        EXPECT_EQ(tail.count(QString::fromUtf8("3 | \xF0\x9F\x9B\x91 | Channel stream \"") + c.quoted
                             + QStringLiteral("\" failed: the service answered HTTP 404 Not Found; trying again in "
                                              "3600000 ms.")),
                  1)
            << qPrintable(tail.text());

        ServerSideEventService elsewhere(3);
        elsewhere.setBaseUrl(QUrl(QStringLiteral("http://example.com/v1/channel")));
        // The address is refused inside connect, so its line is already written when it is
        // checked.
        elsewhere.connect(c.channel);
        EXPECT_EQ(tail.count(QString::fromUtf8("3 | \xF0\x9F\x9B\x91 | Refusing the channel stream address ") + c.refused
                             + QStringLiteral(": only https, or http to this machine, is used.")),
                  1)
            << qPrintable(tail.text());
    }
}

TEST(EventStreamLimiter, OneLineOfAKindPerIntervalWithTheRepeatsHeldBack)
{
    RepeatedLineLimiter limiter(std::chrono::minutes(1));
    // A fixed instant; the limiter is given every time explicitly, so no real clock is involved.
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    int heldBack = -1;
    // The first line of a kind is admitted with nothing held back.
    EXPECT_TRUE(limiter.admit("http 500", t0, &heldBack));
    EXPECT_EQ(heldBack, 0);
    // Both of these fall within the minute, so they are refused and counted.
    EXPECT_FALSE(limiter.admit("http 500", t0.addSecs(1)));
    EXPECT_FALSE(limiter.admit("http 500", t0.addSecs(59)));
    EXPECT_TRUE(limiter.admit("http 404", t0.addSecs(2))) << "another kind has its own minute";
    // At exactly 60 seconds the interval has passed, and the two refused repeats are reported.
    EXPECT_TRUE(limiter.admit("http 500", t0.addSecs(60), &heldBack));
    EXPECT_EQ(heldBack, 2);
    // A time earlier than the last admitted one is admitted, instead of being held back until the
    // clock catches up.
    EXPECT_TRUE(limiter.admit("http 500", t0.addSecs(10), &heldBack)) << "a clock set back does not silence a kind";
}

TEST(EventStreamClient, EachKindOfFailureIsLoggedWithItsReasonAtMostOnceAMinute)
{
    // A port on this machine that nothing listens on.
    QTcpServer closed;
    // Listening and then closing leaves a local port that refuses connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    struct Case
    {
        const char *name;
        QString channel;
        QString line; // the text that the failure's line holds
        // Makes the failure happen once more (none: the failure repeats by itself).
        std::function<void(StreamFixture &)> fault;
        // Optional setup, run before the first connect.
        std::function<void(StreamFixture &)> setUp = {};
    };
    const QString demo = QStringLiteral("demo");
    // "nowhere" is not a channel of the service, so every attempt gets 404, and the unreachable
    // case points the client at the closed port. The two malformed cases share one fault and each
    // checks a different line that it produces.
    const QList<Case> cases = {
        {"channel that does not exist", QStringLiteral("nowhere"),
         QString::fromUtf8("3 | \xF0\x9F\x9B\x91 | Channel stream \"nowhere\" failed: the service answered HTTP 404 Not Found;"), {}},
        {"service failure", demo, QStringLiteral("failed: the service answered HTTP 500 Internal Server Error;"), {},
         [](StreamFixture &f) { f.server.failNextStreams(QStringLiteral("demo"), 1'000'000); }},
        {"unreachable service", demo, QStringLiteral("failed: network error: Connection refused;"), {},
         [closedPort](StreamFixture &f) {
             f.client.setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/channel").arg(closedPort)));
         }},
        {"event whose data cannot be read", demo, QStringLiteral("dropped an event whose data could not be read"),
         [](StreamFixture &f) { f.server.sendMalformed(QStringLiteral("demo")); }},
        {"event that is not UTF-8", demo, QStringLiteral("event(s) that are not valid UTF-8"),
         [](StreamFixture &f) { f.server.sendMalformed(QStringLiteral("demo")); }},
        {"buffer overflow", demo, QStringLiteral("failed: an unfinished event passed the limit of 65536 bytes"),
         [](StreamFixture &f) { f.server.sendOversized(QStringLiteral("demo"), 256 * 1024); }},
        {"inactivity limit", demo, QStringLiteral("failed: no bytes for 1500 ms, the inactivity limit"),
         [](StreamFixture &f) { f.server.silenceStreams(QStringLiteral("demo")); },
         [](StreamFixture &f) { f.client.setInactivityTimeout(1500ms); }},
        {"stream ended by the service", demo, QStringLiteral("failed: the service ended the stream;"),
         [](StreamFixture &f) { f.server.endStreams(QStringLiteral("demo")); }},
        // Each cut comes after another number of bytes: still one kind of failure.
        {"stream cut off", demo, QStringLiteral("failed: network error: The answer ended before its last chunk"),
         [](StreamFixture &f) { f.server.dropStreams(QStringLiteral("demo")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamFixture f;
        Platform::ManualClock clock;
        // With a manual clock, the limiter's minute passes only when the clock is advanced,
        // however long the repeats take in real time.
        f.client.setClock(&clock);
        f.client.setBufferLimit(64 * 1024);
        f.server.setKeepAliveInterval(100);
        if (c.setUp)
            c.setUp(f);
        QuillonTest::LogTail tail;
        const auto linesLike = [&] { return int(tail.lines().filter(c.line).size()); };
        QSignalSpy connected(&f.client, &ServerSideEventService::isConnectedChanged);
        QSignalSpy published(&f.client, &ServerSideEventService::playlistChanged);
        f.client.connect(c.channel);

        // Makes the failure happen again, and waits until it has.
        const auto repeat = [&] {
            if (!c.fault) {
                // With no fault, the failure repeats by itself: six more connection changes means
                // several more attempts, each one turning the client connected and then back.
                const qsizetype attempts = connected.count();
                ASSERT_TRUE(QTest::qWaitFor([&] { return connected.count() >= attempts + 6; }, 30000));
                return;
            }
            // The stream has begun: its first event has arrived.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return f.client.isConnected() && f.server.openStreamCount(demo) == 1 && !published.isEmpty(); },
                30000));
            const qsizetype before = published.count();
            c.fault(f);
            // The stream comes back (or goes on) and the next state arrives after the fault.
            f.server.setItemDuration(demo, 30 + int(before));
            ASSERT_TRUE(QTest::qWaitFor([&] { return published.count() > before && f.client.isConnected(); }, 30000));
        };

        repeat();
        // The first occurrence is written.
        ASSERT_TRUE(QTest::qWaitFor([&] { return linesLike() == 1; }, 30000)) << qPrintable(tail.text());
        repeat();
        repeat();
        EXPECT_EQ(linesLike(), 1) << "repeats within the minute write nothing\n" << qPrintable(tail.text());

        // 61 seconds, past the one-minute interval.
        clock.advance(61'000);
        repeat();
        ASSERT_TRUE(QTest::qWaitFor([&] { return linesLike() == 2; }, 30000)) << qPrintable(tail.text());
        // The line written after the interval mentions the repeats that were held back.
        EXPECT_TRUE(tail.lines().filter(c.line).constLast().contains(QStringLiteral("more like this")))
            << qPrintable(tail.text());
        // Lines start with the screen index, 3.
        EXPECT_TRUE(tail.lines().filter(c.line).constFirst().startsWith(QStringLiteral("3 | ")));
        f.client.disconnect();
    }
}

TEST(EventStreamClient, AStreamOpenAgainAfterFailuresIsLogged)
{
    StreamFixture f;
    Platform::ManualClock clock;
    f.client.setClock(&clock);
    // Three error statuses come before the stream opens.
    f.server.failNextStreams(QStringLiteral("demo"), 3);
    QuillonTest::LogTail tail;
    QSignalSpy published(&f.client, &ServerSideEventService::playlistChanged);
    f.client.connect(QStringLiteral("demo"));
    ASSERT_TRUE(published.wait(30000));
    // The open-again line names how many attempts failed before it.
    const QString openAgain = QString::fromUtf8("3 | \xF0\x9F\xAA\xB5 | Channel stream \"demo\" is open again after 3 failed attempt(s).");
    ASSERT_TRUE(tail.waitFor(openAgain, 1, 30000)) << qPrintable(tail.text());
    // The three 500 failures fall within one minute on the manual clock, so only the first is
    // written.
    EXPECT_EQ(tail.lines().filter(QStringLiteral("HTTP 500")).size(), 1);
}
