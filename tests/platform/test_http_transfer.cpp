/*
 * Tests HttpTransfer, which fetches one URL: the caller starts it and reads the body as readyRead
 * and finished arrive. It reports the status, headers, framing, final URL after redirects, and a
 * failure kind with an error string. The tests drive it against HttpTestServer and TlsTestServer
 * to check back-pressure through the read-ahead, how each way of ending a body is judged (length,
 * chunks, close, reset, TLS close notice), network failures, the redirect rules, refused content
 * codings and bounds on quoted peer text. runToEnd is the shared driver; each transfer is built
 * per case, so no state carries between cases.
 */
#include "platform/HttpTransfer.h"

#include "support/HttpTestServer.h"
#include "support/QStringPrinting.h"
#include "support/TlsTestServer.h"

#include <QDir>
#include <QSslSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using Platform::HttpTransfer;
using Framing = Platform::HttpResponseParser::Framing;
using QuillonTest::HttpTestServer;
using QuillonTest::Response;
using QuillonTest::TlsTestServer;

namespace {

// Runs the transfer to its end, taking the body as it comes.
QByteArray runToEnd(HttpTransfer &transfer)
{
    // Bytes are appended in the order they are read, so the result is the body as delivered.
    QByteArray body;
    // readyRead takes up to 1 MiB at a time; finished drains whatever remains with a far larger
    // bound, so no bytes left after the last readyRead are lost.
    QObject::connect(&transfer, &HttpTransfer::readyRead, &transfer, [&] { body += transfer.read(1 << 20); });
    QObject::connect(&transfer, &HttpTransfer::finished, &transfer, [&] { body += transfer.read(1 << 30); });
    transfer.start(); // when it has not started yet
    // A transfer started earlier may already hold bytes whose readyRead came before these
    // connections, and nothing new would arrive until they are taken.
    body += transfer.read(1 << 20);
    // A timeout only fails the expectation; the body read so far is still returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return transfer.isFinished(); }, 60'000));
    return body;
}

} // namespace

TEST(HttpTransfer, HoldsNoMoreThanItsReadAheadAndWaitsWithoutTimingOut)
{
    HttpTestServer server;
    // 24 MiB, 25165824 bytes.
    QByteArray big(24 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 4096);
    server.route("/big.mp4", Response::bytes(big, "video/mp4"));

    // A caller that takes nothing for several inactivity timeouts: the transfer stops reading
    // at its read-ahead, and the wait does not count as the network standing still.
    const int timeoutMs = 300;
    // The last argument is the inactivity timeout in milliseconds; no extra request fields.
    HttpTransfer transfer(server.qurl("/big.mp4"), {}, timeoutMs);
    transfer.setReadAhead(64 * 1024);
    transfer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfer.bytesAvailable() >= 64 * 1024; }, 30'000));
    // 1200 ms, four inactivity timeouts, in which the caller takes nothing.
    QTest::qWait(4 * timeoutMs);
    // Exactly 64 KiB: no more was buffered while nothing was read.
    EXPECT_EQ(transfer.bytesAvailable(), 64 * 1024);
    // What the socket holds ahead of the transfer is bounded by the read-ahead as well.
    const QTcpSocket *socket = transfer.findChild<QTcpSocket *>();
    ASSERT_TRUE(socket);
    EXPECT_LE(socket->bytesAvailable(), 64 * 1024);
    EXPECT_FALSE(transfer.isFinished());
    EXPECT_EQ(transfer.status(), 200);
    // The length comes from the head, 25165824, even though most of the body is still unread.
    EXPECT_EQ(transfer.contentLength(), big.size());

    EXPECT_EQ(runToEnd(transfer), big) << "the body arrives whole once it is taken";
    EXPECT_EQ(transfer.failure(), HttpTransfer::Failure::none);
}

TEST(HttpTransfer, TellsHowTheAnswerEnded)
{
    // Answers written as given and ended by the close of the connection: whole by their
    // framing, by the close itself, or cut off.
    const auto raw = [](QByteArray fields, QByteArray body) {
        // One chunk sent at once, unchunked, and the connection then closed. A "Name: value" line
        // is split at its first colon, so "Content-Length: 5" gives the name Content-Length and
        // the value 5.
        Response response = Response::stream({{0, body}}, "text/plain", false);
        response.chunkedEncoding = false;
        // No field means no framing, so only the close of the connection ends the body.
        if (!fields.isEmpty())
            response.withHeader(fields.left(fields.indexOf(':')), fields.mid(fields.indexOf(':') + 1).trimmed());
        return response;
    };
    // The same, ended by a reset of the connection instead of its orderly close.
    const auto reset = [&raw](QByteArray fields, QByteArray body) {
        Response response = raw(std::move(fields), std::move(body));
        // The same answer, but the connection is reset instead of closed after the bytes.
        response.resetAfterChunks = true;
        return response;
    };
    HttpTestServer server;
    // Each case gives the route, the failure and framing expected, and the body the caller should
    // receive.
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
        // A reset ends no body: one that only the end of the connection ends is cut off, one
        // that its framing ended already stays whole.
        {"/close-reset", reset({}, "hello"), HttpTransfer::Failure::truncated, Framing::untilClose, "hello"},
        {"/length-reset", reset("Content-Length: 5", "hello"), HttpTransfer::Failure::none, Framing::contentLength, "hello"},
        {"/chunked-reset", reset("Transfer-Encoding: chunked", "5\r\nhello\r\n0\r\n\r\n"), HttpTransfer::Failure::none,
         Framing::chunked, "hello"},
        // The caller has taken the bytes that came; the failure tells that they are not whole.
        {"/length-cut", raw("Content-Length: 9", "hello"), HttpTransfer::Failure::truncated, Framing::contentLength, "hello"},
        {"/chunked-cut", raw("Transfer-Encoding: chunked", "5\r\nhello\r\n"), HttpTransfer::Failure::truncated,
         Framing::chunked, "hello"},
        {"/error", Response::withStatus(404, "gone"), HttpTransfer::Failure::none, Framing::contentLength, "gone"},
    };
    // Counts the entries of /proc/self/fd, the descriptors this process holds open.
    const auto openDescriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
    };
    const qsizetype descriptorsBefore = openDescriptors();
    // The end of a connection may be seen before or after its last bytes: each case runs
    // often enough to meet both orders.
    for (const auto &c : cases) {
        server.route(QString::fromUtf8(c.path), c.answer);
        // Ten rounds per case, so both orders of the last bytes and the end of the connection are
        // likely to occur.
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(testing::Message() << c.path << ", round " << round);
            // A long inactivity timeout, so only the answer's own end decides the outcome.
            HttpTransfer transfer(server.qurl(QString::fromUtf8(c.path)), {}, 30'000);
            EXPECT_EQ(runToEnd(transfer), c.body);
            EXPECT_EQ(transfer.failure(), c.failure) << transfer.errorString().toStdString();
            EXPECT_EQ(transfer.framing(), c.framing);
        }
    }
    HttpTransfer torn(server.qurl("/close-reset"), {}, 30'000);
    runToEnd(torn);
    // The 5 bytes are "hello", the bytes received before the reset.
    EXPECT_EQ(torn.errorString(),
              QStringLiteral("The connection was reset after 5 bytes of an answer that only the end of the connection "
                             "completes."));
    // Nothing that watched the connections' ends stays open.
    EXPECT_TRUE(QTest::qWaitFor([&] { return openDescriptors() <= descriptorsBefore; }, 30'000))
        << openDescriptors() << " descriptors, " << descriptorsBefore << " before";
    // An error status with a whole body is not a failure; the status and reason phrase tell it
    // apart.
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
    // The refusal comes from the rule for plain http: only addresses of this computer are fetched.
    server.route("/away", Response::withStatus(301).withHeader("Location", "http://192.0.2.1/a.png"));
    // Redirects to itself, so only the redirect limit ends it.
    server.route("/loop", Response::withStatus(307).withHeader("Location", "/loop"));
    HttpTestServer closed;
    // The URL is taken while the server listens, then the server is closed, so connecting to it is
    // refused.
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
        // A 300 ms inactivity timeout, so the stalled stream fails quickly.
        HttpTransfer transfer(c.url, {}, 300);
        // Each of these failures ends with no body delivered.
        EXPECT_TRUE(runToEnd(transfer).isEmpty());
        EXPECT_EQ(transfer.failure(), c.failure);
        EXPECT_FALSE(transfer.errorString().isEmpty());
    }
    // The first request plus kMaxRedirects followed redirects; the redirect in the last answer is
    // not followed.
    EXPECT_EQ(server.requestCount("/loop"), HttpTransfer::kMaxRedirects + 1);
    HttpTransfer away(server.qurl("/away"), {}, 30'000);
    runToEnd(away);
    EXPECT_TRUE(away.errorString().startsWith(QStringLiteral("Refused to follow the redirect to http://192.0.2.1/a.png:")))
        << away.errorString().toStdString();

    // As many redirects as allowed are followed; one more is not.
    server.route("/hop/0", Response::bytes("arrived", "text/plain"));
    // Each /hop/N answers with the relative Location "N-1", resolved to /hop/N-1, so starting at
    // /hop/kMaxRedirects takes exactly kMaxRedirects redirects to reach /hop/0.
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
    // url() names the address that gave the final answer, not the one first asked for.
    EXPECT_EQ(moved.url(), server.qurl("/final.png"));
    EXPECT_EQ(moved.header("content-type"), "image/png");
    const QuillonTest::Request asked = server.requests("/final.png").value(0);
    EXPECT_EQ(asked.header("User-Agent"), "test agent");
    // Host carries the port, since the server is not on the default port.
    EXPECT_EQ(asked.header("Host"), QStringLiteral("127.0.0.1:%1").arg(server.port()).toUtf8());
    // The transfer asks for one request per connection.
    EXPECT_EQ(asked.header("Connection"), "close");
}

TEST(HttpTransfer, HttpsAnswersOnlyFromATrustedCertificate)
{
    TlsTestServer server;
    // TlsTestServer routes take the whole answer as raw bytes.
    server.route("/secret.txt", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nsecret\r\n0\r\n\r\n");

    HttpTransfer trusted(server.qurl("/secret.txt"), {}, 30'000);
    // Trusts the server's certificate; without it the handshake fails, which is a connection
    // failure.
    trusted.setSslConfiguration(server.trustingConfiguration());
    EXPECT_EQ(runToEnd(trusted), "secret");
    EXPECT_EQ(trusted.failure(), HttpTransfer::Failure::none) << trusted.errorString().toStdString();

    HttpTransfer untrusted(server.qurl("/secret.txt"), {}, 30'000);
    EXPECT_TRUE(runToEnd(untrusted).isEmpty());
    EXPECT_EQ(untrusted.failure(), HttpTransfer::Failure::connection);
}

TEST(HttpTransfer, OverTlsOnlyTheCloseNoticeEndsABodyThatRunsToTheEnd)
{
    // Without the notice the end of the connection beneath TLS may be anyone's: a body that
    // only the end completes is cut off there. Bodies whose framing ends them need no notice.
    using End = TlsTestServer::End;
    TlsTestServer server;
    const struct
    {
        const char *path;
        QByteArray answer;
        End end;
        HttpTransfer::Failure failure;
    } cases[] = {
        {"/close-notice", "HTTP/1.1 200 OK\r\n\r\nsecret", End::closeNotice, HttpTransfer::Failure::none},
        {"/close-no-notice", "HTTP/1.1 200 OK\r\n\r\nsecret", End::noCloseNotice, HttpTransfer::Failure::truncated},
        {"/length-no-notice", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret", End::noCloseNotice,
         HttpTransfer::Failure::none},
        {"/chunked-no-notice", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nsecret\r\n0\r\n\r\n",
         End::noCloseNotice, HttpTransfer::Failure::none},
    };
    for (const auto &c : cases) {
        server.route(QString::fromUtf8(c.path), c.answer, c.end);
        // Five rounds per case, for the same timing reasons as in the plain tests.
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(testing::Message() << c.path << ", round " << round);
            HttpTransfer transfer(server.qurl(QString::fromUtf8(c.path)), {}, 30'000);
            transfer.setSslConfiguration(server.trustingConfiguration());
            EXPECT_EQ(runToEnd(transfer), "secret");
            EXPECT_EQ(transfer.failure(), c.failure) << transfer.errorString().toStdString();
            if (c.failure == HttpTransfer::Failure::truncated) {
                // 6 bytes is the length of "secret".
                EXPECT_EQ(transfer.errorString(),
                          QStringLiteral("The connection ended without the peer's TLS close notice after 6 bytes of "
                                         "an answer that only the end of the connection completes."));
            }
        }
    }
}

TEST(HttpTransfer, RedirectsNeverLeadFromHttpsToPlainHttp)
{
    // Plain http on this computer and https, each sending to the other and to itself.
    HttpTestServer plain;
    TlsTestServer tls;
    // Builds a whole raw 302 answer for the TLS server, which sends answers verbatim.
    const auto redirectTo = [](const QString &url) {
        return "HTTP/1.1 302 Found\r\nLocation: " + url.toUtf8() + "\r\nContent-Length: 0\r\n\r\n";
    };
    plain.route("/plain.txt", Response::bytes("plain", "text/plain"));
    plain.route("/to-https", Response::withStatus(302).withHeader("Location", tls.url("/secret.txt").toUtf8()));
    tls.route("/secret.txt", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret");
    tls.route("/to-plain", redirectTo(plain.url("/plain.txt")));
    tls.route("/to-https", redirectTo(tls.url("/secret.txt")));
    // Plain to https to plain: the https hop makes the later move to plain http a refusal.
    plain.route("/to-https-to-plain", Response::withStatus(302).withHeader("Location", tls.url("/to-plain").toUtf8()));

    const struct
    {
        QUrl url;
        QByteArray body;
        HttpTransfer::Failure failure;
    } cases[] = {
        {tls.qurl("/to-plain"), "", HttpTransfer::Failure::refused},
        {plain.qurl("/to-https-to-plain"), "", HttpTransfer::Failure::refused},
        {tls.qurl("/to-https"), "secret", HttpTransfer::Failure::none},
        {plain.qurl("/to-https"), "secret", HttpTransfer::Failure::none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        HttpTransfer transfer(c.url, {}, 30'000);
        // Set for every case, since the ones starting on plain http move to https.
        transfer.setSslConfiguration(tls.trustingConfiguration());
        EXPECT_EQ(runToEnd(transfer), c.body);
        EXPECT_EQ(transfer.failure(), c.failure) << transfer.errorString().toStdString();
    }
    // Refused redirects are never followed, so the plain target is never asked.
    EXPECT_EQ(plain.requestCount("/plain.txt"), 0);
    HttpTransfer refused(tls.qurl("/to-plain"), {}, 30'000);
    refused.setSslConfiguration(tls.trustingConfiguration());
    runToEnd(refused);
    EXPECT_EQ(refused.errorString(), "Refused to follow the redirect to " + plain.url("/plain.txt")
                                         + ": an https answer is never followed to plain http.");
}

TEST(HttpTransfer, AnswersInAContentCodingAreNotRead)
{
    // The request asks for no coding, whatever the caller's fields say; an answer that has one
    // anyway fails from its head, whatever its status.
    HttpTestServer server;
    const QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8);
    const struct
    {
        const char *path;
        QList<QByteArray> codings; // a Content-Encoding field each
        int status;
        bool read;
    } cases[] = {
        {"/plain", {}, 200, true},
        {"/identity", {"identity"}, 200, true},
        {"/Identity", {"IDENTITY"}, 200, true},
        {"/empty", {""}, 200, true},
        {"/gzip", {"gzip"}, 200, false},
        {"/GZip", {"GZip"}, 200, false},
        {"/listed", {"identity, br"}, 200, false},
        {"/second-field", {"identity", "deflate"}, 200, false},
        {"/error-status", {"gzip"}, 404, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // The third argument is the status.
        Response answer = Response::bytes(gzip, "image/png", c.status);
        // Each coding is a separate field; "/second-field" sends identity and deflate and is
        // refused for deflate.
        for (const QByteArray &coding : c.codings)
            answer.withHeader("Content-Encoding", coding);
        server.route(QString::fromUtf8(c.path), answer);
        // The caller asks for gzip, yet the request must carry a single Accept-Encoding of
        // identity.
        HttpTransfer transfer(server.qurl(QString::fromUtf8(c.path)), {{"Accept-Encoding", "gzip"}}, 30'000);
        bool head = false;
        // headReceived must not fire for a refused answer: it fails from its head before the head
        // is handed on.
        QObject::connect(&transfer, &HttpTransfer::headReceived, &transfer, [&] { head = true; });
        EXPECT_EQ(runToEnd(transfer), c.read ? gzip : QByteArray());
        EXPECT_EQ(head, c.read);
        EXPECT_EQ(transfer.failure(), c.read ? HttpTransfer::Failure::none : HttpTransfer::Failure::malformed);
        const QList<QuillonTest::Request> asked = server.requests(QString::fromUtf8(c.path));
        ASSERT_EQ(asked.size(), 1);
        // Counted ignoring case, so a second field in another spelling would be caught.
        int acceptFields = 0;
        for (const auto &field : asked.constFirst().headers)
            acceptFields += field.first.compare("Accept-Encoding", Qt::CaseInsensitive) == 0;
        EXPECT_EQ(acceptFields, 1);
        EXPECT_EQ(asked.constFirst().header("Accept-Encoding"), "identity");
    }
    HttpTransfer coded(server.qurl("/listed"), {}, 30'000);
    runToEnd(coded);
    // Only br is named; identity, which was asked for, is left out of the quote.
    EXPECT_EQ(coded.errorString(),
              QStringLiteral("The answer's body is in the content coding br, which was not asked for; it is not read."));
}

TEST(HttpTransfer, ErrorsQuoteWhatThePeerSentWithinBounds)
{
    // A peer's text in an error is quoted whole up to a length a person reads, and cut past it,
    // saying so: a refused redirect's target and the content codings of an answer.
    HttpTestServer server;
    // 23 characters of prefix plus 40960, 40983 in all, as the expected error states.
    const QByteArray longTarget = "data:text/plain;base64," + QByteArray(40 * 1024, 'A');
    // 1002 characters in all.
    const QByteArray longCoding = "x-" + QByteArray(1000, 'z');
    server.route("/to-short", Response::withStatus(302).withHeader("Location", "http://192.0.2.1/a.png"));
    server.route("/to-long", Response::withStatus(302).withHeader("Location", longTarget));
    server.route("/coded-short", Response::bytes("x", "image/png").withHeader("Content-Encoding", "br"));
    server.route("/coded-long", Response::bytes("x", "image/png").withHeader("Content-Encoding", longCoding));
    const QString refused = QStringLiteral(": only https addresses, and plain http ones of this computer, are fetched.");
    const QString coded = QStringLiteral(", which was not asked for; it is not read.");
    const struct
    {
        const char *path;
        QString error;
    } cases[] = {
        {"/to-short", "Refused to follow the redirect to http://192.0.2.1/a.png" + refused},
        {"/to-long", "Refused to follow the redirect to " + QString::fromLatin1(longTarget.left(200))
                         + QString::fromUtf8("\xE2\x80\xA6 (cut; 40983 characters in all)") + refused},
        {"/coded-short", "The answer's body is in the content coding br" + coded},
        {"/coded-long", "The answer's body is in the content coding " + QString::fromLatin1(longCoding.left(200))
                            + QString::fromUtf8("\xE2\x80\xA6 (cut; 1002 characters in all)") + coded},
    };
    // Each quote is cut at 200 characters and followed by the total length.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        HttpTransfer transfer(server.qurl(QString::fromUtf8(c.path)), {}, 30'000);
        EXPECT_TRUE(runToEnd(transfer).isEmpty());
        EXPECT_NE(transfer.failure(), HttpTransfer::Failure::none);
        EXPECT_EQ(transfer.errorString(), c.error);
        // The bound holds however long the peer's text is.
        EXPECT_LE(transfer.errorString().size(), 400);
    }
}
