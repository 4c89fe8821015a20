#pragma once

#include "playback/socketio/SocketIOPacket.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class QTimer;
class QWebSocket;

// A Socket.IO client (protocol revision 5 over Engine.IO revision 4, WebSocket transport
// only) for the live-command channel. Everything runs on the thread that owns the
// manager (the main thread); handlers are called there. Nothing is sent but the
// protocol's own packets: the client never emits events and never acknowledges.
namespace CorePlaylist::SocketIO {

// What the client reports besides the server's events.
enum class ClientEvent {
    connect,          // the namespace is connected
    disconnect,       // the server disconnected the namespace, or reconnection gave up
    error,            // a refused connection, a TLS failure, a rejected packet; argument: the reason
    reconnect,        // the connection was lost and a reconnect process starts; argument: the reason
    reconnectAttempt, // one reconnection attempt starts; argument: the attempt number from 1
};

QString clientEventName(ClientEvent event);

// One event as handlers receive it.
struct Event
{
    QString name;
    QJsonArray items;                  // the arguments; binary ones stand as placeholders
    QList<QByteArray> attachments;     // the binary arguments, in placeholder order
    std::optional<qint64> ackId;       // the server asked for an acknowledgement (never sent)
    std::optional<ClientEvent> clientEvent;

    // True when value is the placeholder of a binary attachment of this event.
    bool isBinaryPlaceholder(const QJsonValue &value) const;
    // True when value is, or holds at any depth, a binary placeholder of this event.
    bool containsBinary(const QJsonValue &value) const;
};

enum class Status { notConnected, disconnected, connecting, connected };

class Manager;

// The manager's socket for the default namespace "/".
class Socket : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const Event &)>;

    Status status() const { return m_status; }
    Manager *manager() const;

    // Joins the namespace (opening the connection when needed). No connect payload is sent.
    void connect();
    // Leaves the namespace. Reports no disconnect event: the caller asked for it.
    void disconnect();

    // Handlers live as long as their context object; they are called in the order:
    // every any-handler, then the handlers of the event's name.
    void onAny(QObject *context, Handler handler);
    void on(const QString &event, QObject *context, Handler handler);
    void on(ClientEvent event, QObject *context, Handler handler);

private:
    friend class Manager;
    explicit Socket(Manager *manager);

    void setStatus(Status status) { m_status = status; }
    void dispatch(const Event &event);
    void report(ClientEvent event, const QJsonArray &items = {});

    struct Registration
    {
        enum class Kind { any, server, client } kind;
        QString name;
        ClientEvent clientEvent = ClientEvent::connect;
        QPointer<QObject> context;
        Handler handler;
    };

    Status m_status = Status::notConnected;
    QList<Registration> m_handlers;
};

// Owns the connection (one WebSocket at a time), its heartbeat watchdog and the
// reconnection with exponential backoff and jitter, and the default-namespace socket.
class Manager : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        bool reconnects = true;
        int reconnectAttempts = 5; // attempts after a loss before giving up; -1: without end
        std::chrono::milliseconds reconnectWait{1000};    // first wait, and the least one
        std::chrono::milliseconds reconnectWaitMax{10000}; // the longest wait
        double randomizationFactor = 0.5;                  // jitter, as a share of the wait
        std::chrono::milliseconds connectTimeout{20000};   // until the server's open packet
        QList<QPair<QString, QString>> connectParams;      // query items of the handshake
        QString path = QStringLiteral("/socket.io/");
        // TLS settings of wss connections (tests add their own authority); peers are always
        // verified.
        std::optional<QSslConfiguration> sslConfiguration;
    };

    // url: the server's base address, https (wss) or, to loopback only, http (ws).
    Manager(const QUrl &url, Options options, QObject *parent = nullptr);
    ~Manager() override;

    // The WebSocket address for a base address, or none when the address is refused
    // (not http(s)/ws(s), plain transport to another host than loopback, no host).
    static std::optional<QUrl> engineUrl(const QUrl &url, const Options &options);

    Socket *defaultSocket() const { return m_socket; }
    const Options &options() const { return m_options; }
    bool isEngineOpen() const { return m_engineOpen; }
    // The reconnection attempts made since the connection was lost.
    int currentReconnectAttempt() const { return m_attempt; }
    // The wait of the heartbeat watchdog while it runs (an open connection), else none.
    std::optional<std::chrono::milliseconds> watchdogInterval() const;

    // The wait before reconnection attempt `attempt` (from 0): reconnectWait * 2^attempt,
    // moved by up to randomizationFactor of itself by `random` (0 to 1), kept between the
    // least and the longest wait.
    static std::chrono::milliseconds backoff(const Options &options, int attempt, double random);

    // Ends the connection and every timer without reporting anything.
    void shutdown();

private:
    friend class Socket;

    void socketWantsConnection();
    void socketLeft();

    void open();
    void closeEngine();
    void connectionLost(const QString &reason);
    void scheduleReconnect();
    void giveUp();
    void send(const QString &engineFrame);
    void resetWatchdog();

    void handleText(const QString &frame);
    void handleBinary(const QByteArray &bytes);
    void handleSocketPacket(const Packet &packet, const QList<QByteArray> &attachments);
    void reject(const QString &why);

    QUrl m_url;
    Options m_options;
    Socket *m_socket = nullptr;
    QPointer<QWebSocket> m_webSocket;
    bool m_engineOpen = false;
    bool m_reconnecting = false;
    int m_attempt = 0;
    std::chrono::milliseconds m_watchdogInterval = EngineHandshake().watchdogInterval();
    QTimer *m_connectTimer = nullptr;
    QTimer *m_watchdog = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    std::optional<Packet> m_pendingBinary;
    QList<QByteArray> m_pendingAttachments;
};

} // namespace CorePlaylist::SocketIO
