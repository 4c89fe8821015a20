#pragma once

// Helpers of the media and item view window tests: windows from QML text, screenshots
// checked by colour at a few points, sample media made with ffmpeg, QR decoding by zbarimg.

#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace ViewsTest {

struct Probe
{
    QPoint point;
    QColor colour;
    int tolerance = 48;
};

inline bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

inline QImage grab(QQuickWindow *window)
{
    return window->grabWindow().convertToFormat(QImage::Format_RGB32);
}

inline bool matches(const QImage &image, const QList<Probe> &probes, QString *why = nullptr)
{
    for (const Probe &probe : probes) {
        if (!image.rect().contains(probe.point)) {
            if (why)
                *why = QStringLiteral("point outside the screenshot");
            return false;
        }
        const QColor seen = image.pixelColor(probe.point);
        if (!near(seen, probe.colour, probe.tolerance)) {
            if (why)
                *why = QStringLiteral("at %1,%2 saw %3, expected %4")
                           .arg(probe.point.x()).arg(probe.point.y()).arg(seen.name(), probe.colour.name());
            return false;
        }
    }
    return true;
}

// What the screenshot shows against the probes: empty where every probe holds, else the first
// that does not.
inline QString probeMismatch(const QImage &image, const QList<Probe> &probes)
{
    QString why;
    return matches(image, probes, &why) ? QString() : why;
}

// Saves a screenshot under $QUILLON_SCREENSHOT_DIR when that is set (to look at them).
inline void keepScreenshot(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("QUILLON_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Looks at the window until `problem` finds nothing wrong with what it shows (an empty text)
// or the time is up; the last screenshot and the last problem found are given back.
//
// Between two looks the event loop runs undisturbed for a tenth of a second. A grab holds the
// GUI thread while the window is drawn and read back, and the web engine composes its pages on
// that thread: after a change of size a page shows nothing new until the engine's own
// compositor there has drawn a frame of the new size. Grabbing back to back left it so little
// of the thread that on a slow machine that frame never came.
inline bool waitForScreen(QQuickWindow *window, const std::function<QString(const QImage &)> &problem, int timeoutMs,
                          QImage *last = nullptr, QString *why = nullptr)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QImage image = grab(window);
        const QString found = problem(image);
        if (last)
            *last = image;
        if (why)
            *why = found;
        if (found.isEmpty())
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
}

// Looks at the window until every probe holds or the time is up; the last screenshot and the
// reason of the last mismatch are given back.
inline bool waitForProbes(QQuickWindow *window, const QList<Probe> &probes, int timeoutMs, QImage *last,
                          QString *why = nullptr)
{
    return waitForScreen(
        window, [&](const QImage &image) { return probeMismatch(image, probes); }, timeoutMs, last, why);
}

// A window made from QML text with the given context properties.
struct QmlWindow
{
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> root;
    QQuickWindow *window = nullptr;

    QString errors;
};

inline QmlWindow makeWindow(const QByteArray &qml, const QList<QPair<QString, QObject *>> &context = {})
{
    QmlWindow result;
    result.engine = std::make_unique<QQmlEngine>();
    for (const auto &[name, object] : context)
        result.engine->rootContext()->setContextProperty(name, object);
    QQmlComponent component(result.engine.get());
    component.setData(qml, QUrl(QStringLiteral("qrc:/quillon/test/Window.qml")));
    result.root.reset(component.create());
    if (!result.root) {
        result.errors = component.errorString();
        return result;
    }
    result.window = qobject_cast<QQuickWindow *>(result.root.get());
    if (result.window) {
        result.window->show();
        if (!QTest::qWaitForWindowExposed(result.window, 30000))
            result.errors = QStringLiteral("the window was not exposed");
    }
    return result;
}

// Runs a program; `output` receives its standard output.
inline bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return false;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A two-second 320 x 180 MP4 (H.264), left half `left`, right half `right`.
inline bool makeVideo(const QString &path, const QString &left, const QString &right)
{
    return run(QStringLiteral("ffmpeg"),
               {"-y", "-loglevel", "error", "-f", "lavfi", "-i", QStringLiteral("color=c=%1:s=160x180:r=25:d=2").arg(left),
                "-f", "lavfi", "-i", QStringLiteral("color=c=%1:s=160x180:r=25:d=2").arg(right),
                "-filter_complex", "[0][1]hstack=inputs=2,format=yuv420p", "-c:v", "libx264", "-movflags", "+faststart",
                path});
}

// An animated 160 x 90 GIF that shows `first` for half a second, then `second`, looping.
inline bool makeAnimatedGif(const QString &path, const QString &first, const QString &second)
{
    return run(QStringLiteral("ffmpeg"),
               {"-y", "-loglevel", "error", "-f", "lavfi", "-i", QStringLiteral("color=c=%1:s=160x90:r=2:d=0.5").arg(first),
                "-f", "lavfi", "-i", QStringLiteral("color=c=%1:s=160x90:r=2:d=0.5").arg(second), "-filter_complex",
                "[0][1]concat=n=2:v=1,split[a][b];[a]palettegen=max_colors=8[p];[b][p]paletteuse", "-loop", "0", path});
}

// Decodes the QR codes in a screenshot of white modules on a dark ground (inverted first).
inline QString decodeLightOnDarkCode(const QImage &screenshot)
{
    QImage inverted = screenshot.convertToFormat(QImage::Format_RGB32);
    inverted.invertPixels();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.png"));
    inverted.save(file);
    QString output;
    run(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), file}, &output);
    return output.trimmed();
}

} // namespace ViewsTest
