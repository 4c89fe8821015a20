/*
 * Tests an in-process HTTP server that tests use as a fixture. It can answer with a fixed or
 * computed response per path or through a catch-all, record every request, delay or stream
 * answers, drop connections and reject malformed requests. Requests go through
 * QNetworkAccessManager when only the outcome matters, and through a raw QTcpSocket when the test
 * needs exact control of the bytes on the wire, such as pipelining or chunked uploads. Each test
 * builds its own server, so no routes or recorded requests carry over between tests.
 */
#include "support/HttpTestServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace QuillonTest;

namespace {

// The outcome of one request, copied out so the reply can be deleted before the test checks it.
struct Fetched
{
    // Stays 0 when no HTTP head arrived, which the drop test relies on.
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QNetworkReply *reply = nullptr;
};

// Returns true at once for a finished reply; otherwise runs the event loop until finished or until
// timeoutMs passes, returning false on timeout.
bool waitFinished(QNetworkReply *reply, int timeoutMs = 30000)
{
    // Checked first because a spy made after the reply finished would miss the signal and wait out
    // the whole timeout.
    if (reply->isFinished())
        return true;
    QSignalSpy spy(reply, &QNetworkReply::finished);
    return spy.wait(timeoutMs);
}

// Sends any verb, waits, and copies status, body and error out; the unique_ptr deletes the reply
// on return. A timeout is only a failed expectation, so the fields are still read from the
// unfinished reply.
Fetched fetch(QNetworkAccessManager &manager, QNetworkRequest request, const QByteArray &verb = "GET",
              const QByteArray &body = {})
{
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, verb, body));
    Fetched result;
    EXPECT_TRUE(waitFinished(reply.get()));
    // The attribute is invalid when no status line came, and toInt turns that into 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.error = reply->error();
    return result;
}

} // namespace

TEST(HttpTestServer, RoutesRecordsAndAnswers404ForUnknownPaths)
{
    HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    // The URL is the loopback address, the listening port and the path, joined verbatim.
    EXPECT_EQ(server.url("/a"), QStringLiteral("http://127.0.0.1:%1/a").arg(server.port()));
    server.route("/hello", Response::json(R"({"ok":true})"));
    // A computed route: a POST with body "payload" gives "POST payload" with status 201, reason
    // "Made" and an X-Path header echoing the path.
    server.route("/echo", [](const Request &request) {
        Response response = Response::bytes(request.method + " " + request.body, "text/plain", 201);
        response.reason = "Made";
        return response.withHeader("X-Path", request.path.toUtf8());
    });
    // Made before any request is sent, so all three requests below are counted.
    QSignalSpy received(&server, &HttpTestServer::requestReceived);

    QNetworkAccessManager manager;
    // The query with an escaped space checks that the recorded path keeps the query as it was
    // sent.
    QNetworkRequest hello(server.qurl("/hello?x=1&y=%20"));
    hello.setRawHeader("X-Custom-Header", "Value 1");
    const Fetched first = fetch(manager, hello);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, QByteArray(R"({"ok":true})"));

    QNetworkRequest echo(server.qurl("/echo"));
    echo.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    // Kept as a reply rather than a Fetched because the reason phrase and headers are checked too.
    std::unique_ptr<QNetworkReply> echoReply(manager.post(echo, QByteArray("payload")));
    ASSERT_TRUE(waitFinished(echoReply.get()));
    EXPECT_EQ(echoReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    EXPECT_EQ(echoReply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), QByteArray("Made"));
    EXPECT_EQ(echoReply->rawHeader("x-path"), QByteArray("/echo"));
    EXPECT_EQ(echoReply->readAll(), QByteArray("POST payload"));

    const Fetched missing = fetch(manager, QNetworkRequest(server.qurl("/nowhere")));
    EXPECT_EQ(missing.status, 404);

    // Three, because the 404 answer to an unknown path is recorded as well.
    ASSERT_EQ(server.requestCount(), 3);
    EXPECT_EQ(received.count(), 3);
    // Looked up by "/hello" yet recorded as "/hello?x=1&y=%20", so the lookup matches the path
    // without its query.
    const Request recorded = server.requests("/hello").value(0);
    EXPECT_EQ(recorded.method, QByteArray("GET"));
    EXPECT_EQ(recorded.path, QStringLiteral("/hello?x=1&y=%20"));
    EXPECT_EQ(recorded.pathWithoutQuery(), QStringLiteral("/hello"));
    // The two spellings show that header lookup ignores case.
    EXPECT_EQ(recorded.header("x-custom-header"), QByteArray("Value 1"));
    EXPECT_EQ(recorded.header("X-CUSTOM-HEADER"), QByteArray("Value 1"));
    EXPECT_FALSE(recorded.hasHeader("X-Absent"));
    EXPECT_EQ(server.requests("/echo").value(0).body, QByteArray("payload"));
    // Index 2 is the third request; the signal carries the Request inside a QVariant.
    EXPECT_EQ(qvariant_cast<Request>(received.at(2).at(0)).path, QStringLiteral("/nowhere"));
}

TEST(HttpTestServer, CatchAllAnswersPathsWithoutTheirOwnRoute)
{
    HttpTestServer server;
    server.route("/exact", Response::bytes("exact", "text/plain"));
    server.setCatchAll([](const Request &request) {
        return Response::bytes("any " + request.pathWithoutQuery().toUtf8(), "text/plain");
    });
    QNetworkAccessManager manager;
    // "/exact?q=1" still reaches the exact route, so route matching ignores the query.
    EXPECT_EQ(fetch(manager, QNetworkRequest(server.qurl("/exact?q=1"))).body, QByteArray("exact"));
    EXPECT_EQ(fetch(manager, QNetworkRequest(server.qurl("/other/path?q=1"))).body, QByteArray("any /other/path"));
    server.removeRoute("/exact");
    // With the route removed, the same path falls through to the catch-all.
    EXPECT_EQ(fetch(manager, QNetworkRequest(server.qurl("/exact"))).body, QByteArray("any /exact"));
}

TEST(HttpTestServer, ServesConcurrentConnectionsAndDelaysOnlyTheirOwnAnswer)
{
    HttpTestServer server;
    Response slow = Response::bytes("slow", "text/plain");
    // The delay belongs to this response only, not to the server.
    slow.delayMs = 300;
    server.route("/slow", slow);
    server.route("/fast", Response::bytes("fast", "text/plain"));

    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> slowReply(manager.get(QNetworkRequest(server.qurl("/slow"))));
    // Waiting until the server holds the slow request ensures the fast one is sent after it, so
    // finishing first proves the delay blocks only its own connection.
    ASSERT_TRUE(server.waitForRequests(1, 5000, "/slow"));
    std::unique_ptr<QNetworkReply> fastReply(manager.get(QNetworkRequest(server.qurl("/fast"))));
    ASSERT_TRUE(waitFinished(fastReply.get()));
    EXPECT_FALSE(slowReply->isFinished());
    EXPECT_EQ(fastReply->readAll(), QByteArray("fast"));
    ASSERT_TRUE(waitFinished(slowReply.get()));
    EXPECT_EQ(slowReply->readAll(), QByteArray("slow"));
}

TEST(HttpTestServer, KeepsConnectionsAliveAndAnswersPipelinedRequestsInOrder)
{
    HttpTestServer server;
    server.route("/one", Response::bytes("first", "text/plain"));
    server.route("/two", Response::bytes("second!", "text/plain"));

    // A raw socket lets both requests go out in one write, before either answer.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(30000));
    socket.write("GET /one HTTP/1.1\r\nHost: x\r\n\r\nGET /two HTTP/1.1\r\nHost: x\r\n\r\n");
    // The socket's own waits do not run the server's event loop: poll with both.
    QByteArray received;
    // Up to 200 rounds of 5 ms, about one second, ending once both status lines are seen.
    for (int round = 0; round < 200 && received.count("HTTP/1.1 200") < 2; ++round) {
        QTest::qWait(5);
        received += socket.readAll();
    }
    EXPECT_EQ(received.count("HTTP/1.1 200 OK"), 2);
    EXPECT_LT(received.indexOf("first"), received.indexOf("second!"));
    // "second!" is 7 bytes, so this length shows the second answer carries its own head.
    EXPECT_TRUE(received.contains("Content-Length: 7"));
    // Still connected after both answers: the connection was kept alive.
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);

    // Connection: close ends the connection after the answer.
    socket.write("GET /one HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // Ends when the server closes the connection after the answer.
    for (int round = 0; round < 200 && socket.state() == QAbstractSocket::ConnectedState; ++round) {
        QTest::qWait(5);
        received += socket.readAll();
    }
    EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState);
    // Two pipelined requests plus the one with Connection: close.
    EXPECT_EQ(server.requestCount(), 3);
}

TEST(HttpTestServer, StreamsChunksAndKeepsTheStreamOpenForTheTest)
{
    HttpTestServer server;
    // Two chunks, at 0 and 20 ms; the stream stays open after them until the test closes it.
    server.route("/events", Response::stream({{0, "data: 1\n\n"}, {20, "data: 2\n\n"}}, "text/event-stream", true));

    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.qurl("/events"))));
    QByteArray received;
    // Collected as it arrives, since the reply does not finish while the stream is open.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] { received += reply->readAll(); });
    ASSERT_TRUE(server.waitForOpenStreams("/events", 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received == "data: 1\n\ndata: 2\n\n"; }, 30000)) << received.constData();
    EXPECT_EQ(reply->rawHeader("Transfer-Encoding"), QByteArray("chunked"));

    // The handle reaches the open streams on this path.
    StreamHandle stream = server.streams("/events");
    EXPECT_EQ(stream.count(), 1);
    stream.write("data: 3\n\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.endsWith("data: 3\n\n"); }, 30000)) << received.constData();
    EXPECT_FALSE(reply->isFinished());

    // Closing ends the chunked body, so the reply finishes without error and no stream stays open.
    stream.close();
    ASSERT_TRUE(waitFinished(reply.get()));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(server.openStreamCount("/events"), 0);
}

TEST(HttpTestServer, RawStreamsEndWithTheConnectionAndDropsAreErrors)
{
    HttpTestServer server;
    // Without chunked encoding the bytes go out verbatim, so only the close of the connection ends
    // the body.
    Response raw = Response::stream({{0, "abc"}, {10, "def"}}, "application/octet-stream", false);
    raw.chunkedEncoding = false;
    server.route("/raw", raw);
    Response torn = Response::stream({{0, "abc"}}, "application/octet-stream", false);
    // The header promises 100 bytes but only 3 are sent before the connection is aborted, so the
    // client sees a short body.
    torn.withHeader("Content-Length", "100");
    torn.chunkedEncoding = false;
    torn.abortAfterChunks = true;
    server.route("/torn", torn);
    // This route drops the connection without sending any answer.
    server.route("/drop", Response::drop(10));

    QNetworkAccessManager manager;
    const Fetched rawResult = fetch(manager, QNetworkRequest(server.qurl("/raw")));
    EXPECT_EQ(rawResult.error, QNetworkReply::NoError);
    EXPECT_EQ(rawResult.body, QByteArray("abcdef"));

    EXPECT_NE(fetch(manager, QNetworkRequest(server.qurl("/torn"))).error, QNetworkReply::NoError);

    const Fetched dropped = fetch(manager, QNetworkRequest(server.qurl("/drop")));
    EXPECT_NE(dropped.error, QNetworkReply::NoError);
    EXPECT_EQ(dropped.status, 0);
    // A client may retry a request that lost its reused connection.
    EXPECT_GE(server.requestCount("/drop"), 1);
}

TEST(HttpTestServer, RejectsMalformedRequestsAndReadsChunkedBodies)
{
    HttpTestServer server;
    // Echoes the body, so the answer shows how the chunked upload was decoded.
    server.route("/upload", [](const Request &request) { return Response::bytes(request.body, "text/plain"); });

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(30000));
    // Chunks of 3 and 4 bytes, then the zero-size chunk that ends the body.
    socket.write("POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                 "3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n");
    QByteArray received;
    for (int round = 0; round < 200 && !received.endsWith("abcdefg"); ++round) {
        QTest::qWait(5);
        received += socket.readAll();
    }
    EXPECT_TRUE(received.endsWith("abcdefg"));

    // A malformed request line sent on the same connection.
    socket.write("NONSENSE\r\n\r\n");
    for (int round = 0; round < 200 && !received.contains("400"); ++round) {
        QTest::qWait(5);
        received += socket.readAll();
    }
    EXPECT_TRUE(received.contains("HTTP/1.1 400 Bad Request"));
    // Only the upload counts; the malformed request is not recorded.
    EXPECT_EQ(server.requestCount(), 1);
}
