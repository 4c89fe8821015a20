/*
 * Implements a Socket.IO client over at most one WebSocket at a time. Manager owns the transport:
 * open builds the engine URL, creates the WebSocket and starts the connect timer. Text frames go
 * through handleText, which handles the Engine.IO handshake, ping and close and passes message
 * packets on to handleSocketPacket. Packets that announce binary attachments wait in
 * m_pendingBinary until handleBinary has collected every attachment. Timer expiries, socket
 * signals and close packets all end in connectionLost, which either reports a disconnect or runs
 * the backoff loop through m_reconnectTimer. Socket holds the namespace status and handler list,
 * calls back into Manager to join or leave, and receives every event through dispatch.
 */
#include "playback/socketio/SocketIOClient.h"

#include "platform/UrlText.h"

#include <QJsonObject>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSslError>
#include <QTimer>
#include <QWebSocket>
#include <cmath>

namespace CorePlaylist::SocketIO {

namespace {

// The largest message the client accepts from the server, and the most that the binary
// attachments of one packet may hold together.
constexpr qint64 maxIncomingMessageSize = 16 * 1024 * 1024;

// A Socket.IO connect packet wrapped in an Engine.IO message frame, sent to join the namespace.
QString connectFrame()
{
    Packet packet;
    packet.type = PacketType::connect;
    return encodeEnginePacket(EngineType::message, encodePacket(packet));
}

QString disconnectFrame()
{
    Packet packet;
    packet.type = PacketType::disconnect;
    return encodeEnginePacket(EngineType::message, encodePacket(packet));
}

} // namespace

QString clientEventName(ClientEvent event)
{
    switch (event) {
    case ClientEvent::connect: return QStringLiteral("connect");
    case ClientEvent::disconnect: return QStringLiteral("disconnect");
    case ClientEvent::error: return QStringLiteral("error");
    case ClientEvent::reconnect: return QStringLiteral("reconnect");
    case ClientEvent::reconnectAttempt: return QStringLiteral("reconnectAttempt");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return {};
}

bool Event::isBinaryPlaceholder(const QJsonValue &value) const
{
    if (attachments.isEmpty() || !value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    const QJsonValue num = object.value(QLatin1String("num"));
    // num must be a whole, non-negative number below the attachment count: with 2 attachments only
    // 0 and 1 match, while 1.5 or -1 do not.
    return object.value(QLatin1String("_placeholder")).toBool(false) && num.isDouble()
        && num.toDouble() == std::trunc(num.toDouble()) && num.toDouble() >= 0
        && num.toDouble() < double(attachments.size());
}

bool Event::containsBinary(const QJsonValue &value) const
{
    // Without attachments nothing can be a placeholder, so the walk is skipped.
    if (attachments.isEmpty())
        return false;
    if (isBinaryPlaceholder(value))
        return true;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(), [this](const QJsonValue &v) { return containsBinary(v); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // Iterating a QJsonObject yields its values, so only values are searched and keys are
        // never checked.
        return std::any_of(object.begin(), object.end(), [this](const QJsonValue &v) { return containsBinary(v); });
    }
    return false;
}

// ---- Socket ----

Socket::Socket(Manager *manager) : QObject(manager) {}

Manager *Socket::manager() const
{
    // The constructor, callable only by Manager as a friend, sets the manager as parent.
    return static_cast<Manager *>(parent());
}

void Socket::connect()
{
    // Calls while joining or joined do nothing; from notConnected or disconnected the socket asks
    // the manager for a connection.
    if (m_status == Status::connected || m_status == Status::connecting)
        return;
    m_status = Status::connecting;
    manager()->socketWantsConnection();
}

void Socket::disconnect()
{
    // The disconnect packet is sent only when joined; while still connecting the connection is
    // just closed.
    if (m_status == Status::connected)
        manager()->send(disconnectFrame());
    m_status = Status::disconnected;
    manager()->socketLeft();
}

void Socket::onAny(QObject *context, Handler handler)
{
    // Registrations are appended, so handlers of the same kind run in the order they were
    // registered.
    m_handlers.append(Registration{Registration::Kind::any, {}, ClientEvent::connect, context, std::move(handler)});
}

void Socket::on(const QString &event, QObject *context, Handler handler)
{
    m_handlers.append(Registration{Registration::Kind::server, event, ClientEvent::connect, context, std::move(handler)});
}

void Socket::on(ClientEvent event, QObject *context, Handler handler)
{
    m_handlers.append(Registration{Registration::Kind::client, {}, event, context, std::move(handler)});
}

void Socket::dispatch(const Event &event)
{
    // A handler may register more handlers: work on the list as it was.
    const QList<Registration> handlers = m_handlers;
    // Lets the loop notice a handler that destroyed this socket, for example by deleting the
    // manager, and stop without touching members.
    QPointer<Socket> self(this);
    // Pass 0 runs every any-handler and pass 1 the matching named ones, so an any-handler always
    // runs before a named handler for the same event.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Registration &registration : handlers) {
            if (!self)
                return;
            // Handlers whose context object is gone are skipped here and removed after the loop.
            if (!registration.context)
                continue;
            bool matches = false;
            // Client events match only client registrations, so a server event that happens to be
            // named "connect" never reaches on(ClientEvent::connect).
            if (pass == 0)
                matches = registration.kind == Registration::Kind::any;
            else if (event.clientEvent)
                matches = registration.kind == Registration::Kind::client && registration.clientEvent == *event.clientEvent;
            else
                matches = registration.kind == Registration::Kind::server && registration.name == event.name;
            if (matches)
                registration.handler(event);
        }
    }
    // Pruning waits until the loop over the copy is done; registrations added by handlers have
    // live contexts and are kept.
    if (self)
        m_handlers.removeIf([](const Registration &registration) { return !registration.context; });
}

void Socket::report(ClientEvent clientEvent, const QJsonArray &items)
{
    Event event;
    event.name = clientEventName(clientEvent);
    event.items = items;
    // Setting clientEvent makes dispatch match client registrations instead of server names.
    event.clientEvent = clientEvent;
    dispatch(event);
}

// ---- Manager ----

Manager::Manager(const QUrl &url, Options options, QObject *parent)
    : QObject(parent)
    , m_url(url)
    , m_options(std::move(options))
    , m_socket(new Socket(this))
    , m_connectTimer(new QTimer(this))
    , m_watchdog(new QTimer(this))
    , m_reconnectTimer(new QTimer(this))
{
    // Each timer fires once per start, so every restart happens explicitly.
    for (QTimer *timer : {m_connectTimer, m_watchdog, m_reconnectTimer})
        timer->setSingleShot(true);
    QObject::connect(m_connectTimer, &QTimer::timeout, this, [this]() { connectionLost(QStringLiteral("connect timeout")); });
    QObject::connect(m_watchdog, &QTimer::timeout, this, [this]() { connectionLost(QStringLiteral("ping timeout")); });
    QObject::connect(m_reconnectTimer, &QTimer::timeout, this, [this]() {
        // The counter is raised before opening, so the first attempt reports 1.
        ++m_attempt;
        m_socket->report(ClientEvent::reconnectAttempt, QJsonArray{m_attempt});
        // A reconnectAttempt handler may have left, opened a connection or scheduled again; then
        // no second open is made.
        if (m_socket->status() == Status::connecting && !m_webSocket && !m_reconnectTimer->isActive())
            open();
    });
}

Manager::~Manager()
{
    // Tears down the connection and timers without reporting anything to handlers.
    shutdown();
}

std::optional<QUrl> Manager::engineUrl(const QUrl &url, const Options &options)
{
    const QString scheme = url.scheme().toLower();
    QUrl checked(url);
    // ws and http are checked as http, and wss and https as https, so the allow-list always sees a
    // web scheme.
    if (scheme == QLatin1String("ws") || scheme == QLatin1String("http"))
        checked.setScheme(QStringLiteral("http"));
    else if (scheme == QLatin1String("wss") || scheme == QLatin1String("https"))
        checked.setScheme(QStringLiteral("https"));
    else
        return std::nullopt;
    if (!url.isValid() || url.host().isEmpty() || !Platform::isAllowedRemoteUrl(checked))
        return std::nullopt;

    QUrl engine;
    engine.setScheme(checked.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    engine.setHost(url.host());
    engine.setPort(url.port());
    engine.setPath(options.path);
    QString query = QStringLiteral("EIO=4&transport=websocket");
    for (const auto &[name, value] : options.connectParams)
        query += QLatin1Char('&') + Platform::encodeQueryValue(name) + QLatin1Char('=') + Platform::encodeQueryValue(value);
    engine.setQuery(query, QUrl::StrictMode);
    return engine;
}

std::chrono::milliseconds Manager::backoff(const Options &options, int attempt, double random)
{
    const double least = double(options.reconnectWait.count());
    // A maximum below the minimum is raised to it, so the clamp below always gets a valid range.
    const double longest = std::max(least, double(options.reconnectWaitMax.count()));
    // The exponent is capped at 30 so the value stays finite; for example, reconnectWait 1000 ms
    // at attempt 3 gives 8000 ms before jitter.
    double wait = least * std::pow(2.0, std::min(attempt, 30));
    const double factor = std::clamp(options.randomizationFactor, 0.0, 1.0);
    if (factor > 0) {
        // Example: wait 8000, factor 0.5 and random 0.25 give deviation 1000, and floor(2.5)=2 is
        // even, so 7000. Random 0.35 gives 1400 and floor(3.5)=3 is odd, so 9400, still within the
        // 10000 default.
        const double deviation = std::floor(random * factor * wait);
        // The same random number decides the direction, as other Socket.IO clients do.
        wait = (int(std::floor(random * 10)) & 1) == 0 ? wait - deviation : wait + deviation;
    }
    return std::chrono::milliseconds(qint64(std::clamp(wait, least, longest)));
}

void Manager::shutdown()
{
    m_reconnectTimer->stop();
    m_reconnecting = false;
    m_attempt = 0;
    closeEngine();
    if (m_socket)
        m_socket->setStatus(Status::disconnected);
}

void Manager::socketWantsConnection()
{
    // With the engine already open, joining needs only the connect packet.
    if (m_engineOpen) {
        send(connectFrame());
        return;
    }
    if (m_webSocket || m_reconnectTimer->isActive())
        return; // the connection under way joins the namespace once open
    // Otherwise a fresh connection starts with a cleared attempt count.
    m_reconnecting = false;
    m_attempt = 0;
    open();
}

void Manager::socketLeft()
{
    // Leaving cancels a pending reconnect as well as the open connection.
    m_reconnectTimer->stop();
    m_reconnecting = false;
    m_attempt = 0;
    closeEngine();
}

void Manager::open()
{
    // Any previous WebSocket is dropped first, so at most one exists and its signals are already
    // detached.
    closeEngine();
    const std::optional<QUrl> url = engineUrl(m_url, m_options);
    // A refused address ends joining without scheduling any reconnect, since no connection or
    // timer was started.
    if (!url) {
        m_socket->setStatus(Status::disconnected);
        m_socket->report(ClientEvent::error, QJsonArray{QStringLiteral("Refused server address.")});
        return;
    }

    auto *webSocket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // The limit applies to each message; the attachments of one packet are also capped together in
    // handleBinary.
    webSocket->setMaxAllowedIncomingMessageSize(maxIncomingMessageSize);
    if (m_options.sslConfiguration)
        webSocket->setSslConfiguration(*m_options.sslConfiguration);
    m_webSocket = webSocket;

    // Signals of a WebSocket that is no longer the current one are ignored.
    const auto current = [this, webSocket]() { return m_webSocket == webSocket; };
    QObject::connect(webSocket, &QWebSocket::textMessageReceived, this, [this, current](const QString &frame) {
        if (current())
            handleText(frame);
    });
    QObject::connect(webSocket, &QWebSocket::binaryMessageReceived, this, [this, current](const QByteArray &bytes) {
        if (current())
            handleBinary(bytes);
    });
    QObject::connect(webSocket, &QWebSocket::disconnected, this, [this, current]() {
        if (current())
            connectionLost(QStringLiteral("transport close"));
    });
    // error and disconnected can both fire for one failure. The first calls connectionLost, which
    // clears m_webSocket, so the second fails current() and is ignored.
    QObject::connect(webSocket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, current, webSocket](QAbstractSocket::SocketError) {
        if (current())
            connectionLost(webSocket->errorString());
    });
    QObject::connect(webSocket, &QWebSocket::sslErrors, this, [this, current](const QList<QSslError> &errors) {
        if (!current())
            return;
        // Never ignored: the connection fails and reconnection goes on as after any failure.
        QStringList texts;
        for (const QSslError &error : errors)
            texts.append(error.errorString());
        m_socket->report(ClientEvent::error, QJsonArray{QStringLiteral("TLS: ") + texts.join(QStringLiteral("; "))});
    });

    // Covers the whole time until the Engine.IO open packet arrives; handleText stops it on a
    // valid handshake.
    m_connectTimer->start(m_options.connectTimeout);
    webSocket->open(QNetworkRequest(*url));
}

void Manager::closeEngine()
{
    m_connectTimer->stop();
    m_watchdog->stop();
    m_engineOpen = false;
    // A partly received binary packet cannot continue on a new connection.
    m_pendingBinary.reset();
    m_pendingAttachments.clear();
    if (QWebSocket *webSocket = m_webSocket) {
        // Cleared before close() so that any signal the closing socket still emits fails
        // current(); deleteLater avoids deleting it inside one of its own signal emissions.
        m_webSocket = nullptr;
        QObject::disconnect(webSocket, nullptr, this, nullptr);
        webSocket->close();
        webSocket->deleteLater();
    }
}

void Manager::connectionLost(const QString &reason)
{
    closeEngine();
    const Status status = m_socket->status();
    // A loss while neither joining nor joined, for example after disconnect() or giveUp, only
    // tidies up.
    if (status != Status::connecting && status != Status::connected)
        return;
    if (!m_options.reconnects) {
        m_socket->setStatus(Status::disconnected);
        m_socket->report(ClientEvent::disconnect, QJsonArray{reason});
        return;
    }
    // During reconnection the socket stays connecting, so the next open packet makes handleText
    // send the connect packet again.
    m_socket->setStatus(Status::connecting);
    // The reconnect event is reported once per loss; failures of later attempts go straight to
    // scheduling.
    if (!m_reconnecting) {
        m_reconnecting = true;
        m_attempt = 0;
        QPointer<Manager> self(this);
        m_socket->report(ClientEvent::reconnect, QJsonArray{reason});
        // A reconnect handler may have left, joined anew, shut down or deleted the manager, and
        // scheduling now would override that.
        if (!self || m_socket->status() != Status::connecting || m_webSocket || m_reconnectTimer->isActive())
            return;
    }
    scheduleReconnect();
}

void Manager::scheduleReconnect()
{
    // Example: with reconnectAttempts 5, attempts 1 to 5 are made and the failure of the fifth
    // gives up; -1 never enters this branch.
    if (m_options.reconnectAttempts >= 0 && m_attempt >= m_options.reconnectAttempts) {
        giveUp();
        return;
    }
    // The wait grows with the number of attempts already made, so the first waits about
    // reconnectWait.
    m_reconnectTimer->start(backoff(m_options, m_attempt, QRandomGenerator::global()->generateDouble()));
}

void Manager::giveUp()
{
    m_reconnecting = false;
    m_attempt = 0;
    m_socket->setStatus(Status::disconnected);
    m_socket->report(ClientEvent::disconnect, QJsonArray{QStringLiteral("Reconnect Failed")});
}

void Manager::send(const QString &engineFrame)
{
    // Frames are dropped when no engine is open; nothing is queued.
    if (m_webSocket && m_engineOpen)
        m_webSocket->sendTextMessage(engineFrame);
}

std::optional<std::chrono::milliseconds> Manager::watchdogInterval() const
{
    if (!m_watchdog->isActive())
        return std::nullopt;
    return m_watchdog->intervalAsDuration();
}

void Manager::resetWatchdog()
{
    // Restarted on every received frame; it runs only after a handshake has opened the engine.
    if (m_engineOpen)
        m_watchdog->start(m_watchdogInterval);
}

void Manager::reject(const QString &why)
{
    m_socket->report(ClientEvent::error, QJsonArray{QStringLiteral("Rejected a malformed packet: ") + why});
}

void Manager::handleText(const QString &frame)
{
    resetWatchdog();
    // A text frame while attachments are awaited means the binary packet was cut short, so it is
    // dropped and the new frame is still read.
    if (m_pendingBinary) {
        m_pendingBinary.reset();
        m_pendingAttachments.clear();
        reject(QStringLiteral("binary attachments missing"));
        // A handler of the rejection may have closed the connection, and then the frame is not
        // processed.
        if (!m_webSocket)
            return;
    }
    const std::optional<EnginePacket> packet = parseEnginePacket(frame);
    if (!packet) {
        reject(QStringLiteral("unreadable Engine.IO frame"));
        return;
    }
    switch (packet->type) {
    case EngineType::open: {
        // A second open packet on the same connection is ignored rather than resetting state.
        if (m_engineOpen)
            return;
        const std::optional<EngineHandshake> handshake = parseHandshake(packet->data);
        if (!handshake) {
            connectionLost(QStringLiteral("bad handshake"));
            return;
        }
        m_connectTimer->stop();
        // Taken from the server's handshake; before the first handshake the member holds
        // EngineHandshake's default.
        m_watchdogInterval = handshake->watchdogInterval();
        m_engineOpen = true;
        // A good handshake ends the reconnect loop, so a later loss reports reconnect again and
        // counts from zero.
        m_reconnecting = false;
        m_attempt = 0;
        resetWatchdog();
        // The namespace connect is sent only while the socket is still joining.
        if (m_socket->status() == Status::connecting)
            send(connectFrame());
        return;
    }
    case EngineType::close:
        connectionLost(QStringLiteral("transport close"));
        return;
    case EngineType::ping:
        // The received ping has already reset the local watchdog; the pong answers the server's
        // own heartbeat check.
        send(encodeEnginePacket(EngineType::pong));
        return;
    case EngineType::message: {
        if (!m_engineOpen) {
            reject(QStringLiteral("message before the handshake"));
            return;
        }
        const PacketParseResult parsed = parsePacket(packet->data);
        if (!parsed.packet) {
            reject(parsed.error);
            return;
        }
        // The packet waits for that many binary frames; a text frame arriving first discards it.
        if (parsed.packet->attachments > 0) {
            m_pendingBinary = parsed.packet;
            m_pendingAttachments.clear();
            return;
        }
        handleSocketPacket(*parsed.packet, {});
        return;
    }
    case EngineType::pong:
    case EngineType::upgrade:
    case EngineType::noop:
        return;
    }
}

void Manager::handleBinary(const QByteArray &bytes)
{
    resetWatchdog();
    if (!m_pendingBinary) {
        reject(QStringLiteral("binary frame without a packet"));
        return;
    }
    m_pendingAttachments.append(bytes);
    qint64 total = 0;
    for (const QByteArray &attachment : std::as_const(m_pendingAttachments))
        total += attachment.size();
    // The total over all frames of one packet is checked, so many small frames cannot together
    // exceed the cap.
    if (total > maxIncomingMessageSize) {
        m_pendingBinary.reset();
        m_pendingAttachments.clear();
        reject(QStringLiteral("binary attachments too large"));
        return;
    }
    // The packet is complete once the frame count reaches the announced number; for example, 2
    // attachments need two binary frames.
    if (m_pendingAttachments.size() < m_pendingBinary->attachments)
        return;
    // Copies are taken and the pending state cleared before dispatch, so handlers that close or
    // reopen the connection meet a clean state.
    const Packet packet = *m_pendingBinary;
    const QList<QByteArray> attachments = m_pendingAttachments;
    m_pendingBinary.reset();
    m_pendingAttachments.clear();
    handleSocketPacket(packet, attachments);
}

void Manager::handleSocketPacket(const Packet &packet, const QList<QByteArray> &attachments)
{
    if (packet.nsp != QLatin1String("/"))
        return; // only the default namespace is joined
    switch (packet.type) {
    case PacketType::connect:
        // Honoured only while joining; a duplicate or late acknowledgement is ignored.
        if (m_socket->status() != Status::connecting)
            return;
        m_socket->setStatus(Status::connected);
        m_socket->report(ClientEvent::connect, QJsonArray{packet.nsp});
        return;
    case PacketType::connectError: {
        // The payload may be a bare string or an object with a message field; anything else gives
        // an empty message.
        const QString message = packet.data.isString()
            ? packet.data.toString()
            : packet.data.toObject().value(QLatin1String("message")).toString();
        // A refusal is final: unlike a transport loss, it schedules no reconnect.
        m_reconnectTimer->stop();
        m_reconnecting = false;
        closeEngine();
        m_socket->setStatus(Status::disconnected);
        m_socket->report(ClientEvent::error, QJsonArray{QStringLiteral("Connection refused by the server: ") + message});
        return;
    }
    case PacketType::disconnect: {
        const Status status = m_socket->status();
        if (status != Status::connected && status != Status::connecting)
            return;
        m_socket->setStatus(Status::disconnected);
        // Guards against a disconnect handler deleting the manager.
        QPointer<Manager> self(this);
        m_socket->report(ClientEvent::disconnect, QJsonArray{QStringLiteral("io server disconnect")});
        // Nobody joined again: the connection is no longer needed.
        if (self && m_socket->status() == Status::disconnected)
            socketLeft();
        return;
    }
    case PacketType::event:
    case PacketType::binaryEvent: {
        // Events that arrive before the namespace connect is acknowledged are dropped.
        if (m_socket->status() != Status::connected)
            return;
        QJsonArray items = packet.data.toArray();
        Event event;
        // The first item names the event; it is removed so that items holds only the arguments.
        event.name = items.takeAt(0).toString();
        event.items = items;
        event.attachments = attachments;
        // Kept for handlers to inspect; the client never sends the acknowledgement.
        event.ackId = packet.id;
        m_socket->dispatch(event);
        return;
    }
    case PacketType::ack:
    case PacketType::binaryAck:
        return; // the client asks for no acknowledgements
    }
}

} // namespace CorePlaylist::SocketIO
