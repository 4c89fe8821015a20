#include "ChannelServer.h"

#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <cmath>
#include <memory>
#include <sys/socket.h>

namespace ChannelTool {

namespace {

constexpr qsizetype maxRequestHead = 64 * 1024;
constexpr qsizetype maxRequestBody = 16 * 1024 * 1024;

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

QByteArray chunk(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

QByteArray contentType(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("png")) return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) return "image/jpeg";
    if (suffix == QLatin1String("gif")) return "image/gif";
    if (suffix == QLatin1String("mp4")) return "video/mp4";
    if (suffix == QLatin1String("svg")) return "image/svg+xml";
    if (suffix == QLatin1String("html")) return "text/html; charset=utf-8";
    if (suffix == QLatin1String("js")) return "text/javascript; charset=utf-8";
    return "application/octet-stream";
}

QJsonObject errorJson(const QString &message)
{
    return QJsonObject{{QStringLiteral("error"), message}};
}

} // namespace

QString streamTime(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("+0000");
}

QJsonObject ChannelState::payload() const
{
    return QJsonObject{
        {QStringLiteral("items"), items},
        {QStringLiteral("status"),
         QJsonObject{{QStringLiteral("item"), itemIndex},
                     {QStringLiteral("at"), streamTime(at)},
                     {QStringLiteral("action"), paused ? QStringLiteral("paused") : QStringLiteral("played")}}},
        {QStringLiteral("display"),
         QJsonObject{{QStringLiteral("itemDuration"), itemDuration},
                     {QStringLiteral("showAttribution"), showAttribution},
                     {QStringLiteral("backgroundColor"), backgroundColor},
                     {QStringLiteral("showBorder"), showBorder}}},
    };
}

qint64 ChannelState::currentIndex(const QDateTime &now) const
{
    const qint64 count = items.size();
    if (count == 0)
        return -1;
    qint64 base = itemIndex;
    if (!paused && itemDuration > 0) {
        // The status time is at millisecond precision on the wire: count from what the
        // screens will read.
        const QDateTime sent = QDateTime::fromMSecsSinceEpoch(at.toMSecsSinceEpoch(), Qt::UTC);
        base += qint64(std::trunc(double(sent.msecsTo(now)) / 1000.0 / double(itemDuration)));
    }
    const qint64 r = base % count;
    return r < 0 ? r + count : r;
}

// One client connection: reads requests (with Content-Length bodies) one after another.
class ChannelServer::Connection : public QObject
{
public:
    Connection(QTcpSocket *socket, ChannelServer *server) : QObject(server), socket(socket), server(server)
    {
        socket->setParent(this);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
    }

    void respond(int status, const QByteArray &type, const QByteArray &body, bool close = false)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
        head += "Content-Type: " + type + "\r\n";
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        head += "Cache-Control: no-store\r\n";
        head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        socket->write(head + body);
        if (close)
            socket->disconnectFromHost();
    }

    void respondJson(int status, const QJsonObject &object)
    {
        respond(status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    QTcpSocket *socket;
    ChannelServer *server;
    bool streaming = false;

private:
    void read()
    {
        if (streaming) {
            socket->readAll(); // nothing more is expected on a stream
            return;
        }
        buffer.append(socket->readAll());
        for (;;) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                if (buffer.size() > maxRequestHead)
                    respond(413, "text/plain", "request head too large", true);
                return;
            }
            const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            if (requestLine.size() != 3) {
                respond(400, "text/plain", "bad request line", true);
                return;
            }
            qint64 length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            if (length < 0 || length > maxRequestBody) {
                respond(413, "text/plain", "request body too large", true);
                return;
            }
            if (buffer.size() < headEnd + 4 + length)
                return;
            const QByteArray body = buffer.mid(headEnd + 4, length);
            buffer.remove(0, headEnd + 4 + length);
            server->handle(this, requestLine.at(0), QString::fromUtf8(requestLine.at(1)), body);
            if (streaming || socket->state() != QAbstractSocket::ConnectedState)
                return;
        }
    }

    QByteArray buffer;
};

ChannelServer::ChannelServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_keepAlive(new QTimer(this))
{
    QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            m_accepted.append(std::chrono::steady_clock::now());
            new Connection(socket, this);
        }
    });
    m_keepAlive->setInterval(15000);
    QObject::connect(m_keepAlive, &QTimer::timeout, this, &ChannelServer::sendKeepAlives);
    m_keepAlive->start();
}

ChannelServer::~ChannelServer() = default;

bool ChannelServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 ChannelServer::port() const
{
    return m_server->serverPort();
}

QUrl ChannelServer::origin() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

QString ChannelServer::errorString() const
{
    return m_server->errorString();
}

void ChannelServer::setKeepAliveInterval(int milliseconds)
{
    m_keepAlive->start(qMax(1, milliseconds));
}

QDateTime ChannelServer::now() const
{
    return (m_clock ? *m_clock : Platform::Clock::system()).now();
}

void ChannelServer::handle(Connection *connection, const QByteArray &method, const QString &target,
                           const QByteArray &body)
{
    const QString path = QUrl(target).path(QUrl::FullyEncoded);
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const auto decoded = [](const QString &segment) { return QUrl::fromPercentEncoding(segment.toUtf8()); };

    if (parts.size() == 3 && parts.at(0) == QLatin1String("v1") && parts.at(1) == QLatin1String("channel")) {
        if (method != "GET")
            return connection->respond(405, "text/plain", "GET only");
        return openStream(connection, decoded(parts.at(2)));
    }
    if (parts.size() == 2 && parts.at(0) == QLatin1String("media")) {
        if (method != "GET")
            return connection->respond(405, "text/plain", "GET only");
        return serveMedia(connection, decoded(parts.at(1)), QUrlQuery(QUrl(target)).queryItemValue(QStringLiteral("framing")));
    }
    if ((parts.size() == 2 || parts.size() == 3) && parts.at(0) == QLatin1String("control")) {
        QStringList controlParts{decoded(parts.at(1))};
        if (parts.size() == 3)
            controlParts.append(parts.at(2));
        return control(connection, method, controlParts, body);
    }
    connection->respond(404, "text/plain", "not found");
}

void ChannelServer::openStream(Connection *connection, const QString &name)
{
    auto found = m_channels.find(name);
    if (found == m_channels.end())
        return connection->respond(404, "text/plain", "no such channel");
    Channel &channel = found.value();
    ++channel.requests;
    if (channel.resetNext > 0) {
        --channel.resetNext;
        return reset(connection->socket);
    }
    if (channel.failNext > 0) {
        --channel.failNext;
        return connection->respond(500, "text/plain", "channel service failure (fault injected)", true);
    }
    connection->streaming = true;
    QByteArray head = "HTTP/1.1 200 OK\r\n"
                      "Content-Type: text/event-stream\r\n"
                      "Cache-Control: no-cache\r\n"
                      "Transfer-Encoding: chunked\r\n"
                      "Connection: keep-alive\r\n\r\n";
    connection->socket->write(head + chunk(eventBytes(channel)));
    prune(channel);
    channel.streams.append(Stream{connection->socket, false});
    Q_EMIT streamOpened(name);
}

void ChannelServer::serveMedia(Connection *connection, const QString &fileName, const QString &framing)
{
    // One plain file name of the media folder, nothing else.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    if (m_mediaFolder.isEmpty() || !plainName.match(fileName).hasMatch())
        return connection->respond(404, "text/plain", "not found");
    auto file = std::make_shared<QFile>(QDir(m_mediaFolder).filePath(fileName));
    if (!QFileInfo(*file).isFile() || !file->open(QIODevice::ReadOnly))
        return connection->respond(404, "text/plain", "not found");

    // Files of any size: read a piece at a time, as the client takes them; the connection
    // ends with the answer.
    const bool chunked = framing == QLatin1String("chunked");
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType(fileName) + "\r\nCache-Control: no-store\r\n";
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (framing != QLatin1String("close"))
        head += "Content-Length: " + QByteArray::number(file->size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    connection->streaming = true;
    QTcpSocket *socket = connection->socket;
    socket->write(head);
    const auto feed = [socket, file, chunked] {
        constexpr qint64 piece = 256 * 1024;
        while (file->isOpen() && socket->bytesToWrite() < 4 * piece) {
            const QByteArray bytes = file->read(piece);
            if (bytes.isEmpty()) {
                if (chunked)
                    socket->write("0\r\n\r\n");
                file->close();
                socket->disconnectFromHost();
                return;
            }
            socket->write(chunked ? chunk(bytes) : bytes);
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
    feed();
}

void ChannelServer::control(Connection *connection, const QByteArray &method, const QStringList &parts,
                            const QByteArray &body)
{
    const QString name = parts.at(0);
    const QString action = parts.value(1);
    QJsonParseError parseError{};
    const QJsonDocument document = body.trimmed().isEmpty() ? QJsonDocument(QJsonObject())
                                                            : QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return connection->respondJson(400, errorJson(QStringLiteral("body is not JSON: ") + parseError.errorString()));
    const QJsonObject object = document.object();

    if (action.isEmpty()) {
        if (method == "GET") {
            if (!hasChannel(name))
                return connection->respondJson(404, errorJson(QStringLiteral("no such channel")));
            return connection->respondJson(200, stateJson(name));
        }
        if (method == "PUT") {
            ChannelState state;
            state.at = now();
            state.items = document.isArray() ? document.array() : object.value(QStringLiteral("items")).toArray();
            if (object.contains(QStringLiteral("itemDuration")))
                state.itemDuration = object.value(QStringLiteral("itemDuration")).toInteger(state.itemDuration);
            setChannel(name, state);
            Q_EMIT controlApplied(name, QStringLiteral("put"));
            return connection->respondJson(200, stateJson(name));
        }
        return connection->respondJson(405, errorJson(QStringLiteral("GET or PUT")));
    }

    if (method != "POST")
        return connection->respondJson(405, errorJson(QStringLiteral("POST only")));
    if (!hasChannel(name))
        return connection->respondJson(404, errorJson(QStringLiteral("no such channel")));

    if (action == QLatin1String("advance")) {
        advance(name);
    } else if (action == QLatin1String("pause")) {
        pause(name);
    } else if (action == QLatin1String("resume")) {
        resume(name);
    } else if (action == QLatin1String("items")) {
        const QJsonValue items = document.isArray() ? QJsonValue(document.array()) : object.value(QStringLiteral("items"));
        if (!items.isArray())
            return connection->respondJson(400, errorJson(QStringLiteral("expected an array of items")));
        replaceItems(name, items.toArray());
    } else if (action == QLatin1String("duration")) {
        const QJsonValue seconds = object.value(QStringLiteral("itemDuration"));
        if (!seconds.isDouble())
            return connection->respondJson(400, errorJson(QStringLiteral("expected {\"itemDuration\": seconds}")));
        setItemDuration(name, seconds.toInteger());
    } else if (action == QLatin1String("display")) {
        setDisplay(name, object);
    } else if (action == QLatin1String("fault")) {
        const QString kind = object.value(QStringLiteral("kind")).toString();
        if (kind == QLatin1String("drop"))
            dropStreams(name);
        else if (kind == QLatin1String("reset"))
            resetStreams(name);
        else if (kind == QLatin1String("resetNext"))
            resetNextStreams(name, object.value(QStringLiteral("count")).toInt(1));
        else if (kind == QLatin1String("end"))
            endStreams(name);
        else if (kind == QLatin1String("error500"))
            failNextStreams(name, object.value(QStringLiteral("count")).toInt(1));
        else if (kind == QLatin1String("malformed"))
            sendMalformed(name);
        else if (kind == QLatin1String("oversized"))
            sendOversized(name, object.value(QStringLiteral("bytes")).toInteger(9 * 1024 * 1024));
        else if (kind == QLatin1String("silent"))
            silenceStreams(name);
        else
            return connection->respondJson(400, errorJson(QStringLiteral("unknown fault kind: ") + kind));
    } else {
        return connection->respondJson(404, errorJson(QStringLiteral("unknown control action: ") + action));
    }
    Q_EMIT controlApplied(name, action);
    connection->respondJson(200, stateJson(name));
}

QJsonObject ChannelServer::stateJson(const QString &name) const
{
    const Channel channel = m_channels.value(name);
    QJsonObject state = channel.state.payload();
    state.insert(QStringLiteral("name"), name);
    state.insert(QStringLiteral("currentIndex"), channel.state.currentIndex(now()));
    state.insert(QStringLiteral("openStreams"), openStreamCount(name));
    state.insert(QStringLiteral("streamRequests"), channel.requests);
    return state;
}

void ChannelServer::setChannel(const QString &name, const ChannelState &state)
{
    Channel &channel = m_channels[name];
    channel.state = state;
    if (!channel.state.at.isValid())
        channel.state.at = now();
    broadcast(name);
}

void ChannelServer::change(const QString &name, const std::function<void(ChannelState &, const QDateTime &)> &edit)
{
    auto found = m_channels.find(name);
    if (found == m_channels.end())
        return;
    edit(found.value().state, now());
    broadcast(name);
}

void ChannelServer::advance(const QString &name)
{
    change(name, [](ChannelState &state, const QDateTime &time) {
        state.itemIndex = state.currentIndex(time) + 1;
        state.at = time;
    });
}

void ChannelServer::pause(const QString &name)
{
    change(name, [](ChannelState &state, const QDateTime &time) {
        state.itemIndex = qMax<qint64>(0, state.currentIndex(time));
        state.at = time;
        state.paused = true;
    });
}

void ChannelServer::resume(const QString &name)
{
    change(name, [](ChannelState &state, const QDateTime &time) {
        state.at = time;
        state.paused = false;
    });
}

void ChannelServer::replaceItems(const QString &name, const QJsonArray &items)
{
    change(name, [&items](ChannelState &state, const QDateTime &) { state.items = items; });
}

void ChannelServer::setItemDuration(const QString &name, qint64 seconds)
{
    // Keep the item that shows now; it starts afresh with the new length.
    change(name, [seconds](ChannelState &state, const QDateTime &time) {
        state.itemIndex = qMax<qint64>(0, state.currentIndex(time));
        state.at = time;
        state.itemDuration = seconds;
    });
}

void ChannelServer::setDisplay(const QString &name, const QJsonObject &display)
{
    change(name, [&display](ChannelState &state, const QDateTime &) {
        if (display.value(QStringLiteral("backgroundColor")).isString())
            state.backgroundColor = display.value(QStringLiteral("backgroundColor")).toString();
        if (display.value(QStringLiteral("showBorder")).isBool())
            state.showBorder = display.value(QStringLiteral("showBorder")).toBool();
        if (display.value(QStringLiteral("showAttribution")).isBool())
            state.showAttribution = display.value(QStringLiteral("showAttribution")).toBool();
    });
}

QByteArray ChannelServer::eventBytes(Channel &channel) const
{
    ++channel.eventId;
    return "event: playlist\nid: " + QByteArray::number(channel.eventId) + "\ndata: "
        + QJsonDocument(channel.state.payload()).toJson(QJsonDocument::Compact) + "\n\n";
}

void ChannelServer::prune(Channel &channel)
{
    channel.streams.removeIf([](const Stream &stream) {
        return !stream.socket || stream.socket->state() != QAbstractSocket::ConnectedState;
    });
}

void ChannelServer::broadcast(const QString &name)
{
    auto found = m_channels.find(name);
    if (found == m_channels.end())
        return;
    writeToStreams(name, eventBytes(found.value()));
}

void ChannelServer::writeToStreams(const QString &name, const QByteArray &bytes)
{
    Channel &channel = m_channels[name];
    prune(channel);
    for (const Stream &stream : std::as_const(channel.streams)) {
        if (!stream.silent)
            stream.socket->write(chunk(bytes));
    }
}

void ChannelServer::sendKeepAlives()
{
    for (auto it = m_channels.begin(); it != m_channels.end(); ++it)
        writeToStreams(it.key(), ": keep-alive\n\n");
}

int ChannelServer::openStreamCount(const QString &name) const
{
    int count = 0;
    for (const Stream &stream : m_channels.value(name).streams) {
        if (stream.socket && stream.socket->state() == QAbstractSocket::ConnectedState)
            ++count;
    }
    return count;
}

void ChannelServer::dropStreams(const QString &name)
{
    closeStreams(name, Closing::drop);
}

void ChannelServer::resetStreams(const QString &name)
{
    closeStreams(name, Closing::reset);
}

void ChannelServer::resetNextStreams(const QString &name, int count)
{
    if (hasChannel(name))
        m_channels[name].resetNext = qMax(0, count);
}

void ChannelServer::reset(QTcpSocket *socket)
{
    // Closing with a zero linger time sends a reset in place of the orderly end.
    const linger immediately{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
    m_resets.append(std::chrono::steady_clock::now());
    socket->abort();
}

void ChannelServer::endStreams(const QString &name)
{
    closeStreams(name, Closing::endNormally);
}

void ChannelServer::closeStreams(const QString &name, Closing closing)
{
    if (!hasChannel(name))
        return;
    Channel &channel = m_channels[name];
    const QList<Stream> streams = channel.streams;
    channel.streams.clear();
    for (const Stream &stream : streams) {
        if (!stream.socket)
            continue;
        if (closing == Closing::endNormally) {
            stream.socket->write("0\r\n\r\n"); // the last chunk
            stream.socket->disconnectFromHost();
            continue;
        }
        if (closing == Closing::reset)
            reset(stream.socket);
        else
            stream.socket->abort();
    }
}

void ChannelServer::failNextStreams(const QString &name, int count)
{
    if (hasChannel(name))
        m_channels[name].failNext = qMax(0, count);
}

void ChannelServer::sendMalformed(const QString &name)
{
    if (!hasChannel(name))
        return;
    writeToStreams(name, "data: {\"items\": [\n\n");                     // JSON cut short
    writeToStreams(name, QByteArray("data: {\"items\": \"\xff\xfe\"}\n\n")); // not UTF-8
    writeToStreams(name, "data: [1, 2, 3]\n\n");                           // not an object
    writeToStreams(name, "data: {\"items\": [{\"title\": \"no id\"}]}\n\n"); // an item without id
}

void ChannelServer::sendOversized(const QString &name, qint64 bytes)
{
    if (!hasChannel(name))
        return;
    // One data line that never ends, in pieces of 1 MiB.
    writeToStreams(name, "data: ");
    const QByteArray piece(1024 * 1024, 'x');
    for (qint64 sent = 0; sent < bytes; sent += piece.size())
        writeToStreams(name, piece);
}

void ChannelServer::sendCrlfLines(const QString &name, qint64 bytes)
{
    if (!hasChannel(name))
        return;
    // Whole events of a server that ends its lines with CR LF: CR LF CR LF holds no two LF
    // bytes in a row, so to the client it is one event that never ends.
    QByteArray piece;
    while (piece.size() < 1024 * 1024)
        piece += "data: {}\r\n\r\n";
    for (qint64 sent = 0; sent < bytes; sent += piece.size())
        writeToStreams(name, piece);
}

void ChannelServer::silenceStreams(const QString &name)
{
    if (!hasChannel(name))
        return;
    for (Stream &stream : m_channels[name].streams)
        stream.silent = true;
}

} // namespace ChannelTool
