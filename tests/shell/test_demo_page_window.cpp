// The demo channel's web artwork, "Garden Script", draws round circles on a page of any shape:
// its canvas takes the page's size, also when the page is laid out anew (a screen turned a
// quarter). With every random number 0.5, its seeds are one circle of radius 35 CSS pixels
// at rest where the middle of the page was when it started.
#include "ChannelServer.h"
#include "ui/ViewsWindowSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QColor ground(0x0b, 0x1a, 0x12);

// The circle about the centre: drawn 25 pixels from it along both axes, not 45 pixels away
// (`sides`: the directions that lie inside the window).
struct Sides
{
    bool left = true, right = true, up = true, down = true;
};

QString roundnessProblem(const QImage &image, QPoint centre, Sides sides)
{
    const auto drawn = [&](QPoint point) { return !ViewsTest::near(image.pixelColor(point), ground, 24); };
    // The page fills the window (after a change of size too), up to its top-right corner.
    if (drawn({image.width() - 5, 5}))
        return QStringLiteral("the page does not fill the window");
    const QList<std::pair<QPoint, bool>> directions = {
        {{-1, 0}, sides.left}, {{1, 0}, sides.right}, {{0, -1}, sides.up}, {{0, 1}, sides.down}};
    for (const auto &[step, inside] : directions) {
        if (!inside)
            continue;
        if (!drawn(centre + step * 25))
            return QStringLiteral("nothing drawn 25 px from the centre towards %1,%2").arg(step.x()).arg(step.y());
        if (drawn(centre + step * 45))
            return QStringLiteral("drawn 45 px from the centre towards %1,%2").arg(step.x()).arg(step.y());
    }
    return {};
}

bool waitForRoundCircle(QQuickWindow *window, QPoint centre, Sides sides, const QString &name, QString *why)
{
    QImage image;
    const bool round = ViewsTest::waitForScreen(
        window, [&](const QImage &shown) { return roundnessProblem(shown, centre, sides); }, 60000, &image, why);
    ViewsTest::keepScreenshot(image, name);
    return round;
}

} // namespace

TEST(DemoPageWindow, TheGardenDrawsRoundCirclesOnAPageOfAnyShape)
{
    QTemporaryDir media;
    ASSERT_TRUE(media.isValid());
    // The GIF and the video are made only when missing: stand-ins keep ffmpeg out of this test.
    for (const char *name : {"life.gif", "gradient.mp4"}) {
        QFile standIn(media.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(standIn.open(QIODevice::WriteOnly));
    }
    ChannelTool::ChannelServer server;
    ASSERT_TRUE(server.listen());
    server.setMediaFolder(media.path());
    ChannelTool::makeDemoItems(media.path(), server.origin());

    // The page as the demo writes it, with its random numbers pinned.
    QFile garden(media.filePath(QStringLiteral("garden.html")));
    ASSERT_TRUE(garden.open(QIODevice::ReadOnly));
    QByteArray page = garden.readAll();
    ASSERT_TRUE(page.contains("<head>\n")) << page.toStdString();
    page.replace("<head>\n", "<head>\n<script>Math.random = function () { return 0.5; };</script>\n");
    QFile pinned(media.filePath(QStringLiteral("pinned.html")));
    ASSERT_TRUE(pinned.open(QIODevice::WriteOnly));
    pinned.write(page);
    pinned.close();

    // A portrait page, as on a screen turned a quarter.
    const QByteArray qml = R"(
import QtQuick
import QtQuick.Window
import QtWebEngine
Window {
    width: 360; height: 640; color: "black"
    WebEngineView { anchors.fill: parent; url: "ORIGIN/media/pinned.html" }
}
)";
    ViewsTest::QmlWindow shown =
        ViewsTest::makeWindow(QByteArray(qml).replace("ORIGIN", server.origin().toString().toUtf8()));
    ASSERT_TRUE(shown.window) << shown.errors.toStdString();
    QString why;
    EXPECT_TRUE(waitForRoundCircle(shown.window, {180, 320}, {}, QStringLiteral("garden-portrait"), &why))
        << why.toStdString();

    // Laid out anew in landscape: the circle stays where it was, round; its lower side is off
    // the page.
    shown.window->resize(640, 360);
    EXPECT_TRUE(waitForRoundCircle(shown.window, {180, 320}, {true, true, true, false},
                                   QStringLiteral("garden-landscape"), &why))
        << why.toStdString();
}
