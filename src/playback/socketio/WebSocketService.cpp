/*
 * Connects one screen to the live-command server through a SocketIO::Manager and its default
 * socket, and turns incoming events into log lines, notifications and the playlist and queue
 * properties. connect builds options from m_timings, tears down any earlier manager, creates a new
 * one, registers the handlers and then asks the socket to connect. The "play" and "addToQueue"
 * handlers decode items under a fresh playlist id and emit their change signal only when decoding
 * succeeds. When the client gives up, a reconnection timer takes over, and the next connect event
 * stops it. disconnect stops the timer and tears down the manager.
 */
#include "playback/socketio/WebSocketService.h"

#include "foundation/CoreLog/Log.h"
#include "platform/BuildSettings.h"
#include "platform/JsonDecoding.h"
#include "platform/LogQuote.h"
#include "playback/Notification.h"
#include "playback/exchange/PlaylistNftViewDataCoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>

namespace CorePlaylist {

using SocketIO::ClientEvent;
using SocketIO::Event;

namespace {

// The longest printed form of an event's arguments in a log line.
constexpr qsizetype maxPrintedItems = 240;

const LogDesign::Level &plug()
{
    // A function-local static, built once on first use and shared by every log call.
    static const LogDesign::Level level = LogDesign::Level::custom(QStringLiteral("\U0001F50C"));
    return level;
}

const LogDesign::Level &bulb()
{
    static const LogDesign::Level level = LogDesign::Level::custom(QStringLiteral("\U0001F4A1"));
    return level;
}

QString printedValue(const QJsonValue &value, const Event &event)
{
    // A value the event marks as a binary placeholder prints as the byte size of the attachment
    // its "num" selects, not as its JSON.
    if (event.isBinaryPlaceholder(value)) {
        const int index = value.toObject().value(QLatin1String("num")).toInt();
        return QStringLiteral("<%1 bytes>").arg(event.attachments.at(index).size());
    }
    switch (value.type()) {
    case QJsonValue::String:
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default: {
        // Scalars pass through a one-element array because QJsonDocument serializes only arrays
        // and objects. The brackets are then cut, so [true] prints as true.
        const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(json.mid(1, json.size() - 2));
    }
    }
}

QString describe(const std::exception &error)
{
    // Decoding errors print their kind, their coding path and their description, for example
    // keyNotFound at "0/title": .... Any other exception prints what().
    if (const auto *decoding = dynamic_cast<const Platform::DecodingError *>(&error)) {
        static const char *const kinds[] = {"typeMismatch", "valueNotFound", "keyNotFound", "dataCorrupted"};
        // The table is indexed directly by the kind, so its order must follow the values of
        // DecodingError::Kind.
        QString text = QString::fromLatin1(kinds[int(decoding->kind())]);
        if (!decoding->codingPath().isEmpty())
            text += QStringLiteral(" at \"%1\"").arg(decoding->codingPath().join(QLatin1Char('/')));
        return text + QStringLiteral(": ") + decoding->debugDescription();
    }
    return QString::fromUtf8(error.what());
}

// The first argument of an "addToQueue" event must be an array of JSON objects.
bool isArrayOfObjects(const QJsonValue &value, const Event &event)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(), [&event](const QJsonValue &element) {
        // A placeholder is an object too, so it is excluded explicitly. An empty array passes.
        return element.isObject() && !event.isBinaryPlaceholder(element);
    });
}

// Items decoded from an event's JSON, each with a fresh playlist id.
QList<PlaylistNftViewData> decodeItems(const QJsonValue &value, const Event &event, const QString &playlistId)
{
    // Binary data anywhere in the value fails the decode with dataCorrupted, which callers catch
    // and log like any other decoding failure.
    if (event.containsBinary(value))
        throw Platform::DecodingError(Platform::DecodingError::Kind::dataCorrupted, {},
                                      QStringLiteral("Binary data is not a JSON value."));
    // Every decoded item receives the same playlist id through the coding user info.
    const CodingUserInfo userInfo{{CodingUserInfoKey::playlistId(), playlistId}};
    return PlaylistNftViewDataCoding::decodeList(value, userInfo);
}

QString freshPlaylistId()
{
    // A new uppercase UUID without braces on each call.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

WebSocketService::WebSocketService(qint64 screenIndex, QObject *parent)
    : QObject(parent)
    , m_screenIndex(screenIndex)
    , m_socketUrl(Platform::BuildSettings::shared().url(QStringLiteral("liveCommandSocketUrl")))
{
}

WebSocketService::~WebSocketService()
{
    // data() is null if the manager is already gone, and deleting null does nothing.
    delete m_reconnectionTimer;
    delete m_manager.data();
}

QString WebSocketService::shortConnectionId(const QString &connectionId)
{
    // Shows at most four characters and at most a third of the id: a 36-character id shows 4, a
    // 9-character id shows 3, and an id shorter than 3 shows only the ellipsis.
    const qsizetype shown = std::min<qsizetype>(4, connectionId.size() / 3);
    return connectionId.left(shown) + QStringLiteral("…");
}

QString WebSocketService::printedItems(const Event &event)
{
    // Item payloads are summarized by their count only, so pushed item data stays out of the log.
    if (event.name == QLatin1String("play") || event.name == QLatin1String("addToQueue"))
        return QStringLiteral("[%1 argument(s)]").arg(event.items.size());
    QStringList elements;
    for (const QJsonValue &value : event.items)
        elements.append(printedValue(value, event));
    QString printed = QLatin1Char('[') + elements.join(QStringLiteral(", ")) + QLatin1Char(']');
    // Cut at maxPrintedItems characters with the ellipsis appended, so the result can be one
    // character longer than the limit.
    if (printed.size() > maxPrintedItems)
        printed = printed.left(maxPrintedItems) + QStringLiteral("…");
    return printed;
}

void WebSocketService::log(const QString &message, const LogDesign::Level &level) const
{
    CoreLog::Log::writeLog(message, level, m_screenIndex);
}

void WebSocketService::connect(const QString &connectionId)
{
    // engineUrl with empty parameters serves only to test the server address. Both checks return
    // before any earlier connection is touched.
    if (connectionId.isEmpty() || !SocketIO::Manager::engineUrl(m_socketUrl, {})) {
        log(QStringLiteral("Invalid `socketUrl` on `WebSocketService`."), LogDesign::Level::error());
        return;
    }

    SocketIO::Manager::Options options;
    options.reconnects = true;
    options.reconnectAttempts = m_timings.reconnectAttempts;
    options.reconnectWait = m_timings.reconnectWait;
    options.reconnectWaitMax = m_timings.reconnectWaitMax;
    options.connectTimeout = m_timings.connectTimeout;
    options.connectParams = {{QStringLiteral("connectionId"), connectionId}};
    options.sslConfiguration = m_sslConfiguration;

    // The old manager is shut down before m_manager is replaced, so no earlier socket stays
    // connected alongside the new one.
    tearDownManager();
    m_manager = new SocketIO::Manager(m_socketUrl, options, this);
    m_socket = m_manager->defaultSocket();
    // Handlers are registered before connect() so that the first connect event is already handled.
    addHandlers(connectionId, m_screenIndex);
    m_socket->connect();
}

void WebSocketService::addHandlers(const QString &connectionId, qint64 screenIndex)
{
    // Without a socket, for example after a teardown, nothing is registered.
    if (!m_socket)
        return;
    const QString shortId = shortConnectionId(connectionId);

    m_socket->onAny(this, [this](const Event &event) {
        // The event's name is the peer's own text.
        log(QStringLiteral("Event: ") + Platform::quoteForLog(event.name) + QStringLiteral("\n      Items: ")
                + printedItems(event),
            plug());
    });
    m_socket->on(ClientEvent::connect, this, [this, shortId](const Event &) {
        log(QStringLiteral("Websocket connected at ") + shortId + QLatin1Char('.'), plug());
        stopReconnectionTimer();
    });
    m_socket->on(ClientEvent::reconnect, this, [this](const Event &) {
        log(QStringLiteral("Websocket disconnected. Starting reconnect process."), plug());
    });
    m_socket->on(ClientEvent::reconnectAttempt, this, [this](const Event &event) {
        Event printable;
        // Only the items are copied, so the name is empty and printedItems prints the arguments in
        // full instead of taking the count-only branch.
        printable.items = event.items;
        log(QStringLiteral("Websocket reconnection attempt ") + printedItems(printable) + QLatin1Char('.'), plug());
    });
    m_socket->on(ClientEvent::disconnect, this, [this](const Event &) {
        log(QStringLiteral("Websocket disconnected after failed reconnection attempts."), plug());
        // The client's disconnect after its own attempts are used up hands reconnection over to
        // the timer.
        startReconnectionTimer();
    });

    // Each entry ties an event name to the notification action and the log text posted for it.
    const struct
    {
        const char *event;
        Notification::Action action;
        const char *message;
    } commands[] = {
        {"toggleTitleCards", Notification::Action::toggleTitleCards,
         "Told to toggle title cards via websocket at endpoint: "},
        {"toggleTitleCardExternalUrl", Notification::Action::toggleTitleCardExternalUrl,
         "Told to toggle title card external url via websocket at endpoint: "},
        {"rotateClockwise", Notification::Action::rotateClockwise,
         "Told to rotate clockwise via websocket at endpoint: "},
        // The event says "Cards", the notification "Card".
        {"rotateTitleCardsClockwise", Notification::Action::rotateTitleCardClockwise,
         "Told to rotate title cards clockwise via websocket at endpoint: "},
    };
    for (const auto &command : commands) {
        const QString message = QString::fromLatin1(command.message) + shortId;
        const Notification::Action action = command.action;
        // The lambda captures copies of message, action and the screenIndex parameter, not
        // m_screenIndex.
        m_socket->on(QString::fromLatin1(command.event), this, [this, message, action, screenIndex](const Event &) {
            log(message, bulb());
            Notification::post(action, screenIndex);
        });
    }

    m_socket->on(QStringLiteral("play"), this, [this, shortId](const Event &event) { handlePlay(event, shortId); });
    m_socket->on(QStringLiteral("addToQueue"), this,
                 [this, shortId](const Event &event) { handleAddToQueue(event, shortId); });
}

void WebSocketService::handlePlay(const Event &event, const QString &shortId)
{
    log(QStringLiteral("Incoming playlist via websocket at endpoint: ") + shortId, bulb());
    // One fresh id serves as both ids of the playlist and as the playlist id of every item.
    const QString playlistId = freshPlaylistId();
    try {
        // The event's arguments themselves are the items.
        QList<PlaylistNftViewData> items = decodeItems(event.items, event, playlistId);
        // m_playlist changes only after a complete decode. On failure the previous playlist is
        // kept and no signal is emitted.
        m_playlist = PlaylistViewData(playlistId, playlistId, std::move(items), false);
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to decode Playlist from websocket. Error: ") + describe(error),
            LogDesign::Level::error());
        return;
    }
    Q_EMIT playlistChanged();
}

void WebSocketService::handleAddToQueue(const Event &event, const QString &shortId)
{
    // The first argument must be an array of objects; otherwise only an error is logged and
    // nothing changes.
    if (event.items.isEmpty() || !isArrayOfObjects(event.items.at(0), event)) {
        log(QStringLiteral("Add to queue malformed json"), LogDesign::Level::error());
        return;
    }
    log(QStringLiteral("Incoming queue item via websocket at endpoint: ") + shortId, bulb());
    try {
        // Replaces the earlier queue commands instead of appending to them.
        m_addToQueueCommands = decodeItems(event.items.at(0), event, freshPlaylistId());
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to decode Playlist from websocket. Error: ") + describe(error),
            LogDesign::Level::error());
        return;
    }
    Q_EMIT addToQueueCommandsChanged();
}

void WebSocketService::startReconnectionTimer()
{
    log(QStringLiteral("Started reconnection timer."), plug());
    // Stopping first keeps at most one timer alive. The connect request goes out at once, not
    // after the first interval.
    stopReconnectionTimer();
    if (m_socket)
        m_socket->connect();
    m_reconnectionTimer = new QTimer(this);
    m_reconnectionTimer->setInterval(m_timings.reconnectionTimerInterval);
    QObject::connect(m_reconnectionTimer, &QTimer::timeout, this, [this]() {
        log(QStringLiteral("Attempting websocket reconnection."), plug());
        // Only a socket stuck connecting is recycled; a socket in any other status is left alone
        // on each tick until a connect event stops the timer.
        if (m_socket && m_socket->status() == SocketIO::Status::connecting) {
            log(QStringLiteral("Recycling reconnection."), plug());
            m_socket->disconnect();
            m_socket->connect();
        }
    });
    m_reconnectionTimer->start();
}

void WebSocketService::stopReconnectionTimer()
{
    log(QStringLiteral("Stopped reconnection timer."), plug());
    if (m_reconnectionTimer) {
        m_reconnectionTimer->stop();
        // deleteLater defers deletion to the event loop, so the timer is not destroyed while one
        // of its signals is being delivered.
        m_reconnectionTimer->deleteLater();
        m_reconnectionTimer = nullptr;
    }
}

void WebSocketService::tearDownManager()
{
    if (m_socket)
        m_socket->disconnect();
    if (m_manager) {
        m_manager->shutdown();
        m_manager->deleteLater();
    }
    // Both pointers are cleared at once, so accessors and later calls see no manager even before
    // the deferred delete runs.
    m_manager = nullptr;
    m_socket = nullptr;
}

void WebSocketService::disconnect()
{
    LogDesign::writeStandardOutput(QStringLiteral("tearing down"));
    // The guard skips the "Stopped reconnection timer." log line when no timer is running.
    if (m_reconnectionTimer)
        stopReconnectionTimer();
    tearDownManager();
}

} // namespace CorePlaylist
