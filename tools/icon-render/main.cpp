// Renders the application icon's SVG into the PNG sizes of the hicolor icon theme.
// usage: icon-render ICON.svg OUTPUT_FOLDER SIZE...
// Writes OUTPUT_FOLDER/<size>x<size>/apps/<name of the SVG>.png for each size.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char *argv[])
{
    // At least one size must follow the SVG and the output folder.
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ICON.svg OUTPUT_FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    // Rendering needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application is created after QT_QPA_PLATFORM is set, so it picks up the offscreen
    // platform.
    QGuiApplication app(argc, argv);
    const QString svgPath = QString::fromLocal8Bit(argv[1]);
    const QDir output(QString::fromLocal8Bit(argv[2]));
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "icon-render: %s is not a valid SVG drawing\n", argv[1]);
        return 1;
    }
    // completeBaseName drops only the last suffix, so "app.icon.svg" gives "app.icon.png".
    const QString name = QFileInfo(svgPath).completeBaseName() + QStringLiteral(".png");
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLatin1(argv[i]).toInt(&ok);
        // The first bad size stops the run, leaving the sizes before it already written.
        if (!ok || size <= 0 || size > 4096) {
            std::fprintf(stderr, "icon-render: bad size %s\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared to keep the drawing's transparent
        // areas transparent.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The drawing is scaled to fill the whole square, whatever its own aspect ratio.
        renderer.render(&painter, QRectF(0, 0, size, size));
        // Painting is ended before the image is saved.
        painter.end();
        // For size 48 this gives "48x48/apps".
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        // mkpath also creates missing parent folders and succeeds when the folder already exists.
        if (!output.mkpath(folder) || !image.save(output.filePath(folder + QLatin1Char('/') + name))) {
            std::fprintf(stderr, "icon-render: cannot write the %d pixel icon into %s\n", size, argv[2]);
            return 1;
        }
    }
    return 0;
}
