/*
 * Tests DisplayResolver, which looks up a display by phrase or connection id, and
 * AuthenticatedConfiguration, which builds the HTTP requests, against a local HTTP test server.
 * Each test routes a canned Response to a path, awaits the resolver's future and checks for either
 * a success holding a PairedScreen or a failure with a given error kind and text. The fixture sets
 * the pairingRequestKey build setting before each test and clears it afterwards. It also sends
 * printed lines into a list, so tests can check what was logged.
 */
#include "PairingTestSupport.h"
#include "pairing/AuthenticatedConfiguration.h"
#include "pairing/Console.h"
#include "pairing/DisplayResolver.h"
#include "support/BuildSettingOverride.h"
#include "support/HttpTestServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <gtest/gtest.h>

using namespace Authentication;
using QuillonTest::HttpTestServer;
using QuillonTest::Request;
using QuillonTest::Response;
using PairingTest::await;

namespace {

// Path the resolver appends to its base URL; the test server routes on it.
const QString kResolvePath = QStringLiteral("/api/gallery/displays/resolve");

class Resolve : public ::testing::Test
{
protected:
    QStringList printed;

    void SetUp() override
    {
        setRequestKey("test-request-key");
        // Captured lines let a test assert that nothing, or exactly one message, was printed.
        setPrintSink([this](const QString &line) { printed.append(line); });
    }
    void TearDown() override
    {
        setPrintSink({});
        // Clearing the override keeps one test's key from leaking into the next.
        QuillonTest::clearBuildSetting("pairingRequestKey");
    }
    static void setRequestKey(const QByteArray &key) { QuillonTest::setBuildSetting("pairingRequestKey", key); }
};

// A complete screen record with no name, plus an unknown top-level field that a success must
// ignore.
const QByteArray kScreenBody = R"({"screen":{"connectionId":"c-1","createdBy":"u-1","phrase":"blue fox"},"extra":true})";

} // namespace

TEST_F(Resolve, AnswersAreClassifiedByStatusAndBody)
{
    HttpTestServer server;
    DisplayResolver resolver(server.qurl("/"));
    using Kind = AuthenticationError::Kind;
    // Each case pairs a response with the expected failure kind, or none for success, and an
    // optional text; an empty text skips the description check.
    struct Case
    {
        const char *name;
        Response response;
        std::optional<Kind> failure; // none: success
        QString text;
    };
    // 200 and 300 succeed but 301 fails. A 404 with a text message gives RequestFailureResponse
    // carrying that message. A non-text message or an HTML failure body gives
    // MalformedFailureResponse. A success status without a complete screen gives
    // MalformedSuccessResponse.
    const Case cases[] = {
        {"200 with a screen", Response::json(kScreenBody), std::nullopt, {}},
        {"300 counts as success", Response::json(kScreenBody, 300), std::nullopt, {}},
        {"301 is a failure", Response::json(kScreenBody, 301), Kind::MalformedFailureResponse,
         "Received an unknown failure response from the registration service"},
        {"404 with a message", Response::json(R"({"message":"No display uses that phrase"})", 404),
         Kind::RequestFailureResponse, "No display uses that phrase"},
        {"200 with an empty body", Response::json(""), Kind::MalformedSuccessResponse,
         "Received an unexpected result from the registration service"},
        {"200 with text", Response::bytes("ok", "text/plain"), Kind::MalformedSuccessResponse, {}},
        {"200 with an incomplete screen", Response::json(R"({"screen":{"connectionId":"c","createdBy":"u"}})"),
         Kind::MalformedSuccessResponse, {}},
        {"500 with HTML", Response::bytes("<html><body>Oops</body></html>", "text/html", 500),
         Kind::MalformedFailureResponse, {}},
        {"400 with a non-text message", Response::json(R"({"message":5})", 400), Kind::MalformedFailureResponse, {}},
    };
    for (const Case &c : cases) {
        // Routing again replaces the previous case's response on the same path, so one server
        // serves every case in turn.
        server.route(kResolvePath, c.response);
        const DisplayResolver::ResolveResult result = await(resolver.resolvePhrase("blue fox"));
        if (!c.failure) {
            ASSERT_TRUE(result.isSuccess()) << c.name;
            // The screen has no name, so toJson must leave the key out entirely.
            EXPECT_EQ(result.value(), (PairedScreen{"c-1", "u-1", std::nullopt, "blue fox"})) << c.name;
            EXPECT_FALSE(result.value().toJson().contains("name")) << c.name;
            continue;
        }
        ASSERT_TRUE(result.isFailure()) << c.name;
        EXPECT_EQ(result.error().kind(), *c.failure) << c.name;
        if (!c.text.isEmpty()) {
            EXPECT_EQ(result.error().localizedDescription(), c.text) << c.name;
        }
    }
    // No case should print anything; errors come back in the result.
    EXPECT_TRUE(printed.isEmpty()) << printed.join('\n').toStdString();
}

TEST_F(Resolve, AnswersOverTheSizeLimitAreMalformed)
{
    HttpTestServer server;
    DisplayResolver resolver(server.qurl("/"));
    // A screen record followed by a body that never ends: the reply is cut as it grows.
    const QByteArray padding(DisplayResolver::kMaxAnswerBytes, ' ');
    // Two chunks with no delay on a stream left open, so the resolver has to stop on size, not on
    // the end of the body.
    server.route(kResolvePath, Response::stream({{0, kScreenBody}, {0, padding}}, "application/json", true));
    const auto result = await(resolver.resolvePhrase("blue fox"));
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.error().kind(), AuthenticationError::Kind::MalformedSuccessResponse);
    // After failing, the resolver must drop the reply, so the server sees its stream closed within
    // 30 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount(kResolvePath) == 0; }, 30'000));
}

TEST_F(Resolve, ClosedPortIsATransportFailure)
{
    HttpTestServer server;
    // The URL is taken before closing, so the resolver points at a port with nothing listening.
    const QUrl base = server.qurl("/");
    server.close();
    DisplayResolver resolver(base);
    const auto result = await(resolver.resolveConnectionId("c-1"));
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.error().localizedDescription(), "Failed to make registration request");
}

TEST_F(Resolve, ValuesAreSentAsOneEncodedQueryValueWithTheBuiltInKey)
{
    HttpTestServer server;
    DisplayResolver resolver(server.qurl("/base/"));
    // The base path is kept; the value can't add query items or change the path.
    server.route("/base" + kResolvePath, Response::json(kScreenBody));

    // Space, ampersand, slash, a non-ASCII letter, question mark, equals, hash, plus and percent
    // are each percent-encoded, the letter as its two UTF-8 bytes, so the whole phrase stays one
    // query value. An empty phrase still sends "phrase=".
    const std::pair<QString, QString> cases[] = {
        {QString::fromUtf8("blue fox & co/\u00e9?=#+%"), "phrase=blue%20fox%20%26%20co%2F%C3%A9%3F%3D%23%2B%25"},
        {"", "phrase="},
    };
    for (const auto &[phrase, query] : cases) {
        server.clearRequests();
        ASSERT_TRUE(await(resolver.resolvePhrase(phrase)).isSuccess());
        // Each lookup must make exactly one request.
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().path, "/base" + kResolvePath + "?" + query);
    }
    server.clearRequests();
    ASSERT_TRUE(await(resolver.resolveConnectionId("id 1")).isSuccess());
    const Request request = server.requests().first();
    EXPECT_EQ(request.path, "/base" + kResolvePath + "?connectionId=id%201");
    EXPECT_EQ(request.method, "GET");
    // The built-in key from the build setting goes in the x-api-key header.
    EXPECT_EQ(request.header("x-api-key"), "test-request-key");
}

TEST_F(Resolve, MissingSetupIsAClearFailureAndSendsNothing)
{
    HttpTestServer server;
    server.route(kResolvePath, Response::json(kScreenBody));

    // An empty key counts as missing. The call fails with FailedToMakeRequest and prints one line
    // that names the setting but not the key used by the other tests.
    setRequestKey("");
    DisplayResolver resolver(server.qurl("/"));
    auto result = await(resolver.resolvePhrase("p"));
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.error().kind(), AuthenticationError::Kind::FailedToMakeRequest);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed.first().contains("pairingRequestKey"));
    EXPECT_FALSE(printed.first().contains("test-request-key"));

    setRequestKey("test-request-key");
    // An empty URL, plain http to a host other than the test server, and a non-HTTP scheme each
    // leave displayResolveUrl invalid and fail without sending.
    for (const QUrl &base : {QUrl(), QUrl("http://displays.example"), QUrl("ftp://127.0.0.1/")}) {
        DisplayResolver refused(base);
        EXPECT_FALSE(refused.displayResolveUrl().isValid()) << base.toString().toStdString();
        result = await(refused.resolvePhrase("p"));
        ASSERT_TRUE(result.isFailure());
        EXPECT_EQ(result.error().kind(), AuthenticationError::Kind::FailedToMakeRequest);
    }
    // Neither the keyless resolver nor any of the refused bases reached the server.
    EXPECT_EQ(server.requestCount(), 0);
    // An https base is accepted, and the resolve path is appended to it.
    EXPECT_EQ(DisplayResolver(QUrl("https://displays.example/")).displayResolveUrl(),
              QUrl("https://displays.example/api/gallery/displays/resolve"));
}

TEST_F(Resolve, KeyNeverFollowsARedirectToAnotherOrigin)
{
    HttpTestServer elsewhere;
    // The second server answers any path with a valid screen, so a request reaching it would make
    // the lookup succeed.
    elsewhere.setCatchAll([](const Request &) { return Response::json(kScreenBody); });
    HttpTestServer server;
    // A 302 pointing at the other server; the expected failure and the zero request count there
    // show that the redirect is not followed and the key header never leaves the first origin.
    server.route(kResolvePath,
                 Response::withStatus(302, "").withHeader("Location", elsewhere.url("/steal").toUtf8()));
    DisplayResolver resolver(server.qurl("/"));
    const auto result = await(resolver.resolvePhrase("p"));
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.error().kind(), AuthenticationError::Kind::MalformedFailureResponse);
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST_F(Resolve, RequestsCarryTheHeadersOfTheirScheme)
{
    HttpTestServer server;
    // The body is irrelevant here; only the requests the server received are checked.
    server.setCatchAll([](const Request &) { return Response::json("{}"); });
    QNetworkAccessManager network;
    // Every scheme is expected to send this fixed User-Agent.
    const QByteArray agent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                             "Chrome/97.0.4692.71 Safari/537.36";
    struct Case
    {
        const char *name;
        AuthenticatedConfiguration configuration;
        QByteArray method;
        std::optional<QByteArray> key;
        QByteArray body;
    };
    // "none" sends no key header. "token" puts the device token, not the address, in x-api-key.
    // "built-in" sends the build setting. A POST may have no body.
    const Case cases[] = {
        {"get, none", AuthenticatedConfiguration::get(server.qurl("/a"), AuthenticationScheme::none()), "GET",
         std::nullopt, {}},
        {"get, token",
         AuthenticatedConfiguration::get(server.qurl("/a"), AuthenticationScheme::token({"0xaddress", "device-token"})),
         "GET", QByteArray("device-token"), {}},
        {"get, built-in", AuthenticatedConfiguration::get(server.qurl("/a"), AuthenticationScheme::builtInKey()), "GET",
         QByteArray("test-request-key"), {}},
        {"post without body",
         AuthenticatedConfiguration::post(server.qurl("/a"), std::nullopt, AuthenticationScheme::none()), "POST",
         std::nullopt, {}},
        {"post with body",
         AuthenticatedConfiguration::post(server.qurl("/a"), QByteArray(R"({"a":1})"), AuthenticationScheme::builtInKey()),
         "POST", QByteArray("test-request-key"), R"({"a":1})"},
    };
    for (const Case &c : cases) {
        server.clearRequests();
        // The prepared request carries a 60000 ms transfer timeout before it is sent.
        const CorePlaylist::URLRequest made = c.configuration.makeRequest();
        EXPECT_EQ(made.request.transferTimeout(), 60000) << c.name;
        QNetworkReply *reply = made.send(network);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 30000)) << c.name;
        // The reply from QNetworkAccessManager belongs to the caller, so it is released once
        // finished.
        reply->deleteLater();
        ASSERT_EQ(server.requests().size(), 1) << c.name;
        const Request request = server.requests().first();
        EXPECT_EQ(request.method, c.method) << c.name;
        // Content-Type and Accept are set even on a GET without a body.
        EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8") << c.name;
        EXPECT_EQ(request.header("Accept"), "application/json; charset=utf-8") << c.name;
        EXPECT_EQ(request.header("User-Agent"), agent) << c.name;
        EXPECT_EQ(request.hasHeader("x-api-key"), c.key.has_value()) << c.name;
        if (c.key) {
            EXPECT_EQ(request.header("x-api-key"), *c.key) << c.name;
        }
        EXPECT_EQ(request.body, c.body) << c.name;
        // The address must never end up in the key header.
        EXPECT_FALSE(request.header("x-api-key").contains("0xaddress")) << c.name;
    }
}
