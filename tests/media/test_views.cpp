#include "media/FileManager.h"
#include "media/views/AssetView.h"
#include "media/views/AssetViewModel.h"
#include "media/views/EdgeColour.h"
#include "media/views/ImageChain.h"
#include "media/views/MediaUrlScheme.h"
#include "media/views/MpvVideoItem.h"
#include "media/views/GraphicsPath.h"
#include "media/views/PlaybackWatch.h"
#include "media/views/SvgDocument.h"
#include "support/ImageBytes.h"
#include "support/LogTail.h"
#include "support/MediaCache.h"
#include "support/QStringPrinting.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include <limits>

using namespace CoreAsset;

namespace {

// --- fixtures ---------------------------------------------------------------------

// A media cache in a temporary folder for the tests of this file.
class MediaCache : public QuillonTest::TemporaryMediaCache
{
public:
    Asset save(const QString &token, const QByteArray &bytes, const QString &extension,
               FileType::Identifier kind, const QString &remote = QStringLiteral("https://media.example/a"))
    {
        return QuillonTest::saveToCache(QStringLiteral("0xab12"), token, bytes, extension, kind, remote);
    }
    QString path(const QString &fileName) const
    {
        return QDir(FileManager::defaultManager().requireCacheDirectory()).filePath(fileName);
    }
};

// A 2 x 2 green GIF (Qt writes no GIF files).
const QByteArray tinyGif = QByteArray::fromHex("47494638396102000200f0000000800000000021f90400000000002c00000000020002000002028451003b");

const char *drawing = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10" fill="red"/></svg>)";

} // namespace

// --- SVG pages --------------------------------------------------------------------------

TEST(SvgDocument, WrapsTheFirstDrawingIntoAFullPage)
{
    const struct {
        const char *name;
        QString input;
        QStringList contains;
        QStringList absent;
    } cases[] = {
        {"attributes adjusted",
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 400 300" width="400" height="300" preserveAspectRatio="xMidYMid slice" id="art"><circle r="4"/></svg>)",
         {R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 400 300" width="100%" height="100%" id="art"><circle r="4"></circle></svg>)"},
         {"preserveAspectRatio", "width=\"400\"", "height=\"300\""}},
        {"declaration and comments dropped",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n<svg viewBox=\"0 0 1 1\"><g/></svg>",
         {R"(<svg viewBox="0 0 1 1" width="100%" height="100%"><g></g></svg>)"},
         {"<?xml", "made by hand"}},
        {"first of two drawings; a nested drawing stays",
         R"(<svg id="one"><svg id="inner"></svg></svg><svg id="two"></svg>)",
         {R"(<svg id="one" width="100%" height="100%"><svg id="inner"></svg></svg>)"},
         {"two"}},
        {"no drawing: the style alone", "<p>no drawing here</p>", {}, {"<svg", "no drawing"}},
        {"camel-case names and namespaced attributes survive",
         R"(<svg xmlns:xlink="http://www.w3.org/1999/xlink"><linearGradient id="g"/><foreignObject/><use xlink:href="#g"/></svg>)",
         {"<linearGradient id=\"g\"></linearGradient>", "<foreignObject></foreignObject>", "xlink:href=\"#g\"",
          "xmlns:xlink="},
         {}},
        {"text in the drawing is escaped again",
         R"(<svg><style>a > b { fill: red }</style><text>1 &lt; 2 &amp; 3</text></svg>)",
         {"<style>a &gt; b { fill: red }</style>", "<text>1 &lt; 2 &amp; 3</text>"},
         {}},
    };
    const QString prefix = QStringLiteral("<!DOCTYPE html>\n<html><body><style>") + QLatin1String(svgPageStyle)
        + QStringLiteral("</style>");
    for (const auto &c : cases) {
        const auto page = svgDocument(c.input);
        ASSERT_TRUE(page.has_value()) << c.name;
        EXPECT_TRUE(page->startsWith(prefix)) << c.name << "\n" << page->toStdString();
        EXPECT_TRUE(page->endsWith("</body></html>")) << c.name;
        EXPECT_FALSE(page->contains("<head")) << c.name;
        for (const QString &text : c.contains)
            EXPECT_TRUE(page->contains(text)) << c.name << ": " << text.toStdString() << "\n" << page->toStdString();
        for (const QString &text : c.absent)
            EXPECT_FALSE(page->contains(text)) << c.name << ": " << text.toStdString() << "\n" << page->toStdString();
    }
    EXPECT_EQ(*svgDocument("nothing"), prefix + "</body></html>");
}

TEST(SvgDocument, DeeplyNestedDrawingsAreWrappedWithoutExhaustingTheStack)
{
    const int depth = 200000;
    QString text = QStringLiteral("<svg>");
    text += QStringLiteral("<g>").repeated(depth);
    text += QStringLiteral("</g>").repeated(depth);
    text += QStringLiteral("</svg>");
    const auto page = svgDocument(text);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->count(QStringLiteral("<g>")), depth);
    EXPECT_TRUE(page->endsWith(QStringLiteral("</g></svg></body></html>")));
}

TEST(SvgDocument, BytesMustBeUtf8)
{
    EXPECT_TRUE(svgDocumentFromData(QByteArray(drawing)).has_value());
    EXPECT_TRUE(svgDocumentFromData(QByteArray("<svg><text>caf\xc3\xa9</text></svg>"))->contains(QString::fromUtf8("café")));
    EXPECT_FALSE(svgDocumentFromData(QByteArray("<svg><text>caf\xe9</text></svg>")).has_value());
}

// --- edge colours ---------------------------------------------------------------------

TEST(EdgeColour, CornerPositionsAndColours)
{
    // 4 x 3 image: distinct colour per pixel; the middle of an even width is the right one.
    QImage image(4, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixelColor(x, y, QColor(x * 60, y * 100, 7));
    EXPECT_EQ(cornerPosition(Corner::topCenter, 4, 3), QPoint(2, 0));
    EXPECT_EQ(cornerPosition(Corner::topCorner, 4, 3), QPoint(0, 0));
    EXPECT_EQ(cornerPosition(Corner::bottomCenter, 5, 3), QPoint(2, 2));

    // Whatever the storage layout, the colour read is the pixel's colour.
    for (QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                                  QImage::Format_RGB888, QImage::Format_RGBA8888, QImage::Format_RGBX64}) {
        const QImage converted = image.convertToFormat(format);
        EXPECT_EQ(pixelColor(converted, Corner::topCenter).rgba(), QColor(120, 0, 7).rgba()) << format;
        EXPECT_EQ(pixelColor(converted, Corner::topCorner).rgba(), QColor(0, 0, 7).rgba()) << format;
        EXPECT_EQ(pixelColor(converted, Corner::bottomCenter).rgba(), QColor(120, 200, 7).rgba()) << format;
    }
    // A palette image too.
    QImage grey(3, 1, QImage::Format_Grayscale8);
    grey.fill(QColor(90, 90, 90));
    EXPECT_EQ(pixelColor(grey, Corner::topCenter).rgb(), QColor(90, 90, 90).rgb());
}

TEST(EdgeColour, TransparentAndUnreadablePixels)
{
    QImage clear(2, 2, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    EXPECT_EQ(pixelColor(clear, Corner::topCorner).alpha(), 0);
    EXPECT_EQ(pixelColor(QImage(), Corner::topCenter), QColor(Qt::white));
    EXPECT_EQ(pixelColor(QImage(0, 5, QImage::Format_ARGB32), Corner::bottomCenter), QColor(Qt::white));
}

TEST(EdgeColour, SplitBackgroundExceptAtUprightAngles)
{
    const struct { double angle; bool split; } cases[] = {
        {0, false}, {180, false}, {-0.0, false}, {90, true}, {270, true}, {45, true}, {360, true}, {-180, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(edgeBackgroundIsSplit(c.angle), c.split) << c.angle;
}

// --- view choice ----------------------------------------------------------------------

TEST(AssetView, ChoiceByKindAndContent)
{
    MediaCache cache;
    const QByteArray png = QuillonTest::solidPng(Qt::blue, 8, 6);
    const QByteArray gif = tinyGif;

    const Asset video = cache.save("1", "not really a video", "mp4", FileType::Identifier::video);
    const Asset page = cache.save("2", "<html><body>hi</body></html>", "html", FileType::Identifier::html,
                                  "https://art.example/page.html?a=1&b=2#top");
    const Asset plainPage = cache.save("3", "<html></html>", "html", FileType::Identifier::html, "https://art.example/p");
    const Asset animation = cache.save("4", gif, "gif", FileType::Identifier::image);
    const Asset brokenGif = cache.save("5", "GIF89a but not really", "gif", FileType::Identifier::image);
    const Asset svg = cache.save("6", drawing, "svg", FileType::Identifier::image);
    const Asset latin1Svg = cache.save("7", "<svg><text>caf\xe9</text></svg>", "svg", FileType::Identifier::image);
    const Asset still = cache.save("8", png, "png", FileType::Identifier::image);
    const Asset unknownImage = cache.save("9", png, "bin", FileType::Identifier::unknown);
    const Asset unknownText = cache.save("10", "just text", "txt", FileType::Identifier::unknown);
    const Asset gone = cache.save("11", png, "png", FileType::Identifier::image);
    const Asset goneVideo = cache.save("12", "x", "mp4", FileType::Identifier::video);
    const Asset gonePage = cache.save("13", "x", "html", FileType::Identifier::html);
    QFile::remove(cache.path("0xab12_11.png"));
    QFile::remove(cache.path("0xab12_12.mp4"));
    QFile::remove(cache.path("0xab12_13.html"));

    const QUrl placeholder = placeholderUrl();
    const struct {
        const char *name;
        Asset asset;
        ViewKind kind;
        QUrl source;
    } cases[] = {
        {"video", video, ViewKind::player, QUrl::fromLocalFile(cache.path("0xab12_1.mp4"))},
        {"page keeps the remote query", page, ViewKind::web,
         QUrl("quillon-media://page-" + MediaScheme::hostKey("0xab12_2.html") + "/0xab12_2.html?a=1&b=2")},
        {"page without query", plainPage, ViewKind::web,
         QUrl("quillon-media://page-" + MediaScheme::hostKey("0xab12_3.html") + "/0xab12_3.html")},
        {"gif", animation, ViewKind::gif, QUrl::fromLocalFile(cache.path("0xab12_4.gif"))},
        {"gif that does not decode", brokenGif, ViewKind::still, placeholder},
        {"svg", svg, ViewKind::svg, QUrl("quillon-media://svg-" + MediaScheme::hostKey("0xab12_6.svg") + "/0xab12_6.svg")},
        {"svg that is not UTF-8", latin1Svg, ViewKind::still, placeholder},
        {"png", still, ViewKind::still, QUrl::fromLocalFile(cache.path("0xab12_8.png"))},
        {"unknown kind that decodes", unknownImage, ViewKind::still, QUrl::fromLocalFile(cache.path("0xab12_9.bin"))},
        {"unknown kind that does not decode", unknownText, ViewKind::still, placeholder},
        {"missing image", gone, ViewKind::still, placeholder},
        {"missing video", goneVideo, ViewKind::still, placeholder},
        {"missing page", gonePage, ViewKind::still, placeholder},
        {"placeholder", placeholderAsset(), ViewKind::still, placeholder},
    };
    for (const auto &c : cases) {
        const AssetViewChoice choice = assetView(c.asset, ContentMode::fill, false);
        EXPECT_EQ(choice.kind, c.kind) << c.name;
        EXPECT_EQ(choice.source, c.source) << c.name << ": " << choice.source.toString().toStdString();
        EXPECT_FALSE(choice.liveLoad) << c.name;
    }

    // The content mode reaches the video and the still image; the light mode the video and the page.
    EXPECT_EQ(assetView(video, ContentMode::fill, true).contentMode, ContentMode::fill);
    EXPECT_TRUE(assetView(video, ContentMode::fit, true).lightMode);
    EXPECT_TRUE(assetView(page, ContentMode::fit, true).lightMode);
    EXPECT_EQ(assetView(still, ContentMode::fill, false).contentMode, ContentMode::fill);
    EXPECT_EQ(assetView(gone, ContentMode::fill, false).contentMode, ContentMode::fill);
}

TEST(AssetView, LivePagesOnlyOverAllowedTransports)
{
    const AssetViewChoice live = liveWebView(QUrl("https://art.example/live?x=1"), true);
    EXPECT_EQ(live.kind, ViewKind::web);
    EXPECT_TRUE(live.liveLoad);
    EXPECT_TRUE(live.lightMode);
    EXPECT_EQ(live.source, QUrl("https://art.example/live?x=1"));
    EXPECT_EQ(liveWebView(QUrl("http://127.0.0.1:8080/p"), false).kind, ViewKind::web);
    for (const char *refused : {"file:///etc/passwd", "http://art.example/p", "data:text/html,<p>x</p>",
                                "javascript:alert(1)", "quillon-media://page-0/x.html", ""}) {
        const AssetViewChoice choice = liveWebView(QUrl(refused), false);
        EXPECT_EQ(choice.kind, ViewKind::still) << refused;
        EXPECT_EQ(choice.source, placeholderUrl()) << refused;
    }
}

TEST(AssetView, PageNavigationPolicy)
{
    const struct { const char *url; bool allowed; } cases[] = {
        {"https://art.example/", true},
        {"http://localhost:9000/", true},
        {"http://art.example/", false},
        {"quillon-media://page-902238b069957bb39cd57e9de508acdf/0xab_1.html", true},
        {"about:blank", true},
        {"about:srcdoc", true},
        {"about:config", false},
        {"file:///home/user/.ssh/id_rsa", false},
        {"data:text/html,hi", false},
        {"ftp://files.example/", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isAllowedPageUrl(QUrl(c.url)), c.allowed) << c.url;
}

TEST(AssetView, ExtendedBackgroundSamplesTheImageOrThePlaceholder)
{
    MediaCache cache;
    QImage image(10, 4, QImage::Format_RGB32);
    image.fill(Qt::black);
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    image.setPixelColor(5, 0, QColor(0, 255, 0));
    image.setPixelColor(5, 3, QColor(0, 0, 255));
    const Asset asset = cache.save("20", QuillonTest::encodeImage(image), "png", FileType::Identifier::image);

    const AssetViewChoice corner = extendedBackgroundImage(asset, Corner::topCorner, Corner::bottomCenter);
    EXPECT_EQ(corner.kind, ViewKind::extendedBackground);
    EXPECT_EQ(corner.source, QUrl::fromLocalFile(cache.path("0xab12_20.png")));
    EXPECT_EQ(corner.topColor, QColor(255, 0, 0));
    EXPECT_EQ(corner.bottomColor, QColor(0, 0, 255));
    EXPECT_EQ(extendedBackgroundImage(asset, Corner::topCenter, Corner::bottomCenter).topColor, QColor(0, 255, 0));

    QFile::remove(cache.path("0xab12_20.png"));
    const AssetViewChoice fallback = extendedBackgroundImage(asset, Corner::topCorner, Corner::bottomCenter);
    EXPECT_EQ(fallback.source, placeholderUrl());
    EXPECT_EQ(fallback.topColor, pixelColor(assetImage(placeholderAsset()), Corner::topCorner));
}

TEST(ImageChain, FallsBackToThePlaceholder)
{
    MediaCache cache;
    const QImage placeholder = assetImage(placeholderAsset());
    ASSERT_FALSE(placeholder.isNull());
    EXPECT_EQ(placeholderAsset().fileType(), FileType("png", FileType::Identifier::image));
    EXPECT_EQ(placeholderAsset().localUrl(), placeholderAsset().remoteUrl());

    const Asset asset = cache.save("30", QuillonTest::solidPng(Qt::red, 3, 2), "png", FileType::Identifier::image);
    EXPECT_EQ(assetImage(asset).size(), QSize(3, 2));
    QFile::remove(cache.path("0xab12_30.png"));
    EXPECT_EQ(assetImage(asset), placeholder);
    // A local URL never reaches outside the cache folder, however it is written.
    const Asset outside(FileType("png", FileType::Identifier::image), Platform::UrlText("https://x.example/a.png"),
                        Platform::UrlText("../../etc/passwd"));
    EXPECT_EQ(assetImageUrl(outside), placeholderUrl());
}

// --- the page scheme --------------------------------------------------------------------

// A URL of our scheme whose host is the key of `keyOf` and whose path is `path`.
static QUrl schemeUrl(const char *hostPrefix, const QString &keyOf, const QByteArray &path)
{
    return QUrl(QStringLiteral("quillon-media://") + QLatin1String(hostPrefix) + MediaScheme::hostKey(keyOf)
                + QLatin1Char('/') + QString::fromLatin1(path));
}

TEST(MediaScheme, ServesEachPageItsOwnFileAndNothingElse)
{
    MediaCache cache;
    cache.save("1", "<html></html>", "html", FileType::Identifier::html);
    cache.save("2", drawing, "svg", FileType::Identifier::image);
    cache.save("3", "<html></html>", "html", FileType::Identifier::html);
    const QString page = cache.path("0xab12_1.html");
    const QString svg = cache.path("0xab12_2.svg");
    const QUrl pageUrl = schemeUrl("page-", "0xab12_1.html", "0xab12_1.html");
    const QUrl pageOrigin = QUrl("quillon-media://page-" + MediaScheme::hostKey("0xab12_1.html"));
    const QUrl svgUrl = schemeUrl("svg-", "0xab12_2.svg", "0xab12_2.svg");

    const auto served = MediaScheme::resolve(QUrl(pageUrl.toString() + "?a=1"));
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->filePath, page);
    EXPECT_EQ(served->mimeType, "text/html");
    EXPECT_FALSE(served->wrapSvg);

    const auto wrapped = MediaScheme::resolve(svgUrl);
    ASSERT_TRUE(wrapped.has_value());
    EXPECT_EQ(wrapped->filePath, svg);
    EXPECT_TRUE(wrapped->wrapSvg);
    EXPECT_TRUE(wrapped->mimeType.startsWith("text/html"));

    // The page itself may read its own file again (a reload, a request of its own).
    EXPECT_TRUE(MediaScheme::resolve(pageUrl, "GET", pageOrigin).has_value());

    const struct { const char *name; QUrl url; QByteArray method; QUrl initiator; } refused[] = {
        {"missing file", schemeUrl("page-", "0xab12_9.html", "0xab12_9.html"), "GET", {}},
        {"host of another file", schemeUrl("page-", "0xab12_3.html", "0xab12_1.html"), "GET", {}},
        {"one host for all pages", QUrl("quillon-media://cache/0xab12_1.html"), "GET", {}},
        {"host without prefix", QUrl("quillon-media://" + MediaScheme::hostKey("0xab12_1.html") + "/0xab12_1.html"), "GET", {}},
        {"parent folder", schemeUrl("page-", "../../etc/passwd", "..%2F..%2Fetc%2Fpasswd"), "GET", {}},
        {"dot dot", schemeUrl("page-", "..", ".."), "GET", {}},
        {"sub path", schemeUrl("page-", "sub/0xab12_1.html", "sub/0xab12_1.html"), "GET", {}},
        {"absolute path", schemeUrl("page-", page, QUrl::toPercentEncoding(page)), "GET", {}},
        {"svg host for a page", schemeUrl("svg-", "0xab12_1.html", "0xab12_1.html"), "GET", {}},
        {"other scheme", QUrl("file://" + page), "GET", {}},
        {"post", pageUrl, "POST", {}},
        {"user info", QUrl("quillon-media://me@page-" + MediaScheme::hostKey("0xab12_1.html") + "/0xab12_1.html"), "GET", {}},
        {"port", QUrl("quillon-media://page-" + MediaScheme::hostKey("0xab12_1.html") + ":81/0xab12_1.html"), "GET", {}},
        {"asked by a remote page", pageUrl, "GET", QUrl("https://evil.example")},
        {"asked by another cached page", pageUrl, "GET", QUrl("quillon-media://page-" + MediaScheme::hostKey("0xab12_3.html"))},
        {"asked by an SVG page", pageUrl, "GET", QUrl("quillon-media://svg-" + MediaScheme::hostKey("0xab12_2.svg"))},
        {"asked by an opaque origin", pageUrl, "GET", QUrl("null")},
        {"another item's page at its own origin", schemeUrl("page-", "0xab12_3.html", "0xab12_3.html"), "GET", pageOrigin},
        {"its own record", schemeUrl("page-", "0xab12_1", "0xab12_1"), "GET", pageOrigin},
        {"its own record under its own host", schemeUrl("page-", "0xab12_1.html", "0xab12_1"), "GET", pageOrigin},
    };
    for (const auto &c : refused)
        EXPECT_FALSE(MediaScheme::resolve(c.url, c.method, c.initiator).has_value()) << c.name;
}

TEST(MediaScheme, PageUrlsCarryTheRemoteQueryOnly)
{
    // Each file has its own host: the first 128 bits of the SHA-256 of its name, in hex.
    EXPECT_EQ(MediaScheme::cachedPageUrl("0xab_1.html", QUrl("https://a.example/p?seed=12&x=%20y#frag")).toString(QUrl::FullyEncoded),
              "quillon-media://page-902238b069957bb39cd57e9de508acdf/0xab_1.html?seed=12&x=%20y");
    EXPECT_EQ(MediaScheme::cachedPageUrl("0xab_1.html", QUrl("https://a.example/p")).toString(),
              "quillon-media://page-902238b069957bb39cd57e9de508acdf/0xab_1.html");
    EXPECT_EQ(MediaScheme::svgPageUrl("tz_KT1abc_5.svg").toString(),
              "quillon-media://svg-78b3efe90f441b9bb96f8f5b594d887f/tz_KT1abc_5.svg");
}

// --- load reports and the view model ----------------------------------------------------

TEST(WebPageController, WhichLoadingStatesReport)
{
    using Info = QWebEngineLoadingInfo;
    const struct { int status; int domain; bool failures; bool reports; } cases[] = {
        {Info::LoadSucceededStatus, Info::NoErrorDomain, true, true},
        {Info::LoadSucceededStatus, Info::NoErrorDomain, false, true},
        {Info::LoadFailedStatus, Info::HttpStatusCodeDomain, true, true},   // committed error page
        {Info::LoadFailedStatus, Info::HttpStatusCodeDomain, false, false}, // SVG pages report no failure
        {Info::LoadFailedStatus, Info::ConnectionErrorDomain, true, false}, // before commit
        {Info::LoadFailedStatus, Info::DnsErrorDomain, true, false},
        {Info::LoadFailedStatus, Info::CertificateErrorDomain, true, false},
        {Info::LoadFailedStatus, Info::InternalErrorDomain, true, false},
        {Info::LoadStartedStatus, Info::NoErrorDomain, true, false},
        {Info::LoadStoppedStatus, Info::NoErrorDomain, true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WebPageController::schedulesReport(c.status, c.domain, c.failures), c.reports)
            << c.status << " " << c.domain << " " << c.failures;
}

TEST(WebPageController, EachFinishReportsOnceAfterTheDelayWhileTheViewLives)
{
    QObject view;
    auto *controller = new WebPageController(&view);
    controller->setReportDelay(20);
    QSignalSpy reports(controller, &WebPageController::loadReported);

    controller->loadingChanged(QWebEngineLoadingInfo::LoadSucceededStatus, QWebEngineLoadingInfo::NoErrorDomain, &view);
    controller->loadingChanged(QWebEngineLoadingInfo::LoadSucceededStatus, QWebEngineLoadingInfo::NoErrorDomain, &view);
    EXPECT_EQ(reports.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count() >= 2; }, 30000));
    QTest::qWait(50);
    EXPECT_EQ(reports.count(), 2);
    EXPECT_EQ(reports.at(0).at(0).value<QObject *>(), &view);

    // A report still pending when its view goes away never fires.
    auto *shortLived = new QObject;
    auto *doomed = new WebPageController(shortLived);
    doomed->setReportDelay(20);
    bool fired = false;
    QObject::connect(doomed, &WebPageController::loadReported, [&] { fired = true; });
    doomed->loadingChanged(QWebEngineLoadingInfo::LoadSucceededStatus, QWebEngineLoadingInfo::NoErrorDomain, shortLived);
    delete shortLived;
    QTest::qWait(80);
    EXPECT_FALSE(fired);
}

TEST(WebPageController, OnlyALiveLoadWhoseDocumentHasNotArrivedInTimeIsStopped)
{
    using Info = QWebEngineLoadingInfo;
    // Console lines among the loading states: the document mark, and a line of the page's own.
    constexpr int documentMark = -1;
    constexpr int pageLine = -2;
    const struct { const char *name; bool live; QList<int> statuses; bool stopped; } cases[] = {
        {"live load without an answer", true, {Info::LoadStartedStatus}, true},
        {"live load whose document arrived", true, {Info::LoadStartedStatus, documentMark}, false},
        {"live load with only a line of the page's own", true, {Info::LoadStartedStatus, pageLine}, true},
        {"a new load after a document arrived", true,
         {Info::LoadStartedStatus, documentMark, Info::LoadSucceededStatus, Info::LoadStartedStatus}, true},
        {"live load that succeeded", true, {Info::LoadStartedStatus, Info::LoadSucceededStatus}, false},
        {"live load that failed", true, {Info::LoadStartedStatus, Info::LoadFailedStatus}, false},
        {"live load that was stopped", true, {Info::LoadStartedStatus, Info::LoadStoppedStatus}, false},
        {"a new load after a finished one", true, {Info::LoadStartedStatus, Info::LoadSucceededStatus, Info::LoadStartedStatus}, true},
        {"cached page", false, {Info::LoadStartedStatus}, false},
    };
    for (const auto &c : cases) {
        QObject view;
        auto *controller = new WebPageController(&view);
        controller->setLiveLoad(c.live);
        controller->setLoadTimeout(20);
        controller->setReportDelay(10);
        QSignalSpy stops(controller, &WebPageController::stopRequested);
        for (int status : c.statuses) {
            if (status == documentMark)
                controller->consoleMessage(QWebEnginePage::InfoMessageLevel, WebPageController::documentMark(), 1, {});
            else if (status == pageLine)
                controller->consoleMessage(QWebEnginePage::InfoMessageLevel, QStringLiteral("loading..."), 1, {});
            else
                controller->loadingChanged(status, Info::NoErrorDomain, &view);
        }
        if (c.stopped) {
            EXPECT_TRUE(stops.wait(30000)) << c.name;
        } else {
            QTest::qWait(100);
            EXPECT_EQ(stops.count(), 0) << c.name;
        }
    }
    EXPECT_EQ(WebPageController().loadTimeout(), 60000);
}

TEST(WebPageController, EndedRendererIsLoggedAndLoadsAgainOnceThenThePlaceholderShows)
{
    QObject view;
    auto *controller = new WebPageController(&view);
    QSignalSpy reloads(controller, &WebPageController::reloadRequested);
    QSignalSpy placeholder(controller, &WebPageController::showsPlaceholderChanged);
    QuillonTest::LogTail log;
    const QUrl page(QStringLiteral("https://user:secret@art.example/work.html?seed=4#top"));

    controller->renderProcessTerminated(QWebEnginePage::CrashedTerminationStatus, 11, page);
    // The view takes the new load only after it has dealt with the ended renderer.
    EXPECT_EQ(reloads.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloads.count() == 1; }, 30000));
    EXPECT_FALSE(controller->showsPlaceholder());
    EXPECT_EQ(placeholder.count(), 0);

    controller->renderProcessTerminated(QWebEnginePage::KilledTerminationStatus, 9, page);
    EXPECT_TRUE(controller->showsPlaceholder());
    EXPECT_EQ(placeholder.count(), 1);
    QTest::qWait(50);
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_EQ(log.lines(),
              (QStringList{QStringLiteral("G | ⚠️ | Web page https://art.example/work.html: its renderer process ended "
                                          "(it crashed, exit code 11); loading the page again"),
                           QStringLiteral("G | 🛑 | Web page https://art.example/work.html: its renderer process ended "
                                          "(it was killed, exit code 9); showing the placeholder")}));

    const struct { int status; const char *reason; } reasons[] = {
        {QWebEnginePage::NormalTerminationStatus, "it exited"},
        {QWebEnginePage::AbnormalTerminationStatus, "it failed"},
        {QWebEnginePage::CrashedTerminationStatus, "it crashed"},
        {QWebEnginePage::KilledTerminationStatus, "it was killed"},
        {7, "unknown reason 7"},
    };
    for (const auto &r : reasons)
        EXPECT_EQ(WebPageController::terminationReason(r.status), QString::fromLatin1(r.reason));
}

// A page's console lines end up in the log: each is quoted as it is, placeholders such as
// "%1" included, and cut past the bound.
TEST(WebPageController, APagesConsoleLineIsQuotedAsItIsAndCutPastTheBound)
{
    static QStringList written;
    written.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &message) {
            if (QByteArrayView(context.category) == "js")
                written.append(message);
        });
    const QString longLine(100'000, QLatin1Char('c'));
    WebPageController controller;
    controller.consoleMessage(QWebEnginePage::WarningMessageLevel, QStringLiteral("Loaded %1 a%2Fb"), 3,
                              QStringLiteral("https://art.example/work.js"));
    controller.consoleMessage(QWebEnginePage::ErrorMessageLevel, longLine, 4, QStringLiteral("https://art.example/work.js"));
    qInstallMessageHandler(previous);
    EXPECT_EQ(written, (QStringList{QStringLiteral("Loaded %1 a%2Fb"),
                                    longLine.left(200) + QString::fromUtf8("\xE2\x80\xA6 (cut; 100000 characters in all)")}));
}

TEST(WebPageController, LightModeLineFromTheScriptsOutcome)
{
    const struct { const char *name; QVariant result; QString line; } cases[] = {
        {"ran", QVariantMap{{"thrown", false}}, "nil"},
        {"threw", QVariantMap{{"thrown", true}, {"error", "TypeError: document.body is null"}},
         "Optional(A JavaScript exception occurred: TypeError: document.body is null)"},
        {"threw a text with line breaks", QVariantMap{{"thrown", true}, {"error", "a\nb\u2028c\td"}},
         "Optional(A JavaScript exception occurred: a b c d)"},
        {"threw a long text", QVariantMap{{"thrown", true}, {"error", QString(500, 'x')}},
         "Optional(A JavaScript exception occurred: " + QString(200, 'x') + ")"},
        {"did not run", QVariant(), "Optional(The script did not run)"},
        {"something else", QVariant(42), "Optional(The script did not run)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WebPageController::lightModeLine(c.result), c.line) << c.name;
    // The page runs the script itself, unchanged, inside the wrapper that tells its outcome.
    EXPECT_TRUE(WebPageController::reportingLightModeScript().contains(
        "(function() { document.body.style.background='transparent'; })();"));
}

TEST(AssetViewModel, EqualChoicesChangeNothingAndRebuildAnnouncesAgain)
{
    AssetViewModel model;
    QSignalSpy changed(&model, &AssetViewModel::choiceChanged);
    EXPECT_EQ(model.kindName(), "none");
    model.rebuild();
    EXPECT_EQ(changed.count(), 0);

    AssetViewChoice still;
    still.kind = ViewKind::still;
    still.source = QUrl("file:///a.png");
    still.contentMode = ContentMode::fill;
    model.setChoice(still);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.kindName(), "still");
    EXPECT_TRUE(model.fill());
    model.setChoice(still);
    EXPECT_EQ(changed.count(), 1);
    model.rebuild();
    EXPECT_EQ(changed.count(), 2);
    model.clear();
    EXPECT_EQ(model.kindName(), "none");
    EXPECT_EQ(changed.count(), 3);

    model.setRotationAngle(90);
    EXPECT_TRUE(model.splitBackground());
    model.setRotationAngle(180);
    EXPECT_FALSE(model.splitBackground());
}

TEST(PlaybackWatch, RebuildsAStalledOrFailedPlayerThenGivesUp)
{
    using Verdict = PlaybackWatch::Verdict;
    PlaybackWatch watch(5000, 2);
    watch.started(0);
    // Nothing open yet, then playing: the position moves, frames are drawn.
    EXPECT_EQ(watch.sample(1000, std::nullopt, 0, true), Verdict::fine);
    EXPECT_EQ(watch.sample(2000, 0.5, 10, true), Verdict::fine);
    // At the loop point the position goes back: that is progress too.
    EXPECT_EQ(watch.sample(3000, 0.0, 20, true), Verdict::fine);
    // Position and frames both stand for the stall timeout, in a file of unknown length: rebuild.
    EXPECT_EQ(watch.sample(7000, 0.0, 20, true), Verdict::fine);
    EXPECT_EQ(watch.sample(8000, 0.0, 20, true), Verdict::rebuild);
    EXPECT_EQ(watch.failures(), 1);

    // Time off screen never counts as a stall.
    watch.started(20000);
    EXPECT_EQ(watch.sample(40000, std::nullopt, 0, false), Verdict::fine);
    EXPECT_EQ(watch.sample(44000, std::nullopt, 0, true), Verdict::fine);
    // A file that cannot be played fails at once; one failure too many gives up.
    EXPECT_EQ(watch.failed(), Verdict::rebuild);
    EXPECT_EQ(watch.failures(), 2);
    EXPECT_EQ(watch.failed(), Verdict::giveUp);

    // A player that then plays a whole stall timeout has its earlier failures forgotten.
    PlaybackWatch recovering(5000, 2);
    recovering.started(0);
    EXPECT_EQ(recovering.failed(), Verdict::rebuild);
    EXPECT_EQ(recovering.failed(), Verdict::rebuild);
    recovering.started(100);
    for (qint64 t = 1000; t <= 7000; t += 1000)
        EXPECT_EQ(recovering.sample(t, t / 1000.0, quint64(t), true), Verdict::fine);
    EXPECT_EQ(recovering.failures(), 0);
    EXPECT_EQ(recovering.failed(), Verdict::rebuild);
}

TEST(PlaybackWatch, AFileExplainsAPauseUpToItsDurationButNoLonger)
{
    // A player draws and moves its position only when a frame is due: a clip may hold a
    // frame as long as it lasts. Stall timeout 5 s; the last progress is at 1 s.
    using Verdict = PlaybackWatch::Verdict;
    const double day = 24 * 3600.0;
    const struct
    {
        const char *name;
        std::optional<double> duration;
        qint64 pause;
        Verdict verdict;
    } cases[] = {
        {"length unknown, just under the timeout", std::nullopt, 4999, Verdict::fine},
        {"length unknown, the timeout", std::nullopt, 5000, Verdict::rebuild},
        {"two frames held 9 s each, within the first", 18.0, 8999, Verdict::fine},
        {"two frames held 9 s each, a whole loop and the timeout less 1 ms", 18.0, 22999, Verdict::fine},
        {"two frames held 9 s each, stuck past its length and the timeout", 18.0, 23000, Verdict::rebuild},
        {"a 40 ms clip, just under its length and the timeout", 0.04, 5039, Verdict::fine},
        {"a 40 ms clip, stuck for its length and the timeout", 0.04, 5040, Verdict::rebuild},
        {"a length that is no number", std::numeric_limits<double>::quiet_NaN(), 5000, Verdict::rebuild},
        {"an endless length", std::numeric_limits<double>::infinity(), 5000, Verdict::rebuild},
        {"a negative length", -18.0, 5000, Verdict::rebuild},
        {"a length of a year excuses a day", 365 * day, qint64(day * 1000) + 4999, Verdict::fine},
        {"a length of a year excuses no more than a day", 365 * day, qint64(day * 1000) + 5000, Verdict::rebuild},
    };
    for (const auto &c : cases) {
        PlaybackWatch watch(5000, 3);
        watch.started(0);
        EXPECT_EQ(watch.sample(1000, 0.0, 1, true, c.duration), Verdict::fine) << c.name;
        // The length stays known when a later sample has none.
        EXPECT_EQ(watch.sample(1000 + c.pause, 0.0, 1, true), c.verdict) << c.name;
    }

    // A slow clip plays on: each new frame is progress, and nothing is ever rebuilt.
    PlaybackWatch slow(5000, 3);
    slow.started(0);
    for (qint64 t = 500; t <= 120000; t += 500)
        ASSERT_EQ(slow.sample(t, double(t / 9000 % 2 * 9), quint64(t / 9000), true, 18.0), Verdict::fine) << t;
    EXPECT_EQ(slow.failures(), 0);
}

TEST(GraphicsPath, SettingFirstThenTheQuickBackendThenTheRenderer)
{
    const struct {
        const char *setting, *quickBackend, *renderer;
        GraphicsPath path;
        bool probes;
    } cases[] = {
        {"software", "", "AMD Radeon RX 6600", GraphicsPath::software, false},
        {"opengl", "software", "llvmpipe (LLVM 15.0.6, 256 bits)", GraphicsPath::openGL, false},
        {" OpenGL ", "", "", GraphicsPath::openGL, false},
        {"auto", "software", "AMD Radeon RX 6600", GraphicsPath::software, false},
        {"auto", "", "llvmpipe (LLVM 15.0.6, 256 bits)", GraphicsPath::software, true},
        {"auto", "", "softpipe", GraphicsPath::software, true},
        {"", "", "Mesa X11 swrast", GraphicsPath::software, true},
        {"auto", "", "", GraphicsPath::software, true},
        {"auto", "", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", GraphicsPath::openGL, true},
        {"vulkan", "", "NVIDIA GeForce GTX 1060/PCIe/SSE2", GraphicsPath::openGL, true},
    };
    for (const auto &c : cases) {
        bool probed = false;
        const GraphicsChoice choice = decideGraphicsPath(QString::fromUtf8(c.setting), QString::fromUtf8(c.quickBackend), [&] {
            probed = true;
            return QString::fromUtf8(c.renderer);
        });
        EXPECT_EQ(choice.path, c.path) << c.setting << " / " << c.renderer;
        EXPECT_EQ(probed, c.probes) << c.setting << " / " << c.renderer;
        EXPECT_FALSE(choice.reason.isEmpty());
    }
    EXPECT_TRUE(isSoftwareRasteriser(QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)")));
    EXPECT_FALSE(isSoftwareRasteriser(QStringLiteral("Mesa Intel(R) Xe Graphics (TGL GT2)")));
}
