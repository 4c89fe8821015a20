// The item view on screen: media turned by the screen's rotation, the title card with a
// QR code that decodes, and the page scripts of the special layouts.
#include "ui/ViewsWindowSupport.h"

#include "catalogue/ItemViewProjects.h"
#include "media/FileManager.h"
#include "media/views/AssetViewModel.h"
#include "platform/UserDefaults.h"
#include "playback/AppDisplaySettings.h"
#include "playback/CommandView.h"
#include "playback/CommandViewWindow.h"
#include "support/ImageBytes.h"
#include "support/MediaCache.h"
#include "support/TestFiles.h"

#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace CorePlaylist;
using QuillonTest::readFile;
using QuillonTest::saveToCache;
using ViewsTest::Probe;

namespace {

struct Screen
{
    ViewsTest::QmlWindow window;
    // Null when the window's QML did not load, because makeScreen returns before looking it up.
    QObject *commandView = nullptr;       // CommandView.qml
    CommandView *model = nullptr;         // its C++ model

    void show(const PlaylistNftViewData &item)
    {
        // Sets the QML item's command property, so the item reaches the model through the QML side
        // as it would on screen.
        commandView->setProperty("command", QVariant::fromValue(item));
    }
};

// Builds the window at the given size with the settings exposed to QML as testSettings, then
// reaches the view through the root's commandView property and its model through viewModel. On a
// failed load it returns early with null pointers so the caller can print the window's errors.
Screen makeScreen(AppDisplaySettings *settings, int width = 640, int height = 360)
{
    Screen screen;
    screen.window = ViewsTest::makeWindow(CommandViewTest::windowQml(width, height), {{"testSettings", settings}});
    if (!screen.window.root)
        return screen;
    screen.commandView = screen.window.root->property("commandView").value<QObject *>();
    screen.model = qobject_cast<CommandView *>(screen.commandView->property("viewModel").value<QObject *>());
    // Pages report shortly after they load, so the tests run quickly.
    screen.model->assetView()->setPageReportDelay(50);
    return screen;
}

// An empty externalUrl leaves the external link unset; the tests that decode a code pass one and
// compare the decoded text with it. The item is never live and uses a fit-style 60-second
// duration.
PlaylistNftViewData item(const QString &contract, const QString &token, const QString &title = {},
                         const QString &creator = {}, const QString &externalUrl = {})
{
    std::optional<Platform::UrlText> external;
    if (!externalUrl.isEmpty())
        external = Platform::UrlText(externalUrl);
    return PlaylistNftViewData(QStringLiteral("playlist"), contract, token, creator, title,
                               Platform::UrlText(QStringLiteral("https://art.example/m/") + token), std::nullopt, external,
                               PlayStyle::duration(60, false), false, false);
}


// Blue until a script runs: body click -> green, click at (100, 100) -> yellow,
// key "l" -> magenta, key "p" -> cyan.
const QByteArray scriptPage = R"(<!DOCTYPE html><html><head><style>
html, body { margin: 0; height: 100%; background: rgb(0, 0, 255); }
#target { position: absolute; left: 0; top: 0; width: 300px; height: 300px; }
</style></head><body><div id="target"></div><script>
document.body.addEventListener('click', function(e) {
  document.body.style.background = e.target.id === 'target' ? 'rgb(255, 255, 0)' : 'rgb(0, 255, 0)';
});
document.addEventListener('keydown', function(e) {
  document.body.style.background = e.key === 'l' ? 'rgb(255, 0, 255)' : e.key === 'p' ? 'rgb(0, 255, 255)' : 'rgb(255, 0, 0)';
});
</script></body></html>)";

class CommandViewWindow : public ::testing::Test
{
protected:
    // Registers the view's QML types once for the suite, before any window is built.
    static void SetUpTestSuite() { registerViewQmlTypes(); }
    // Empties stored user defaults before each test so earlier tests' values are not read back.
    void SetUp() override { Platform::UserDefaults::standard().removeAll(); }
};

} // namespace

TEST_F(CommandViewWindow, TitleCardWithADecodableCodeFollowsTheSettings)
{
    // The checks decode the QR code from screenshots with this tool, so without it the test is
    // skipped rather than failed.
    if (QStandardPaths::findExecutable("zbarimg").isEmpty())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    // A dark picture, left half darker than the right, so the turn of the media shows.
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(40, 40, 40));
    // The right half, from x 960, is dark blue, so upright a probe on the left reads grey and one
    // on the right blue.
    QPainter(&picture).fillRect(960, 0, 960, 1080, QColor(0, 0, 120));
    saveToCache("0xcafe", "1", QuillonTest::encodeImage(picture), "png", CoreAsset::FileType::Identifier::image);

    AppDisplaySettings settings(0);
    settings.setIsTitleCardsEnabled(true);
    Screen screen = makeScreen(&settings, 1280, 720);
    ASSERT_TRUE(screen.window.window) << screen.window.errors.toStdString();
    const QString url = QStringLiteral("https://art.example/work/0xcafe/1");
    screen.show(item("0xcafe", "1", "Quiet Harbour", "A. Painter", url));
    QQuickWindow *window = screen.window.window;

    // Band along the bottom: 15 % of the height, darkened; the picture above it.
    const QList<Probe> upright = {{{100, 300}, QColor(40, 40, 40), 10}, {{1100, 300}, QColor(0, 0, 120), 10},
                                  {{1100, 700}, QColor(0, 0, 60), 12}};
    // 15 % of 720 is 108 points, so the band starts at y 612; the probe at (1100, 700) sees the
    // blue halved from 120 to 60.
    QImage shot;
    // Waits until the window shows the probes and the code decodes to `code` ("" for none),
    // and keeps the last picture.
    const auto waitForCard = [&](const QList<Probe> &probes, const QString &code, const QString &name) {
        // The check returns an empty string on a passing frame and a reason otherwise; probes are
        // tested first, so decoding runs only on frames that already show the expected layout.
        const bool ok = ViewsTest::waitForScreen(
            window,
            [&](const QImage &image) {
                if (const QString mismatch = ViewsTest::probeMismatch(image, probes); !mismatch.isEmpty())
                    return mismatch;
                return ViewsTest::decodeLightOnDarkCode(image) == code ? QString()
                                                                       : QStringLiteral("the code does not decode");
            },
            60000, &shot);
        // The last frame is kept under the given name whether or not it passed.
        ViewsTest::keepScreenshot(shot, name);
        return ok;
    };
    // Waits for the picture first, then requires the code as well.
    ASSERT_TRUE(ViewsTest::waitForProbes(window, upright, 60000, &shot));
    EXPECT_TRUE(waitForCard(upright, url, "card-0")) << ViewsTest::decodeLightOnDarkCode(shot).toStdString();
    // The title is drawn in white at the left of the band.
    bool whiteText = false;
    // Scans x 36 to 399 and y 612 to 719, the left part of the band, for any pixel within 40 of
    // white; the first hit ends both loops.
    for (int x = 36; x < 400 && !whiteText; ++x)
        for (int y = 612; y < 720 && !whiteText; ++y)
            whiteText = ViewsTest::near(shot.pixelColor(x, y), Qt::white, 40);
    EXPECT_TRUE(whiteText);

    // QR code off: the card stays, the code goes.
    settings.toggleTitleCardExternalUrl();
    // Only the band probe is checked, and the empty code requires that nothing decodes.
    EXPECT_TRUE(waitForCard({{{1100, 700}, QColor(0, 0, 60), 12}}, QString(), "card-no-code"));
    // Turned back on so the turned card below carries a code again.
    settings.toggleTitleCardExternalUrl();

    // The card turned to the left edge still carries a code that decodes.
    settings.rotateTitleCardClockwise();
    // The band now runs down the left edge: (20, 360) sees the grey halved from 40 to 20, while
    // the bottom right shows plain blue again.
    EXPECT_TRUE(waitForCard({{{20, 360}, QColor(20, 20, 20), 12}, {{1100, 700}, QColor(0, 0, 120), 10}}, url, "card-90"));

    // Title cards off: only the picture.
    settings.toggleTitleCards();
    // With cards off the left edge shows the undarkened grey picture.
    EXPECT_TRUE(waitForCard({{{20, 360}, QColor(40, 40, 40), 10}, {{1100, 700}, QColor(0, 0, 120), 10}}, QString(), "card-off"));

    // The content turned a quarter: the picture stands in the middle, its left half on top.
    settings.rotateClockwise();
    // Turned, the 16:9 picture fits the 720-point height sideways, about 405 points wide and
    // centred, so (640, 200) is grey, (640, 520) blue and (100, 360) black outside it.
    EXPECT_TRUE(ViewsTest::waitForProbes(window, {{{640, 200}, QColor(40, 40, 40), 10}, {{640, 520}, QColor(0, 0, 120), 10},
                                                  {{100, 360}, Qt::black, 10}},
                                         60000, &shot));
    ViewsTest::keepScreenshot(shot, "content-90");
}

TEST_F(CommandViewWindow, EveryMediaKindWithItsTitleCardUprightAndTurned)
{
    if (QStandardPaths::findExecutable("zbarimg").isEmpty())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    const QColor red(255, 0, 0), blue(0, 0, 255), lime(0, 255, 0);
    // Holds the generated video and GIF until their bytes are read into the cache.
    QTemporaryDir media;
    QImage split(320, 180, QImage::Format_RGB32);
    QPainter painter(&split);
    painter.fillRect(0, 0, 160, 180, red);
    painter.fillRect(160, 0, 160, 180, blue);
    painter.end();
    // The drawing carries the same red-left, blue-right split as the picture, so both share the
    // upright and turned probes.
    const QByteArray drawing = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 320 180">)"
                               R"(<rect width="160" height="180" fill="#f00"/><rect x="160" width="160" height="180" fill="#00f"/></svg>)";
    const QByteArray page = R"(<!DOCTYPE html><html><head><style>html, body { margin: 0; height: 100%; }
body { background: linear-gradient(to right, rgb(255, 0, 0) 50%, rgb(0, 0, 255) 50%); }
@media (orientation: portrait) { body { background: linear-gradient(to bottom, rgb(255, 0, 0) 50%, rgb(0, 0, 255) 50%); } }
</style></head><body></body></html>)";
    const QString video = media.filePath("clip.mp4");
    // The generated files must exist before readFile puts them into the cache.
    ASSERT_TRUE(ViewsTest::makeVideo(video, "red", "blue"));
    const QString gif = media.filePath("anim.gif");
    ASSERT_TRUE(ViewsTest::makeAnimatedGif(gif, "lime", "lime"));
    saveToCache("0xkind", "1", QuillonTest::encodeImage(split), "png", CoreAsset::FileType::Identifier::image);
    saveToCache("0xkind", "2", drawing, "svg", CoreAsset::FileType::Identifier::image);
    saveToCache("0xkind", "3", page, "html", CoreAsset::FileType::Identifier::html);
    saveToCache("0xkind", "4", readFile(video), "mp4", CoreAsset::FileType::Identifier::video);
    saveToCache("0xkind", "5", readFile(gif), "gif", CoreAsset::FileType::Identifier::image);

    // 1280 x 720: upright the left of the picture is red; turned a quarter clockwise the
    // picture has red on top, and the page, laid out in portrait with red above blue, has
    // red on the right. The card covers the bottom 108 points.
    const QList<Probe> upright = {{{200, 300}, red}, {{1080, 300}, blue}};
    const QList<Probe> turned = {{{640, 150}, red}, {{640, 500}, blue}};
    // The GIF is lime throughout; turned, it must also leave (100, 300) black outside the narrowed
    // picture.
    const struct { const char *name; const char *token; QList<Probe> upright, turned; } kinds[] = {
        {"still", "1", upright, turned},
        {"svg", "2", upright, turned},
        {"page", "3", upright, {{{1000, 300}, red}, {{300, 300}, blue}}},
        {"video", "4", upright, turned},
        {"gif", "5", {{{640, 300}, lime}}, {{{640, 300}, lime}, {{100, 300}, Qt::black}}},
    };
    for (const auto &kind : kinds) {
        // Each kind gets a fresh window at 0 and at 90 degrees, with the angle set before the
        // window is built, so the view starts out turned.
        for (double angle : {0.0, 90.0}) {
            AppDisplaySettings settings(4);
            settings.setIsTitleCardsEnabled(true);
            settings.setRotationAngle(angle);
            Screen screen = makeScreen(&settings, 1280, 720);
            ASSERT_TRUE(screen.window.window) << screen.window.errors.toStdString();
            // The URL differs per kind and is the text the card's code must decode to.
            const QString url = QStringLiteral("https://art.example/work/") + kind.name;
            screen.show(item("0xkind", kind.token, QStringLiteral("Work ") + kind.name, "Maker", url));
            QImage shot;
            QString why;
            const bool shown = ViewsTest::waitForProbes(screen.window.window, angle == 0 ? kind.upright : kind.turned,
                                                        60000, &shot, &why);
            ViewsTest::keepScreenshot(shot, QStringLiteral("kind-%1-%2").arg(kind.name).arg(int(angle)));
            EXPECT_TRUE(shown) << kind.name << " at " << angle << ": " << why.toStdString();
            // The code is checked even when the probes failed, so both results are reported.
            EXPECT_EQ(ViewsTest::decodeLightOnDarkCode(shot).toStdString(), url.toStdString()) << kind.name << " at " << angle;
        }
    }
}

TEST_F(CommandViewWindow, PageScriptsRunAfterTheLoadReport)
{
    const auto rows = Contracts::ItemViewProjects::all();
    // Uses each row's second token, index 1, and stores the script page for it, so the row's
    // project layout drives a page that shows which script ran.
    auto rowItem = [&](int row) {
        const QString contract = rows[size_t(row)]->contractAddress();
        const QString token = QString::number(rows[size_t(row)]->tokenIdFromIndex(1));
        saveToCache(contract, token, scriptPage, "html", CoreAsset::FileType::Identifier::html);
        return item(contract, token);
    };
    // 0xbeef is outside the catalogue, so its page gets a body click and turns green.
    saveToCache("0xbeef", "1", scriptPage, "html", CoreAsset::FileType::Identifier::html);
    // The centre of the default 640 by 360 window lies outside the 300-point target, so it reads
    // the body background, whatever colour the script left.
    const QPoint centre(320, 180);
    const struct {
        const char *name;
        PlaylistNftViewData item;
        QColor colour;
    } cases[] = {
        {"body-click", item("0xbeef", "1"), QColor(0, 255, 0)},
        {"point-click", rowItem(3), QColor(255, 255, 0)},
        {"key-l", rowItem(2), QColor(255, 0, 255)},
        {"notify-only", rowItem(1), QColor(0, 0, 255)},
    };
    for (const auto &c : cases) {
        AppDisplaySettings settings(1);
        Screen screen = makeScreen(&settings);
        ASSERT_TRUE(screen.window.window) << screen.window.errors.toStdString();
        QSignalSpy loaded(screen.commandView, SIGNAL(commandWebAssetLoaded()));
        screen.show(c.item);
        // The notify-only page stays blue, so the colour alone could pass before any load; waiting
        // for the report first gives the probe meaning.
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() >= 1; }, 30000)) << c.name;
        QImage shot;
        EXPECT_TRUE(ViewsTest::waitForProbes(screen.window.window, {{centre, c.colour}}, 60000, &shot)) << c.name;
        ViewsTest::keepScreenshot(shot, QStringLiteral("script-") + c.name);
    }

    // Turned a quarter, the orientation-key page is built anew and gets "p".
    AppDisplaySettings settings(2);
    Screen screen = makeScreen(&settings);
    ASSERT_TRUE(screen.window.window);
    QSignalSpy loaded(screen.commandView, SIGNAL(commandWebAssetLoaded()));
    screen.show(rowItem(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() >= 1; }, 30000));
    EXPECT_TRUE(ViewsTest::waitForProbes(screen.window.window, {{centre, QColor(255, 0, 255)}}, 60000, nullptr));
    settings.rotateClockwise();
    // The page rebuilt for the turn loads anew and reports a second time before its colour is
    // probed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() >= 2; }, 30000));
    QImage shot;
    EXPECT_TRUE(ViewsTest::waitForProbes(screen.window.window, {{centre, QColor(0, 255, 255)}}, 60000, &shot));
    ViewsTest::keepScreenshot(shot, "script-key-p");
}

TEST_F(CommandViewWindow, ReplacedPageNeverReports)
{
    // The first page is replaced before its report is due: only the second page reports.
    saveToCache("0xbeef", "2", scriptPage, "html", CoreAsset::FileType::Identifier::html);
    QImage image(16, 9, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    saveToCache("0xbeef", "3", QuillonTest::encodeImage(image), "png", CoreAsset::FileType::Identifier::image);
    AppDisplaySettings settings(3);
    Screen screen = makeScreen(&settings);
    ASSERT_TRUE(screen.window.window);
    // A 1.5 second report delay leaves time to replace the page before its report is due.
    screen.model->assetView()->setPageReportDelay(1500);
    QSignalSpy loaded(screen.commandView, SIGNAL(commandWebAssetLoaded()));
    screen.show(item("0xbeef", "2"));
    // Blue at the centre means the page is showing and its report, which would click the body
    // green, has not yet fired.
    ASSERT_TRUE(ViewsTest::waitForProbes(screen.window.window, {{{320, 180}, QColor(0, 0, 255)}}, 60000, nullptr));
    screen.show(item("0xbeef", "3"));
    ASSERT_TRUE(ViewsTest::waitForProbes(screen.window.window, {{{320, 180}, QColor(Qt::darkGreen)}}, 60000, nullptr));
    // Waits past the first page's 1.5 second delay, so a report still pending from it would have
    // been counted.
    QTest::qWait(2000);
    EXPECT_EQ(loaded.count(), 0);
}
