// The looping video view on screen, on the graphics path of the run: exact colours
// against the decoder's own output, changing frames across loop points, players made and
// destroyed in a row, updates of the same or another file, failing players, and several
// windows playing at once, resized while they play.
#include "PlayerWindow.h"
#include "ui/ViewsWindowSupport.h"

#include "foundation/test_legacy_stdout.h"
#include "media/Asset.h"
#include "media/views/ImageChain.h"
#include "media/views/MediaQml.h"
#include "media/views/MpvVideoItem.h"
#include "support/LogTail.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>

using namespace CoreAsset;
using ViewsTest::Probe;
using namespace PlayerWindowTest;

namespace {

// Six solid bars of 64 x 216: pure red, green, blue, white, mid grey and a skin tone,
// converted with the BT.709 matrix to limited range and tagged so.
const QStringList barColours = {"0xFF0000", "0x00FF00", "0x0000FF", "0xFFFFFF", "0x808080", "0xE0AC69"};
const QSize barsSize(384, 216);

bool makeBars(const QString &path)
{
    QStringList arguments;
    QString inputs;
    for (int i = 0; i < barColours.size(); ++i) {
        arguments << "-f" << "lavfi" << "-i" << QStringLiteral("color=c=%1:s=64x216:r=25:d=2").arg(barColours[i]);
        inputs += QStringLiteral("[%1]").arg(i);
    }
    arguments << "-filter_complex"
              << inputs + QStringLiteral("hstack=inputs=6,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p")
              << "-c:v" << "libx264" << "-crf" << "12" << "-colorspace" << "bt709" << "-color_primaries" << "bt709"
              << "-color_trc" << "bt709" << "-color_range" << "tv" << "-movflags" << "+faststart" << path;
    return ffmpeg(arguments);
}

// ffmpeg's own decode of the clip's first frame.
QImage decodeFirstFrame(const QString &clip, const QString &png)
{
    if (!ffmpeg({"-i", clip, "-frames:v", "1", png}))
        return {};
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

// The mean colour of a 20 x 20 patch at the centre of each bar.
QList<QColor> barMeans(const QImage &image)
{
    QList<QColor> means;
    for (int bar = 0; bar < 6; ++bar) {
        const QPoint centre(32 + 64 * bar, 108);
        long sum[3] = {0, 0, 0};
        for (int y = centre.y() - 10; y < centre.y() + 10; ++y) {
            for (int x = centre.x() - 10; x < centre.x() + 10; ++x) {
                const QColor c = image.pixelColor(x, y);
                sum[0] += c.red();
                sum[1] += c.green();
                sum[2] += c.blue();
            }
        }
        means.append(QColor(int(sum[0] / 400.0 + 0.5), int(sum[1] / 400.0 + 0.5), int(sum[2] / 400.0 + 0.5)));
    }
    return means;
}

int worstChannel(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

QString describe(const QList<QColor> &colours)
{
    QStringList names;
    for (const QColor &c : colours)
        names << QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue());
    return names.join(QLatin1String(" | "));
}

// Whether a UDP socket of this process's network namespace is bound to one of the ports.
bool udpPortBound(const QList<int> &ports)
{
    for (const char *table : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
        QFile file{QString::fromLatin1(table)};
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // "  sl  local_address rem_address ...", then one socket a line: "0: 00000000:3A9C ..."
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 2)
                continue;
            bool ok = false;
            const int port = fields[1].mid(fields[1].lastIndexOf(':') + 1).toInt(&ok, 16);
            if (ok && ports.contains(port))
                return true;
        }
    }
    return false;
}

// Whether this process holds a file of that name open.
bool fileOpen(const QString &name)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget().endsWith(QLatin1Char('/') + name))
            return true;
    }
    return false;
}

class VideoWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { registerQmlTypes(); }
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(VideoWindow, ColoursMatchTheDecodersOwnOutput)
{
    const QString clip = path("bars.mp4");
    ASSERT_TRUE(makeBars(clip));
    const QImage reference = decodeFirstFrame(clip, path("reference.png"));
    ASSERT_EQ(reference.size(), barsSize);
    const QList<QColor> expected = barMeans(reference);
    // The reference itself is right: within a few steps of the source colours.
    for (int bar = 0; bar < 6; ++bar)
        ASSERT_LE(worstChannel(expected[bar], QColor::fromString(QString(barColours[bar]).replace("0x", "#"))), 6)
            << "reference " << describe(expected).toStdString();

    // At the clip's own size, and scaled up (the frames are converted at the size shown).
    for (const int scale : {1, 2}) {
        Shown shown = show(clip, barsSize * scale);
        ASSERT_TRUE(shown.window.window && shown.video) << shown.window.errors.toStdString();
        QImage screenshot;
        QList<QColor> seen;
        const bool matched = QTest::qWaitFor([&] {
            screenshot = ViewsTest::grab(shown.window.window);
            seen = barMeans(screenshot.scaled(barsSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            for (int bar = 0; bar < 6; ++bar) {
                if (worstChannel(seen[bar], expected[bar]) > 3)
                    return false;
            }
            return true;
        }, 30000);
        ViewsTest::keepScreenshot(screenshot, QStringLiteral("video-colour-bars-%1x").arg(scale));
        EXPECT_TRUE(matched) << "scale " << scale << "\nshown    " << describe(seen).toStdString() << "\nexpected "
                             << describe(expected).toStdString();
    }
}

TEST_F(VideoWindow, LoopsWithChangingFramesAndNoBlackFrame)
{
    // 1.6 s at 25 fps: a yellow marker moves along the top half of a blue frame, left to
    // right; the bottom half is plain blue.
    const QString clip = path("marker.mp4");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=320x180:r=25:d=1.6", "-f", "lavfi", "-i",
                        "color=c=yellow:s=40x90:r=25:d=1.6", "-filter_complex",
                        "[0][1]overlay=x='t*150':y=0,format=yuv420p", "-c:v", "libx264", "-movflags", "+faststart",
                        clip}));
    Shown shown = show(clip, QSize(320, 180));
    ASSERT_TRUE(shown.window.window && shown.video) << shown.window.errors.toStdString();
    const QColor blue(0, 0, 255);
    const QColor yellow(255, 255, 0);
    ASSERT_TRUE(ViewsTest::waitForProbes(shown.window.window, {{{160, 150}, blue}}, 30000, nullptr));

    // Across two loop points: the marker goes back to the left edge twice, every picture
    // has the blue ground and the marker in the top half, and the marker stands at many places.
    int wraps = 0;
    int lastX = -1;
    QSet<int> places;
    QString fault;
    QImage screenshot;
    const bool looped = QTest::qWaitFor([&] {
        screenshot = ViewsTest::grab(shown.window.window);
        if (!ViewsTest::near(screenshot.pixelColor(160, 150), blue, 48)) {
            fault = QStringLiteral("no blue ground: %1").arg(screenshot.pixelColor(160, 150).name());
            return true;
        }
        int markerX = -1;
        for (int x = 0; x < screenshot.width() && markerX < 0; ++x) {
            if (ViewsTest::near(screenshot.pixelColor(x, 45), yellow, 60))
                markerX = x;
        }
        if (markerX < 0) {
            fault = QStringLiteral("no marker in the top half");
            return true;
        }
        if (lastX >= 0 && markerX < lastX - 60)
            ++wraps;
        lastX = markerX;
        places.insert(markerX / 10);
        return wraps >= 2;
    }, 60000);
    ViewsTest::keepScreenshot(screenshot, QStringLiteral("video-loop"));
    EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
    EXPECT_TRUE(looped && wraps >= 2) << wraps << " loop points seen";
    EXPECT_GE(places.size(), 5);
    EXPECT_EQ(shown.video->rebuilds(), 0);
}

TEST_F(VideoWindow, TheWindowRendersOncePerVideoFrame)
{
    // Each new frame of the video is shown by one pass of the window's scene graph: no pass
    // only to start converting the next frame, none between frames.
    const QString clip = path("split.mp4");
    ASSERT_TRUE(ViewsTest::makeVideo(clip, "red", "blue"));
    Shown shown = show(clip, QSize(320, 180));
    ASSERT_TRUE(shown.window.window && shown.video) << shown.window.errors.toStdString();
    ASSERT_TRUE(ViewsTest::waitForProbes(shown.window.window, {{{80, 90}, QColor(255, 0, 0)}, {{240, 90}, QColor(0, 0, 255)}},
                                         30000, nullptr));
    std::atomic<int> passes{0};
    QObject::connect(shown.window.window, &QQuickWindow::frameSwapped, shown.window.window, [&] { ++passes; },
                     Qt::DirectConnection);
    const quint64 before = shown.video->framesDrawn();
    passes = 0;
    // Two seconds of a 25 fps video, across a loop point.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.video->framesDrawn() >= before + 50; }, 60000));
    const int rendered = passes;
    const int drawn = int(shown.video->framesDrawn() - before);
    EXPECT_LE(rendered, drawn + drawn / 4 + 3) << rendered << " passes for " << drawn << " frames";
    EXPECT_GE(rendered + 3, drawn) << rendered << " passes for " << drawn << " frames";
}

TEST_F(VideoWindow, FiftyPlayersMadeAndDestroyedInARow)
{
    const QString clip = path("split.mp4");
    ASSERT_TRUE(ViewsTest::makeVideo(clip, "red", "blue"));
    const QByteArray qml = R"(
import QtQuick
import QtQuick.Window
import "qrc:/quillon/media/qml"
Window {
    width: 320; height: 180; color: "black"
    property alias loader: loader
    Loader {
        id: loader
        anchors.fill: parent
        active: false
        sourceComponent: PlayerView { source: "SOURCE" }
    }
}
)";
    QByteArray text = qml;
    text.replace("SOURCE", QUrl::fromLocalFile(clip).toEncoded());
    ViewsTest::QmlWindow window = ViewsTest::makeWindow(text);
    ASSERT_TRUE(window.window) << window.errors.toStdString();
    QObject *loader = window.root->property("loader").value<QObject *>();
    for (int i = 0; i < 50; ++i) {
        loader->setProperty("active", true);
        auto *view = loader->property("item").value<QObject *>();
        ASSERT_TRUE(view);
        auto *video = qobject_cast<MpvVideoItem *>(view->property("video").value<QObject *>());
        ASSERT_TRUE(video);
        // Each player draws frames before it goes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return video->framesDrawn() >= 2; }, 30000)) << "player " << i;
        EXPECT_EQ(video->rebuilds(), 0) << "player " << i;
        loader->setProperty("active", false);
    }
    loader->setProperty("active", true);
    QImage screenshot;
    EXPECT_TRUE(ViewsTest::waitForProbes(window.window, {{{80, 90}, QColor(255, 0, 0)}, {{240, 90}, QColor(0, 0, 255)}},
                                         30000, &screenshot));
    ViewsTest::keepScreenshot(screenshot, QStringLiteral("video-after-fifty"));
}

TEST_F(VideoWindow, SameFileKeepsPlayingAnotherReplacesItAndContentModeSwitches)
{
    // A 4:3 clip in a 16:9 window: fitted it leaves black bands left and right, filled it
    // covers them.
    const QString first = path("first.mp4");
    const QString second = path("second.mp4");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=240x180:r=25:d=4", "-vf", "format=yuv420p", "-c:v",
                        "libx264", "-movflags", "+faststart", first}));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=lime:s=240x180:r=25:d=4", "-vf", "format=yuv420p", "-c:v",
                        "libx264", "-movflags", "+faststart", second}));
    Shown shown = show(first, QSize(320, 180));
    ASSERT_TRUE(shown.window.window && shown.video) << shown.window.errors.toStdString();
    const QColor red(255, 0, 0);
    const QColor lime(0, 255, 0);
    const QColor black(0, 0, 0);
    ASSERT_TRUE(ViewsTest::waitForProbes(shown.window.window, {{{160, 90}, red}, {{10, 90}, black}}, 30000, nullptr));

    // The same file again: playback goes on without a restart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.video->position() >= 1.0; }, 30000));
    const double before = shown.video->position();
    shown.view->setProperty("source", QUrl::fromLocalFile(first));
    QTest::qWait(300);
    EXPECT_GE(shown.video->position(), before);

    // Filled, the picture covers the bands; fitted again, the bands return.
    shown.view->setProperty("fill", true);
    EXPECT_TRUE(ViewsTest::waitForProbes(shown.window.window, {{{10, 90}, red}, {{310, 90}, red}}, 30000, nullptr));
    shown.view->setProperty("fill", false);
    EXPECT_TRUE(ViewsTest::waitForProbes(shown.window.window, {{{10, 90}, black}, {{160, 90}, red}}, 30000, nullptr));

    // Another file replaces the one playing, in the same item.
    MpvVideoItem *video = shown.video;
    shown.view->setProperty("source", QUrl::fromLocalFile(second));
    QImage screenshot;
    EXPECT_TRUE(ViewsTest::waitForProbes(shown.window.window, {{{160, 90}, lime}}, 30000, &screenshot));
    ViewsTest::keepScreenshot(screenshot, QStringLiteral("video-replaced"));
    EXPECT_EQ(shown.view->property("video").value<QObject *>(), video);
    EXPECT_EQ(video->rebuilds(), 0);
}

TEST_F(VideoWindow, SeveralWindowsPlayTheirOwnVideosAtOnceAlsoAfterAResize)
{
    const QString leftRed = path("left-red.mp4");
    const QString leftBlue = path("left-blue.mp4");
    ASSERT_TRUE(ViewsTest::makeVideo(leftRed, "red", "blue"));
    ASSERT_TRUE(ViewsTest::makeVideo(leftBlue, "blue", "red"));
    Shown first = show(leftRed, QSize(320, 180));
    Shown second = show(leftBlue, QSize(320, 180));
    ASSERT_TRUE(first.video && second.video) << first.window.errors.toStdString() << second.window.errors.toStdString();
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    QImage screenshot;
    EXPECT_TRUE(ViewsTest::waitForProbes(first.window.window, {{{80, 90}, red}, {{240, 90}, blue}}, 30000, &screenshot));
    EXPECT_TRUE(ViewsTest::waitForProbes(second.window.window, {{{80, 90}, blue}, {{240, 90}, red}}, 30000, &screenshot));
    // Both keep drawing new frames.
    const quint64 drawn[2] = {first.video->framesDrawn(), second.video->framesDrawn()};
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return first.video->framesDrawn() >= drawn[0] + 10 && second.video->framesDrawn() >= drawn[1] + 10;
    }, 30000));
    // Resized while playing, a window shows its video at the new size, in and out again.
    for (const QSize size : {QSize(480, 270), QSize(240, 135), QSize(480, 270)}) {
        second.window.window->resize(size);
        const int x = size.width() / 4, y = size.height() / 2;
        EXPECT_TRUE(ViewsTest::waitForProbes(second.window.window, {{{x, y}, blue}, {{3 * x, y}, red}}, 30000,
                                             &screenshot))
            << size.width() << "x" << size.height();
        EXPECT_EQ(screenshot.size(), size);
    }
    ViewsTest::keepScreenshot(screenshot, QStringLiteral("video-second-window-resized"));
    EXPECT_TRUE(ViewsTest::waitForProbes(first.window.window, {{{80, 90}, red}, {{240, 90}, blue}}, 30000, nullptr));
    EXPECT_EQ(first.video->rebuilds() + second.video->rebuilds(), 0);
}

TEST_F(VideoWindow, LightModeIsWrittenOnceAtCreation)
{
    const QString clip = path("split.mp4");
    ASSERT_TRUE(ViewsTest::makeVideo(clip, "red", "blue"));
    for (bool lightMode : {true, false}) {
        Shown shown;
        const QByteArray printed = capturedStandardOutput([&] {
            shown = show(clip, QSize(320, 180), false, lightMode);
            ASSERT_TRUE(shown.video);
            shown.view->setProperty("lightMode", !lightMode);
            QTest::qWait(100);
        });
        EXPECT_EQ(QString::fromUtf8(printed).split('\n').count(QStringLiteral("lightMode")), lightMode ? 1 : 0)
            << printed.toStdString();
    }
}

TEST_F(VideoWindow, APlayerThatCannotPlayIsRebuiltThenGivesWayToThePlaceholder)
{
    // An MP4 file type box, then nothing the demuxer can read.
    const QString clip = path("broken.mp4");
    QuillonTest::writeFile(clip, QByteArray("\0\0\0\x14" "ftypisom\0\0\x02\0isom", 20) + QByteArray(4096, 'x'));
    QuillonTest::LogTail log;
    Shown shown = show(clip, QSize(320, 180));
    ASSERT_TRUE(shown.window.window && shown.video) << shown.window.errors.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.video->failed(); }, 60000));
    EXPECT_EQ(shown.video->rebuilds(), MpvVideoItem::defaultMaxRebuilds);
    EXPECT_TRUE(log.text().contains(QStringLiteral("Video broken.mp4: building its player anew, because it cannot be played")))
        << log.text().toStdString();
    EXPECT_TRUE(log.text().contains(QStringLiteral("Video broken.mp4: giving up on its player"))) << log.text().toStdString();
    // The placeholder, never a black view.
    const QColor ground = assetImage(placeholderAsset()).pixelColor(5, 5);
    QImage screenshot;
    EXPECT_TRUE(ViewsTest::waitForProbes(shown.window.window, {{{20, 20}, ground, 8}, {{300, 160}, ground, 8}}, 30000,
                                         &screenshot));
    ViewsTest::keepScreenshot(screenshot, QStringLiteral("video-placeholder"));
}

TEST_F(VideoWindow, AFileThatNamesOtherMediaNeverPlaysThem)
{
    // A "video" that is really a playlist naming a local clip: the clip is never opened.
    const QString clip = path("named.mp4");
    ASSERT_TRUE(ViewsTest::makeVideo(clip, "red", "blue"));
    const QString list = path("list.mp4");
    QuillonTest::writeFile(list, "#EXTM3U\n#EXTINF:2,clip\n" + clip.toUtf8() + "\n");
    Shown shown = show(list, QSize(320, 180));
    ASSERT_TRUE(shown.window.window && shown.video) << shown.window.errors.toStdString();
    bool clipShown = false;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        clipShown = clipShown || ViewsTest::near(ViewsTest::grab(shown.window.window).pixelColor(80, 90), Qt::red, 48);
        return shown.video->failed();
    }, 60000));
    // Still nothing of the clip a while later.
    QTest::qWait(1000);
    EXPECT_FALSE(clipShown || ViewsTest::near(ViewsTest::grab(shown.window.window).pixelColor(80, 90), Qt::red, 48));
}

TEST_F(VideoWindow, AFrameHeldLongerThanTheStallTimeoutIsNotAStall)
{
    // Two frames, red then blue, each held 1.5 s: far longer than the stall timeout set below.
    const QString clip = path("slow.mp4");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=320x180:d=1.5", "-f", "lavfi", "-i",
                        "color=c=blue:s=320x180:d=1.5", "-filter_complex", "[0][1]concat=n=2:v=1,fps=2/3,format=yuv420p",
                        "-c:v", "libx264", "-movflags", "+faststart", clip}));
    Shown shown = show(clip, QSize(320, 180));
    ASSERT_TRUE(shown.window.window && shown.video) << shown.window.errors.toStdString();
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    ASSERT_TRUE(ViewsTest::waitForProbes(shown.window.window, {{{160, 90}, red}}, 30000, nullptr));
    shown.video->setStallTimeout(300);
    // Red, blue, red again after the loop point, and blue once more: nothing is rebuilt.
    int changes = 0;
    QColor last = red;
    const bool played = QTest::qWaitFor([&] {
        const QColor seen = ViewsTest::grab(shown.window.window).pixelColor(160, 90);
        const QColor next = last == red ? blue : red;
        if (ViewsTest::near(seen, next, 48)) {
            last = next;
            ++changes;
        }
        return changes >= 3 || shown.video->rebuilds() > 0;
    }, 60000);
    EXPECT_TRUE(played) << changes << " changes of colour seen";
    EXPECT_EQ(shown.video->rebuilds(), 0);
    EXPECT_FALSE(shown.video->failed());
}

TEST_F(VideoWindow, EachContainerPlayedAsVideoPlays)
{
    const struct
    {
        const char *file;
        QStringList codec;
    } cases[] = {
        {"clip.mp4", {"-c:v", "libx264"}},
        {"clip.mov", {"-c:v", "libx264"}},
        {"clip.m4v", {"-c:v", "libx264", "-f", "mp4"}},
        {"clip.webm", {"-c:v", "libvpx-vp9"}},
        {"clip.mkv", {"-c:v", "libx264"}},
        {"clip.ogv", {"-c:v", "libtheora", "-q:v", "10"}},
        {"clip.avi", {"-c:v", "mpeg4", "-q:v", "2"}},
        {"clip.mpg", {"-c:v", "mpeg1video", "-q:v", "2"}},
        {"clip.vob", {"-c:v", "mpeg2video", "-q:v", "2"}},
        {"clip.ts", {"-c:v", "libx264"}},
        {"clip.m2ts", {"-c:v", "libx264"}},
        {"clip.flv", {"-c:v", "flv1", "-q:v", "2"}},
        {"clip.wmv", {"-c:v", "wmv2", "-q:v", "2"}},
        {"clip.asf", {"-c:v", "wmv2", "-q:v", "2"}},
    };
    for (const auto &c : cases) {
        // A download of that name is classed video, so that it comes to this view at all.
        EXPECT_EQ(FileType::fromFilename(QLatin1String(c.file)).identifier(), FileType::Identifier::video) << c.file;
        const QString clip = path(QLatin1String(c.file));
        ASSERT_TRUE(ffmpeg(QStringList{"-f", "lavfi", "-i", "color=c=red:s=160x180:r=25:d=1", "-f", "lavfi", "-i",
                                       "color=c=blue:s=160x180:r=25:d=1", "-filter_complex",
                                       "[0][1]hstack=inputs=2,format=yuv420p"}
                           + c.codec + QStringList{clip}))
            << c.file;
        Shown shown = show(clip, QSize(320, 180));
        ASSERT_TRUE(shown.window.window && shown.video) << shown.window.errors.toStdString();
        QImage screenshot;
        EXPECT_TRUE(ViewsTest::waitForProbes(shown.window.window,
                                             {{{80, 90}, QColor(255, 0, 0), 24}, {{240, 90}, QColor(0, 0, 255), 24}},
                                             30000, &screenshot))
            << c.file;
        EXPECT_EQ(shown.video->rebuilds(), 0) << c.file;
    }
}

TEST_F(VideoWindow, AFileOfAnotherFormatOpensNothingAndGetsThePlaceholderAtOnce)
{
    // A cached item that the others name by its file name: a red clip.
    const QString named = QStringLiteral("eip155_1_erc721_0x00000000000000000000000000000000000a77ac_3.mp4");
    ASSERT_TRUE(ViewsTest::makeVideo(path(named), "red", "red"));
    const QColor ground = assetImage(placeholderAsset()).pixelColor(5, 5);
    const QList<int> sdpPorts = {15004, 15005};
    ASSERT_FALSE(udpPortBound(sdpPorts));
    // An SDP text that asks for RTP video on UDP ports, and an ffconcat list that names the
    // red clip, both saved as MP4 files.
    for (const char *name : {"sdp-named-mp4.mp4", "ffconcat-naming-cached-item-3.mp4"}) {
        const QString file = path(QLatin1String(name));
        ASSERT_TRUE(QFile::copy(QuillonTest::sourcePath(QStringLiteral("tests/media/data/") + QLatin1String(name)), file));
        QuillonTest::LogTail log;
        Shown shown = show(file, QSize(320, 180));
        ASSERT_TRUE(shown.window.window && shown.video) << shown.window.errors.toStdString();
        bool bound = false;
        bool opened = false;
        bool redShown = false;
        const auto look = [&] {
            bound = bound || udpPortBound(sdpPorts);
            opened = opened || fileOpen(named);
            redShown = redShown || ViewsTest::near(ViewsTest::grab(shown.window.window).pixelColor(160, 90), Qt::red, 48);
        };
        EXPECT_TRUE(QTest::qWaitFor([&] {
            look();
            return shown.video->failed();
        }, 60000)) << name;
        QImage screenshot;
        EXPECT_TRUE(ViewsTest::waitForProbes(shown.window.window, {{{20, 20}, ground, 8}, {{300, 160}, ground, 8}},
                                             30000, &screenshot))
            << name;
        look();
        EXPECT_FALSE(bound) << name;
        EXPECT_FALSE(opened || redShown) << name;
        // Given up at once: the file's content never changes.
        EXPECT_EQ(shown.video->rebuilds(), 0) << name;
        EXPECT_TRUE(log.text().contains(QStringLiteral("Video %1: giving up on its player, because it is not a video file")
                                            .arg(QLatin1String(name))))
            << log.text().toStdString();
    }
}

TEST_F(VideoWindow, ANetworkAddressIsNeverOpened)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });
    QuillonTest::LogTail log;
    Shown shown = show(QUrl(QStringLiteral("http://127.0.0.1:%1/clip.mp4").arg(server.serverPort())), QSize(320, 180));
    ASSERT_TRUE(shown.window.window && shown.video) << shown.window.errors.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.video->failed(); }, 60000));
    const QColor ground = assetImage(placeholderAsset()).pixelColor(5, 5);
    EXPECT_TRUE(ViewsTest::waitForProbes(shown.window.window, {{{20, 20}, ground, 8}, {{300, 160}, ground, 8}}, 30000,
                                         nullptr));
    EXPECT_EQ(connections, 0);
    EXPECT_EQ(shown.video->rebuilds(), 0);
    EXPECT_TRUE(log.text().contains(QStringLiteral("Video clip.mp4: giving up on its player, because it is not a local file")))
        << log.text().toStdString();
}
