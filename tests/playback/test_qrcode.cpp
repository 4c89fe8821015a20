/*
 * Tests QR code images: their square size, ten-pixel modules and one-module white quiet zone, and
 * refusal of empty, non-ASCII or oversized text. They also cover the centre square that turns into
 * a transparent hole once light modules become clear and dark ones opaque white. When zbarimg is
 * installed, a title-card code must still decode to its URL with the hole in place.
 * decodeTitleCardCode turns the white-on-transparent image back into a scannable one for that
 * check.
 */
#include "playback/QRCode.h"

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace CorePlaylist;

namespace {

// What a person would scan: the white-on-transparent code over the dark card, turned into
// an ordinary dark-on-light code with a quiet zone, decoded by zbarimg.
QString decodeTitleCardCode(const QImage &code)
{
    // Four modules of quiet zone on each side, 40 pixels at ten per module, on top of the one
    // module the image already has.
    const int margin = 4 * QRCode::pixelsPerModule;
    QImage canvas(code.width() + 2 * margin, code.height() + 2 * margin, QImage::Format_RGB32);
    // Transparent pixels in the code stay black after drawing and white modules stay white;
    // inverting then yields dark modules on a light ground.
    canvas.fill(Qt::black);
    QPainter(&canvas).drawImage(margin, margin, code);
    canvas.invertPixels();
    QTemporaryDir dir;
    const QString file = dir.filePath("code.png");
    // An empty result makes the URL comparison fail rather than stopping the test.
    if (!canvas.save(file))
        return {};
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), file});
    // trimmed drops the newline zbarimg prints after the decoded text; --raw leaves out the
    // symbology prefix.
    zbar.waitForFinished(60000);
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(QRCode, GeneratesTenPixelModulesOfAsciiTexts)
{
    const auto code = QRCode::generateQRCode("https://art.example/token/42");
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->width(), code->height());
    EXPECT_EQ(code->width() % QRCode::pixelsPerModule, 0);
    // 28 bytes at level H need version 4: 33 modules and a quiet module on each side.
    EXPECT_EQ(code->width(), (33 + 2) * QRCode::pixelsPerModule);
    // Quiet zone is white; the top-left finder pattern starts dark right after it.
    EXPECT_EQ(code->pixelColor(0, 0), QColor(Qt::white));
    // Pixel 10 is the first pixel past the one white quiet module and 19 its last, so both lie in
    // the finder's dark outer ring.
    EXPECT_EQ(code->pixelColor(10, 10), QColor(Qt::black));
    EXPECT_EQ(code->pixelColor(19, 19), QColor(Qt::black));
    // Every module is a uniform block of 10 x 10 pixels.
    for (int y = 0; y < code->height(); y += 10)
        for (int x = 0; x < code->width(); x += 10)
            ASSERT_EQ(code->pixel(x, y), code->pixel(x + 9, y + 9)) << x << "," << y;

    // Three refusals: empty text, a non-ASCII character, and 8000 bytes, more than the largest
    // version holds.
    for (const QString &text : {QString(), QStringLiteral("https://art.example/caf\u00e9"), QString(8000, QLatin1Char('a'))})
        EXPECT_FALSE(QRCode::generateQRCode(text).has_value()) << text.left(40).toStdString();
}

TEST(QRCode, CenterSquareBecomesAHoleInAWhiteOnTransparentCode)
{
    const auto code = QRCode::generateQRCode("https://art.example/a");
    ASSERT_TRUE(code);
    const auto squared = QRCode::addingCenterSquare(*code);
    ASSERT_TRUE(squared);
    const int w = squared->width();
    // Worked corner check: for w = 350, side is 122.5, so the square's edge is at 113.75; int
    // gives 113, and 114 lies just inside.
    const double side = 0.35 * w;
    const QPoint centre(w / 2, w / 2);
    EXPECT_EQ(squared->pixelColor(centre), QColor(Qt::white));
    EXPECT_EQ(squared->pixelColor(int((w - side) / 2) + 1, int((w - side) / 2) + 1), QColor(Qt::white));

    const auto clear = QRCode::transparentQRCode(*squared);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->size(), code->size());
    EXPECT_EQ(clear->pixelColor(centre).alpha(), 0);                           // the hole
    EXPECT_EQ(clear->pixelColor(0, 0).alpha(), 0);                             // light quiet zone
    // Pixel 15 is inside the dark finder module that starts at 10.
    EXPECT_EQ(clear->pixelColor(15, 15), QColor(255, 255, 255, 255));          // dark module: opaque white
    int opaque = 0;
    for (int y = 0; y < clear->height(); ++y)
        for (int x = 0; x < clear->width(); ++x) {
            const QColor c = clear->pixelColor(x, y);
            // Only two pixel values may appear, fully clear or opaque white; no blended edges.
            ASSERT_TRUE(c.alpha() == 0 || c == QColor(Qt::white)) << x << "," << y;
            opaque += c.alpha() == 255;
        }
    // Guards against an image that passes the loop above by being entirely transparent.
    EXPECT_GT(opaque, 0);

    EXPECT_FALSE(QRCode::addingCenterSquare(QImage()).has_value());
    EXPECT_FALSE(QRCode::transparentQRCode(QImage()).has_value());
}

TEST(QRCode, TitleCardCodeDecodesToItsUrlWithTheHolePresent)
{
    if (QStandardPaths::findExecutable("zbarimg").isEmpty())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    for (const QString &url : {QStringLiteral("https://art.example/token/0xab12/42?ref=display"),
                               QStringLiteral("https://a.example/x")}) {
        const auto code = QRCode::titleCardCode(url);
        ASSERT_TRUE(code.has_value());
        // The decode below must succeed even though the centre is cut out.
        EXPECT_EQ(code->pixelColor(code->width() / 2, code->height() / 2).alpha(), 0);
        EXPECT_EQ(decodeTitleCardCode(*code), url);
    }
}
