// Live-command client: the packet formats, the backoff bounds, and the client against a
// real Socket.IO server (the npm "socket.io" package, started here on 127.0.0.1): every
// server event, pushed items, malformed and binary arguments, an emit that asks for an
// acknowledgement, a server-side disconnect, the server killed and restarted, the
// heartbeat watchdog, a connection refused by the server, TLS with a test authority, and
// tearing down.
#include "platform/BuildSettings.h"
#include "PostRecorder.h"
#include "platform/NotificationBus.h"
#include "playback/socketio/SocketIOClient.h"
#include "playback/socketio/SocketIOPacket.h"
#include "playback/socketio/WebSocketService.h"
#include "support/LogTail.h"
#include "support/TestAuthority.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTest>
#include <gtest/gtest.h>
#include <csignal>
#include <memory>

using namespace CorePlaylist;
using namespace std::chrono_literals;
namespace SIO = CorePlaylist::SocketIO;
using QuillonTest::LogTail;

namespace {

const QString connectionId = QStringLiteral("c0nn3ct10n-1d-s3cr3t-0042");

QString line(const char *marker, const QString &message, qint64 screen = 2)
{
    return QStringLiteral("%1 | %2 | %3").arg(screen).arg(QString::fromUtf8(marker), message);
}
QString plug(const QString &message, qint64 screen = 2) { return line("🔌", message, screen); }
QString bulb(const QString &message, qint64 screen = 2) { return line("💡", message, screen); }
QString error(const QString &message, qint64 screen = 2) { return line("🛑", message, screen); }
// The start of an event's line: its name, then the line break of the message written as a
// visible escape (every log line is one line of text) before the items.
QString eventLine(const QString &name, const QString &items = QString())
{
    return plug(QStringLiteral("Event: ") + name + QStringLiteral("\\u000a      Items: ") + items);
}

struct ServerOptions
{
    quint16 port = 0;
    int pingInterval = 25000;
    int pingTimeout = 20000;
    QString maxPayload = QStringLiteral("1e6");
    QString tlsKey;
    QString tlsCert;
};

// The Socket.IO server script of tests/socketio-server, run with node.
class SocketIoServer
{
public:
    ~SocketIoServer() { kill(); }

    static QString folder() { return QuillonTest::sourcePath(QStringLiteral("tests/socketio-server")); }

    bool start(ServerOptions options)
    {
        kill();
        m_options = options;
        m_events.clear();
        m_buffer.clear();
        m_process = std::make_unique<QProcess>();
        m_process->setWorkingDirectory(folder());
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] { read(); });
        QStringList arguments{QStringLiteral("server.js"), QStringLiteral("--port"), QString::number(options.port),
                              QStringLiteral("--ping-interval"), QString::number(options.pingInterval),
                              QStringLiteral("--ping-timeout"), QString::number(options.pingTimeout),
                              QStringLiteral("--max-payload"), options.maxPayload};
        if (!options.tlsKey.isEmpty())
            arguments << QStringLiteral("--tls-key") << options.tlsKey << QStringLiteral("--tls-cert") << options.tlsCert;
        m_process->start(QStringLiteral("node"), arguments);
        if (!m_process->waitForStarted(30000))
            return false;
        if (!waitForEvent(QStringLiteral("listening")))
            return false;
        m_port = quint16(events(QStringLiteral("listening")).constLast().value("port").toInt());
        return true;
    }

    // Starts again on the same port.
    bool restart()
    {
        ServerOptions options = m_options;
        options.port = m_port;
        return start(options);
    }

    void kill()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process->processId()), SIGCONT);
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }

    void signal(int number) { ::kill(pid_t(m_process->processId()), number); }

    quint16 port() const { return m_port; }
    QString url(const QString &scheme = QStringLiteral("http")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(m_port);
    }

    // Sends a command and waits until the server has carried it out; returns the number
    // of clients it went to (-1 when it did not answer).
    int command(QJsonObject command)
    {
        const int id = ++m_lastId;
        command.insert(QStringLiteral("id"), id);
        m_process->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        const auto done = [&]() -> std::optional<int> {
            for (const QJsonObject &event : events(QStringLiteral("done"))) {
                if (event.value("id").toInt() == id)
                    return event.value("clients").toInt();
            }
            return std::nullopt;
        };
        if (!QTest::qWaitFor([&] { return done().has_value(); }, 30000))
            return -1;
        return *done();
    }
    int send(const QString &event, const QJsonArray &args = {}, bool ack = false)
    {
        QJsonObject command{{"emit", event}, {"args", args}};
        if (ack) {
            command.insert("ack", true);
            command.insert("timeout", 300);
        }
        return this->command(command);
    }

    QList<QJsonObject> events(const QString &name) const
    {
        QList<QJsonObject> result;
        for (const QJsonObject &event : m_events) {
            if (event.value("event").toString() == name)
                result.append(event);
        }
        return result;
    }
    bool waitForEvent(const QString &name, int count = 1, int timeoutMs = 30000)
    {
        return QTest::qWaitFor([&] { return events(name).size() >= count; }, timeoutMs);
    }

private:
    void read()
    {
        m_buffer += m_process->readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QJsonDocument document = QJsonDocument::fromJson(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
            if (document.isObject())
                m_events.append(document.object());
        }
    }

    std::unique_ptr<QProcess> m_process;
    ServerOptions m_options;
    QByteArray m_buffer;
    QList<QJsonObject> m_events;
    quint16 m_port = 0;
    int m_lastId = 0;
};

QJsonObject itemJson(int token, const QString &title = QStringLiteral("Work"))
{
    return QJsonObject{
        {"contract_address", "0xabc"},
        {"token_id", QString::number(token)},
        {"title", QStringLiteral("%1 %2").arg(title).arg(token)},
        {"creator", "Ada"},
        {"displayUri", QStringLiteral("https://m.example/%1.png").arg(token)},
        {"loops", 2},
    };
}

void pointServiceAt(const QString &url)
{
    qputenv("QUILLON_LIVE_COMMAND_SOCKET_URL", url.toUtf8());
    Platform::BuildSettings::shared().reload();
}

WebSocketService::Timings quickTimings()
{
    WebSocketService::Timings timings;
    timings.reconnectAttempts = 3;
    timings.reconnectWait = 20ms;
    timings.reconnectWaitMax = 80ms;
    timings.connectTimeout = 1000ms;
    timings.reconnectionTimerInterval = 150ms;
    return timings;
}

class LiveServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(SocketIoServer::folder() + QStringLiteral("/node_modules/socket.io/package.json")))
            << "the test server's npm packages are missing: run scripts/setup (npm ci in tests/socketio-server)";
    }

    // Starts the server and a connected client for screen 2.
    void startConnected(ServerOptions options = {})
    {
        ASSERT_TRUE(server.start(options));
        pointServiceAt(server.url());
        service = std::make_unique<WebSocketService>(2);
        service->setTimings(quickTimings());
        service->connect(connectionId);
        ASSERT_TRUE(server.waitForEvent(QStringLiteral("connection")));
        ASSERT_TRUE(log.waitFor(plug(QStringLiteral("Websocket connected at c0nn…."))));
    }

    LogTail log;
    SocketIoServer server;
    std::unique_ptr<WebSocketService> service;
};

} // namespace

// ---- Protocol pieces ----

TEST(SocketIoPackets, ParseTable)
{
    struct Case
    {
        const char *text;
        bool valid;
        SIO::PacketType type;
        const char *nsp;
        std::optional<qint64> id;
        int attachments;
        const char *payload; // compact JSON of [payload], "" when absent
    };
    using T = SIO::PacketType;
    const Case cases[] = {
        {"0", true, T::connect, "/", {}, 0, ""},
        {"0{\"sid\":\"x\"}", true, T::connect, "/", {}, 0, "[{\"sid\":\"x\"}]"},
        {"1", true, T::disconnect, "/", {}, 0, ""},
        {"2[\"play\",{\"a\":1}]", true, T::event, "/", {}, 0, "[[\"play\",{\"a\":1}]]"},
        {"212[\"rotateClockwise\"]", true, T::event, "/", 12, 0, "[[\"rotateClockwise\"]]"},
        {"2/admin,3[\"x\"]", true, T::event, "/admin", 3, 0, "[[\"x\"]]"},
        {"4{\"message\":\"no\"}", true, T::connectError, "/", {}, 0, "[{\"message\":\"no\"}]"},
        {"4\"no\"", true, T::connectError, "/", {}, 0, "[\"no\"]"},
        {"51-[\"play\",{\"_placeholder\":true,\"num\":0}]", true, T::binaryEvent, "/", {}, 1,
         "[[\"play\",{\"_placeholder\":true,\"num\":0}]]"},
        {"37[]", true, T::ack, "/", 7, 0, "[[]]"},
        {"", false, T::event, "", {}, 0, ""},
        {"7[\"x\"]", false, T::event, "", {}, 0, ""},
        {"2[\"x\"", false, T::event, "", {}, 0, ""},
        {"2{\"x\":1}", false, T::event, "", {}, 0, ""},
        {"2[]", false, T::event, "", {}, 0, ""},
        {"2[5]", false, T::event, "", {}, 0, ""},
        {"2", false, T::event, "", {}, 0, ""},
        {"1[\"x\"]", false, T::event, "", {}, 0, ""},
        {"0[1]", false, T::event, "", {}, 0, ""},
        {"5[\"play\"]", false, T::event, "", {}, 0, ""},
        {"50-[\"play\"]", false, T::event, "", {}, 0, ""},
        {"5999-[\"play\"]", false, T::event, "", {}, 0, ""},
        {"5x-[\"play\"]", false, T::event, "", {}, 0, ""},
        {"3[\"no id\"]", false, T::event, "", {}, 0, ""},
    };
    for (const Case &c : cases) {
        const SIO::PacketParseResult result = SIO::parsePacket(QString::fromUtf8(c.text));
        ASSERT_EQ(result.packet.has_value(), c.valid) << c.text << " " << result.error.toStdString();
        if (!c.valid) {
            EXPECT_FALSE(result.error.isEmpty()) << c.text;
            continue;
        }
        const SIO::Packet &packet = *result.packet;
        EXPECT_EQ(packet.type, c.type) << c.text;
        EXPECT_EQ(packet.nsp, QString::fromUtf8(c.nsp)) << c.text;
        EXPECT_EQ(packet.id, c.id) << c.text;
        EXPECT_EQ(packet.attachments, c.attachments) << c.text;
        const QByteArray payload = packet.data.isUndefined()
            ? QByteArray()
            : QJsonDocument(QJsonArray{packet.data}).toJson(QJsonDocument::Compact);
        EXPECT_EQ(payload, QByteArray(c.payload)) << c.text;
        // Writing the packet gives its text back.
        EXPECT_EQ(SIO::encodePacket(packet), QString::fromUtf8(c.text)) << c.text;
    }
}

TEST(SocketIoPackets, EngineFramesAndHandshake)
{
    EXPECT_EQ(SIO::parseEnginePacket(QStringLiteral("2"))->type, SIO::EngineType::ping);
    EXPECT_EQ(SIO::parseEnginePacket(QStringLiteral("42[\"x\"]"))->data, "2[\"x\"]");
    EXPECT_FALSE(SIO::parseEnginePacket(QString()).has_value());
    EXPECT_FALSE(SIO::parseEnginePacket(QStringLiteral("9")).has_value());
    EXPECT_EQ(SIO::encodeEnginePacket(SIO::EngineType::pong), "3");

    const auto handshake = SIO::parseHandshake(QStringLiteral(
        R"({"sid":"abc","upgrades":[],"pingInterval":300,"pingTimeout":200,"maxPayload":1000})"));
    ASSERT_TRUE(handshake.has_value());
    EXPECT_EQ(handshake->sid, "abc");
    EXPECT_EQ(handshake->pingInterval, 300);
    EXPECT_EQ(handshake->pingTimeout, 200);
    for (const char *bad : {R"({"pingInterval":300,"pingTimeout":200})", R"({"sid":"a","pingInterval":-1,"pingTimeout":200})",
                            R"({"sid":"a","pingInterval":"300","pingTimeout":200})", "[]", "not json"})
        EXPECT_FALSE(SIO::parseHandshake(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(SocketIoPackets, HandshakeNumbersAreCheckedAndTheWatchdogFitsATimer)
{
    struct Case
    {
        const char *name;
        const char *numbers; // the members after "sid"
        std::optional<qint64> watchdogMs; // none: a malformed handshake
        qint64 maxPayload = 1000000;
    };
    const Case cases[] = {
        {"usual values", R"("pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000)", 45000},
        {"maxPayload absent", R"("pingInterval":300,"pingTimeout":200)", 500},
        {"exponent form", R"("pingInterval":2.5e4,"pingTimeout":2e4,"maxPayload":1e6)", 45000},
        // The sum goes past an int: the watchdog waits as long as a timer can.
        {"largest values", R"("pingInterval":2147483647,"pingTimeout":2147483647,"maxPayload":9007199254740992)",
         2147483647, 9007199254740992},
        {"sum just past an int", R"("pingInterval":2147483000,"pingTimeout":1000)", 2147483647},
        {"interval past an int", R"("pingInterval":2147483648,"pingTimeout":1)", std::nullopt},
        {"huge interval", R"("pingInterval":1e300,"pingTimeout":1)", std::nullopt},
        {"negative timeout", R"("pingInterval":1,"pingTimeout":-5)", std::nullopt},
        {"zero interval", R"("pingInterval":0,"pingTimeout":5)", std::nullopt},
        {"fractional interval", R"("pingInterval":25000.5,"pingTimeout":5)", std::nullopt},
        {"interval as text", R"("pingInterval":"NaN","pingTimeout":5)", std::nullopt},
        {"huge maxPayload", R"("pingInterval":1,"pingTimeout":1,"maxPayload":1e300)", std::nullopt},
        {"maxPayload past 2^53", R"("pingInterval":1,"pingTimeout":1,"maxPayload":9007199254740994)", std::nullopt},
        {"negative maxPayload", R"("pingInterval":1,"pingTimeout":1,"maxPayload":-1)", std::nullopt},
        {"fractional maxPayload", R"("pingInterval":1,"pingTimeout":1,"maxPayload":0.5)", std::nullopt},
        {"maxPayload as text", R"("pingInterval":1,"pingTimeout":1,"maxPayload":"Infinity")", std::nullopt},
        {"maxPayload null", R"("pingInterval":1,"pingTimeout":1,"maxPayload":null)", std::nullopt},
    };
    for (const Case &c : cases) {
        const QString json = QStringLiteral(R"({"sid":"s",%1})").arg(QString::fromUtf8(c.numbers));
        const std::optional<SIO::EngineHandshake> handshake = SIO::parseHandshake(json);
        ASSERT_EQ(handshake.has_value(), c.watchdogMs.has_value()) << c.name;
        if (!handshake)
            continue;
        EXPECT_EQ(handshake->watchdogInterval(), std::chrono::milliseconds(*c.watchdogMs)) << c.name;
        EXPECT_EQ(handshake->maxPayload, c.maxPayload) << c.name;
    }
}

TEST(SocketIoClient, BackoffStaysWithinItsBounds)
{
    SIO::Manager::Options options; // 1 s to 10 s, jitter 0.5
    for (int attempt = 0; attempt < 40; ++attempt) {
        for (double random : {0.0, 0.05, 0.15, 0.5, 0.95, 0.999}) {
            const auto wait = SIO::Manager::backoff(options, attempt, random);
            EXPECT_GE(wait, 1000ms) << attempt << " " << random;
            EXPECT_LE(wait, 10000ms) << attempt << " " << random;
        }
    }
    // Without jitter the waits double up to the bound.
    options.randomizationFactor = 0;
    EXPECT_EQ(SIO::Manager::backoff(options, 0, 0.7), 1000ms);
    EXPECT_EQ(SIO::Manager::backoff(options, 2, 0.7), 4000ms);
    EXPECT_EQ(SIO::Manager::backoff(options, 5, 0.7), 10000ms);
    // Jitter moves a wait both ways.
    options.randomizationFactor = 0.5;
    EXPECT_LT(SIO::Manager::backoff(options, 2, 0.45), 4000ms);
    EXPECT_GT(SIO::Manager::backoff(options, 2, 0.55), 4000ms);
}

TEST(SocketIoClient, EngineAddressesAndRefusedOnes)
{
    SIO::Manager::Options options;
    options.connectParams = {{QStringLiteral("connectionId"), QStringLiteral("a b&c=d")}};
    EXPECT_EQ(SIO::Manager::engineUrl(QUrl(QStringLiteral("https://live.example")), options)->toString(QUrl::FullyEncoded),
              "wss://live.example/socket.io/?EIO=4&transport=websocket&connectionId=a%20b%26c%3Dd");
    EXPECT_EQ(SIO::Manager::engineUrl(QUrl(QStringLiteral("http://127.0.0.1:4000")), {})->toString(),
              "ws://127.0.0.1:4000/socket.io/?EIO=4&transport=websocket");
    for (const char *refused : {"http://live.example", "ws://live.example", "ftp://127.0.0.1", "file:///tmp/x", "", "https://"})
        EXPECT_FALSE(SIO::Manager::engineUrl(QUrl(QString::fromUtf8(refused)), {}).has_value()) << refused;
}

TEST(WebSocketServiceBasics, EmptyIdOrRefusedAddressDoesNotConnect)
{
    LogTail log;
    pointServiceAt(QStringLiteral("https://live.example"));
    WebSocketService service(4);
    EXPECT_EQ(service.socketUrl(), QUrl(QStringLiteral("https://live.example")));
    service.connect(QString());
    EXPECT_EQ(log.count(error(QStringLiteral("Invalid `socketUrl` on `WebSocketService`."), 4)), 1);
    EXPECT_EQ(service.manager(), nullptr);
    EXPECT_EQ(service.socket(), nullptr);

    pointServiceAt(QStringLiteral("http://live.example"));
    WebSocketService plain(4);
    plain.connect(connectionId);
    EXPECT_EQ(log.count(error(QStringLiteral("Invalid `socketUrl` on `WebSocketService`."), 4)), 2);
    EXPECT_EQ(plain.manager(), nullptr);
    // Without a connection the timer steps only log.
    plain.startReconnectionTimer();
    EXPECT_TRUE(plain.isReconnectionTimerActive());
    plain.disconnect();
    EXPECT_FALSE(plain.isReconnectionTimerActive());
    EXPECT_TRUE(log.inOrder({plug(QStringLiteral("Started reconnection timer."), 4),
                             plug(QStringLiteral("Stopped reconnection timer."), 4),
                             plug(QStringLiteral("Stopped reconnection timer."), 4)}));
}

TEST(WebSocketServiceBasics, ShortConnectionIdAndPrintedItems)
{
    EXPECT_EQ(WebSocketService::shortConnectionId(connectionId), "c0nn…");
    EXPECT_EQ(WebSocketService::shortConnectionId(QStringLiteral("abcdef")), "ab…");
    EXPECT_EQ(WebSocketService::shortConnectionId(QStringLiteral("ab")), "…");

    SIO::Event event;
    event.name = QStringLiteral("hello");
    event.items = QJsonArray{1, QStringLiteral("two"), QJsonObject{{"_placeholder", true}, {"num", 0}}, QJsonValue()};
    event.attachments = {QByteArray(3, 'x')};
    EXPECT_EQ(WebSocketService::printedItems(event), "[1, \"two\", <3 bytes>, null]");
    event.name = QStringLiteral("play");
    EXPECT_EQ(WebSocketService::printedItems(event), "[4 argument(s)]");
    event.name = QStringLiteral("long");
    event.items = QJsonArray{QString(1000, QLatin1Char('z'))};
    EXPECT_LT(WebSocketService::printedItems(event).size(), 300);
}

// ---- Against the Socket.IO server ----

TEST_F(LiveServerTest, DisplayCommandsBecomeScreenNotifications)
{
    startConnected();
    EXPECT_EQ(server.events(QStringLiteral("connection")).at(0).value("connectionId").toString(), connectionId);
    EXPECT_EQ(service->socket()->status(), SIO::Status::connected);

    PostRecorder posts;
    for (const char *event : {"toggleTitleCards", "toggleTitleCardExternalUrl", "rotateClockwise", "rotateTitleCardsClockwise"})
        ASSERT_EQ(server.send(QString::fromLatin1(event), QJsonArray{QStringLiteral("ignored")}), 1);
    // An emit that asks for an acknowledgement is acted on, and never acknowledged.
    ASSERT_EQ(server.send(QStringLiteral("rotateClockwise"), {}, true), 1);
    ASSERT_EQ(server.send(QStringLiteral("hello"), QJsonArray{1, QStringLiteral("two")}), 1);

    const QStringList expected = {"toggleTitleCards_2", "toggleTitleCardExternalUrl_2", "rotateClockwise_2",
                                  "rotateTitleCardClockwise_2", "rotateClockwise_2"};
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts.names().size() >= expected.size(); }, 30000));
    ASSERT_TRUE(log.waitFor(eventLine(QStringLiteral("hello"), QStringLiteral("[1, \"two\"]"))));
    EXPECT_EQ(posts.names(), expected);
    EXPECT_TRUE(server.waitForEvent(QStringLiteral("ackTimeout")));
    EXPECT_TRUE(server.events(QStringLiteral("ack")).isEmpty());

    EXPECT_TRUE(log.inOrder({
        bulb(QStringLiteral("Told to toggle title cards via websocket at endpoint: c0nn…")),
        bulb(QStringLiteral("Told to toggle title card external url via websocket at endpoint: c0nn…")),
        bulb(QStringLiteral("Told to rotate clockwise via websocket at endpoint: c0nn…")),
        bulb(QStringLiteral("Told to rotate title cards clockwise via websocket at endpoint: c0nn…")),
        eventLine(QStringLiteral("hello"), QStringLiteral("[1, \"two\"]")),
    }));
    EXPECT_EQ(log.lines().filter(eventLine(QStringLiteral("rotateClockwise"))).size(), 2);
    // The connection id is a credential: never whole in the log.
    EXPECT_FALSE(log.text().contains(connectionId));
}

TEST_F(LiveServerTest, AnEventsNameIsQuotedAsItIsAndCutPastTheBound)
{
    startConnected();
    const QString longName(1000, QLatin1Char('e'));
    ASSERT_EQ(server.send(QStringLiteral("n%1 a%2Fb"), QJsonArray{1}), 1);
    ASSERT_EQ(server.send(longName, QJsonArray{2}), 1);
    EXPECT_TRUE(log.waitFor(eventLine(QStringLiteral("n%1 a%2Fb"), QStringLiteral("[1]")))) << log.text().toStdString();
    EXPECT_TRUE(log.waitFor(eventLine(longName.left(200) + QString::fromUtf8("\xE2\x80\xA6 (cut; 1000 characters in all)"),
                                      QStringLiteral("[2]"))))
        << log.text().left(3000).toStdString();
}

TEST_F(LiveServerTest, PlayAndAddToQueueReplaceTheirProperties)
{
    startConnected();
    const QString failed = QStringLiteral("Failed to decode Playlist from websocket. Error: ");
    const auto failures = [&] {
        int n = 0;
        for (const QString &l : log.lines())
            n += l.startsWith(error(failed));
        return n;
    };

    // The arguments themselves are the items.
    ASSERT_EQ(server.send(QStringLiteral("play"), QJsonArray{itemJson(1, "Secret title"), itemJson(2, "Secret title")}), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->hasPlaylist(); }, 30000));
    const PlaylistViewData first = *service->playlist();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(first.id)
                    .hasMatch())
        << first.id.toStdString();
    EXPECT_EQ(first.name, first.id);
    EXPECT_FALSE(first.forceCache);
    ASSERT_EQ(first.nfts.size(), 2);
    EXPECT_EQ(first.nfts.at(1).tokenId, "2");
    EXPECT_EQ(first.nfts.at(1).playStyle, PlayStyle::loops(2, false));
    for (const PlaylistNftViewData &item : first.nfts)
        EXPECT_EQ(item.playlistId, first.id);
    EXPECT_TRUE(log.waitFor(bulb(QStringLiteral("Incoming playlist via websocket at endpoint: c0nn…"))));

    // The same event again: a new playlist id.
    ASSERT_EQ(server.send(QStringLiteral("play"), QJsonArray{itemJson(1, "Secret title"), itemJson(2, "Secret title")}), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->playlist()->id != first.id; }, 30000));
    EXPECT_EQ(service->playlist()->nfts.size(), 2);

    // No arguments: an empty playlist with its own id.
    const QString secondId = service->playlist()->id;
    ASSERT_EQ(server.send(QStringLiteral("play")), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->playlist()->id != secondId; }, 30000));
    EXPECT_TRUE(service->playlist()->nfts.isEmpty());
    const PlaylistViewData kept = *service->playlist();

    // Items sent as one array argument, an item without a contract, a binary argument:
    // each is a decoding failure that keeps the playlist.
    ASSERT_EQ(server.send(QStringLiteral("play"), QJsonArray{QJsonValue(QJsonArray{itemJson(3)})}), 1);
    QJsonObject noContract = itemJson(4);
    noContract.remove("contract_address");
    ASSERT_EQ(server.send(QStringLiteral("play"), QJsonArray{itemJson(3), noContract}), 1);
    ASSERT_EQ(server.send(QStringLiteral("play"), QJsonArray{itemJson(3), QStringLiteral("base64:AAEC")}), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures() == 3; }, 30000));
    EXPECT_EQ(*service->playlist(), kept);

    // "addToQueue": the first argument is the list; further ones are ignored.
    ASSERT_EQ(server.send(QStringLiteral("addToQueue"), QJsonArray{QJsonArray{itemJson(5), itemJson(6)}, 99}), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->hasAddToQueueCommands(); }, 30000));
    ASSERT_EQ(service->addToQueueCommands()->size(), 2);
    EXPECT_EQ(service->addToQueueCommands()->at(0).tokenId, "5");
    EXPECT_EQ(service->addToQueueCommands()->at(0).playlistId, service->addToQueueCommands()->at(1).playlistId);
    EXPECT_TRUE(log.waitFor(bulb(QStringLiteral("Incoming queue item via websocket at endpoint: c0nn…"))));
    const QList<PlaylistNftViewData> queue = *service->addToQueueCommands();

    // Malformed: no argument, a single object, an array holding a non-object or a binary value.
    const QString malformed = error(QStringLiteral("Add to queue malformed json"));
    ASSERT_EQ(server.send(QStringLiteral("addToQueue")), 1);
    ASSERT_EQ(server.send(QStringLiteral("addToQueue"), QJsonArray{itemJson(7)}), 1);
    ASSERT_EQ(server.send(QStringLiteral("addToQueue"), QJsonArray{QJsonValue(QJsonArray{itemJson(7), 3})}), 1);
    ASSERT_EQ(server.send(QStringLiteral("addToQueue"), QJsonArray{QStringLiteral("base64:AAEC")}), 1);
    ASSERT_EQ(server.send(QStringLiteral("addToQueue"), QJsonArray{QJsonValue(QJsonArray{itemJson(7), QStringLiteral("base64:AA==")})}), 1);
    ASSERT_TRUE(log.waitFor(malformed, 5));
    // Well-formed but undecodable: binary inside an item, a missing key.
    QJsonObject binaryTitle = itemJson(8);
    binaryTitle.insert("title", QStringLiteral("base64:AAEC"));
    ASSERT_EQ(server.send(QStringLiteral("addToQueue"), QJsonArray{QJsonValue(QJsonArray{binaryTitle})}), 1);
    ASSERT_EQ(server.send(QStringLiteral("addToQueue"), QJsonArray{QJsonValue(QJsonArray{noContract})}), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures() == 5; }, 30000));
    EXPECT_EQ(*service->addToQueueCommands(), queue);
    EXPECT_EQ(log.count(malformed), 5);

    // Pushed items never reach the log (and so standard output) whole.
    EXPECT_FALSE(log.text().contains(QStringLiteral("Secret title")));
    EXPECT_TRUE(log.text().contains(QStringLiteral("Items: [2 argument(s)]")));
    // Still connected and acting.
    PostRecorder posts;
    ASSERT_EQ(server.send(QStringLiteral("rotateClockwise")), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return posts.names() == QStringList{"rotateClockwise_2"}; }, 30000));
}

TEST_F(LiveServerTest, MalformedPacketsAreRejectedAndTheConnectionLives)
{
    startConnected();
    for (const char *raw : {"2[\"rotateClockwise\"", "2{\"x\":1}", "2[]", "9", "51-[\"play\",{\"_placeholder\":true,\"num\":0}]"})
        ASSERT_EQ(server.command(QJsonObject{{"raw", QString::fromLatin1(raw)}}), 1) << raw;
    PostRecorder posts;
    // The binary packet above waits for an attachment that never comes; the next text frame drops it.
    ASSERT_EQ(server.send(QStringLiteral("toggleTitleCards")), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts.names() == QStringList{"toggleTitleCards_2"}; }, 30000));
    int rejected = 0;
    for (const QString &l : log.lines())
        rejected += l.startsWith(eventLine(QStringLiteral("error"), QStringLiteral("[\"Rejected a malformed packet: ")));
    EXPECT_EQ(rejected, 5);
    EXPECT_FALSE(service->hasPlaylist());
    EXPECT_EQ(service->socket()->status(), SIO::Status::connected);
}

TEST_F(LiveServerTest, ServerSideDisconnectStartsTheTimerThatReconnects)
{
    startConnected();
    ASSERT_EQ(server.command(QJsonObject{{"disconnect", true}}), 1);
    ASSERT_TRUE(server.waitForEvent(QStringLiteral("connection"), 2));
    ASSERT_TRUE(log.waitFor(plug(QStringLiteral("Websocket connected at c0nn….")), 2));
    EXPECT_TRUE(log.inOrder({plug(QStringLiteral("Websocket disconnected after failed reconnection attempts.")),
                             plug(QStringLiteral("Started reconnection timer.")),
                             plug(QStringLiteral("Stopped reconnection timer.")),
                             plug(QStringLiteral("Websocket connected at c0nn….")),
                             plug(QStringLiteral("Stopped reconnection timer."))}));
    EXPECT_FALSE(service->isReconnectionTimerActive());
    PostRecorder posts;
    ASSERT_EQ(server.send(QStringLiteral("toggleTitleCards")), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return posts.names() == QStringList{"toggleTitleCards_2"}; }, 30000));
}

TEST_F(LiveServerTest, KilledServerAttemptsGivesUpRecyclesAndRecovers)
{
    startConnected();
    server.kill();

    ASSERT_TRUE(log.waitFor(plug(QStringLiteral("Recycling reconnection."))));
    EXPECT_TRUE(log.inOrder({plug(QStringLiteral("Websocket disconnected. Starting reconnect process.")),
                             plug(QStringLiteral("Websocket reconnection attempt [1].")),
                             plug(QStringLiteral("Websocket reconnection attempt [2].")),
                             plug(QStringLiteral("Websocket reconnection attempt [3].")),
                             plug(QStringLiteral("Websocket disconnected after failed reconnection attempts.")),
                             plug(QStringLiteral("Started reconnection timer.")),
                             plug(QStringLiteral("Stopped reconnection timer.")),
                             plug(QStringLiteral("Attempting websocket reconnection.")),
                             plug(QStringLiteral("Recycling reconnection."))}));
    EXPECT_EQ(log.count(plug(QStringLiteral("Websocket reconnection attempt [4]."))), 0);
    EXPECT_TRUE(service->isReconnectionTimerActive());

    ASSERT_TRUE(server.restart());
    ASSERT_TRUE(server.waitForEvent(QStringLiteral("connection")));
    ASSERT_TRUE(log.waitFor(plug(QStringLiteral("Websocket connected at c0nn….")), 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service->isReconnectionTimerActive(); }, 30000));
    PostRecorder posts;
    ASSERT_EQ(server.send(QStringLiteral("rotateTitleCardsClockwise")), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return posts.names() == QStringList{"rotateTitleCardClockwise_2"}; }, 30000));
}

TEST_F(LiveServerTest, HeartbeatsAnsweredAndASilentServerNoticed)
{
    ServerOptions options;
    options.pingInterval = 100;
    options.pingTimeout = 150;
    startConnected(options);
    // Several ping rounds: the client answers each, so the server keeps it.
    QTest::qWait(800);
    EXPECT_TRUE(server.events(QStringLiteral("disconnect")).isEmpty());
    EXPECT_EQ(log.count(plug(QStringLiteral("Websocket disconnected. Starting reconnect process."))), 0);

    // A server that stops answering (its connection still open) is noticed by the watchdog.
    server.signal(SIGSTOP);
    ASSERT_TRUE(log.waitFor(plug(QStringLiteral("Websocket disconnected. Starting reconnect process."))));
    server.signal(SIGCONT);
    ASSERT_TRUE(log.waitFor(plug(QStringLiteral("Websocket connected at c0nn….")), 2));
    EXPECT_EQ(service->socket()->status(), SIO::Status::connected);
}

TEST_F(LiveServerTest, LongestHeartbeatStillHasAWatchdog)
{
    ServerOptions options;
    options.pingInterval = 2147483647;
    options.pingTimeout = 2147483647;
    startConnected(options);
    EXPECT_EQ(service->manager()->watchdogInterval(), std::chrono::milliseconds(2147483647));
}

TEST_F(LiveServerTest, HandshakeWithAnUnusableMaxPayloadIsMalformed)
{
    ServerOptions options;
    options.maxPayload = QStringLiteral("1e300");
    ASSERT_TRUE(server.start(options));
    pointServiceAt(server.url());
    service = std::make_unique<WebSocketService>(2);
    WebSocketService::Timings timings = quickTimings();
    timings.reconnectAttempts = 1;
    service->setTimings(timings);
    service->connect(connectionId);
    ASSERT_TRUE(log.waitFor(plug(QStringLiteral("Websocket disconnected after failed reconnection attempts."))));
    EXPECT_TRUE(log.text().contains(QStringLiteral("Items: [\"bad handshake\"]"))) << log.text().toStdString();
    EXPECT_TRUE(server.events(QStringLiteral("connection")).isEmpty());
    EXPECT_EQ(service->manager()->watchdogInterval(), std::nullopt);
}

TEST_F(LiveServerTest, ConnectionWithoutIdIsRefusedByTheServer)
{
    ASSERT_TRUE(server.start({}));
    SIO::Manager::Options options; // no connect parameters
    options.reconnectWait = 20ms;
    options.reconnectWaitMax = 40ms;
    SIO::Manager manager(QUrl(server.url()), options);
    QList<SIO::Event> events;
    QObject context;
    manager.defaultSocket()->onAny(&context, [&](const SIO::Event &event) { events.append(event); });
    manager.defaultSocket()->connect();

    ASSERT_TRUE(server.waitForEvent(QStringLiteral("rejected")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 30000));
    EXPECT_EQ(events.at(0).clientEvent, SIO::ClientEvent::error);
    EXPECT_EQ(events.at(0).items, QJsonArray{QStringLiteral("Connection refused by the server: missing connectionId")});
    EXPECT_EQ(manager.defaultSocket()->status(), SIO::Status::disconnected);
    // A refusal is final: no reconnection.
    QTest::qWait(300);
    EXPECT_EQ(events.size(), 1);
    EXPECT_TRUE(server.events(QStringLiteral("connection")).isEmpty());
}

TEST_F(LiveServerTest, ConnectingAgainReplacesTheConnection)
{
    startConnected();
    SIO::Manager *first = service->manager();
    service->connect(QStringLiteral("second-connection-id"));
    EXPECT_NE(service->manager(), first);
    ASSERT_TRUE(server.waitForEvent(QStringLiteral("connection"), 2));
    ASSERT_TRUE(server.waitForEvent(QStringLiteral("disconnect")));
    EXPECT_EQ(server.events(QStringLiteral("connection")).at(1).value("connectionId").toString(), "second-connection-id");
    PostRecorder posts;
    ASSERT_EQ(server.send(QStringLiteral("rotateClockwise")), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !posts.names().isEmpty(); }, 30000));
    QTest::qWait(100);
    EXPECT_EQ(posts.names(), QStringList{"rotateClockwise_2"}); // once: the first connection is gone
}

TEST_F(LiveServerTest, DisconnectAndDestructionStopEverything)
{
    startConnected();
    service->startReconnectionTimer(); // as after a give-up
    ASSERT_TRUE(log.waitFor(plug(QStringLiteral("Attempting websocket reconnection."))));

    service->disconnect();
    EXPECT_FALSE(service->isReconnectionTimerActive());
    EXPECT_EQ(service->manager(), nullptr);
    EXPECT_EQ(service->socket(), nullptr);
    ASSERT_TRUE(server.waitForEvent(QStringLiteral("disconnect")));
    EXPECT_EQ(server.events(QStringLiteral("disconnect")).at(0).value("reason").toString(), "client namespace disconnect");
    const int attempts = log.count(plug(QStringLiteral("Attempting websocket reconnection.")));
    QTest::qWait(500);
    EXPECT_EQ(log.count(plug(QStringLiteral("Attempting websocket reconnection."))), attempts);

    // Destroyed while its timer runs and the server is gone: nothing fires afterwards.
    service->connect(connectionId);
    ASSERT_TRUE(server.waitForEvent(QStringLiteral("connection"), 2));
    server.kill();
    ASSERT_TRUE(log.waitFor(plug(QStringLiteral("Attempting websocket reconnection.")), attempts + 1));
    service.reset();
    const int lines = int(log.lines().size());
    QTest::qWait(500);
    EXPECT_EQ(int(log.lines().size()), lines);
}

TEST_F(LiveServerTest, TlsPeerVerifiedAgainstTheTestAuthority)
{
    QuillonTest::TestAuthority authority;
    ASSERT_NO_FATAL_FAILURE(authority.create());

    ServerOptions options;
    options.tlsKey = authority.keyPath();
    options.tlsCert = authority.certificatePath();
    ASSERT_TRUE(server.start(options));
    pointServiceAt(server.url(QStringLiteral("https")));

    // Without the test authority the peer is refused and nothing connects.
    WebSocketService untrusting(5);
    WebSocketService::Timings timings = quickTimings();
    timings.reconnectAttempts = 1;
    untrusting.setTimings(timings);
    untrusting.connect(connectionId);
    ASSERT_TRUE(log.waitFor(plug(QStringLiteral("Websocket disconnected after failed reconnection attempts."), 5)));
    EXPECT_TRUE(log.text().contains(QStringLiteral("Items: [\"TLS: ")));
    untrusting.disconnect();
    EXPECT_TRUE(server.events(QStringLiteral("connection")).isEmpty());

    // With it, the same server is trusted.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(authority.authorityCertificates());
    service = std::make_unique<WebSocketService>(2);
    service->setTimings(quickTimings());
    service->setSslConfiguration(configuration);
    service->connect(connectionId);
    ASSERT_TRUE(server.waitForEvent(QStringLiteral("connection")));
    ASSERT_TRUE(log.waitFor(plug(QStringLiteral("Websocket connected at c0nn…."))));
    PostRecorder posts;
    ASSERT_EQ(server.send(QStringLiteral("toggleTitleCardExternalUrl")), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return posts.names() == QStringList{"toggleTitleCardExternalUrl_2"}; }, 30000));
}
