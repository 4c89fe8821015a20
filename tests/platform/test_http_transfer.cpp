#include "platform/HttpTransfer.h"

#include "support/HttpTestServer.h"
#include "support/QStringPrinting.h"
#include "support/TestAuthority.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using Platform::HttpTransfer;
using Framing = Platform::HttpResponseParser::Framing;
using QuillonTest::HttpTestServer;
using QuillonTest::Response;

namespace {

// Runs the transfer to its end, taking the body as it comes.
QByteArray runToEnd(HttpTransfer &transfer)
{
    QByteArray body;
    QObject::connect(&transfer, &HttpTransfer::readyRead, &transfer, [&] { body += transfer.read(1 << 20); });
    QObject::connect(&transfer, &HttpTransfer::finished, &transfer, [&] { body += transfer.read(1 << 30); });
    transfer.start(); // when it has not started yet
    body += transfer.read(1 << 20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return transfer.isFinished(); }, 60'000));
    return body;
}

} // namespace

TEST(HttpTransfer, HoldsNoMoreThanItsReadAheadAndWaitsWithoutTimingOut)
{
    HttpTestServer server;
    QByteArray big(24 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 4096);
    server.route("/big.mp4", Response::bytes(big, "video/mp4"));

    // A caller that takes nothing for several inactivity timeouts: the transfer stops reading
    // at its read-ahead, and the wait does not count as the network standing still.
    const int timeoutMs = 300;
    HttpTransfer transfer(server.qurl("/big.mp4"), {}, timeoutMs);
    transfer.setReadAhead(64 * 1024);
    transfer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfer.bytesAvailable() >= 64 * 1024; }, 30'000));
    QTest::qWait(4 * timeoutMs);
    EXPECT_EQ(transfer.bytesAvailable(), 64 * 1024);
    // What the socket holds ahead of the transfer is bounded by the read-ahead as well.
    const QTcpSocket *socket = transfer.findChild<QTcpSocket *>();
    ASSERT_TRUE(socket);
    EXPECT_LE(socket->bytesAvailable(), 64 * 1024);
    EXPECT_FALSE(transfer.isFinished());
    EXPECT_EQ(transfer.status(), 200);
    EXPECT_EQ(transfer.contentLength(), big.size());

    EXPECT_EQ(runToEnd(transfer), big) << "the body arrives whole once it is taken";
    EXPECT_EQ(transfer.failure(), HttpTransfer::Failure::none);
}

TEST(HttpTransfer, TellsHowTheAnswerEnded)
{
    // Answers written as given and ended by the close of the connection: whole by their
    // framing, by the close itself, or cut off.
    const auto raw = [](QByteArray fields, QByteArray body) {
        Response response = Response::stream({{0, body}}, "text/plain", false);
        response.chunkedEncoding = false;
        if (!fields.isEmpty())
            response.withHeader(fields.left(fields.indexOf(':')), fields.mid(fields.indexOf(':') + 1).trimmed());
        return response;
    };
    HttpTestServer server;
    const struct
    {
        const char *path;
        Response answer;
        HttpTransfer::Failure failure;
        Framing framing;
        QByteArray body;
    } cases[] = {
        {"/length", raw("Content-Length: 5", "hello"), HttpTransfer::Failure::none, Framing::contentLength, "hello"},
        {"/chunked", raw("Transfer-Encoding: chunked", "5\r\nhello\r\n0\r\n\r\n"), HttpTransfer::Failure::none,
         Framing::chunked, "hello"},
        {"/close", raw({}, "hello"), HttpTransfer::Failure::none, Framing::untilClose, "hello"},
        // The caller has taken the bytes that came; the failure tells that they are not whole.
        {"/length-cut", raw("Content-Length: 9", "hello"), HttpTransfer::Failure::truncated, Framing::contentLength, "hello"},
        {"/chunked-cut", raw("Transfer-Encoding: chunked", "5\r\nhello\r\n"), HttpTransfer::Failure::truncated,
         Framing::chunked, "hello"},
        {"/error", Response::withStatus(404, "gone"), HttpTransfer::Failure::none, Framing::contentLength, "gone"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        server.route(QString::fromUtf8(c.path), c.answer);
        HttpTransfer transfer(server.qurl(QString::fromUtf8(c.path)), {}, 30'000);
        EXPECT_EQ(runToEnd(transfer), c.body);
        EXPECT_EQ(transfer.failure(), c.failure) << transfer.errorString().toStdString();
        EXPECT_EQ(transfer.framing(), c.framing);
    }
    HttpTransfer error(server.qurl("/error"), {}, 30'000);
    runToEnd(error);
    EXPECT_EQ(error.status(), 404);
    EXPECT_EQ(error.reasonPhrase(), QStringLiteral("Not Found"));
}

TEST(HttpTransfer, NetworkFailuresEndItWithTheirCause)
{
    HttpTestServer server;
    // Head sent, then nothing more.
    server.route("/stalled", Response::stream({}, "video/mp4", true));
    server.route("/final.png", Response::bytes("png", "image/png"));
    server.route("/moved", Response::withStatus(302).withHeader("Location", "/final.png"));
    server.route("/away", Response::withStatus(301).withHeader("Location", "http://192.0.2.1/a.png"));
    server.route("/loop", Response::withStatus(307).withHeader("Location", "/loop"));
    HttpTestServer closed;
    const QUrl refusing = closed.qurl("/a.png");
    closed.close();

    const struct
    {
        QUrl url;
        HttpTransfer::Failure failure;
    } cases[] = {
        {server.qurl("/stalled"), HttpTransfer::Failure::timeout},
        {server.qurl("/away"), HttpTransfer::Failure::refused},
        {server.qurl("/loop"), HttpTransfer::Failure::tooManyRedirects},
        {QUrl("ftp://127.0.0.1/a.png"), HttpTransfer::Failure::refused},
        {QUrl("http://192.0.2.1/a.png"), HttpTransfer::Failure::refused},
        {refusing, HttpTransfer::Failure::connection},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        HttpTransfer transfer(c.url, {}, 300);
        EXPECT_TRUE(runToEnd(transfer).isEmpty());
        EXPECT_EQ(transfer.failure(), c.failure);
        EXPECT_FALSE(transfer.errorString().isEmpty());
    }
    EXPECT_EQ(server.requestCount("/loop"), HttpTransfer::kMaxRedirects + 1);
    HttpTransfer away(server.qurl("/away"), {}, 30'000);
    runToEnd(away);
    EXPECT_TRUE(away.errorString().startsWith(QStringLiteral("Refused to follow the redirect to http://192.0.2.1/a.png:")))
        << away.errorString().toStdString();

    // As many redirects as allowed are followed; one more is not.
    server.route("/hop/0", Response::bytes("arrived", "text/plain"));
    for (int hop = 1; hop <= HttpTransfer::kMaxRedirects + 1; ++hop)
        server.route(QStringLiteral("/hop/%1").arg(hop), Response::withStatus(302).withHeader("Location", QByteArray::number(hop - 1)));
    HttpTransfer most(server.qurl(QStringLiteral("/hop/%1").arg(HttpTransfer::kMaxRedirects)), {}, 30'000);
    EXPECT_EQ(runToEnd(most), "arrived");
    EXPECT_EQ(most.failure(), HttpTransfer::Failure::none);
    HttpTransfer tooMany(server.qurl(QStringLiteral("/hop/%1").arg(HttpTransfer::kMaxRedirects + 1)), {}, 30'000);
    EXPECT_TRUE(runToEnd(tooMany).isEmpty());
    EXPECT_EQ(tooMany.failure(), HttpTransfer::Failure::tooManyRedirects);

    // A redirect within the rule is followed; the answer names the address that gave it.
    HttpTransfer moved(server.qurl("/moved"), {{"User-Agent", "test agent"}}, 30'000);
    EXPECT_EQ(runToEnd(moved), "png");
    EXPECT_EQ(moved.failure(), HttpTransfer::Failure::none);
    EXPECT_EQ(moved.url(), server.qurl("/final.png"));
    EXPECT_EQ(moved.header("content-type"), "image/png");
    const QuillonTest::Request asked = server.requests("/final.png").value(0);
    EXPECT_EQ(asked.header("User-Agent"), "test agent");
    EXPECT_EQ(asked.header("Host"), QStringLiteral("127.0.0.1:%1").arg(server.port()).toUtf8());
    EXPECT_EQ(asked.header("Connection"), "close");
}

namespace {

// An https server on 127.0.0.1 with a certificate signed by a test authority, which gives
// every request the same answer.
class TlsServer
{
public:
    explicit TlsServer(QByteArray answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nsecret\r\n0\r\n\r\n")
    {
        authority.create();
        m_server.setSslConfiguration(authority.serverConfiguration());
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, &m_server, [this, answer] {
            while (auto *socket = static_cast<QSslSocket *>(m_server.nextPendingConnection())) {
                QObject::connect(socket, &QSslSocket::readyRead, socket, [socket, answer] {
                    if (socket->peek(1 << 16).contains("\r\n\r\n")) {
                        socket->readAll();
                        socket->write(answer);
                        socket->disconnectFromHost();
                    }
                });
            }
        });
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
    }

    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/secret.txt").arg(m_server.serverPort())); }

    QuillonTest::TestAuthority authority;

private:
    QSslServer m_server;
};

} // namespace

TEST(HttpTransfer, HttpsAnswersOnlyFromATrustedCertificate)
{
    TlsServer server;
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.setCaCertificates(server.authority.authorityCertificates());

    HttpTransfer trusted(server.url(), {}, 30'000);
    trusted.setSslConfiguration(trusting);
    EXPECT_EQ(runToEnd(trusted), "secret");
    EXPECT_EQ(trusted.failure(), HttpTransfer::Failure::none) << trusted.errorString().toStdString();

    HttpTransfer untrusted(server.url(), {}, 30'000);
    EXPECT_TRUE(runToEnd(untrusted).isEmpty());
    EXPECT_EQ(untrusted.failure(), HttpTransfer::Failure::connection);
}

TEST(HttpTransfer, RedirectsFromHttpsToPlainHttpAreFollowedUnlessRefused)
{
    HttpTestServer plain;
    plain.route("/plain.txt", Response::bytes("plain", "text/plain"));
    TlsServer server("HTTP/1.1 302 Found\r\nLocation: " + plain.url("/plain.txt").toUtf8() + "\r\nContent-Length: 0\r\n\r\n");
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.setCaCertificates(server.authority.authorityCertificates());

    for (const bool keepTls : {false, true}) {
        SCOPED_TRACE(keepTls);
        HttpTransfer transfer(server.url(), {}, 30'000);
        transfer.setSslConfiguration(trusting);
        transfer.setRedirectsKeepTls(keepTls);
        EXPECT_EQ(runToEnd(transfer), keepTls ? "" : "plain");
        EXPECT_EQ(transfer.failure(), keepTls ? HttpTransfer::Failure::refused : HttpTransfer::Failure::none);
        if (keepTls) {
            EXPECT_TRUE(transfer.errorString().startsWith(QStringLiteral("Refused to follow the redirect to ") + plain.url("/plain.txt")))
                << transfer.errorString().toStdString();
        }
    }
    EXPECT_EQ(plain.requestCount("/plain.txt"), 1);
}
