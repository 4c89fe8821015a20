// Reading a reply with a size limit, against the local test server: complete answers of any
// status, an announced length over the limit refused before any body, a body that never ends
// cut as it grows, and transfers that break off.
#include "platform/BoundedReply.h"
#include "support/HttpTestServer.h"

#include <QNetworkAccessManager>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace QuillonTest;
using Outcome = Platform::BoundedBody::Outcome;

namespace {

constexpr qint64 kLimit = 64 * 1024;

std::optional<Platform::BoundedBody> readFrom(QNetworkAccessManager &manager, const QUrl &url)
{
    std::optional<Platform::BoundedBody> read;
    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    Platform::readBounded(reply, kLimit, reply, [&read, reply](Platform::BoundedBody body) {
        read = std::move(body);
        reply->deleteLater();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return read.has_value(); }, 30'000)) << url.toString().toStdString();
    return read;
}

// A stream that is never closed by the server: only the reader can end it.
Response endless(QList<Chunk> chunks, bool chunked)
{
    Response response = Response::stream(std::move(chunks), "application/octet-stream", true);
    response.chunkedEncoding = chunked;
    return response;
}

} // namespace

TEST(BoundedReply, OutcomesOfAnswersAndBrokenTransfers)
{
    HttpTestServer server;
    const QByteArray full(kLimit, 'a');
    Response announced = endless({}, false).withHeader("Content-Length", QByteArray::number(kLimit + 1));
    Response torn = Response::stream({{0, "partial"}}, "text/plain", false);
    torn.abortAfterChunks = true;

    struct Case
    {
        const char *name;
        Response response;
        Outcome outcome;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        {"a body of exactly the limit", Response::bytes(full, "text/plain"), Outcome::answer, 200, full},
        {"a chunked body within the limit", Response::stream({{0, "one "}, {5, "two"}}, "text/plain", false),
         Outcome::answer, 200, "one two"},
        // Qt turns these statuses into errors of their own; they are answers all the same.
        {"400", Response::json(R"({"e":400})", 400), Outcome::answer, 400, R"({"e":400})"},
        {"404", Response::json(R"({"e":404})", 404), Outcome::answer, 404, R"({"e":404})"},
        {"407", Response::json(R"({"e":407})", 407), Outcome::answer, 407, R"({"e":407})"},
        {"418", Response::json(R"({"e":418})", 418), Outcome::answer, 418, R"({"e":418})"},
        {"500", Response::json(R"({"e":500})", 500), Outcome::answer, 500, R"({"e":500})"},
        {"a complete body one byte over the limit", Response::bytes(full + 'b', "text/plain"), Outcome::tooLarge, 200, {}},
        // The server announces the length and then sends nothing: refused from the head alone.
        {"an announced length over the limit", announced, Outcome::tooLarge, 200, {}},
        // A body that never ends: cut once it grows past the limit.
        {"an endless chunked body", endless({{0, full.left(kLimit / 2)}, {0, full}}, true), Outcome::tooLarge, 200, {}},
        {"an endless raw body", endless({{0, full}, {0, "b"}}, false), Outcome::tooLarge, 200, {}},
        {"a dropped connection", Response::drop(), Outcome::noAnswer, 0, {}},
        {"a body torn off", torn, Outcome::noAnswer, 200, {}},
    };
    QNetworkAccessManager manager;
    for (const Case &c : cases) {
        server.route("/r", c.response);
        const std::optional<Platform::BoundedBody> read = readFrom(manager, server.qurl("/r"));
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->outcome, c.outcome) << c.name;
        EXPECT_EQ(read->httpStatus, c.status) << c.name;
        EXPECT_EQ(read->body, c.body) << c.name;
        // The reader ended the endless streams itself.
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount("/r") == 0; }, 30'000)) << c.name;
    }
}
