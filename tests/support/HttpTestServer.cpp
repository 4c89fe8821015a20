/*
 * Serves canned HTTP/1.1 answers to test clients over loopback TCP. The server wraps each accepted
 * socket in a Connection, which buffers incoming bytes and parses one request at a time off the
 * front of that buffer. It then records the request on the server, picks a handler by the path
 * without its query, and writes the handler's Response. While an answer is in progress, m_busy
 * holds back parsing; once the answer finishes, the next pipelined request is taken on a later
 * event-loop turn. A streamed answer writes its chunks from timers and may leave the connection
 * open, and StreamHandle reaches such connections later through the server's list of open streams.
 */
#include "support/HttpTestServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <utility>

#include <sys/socket.h>

namespace QuillonTest {

namespace {

// Gives the reason phrase for the status line; codes not listed, such as 418, get the word
// "Status". A Response with its own reason bypasses this in send().
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

// Matches names case-insensitively; send() uses it so a handler's own Content-Length header is not
// written twice.
bool hasHeader(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The size is written in lowercase hex, so 26 bytes give a frame starting "1a\r\n". Callers skip
// empty input because a zero-size frame ends a chunked body.
QByteArray chunkFrame(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

// Spins the event loop until done() holds or the time is up.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    // done() is checked before any wait, so a condition already true returns at once even with a
    // zero timeout; each pass runs events for up to 10 ms and then sleeps 1 ms, so socket signals
    // are delivered while the test waits.
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// incomplete keeps the buffer and waits for more bytes; malformed makes the connection answer 400
// and close.
enum class ParseResult { incomplete, complete, malformed };

// Decodes a chunked request body that starts at offset; on success sets body and the
// offset just past the final chunk and its trailer.
ParseResult decodeChunkedBody(const QByteArray &buffer, qsizetype offset, QByteArray &body, qsizetype &end)
{
    // The body is decoded again from the start on every call, because each new batch of bytes
    // triggers a fresh parse of the whole buffer.
    body.clear();
    qsizetype position = offset;
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", position);
        if (lineEnd < 0)
            return ParseResult::incomplete;
        QByteArray sizeText = buffer.mid(position, lineEnd - position);
        // Chunk extensions after ';' are dropped, so a size line "5;x=y" gives 5.
        const qsizetype semicolon = sizeText.indexOf(';');
        if (semicolon >= 0)
            sizeText.truncate(semicolon);
        bool ok = false;
        // Empty or non-hex size text leaves ok false and counts as malformed.
        const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return ParseResult::malformed;
        position = lineEnd + 2;
        if (size == 0) {
            // Trailer lines, then an empty line.
            for (;;) {
                const qsizetype trailerEnd = buffer.indexOf("\r\n", position);
                if (trailerEnd < 0)
                    return ParseResult::incomplete;
                const bool empty = trailerEnd == position;
                position = trailerEnd + 2;
                if (empty) {
                    end = position;
                    return ParseResult::complete;
                }
            }
        }
        // The chunk's data and the CRLF after it must both have arrived: a size-5 chunk starting
        // at position p needs p + 7 bytes. The CRLF itself is skipped without being checked.
        if (buffer.size() < position + size + 2)
            return ParseResult::incomplete;
        body.append(buffer.mid(position, size));
        position += size + 2;
    }
}

// Parses one request from the front of buffer; consumed is set to its length.
ParseResult parseRequest(const QByteArray &buffer, Request &request, qsizetype &consumed)
{
    // Without the blank line that ends the head, a buffer over 1 MiB is treated as malformed
    // rather than waited on forever.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return buffer.size() > 1024 * 1024 ? ParseResult::malformed : ParseResult::incomplete;
    // Splitting on '\n' and trimming each line also accepts bare LF line ends inside the head.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // The request line must have exactly three space-separated parts, and the last must start with
    // "HTTP/".
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/"))
        return ParseResult::malformed;
    request = Request{};
    request.method = requestLine.at(0);
    request.path = QString::fromUtf8(requestLine.at(1));
    request.httpVersion = requestLine.at(2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // A header line with no colon, or one starting with a colon, makes the whole request
        // malformed.
        if (colon <= 0)
            return ParseResult::malformed;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const qsizetype bodyStart = headEnd + 4;
    // Chunked transfer encoding takes precedence over Content-Length; consumed is set only when
    // the chunked body is complete.
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        qsizetype end = 0;
        const ParseResult result = decodeChunkedBody(buffer, bodyStart, request.body, end);
        if (result == ParseResult::complete)
            consumed = end;
        return result;
    }
    // With neither chunked encoding nor Content-Length, the body is zero bytes long.
    qsizetype length = 0;
    if (request.hasHeader("Content-Length")) {
        bool ok = false;
        length = request.header("Content-Length").toLongLong(&ok);
        if (!ok || length < 0)
            return ParseResult::malformed;
    }
    // Example: a head ending at 40 gives bodyStart 44; with Content-Length 10 the request is
    // complete once the buffer holds 54 bytes, and any bytes past 54 stay for the next request.
    if (buffer.size() < bodyStart + length)
        return ParseResult::incomplete;
    request.body = buffer.mid(bodyStart, length);
    consumed = bodyStart + length;
    return ParseResult::complete;
}

// "close" in the Connection header always closes; HTTP/1.0 closes unless it asks for keep-alive;
// any other version stays open.
bool wantsClose(const Request &request)
{
    const QByteArray connection = request.header("Connection").toLower();
    if (connection.contains("close"))
        return true;
    if (request.httpVersion == "HTTP/1.0")
        return !connection.contains("keep-alive");
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Request, Response

QString Request::pathWithoutQuery() const
{
    // The query starts at the first '?', so "/a?b?c" gives "/a".
    const qsizetype question = path.indexOf(QLatin1Char('?'));
    return question < 0 ? path : path.left(question);
}

QByteArray Request::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

bool Request::hasHeader(const QByteArray &name) const
{
    return QuillonTest::hasHeader(headers, name);
}

Response Response::withStatus(int status, QByteArray body, QByteArray contentType)
{
    Response response;
    response.status = status;
    response.body = std::move(body);
    // Content-Type is always the first header; withHeader() appends any others after it.
    response.headers.append({"Content-Type", std::move(contentType)});
    return response;
}

Response Response::json(QByteArray body, int status)
{
    return withStatus(status, std::move(body), "application/json");
}

Response Response::bytes(QByteArray body, QByteArray contentType, int status)
{
    return withStatus(status, std::move(body), std::move(contentType));
}

// Status stays 200 and body is unused, because send() takes the chunked path whenever chunks is
// set.
Response Response::stream(QList<Chunk> chunks, QByteArray contentType, bool keepOpen)
{
    Response response;
    response.headers.append({"Content-Type", std::move(contentType)});
    response.chunks = std::move(chunks);
    response.keepOpen = keepOpen;
    return response;
}

// No head or body is ever written; send() aborts the socket once delayMs has passed.
Response Response::drop(int delayMs)
{
    Response response;
    response.dropConnection = true;
    response.delayMs = delayMs;
    return response;
}

// ---------------------------------------------------------------------------------------
// Connection: one client connection, answering its requests one after another.

class HttpTestServer::Connection : public QObject
{
public:
    // The socket is reparented so it is deleted with its Connection. The Connection deletes itself
    // after disconnect, which turns the server's QPointer entry for it null.
    Connection(HttpTestServer *server, QTcpSocket *socket)
        : QObject(server), m_server(server), m_socket(socket)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            m_streamOpen = false;
            deleteLater();
        });
    }

    // A stream is matched by the path without query of the request that opened it, and only while
    // the socket is still connected.
    bool isOpenStream(const QString &path) const
    {
        return m_streamOpen && m_streamPath == path && m_socket->state() == QAbstractSocket::ConnectedState;
    }

    void writeToStream(const QByteArray &bytes)
    {
        if (!m_streamOpen)
            return;
        m_socket->write(m_streamChunked ? chunkFrame(bytes) : bytes);
        m_socket->flush();
    }

    // A chunked stream is ended with the zero-size chunk before the connection is closed; a raw
    // stream ends only by the close.
    void closeStream()
    {
        if (!m_streamOpen)
            return;
        m_streamOpen = false;
        if (m_streamChunked)
            m_socket->write("0\r\n\r\n");
        m_socket->disconnectFromHost();
    }

    void abortStream()
    {
        if (!m_streamOpen)
            return;
        m_streamOpen = false;
        m_socket->abort();
    }

    void shutdown()
    {
        // Unlike abortStream, this aborts whether or not a stream is open.
        m_streamOpen = false;
        m_socket->abort();
    }

private:
    void onReadyRead()
    {
        m_buffer.append(m_socket->readAll());
        // While an answer is in progress, bytes only accumulate here; finish() later schedules
        // processNext to pick them up.
        if (!m_busy)
            processNext();
    }

    void processNext()
    {
        // Once a close or abort has begun, no further requests are parsed, even if the buffer
        // still holds some.
        if (m_busy || m_closing)
            return;
        Request request;
        qsizetype consumed = 0;
        switch (parseRequest(m_buffer, request, consumed)) {
        case ParseResult::incomplete:
            return;
        case ParseResult::malformed:
            m_closing = true;
            m_socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            m_socket->disconnectFromHost();
            return;
        case ParseResult::complete:
            break;
        }
        // Only the parsed request's bytes are removed; pipelined bytes after it stay in the
        // buffer.
        m_buffer.remove(0, consumed);
        m_busy = true;
        m_closeAfter = wantsClose(request);
        m_headOnly = request.method == "HEAD";
        // The request is recorded before the handler runs, so a test waiting on requests sees it
        // even when the answer is delayed or dropped.
        m_server->record(request);
        const Handler handler = m_server->handlerFor(request.pathWithoutQuery());
        // A path with no route and no catch-all gets a 404 with the text/plain body "Not Found".
        const Response response = handler ? handler(request) : Response::withStatus(404, "Not Found");
        m_streamPath = request.pathWithoutQuery();
        // The response is copied into the timer lambda; m_busy stays true meanwhile, so pipelined
        // requests wait.
        if (response.delayMs > 0)
            QTimer::singleShot(response.delayMs, this, [this, response] { send(response); });
        else
            send(response);
    }

    void send(const Response &response)
    {
        if (response.dropConnection) {
            m_closing = true;
            m_socket->abort();
            return;
        }
        // Example: status 404 with an empty reason gives "HTTP/1.1 404 Not Found\r\n".
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
            + (response.reason.isEmpty() ? reasonFor(response.status) : response.reason) + "\r\n";
        for (const auto &header : response.headers)
            head += header.first + ": " + header.second + "\r\n";

        if (!response.chunks) {
            // For HEAD the length is still the body's size, although the body is not written.
            if (!QuillonTest::hasHeader(response.headers, "Content-Length"))
                head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            if (m_closeAfter)
                head += "Connection: close\r\n";
            head += "\r\n";
            m_socket->write(head);
            if (!m_headOnly)
                m_socket->write(response.body);
            finish(m_closeAfter);
            return;
        }

        m_streamChunked = response.chunkedEncoding;
        if (m_streamChunked) {
            head += "Transfer-Encoding: chunked\r\n";
            if (m_closeAfter)
                head += "Connection: close\r\n";
        } else {
            // A raw body ends with the connection.
            head += "Connection: close\r\n";
            // A raw body has no end marker, so finish() must close the connection for the client
            // to see where the body ends.
            m_closeAfter = true;
        }
        head += "\r\n";
        m_socket->write(head);
        m_socket->flush();
        // The options are passed down by value because each chunk may be written from a later
        // timer, after this call has returned.
        writeChunks(*response.chunks, 0, response.keepOpen, response.abortAfterChunks, response.resetAfterChunks);
    }

    void writeChunks(const QList<Chunk> &chunks, qsizetype index, bool keepOpen, bool abortAfter, bool resetAfter)
    {
        // After the last chunk, reset wins over abort and abort wins over keepOpen; otherwise the
        // body is ended and the keep-alive rule applies.
        if (index >= chunks.size()) {
            if (resetAfter) {
                m_closing = true;
                resetOnceWritten();
            } else if (abortAfter) {
                m_closing = true;
                m_socket->abort();
            } else if (keepOpen) {
                // m_busy stays true, so no further request on this connection is parsed while the
                // stream is held open.
                m_streamOpen = true;
            } else {
                if (m_streamChunked)
                    m_socket->write("0\r\n\r\n");
                finish(m_closeAfter);
            }
            return;
        }
        // The lambda copies the chunk list so that it outlives send() when run from a timer.
        auto writeOne = [this, chunks, index, keepOpen, abortAfter, resetAfter] {
            const QByteArray &bytes = chunks.at(index).bytes;
            if (!bytes.isEmpty()) // an empty chunk would end a chunked body
                m_socket->write(m_streamChunked ? chunkFrame(bytes) : bytes);
            m_socket->flush();
            writeChunks(chunks, index + 1, keepOpen, abortAfter, resetAfter);
        };
        if (chunks.at(index).delayMs > 0)
            QTimer::singleShot(chunks.at(index).delayMs, this, writeOne);
        else
            writeOne();
    }

    // Once everything written has gone to the system, closes the connection with a reset: a
    // zero linger time makes the close send RST instead of FIN.
    void resetOnceWritten()
    {
        // While bytes are still queued, it waits for bytesWritten until the queue is empty and
        // then tries again.
        if (m_socket->bytesToWrite() > 0) {
            connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
                if (m_socket->bytesToWrite() == 0)
                    resetOnceWritten();
            });
            return;
        }
        const linger noLinger{1, 0};
        ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
        m_socket->abort();
    }

    void finish(bool close)
    {
        // Queued bytes are pushed out first; disconnectFromHost also closes only after pending
        // writes are done.
        m_socket->flush();
        if (close) {
            m_closing = true;
            m_socket->disconnectFromHost();
            return;
        }
        // m_busy is cleared before scheduling, so the queued processNext is not turned away.
        m_busy = false;
        // The next pipelined request, if any, outside this call chain.
        QTimer::singleShot(0, this, [this] { processNext(); });
    }

    HttpTestServer *m_server;
    QTcpSocket *m_socket;
    QByteArray m_buffer;
    // True from parsing a request until its answer finishes; it serialises answers on one
    // connection.
    bool m_busy = false;
    // Set by any path that closes, aborts or rejects the connection; it stops all later parsing.
    bool m_closing = false;
    bool m_closeAfter = false;
    bool m_headOnly = false;
    bool m_streamOpen = false;
    // Chosen per response in send(); it decides how writeToStream and closeStream frame and end
    // the open stream.
    bool m_streamChunked = true;
    QString m_streamPath;
};

// ---------------------------------------------------------------------------------------
// StreamHandle

StreamHandle::StreamHandle(HttpTestServer *server, QString path) : m_server(server), m_path(std::move(path)) {}

void StreamHandle::write(const QByteArray &bytes) const
{
    // m_server is a QPointer, so it becomes null when the server is destroyed and every call then
    // does nothing.
    if (!m_server)
        return;
    // Open streams are looked up afresh on each call, so streams opened after the handle was made
    // are included.
    for (auto *connection : m_server->openStreams(m_path))
        connection->writeToStream(bytes);
}

void StreamHandle::close() const
{
    if (!m_server)
        return;
    for (auto *connection : m_server->openStreams(m_path))
        connection->closeStream();
}

void StreamHandle::abort() const
{
    if (!m_server)
        return;
    for (auto *connection : m_server->openStreams(m_path))
        connection->abortStream();
}

int StreamHandle::count() const
{
    return m_server ? int(m_server->openStreams(m_path).size()) : 0;
}

// ---------------------------------------------------------------------------------------
// HttpTestServer

HttpTestServer::HttpTestServer(quint16 port, QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    // Registered so that requestReceived can carry a Request through queued connections.
    qRegisterMetaType<QuillonTest::Request>();
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // Entries left null by connections that deleted themselves are pruned each time new
        // connections arrive.
        m_connections.removeAll(nullptr);
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            m_connections.append(new Connection(this, socket));
    });
    // Port 0 lets the system pick a free port, which port() reads back; whether listening worked
    // shows only through isListening().
    m_server->listen(QHostAddress::LocalHost, port);
}

HttpTestServer::~HttpTestServer()
{
    close();
}

bool HttpTestServer::isListening() const
{
    return m_server->isListening();
}

quint16 HttpTestServer::port() const
{
    return m_server->serverPort();
}

QString HttpTestServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port()) + path;
}

QUrl HttpTestServer::qurl(const QString &path) const
{
    return QUrl(url(path));
}

void HttpTestServer::route(const QString &path, const Response &response)
{
    // The response is copied into the handler, so later changes to the caller's object have no
    // effect; routing the same path again replaces the earlier entry.
    m_routes.insert(path, [response](const Request &) { return response; });
}

void HttpTestServer::route(const QString &path, Handler handler)
{
    m_routes.insert(path, std::move(handler));
}

void HttpTestServer::removeRoute(const QString &path)
{
    m_routes.remove(path);
}

void HttpTestServer::setCatchAll(Handler handler)
{
    m_catchAll = std::move(handler);
}

Handler HttpTestServer::handlerFor(const QString &pathWithoutQuery) const
{
    // Only an exact match of the path without query counts; there is no prefix matching.
    const auto found = m_routes.constFind(pathWithoutQuery);
    if (found != m_routes.constEnd())
        return found.value();
    return m_catchAll;
}

void HttpTestServer::record(const Request &request)
{
    {
        // The lock covers only the list; the signal is emitted after it is released, so a slot
        // that calls requests() does not block on the same mutex.
        QMutexLocker locker(&m_mutex);
        m_requests.append(request);
    }
    Q_EMIT requestReceived(request);
}

QList<Request> HttpTestServer::requests() const
{
    QMutexLocker locker(&m_mutex);
    return m_requests;
}

QList<Request> HttpTestServer::requests(const QString &path) const
{
    QMutexLocker locker(&m_mutex);
    QList<Request> matching;
    for (const Request &request : m_requests) {
        if (request.pathWithoutQuery() == path)
            matching.append(request);
    }
    return matching;
}

int HttpTestServer::requestCount(const QString &path) const
{
    // An empty path counts every request.
    return int(path.isEmpty() ? requests().size() : requests(path).size());
}

void HttpTestServer::clearRequests()
{
    QMutexLocker locker(&m_mutex);
    m_requests.clear();
}

bool HttpTestServer::waitForRequests(int count, int timeoutMs, const QString &path)
{
    // The count is read again on each poll and includes requests recorded before the call;
    // clearRequests() first to wait only for new ones.
    return spinUntil([&] { return requestCount(path) >= count; }, timeoutMs);
}

StreamHandle HttpTestServer::streams(const QString &path)
{
    return StreamHandle(this, path);
}

QList<HttpTestServer::Connection *> HttpTestServer::openStreams(const QString &path) const
{
    QList<Connection *> open;
    for (const auto &connection : m_connections) {
        if (connection && connection->isOpenStream(path))
            open.append(connection);
    }
    return open;
}

int HttpTestServer::openStreamCount(const QString &path) const
{
    return int(openStreams(path).size());
}

bool HttpTestServer::waitForOpenStreams(const QString &path, int count, int timeoutMs)
{
    return spinUntil([&] { return openStreamCount(path) >= count; }, timeoutMs);
}

void HttpTestServer::close()
{
    m_server->close();
    // The list is taken and emptied before the connections are closed, so openStreams finds
    // nothing afterwards.
    const auto connections = std::exchange(m_connections, {});
    for (const auto &connection : connections) {
        if (connection)
            connection->shutdown();
    }
}

} // namespace QuillonTest
