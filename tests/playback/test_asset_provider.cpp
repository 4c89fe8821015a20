#include "playback/AssetProvider.h"

#include "media/Asset.h"
#include "media/FileManager.h"
#include "playback/OrvanePlaylist.h"
#include "playback/RequestConfiguration.h"
#include "support/BuildSettingOverride.h"
#include "support/CatalogueSamples.h"
#include "support/HttpTestServer.h"
#include "support/ImageBytes.h"
#include "support/LogTail.h"
#include "support/QStringPrinting.h"
#include "support/TestFiles.h"
#include "support/TlsTestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/resource.h>

using namespace CorePlaylist;
using CoreAsset::Asset;
using CoreAsset::FileManager;
using CoreAsset::FileType;
using QuillonTest::HttpTestServer;
using QuillonTest::LogTail;
using QuillonTest::Request;
using QuillonTest::Response;
using Platform::UrlText;

namespace {

PlaylistNftViewData makeItem(const QString &contract, const QString &token, const QString &assetUrl,
                             std::optional<QString> imageUrl = std::nullopt, bool forceCache = false)
{
    std::optional<UrlText> image;
    if (imageUrl)
        image = UrlText(*imageUrl);
    return PlaylistNftViewData(QStringLiteral("playlist"), contract, token, QStringLiteral("Creator"),
                               QStringLiteral("Title"), UrlText(assetUrl), image, std::nullopt,
                               PlayStyle::duration(60, false), forceCache, false);
}

template<class T>
T await(QFuture<T> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));
    return future.result();
}

// The error a future ended with: its message, or "" when it ended with a result.
template<class T>
QString awaitError(QFuture<T> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));
    try {
        future.waitForFinished();
        (void)future.result();
    } catch (const AssetProviderError &error) {
        EXPECT_EQ(error.kind(), AssetProviderError::Kind::failedToFetchAssetData);
        return error.message();
    } catch (const Platform::Error &error) {
        return error.message();
    }
    return {};
}

QByteArray mediaBytes(const Asset &asset)
{
    const std::optional<QString> path = FileManager::defaultManager().fileUrl(asset);
    return path ? QuillonTest::readFile(*path) : QByteArray();
}

// Descriptors of this process that hold a removed file of the folder (its space stays taken).
QStringList removedFilesHeld(const QString &folder)
{
    QStringList held;
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(fd));
        if (target.startsWith(canonical + '/') && target.endsWith(QStringLiteral(" (deleted)")))
            held.append(target);
    }
    return held;
}

// An answer written exactly as given (framing included) and ended by closing the connection.
Response rawAnswer(const QByteArray &fields, const QByteArray &body)
{
    Response response = Response::stream({{0, body}}, "video/mp4", false);
    response.chunkedEncoding = false;
    for (const QByteArray &field : fields.split('\n')) {
        const qsizetype colon = field.indexOf(':');
        if (colon > 0)
            response.withHeader(field.left(colon).trimmed(), field.mid(colon + 1).trimmed());
    }
    return response;
}

// The answer, its connection reset instead of closed once it is written.
Response resetAnswer(Response response)
{
    response.resetAfterChunks = true;
    return response;
}

QByteArray chunk(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

class AssetProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        try {
            FileManager::defaultManager().clearCache();
        } catch (const Platform::Error &) {
        }
        m_cacheFolder = FileManager::defaultManager().requireCacheDirectory();
    }

    // Files left in the cache folder (media, records and download files).
    QStringList cacheFiles() const { return QDir(m_cacheFolder).entryList(QDir::Files | QDir::Hidden); }

    Asset seedCache(const QString &contract, const QString &token, const QByteArray &bytes)
    {
        return FileManager::defaultManager().saveAsset(contract, token, bytes, FileType(QStringLiteral("png"), FileType::Identifier::image),
                                                       UrlText(QStringLiteral("https://old.example/a.png")));
    }

    HttpTestServer server;
    AssetProvider provider;
    LogTail log;
    QString m_cacheFolder;
};

} // namespace

TEST(AssetProviderError, RawValues)
{
    using Kind = AssetProviderError::Kind;
    const std::pair<Kind, const char *> cases[] = {
        {Kind::missingContractAddress, "Missing contractAddress."},
        {Kind::missingTokenId, "Missing tokenId."},
        {Kind::missingAssetUrl, "Missing assetUrl."},
        {Kind::failedToFetchAssetData, "Failed to fetch asset data from remote URL."},
    };
    for (const auto &[kind, text] : cases) {
        EXPECT_EQ(AssetProviderError::rawValue(kind), QString::fromUtf8(text));
        EXPECT_EQ(AssetProviderError(kind).message(), QString::fromUtf8(text));
        EXPECT_EQ(AssetProviderError::fromRawValue(QString::fromUtf8(text)), kind);
    }
    EXPECT_FALSE(AssetProviderError::fromRawValue(QStringLiteral("missing tokenId.")).has_value());
    EXPECT_FALSE(AssetProviderError::fromRawValue(QString()).has_value());
}

TEST_F(AssetProviderTest, DownloadsIntoTheCacheWithTheTypeTheResponseSuggests)
{
    const QByteArray png = QuillonTest::solidPng(QColor(200, 10, 10));
    server.route("/art/1.png", Response::bytes(png, "image/png"));
    server.route("/token/7", Response::bytes("GIF89a-bytes", "image/gif"));
    server.route("/download", Response::bytes("video-bytes", "application/octet-stream")
                                  .withHeader("Content-Disposition", "attachment; filename=\"work.mp4\""));
    server.route("/page/", Response::bytes("<p>hello</p>", "text/html; charset=utf-8"));

    struct Case
    {
        const char *token;
        const char *path;
        const char *extension;
        FileType::Identifier identifier;
    } cases[] = {
        {"1", "/art/1.png", "png", FileType::Identifier::image},
        {"2", "/token/7", "gif", FileType::Identifier::image},
        {"3", "/download?id=3", "mp4", FileType::Identifier::video},
        {"4", "/page/", "html", FileType::Identifier::html},
    };
    for (const Case &c : cases) {
        const QString url = server.url(QString::fromUtf8(c.path));
        const Asset asset = await(provider.fetch(makeItem("0xabc", c.token, url), 2));
        EXPECT_EQ(asset.fileType().pathExtension(), QString::fromUtf8(c.extension)) << c.path;
        EXPECT_EQ(asset.fileType().identifier(), c.identifier) << c.path;
        EXPECT_EQ(asset.remoteUrl().text(), url);
        EXPECT_EQ(asset.localUrl().text(), QStringLiteral("0xabc_%1.%2").arg(c.token, c.extension));
        EXPECT_EQ(FileManager::defaultManager().cachedAsset("0xabc", c.token), asset);
    }
    EXPECT_EQ(mediaBytes(*FileManager::defaultManager().cachedAsset("0xabc", "1")), png);

    const Request first = server.requests("/art/1.png").value(0);
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.header("Accept"), "application/json; charset=utf-8");
    EXPECT_TRUE(first.header("User-Agent").startsWith("Mozilla/5.0 (Windows NT 10.0"));

    EXPECT_EQ(log.count("2 | 🪵 | Fetching asset for 0xabc_1."), 1);
    EXPECT_EQ(log.count("2 | 🦴 | Fetched asset for 0xabc_1."), 1);
    // Only the four media and their records remain: the download files were moved into place.
    EXPECT_EQ(cacheFiles().size(), 8) << cacheFiles().join(", ").toStdString();
}

TEST_F(AssetProviderTest, CacheHitNeedsNoNetworkAndForceCacheDownloadsAgain)
{
    const QByteArray old = QuillonTest::solidPng(QColor(1, 2, 3));
    const QByteArray fresh = QuillonTest::solidPng(QColor(250, 250, 250));
    server.route("/fresh.png", Response::bytes(fresh, "image/png"));
    const Asset cached = seedCache("0xc", "5", old);

    const Asset hit = await(provider.fetch(makeItem("0xc", "5", server.url("/fresh.png")), 1));
    EXPECT_EQ(hit, cached);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(log.count("1 | 🦴 | Fetched asset for from local cache."), 1);

    const Asset forced = await(provider.fetch(makeItem("0xc", "5", server.url("/fresh.png"), std::nullopt, true), 1));
    EXPECT_EQ(server.requestCount("/fresh.png"), 1);
    EXPECT_EQ(forced.remoteUrl().text(), server.url("/fresh.png"));
    EXPECT_EQ(mediaBytes(forced), fresh);
    EXPECT_EQ(FileManager::defaultManager().cachedAsset("0xc", "5"), forced);

    // A record whose media file has gone counts as a miss.
    QFile::remove(*FileManager::defaultManager().fileUrl(forced));
    const Asset refetched = await(provider.fetch(makeItem("0xc", "5", server.url("/fresh.png")), 1));
    EXPECT_EQ(server.requestCount("/fresh.png"), 2);
    EXPECT_EQ(mediaBytes(refetched), fresh);
}

TEST_F(AssetProviderTest, InlineSvgIsSavedFromItsDataUrlOnEveryFetch)
{
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 1\"><rect width=\"1\" height=\"1\"/></svg>";
    const QString good = QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toBase64());
    // A cached record neither stops nor replaces the inline drawing.
    const QByteArray seeded = QuillonTest::solidPng(QColor(0, 0, 0));
    seedCache("0xsvg", "1", seeded);
    const LogTail caseLog;
    const Asset asset = await(provider.fetch(makeItem("0xsvg", "1", good), 0));
    EXPECT_EQ(asset.fileType(), FileType(QStringLiteral("svg"), FileType::Identifier::image));
    EXPECT_EQ(asset.remoteUrl().text(), good);
    EXPECT_EQ(mediaBytes(asset), svg);
    EXPECT_EQ(FileManager::defaultManager().cachedAsset("0xsvg", "1"), asset);
    EXPECT_EQ(caseLog.count("0 | 🛑 | Unable to decode base64 encoded SVG."), 0);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AssetProviderTest, InlineSvgThatDoesNotDecodeFailsAndSavesNothing)
{
    // Media that cannot be shown: the fetch fails like a failed download, so the item shows
    // the placeholder, and nothing of the data URL reaches the cache.
    const QString cases[] = {
        QStringLiteral("data:image/svg+xml;base64,PHN2Zz4*broken"),
        QStringLiteral("data:image/svg+xml;base64,PHN2\nZz4="), // line breaks are not Base64
        QStringLiteral("data:image/svg+xml;base64,"),           // only the header is left
        QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(QByteArray("\xff\xfe").toBase64()), // not UTF-8
    };
    int token = 0;
    for (const QString &url : cases) {
        const QString tokenId = QString::number(++token);
        const LogTail caseLog;
        EXPECT_EQ(awaitError(provider.fetch(makeItem("0xsvg", tokenId, url), 0)),
                  QStringLiteral("Failed to fetch asset data from remote URL."))
            << url.toStdString();
        EXPECT_FALSE(FileManager::defaultManager().cachedAsset("0xsvg", tokenId).has_value()) << url.toStdString();
        EXPECT_EQ(caseLog.count("0 | 🛑 | Unable to decode base64 encoded SVG."), 1) << url.toStdString();
    }
    EXPECT_TRUE(cacheFiles().isEmpty()) << cacheFiles().join(", ").toStdString();

    // A record cached before stays as it was.
    const Asset cached = seedCache("0xsvg", "9", "old bytes");
    EXPECT_FALSE(awaitError(provider.fetch(makeItem("0xsvg", "9", cases[0]), 0)).isEmpty());
    EXPECT_EQ(FileManager::defaultManager().cachedAsset("0xsvg", "9"), cached);
    EXPECT_EQ(mediaBytes(cached), "old bytes");
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AssetProviderTest, PageScriptsAreEmbeddedOneAfterAnother)
{
    QElapsedTimer sinceFirstScript;
    qint64 secondScriptAfterMs = -1;
    server.route("/page/index.html",
                 Response::bytes("<!DOCTYPE html><html><head>"
                                 "<script src=\"a.js\"></script>"
                                 "<script src=\"/missing.js\"></script>"
                                 "<script src=\"" + server.url("/lib/c.js").toUtf8() + "\" defer></script>"
                                 "</head><body><svg viewBox=\"0 0 2 2\"></svg></body></html>",
                                 "text/html"));
    server.route("/page/a.js", [&](const Request &) {
        sinceFirstScript.start();
        Response response = Response::bytes("var a = '</script>';", "text/javascript");
        response.delayMs = 200;
        return response;
    });
    server.route("/missing.js", [&](const Request &) {
        secondScriptAfterMs = sinceFirstScript.elapsed();
        return Response::withStatus(404, "not here");
    });
    server.route("/lib/c.js", Response::bytes("var c = 3;", "text/javascript"));

    const Asset asset = await(provider.fetch(makeItem("0xpage", "1", server.url("/page/index.html")), 3));
    EXPECT_EQ(asset.fileType().identifier(), FileType::Identifier::html);
    EXPECT_EQ(QString::fromUtf8(mediaBytes(asset)),
              QStringLiteral("<!DOCTYPE html><html><head><script>var a = '<\\/script>';</script>"
                             "<script src=\"/missing.js\"></script><script defer>var c = 3;</script>"
                             "</head><body><svg viewBox=\"0 0 2 2\"></svg></body></html>"));

    QStringList paths;
    for (const Request &request : server.requests())
        paths.append(request.pathWithoutQuery());
    EXPECT_EQ(paths, QStringList({"/page/index.html", "/page/a.js", "/missing.js", "/lib/c.js"}));
    EXPECT_GE(secondScriptAfterMs, 150) << "the second script was asked for before the first had answered";
    for (const char *line : {"3 | 🪵 | Fetching embedded script 1/3.", "3 | 🪵 | Fetching embedded script 2/3.",
                             "3 | 🪵 | Fetching embedded script 3/3."})
        EXPECT_EQ(log.count(QString::fromUtf8(line)), 1) << line;
}

TEST_F(AssetProviderTest, ACutOffScriptKeepsItsElement)
{
    // A script whose answer ends before its length or before its last chunk failed: its element
    // keeps its "src", as it does for a failed request, beside a whole script that is embedded;
    // and the page is done when the connection ends, not held up until the inactivity limit.
    // Scripts larger than what a reply reads ahead, and pages fetched often enough to meet the
    // end of the connection before and after its last bytes.
    const QByteArray script = "var s = '" + QByteArray(3 * 1024 * 1024, 's') + "';";
    const QByteArray half = script.left(script.size() / 2);
    const QByteArray length = "Content-Length: " + QByteArray::number(script.size());
    server.route("/whole.js", rawAnswer(length, script));
    const struct
    {
        const char *what;
        Response answer;
    } cases[] = {
        {"length, cut off", rawAnswer(length, half)},
        {"chunked, no last chunk", rawAnswer("Transfer-Encoding: chunked", chunk(half))},
        {"chunked, cut inside a chunk", rawAnswer("Transfer-Encoding: chunked", chunk(script).left(half.size()))},
        {"to the end of the connection, cut off by a reset", resetAnswer(rawAnswer({}, half))},
    };
    int token = 0;
    for (const auto &c : cases) {
        const QString name = QStringLiteral("cut%1").arg(++token);
        server.route("/" + name + ".js", c.answer);
        const QByteArray cut = "<script src=\"" + name.toUtf8() + ".js\"></script>";
        server.route("/" + name + ".html", Response::bytes(cut + "<script src=\"whole.js\"></script>", "text/html"));
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << c.what << ", round " << round);
            QFuture<Asset> fetch = provider.fetch(makeItem("0xcutjs", QStringLiteral("%1-%2").arg(token).arg(round),
                                                           server.url("/" + name + ".html")),
                                                  0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return fetch.isFinished(); }, URLRequest::timeoutMilliseconds - 10'000));
            EXPECT_EQ(mediaBytes(fetch.result()), cut + "<script>" + script + "</script>");
        }
    }
}

TEST_F(AssetProviderTest, PagesThatCannotBeEditedAreKeptAsDownloaded)
{
    // Not UTF-8: saved byte for byte, its script neither fetched nor touched.
    const QByteArray latin1 = "<html><body>caf\xe9<script src=\"s.js\"></script></body></html>";
    server.route("/latin1.html", Response::bytes(latin1, "text/html"));
    // A script body that is not UTF-8 keeps its element as it was.
    server.route("/page.html", Response::bytes("<script src=\"bad.js\"></script>", "text/html"));
    server.route("/bad.js", Response::bytes("var x = '\xff';", "text/javascript"));

    EXPECT_EQ(mediaBytes(await(provider.fetch(makeItem("0xl", "1", server.url("/latin1.html")), 0))), latin1);
    EXPECT_EQ(server.requestCount("/s.js"), 0);
    EXPECT_EQ(mediaBytes(await(provider.fetch(makeItem("0xl", "2", server.url("/page.html")), 0))),
              "<script src=\"bad.js\"></script>");
    EXPECT_EQ(server.requestCount("/bad.js"), 1);
}

TEST_F(AssetProviderTest, APageKeepsItsByteOrderMark)
{
    // Nothing to embed: the page is saved as it came, mark and all; with a script embedded,
    // the mark stays in front of the page.
    const QByteArray bom = "\xef\xbb\xbf";
    server.route("/plain.html", Response::bytes(bom + "<p>caf\xc3\xa9</p>", "text/html"));
    server.route("/scripted.html", Response::bytes(bom + "<script src=\"s.js\"></script>", "text/html"));
    server.route("/s.js", Response::bytes("var s = 1;", "text/javascript"));

    EXPECT_EQ(mediaBytes(await(provider.fetch(makeItem("0xbom", "1", server.url("/plain.html")), 0))),
              bom + "<p>caf\xc3\xa9</p>");
    EXPECT_EQ(mediaBytes(await(provider.fetch(makeItem("0xbom", "2", server.url("/scripted.html")), 0))),
              bom + "<script>var s = 1;</script>");
}

TEST_F(AssetProviderTest, ScriptsPastTheirLimitsKeepTheirElements)
{
    const qint64 limit = AssetProvider::kMaxScriptBytes;
    // A script that never ends, and one whose announced length is over the limit (its body
    // never comes): both are cut, so neither request can hold the page up.
    server.route("/endless.js", Response::stream({{0, QByteArray(limit + 1, ' ')}}, "text/javascript", true));
    Response announced = Response::stream({}, "text/javascript", true);
    announced.chunkedEncoding = false;
    announced.withHeader("Content-Length", QByteArray::number(limit + 1));
    server.route("/announced.js", announced);
    server.route("/small.js", Response::bytes("var s = 1;", "text/javascript"));
    server.route("/page.html", Response::bytes("<script src=\"endless.js\"></script><script src=\"announced.js\"></script>"
                                               "<script src=\"small.js\"></script>",
                                               "text/html"));

    const Asset page = await(provider.fetch(makeItem("0xbig", "1", server.url("/page.html")), 5));
    EXPECT_EQ(mediaBytes(page), "<script src=\"endless.js\"></script><script src=\"announced.js\"></script>"
                                "<script>var s = 1;</script>");
    for (int i : {1, 2}) {
        EXPECT_EQ(log.count(QStringLiteral("5 | 🛑 | Embedded script %1/3 is larger than %2 bytes; its element keeps "
                                           "its source.").arg(i).arg(limit)),
                  1)
            << i;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount("/endless.js") + server.openStreamCount("/announced.js") == 0; },
                                30'000));

    // Scripts each within the limit, but together past what one page may embed: the last
    // one keeps its element.
    const qint64 each = AssetProvider::kMaxEmbeddedBytes / 4 + 1;
    QByteArray html;
    for (int i = 1; i <= 4; ++i) {
        const QString path = QStringLiteral("/part%1.js").arg(i);
        server.route(path, Response::bytes("//" + QByteArray(each - 2, char('a' + i)), "text/javascript"));
        html += "<script src=\"" + path.toUtf8() + "\"></script>";
    }
    server.route("/parts.html", Response::bytes(html, "text/html"));
    const QByteArray parts = mediaBytes(await(provider.fetch(makeItem("0xbig", "2", server.url("/parts.html")), 5)));
    EXPECT_EQ(parts.count("<script>//"), 3);
    EXPECT_TRUE(parts.contains("<script src=\"/part4.js\"></script>"));
    EXPECT_EQ(log.count(QStringLiteral("5 | 🛑 | Embedded script 4/4 is larger than %1 bytes; its element keeps its source.")
                            .arg(AssetProvider::kMaxEmbeddedBytes - 3 * each)),
              1);
}

TEST_F(AssetProviderTest, PagesPastTheLimitAreKeptAsDownloaded)
{
    QByteArray html = "<html><body><script src=\"s.js\"></script><p>";
    html += QByteArray(AssetProvider::kMaxPageBytes - html.size() + 1, 'x');
    server.route("/huge.html", Response::bytes(html, "text/html"));
    server.route("/s.js", Response::bytes("var s = 1;", "text/javascript"));

    EXPECT_EQ(mediaBytes(await(provider.fetch(makeItem("0xhuge", "1", server.url("/huge.html")), 6))), html);
    EXPECT_EQ(server.requestCount("/s.js"), 0);
    EXPECT_EQ(log.count(QStringLiteral("6 | 🛑 | Page is larger than %1 bytes; its scripts are not embedded.")
                            .arg(AssetProvider::kMaxPageBytes)),
              1);
}

TEST_F(AssetProviderTest, ErrorAnswersAndBrokenTransfersAreNeverCached)
{
    const QByteArray png = QuillonTest::solidPng(QColor(9, 9, 9));
    server.route("/gone.png", Response::withStatus(404, "<html>not found</html>", "text/html"));
    server.route("/broken.png", Response::withStatus(500, "oops"));
    server.route("/dropped.png", Response::drop());
    Response torn = Response::stream({{0, png.left(20)}}, "image/png", false);
    torn.chunkedEncoding = true;
    torn.abortAfterChunks = true;
    server.route("/torn.png", torn);
    // Half the picture, its end left to the connection's, which a reset cuts off.
    Response reset = Response::stream({{0, png.left(png.size() / 2)}}, "image/png", false);
    reset.chunkedEncoding = false;
    reset.resetAfterChunks = true;
    server.route("/reset.png", reset);
    server.route("/coded.png", Response::bytes(png, "image/png").withHeader("Content-Encoding", "gzip"));
    // Redirects that are not followed, with the picture as their body.
    server.route("/good.png", Response::bytes(png, "image/png"));
    server.route("/no-location.png", Response::bytes(png, "image/png", 302));
    server.route("/choices.png", Response::bytes(png, "image/png", 300).withHeader("Location", "/good.png"));
    server.route("/not-modified.png", Response::withStatus(304).withHeader("Location", "/good.png"));
    server.route("/use-proxy.png", Response::bytes(png, "image/png", 305).withHeader("Location", "/good.png"));

    const QString failure = QStringLiteral("Failed to fetch asset data from remote URL.");
    const struct
    {
        const char *path;
        const char *reason; // the download's line tells it
    } cases[] = {
        {"/gone.png", "the answer has the HTTP status 404 (Not Found)."},
        {"/broken.png", "the answer has the HTTP status 500 (Internal Server Error)."},
        {"/dropped.png", "failed: "},
        {"/torn.png", "failed: "},
        {"/reset.png", "failed: The connection was reset after "},
        {"/coded.png", "failed: The answer's body is in the content coding gzip, which was not asked for; it is not read."},
        {"/no-location.png", "the answer has the HTTP status 302 (Found)."},
        {"/choices.png", "the answer has the HTTP status 300 (Multiple Choices)."},
        {"/not-modified.png", "the answer has the HTTP status 304 (Not Modified)."},
        {"/use-proxy.png", "the answer has the HTTP status 305 (Use Proxy)."},
    };
    int token = 0;
    for (const auto &c : cases) {
        const QString url = server.url(QString::fromUtf8(c.path));
        const QString tokenId = QString::number(++token);
        const LogTail caseLog;
        EXPECT_EQ(awaitError(provider.fetch(makeItem("0xerr", tokenId, url), 4)), failure) << c.path;
        EXPECT_FALSE(FileManager::defaultManager().cachedAsset("0xerr", tokenId).has_value()) << c.path;
        EXPECT_FALSE(provider.isFetching("0xerr", tokenId));
        // The failure line names no screen; the download's own line tells why, with the screen.
        EXPECT_EQ(caseLog.count("G | 🛑 | " + failure), 1) << c.path;
        EXPECT_EQ(caseLog.count("4 | 🦴 | Fetched asset for 0xerr_" + tokenId + "."), 0) << c.path;
        EXPECT_EQ(caseLog.lines().filter("4 | 🛑 | The download of " + url + " ").filter(QString::fromUtf8(c.reason)).size(), 1)
            << caseLog.lines().join('\n').toStdString();
    }
    EXPECT_EQ(server.requestCount("/good.png"), 0) << "a redirect without its rule's status or Location is not followed";
    // Download files of failed transfers are removed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cacheFiles().isEmpty(); }, 30000)) << cacheFiles().join(", ").toStdString();
    // Nothing of a failed item is remembered: its next fetch asks for it again.
    EXPECT_EQ(awaitError(provider.fetch(makeItem("0xerr", "5", server.url("/reset.png")), 4)), failure);
    EXPECT_EQ(server.requestCount("/reset.png"), 2);

    // A forced fetch that fails leaves the cached copy as it was.
    const Asset cached = seedCache("0xerr", "9", "old bytes");
    EXPECT_EQ(awaitError(provider.fetch(makeItem("0xerr", "9", server.url("/gone.png"), std::nullopt, true), 4)), failure);
    EXPECT_EQ(FileManager::defaultManager().cachedAsset("0xerr", "9"), cached);
    EXPECT_EQ(mediaBytes(cached), "old bytes");
}

TEST_F(AssetProviderTest, OnlyStatusesThatCarryTheWholeWorkAreKept)
{
    // No range is ever asked for: a 200 or a 203 is the work. Any other 2xx answer (part of the
    // work, none of it, or something else) fails with its status in the log and keeps nothing,
    // so that the next fetch asks again; as a page script it keeps its element's "src".
    const QByteArray png = QuillonTest::solidPng(QColor(40, 80, 120));
    const QByteArray half = png.left(png.size() / 2);
    const QString failure = QStringLiteral("Failed to fetch asset data from remote URL.");
    const struct
    {
        int status;
        const char *meaning; // of a refused status; none: kept
    } cases[] = {
        {200, nullptr},       {203, nullptr},         {201, "Created"},          {202, "Accepted"},
        {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {226, "IM Used"},
    };
    // The answer of the status: no body for 204 and 205, the first half with its range for 206.
    const auto answer = [](int status, const QByteArray &body, const QByteArray &type) {
        if (status == 204 || status == 205)
            return Response::withStatus(status, {}, type);
        if (status != 206)
            return Response::bytes(body, type, status);
        const qsizetype half = body.size() / 2;
        return Response::bytes(body.left(half), type, 206)
            .withHeader("Content-Range", "bytes 0-" + QByteArray::number(half - 1) + '/' + QByteArray::number(body.size()));
    };

    QByteArray page;
    QByteArray embedded;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status);
        const QString name = QStringLiteral("/status-%1").arg(c.status);
        server.route(name + ".png", answer(c.status, png, "image/png"));
        const QString tokenId = QString::number(c.status);
        const QString url = server.url(name + ".png");
        const LogTail caseLog;
        if (!c.meaning) {
            EXPECT_EQ(mediaBytes(await(provider.fetch(makeItem("0xstatus", tokenId, url), 4))), png);
            // Kept: the cache answers the next fetch.
            EXPECT_EQ(mediaBytes(await(provider.fetch(makeItem("0xstatus", tokenId, url), 4))), png);
            EXPECT_EQ(server.requestCount(name + ".png"), 1);
        } else {
            EXPECT_EQ(awaitError(provider.fetch(makeItem("0xstatus", tokenId, url), 4)), failure);
            EXPECT_FALSE(FileManager::defaultManager().cachedAsset("0xstatus", tokenId).has_value());
            EXPECT_EQ(caseLog.count(QStringLiteral("4 | 🛑 | The download of %1 failed: the answer has the HTTP status %2 (%3).")
                                        .arg(url, tokenId, QString::fromUtf8(c.meaning))),
                      1)
                << caseLog.lines().join('\n').toStdString();
            EXPECT_EQ(caseLog.count("4 | 🦴 | Fetched asset for 0xstatus_" + tokenId + "."), 0);
            // Not kept: the next fetch asks again.
            EXPECT_EQ(awaitError(provider.fetch(makeItem("0xstatus", tokenId, url), 4)), failure);
            EXPECT_EQ(server.requestCount(name + ".png"), 2);
        }

        const QByteArray script = "var s" + tokenId.toUtf8() + " = '" + QByteArray(20, 's') + "';";
        server.route(name + ".js", answer(c.status, script, "text/javascript"));
        const QByteArray element = "<script src=\"" + name.toUtf8().mid(1) + ".js\"></script>";
        page += element;
        embedded += c.meaning ? element : "<script>" + script + "</script>";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return cacheFiles().filter(".download-").isEmpty(); }, 30'000))
        << cacheFiles().join(", ").toStdString();

    server.route("/statuses.html", Response::bytes(page, "text/html"));
    EXPECT_EQ(QString::fromUtf8(mediaBytes(await(provider.fetch(makeItem("0xstatus", "page", server.url("/statuses.html")), 4)))),
              QString::fromUtf8(embedded));
    for (const auto &c : cases)
        EXPECT_EQ(server.requestCount(QStringLiteral("/status-%1.js").arg(c.status)), 1) << c.status;
}

TEST_F(AssetProviderTest, ADownloadLineQuotesALongAddressCut)
{
    // The item's address and a redirect's target come from peers: the download's line quotes
    // each whole up to a length a person reads, and cut past it.
    const QByteArray longTarget = "data:text/plain;base64," + QByteArray(40 * 1024, 'A');
    server.route("/gone.png", Response::withStatus(404));
    server.route("/to-data.png", Response::withStatus(302).withHeader("Location", longTarget));
    const QString longAddress = server.url("/gone.png?" + QString(40 * 1024, QLatin1Char('q')));
    const QString cut = QString::fromUtf8("\xE2\x80\xA6 (cut; %1 characters in all)");
    const struct
    {
        QString address;
        QString line; // the download's line begins with it
    } cases[] = {
        {longAddress, "The download of " + longAddress.left(200) + cut.arg(longAddress.size()) + " failed: "},
        {server.url("/to-data.png"), "The download of " + server.url("/to-data.png") + " failed: Refused to follow the "
                                         "redirect to " + QString::fromLatin1(longTarget.left(200)) + cut.arg(40983) + ": "},
    };
    int token = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const LogTail caseLog;
        EXPECT_EQ(awaitError(provider.fetch(makeItem("0xlong", QString::number(++token), c.address), 4)),
                  QStringLiteral("Failed to fetch asset data from remote URL."));
        const QStringList lines = caseLog.lines().filter(QString::fromUtf8("4 | \xF0\x9F\x9B\x91 | The download of "));
        ASSERT_EQ(lines.size(), 1) << caseLog.text().left(2000).toStdString();
        EXPECT_TRUE(lines.constFirst().startsWith(QString::fromUtf8("4 | \xF0\x9F\x9B\x91 | ") + c.line))
            << lines.constFirst().toStdString();
        EXPECT_LE(lines.constFirst().size(), 800);
    }
}

TEST_F(AssetProviderTest, OnlyWholeAnswersAreKept)
{
    const QByteArray media(64 * 1024 + 3, 'm');
    const QByteArray half = media.left(media.size() / 2);
    const QByteArray length = "Content-Length: " + QByteArray::number(media.size());
    const struct
    {
        const char *what;
        Response answer;
        const char *reason; // of a failed download; none: kept
    } cases[] = {
        {"length, whole", rawAnswer(length, media), nullptr},
        {"chunked, whole", Response::stream({{0, half}, {0, media.mid(half.size())}}, "video/mp4", false), nullptr},
        {"to the end of the connection", rawAnswer({}, media), nullptr},
        {"to the end of the connection, cut off by a reset", resetAnswer(rawAnswer({}, half)),
         "The connection was reset after "},
        {"length, cut off", rawAnswer(length, half), "ended after 32769 of its 65539 bytes"},
        {"chunked, no last chunk", rawAnswer("Transfer-Encoding: chunked", chunk(half)), "ended before its last chunk"},
        {"chunked, cut inside a chunk", rawAnswer("Transfer-Encoding: chunked", chunk(media).left(half.size())),
         "ended before its last chunk"},
    };
    // The end of a connection may be seen before or after its last bytes: each cut-off case
    // runs often enough to meet both orders.
    int token = 0;
    for (const auto &c : cases) {
        const QString path = QStringLiteral("/%1.mp4").arg(++token);
        server.route(path, c.answer);
        for (int round = 0; round < (c.reason ? 20 : 1); ++round) {
            SCOPED_TRACE(testing::Message() << c.what << ", round " << round);
            const QString tokenId = QStringLiteral("%1-%2").arg(token).arg(round);
            const LogTail caseLog;
            QFuture<Asset> fetch = provider.fetchAsset("0xcut", tokenId, UrlText(server.url(path)), std::nullopt, false, 3);
            if (!c.reason) {
                EXPECT_EQ(mediaBytes(await(fetch)), media);
                continue;
            }
            EXPECT_EQ(awaitError(fetch), QStringLiteral("Failed to fetch asset data from remote URL."));
            EXPECT_FALSE(FileManager::defaultManager().cachedAsset("0xcut", tokenId).has_value());
            EXPECT_EQ(caseLog.count("3 | 🦴 | Fetched asset for 0xcut_" + tokenId + "."), 0);
            EXPECT_EQ(caseLog.count("G | 🛑 | Failed to fetch asset data from remote URL."), 1);
            const QStringList reasons = caseLog.lines().filter(QStringLiteral("3 | 🛑 | The download of "));
            EXPECT_EQ(reasons.size(), 1) << caseLog.lines().join('\n').toStdString();
            if (!reasons.isEmpty()) {
                EXPECT_TRUE(reasons.constFirst().contains(QString::fromUtf8(c.reason))) << reasons.constFirst().toStdString();
            }
            if (round == 0) {
                // Nothing of a failed download stays, not even an open descriptor of its file,
                // without waiting for another download to start.
                EXPECT_TRUE(QTest::qWaitFor([&] { return cacheFiles().filter(".download-").isEmpty(); }, 30'000))
                    << cacheFiles().join(", ").toStdString();
                EXPECT_TRUE(QTest::qWaitFor([&] { return removedFilesHeld(m_cacheFolder).isEmpty(); }, 30'000))
                    << removedFilesHeld(m_cacheFolder).join(", ").toStdString();
            }
        }
    }
}

TEST_F(AssetProviderTest, AFileThatRefusesWritesKeepsNothing)
{
    // Files of this process may not grow past the limit (root too is held to it): the write
    // that crosses it fails. The answer's last bytes come late and few, so that only the end of
    // the file is refused; without a length, only the write itself can tell.
    const qint64 limit = 8 * 1024 * 1024;
    server.route("/long.mp4", Response::stream({{0, QByteArray(limit - 10, 'a')}, {200, QByteArray(100, 'z')}}, "video/mp4", false));
    struct rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    limited.rlim_cur = rlim_t(limit);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previousHandler);
    });

    EXPECT_EQ(awaitError(provider.fetch(makeItem("0xfull", "1", server.url("/long.mp4")), 2)),
              QStringLiteral("Failed to fetch asset data from remote URL."));
    EXPECT_FALSE(FileManager::defaultManager().cachedAsset("0xfull", "1").has_value());
    EXPECT_EQ(log.lines().filter(QStringLiteral("2 | 🛑 | The download of ")).filter("Cannot write the download file").size(), 1)
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return cacheFiles().isEmpty(); }, 30'000)) << cacheFiles().join(", ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return removedFilesHeld(m_cacheFolder).isEmpty(); }, 30'000));
}

TEST_F(AssetProviderTest, AnItemThatCannotBeSavedIsFetchedAgainAtTheNextTurn)
{
    // A save that fails keeps nothing: no media without their record and no line that tells of
    // the item as fetched. Its error reaches the fetch, and the next fetch downloads again.
    const QByteArray png = QuillonTest::solidPng(QColor(5, 6, 7));
    server.route("/save.png", Response::bytes(png, "image/png"));
    const QString blocked = QDir(m_cacheFolder).filePath("0xsave_1");
    ASSERT_TRUE(QDir().mkpath(blocked)); // the record's place is taken
    const struct
    {
        QString token;
        QString error; // the fetch's error begins with it
        QString line;  // and the line it logs, if any
    } cases[] = {
        {QString(250, QLatin1Char('7')), "Failed to create file URL.",
         QString::fromUtf8("G | \xF0\x9F\x9B\x91 | Failed to create file URL.")},
        {"1", "Could not write " + blocked + ": ", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        const int requestsBefore = server.requestCount("/save.png");
        const LogTail caseLog;
        for (int turn = 1; turn <= 2; ++turn) {
            const QString error = awaitError(provider.fetch(makeItem("0xsave", c.token, server.url("/save.png")), 3));
            EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
            EXPECT_EQ(server.requestCount("/save.png"), requestsBefore + turn);
        }
        EXPECT_TRUE(caseLog.lines().filter(QStringLiteral("Fetched asset for")).isEmpty()) << caseLog.text().toStdString();
        if (!c.line.isEmpty()) {
            EXPECT_EQ(caseLog.count(c.line), 2) << caseLog.text().toStdString();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return cacheFiles().isEmpty(); }, 30'000)) << cacheFiles().join(", ").toStdString();
    }

    // Once its record can be written, the item is saved.
    ASSERT_TRUE(QDir(blocked).removeRecursively());
    EXPECT_EQ(mediaBytes(await(provider.fetch(makeItem("0xsave", "1", server.url("/save.png")), 3))), png);
    EXPECT_EQ(log.count(QString::fromUtf8("3 | \xF0\x9F\xA6\xB4 | Fetched asset for 0xsave_1.")), 1);
}

TEST_F(AssetProviderTest, MediaLimitsHoldAtTheirThresholds)
{
    const qint64 size = 40'000;
    const QByteArray media(size, 'v');
    server.route("/length.mp4", Response::bytes(media, "video/mp4"));
    server.route("/chunked.mp4", Response::stream({{0, media.left(1000)}, {0, media.mid(1000)}}, "video/mp4", false));
    // The disk as the download sees it: a fixed space, less what the download file takes.
    const qint64 margin = 1'000'000;
    qint64 disk = 0;
    FileManager::defaultManager().setDiskSpaceHook([&disk](const QString &path) -> std::optional<FileManager::DiskSpace> {
        const qint64 taken = QFileInfo(path).size();
        return FileManager::DiskSpace{disk - taken, taken, 1};
    });
    const auto noHook = qScopeGuard([] { FileManager::defaultManager().setDiskSpaceHook({}); });
    const QuillonTest::ScopedBuildSetting marginSetting(QStringLiteral("mediaFreeSpaceMarginBytes"), QByteArray::number(margin));

    const struct
    {
        const char *path;
        qint64 limit;
        qint64 disk;
        const char *refusal; // none: kept
    } cases[] = {
        {"/length.mp4", size, size + margin, nullptr},
        {"/chunked.mp4", size, size + margin, nullptr},
        {"/length.mp4", size - 1, size + margin, "is larger than the media download limit of 39999 bytes (it announces 40000 bytes)"},
        {"/chunked.mp4", size - 1, size + margin, "passed the media download limit of 39999 bytes"},
        {"/length.mp4", size, size + margin - 1, "would leave less than the free-space margin of 1000000 bytes"},
        {"/chunked.mp4", size, size + margin - 1, "would leave less than the free-space margin of 1000000 bytes"},
    };
    int token = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << ", limit " << c.limit << ", disk " << c.disk);
        const QString tokenId = QString::number(++token);
        const QuillonTest::ScopedBuildSetting limit(QStringLiteral("mediaDownloadLimitBytes"), QByteArray::number(c.limit));
        disk = c.disk;
        const LogTail caseLog;
        // An escape in the address that reads like a placeholder ("%2F") stays as it is in the line.
        const QString url = server.url(QString::fromUtf8(c.path) + QStringLiteral("?v=a%2Fb"));
        QFuture<Asset> fetch = provider.fetch(makeItem("0xlim", tokenId, url), 1);
        if (!c.refusal) {
            EXPECT_EQ(mediaBytes(await(fetch)), media);
            continue;
        }
        EXPECT_EQ(awaitError(fetch), QStringLiteral("Failed to fetch asset data from remote URL."));
        EXPECT_FALSE(FileManager::defaultManager().cachedAsset("0xlim", tokenId).has_value());
        const QStringList refusals = caseLog.lines().filter(QString::fromUtf8(c.refusal));
        ASSERT_EQ(refusals.size(), 1) << caseLog.lines().join('\n').toStdString();
        EXPECT_TRUE(refusals.constFirst().contains(QStringLiteral("The download of %1 ").arg(url)))
            << refusals.constFirst().toStdString();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return cacheFiles().filter(".download-").isEmpty(); }, 30'000))
        << cacheFiles().join(", ").toStdString();
}

TEST_F(AssetProviderTest, TheMarginHoldsOnTheHeadAndInTheWholeBlocksOfTheDisk)
{
    // The body waits until the test sends it, in two pieces, the first ending inside a block.
    // With a length that leaves just the margin free, the answer is let in on its head and kept
    // whole, however its blocks round up; with one byte less of disk it fails on its head alone,
    // before any of its body is sent, and nothing is written. Without a length, each write is
    // held against the margin with the blocks that the file takes once it is made: an answer
    // that fits the disk's whole blocks is kept; with one byte less of disk, it is refused
    // before the write that would take some of the margin. Most rows use a disk that hands out
    // space in blocks of 64 KiB, so that the download file takes more of it than its bytes.
    const qint64 margin = 1'000'000;
    const QByteArray first(96 * 1024, 'a');
    const QByteArray second(80 * 1024, 'b');
    const QByteArray media = first + second; // 2.75 blocks of 64 KiB
    std::atomic<qint64> block = 1;
    std::atomic<qint64> disk = 0;
    std::atomic<int> looks = 0;
    std::atomic<qint64> largestFileSeen = -1;
    std::atomic<qint64> leastFreeSeen = 0;
    // The disk as the download sees it, from the pool: a fixed space, less the blocks that the
    // download file takes.
    const auto look = [&](const QString &path) {
        const qint64 size = QFileInfo(path).size();
        const qint64 taken = (size + block - 1) / block * block;
        const qint64 free = disk - taken;
        ++looks;
        largestFileSeen = std::max(largestFileSeen.load(), size);
        leastFreeSeen = std::min(leastFreeSeen.load(), free);
        return FileManager::DiskSpace{free, taken, block};
    };
    FileManager::defaultManager().setDiskSpaceHook(look);
    const auto noHook = qScopeGuard([] { FileManager::defaultManager().setDiskSpaceHook({}); });
    const QuillonTest::ScopedBuildSetting marginSetting(QStringLiteral("mediaFreeSpaceMarginBytes"), QByteArray::number(margin));
    // The file that a download writes, when it has one.
    const auto downloadFileSize = [this]() -> qint64 {
        const QStringList downloads = cacheFiles().filter(QStringLiteral(".download-"));
        return downloads.isEmpty() ? -1 : QFileInfo(QDir(m_cacheFolder).filePath(downloads.constFirst())).size();
    };

    const qint64 blocks = 3 * 64 * 1024;
    const struct
    {
        const char *what;
        qint64 block;
        bool announced;
        qint64 disk;
        const char *refusal; // none: kept
    } cases[] = {
        {"length, just the margin left", 64 * 1024, true, media.size() + margin, nullptr},
        {"length, one byte short", 64 * 1024, true, media.size() + margin - 1,
         "failed: it would leave less than the free-space margin of 1000000 bytes in the media cache "
         "(1180223 bytes free, 180224 more to come); nothing is saved."},
        {"no length, fits the blocks", 64 * 1024, false, blocks + margin, nullptr},
        // Refused with two blocks taken, at the write that would need a third.
        {"no length, one byte short of the blocks", 64 * 1024, false, blocks + margin - 1,
         "failed: it would leave less than the free-space margin of 1000000 bytes in the media cache "
         "(1065535 bytes free, 65536 more to come); nothing is saved."},
        {"no length, bytes for blocks, one byte short", 1, false, media.size() + margin - 1,
         "failed: it would leave less than the free-space margin of 1000000 bytes in the media cache "
         "(1081919 bytes free, 81920 more to come); nothing is saved."},
    };
    int token = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = QStringLiteral("/blocks-%1.mp4").arg(++token);
        Response held = Response::stream({}, "video/mp4", true);
        held.chunkedEncoding = false;
        if (c.announced)
            held.withHeader("Content-Length", QByteArray::number(media.size()));
        server.route(path, held);
        block = c.block;
        disk = c.disk;
        looks = 0;
        largestFileSeen = -1;
        leastFreeSeen = c.disk;
        const LogTail caseLog;
        const QString tokenId = QString::number(token);
        QFuture<Asset> fetch = provider.fetch(makeItem("0xblocks", tokenId, server.url(path)), 1);

        if (c.announced && c.refusal) {
            // Refused on the head: the download ends with the body still held back (it may end
            // before the test sees the answer's connection open).
            ASSERT_TRUE(QTest::qWaitFor([&] { return fetch.isFinished(); }, 30'000));
            EXPECT_EQ(server.requestCount(path), 1);
            EXPECT_EQ(largestFileSeen.load(), 0) << "refused on its head, before any of its body";
            EXPECT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount(path) == 0; }, 30'000))
                << "the refused answer's connection is still open";
        } else {
            ASSERT_TRUE(server.waitForOpenStreams(path, 1, 30'000));
            // With a length, its look comes before the body is sent.
            if (c.announced) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return looks.load() > 0; }, 30'000));
            }
            EXPECT_FALSE(fetch.isFinished());
            server.streams(path).write(first);
            ASSERT_TRUE(QTest::qWaitFor([&] { return fetch.isFinished() || downloadFileSize() == first.size(); }, 30'000));
            server.streams(path).write(second);
            server.streams(path).close();
            ASSERT_TRUE(QTest::qWaitFor([&] { return fetch.isFinished(); }, 30'000));
        }
        if (!c.announced) {
            // Writes are looked at before they are made: none took free space below the margin.
            EXPECT_GE(leastFreeSeen.load(), margin) << "a write took free space below the margin";
        }
        if (!c.refusal) {
            QByteArray kept;
            EXPECT_NO_THROW(kept = mediaBytes(await(fetch)));
            EXPECT_EQ(kept, media);
            continue;
        }
        EXPECT_EQ(awaitError(fetch), QStringLiteral("Failed to fetch asset data from remote URL."));
        EXPECT_FALSE(FileManager::defaultManager().cachedAsset("0xblocks", tokenId).has_value());
        EXPECT_EQ(caseLog.lines().filter("1 | 🛑 | The download of " + server.url(path) + " " + QString::fromUtf8(c.refusal)).size(), 1)
            << caseLog.lines().join('\n').toStdString();
        if (!c.announced) {
            EXPECT_LT(largestFileSeen.load(), media.size()) << "the write that would take the margin is refused before it is made";
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return cacheFiles().filter(".download-").isEmpty(); }, 30'000))
            << cacheFiles().join(", ").toStdString();
    }
}

namespace {

// Serves one large answer with a length, handing bytes to the connection only as the network
// takes them; counts what the network has taken.
// The largest buffer the kernel grows a TCP connection's receive (tcp_rmem) or send (tcp_wmem)
// buffer to; 32 MiB where it cannot be read.
qint64 kernelSocketBufferLimit(const char *name)
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return 32LL * 1024 * 1024;
    bool ok = false;
    const qint64 limit = file.readAll().simplified().split(' ').value(2).toLongLong(&ok);
    return ok ? limit : 32LL * 1024 * 1024;
}

class LargeAnswerServer : public QObject
{
public:
    explicit LargeAnswerServer(qint64 size) : m_size(size), m_piece(256 * 1024, 'b')
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n") || m_answering)
                        return;
                    m_answering = true;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + QByteArray::number(m_size)
                                  + "\r\n\r\n");
                    m_head = socket->bytesToWrite();
                    feed(socket);
                });
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { feed(socket); });
                m_socket = socket;
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/large.mp4").arg(m_server.serverPort()); }
    // Body bytes the network has taken from this server.
    qint64 taken() const { return m_socket ? m_queued - m_socket->bytesToWrite() + m_head : 0; }

private:
    void feed(QTcpSocket *socket)
    {
        while (m_queued < m_size && socket->bytesToWrite() < 1024 * 1024) {
            const qint64 n = qMin<qint64>(m_piece.size(), m_size - m_queued);
            socket->write(m_piece.constData(), n);
            m_queued += n;
        }
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    qint64 m_size;
    QByteArray m_piece;
    qint64 m_queued = 0;
    qint64 m_head = 0;
    bool m_answering = false;
};

} // namespace

TEST_F(AssetProviderTest, ALargeAnswerIsReadOnlyAsFastAsTheDiskTakesIt)
{
    // The disk stands still (its free-space looks, at the head and before each write, wait)
    // while a 1 GiB answer comes as fast as the loopback allows: what is read ahead, in this
    // process and in the kernel's buffers, stays a few MiB.
    LargeAnswerServer large(1024LL * 1024 * 1024);
    QSemaphore disk;
    FileManager::defaultManager().setDiskSpaceHook([&disk](const QString &) -> std::optional<FileManager::DiskSpace> {
        disk.acquire();
        disk.release();
        return std::nullopt;
    });
    const auto noHook = qScopeGuard([&] {
        disk.release();
        FileManager::defaultManager().setDiskSpaceHook({});
    });
    auto owner = std::make_unique<AssetProvider>();
    QFuture<Asset> fetch = owner->fetch(makeItem("0xlarge", "1", large.url()), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return large.taken() > 8 * 1024 * 1024; }, 30'000));
    QTest::qWait(1000);
    // This process holds a few MiB (read-ahead, socket buffer, what waits for the disk); the
    // kernel's buffers of the connection may grow up to their own limits on top of that.
    EXPECT_LT(large.taken(), 24LL * 1024 * 1024 + kernelSocketBufferLimit("tcp_rmem") + kernelSocketBufferLimit("tcp_wmem"));
    EXPECT_FALSE(fetch.isFinished());
    // Going away ends the download and keeps nothing of it.
    disk.release();
    owner.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return fetch.isFinished(); }, 30'000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cacheFiles().isEmpty(); }, 30'000)) << cacheFiles().join(", ").toStdString();
}

TEST_F(AssetProviderTest, OnlyHttpsAndLoopbackHttpAreFetched)
{
    server.route("/to-file", Response::withStatus(302).withHeader("Location", "file:///etc/hostname"));
    server.route("/to-remote-http", Response::withStatus(302).withHeader("Location", "http://192.0.2.1/a.png"));
    server.route("/page.html", Response::bytes("<script src=\"file:///etc/hostname\"></script>"
                                               "<script src=\"ftp://127.0.0.1/x.js\"></script>",
                                               "text/html"));

    const QString failure = QStringLiteral("Failed to fetch asset data from remote URL.");
    const QString refused[] = {
        QStringLiteral("file:///etc/hostname"),
        QStringLiteral("ftp://127.0.0.1/a.png"),
        QStringLiteral("http://192.0.2.1/a.png"),
        QStringLiteral("data:image/png;base64,iVBORw0KGgo="),
        QStringLiteral(""),
        server.url("/to-file"),
        server.url("/to-remote-http"),
    };
    int token = 0;
    for (const QString &url : refused) {
        const QString tokenId = QString::number(++token);
        EXPECT_EQ(awaitError(provider.fetch(makeItem("0xref", tokenId, url), 0)), failure) << url.toStdString();
        EXPECT_FALSE(FileManager::defaultManager().cachedAsset("0xref", tokenId).has_value());
    }

    // Scripts of other schemes keep their "src" and are never requested.
    const LogTail pageLog;
    const Asset page = await(provider.fetch(makeItem("0xref", "page", server.url("/page.html")), 0));
    EXPECT_EQ(mediaBytes(page), "<script src=\"file:///etc/hostname\"></script>"
                                "<script src=\"ftp://127.0.0.1/x.js\"></script>");
    EXPECT_EQ(pageLog.count("0 | 🪵 | Fetching embedded script 2/2."), 1);
}

TEST_F(AssetProviderTest, ARefusedAddressIsLoggedWithWhyQuotedAsItIsAndCutPastTheBound)
{
    const QString cut = QString::fromUtf8("\xE2\x80\xA6 (cut; %1 characters in all)");
    const QString longAddress = QStringLiteral("http://192.0.2.1/") + QString(1000, QLatin1Char('a')) + QStringLiteral(".png");
    const QString longInvalid = server.url("/m/") + QString(1000, QLatin1Char('a')) + QStringLiteral(" b.png");
    const QString notFetched = QStringLiteral(": only https, or http to this machine, is fetched.");
    // An address that does not parse (strictly) is quoted as it was given, with that reason.
    const QString notValid = QStringLiteral(": it is not a valid address.");
    const struct
    {
        QString address;
        QString quoted;
        QString why;
    } cases[] = {
        {QStringLiteral("http://192.0.2.1/a%2Fb.png"), QStringLiteral("http://192.0.2.1/a%2Fb.png"), notFetched},
        {QStringLiteral("ftp://127.0.0.1/a.png"), QStringLiteral("ftp://127.0.0.1/a.png"), notFetched},
        {longAddress, longAddress.left(200) + cut.arg(longAddress.size()), notFetched},
        {server.url("/m/a b.png"), server.url("/m/a b.png"), notValid},
        {server.url("/m/%zz.png"), server.url("/m/%zz.png"), notValid},
        {server.url("/m/{x}.png"), server.url("/m/{x}.png"), notValid},
        {server.url("/m/%1.png"), server.url("/m/%1.png"), notValid},
        {QStringLiteral("https://media.example/a b.png"), QStringLiteral("https://media.example/a b.png"), notValid},
        {longInvalid, longInvalid.left(200) + cut.arg(longInvalid.size()), notValid},
    };
    int token = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.left(40).toStdString());
        const LogTail caseLog;
        EXPECT_EQ(awaitError(provider.fetch(makeItem("0xwhy", QString::number(++token), c.address), 2)),
                  QStringLiteral("Failed to fetch asset data from remote URL."));
        EXPECT_EQ(caseLog.lines().filter(QStringLiteral("Refusing the media address")),
                  QStringList{QString::fromUtf8("2 | \xF0\x9F\x9B\x91 | Refusing the media address ") + c.quoted + c.why})
            << caseLog.text().left(2000).toStdString();
    }
    EXPECT_EQ(server.requestCount(), 0);

    // Addresses that may be fetched are not refused.
    server.route("/kept.png", Response::bytes(QuillonTest::solidPng(QColor(8, 8, 8)), "image/png"));
    const LogTail fetchedLog;
    await(provider.fetch(makeItem("0xwhy", "kept", server.url("/kept.png")), 2));
    EXPECT_TRUE(fetchedLog.lines().filter(QStringLiteral("Refusing")).isEmpty()) << fetchedLog.text().toStdString();
}

TEST_F(AssetProviderTest, LinesQuoteTheItemNameAsItIsAndCutPastTheBound)
{
    Response slow = Response::bytes(QuillonTest::solidPng(QColor(7, 7, 7)), "image/png");
    slow.delayMs = 300;
    server.route("/slow.png", slow);
    // The name comes from the channel. The long one still fits a file name (255 bytes at most).
    const QString longContract = QStringLiteral("0x") + QString(238, QLatin1Char('c'));
    const QString cut = QString::fromUtf8("\xE2\x80\xA6 (cut; %1 characters in all)");
    const struct
    {
        QString contract;
        QString quoted; // the item's name as the lines quote it
    } cases[] = {
        {QStringLiteral("0x%1%2F"), QStringLiteral("0x%1%2F_1")},
        {longContract, longContract.left(200) + cut.arg(242)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contract.left(20).toStdString());
        const LogTail caseLog;
        QFuture<Asset> first = provider.fetch(makeItem(c.contract, "1", server.url("/slow.png")), 6);
        ASSERT_TRUE(QTest::qWaitFor([&] { return provider.isFetching(c.contract, "1"); }, 30000));
        QFuture<Asset> joined = provider.fetch(makeItem(c.contract, "1", server.url("/slow.png")), 6);
        EXPECT_EQ(await(joined), await(first));
        for (const QString &line : {QString::fromUtf8("6 | \xF0\x9F\xAA\xB5 | Fetching asset for ") + c.quoted + '.',
                                    QString::fromUtf8("6 | \xF0\x9F\xAA\xB5 | Skipping duplicate fetch for ") + c.quoted + '.',
                                    QString::fromUtf8("6 | \xF0\x9F\xA6\xB4 | Fetched asset for ") + c.quoted + '.'})
            EXPECT_EQ(caseLog.count(line), 1) << line.toStdString() << '\n' << caseLog.text().left(2000).toStdString();
    }
}

TEST_F(AssetProviderTest, RedirectsNeverLeadFromHttpsToPlainHttp)
{
    // An https server that this test trusts, beside the plain http one on this computer.
    QuillonTest::TlsTestServer tls;
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration::setDefaultConfiguration(tls.trustingConfiguration());
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });
    const auto answer = [](const QByteArray &type, const QByteArray &body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size())
               + "\r\n\r\n" + body;
    };
    const auto redirectTo = [](const QString &url) {
        return "HTTP/1.1 302 Found\r\nLocation: " + url.toUtf8() + "\r\nContent-Length: 0\r\n\r\n";
    };
    const QByteArray png = QuillonTest::solidPng(QColor(1, 2, 3));
    server.route("/plain.png", Response::bytes(png, "image/png"));
    server.route("/plain.js", Response::bytes("var plain = 1;", "text/javascript"));
    server.route("/up.png", Response::withStatus(302).withHeader("Location", tls.url("/secure.png").toUtf8()));
    server.route("/up.js", Response::withStatus(302).withHeader("Location", tls.url("/secure.js").toUtf8()));
    tls.route("/secure.png", answer("image/png", png));
    tls.route("/secure.js", answer("text/javascript", "var secure = 1;"));
    tls.route("/down.png", redirectTo(server.url("/plain.png")));
    tls.route("/down.js", redirectTo(server.url("/plain.js")));
    tls.route("/across.png", redirectTo(tls.url("/secure.png")));
    tls.route("/across.js", redirectTo(tls.url("/secure.js")));

    // Media: from https on to plain http fails; plain http on to https, and https to https,
    // are followed.
    const QString failure = QStringLiteral("Failed to fetch asset data from remote URL.");
    EXPECT_EQ(awaitError(provider.fetch(makeItem("0xtls", "1", tls.url("/down.png")), 0)), failure);
    EXPECT_FALSE(FileManager::defaultManager().cachedAsset("0xtls", "1").has_value());
    EXPECT_EQ(mediaBytes(await(provider.fetch(makeItem("0xtls", "2", tls.url("/across.png")), 0))), png);
    EXPECT_EQ(mediaBytes(await(provider.fetch(makeItem("0xtls", "3", server.url("/up.png")), 0))), png);

    // Scripts of a page: the same rule, each script on its own.
    tls.route("/page.html", answer("text/html", "<script src=\"down.js\"></script><script src=\"across.js\"></script>"
                                                "<script src=\"" + server.url("/up.js").toUtf8() + "\"></script>"));
    EXPECT_EQ(mediaBytes(await(provider.fetch(makeItem("0xtls", "page", tls.url("/page.html")), 0))),
              "<script src=\"down.js\"></script><script>var secure = 1;</script><script>var secure = 1;</script>");
    EXPECT_EQ(server.requestCount("/plain.png") + server.requestCount("/plain.js"), 0);
    EXPECT_EQ(tls.requestCount("/secure.png"), 2);
    EXPECT_EQ(tls.requestCount("/secure.js"), 2);
}

TEST_F(AssetProviderTest, ScriptsOfAnswersThatAreNotReadKeepTheirElements)
{
    // A redirect that is not followed and a coded body are no script, whatever their body.
    server.route("/no-location.js", Response::bytes("var a = 1;", "text/javascript", 302));
    server.route("/not-modified.js", Response::withStatus(304).withHeader("Location", "/plain.js"));
    server.route("/coded.js", Response::bytes("var c = 1;", "text/javascript").withHeader("Content-Encoding", "gzip"));
    server.route("/identity.js", Response::bytes("var i = 1;", "text/javascript").withHeader("Content-Encoding", "Identity"));
    server.route("/plain.js", Response::bytes("var p = 1;", "text/javascript"));
    const QByteArray scripts = "<script src=\"no-location.js\"></script><script src=\"not-modified.js\"></script>"
                               "<script src=\"coded.js\"></script>";
    server.route("/page.html", Response::bytes(scripts + "<script src=\"identity.js\"></script>", "text/html"));

    EXPECT_EQ(mediaBytes(await(provider.fetch(makeItem("0xjs", "1", server.url("/page.html")), 0))),
              scripts + "<script>var i = 1;</script>");
    EXPECT_EQ(server.requestCount("/plain.js"), 0);
}

TEST_F(AssetProviderTest, ConcurrentFetchesOfOneItemShareOneDownload)
{
    const QByteArray png = QuillonTest::solidPng(QColor(0, 128, 0));
    Response slow = Response::bytes(png, "image/png");
    slow.delayMs = 300;
    server.route("/slow.png", slow);
    server.route("/other.png", Response::bytes(QuillonTest::solidPng(QColor(1, 1, 1)), "image/png"));

    // Two fetches that start together, and one from a worker thread.
    QFuture<Asset> first = provider.fetch(makeItem("0xdup", "1", server.url("/slow.png")), 0);
    QFuture<Asset> racing = provider.fetch(makeItem("0xdup", "1", server.url("/slow.png")), 0);
    QFuture<Asset> fromWorker = QtConcurrent::run([&] {
        return provider.fetch(makeItem("0xdup", "1", server.url("/slow.png")), 2);
    }).result();
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.isFetching("0xdup", "1"); }, 30000));
    // Started while the download runs: same key, even with another address.
    QFuture<Asset> joined = provider.fetch(makeItem("0xdup", "1", server.url("/other.png")), 1);

    const Asset asset = await(first);
    EXPECT_EQ(await(racing), asset);
    EXPECT_EQ(await(fromWorker), asset);
    EXPECT_EQ(await(joined), asset);
    EXPECT_EQ(mediaBytes(asset), png);
    EXPECT_EQ(server.requestCount("/slow.png"), 1);
    EXPECT_EQ(server.requestCount("/other.png"), 0);
    EXPECT_EQ(log.count("1 | 🪵 | Skipping duplicate fetch for 0xdup_1."), 1);
    EXPECT_FALSE(provider.isFetching("0xdup", "1"));

    // Once the download has ended, the next forced fetch downloads again.
    await(provider.fetch(makeItem("0xdup", "1", server.url("/slow.png"), std::nullopt, true), 0));
    EXPECT_EQ(server.requestCount("/slow.png"), 2);
}

TEST_F(AssetProviderTest, EachFetchLogsWithItsOwnScreenIndex)
{
    Response slow = Response::bytes(QuillonTest::solidPng(QColor(5, 5, 5)), "image/png");
    slow.delayMs = 300;
    server.route("/screen0.png", slow);
    server.route("/screen1.png", Response::bytes(QuillonTest::solidPng(QColor(6, 6, 6)), "image/png"));

    QFuture<Asset> screen0 = provider.fetch(makeItem("0xs", "0", server.url("/screen0.png")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.isFetching("0xs", "0"); }, 30000));
    QFuture<Asset> screen1 = provider.fetch(makeItem("0xs", "1", server.url("/screen1.png")), 1);
    await(screen1);
    await(screen0);

    for (const char *line : {"0 | 🪵 | Fetching asset for 0xs_0.", "0 | 🦴 | Fetched asset for 0xs_0.",
                             "1 | 🪵 | Fetching asset for 0xs_1.", "1 | 🦴 | Fetched asset for 0xs_1."})
        EXPECT_EQ(log.count(QString::fromUtf8(line)), 1) << line;
    EXPECT_EQ(log.count("1 | 🦴 | Fetched asset for 0xs_0."), 0);
}

TEST_F(AssetProviderTest, CatalogueProjectChoosesTheRendition)
{
    const auto [still, stillToken, live, liveToken] = QuillonTest::cataloguePreferenceSamples();
    ASSERT_TRUE(still && live) << "the catalogue holds projects of both preferences";

    server.setCatchAll([](const Request &request) {
        return Response::bytes(request.pathWithoutQuery().toUtf8(), request.pathWithoutQuery().endsWith(".png")
                                                                         ? "image/png"
                                                                         : "text/plain");
    });
    struct Case
    {
        QString contract;
        QString token;
        std::optional<QString> imageUrl;
        const char *expectedPath;
    } cases[] = {
        {still->contractAddress(), stillToken, QStringLiteral("/still.png"), "/still.png"},
        {still->contractAddress(), stillToken, std::nullopt, "/asset.png"},
        {"chain_net_standard_" + still->contractAddress(), stillToken, QStringLiteral("/still.png"), "/still.png"},
        {live->contractAddress(), liveToken, QStringLiteral("/still.png"), "/asset.png"},
        {QStringLiteral("0xnotincatalogue"), QStringLiteral("1"), QStringLiteral("/still.png"), "/asset.png"},
    };
    for (const Case &c : cases) {
        std::optional<QString> image;
        if (c.imageUrl)
            image = server.url(*c.imageUrl);
        server.clearRequests();
        const Asset asset = await(provider.fetch(makeItem(c.contract, c.token, server.url("/asset.png"), image, true), 0));
        EXPECT_EQ(asset.remoteUrl().text(), server.url(QString::fromUtf8(c.expectedPath))) << c.contract.toStdString();
        EXPECT_EQ(server.requestCount(QString::fromUtf8(c.expectedPath)), 1) << c.contract.toStdString();
    }
}

TEST_F(AssetProviderTest, LocalMediaServerIsTheOnlySourceWhenGiven)
{
    server.setCatchAll([](const Request &request) {
        if (request.pathWithoutQuery().startsWith("/local/0xloc/"))
            return Response::bytes("local", "image/png");
        return Response::withStatus(404);
    });
    seedCache("0xloc", "1", "cached");

    const Asset local = await(provider.fetchAsset("0xloc", "1", UrlText(server.url("/remote.png")), server.qurl("/local"), false, 5));
    EXPECT_EQ(mediaBytes(local), "local");
    EXPECT_EQ(local.remoteUrl().text(), server.url("/local/0xloc/1"));
    EXPECT_EQ(log.count("5 | 🦴 | Fetched asset for from local server."), 1);

    // Each name is one path segment.
    const Asset encoded = await(provider.fetchAsset("0xloc", "a b?c", UrlText(server.url("/remote.png")), server.qurl("/local/"), false, 5));
    EXPECT_EQ(server.requests().constLast().path, "/local/0xloc/a%20b%3Fc");
    EXPECT_EQ(encoded.remoteUrl().text(), server.url("/local/0xloc/a%20b%3Fc"));

    // A failing local server is final: neither the cache nor the remote address is tried.
    EXPECT_EQ(awaitError(provider.fetchAsset("0xother", "1", UrlText(server.url("/remote.png")), server.qurl("/local"), false, 5)),
              QStringLiteral("Failed to fetch asset data from remote URL."));
    EXPECT_EQ(server.requestCount("/remote.png"), 0);
}

TEST_F(AssetProviderTest, GoingAwayWithWorkInFlightEndsItAndNothingCallsBack)
{
    // Slow and streamed answers, so that requests, writes of download files, page edits,
    // cache lookups and saves are under way when the provider goes.
    const QByteArray png = QuillonTest::solidPng(QColor(3, 3, 3));
    Response slow = Response::bytes(png, "image/png");
    slow.delayMs = 20;
    server.route("/slow.png", slow);
    server.route("/streamed.png", Response::stream({{0, png.left(40)}, {10, png.mid(40, 40)}, {10, png.mid(80)}},
                                                   "image/png", false));
    server.route("/page.html", Response::bytes("<script src=\"a.js\"></script><script src=\"b.js\"></script>", "text/html"));
    Response script = Response::bytes("var a = 1;", "text/javascript");
    script.delayMs = 10;
    server.route("/a.js", script);
    server.route("/b.js", script);
    seedCache("0xgo", "cached", png);
    const QString svg = QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(QByteArray("<svg/>").toBase64());

    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        const QString token = QString::number(round);
        const int requestsBefore = server.requestCount();
        auto owner = std::make_unique<AssetProvider>();
        QList<QFuture<Asset>> fetches = {
            owner->fetch(makeItem("0xgo", "slow" + token, server.url("/slow.png")), 0),
            owner->fetch(makeItem("0xgo", "streamed" + token, server.url("/streamed.png")), 0),
            owner->fetch(makeItem("0xgo", "page" + token, server.url("/page.html")), 0),
            owner->fetch(makeItem("0xgo", "cached", server.url("/slow.png")), 0),
            owner->fetch(makeItem("0xgo", "svg", svg), 0),
        };
        fetches.append(QtConcurrent::run([&] {
            return owner->fetch(makeItem("0xgo", "worker" + token, server.url("/slow.png")), 1);
        }).result());
        QFuture<AssetProvider::Download> download = owner->download(server.qurl("/streamed.png"));

        // Each round goes at another point of the work: after none to five requests arrived.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() >= requestsBefore + round % 6; }, 30000));
        owner.reset();

        // Every future ends (done, failed or cancelled), and events that were on their way to
        // the provider find nothing of it.
        for (const QFuture<Asset> &fetch : std::as_const(fetches))
            ASSERT_TRUE(QTest::qWaitFor([&] { return fetch.isFinished(); }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return download.isFinished(); }, 30000));
        if (download.resultCount() > 0) // a finished download's file is the caller's
            FileManager::defaultManager().discardDownload(download.result().temporaryFilePath);
    }
    // The download files of the cut transfers are gone with the provider.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cacheFiles().filter(QStringLiteral(".download-")).isEmpty(); }, 30000))
        << cacheFiles().join(", ").toStdString();
}
