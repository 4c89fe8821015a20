// Sample media of the demo channel, made here: nothing is copied from elsewhere.
#include "ChannelServer.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRadialGradient>
#include <QSaveFile>
#include <QStandardPaths>

namespace ChannelTool {

namespace {

// Writes through QSaveFile, so the file at path is replaced only when commit succeeds. A failed
// open or commit returns false and leaves any earlier file in place.
bool writeText(const QString &path, const QByteArray &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    return file.commit();
}

// Encodes the image into a QSaveFile with quality 90, so the target is replaced only after a
// complete encode. It returns false if the open or the encode fails, and then nothing is
// committed.
bool saveImage(const QImage &image, const QString &path, const char *format)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, format, 90))
        return false;
    return file.commit();
}

// Paints a vertical sky gradient and five translucent curved bands. Band by band, the hue steps by
// 25 from 120 to 220, the pen narrows by 5 from 40 to 20, and the end points move down 40 px. The
// paths run from x -50 to 1330, so their round caps fall outside the 1280 px width.
QImage auroraImage()
{
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 720);
    sky.setColorAt(0, QColor(8, 14, 40));
    sky.setColorAt(1, QColor(20, 70, 90));
    painter.fillRect(image.rect(), sky);
    for (int band = 0; band < 5; ++band) {
        QColor colour = QColor::fromHsv(120 + band * 25, 200, 230, 90);
        painter.setPen(QPen(colour, 40 - band * 5, Qt::SolidLine, Qt::RoundCap));
        QPainterPath path(QPointF(-50, 300 + band * 40));
        path.cubicTo(300, 100 + band * 50, 800, 500 - band * 30, 1330, 200 + band * 40);
        painter.drawPath(path);
    }
    return image;
}

// An 80 px grid of 16 by 9 tiles exactly covers 1280 by 720. Each tile gets a centred 40 px
// square, lighter and 20 degrees further round in hue.
QImage tilesImage()
{
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter painter(&image);
    const int size = 80;
    for (int y = 0; y < 720; y += size) {
        for (int x = 0; x < 1280; x += size) {
            // The hue stays within 190..249. For example, the tile at column 2, row 1 gets (26 +
            // 29) % 60 + 190 = 245. Its value is 120 + ((160 + 80) / 80 % 5) * 25 = 195.
            const int hue = (x / size * 13 + y / size * 29) % 60 + 190;
            painter.fillRect(x, y, size, size, QColor::fromHsv(hue, 160, 120 + (x + y) / size % 5 * 25));
            painter.fillRect(x + size / 4, y + size / 4, size / 2, size / 2, QColor::fromHsv(hue + 20, 90, 240));
        }
    }
    return image;
}

// Three overlapping translucent circles in a 160 by 90 view box. makeDemoItems embeds them as a
// base64 data URL, so this item needs neither a file nor the server.
QByteArray svgDrawing()
{
    return QByteArrayLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 160 90\">"
        "<rect width=\"160\" height=\"90\" fill=\"#f4efe6\"/>"
        "<circle cx=\"50\" cy=\"45\" r=\"28\" fill=\"#d2453a\" fill-opacity=\"0.85\"/>"
        "<circle cx=\"80\" cy=\"45\" r=\"28\" fill=\"#2f6fb3\" fill-opacity=\"0.75\"/>"
        "<circle cx=\"110\" cy=\"45\" r=\"28\" fill=\"#f2b632\" fill-opacity=\"0.75\"/>"
        "</svg>");
}

// palette.js is referenced relative to the page, so it resolves beside garden.html under /media/.
// motion.js carries the absolute origin instead. palette.js is listed first because startGarden
// reads gardenPalette when it runs.
QByteArray pageHtml(const QUrl &origin)
{
    const QByteArray motion = origin.toString().toUtf8() + "/media/motion.js";
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Garden Script</title>\n"
           "<style>html,body{margin:0;height:100%;background:#0b1a12;overflow:hidden}"
           "canvas{display:block;width:100%;height:100%}</style>\n"
           "<script src=\"palette.js\"></script>\n"
           "<script src=\"" + motion + "\"></script>\n"
           "</head>\n<body>\n<canvas id=\"garden\"></canvas>\n"
           "<script>startGarden(document.getElementById('garden'));</script>\n</body>\n</html>\n";
}

// Defines the global gardenPalette that motion.js indexes with i % length.
QByteArray paletteScript()
{
    return "// Colours of the garden.\n"
           "var gardenPalette = ['#2e8b57', '#9acd32', '#f0e68c', '#ff7f50', '#87cefa'];\n";
}

// Adding width or height before the modulo keeps a drifting circle inside the canvas when it moves
// left or up. For example, x 0.2, dx -0.4 and width 100 give (0.2 - 0.4 + 100) % 100 = 99.8.
QByteArray motionScript()
{
    return "// Grows circles that drift slowly. The canvas takes the size of the page (in device pixels)\n"
           "// whenever the page takes a new one, and is drawn in CSS pixels: circles stay round on a\n"
           "// page of any shape, a screen turned a quarter too.\n"
           "function startGarden(canvas) {\n"
           "  var ctx = canvas.getContext('2d');\n"
           "  var width = 1, height = 1;\n"
           "  function fit() {\n"
           "    var ratio = window.devicePixelRatio || 1;\n"
           "    width = Math.max(1, window.innerWidth);\n"
           "    height = Math.max(1, window.innerHeight);\n"
           "    canvas.width = Math.round(width * ratio);\n"
           "    canvas.height = Math.round(height * ratio);\n"
           "    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);\n"
           "  }\n"
           "  fit();\n"
           "  window.addEventListener('resize', fit);\n"
           "  var seeds = [];\n"
           "  for (var i = 0; i < 40; i++) {\n"
           "    seeds.push({x: Math.random() * width, y: Math.random() * height,\n"
           "                r: 10 + Math.random() * 50, c: gardenPalette[i % gardenPalette.length],\n"
           "                dx: Math.random() - 0.5, dy: Math.random() - 0.5});\n"
           "  }\n"
           "  function frame() {\n"
           "    ctx.fillStyle = '#0b1a12';\n"
           "    ctx.fillRect(0, 0, width, height);\n"
           "    seeds.forEach(function (s) {\n"
           "      s.x = (s.x + s.dx + width) % width;\n"
           "      s.y = (s.y + s.dy + height) % height;\n"
           "      ctx.globalAlpha = 0.7;\n"
           "      ctx.fillStyle = s.c;\n"
           "      ctx.beginPath();\n"
           "      ctx.arc(s.x, s.y, s.r, 0, Math.PI * 2);\n"
           "      ctx.fill();\n"
           "    });\n"
           "    requestAnimationFrame(frame);\n"
           "  }\n"
           "  frame();\n"
           "}\n";
}

// Runs ffmpeg with fixed arguments into a temporary name beside `target`, then renames it.
bool runFfmpeg(const QStringList &arguments, const QString &target, QStringList *warnings)
{
    // findExecutable searches PATH. An absent ffmpeg only adds a warning, and the caller simply
    // lists no item for that file.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        if (warnings)
            warnings->append(QStringLiteral("ffmpeg not found: %1 left out").arg(QFileInfo(target).fileName()));
        return false;
    }
    // The partial name keeps the real suffix, as in life.gif.part.gif, so ffmpeg can choose the
    // output format from the extension. The target name never holds a half-written file, so a
    // later run still sees it as missing and tries again.
    const QString partial = target + QStringLiteral(".part.") + QFileInfo(target).suffix();
    QProcess process;
    process.setProgram(ffmpeg);
    // "-v error" keeps stderr to errors, which become the warning text. "-y" overwrites a partial
    // file left behind by an earlier run.
    process.setArguments(QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")}
                         + arguments + QStringList{partial});
    process.start();
    // Blocks the calling thread for up to 60 seconds.
    const bool finished = process.waitForFinished(60000);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Kills the process only after a timeout. The partial file is removed on every failure
        // path.
        if (!finished)
            process.kill();
        QFile::remove(partial);
        if (warnings)
            warnings->append(QStringLiteral("ffmpeg failed for %1: %2")
                                 .arg(QFileInfo(target).fileName(), QString::fromLocal8Bit(process.readAllStandardError())));
        return false;
    }
    // QFile::rename does not overwrite an existing file, so the old target is removed first.
    QFile::remove(target);
    return QFile::rename(partial, target);
}

// The id is a fixed prefix followed by the token. thumbnailUrl is set only when a thumbnail is
// given. The PNG and the JPEG serve as their own thumbnails; the other items have none.
QJsonObject item(const QString &token, const QString &title, const QString &url, const QString &thumbnail,
                 const QString &slug)
{
    QJsonObject object{
        {QStringLiteral("id"), QStringLiteral("eip155:1/erc721:0x00000000000000000000000000000000000de301/") + token},
        {QStringLiteral("title"), title},
        {QStringLiteral("artist"), QStringLiteral("Quillon Demo")},
        {QStringLiteral("url"), url},
        {QStringLiteral("externalUrl"), QStringLiteral("https://example.com/quillon/") + slug},
        {QStringLiteral("cacheEnabled"), true},
    };
    if (!thumbnail.isEmpty())
        object.insert(QStringLiteral("thumbnailUrl"), thumbnail);
    return object;
}

} // namespace

QJsonArray makeDemoItems(const QString &folder, const QUrl &origin, QStringList *warnings)
{
    QDir dir(folder);
    // If the folder cannot be created, the result is an empty array, without even the SVG item.
    if (!dir.exists() && !QDir().mkpath(folder)) {
        if (warnings)
            warnings->append(QStringLiteral("cannot create the media folder %1").arg(folder));
        return {};
    }
    const auto path = [&dir](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    // Uses isFile, so a directory with the same name counts as missing and the write that follows
    // fails.
    const auto missing = [&path](const char *name) { return !QFileInfo(path(name)).isFile(); };
    const auto warn = [warnings](const QString &text) {
        if (warnings)
            warnings->append(text);
    };

    // The && short-circuits, so an image that already exists is neither redrawn nor rewritten.
    if (missing("aurora.png") && !saveImage(auroraImage(), path("aurora.png"), "PNG"))
        warn(QStringLiteral("cannot write aurora.png"));
    if (missing("tiles.jpg") && !saveImage(tilesImage(), path("tiles.jpg"), "JPEG"))
        warn(QStringLiteral("cannot write tiles.jpg"));
    // The result is not checked here. runFfmpeg has already recorded any warning, and the item
    // list below checks again whether the file exists.
    if (missing("life.gif"))
        runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("life=size=160x90:rate=8:mold=10:life_color=#66ddaa:death_color=#102018"),
                   QStringLiteral("-t"), QStringLiteral("3"), QStringLiteral("-vf"),
                   QStringLiteral("scale=480:270:flags=neighbor"), QStringLiteral("-loop"), QStringLiteral("0")},
                  path("life.gif"), warnings);
    if (missing("gradient.mp4"))
        runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("gradients=size=640x360:rate=24:speed=0.02"), QStringLiteral("-t"),
                   QStringLiteral("4"), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                   QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                   QStringLiteral("-movflags"), QStringLiteral("+faststart")},
                  path("gradient.mp4"), warnings);
    // Unlike the images, the page and scripts are rewritten on every run, so the origin embedded
    // in garden.html follows the current port. A failure skips the files after it and gives a
    // single warning.
    if (!writeText(path("garden.html"), pageHtml(origin)) || !writeText(path("palette.js"), paletteScript())
        || !writeText(path("motion.js"), motionScript()))
        warn(QStringLiteral("cannot write the page and its scripts"));

    // Every media URL is the origin text followed by /media/ and the file name.
    const QString media = origin.toString() + QStringLiteral("/media/");
    QJsonArray items;
    // Items follow a fixed order, tokens 1 to 6, and an item is added only if its file exists now.
    // A missing file leaves a gap instead of renumbering, so each token stays tied to its file.
    if (!missing("aurora.png"))
        items.append(item(QStringLiteral("1"), QStringLiteral("Aurora Study"), media + QStringLiteral("aurora.png"),
                          media + QStringLiteral("aurora.png"), QStringLiteral("aurora-study")));
    if (!missing("tiles.jpg"))
        items.append(item(QStringLiteral("2"), QStringLiteral("Tiles in Blue"), media + QStringLiteral("tiles.jpg"),
                          media + QStringLiteral("tiles.jpg"), QStringLiteral("tiles-in-blue")));
    if (!missing("life.gif"))
        items.append(item(QStringLiteral("3"), QStringLiteral("Life, Briefly"), media + QStringLiteral("life.gif"),
                          QString(), QStringLiteral("life-briefly")));
    if (!missing("gradient.mp4"))
        items.append(item(QStringLiteral("4"), QStringLiteral("Slow Gradient"), media + QStringLiteral("gradient.mp4"),
                          QString(), QStringLiteral("slow-gradient")));
    // Always added, because the drawing travels inside its URL.
    items.append(item(QStringLiteral("5"), QStringLiteral("Three Circles"),
                      QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svgDrawing().toBase64()),
                      QString(), QStringLiteral("three-circles")));
    // Checked like the others, because the writeText above can fail.
    if (!missing("garden.html"))
        items.append(item(QStringLiteral("6"), QStringLiteral("Garden Script"), media + QStringLiteral("garden.html"),
                          QString(), QStringLiteral("garden-script")));
    return items;
}

} // namespace ChannelTool
