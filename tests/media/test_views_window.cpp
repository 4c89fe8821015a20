// The media views on screen: each kind of media shows, upright and turned a quarter,
// checked by the colours of a few points of a screenshot.
#include "ui/ViewsWindowSupport.h"

#include "media/FileManager.h"
#include "media/views/AssetView.h"
#include "media/views/AssetViewModel.h"
#include "media/views/ImageChain.h"
#include "media/views/MediaQml.h"
#include "media/views/MediaUrlScheme.h"
#include "support/HttpTestServer.h"
#include "support/ImageBytes.h"
#include "support/LogTail.h"
#include "support/MediaCache.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

using namespace CoreAsset;
using ViewsTest::Probe;

namespace {

// The probe colours are pure primaries and black, so a probe can only match where the media or the
// window's own black background truly shows.
const QColor red(255, 0, 0);
const QColor blue(0, 0, 255);
const QColor black(0, 0, 0);

// A 640 x 360 black window with one asset view, laid out as the item view lays media out:
// in the area's turned shape at a quarter turn, centred, turned about its centre.
const QByteArray windowQml = R"(
import QtQuick
import QtQuick.Window
import Quillon.Media 1.0
import "qrc:/quillon/media/qml"
Window {
    width: 640; height: 360; color: "black"
    property real angle: testAngle
    Item {
        id: area
        anchors.fill: parent
        AssetView {
            model: testModel
            readonly property bool swapped: angle === 90 || angle === 270
            width: swapped ? area.height : area.width
            height: swapped ? area.width : area.height
            x: (area.width - width) / 2
            y: (area.height - height) / 2
            rotation: angle
            onPageLoaded: function(webView) { testReports.push(webView) }
        }
    }
    property var testReports: []
}
)";

// Every test gets a fresh temporary directory for files it generates, and saves its assets into
// the media cache under one shared prefix with a per-test token. Tests that save the same token
// overwrite each other's cache entry.
class MediaViewsWindow : public ::testing::Test
{
protected:
    // Runs once per suite, before any test, so that the QML in windowQml can import the media
    // types.
    static void SetUpTestSuite() { registerQmlTypes(); }

    // Stops the test before any file is written if the temporary directory could not be created.
    void SetUp() override
    {
        ASSERT_TRUE(m_media.isValid());
    }

    // Tokens must differ between assets within one test. Cache records are named prefix_token, so
    // token "21" gives the record "0xfeed_21" that a later test probes for. Only live-page tests
    // pass a remote address with a query.
    Asset save(const QString &token, const QByteArray &bytes, const QString &extension, FileType::Identifier kind,
               const QString &remote = QStringLiteral("https://art.example/media"))
    {
        return QuillonTest::saveToCache(QStringLiteral("0xfeed"), token, bytes, extension, kind, remote);
    }

    // Holds generated source files such as GIFs and videos, and the local file that pages must not
    // reach. It is removed when the fixture is destroyed.
    QTemporaryDir m_media;
};

// One asset view shown at an angle (written into the window's QML).
struct Shown
{
    // Held through a unique_ptr so the model keeps one address while Shown is moved out of show(),
    // because the window's QML refers to it as testModel. Members are destroyed in reverse order,
    // so the window member goes before the model.
    std::unique_ptr<AssetViewModel> model;
    ViewsTest::QmlWindow window;
};

// Shows the choice in a window of its own; `prepare` sets the model up before its first load.
Shown show(const AssetViewChoice &choice, double angle, const std::function<void(AssetViewModel &)> &prepare = {})
{
    // Settings applied by `prepare` run before setChoice and before the window exists, so limits
    // such as the live-load timeout are in place for the very first load.
    Shown shown;
    shown.model = std::make_unique<AssetViewModel>();
    if (prepare)
        prepare(*shown.model);
    shown.model->setChoice(choice);
    // The angle is spliced into the QML text instead of being set as a property.
    // QByteArray::number(90.0) gives "90", so `angle === 90` holds and the view takes the swapped
    // shape.
    QByteArray qml = windowQml;
    qml.replace("testAngle", QByteArray::number(angle));
    // The model is exposed to QML as testModel. If the QML fails to load, shown.window.window is
    // null and the errors text says why, which callers check before probing.
    shown.window = ViewsTest::makeWindow(qml, {{"testModel", shown.model.get()}});
    return shown;
}

// Builds a new window for each call, so a check never sees frames left over from an earlier one.
// The timeout covers the whole wait for all probes to match at once.
void expectShows(const AssetViewChoice &choice, double angle, const QList<Probe> &probes, const QString &name,
                 int timeoutMs = 60000)
{
    // A null window asserts and returns from this helper only. The calling test goes on to its
    // next check.
    Shown shown = show(choice, angle);
    ASSERT_TRUE(shown.window.window) << shown.window.errors.toStdString();
    QImage screenshot;
    QString why;
    const bool ok = ViewsTest::waitForProbes(shown.window.window, probes, timeoutMs, &screenshot, &why);
    // The screenshot is kept whether or not the probes matched, named by the test and the
    // whole-number angle, for example "still-90".
    ViewsTest::keepScreenshot(screenshot, name + QStringLiteral("-") + QString::number(int(angle)));
    EXPECT_TRUE(ok) << name.toStdString() << " at " << angle << ": " << why.toStdString();
}

// Left half red, right half blue: upright the left of the window is red; turned a quarter
// clockwise the picture stands in the middle with red at the top.
const QList<Probe> uprightSplit = {{{80, 180}, red}, {{560, 180}, blue}};
// At 90 degrees the view is 360 wide and 640 tall, at x = 140 and y = -140, turned about its
// centre so that it covers the 640 x 360 window. A 16:9 picture fitted to 360 wide is about 202
// high; once turned it is about 202 wide, x ≈ 219 to 421, with its left (red) half at the top. So
// (320, 60) is red, (320, 300) is blue, and x = 40 and 600 fall on bare black window.
const QList<Probe> turnedSplit = {{{320, 60}, red}, {{320, 300}, blue}, {{40, 180}, black}, {{600, 180}, black}};

// The right half takes width - width / 2 columns, so odd widths still fill the image. For width
// 33, columns 0 to 15 are red and columns 16 to 32 are blue.
QImage splitPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, red);
    painter.fillRect(width / 2, 0, width - width / 2, height, blue);
    return image;
}


} // namespace

TEST_F(MediaViewsWindow, StillImage)
{
    // 320 x 180 is 16:9, the window's own shape, so when upright the fitted picture fills the
    // window edge to edge and uprightSplit's probes at x = 80 and 560 land inside it.
    const Asset asset = save("1", QuillonTest::encodeImage(splitPicture(320, 180)), "png", FileType::Identifier::image);
    const AssetViewChoice choice = assetView(asset, ContentMode::fit, false);
    ASSERT_EQ(choice.kind, ViewKind::still);
    expectShows(choice, 0, uprightSplit, "still");
    expectShows(choice, 90, turnedSplit, "still");
}

TEST_F(MediaViewsWindow, MissingImageShowsThePlaceholderNeverABlankView)
{
    const Asset asset = save("2", QuillonTest::encodeImage(splitPicture(32, 18)), "png", FileType::Identifier::image);
    // The cache file is deleted after saving, so the asset record exists but its picture does not.
    QFile::remove(*FileManager::defaultManager().fileUrl(asset));
    const AssetViewChoice choice = assetView(asset, ContentMode::fit, false);
    // Reads the placeholder's colour near its top-left corner from the placeholder image itself,
    // so the test follows whatever that image is. The probes near two opposite window corners show
    // that the placeholder covers the view rather than leaving black window.
    const QColor placeholderGround = assetImage(placeholderAsset()).pixelColor(5, 5);
    expectShows(choice, 0, {{{20, 20}, placeholderGround, 8}, {{620, 340}, placeholderGround, 8}}, "placeholder");
}

TEST_F(MediaViewsWindow, AnimatedGifRuns)
{
    const QString path = m_media.filePath("anim.gif");
    ASSERT_TRUE(ViewsTest::makeAnimatedGif(path, "lime", "yellow"));
    const Asset asset = save("3", QuillonTest::readFile(path), "gif", FileType::Identifier::image);
    const AssetViewChoice choice = assetView(asset, ContentMode::fit, false);
    ASSERT_EQ(choice.kind, ViewKind::gif);
    const QColor lime(0, 255, 0);
    const QColor yellow(255, 255, 0);
    // Each frame is looked for in its own fresh window at each angle. Seeing both colours at the
    // centre means the animation advances and is not stuck on one frame.
    for (double angle : {0.0, 90.0}) {
        // Both frames appear in turn.
        expectShows(choice, angle, {{{320, 180}, lime}}, "gif-lime");
        expectShows(choice, angle, {{{320, 180}, yellow}}, "gif-yellow");
    }
    // Upright, a 16:9 picture fills the 16:9 window; turned, it stands in the middle band.
    expectShows(choice, 90, {{{320, 180}, yellow}, {{40, 180}, black}}, "gif");
}

// Video decoding is given 30 s per check instead of the 60 s default.
TEST_F(MediaViewsWindow, LoopingVideo)
{
    const QString path = m_media.filePath("clip.mp4");
    ASSERT_TRUE(ViewsTest::makeVideo(path, "red", "blue"));
    const Asset asset = save("4", QuillonTest::readFile(path), "mp4", FileType::Identifier::video);
    const AssetViewChoice choice = assetView(asset, ContentMode::fit, false);
    ASSERT_EQ(choice.kind, ViewKind::player);
    expectShows(choice, 0, uprightSplit, "video", 30000);
    expectShows(choice, 90, turnedSplit, "video", 30000);

    // Still showing after the two-second clip has ended: it loops.
    Shown shown = show(choice, 0);
    // This window is kept open across the wait, unlike the ones expectShows makes, so the second
    // check sees the same player after its clip has run out.
    ASSERT_TRUE(shown.window.window);
    ASSERT_TRUE(ViewsTest::waitForProbes(shown.window.window, uprightSplit, 30000, nullptr));
    // Three seconds passes the clip's two-second length; the probes must still match afterwards.
    QTest::qWait(3000);
    QImage later;
    EXPECT_TRUE(ViewsTest::waitForProbes(shown.window.window, uprightSplit, 30000, &later));
}

TEST_F(MediaViewsWindow, SvgDrawingAsAPage)
{
    // The drawing's own size is 32 x 18, but its viewBox is 320 x 180 with no kept aspect ratio,
    // so the two rects split it at x = 160 into equal red and blue halves. It matches splitPicture
    // and reuses the same probes.
    const QByteArray drawing = R"(<?xml version="1.0"?>
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 320 180" width="32" height="18" preserveAspectRatio="none">
  <rect x="0" y="0" width="160" height="180" fill="#ff0000"/><rect x="160" y="0" width="160" height="180" fill="#0000ff"/>
</svg>)";
    const Asset asset = save("5", drawing, "svg", FileType::Identifier::image);
    const AssetViewChoice choice = assetView(asset, ContentMode::fit, false);
    ASSERT_EQ(choice.kind, ViewKind::svg);
    expectShows(choice, 0, uprightSplit, "svg");
    // Turned: the page is laid out in portrait, the drawing fitted into it (transparent around).
    expectShows(choice, 90, turnedSplit, "svg");
}

// Both remote URL's query and the view's turned shape must reach the page. The black 40 x 40 mark
// is shown only when the page's own query has seed=42.
TEST_F(MediaViewsWindow, CachedPageLaysItselfOutInTheTurnedShape)
{
    // Green in a landscape frame, orange in a portrait one; the query reaches the page.
    const QByteArray page = R"(<!DOCTYPE html><html><head><style>
html, body { margin: 0; height: 100%; }
body { background: rgb(0, 255, 0); }
@media (orientation: portrait) { body { background: rgb(255, 128, 0); } }
#mark { position: absolute; left: 0; top: 0; width: 40px; height: 40px; background: rgb(0, 0, 0); display: none; }
</style></head><body><div id="mark"></div><script>
if (new URLSearchParams(location.search).get('seed') === '42') document.getElementById('mark').style.display = 'block';
</script></body></html>)";
    // The remote address carries ?seed=42, which the page script checks through location.search.
    const Asset asset = save("6", page, "html", FileType::Identifier::html, "https://art.example/work.html?seed=42");
    const AssetViewChoice choice = assetView(asset, ContentMode::fit, false);
    ASSERT_EQ(choice.kind, ViewKind::web);
    const QColor green(0, 255, 0);
    const QColor orange(255, 128, 0);
    // When upright, the page lays out at 640 x 360, landscape, so it is green, and the mark at its
    // top-left covers (10, 10).
    expectShows(choice, 0, {{{320, 180}, green}, {{10, 10}, black}}, "page");
    // Turned clockwise, the page's top-left corner is at the window's top-right.
    expectShows(choice, 90, {{{320, 180}, orange}, {{630, 10}, black}}, "page");
}

// The page animates without end, so the view never comes to rest. Each step must still end with
// the page filling the resized and turned window.
TEST_F(MediaViewsWindow, CachedPageFillsItsWindowAfterEveryChangeOfSizeAndTurn)
{
    // Green to its edges and never still, as artworks' pages are.
    const QByteArray page = R"(<!DOCTYPE html><html><head><style>
html, body { margin: 0; height: 100%; background: rgb(0, 255, 0); overflow: hidden; }
#dot { position: absolute; left: 50%; top: 50%; width: 20px; height: 20px; background: rgb(0, 0, 255); }
</style></head><body><div id="dot"></div><script>
var step = 0;
(function frame() { step += 1; document.getElementById('dot').style.left = (40 + step % 20) + '%'; requestAnimationFrame(frame); })();
</script></body></html>)";
    const Asset asset = save("8", page, "html", FileType::Identifier::html);
    const AssetViewChoice choice = assetView(asset, ContentMode::fit, false);
    ASSERT_EQ(choice.kind, ViewKind::web);
    Shown shown = show(choice, 0);
    ASSERT_TRUE(shown.window.window) << shown.window.errors.toStdString();
    QQuickWindow *window = shown.window.window;
    const QColor green(0, 255, 0);
    // The window is black: green in its four corners is the page filling it.
    const auto corners = [&] {
        const int right = window->width() - 4, bottom = window->height() - 4;
        return QList<Probe>{{{3, 3}, green}, {{right, 3}, green}, {{3, bottom}, green}, {{right, bottom}, green}};
    };
    // Steps taken in order on one window: each step changes the size, the angle or both from the
    // step before, including the 900 x 300 shape that matches neither the landscape nor the
    // portrait case.
    const struct
    {
        QSize size;
        int angle;
    } changes[] = {{{640, 360}, 0}, {{360, 640}, 0}, {{360, 640}, 90}, {{640, 360}, 90},
                   {{900, 300}, 90}, {{900, 300}, 0}, {{640, 360}, 270}, {{640, 360}, 0}};
    for (const auto &change : changes) {
        window->resize(change.size);
        // Sets the QML angle property that the view's swapped shape and rotation are bound to.
        window->setProperty("angle", change.angle);
        QImage screenshot;
        QString why;
        const bool filled = ViewsTest::waitForScreen(
            window,
            [&](const QImage &image) {
                // A screenshot still at the old size is treated as a mismatch with a reason, so a
                // frame grabbed before the resize is applied cannot pass.
                if (image.size() != change.size)
                    return QStringLiteral("a screenshot of %1x%2").arg(image.width()).arg(image.height());
                return ViewsTest::probeMismatch(image, corners());
            },
            60000, &screenshot, &why);
        const QString name = QStringLiteral("page-%1x%2-%3").arg(change.size.width()).arg(change.size.height()).arg(change.angle);
        ViewsTest::keepScreenshot(screenshot, name);
        EXPECT_TRUE(filled) << name.toStdString() << ": " << why.toStdString();
    }
}

// The page is blue with a 200 x 200 frame at its top-left that points at a red local file. Red at
// (100, 100) would mean the frame loaded it.
TEST_F(MediaViewsWindow, PageReportsAfterItsDelayAndPagesCannotReachLocalFiles)
{
    // The page tries to show a local file and a cached file through our scheme in frames;
    // only our own page can load the latter, never file: addresses.
    const QString secret = m_media.filePath("secret.html");
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed by the end of this block, before the page that points to it is built.
        file.write("<body style='margin:0;background:rgb(255,0,0)'></body>");
    }
    const QByteArray page = "<!DOCTYPE html><html><body style='margin:0;background:rgb(0,0,255)'>"
                            "<iframe src='" + QUrl::fromLocalFile(secret).toEncoded() + "' style='border:0;position:absolute;"
                            "left:0;top:0;width:200px;height:200px'></iframe></body></html>";
    // The iframe's src is the secret file's file: URL, encoded into the page text.
    const Asset asset = save("7", page, "html", FileType::Identifier::html);
    AssetViewChoice choice = assetView(asset, ContentMode::fit, false);
    Shown shown = show(choice, 0);
    ASSERT_TRUE(shown.window.window);
    // The delay is set after the first load, so rebuild() loads the page again under the 50 ms
    // delay.
    shown.model->setPageReportDelay(50);
    shown.model->rebuild();
    QImage screenshot;
    // Blue at (400, 300), outside the frame, shows that the page itself has rendered before the
    // report is awaited.
    ASSERT_TRUE(ViewsTest::waitForProbes(shown.window.window, {{{400, 300}, blue}}, 60000, &screenshot));
    // A page report pushes the web view into the window's testReports list; the test waits for at
    // least one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.window.root->property("testReports").toList().size() >= 1; }, 30000));
    // A further half second gives the frame time to load before the frame area is grabbed and
    // checked.
    QTest::qWait(500);
    screenshot = ViewsTest::grab(shown.window.window);
    ViewsTest::keepScreenshot(screenshot, "page-no-local-files");
    // Passes only if the frame area is not within a distance of 48 of red.
    EXPECT_FALSE(ViewsTest::near(screenshot.pixelColor(100, 100), red, 48));

    // A live page with a refused address shows the placeholder.
    const AssetViewChoice refused = liveWebView(QUrl::fromLocalFile(secret), false);
    // Refused at the point of choosing: a file: address for a live page is turned into a still
    // view, not a web view.
    EXPECT_EQ(refused.kind, ViewKind::still);
}

TEST_F(MediaViewsWindow, EdgeColouredBackground)
{
    // A wide picture: orange top-left pixel, purple bottom-centre pixel, grey elsewhere.
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(QColor(128, 128, 128));
    const QColor orange(255, 128, 0);
    const QColor purple(128, 0, 255);
    picture.setPixelColor(0, 0, orange);
    picture.setPixelColor(200, 99, purple);
    const Asset asset = save("8", QuillonTest::encodeImage(picture), "png", FileType::Identifier::image);
    const AssetViewChoice choice = extendedBackgroundImage(asset, Corner::topCorner, Corner::bottomCenter);
    ASSERT_EQ(choice.kind, ViewKind::extendedBackground);

    // Upright: bands above and below the fitted picture in the top pixel's colour.
    expectShows(choice, 0, {{{320, 20}, orange}, {{320, 340}, orange}, {{320, 180}, QColor(128, 128, 128)}}, "edge");
    // Turned a quarter: two halves; the frame's top (top pixel's colour) is on the window's right.
    Shown shown = show(choice, 90);
    ASSERT_TRUE(shown.window.window);
    shown.model->setRotationAngle(90);
    QImage screenshot;
    EXPECT_TRUE(ViewsTest::waitForProbes(shown.window.window,
                                         {{{600, 180}, orange}, {{40, 180}, purple}, {{320, 180}, QColor(128, 128, 128)}},
                                         60000, &screenshot));
    ViewsTest::keepScreenshot(screenshot, "edge-90");
}

namespace {

// The first item under `item` (itself included) whose class name begins with `className`.
QQuickItem *findItem(QQuickItem *item, const QByteArray &className)
{
    // Matches by class-name prefix, checking the item before its children, depth first, and
    // returns the first hit. A prefix also matches the generated names Qt gives QML-declared
    // types, which carry a suffix after the type name.
    if (QByteArray(item->metaObject()->className()).startsWith(className))
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, className))
            return found;
    }
    return nullptr;
}

// The web engine view inside a shown asset view.
QQuickItem *engineView(QQuickItem *item)
{
    // Used to read the engine view's loading and renderProcessPid properties, and both live-load
    // tests require it to be found.
    return findItem(item, "QQuickWebEngineView");
}

// Captures what the process writes to standard output while it is alive.
class StandardOutputCapture
{
public:
    // Stdout is flushed before the redirect so text buffered earlier is not written into the
    // capture. dup keeps the real stdout so it can be restored, and dup2 then points descriptor 1
    // at the temporary file.
    StandardOutputCapture()
    {
        m_file.open();
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    // Flushes first so text written while capturing lands in the file, then points descriptor 1
    // back at the saved stdout and closes the duplicate.
    ~StandardOutputCapture()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }
    // Flushes, then rereads the whole file from the start each time, so repeated calls while
    // polling return every line so far, empty lines dropped.
    QStringList lines()
    {
        std::fflush(stdout);
        QFile file(m_file.fileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

TEST_F(MediaViewsWindow, CachedPageReadsItsOwnFileAndNoOtherItemsFiles)
{
    // Another item in the cache: its page and its record "0xfeed_21".
    const Asset other = save("21", "<p>other</p>", "html", FileType::Identifier::html);
    // The other page's file name is the last path segment of its cache URL. The page must also
    // fail to reach it through the page scheme.
    const QString otherPage = FileManager::defaultManager().fileUrl(other)->section(QLatin1Char('/'), -1);
    const QString otherRecord = QStringLiteral("0xfeed_21");
    // Checks that the record really sits next to the other item's page in the cache, so a refused
    // read means access was denied, not that the file was missing.
    ASSERT_TRUE(QFile::exists(QFileInfo(*FileManager::defaultManager().fileUrl(other)).dir().filePath(otherRecord)));
    // Builds a scheme URL whose host is the given prefix followed by MediaScheme::hostKey of a
    // name, with that name as the path.
    const auto schemeUrl = [](const char *prefix, const QString &keyOf, const QString &path) {
        return QStringLiteral("quillon-media://") + QLatin1String(prefix) + MediaScheme::hostKey(keyOf) + QLatin1Char('/') + path;
    };

    // One square per read, left to right: green when the read came out as it must, red when
    // not, grey while it is pending. The page reads its own file; it must not read the
    // other item's record (through the old shared host, relative to itself, at the record's
    // own origin) nor the other item's page, neither by XMLHttpRequest nor by fetch.
    QByteArray page = R"(<!DOCTYPE html><html><head><style>
html, body { margin: 0; height: 100%; background: rgb(0, 0, 255); }
div { position: absolute; top: 0; width: 50px; height: 50px; background: rgb(128, 128, 128); }
</style></head><body><script>
const others = ['quillon-media://cache/RECORD', 'RECORD', 'OTHER_RECORD_URL', 'OTHER_PAGE_URL'];
const reads = [['xhr', location.href, true]];
for (const way of ['xhr', 'fetch'])
  for (const url of others) reads.push([way, url, false]);
reads.forEach(function(read, i) {
  const square = document.createElement('div');
  square.style.left = (i * 60 + 10) + 'px';
  document.body.appendChild(square);
  const mark = function(read_ok) { square.style.background = read_ok === read[2] ? 'rgb(0, 255, 0)' : 'rgb(255, 0, 0)'; };
  if (read[0] === 'xhr') {
    const xhr = new XMLHttpRequest();
    xhr.onload = function() { mark(xhr.status === 200 && xhr.responseText.length > 0); };
    xhr.onerror = function() { mark(false); };
    try { xhr.open('GET', read[1]); xhr.send(); } catch (e) { mark(false); }
  } else {
    fetch(read[1]).then(function(r) { return r.text().then(function(t) { mark(r.ok && t.length > 0); }); },
                        function() { mark(false); });
  }
});
</script></body></html>)";
    // The two longer placeholders are replaced before "RECORD", since "RECORD" also occurs inside
    // "OTHER_RECORD_URL"; in the other order those placeholders would be broken.
    page.replace("OTHER_RECORD_URL", schemeUrl("page-", otherRecord, otherRecord).toUtf8());
    page.replace("OTHER_PAGE_URL", schemeUrl("page-", otherPage, otherPage).toUtf8());
    page.replace("RECORD", otherRecord.toUtf8());
    // The page is saved after the placeholders are filled, so the cached file holds the real URLs.
    const Asset asset = save("20", page, "html", FileType::Identifier::html);
    const AssetViewChoice choice = assetView(asset, ContentMode::fit, false);
    // One own read plus four other URLs, each tried by two ways, gives 9 squares. Square i spans x
    // = i * 60 + 10 to i * 60 + 60, and the probe is at its centre, for example x = 515 for i = 8;
    // y = 25 is mid-height.
    QList<Probe> allRight;
    for (int square = 0; square < 9; ++square)
        allRight.append({{square * 60 + 35, 25}, QColor(0, 255, 0)});
    // All nine squares must be green, meaning every read had the expected outcome; grey (pending)
    // or red fails the probes.
    expectShows(choice, 0, allRight, "page-own-file-only", 30000);
}

TEST_F(MediaViewsWindow, LiveLoadWithoutAnAnswerIsStoppedAndNeverReports)
{
    // A server that takes the connection and never answers.
    QTcpServer silent;
    // Listens on an unused local port, and the URL below is built from serverPort().
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    // Takes every waiting connection and keeps it open with no reply, so the page's request hangs
    // instead of failing.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            held.append(socket);
    });
    const AssetViewChoice choice =
        liveWebView(QUrl(QStringLiteral("http://127.0.0.1:%1/never").arg(silent.serverPort())), false);
    ASSERT_EQ(choice.kind, ViewKind::web);

    // A 1000 ms live-load limit and a 50 ms report delay are set before the first load through
    // show()'s prepare step.
    Shown shown = show(choice, 0, [](AssetViewModel &model) {
        model.setPageReportDelay(50);
        model.setLiveLoadTimeout(1000);
    });
    ASSERT_TRUE(shown.window.window) << shown.window.errors.toStdString();
    QQuickItem *view = engineView(shown.window.window->contentItem());
    ASSERT_TRUE(view);

    // First proves that the request reached the server, so the later stop is due to the limit and
    // not to a refused connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held.isEmpty(); }, 30000)) << "the page never asked";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->property("loading").toBool(); }, 30000))
        << "the load was not stopped";
    // Stopped before anything was committed: no report, however long we wait for one.
    QTest::qWait(500);
    // No report arrives because the stopped load never committed a document; the extra half second
    // covers the 50 ms report delay several times over.
    EXPECT_TRUE(shown.window.root->property("testReports").toList().isEmpty());
}

TEST_F(MediaViewsWindow, LiveLoadWhoseDocumentArrivedMayTakeLongerThanTheLimit)
{
    // The document comes at once; its image takes 8 s, well past the 2 s limit.
    QuillonTest::HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    server.route(QStringLiteral("/page"),
                 QuillonTest::Response::bytes("<!DOCTYPE html><html><body style='margin:0;background:rgb(0,255,0)'>"
                                              "<img src='/slow.png' style='width:64px;height:64px'></body></html>",
                                              "text/html"));
    QuillonTest::Response slowImage =
        QuillonTest::Response::bytes(QuillonTest::encodeImage(splitPicture(64, 64)), "image/png");
    // The image takes 8 s, four times the 2 s live-load limit set below, while the document itself
    // is served at once.
    slowImage.delayMs = 8000;
    server.route(QStringLiteral("/slow.png"), slowImage);
    const AssetViewChoice choice = liveWebView(server.qurl(QStringLiteral("/page")), false);
    ASSERT_EQ(choice.kind, ViewKind::web);

    Shown shown = show(choice, 0, [](AssetViewModel &model) {
        model.setPageReportDelay(50);
        model.setLiveLoadTimeout(2000);
    });
    ASSERT_TRUE(shown.window.window) << shown.window.errors.toStdString();
    QQuickItem *view = engineView(shown.window.window->contentItem());
    ASSERT_TRUE(view);

    // The request for the image shows the document arrived and was parsed before the limit ran
    // out.
    ASSERT_TRUE(server.waitForRequests(1, 30000, QStringLiteral("/slow.png"))) << "the page never asked for its image";
    // The page keeps loading past the limit and reports once its image is in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.window.root->property("testReports").toList().isEmpty(); }, 60000))
        << "the page never reported";
    QImage screenshot;
    // The 64 x 64 split image sits at the page's top-left, so (16, 32) is in its red half and (48,
    // 32) in its blue half, with the green body beyond.
    EXPECT_TRUE(ViewsTest::waitForProbes(shown.window.window, {{{16, 32}, red}, {{48, 32}, blue}, {{320, 180}, QColor(0, 255, 0)}},
                                         30000, &screenshot));
    ViewsTest::keepScreenshot(screenshot, "live-page-slow-image");
    // By the time the image shows, the engine view has finished loading rather than being stopped
    // half way.
    EXPECT_FALSE(view->property("loading").toBool());
}

TEST_F(MediaViewsWindow, PageWhoseRendererEndsLoadsAgainOnceThenShowsThePlaceholder)
{
    const Asset asset = save("50", "<!DOCTYPE html><html><body style='margin:0;background:rgb(0,255,0)'></body></html>",
                             "html", FileType::Identifier::html);
    // Pages are only tested upright here; the 50 ms report delay lets reports count each load.
    Shown shown = show(assetView(asset, ContentMode::fit, false), 0,
                       [](AssetViewModel &model) { model.setPageReportDelay(50); });
    ASSERT_TRUE(shown.window.window) << shown.window.errors.toStdString();
    QQuickItem *view = engineView(shown.window.window->contentItem());
    ASSERT_TRUE(view);
    // The count of page reports grows by one each time the page loads, so it tells a reload apart
    // from the first load.
    const auto reports = [&] { return shown.window.root->property("testReports").toList().size(); };
    const auto rendererPid = [&] { return pid_t(view->property("renderProcessPid").toLongLong()); };
    const QColor green(0, 255, 0);
    const QList<Probe> page = {{{320, 180}, green}, {{20, 20}, green}};
    QuillonTest::LogTail log;
    // Matches the log line written when the renderer ends for this page's cached file. Group 1 is
    // the optional second word of how it ended, so group 2 holds the outcome text after the
    // semicolon.
    const QRegularExpression ended(
        QStringLiteral("Web page quillon-media://[^ ]+/0xfeed_50\\.html: its renderer process ended \\(it \\w+( \\w+)?, "
                       "exit code \\d+\\); (.+)$"));
    // Rereads the log on each call and lists outcomes in order, so a size check can wait for a
    // given number of endings.
    const auto endings = [&] {
        QStringList outcomes;
        for (const QString &line : log.lines()) {
            const QRegularExpressionMatch match = ended.match(line);
            if (match.hasMatch())
                outcomes.append(match.captured(2));
        }
        return outcomes;
    };

    QImage screenshot;
    ASSERT_TRUE(ViewsTest::waitForProbes(shown.window.window, page, 60000, &screenshot));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports() >= 1; }, 30000));
    // The renderer's process id is read from the engine view, and a positive id is needed before
    // it can be killed.
    const pid_t first = rendererPid();
    ASSERT_GT(first, 0);

    // The first end: logged, and the page comes back in a new renderer.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return endings().size() >= 1; }, 30000)) << log.text().toStdString();
    EXPECT_EQ(endings(), QStringList{QStringLiteral("loading the page again")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return reports() >= 2; }, 60000)) << "the page did not load again";
    // A different positive id shows that the page came back in a new renderer process, not the
    // killed one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rendererPid() > 0 && rendererPid() != first; }, 30000));
    EXPECT_TRUE(ViewsTest::waitForProbes(shown.window.window, page, 60000, &screenshot));
    ViewsTest::keepScreenshot(screenshot, "page-renderer-ended-once");

    // The second end: the placeholder stands in for the page.
    const pid_t second = rendererPid();
    ASSERT_GT(second, 0);
    ASSERT_EQ(::kill(second, SIGKILL), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return endings().size() >= 2; }, 30000)) << log.text().toStdString();
    EXPECT_EQ(endings(), (QStringList{QStringLiteral("loading the page again"), QStringLiteral("showing the placeholder")}));
    const QColor placeholderGround = assetImage(placeholderAsset()).pixelColor(5, 5);
    EXPECT_TRUE(ViewsTest::waitForProbes(shown.window.window,
                                         {{{20, 20}, placeholderGround, 8}, {{620, 340}, placeholderGround, 8}}, 60000,
                                         &screenshot));
    ViewsTest::keepScreenshot(screenshot, "page-renderer-ended-twice");
}

TEST_F(MediaViewsWindow, LightModeWritesTheOutcomeOfItsScript)
{
    // Each case loads a page in light mode and checks the single line the view writes to standard
    // output about its script's outcome.
    const struct {
        const char *name;
        QByteArray page;
        QString line; // the whole line, or its beginning when it ends in "…"
    } cases[] = {
        {"page with a body", "<!DOCTYPE html><html><body style='margin:0;background:rgb(255,0,0)'></body></html>",
         QStringLiteral("nil")},
        {"page whose body is gone",
         "<!DOCTYPE html><html><body><script>document.documentElement.removeChild(document.body);</script></body></html>",
         QStringLiteral("Optional(A JavaScript exception occurred: TypeError: …")},
        {"page whose body throws",
         "<!DOCTYPE html><html><body><script>Object.defineProperty(document, 'body', "
         "{ get() { throw new Error('no body\\nhere'); } });</script></body></html>",
         QStringLiteral("Optional(A JavaScript exception occurred: Error: no body here)")},
    };
    // Tokens 30, 31 and 32, one per case, so the cases do not share a cache entry.
    int token = 30;
    for (const auto &c : cases) {
        const Asset asset = save(QString::number(token++), c.page, "html", FileType::Identifier::html);
        const AssetViewChoice choice = assetView(asset, ContentMode::fit, true);
        ASSERT_EQ(choice.kind, ViewKind::web);
        // The capture starts before the window is made, so nothing the page writes while loading
        // escapes it. It ends with each loop pass, restoring stdout.
        StandardOutputCapture output;
        Shown shown = show(choice, 0);
        ASSERT_TRUE(shown.window.window) << shown.window.errors.toStdString();
        // The short delay is applied and the page rebuilt while still capturing, so the line that
        // is checked comes from this reload.
        shown.model->setPageReportDelay(50);
        shown.model->rebuild();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !output.lines().isEmpty(); }, 30000)) << c.name;
        const QStringList lines = output.lines();
        // Exactly one line: the capture file is shared only by this case, and a second line would
        // mean the script outcome was written more than once.
        ASSERT_EQ(lines.size(), 1) << c.name;
        // A trailing U+2026 marks an expected prefix; chopped(1) drops that character before
        // comparing the beginning.
        if (c.line.endsWith(QChar(0x2026)))
            EXPECT_TRUE(lines.first().startsWith(c.line.chopped(1))) << c.name << ": " << lines.first().toStdString();
        else
            EXPECT_EQ(lines.first(), c.line) << c.name;
        // Only the page that keeps its body is checked on screen, where its red background must no
        // longer show.
        if (c.line == QLatin1String("nil")) {
            // The red body went transparent over the view's own white background.
            QImage screenshot;
            EXPECT_TRUE(ViewsTest::waitForProbes(shown.window.window, {{{320, 180}, Qt::white}}, 30000, &screenshot));
            ViewsTest::keepScreenshot(screenshot, "page-light-mode");
        }
    }
}

TEST_F(MediaViewsWindow, LightModeReachesTheWebPageAndTheVideo)
{
    const QString path = m_media.filePath("light.mp4");
    ASSERT_TRUE(ViewsTest::makeVideo(path, "red", "blue"));
    const Asset video = save("40", QuillonTest::readFile(path), "mp4", FileType::Identifier::video);
    const Asset page = save("41", "<p>page</p>", "html", FileType::Identifier::html);
    // Each case pairs an asset with the prefix of the class name of the item that should show it.
    const struct { const char *name; Asset asset; QByteArray view; } cases[] = {
        {"video", video, "PlayerView"},
        {"page", page, "WebView"},
    };
    for (const auto &c : cases) {
        // Both settings are tried, so the property is shown to follow the choice and not to hold
        // one fixed value.
        for (bool lightMode : {false, true}) {
            Shown shown = show(assetView(c.asset, ContentMode::fit, lightMode), 0);
            ASSERT_TRUE(shown.window.window) << shown.window.errors.toStdString();
            QQuickItem *view = findItem(shown.window.window->contentItem(), c.view);
            ASSERT_TRUE(view) << c.name;
            // The found item's lightMode property must equal the flag passed to assetView.
            EXPECT_EQ(view->property("lightMode").toBool(), lightMode) << c.name;
        }
    }
}
