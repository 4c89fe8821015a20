#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace QuillonTest {

// One request as the server received it.
struct Request
{
    QByteArray method;
    QString path;                                 // path with query, as sent ("/a/b?x=1")
    QByteArray httpVersion;                       // "HTTP/1.1"
    QList<QPair<QByteArray, QByteArray>> headers; // in the order received, names as sent
    QByteArray body;

    // The path without its query ("/a/b").
    QString pathWithoutQuery() const;
    // The first header of that name (case-insensitive), or an empty value.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

// One piece of a streamed body: written after waiting delayMs since the previous piece.
struct Chunk
{
    int delayMs = 0;
    QByteArray bytes;
};

// A canned answer. By default: 200 with the given body and a Content-Length, the
// connection kept alive for the next request.
struct Response
{
    int status = 200;
    QByteArray reason;                            // empty: the usual text for the status
    QList<QPair<QByteArray, QByteArray>> headers; // added as given
    QByteArray body;
    int delayMs = 0;                              // wait before anything is sent

    // Streaming: when set, the head goes out first and then each chunk after its delay
    // (body is then ignored). With chunkedEncoding the pieces are framed with
    // Transfer-Encoding: chunked, otherwise written raw and the end of the body is the
    // end of the connection.
    std::optional<QList<Chunk>> chunks;
    bool chunkedEncoding = true;
    // Leave the stream open after the listed chunks; the test writes to and closes it
    // later through HttpTestServer::streams(path).
    bool keepOpen = false;
    // Close the connection abruptly after the listed chunks (a torn download).
    bool abortAfterChunks = false;
    // Reset the connection (a TCP RST, no FIN) once the listed chunks are written.
    bool resetAfterChunks = false;
    // Close the connection without any answer (after delayMs).
    bool dropConnection = false;

    Response &withHeader(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }

    static Response withStatus(int status, QByteArray body = {}, QByteArray contentType = "text/plain");
    static Response json(QByteArray body, int status = 200);
    static Response bytes(QByteArray body, QByteArray contentType, int status = 200);
    static Response stream(QList<Chunk> chunks, QByteArray contentType, bool keepOpen);
    static Response drop(int delayMs = 0);
};

using Handler = std::function<Response(const Request &)>;

class HttpTestServer;

// The open streams (Response::keepOpen) of one path. Cheap to copy; safe to use after the
// server is gone (it then does nothing).
class StreamHandle
{
public:
    StreamHandle(HttpTestServer *server, QString path);
    // Sends bytes to every open stream of the path (framed as a chunk where the response
    // is chunked).
    void write(const QByteArray &bytes) const;
    // Ends every open stream of the path (with the final chunk where chunked) and closes
    // their connections.
    void close() const;
    // Closes every open stream of the path abruptly.
    void abort() const;
    int count() const;

private:
    QPointer<HttpTestServer> m_server;
    QString m_path;
};

// A small HTTP/1.1 server on 127.0.0.1 for tests: routes by exact path (query ignored) or
// a catch-all handler, answers 404 to anything else, serves several connections at once
// with keep-alive, records every request. Lives on the thread that created it.
class HttpTestServer : public QObject
{
    Q_OBJECT
public:
    // Starts listening at once on 127.0.0.1 (port 0: any free port).
    explicit HttpTestServer(quint16 port = 0, QObject *parent = nullptr);
    ~HttpTestServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port><path>"
    QString url(const QString &path = QStringLiteral("/")) const;
    QUrl qurl(const QString &path = QStringLiteral("/")) const;

    void route(const QString &path, const Response &response);
    void route(const QString &path, Handler handler);
    void removeRoute(const QString &path);
    // Answers every path without a route of its own.
    void setCatchAll(Handler handler);

    QList<Request> requests() const;
    // Requests whose path without query equals path.
    QList<Request> requests(const QString &path) const;
    int requestCount(const QString &path = {}) const;
    void clearRequests();
    // Spins the event loop until at least count requests (of path, if given) arrived.
    bool waitForRequests(int count, int timeoutMs = 5000, const QString &path = {});

    StreamHandle streams(const QString &path);
    int openStreamCount(const QString &path) const;
    bool waitForOpenStreams(const QString &path, int count, int timeoutMs = 5000);

    // Stops listening and closes every connection.
    void close();

Q_SIGNALS:
    void requestReceived(const QuillonTest::Request &request);

private:
    friend class StreamHandle;
    class Connection;

    Handler handlerFor(const QString &pathWithoutQuery) const;
    void record(const Request &request);
    QList<Connection *> openStreams(const QString &path) const;

    QTcpServer *m_server = nullptr;
    QHash<QString, Handler> m_routes;
    Handler m_catchAll;
    mutable QMutex m_mutex;
    QList<Request> m_requests;
    QList<QPointer<Connection>> m_connections;
};

} // namespace QuillonTest

Q_DECLARE_METATYPE(QuillonTest::Request)
