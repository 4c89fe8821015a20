/*
 * Tests how request configurations become network requests. The header maps of the plain and
 * marketplace builders are checked, with the API key present only while a build setting supplies
 * it. So are the method, body, timeout and cache fields of URLRequest::make, and the bytes an
 * HttpTestServer actually receives. The last tests cover the URL helpers: IPFS gateway rewriting,
 * character-wise prefix matching, query item lookup and the swap of w/h values for fixed large
 * sizes. ScopedBuildSetting overrides one build setting only until it leaves scope.
 */
#include "playback/RequestConfiguration.h"

#include "support/BuildSettingOverride.h"
#include "support/HttpTestServer.h"
#include "support/QStringPrinting.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace CorePlaylist;
using Platform::UrlText;
using QuillonTest::ScopedBuildSetting;

namespace {

// Expected verbatim on every request; the test below pins its length so an accidental edit shows
// up.
const QString kUserAgent = QStringLiteral(
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/97.0.4692.71 Safari/537.36");

// The three headers every configuration carries; the marketplace builder adds X-API-KEY only when
// a key is configured.
QMap<QString, QString> defaultHeaders()
{
    return {
        {QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8")},
        {QStringLiteral("Accept"), QStringLiteral("application/json; charset=utf-8")},
        {QStringLiteral("User-Agent"), kUserAgent},
    };
}

// Sends the request with a fresh manager and waits up to 30 s for it to finish. The server keeps
// every request it has seen, so the last one is the one just sent. An empty Request comes back
// when none arrived, so later field checks fail instead of crashing.
QuillonTest::Request sendAndCapture(const URLRequestConfiguration &configuration, QuillonTest::HttpTestServer &server)
{
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(URLRequest::make(configuration).send(manager));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    EXPECT_TRUE(finished.wait(30000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    const QList<QuillonTest::Request> requests = server.requests();
    return requests.isEmpty() ? QuillonTest::Request{} : requests.last();
}

} // namespace

TEST(URLRequestConfiguration, HeadersOfEachKind)
{
    EXPECT_EQ(kUserAgent.size(), 114);
    const QUrl url(QStringLiteral("https://media.example/a.png"));
    EXPECT_EQ(URLRequestConfiguration::get(url).headers(), defaultHeaders());
    EXPECT_EQ(URLRequestConfiguration::post(url, QByteArray("x")).headers(), defaultHeaders());

    // Without a configured key the marketplace request carries the defaults only.
    EXPECT_EQ(URLRequestConfiguration::getOpenSea(url).headers(), defaultHeaders());
    {
        ScopedBuildSetting key("marketplaceApiKey", "0123456789abcdef0123456789abcdef");
        QMap<QString, QString> expected = defaultHeaders();
        expected.insert(QStringLiteral("X-API-KEY"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        EXPECT_EQ(URLRequestConfiguration::getOpenSea(url).headers(), expected);
        // The key is added only by the marketplace builder, not by plain GET, even while the
        // setting is in scope.
        EXPECT_EQ(URLRequestConfiguration::get(url).headers(), defaultHeaders());
    }
}

TEST(URLRequestConfiguration, MadeRequestFields)
{
    const QUrl url(QStringLiteral("https://media.example/a.png?w=1"));
    const URLRequest get = URLRequest::make(URLRequestConfiguration::get(url));
    EXPECT_EQ(get.method, "GET");
    EXPECT_FALSE(get.body.has_value());
    EXPECT_EQ(get.request.url(), url);
    // Made requests use a 60 000 ms transfer timeout and prefer the network over the cache.
    EXPECT_EQ(get.request.transferTimeout(), 60'000);
    EXPECT_EQ(get.request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
              int(QNetworkRequest::PreferNetwork));
    const QList<QByteArray> names = get.request.rawHeaderList();
    // Exactly the three default headers, so nothing else is added.
    EXPECT_EQ(names.size(), 3);
    EXPECT_EQ(get.request.rawHeader("User-Agent"), kUserAgent.toUtf8());

    const URLRequest post = URLRequest::make(URLRequestConfiguration::post(url, QByteArray("{\"a\":1}")));
    EXPECT_EQ(post.method, "POST");
    ASSERT_TRUE(post.body.has_value());
    EXPECT_EQ(*post.body, "{\"a\":1}");

    // A POST made without a body has no body at all (nullopt), which is different from an empty
    // body.
    const URLRequest emptyPost = URLRequest::make(URLRequestConfiguration::post(url));
    EXPECT_EQ(emptyPost.method, "POST");
    EXPECT_FALSE(emptyPost.body.has_value());
}

TEST(URLRequestConfiguration, WhatGoesOnTheWire)
{
    QuillonTest::HttpTestServer server;
    // Every path answers with JSON "{}", so each request finishes with NoError.
    server.setCatchAll([](const QuillonTest::Request &) { return QuillonTest::Response::json("{}"); });

    const QuillonTest::Request get = sendAndCapture(URLRequestConfiguration::get(server.qurl("/media/1")), server);
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.path, "/media/1");
    EXPECT_EQ(get.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(get.header("Accept"), "application/json; charset=utf-8");
    EXPECT_EQ(get.header("User-Agent"), kUserAgent.toUtf8());
    EXPECT_TRUE(get.body.isEmpty());

    {
        ScopedBuildSetting key("marketplaceApiKey", "feedfacefeedfacefeedfacefeedface");
        const QuillonTest::Request market = sendAndCapture(URLRequestConfiguration::getOpenSea(server.qurl("/m")), server);
        EXPECT_EQ(market.method, "GET");
        EXPECT_EQ(market.header("X-API-KEY"), "feedfacefeedfacefeedfacefeedface");
    }

    const QuillonTest::Request post = sendAndCapture(URLRequestConfiguration::post(server.qurl("/p"), QByteArray("[1,2]")), server);
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.body, "[1,2]");
    // The key setting is out of scope here, so no key header goes out.
    EXPECT_FALSE(post.hasHeader("X-API-KEY"));

    const QuillonTest::Request emptyPost = sendAndCapture(URLRequestConfiguration::post(server.qurl("/p")), server);
    EXPECT_EQ(emptyPost.method, "POST");
    EXPECT_TRUE(emptyPost.body.isEmpty());
}

TEST(UrlHelpers, IpfsGatewayRewrite)
{
    ScopedBuildSetting host("ipfsGatewayHost", "gateway.test");
    struct Case
    {
        const char *input;
        const char *expected;
    } cases[] = {
        {"ipfs://bafybeigdyrzt5/folder/1.png", "https://gateway.test/ipfs/bafybeigdyrzt5/folder/1.png"},
        {"ipfs://Qm1/a.html?next=ipfs://Qm2", "https://gateway.test/ipfs/Qm1/a.html?next=https://gateway.test/ipfs/Qm2"},
        {"https://media.example/x?u=ipfs://Qm1", "https://media.example/x?u=ipfs://Qm1"},
        {"IPFS://Qm1/a.png", "IPFS://Qm1/a.png"},
        {"data:image/svg+xml;base64,PHN2Zz4=", "data:image/svg+xml;base64,PHN2Zz4="},
        // A rewrite that gives no URL keeps the address as it was.
        {"ipfs://Qm1/a b.png", "ipfs://Qm1/a b.png"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ipfsGatewayUrl(UrlText(QString::fromUtf8(c.input))).text(), QString::fromUtf8(c.expected)) << c.input;

    // With an empty gateway host nothing is rewritten.
    ScopedBuildSetting noHost("ipfsGatewayHost", "");
    EXPECT_EQ(ipfsGatewayUrl(UrlText("ipfs://Qm1/a.png")).text(), "ipfs://Qm1/a.png");
}

TEST(UrlHelpers, CharacterPrefix)
{
    EXPECT_TRUE(hasCharacterPrefix("ipfs://x", "ipfs://"));
    // An empty prefix matches any text.
    EXPECT_TRUE(hasCharacterPrefix("anything", ""));
    EXPECT_TRUE(hasCharacterPrefix("ipfs://", "ipfs://"));
    EXPECT_FALSE(hasCharacterPrefix("Ipfs://x", "ipfs://"));
    // A text shorter than the prefix never matches.
    EXPECT_FALSE(hasCharacterPrefix("ipfs:/", "ipfs://"));
    // "e" followed by a combining acute accent is one character, which "e" does not match.
    EXPECT_FALSE(hasCharacterPrefix(QString::fromUtf8("cafe\u0301"), "cafe"));
    EXPECT_TRUE(hasCharacterPrefix(QString::fromUtf8("cafe\u0301"), QString::fromUtf8("cafe\u0301")));
}

// The first of repeated names wins (100, not 300). A name without "=" gives nullopt while "w="
// gives an empty string. Names match case-sensitively, values are percent-decoded with %2B
// becoming "+", and a name after "#" is fragment, not query.
TEST(UrlHelpers, QueryItemValue)
{
    struct Case
    {
        const char *url;
        const char *name;
        std::optional<QString> expected;
    } cases[] = {
        {"https://m.example/i?w=100&h=200&w=300", "w", QStringLiteral("100")},
        {"https://m.example/i?w=100&h=200", "h", QStringLiteral("200")},
        {"https://m.example/i?w&h=200", "w", std::nullopt},
        {"https://m.example/i?w=&h=200", "w", QString()},
        {"https://m.example/i", "w", std::nullopt},
        {"https://m.example/i?W=1", "w", std::nullopt},
        {"https://m.example/i?name=a%20b%2Bc", "name", QStringLiteral("a b+c")},
        {"https://m.example/i?x=1#w=2", "w", std::nullopt},
        {"not a url", "w", std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<QString> value = queryItemValue(UrlText(QString::fromUtf8(c.url)), QString::fromUtf8(c.name));
        // Presence is checked first; values are compared only when both sides have one.
        EXPECT_EQ(value.has_value(), c.expected.has_value()) << c.url;
        if (value && c.expected) {
            EXPECT_EQ(*value, *c.expected) << c.url;
        }
    }
}

// The first w becomes 2160 and the first h 3840, wherever they stand. Later repeats such as w=9
// and the other items stay as they were. A bare "w" gains a value, the fragment is untouched and
// relative paths work; only text that is no URL gives nullopt.
TEST(UrlHelpers, With4KDimensions)
{
    struct Case
    {
        const char *url;
        std::optional<QString> expected;
    } cases[] = {
        {"https://m.example/i?fit=crop&w=400&h=300", QStringLiteral("https://m.example/i?fit=crop&w=2160&h=3840")},
        {"https://m.example/i?h=300&q=80&w=400&w=9", QStringLiteral("https://m.example/i?h=3840&q=80&w=2160&w=9")},
        {"https://m.example/i?h=300", QStringLiteral("https://m.example/i?h=3840")},
        {"https://m.example/i?q=80", QStringLiteral("https://m.example/i?q=80")},
        {"https://m.example/i", QStringLiteral("https://m.example/i")},
        {"https://m.example/i?w#h=1", QStringLiteral("https://m.example/i?w=2160#h=1")},
        {"relative/path?w=1", QStringLiteral("relative/path?w=2160")},
        {"not a url", std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<UrlText> result = with4KDimensions(UrlText(QString::fromUtf8(c.url)));
        EXPECT_EQ(result.has_value(), c.expected.has_value()) << c.url;
        if (result && c.expected) {
            EXPECT_EQ(result->text(), *c.expected) << c.url;
        }
    }
}
