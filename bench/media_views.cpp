// Cost of the media views on the graphics path of the run (QUILLON_GRAPHICS=software|opengl,
// else chosen as at start). Prints figures, asserts nothing. Run under a display (Xvfb).
//
//   bench_media_views show FILE [SECONDS]   one file (video or sound, gif, html, png) full screen:
//       CPU % of one core used by the process tree, frames shown per second (window frames;
//       for a video also the frames the player drew) and RSS, over SECONDS (default 20)
//       after a 5 s settle
//   bench_media_views windows FILE [SECONDS] [COUNTS]
//       the file in 1, 2 and 4 windows at once (COUNTS, comma-separated, to choose others),
//       as one window per screen: each window a quarter of the screen in a corner of its own
//       (a 3840x2160 screen gives 1920x1080 windows), frameless. Per count: frames the player
//       of each window drew per second, frames each window showed per second, CPU % of one
//       core used by the process tree, and CPU ms per shown frame (all windows' frames), over
//       SECONDS (default 20) after a 5 s settle, whose start and end it prints as the lines
//       "measuring COUNT" and "measured"
//   bench_media_views soak DIR [TRANSITIONS] [MILLISECONDS] [FILES]
//       a playlist of DIR's image.png, anim.gif, loop.mp4 and page.html shown in turn, each
//       new view replacing the one before after MILLISECONDS (default 300): RSS every 100
//       transitions (default 1000). FILES (comma-separated, e.g. "loop.mp4") narrows the
//       playlist to some kinds; a playlist of one file rebuilds its view every time.
#include "media/Asset.h"
#include "media/views/AssetView.h"
#include "support/TestEnvironment.h"
#include "media/views/AssetViewModel.h"
#include "media/views/GraphicsPath.h"
#include "media/views/MediaQml.h"
#include "media/views/MpvVideoItem.h"
#include "ProcessStatus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtWebEngineQuick/QtWebEngineQuick>

#include <atomic>
#include <cstdio>
#include <vector>
#include <unistd.h>

using namespace CoreAsset;

namespace {

const QByteArray windowQml = R"(
import QtQuick
import QtQuick.Window
import "qrc:/quillon/media/qml"
Window {
    width: 1920; height: 1080; color: "black"; visibility: Window.FullScreen
    property alias view: view
    AssetView { id: view; anchors.fill: parent; model: benchModel }
}
)";

// CPU seconds (user + system) of a process and all its descendants.
double treeCpuSeconds(qint64 root)
{
    QHash<qint64, QList<qint64>> children;
    QHash<qint64, double> seconds;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        children[fields[1].toLongLong()].append(pid);
        seconds[pid] = (fields[11].toDouble() + fields[12].toDouble()) / tick;
    }
    double total = 0;
    QList<qint64> todo{root};
    while (!todo.isEmpty()) {
        const qint64 pid = todo.takeLast();
        total += seconds.value(pid);
        todo += children.value(pid);
    }
    return total;
}

double rssMegabytes()
{
    return processStatus("VmRSS:") / 1024.0;
}

AssetViewChoice choiceFor(const QString &file)
{
    AssetViewChoice choice;
    const QString suffix = QFileInfo(file).suffix().toLower();
    choice.source = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    choice.contentMode = ContentMode::fit;
    // Every file the app plays as video (sound files too) gets the player.
    const bool video = FileType::identifierFromPathExtension(suffix) == FileType::Identifier::video;
    choice.kind = video                             ? ViewKind::player
                  : suffix == QLatin1String("gif")  ? ViewKind::gif
                  : suffix == QLatin1String("html") ? ViewKind::web
                                                    : ViewKind::still;
    return choice;
}

void wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

MpvVideoItem *videoItem(QObject *root)
{
    const auto items = root->findChildren<MpvVideoItem *>();
    return items.isEmpty() ? nullptr : items.first();
}

QString pathName()
{
    return currentGraphicsPath() == GraphicsPath::openGL ? QStringLiteral("opengl") : QStringLiteral("software");
}

// The full-screen window with one asset view of the bench model; none (reported) on errors.
std::unique_ptr<QObject> makeWindow(QQmlEngine &engine)
{
    QQmlComponent component(&engine);
    component.setData(windowQml, QUrl(QStringLiteral("qrc:/bench/Window.qml")));
    std::unique_ptr<QObject> root(component.create());
    if (!qobject_cast<QQuickWindow *>(root.get()))
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return root;
}

int show(QQmlEngine &engine, AssetViewModel &model, const QString &file, int seconds)
{
    model.setChoice(choiceFor(file));
    std::unique_ptr<QObject> root = makeWindow(engine);
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window)
        return 1;
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
    window->show();
    wait(5000);
    MpvVideoItem *video = videoItem(root.get());
    const quint64 drawnBefore = video ? video->framesDrawn() : 0;
    const double cpuBefore = treeCpuSeconds(getpid());
    frames = 0;
    QElapsedTimer timer;
    timer.start();
    wait(seconds * 1000);
    const double elapsed = timer.elapsed() / 1000.0;
    const double cpu = treeCpuSeconds(getpid()) - cpuBefore;
    std::printf("{\"file\": \"%s\", \"path\": \"%s\", \"cpu_percent\": %.1f, \"window_fps\": %.1f, "
                "\"video_fps\": %.1f, \"rss_mb\": %.0f}\n",
                qPrintable(QFileInfo(file).fileName()), qPrintable(pathName()), 100.0 * cpu / elapsed, frames / elapsed,
                video ? (video->framesDrawn() - drawnBefore) / elapsed : 0.0, rssMegabytes());
    return 0;
}

const QByteArray quarterWindowQml = R"(
import QtQuick
import QtQuick.Window
import "qrc:/quillon/media/qml"
Window {
    color: "black"; flags: Qt.FramelessWindowHint
    AssetView { anchors.fill: parent; model: benchModel }
}
)";

// One screen's window of `several`: its own view model, placed in its corner of the screen.
struct QuarterWindow
{
    std::unique_ptr<AssetViewModel> model = std::make_unique<AssetViewModel>();
    std::unique_ptr<QQmlContext> context;
    std::unique_ptr<QObject> root;
    QQuickWindow *window = nullptr;
    std::unique_ptr<std::atomic<int>> swapped = std::make_unique<std::atomic<int>>(0);
};

int several(QQmlEngine &engine, const QString &file, int seconds, const QList<int> &counts)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QSize size(screen.width() / 2, screen.height() / 2);
    QQmlComponent component(&engine);
    component.setData(quarterWindowQml, QUrl(QStringLiteral("qrc:/bench/QuarterWindow.qml")));
    for (const int count : counts) {
        std::vector<QuarterWindow> windows(size_t(qBound(1, count, 4)));
        for (size_t i = 0; i < windows.size(); ++i) {
            QuarterWindow &w = windows[i];
            w.model->setChoice(choiceFor(file));
            w.context = std::make_unique<QQmlContext>(engine.rootContext());
            w.context->setContextProperty(QStringLiteral("benchModel"), w.model.get());
            w.root.reset(component.create(w.context.get()));
            w.window = qobject_cast<QQuickWindow *>(w.root.get());
            if (!w.window) {
                std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
                return 1;
            }
            w.window->setGeometry(QRect(screen.topLeft() + QPoint(int(i % 2) * size.width(), int(i / 2) * size.height()),
                                        size));
            // Counted where the window's frame ends (the render thread of the window, if any).
            std::atomic<int> *swapped = w.swapped.get();
            QObject::connect(w.window, &QQuickWindow::frameSwapped, w.window, [swapped] { ++*swapped; },
                             Qt::DirectConnection);
            w.window->show();
        }
        wait(5000);
        std::vector<quint64> drawnBefore;
        for (QuarterWindow &w : windows) {
            MpvVideoItem *video = videoItem(w.root.get());
            drawnBefore.push_back(video ? video->framesDrawn() : 0);
            *w.swapped = 0;
        }
        // Said on their own lines, so that a caller can measure the same span from outside.
        std::printf("measuring %d\n", int(windows.size()));
        std::fflush(stdout);
        const double cpuBefore = treeCpuSeconds(getpid());
        QElapsedTimer timer;
        timer.start();
        wait(seconds * 1000);
        const double elapsed = timer.elapsed() / 1000.0;
        const double cpu = treeCpuSeconds(getpid()) - cpuBefore;
        std::printf("measured\n");
        std::fflush(stdout);
        QStringList videoFps, windowFps;
        double shown = 0;
        for (size_t i = 0; i < windows.size(); ++i) {
            MpvVideoItem *video = videoItem(windows[i].root.get());
            const double drawn = video ? (video->framesDrawn() - drawnBefore[i]) / elapsed : 0.0;
            shown += drawn;
            videoFps << QString::number(drawn, 'f', 1);
            windowFps << QString::number(*windows[i].swapped / elapsed, 'f', 1);
        }
        std::printf("{\"file\": \"%s\", \"path\": \"%s\", \"windows\": %d, \"window_size\": \"%dx%d\", "
                    "\"cpu_percent\": %.1f, \"video_fps\": [%s], \"window_fps\": [%s], "
                    "\"cpu_ms_per_shown_frame\": %.2f, \"rss_mb\": %.0f}\n",
                    qPrintable(QFileInfo(file).fileName()), qPrintable(pathName()), int(windows.size()), size.width(),
                    size.height(), 100.0 * cpu / elapsed, qPrintable(videoFps.join(QLatin1String(", "))),
                    qPrintable(windowFps.join(QLatin1String(", "))), shown > 0 ? 1000.0 * cpu / elapsed / shown : 0.0,
                    rssMegabytes());
        std::fflush(stdout);
    }
    return 0;
}

int soak(QQmlEngine &engine, AssetViewModel &model, const QString &dir, int transitions, int milliseconds,
         QStringList files)
{
    if (files.isEmpty())
        files = {QStringLiteral("image.png"), QStringLiteral("anim.gif"), QStringLiteral("loop.mp4"),
                 QStringLiteral("page.html")};
    QList<AssetViewChoice> choices;
    for (const QString &name : files) {
        if (!QFile::exists(QDir(dir).filePath(name))) {
            std::fprintf(stderr, "missing %s in %s\n", qPrintable(name), qPrintable(dir));
            return 1;
        }
        choices.append(choiceFor(QDir(dir).filePath(name)));
    }
    std::unique_ptr<QObject> root = makeWindow(engine);
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window)
        return 1;
    window->show();
    // Growth: the least-squares slope of RSS over the samples from transition 100 on (the
    // first ones fill caches and allocator pools); two end points alone are too noisy.
    QList<QPointF> samples;
    for (int i = 0; i <= transitions; ++i) {
        if (choices.size() == 1 && i > 0)
            model.rebuild();
        else
            model.setChoice(choices[i % choices.size()]);
        wait(milliseconds);
        if (i % 100 == 0) {
            const double rss = rssMegabytes();
            if (i >= 100)
                samples.append(QPointF(i, rss));
            std::printf("{\"path\": \"%s\", \"transitions\": %d, \"rss_mb\": %.0f}\n", qPrintable(pathName()), i,
                        rss);
            std::fflush(stdout);
        }
    }
    double meanX = 0, meanY = 0;
    for (const QPointF &p : samples) {
        meanX += p.x() / samples.size();
        meanY += p.y() / samples.size();
    }
    double covariance = 0, variance = 0;
    for (const QPointF &p : samples) {
        covariance += (p.x() - meanX) * (p.y() - meanY);
        variance += (p.x() - meanX) * (p.x() - meanX);
    }
    std::printf("{\"path\": \"%s\", \"rss_growth_mb_per_1000_after_the_first_100\": %.1f}\n", qPrintable(pathName()),
                variance > 0 ? 1000.0 * covariance / variance : 0.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Keep the benchmark away from the user's own cache and settings.
    QuillonTest::isolateHome();
    registerUrlSchemes();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    chooseGraphicsPath();
    const QStringList args = app.arguments();
    const QStringList modes{QStringLiteral("show"), QStringLiteral("windows"), QStringLiteral("soak")};
    if (args.size() < 3 || !modes.contains(args[1])) {
        std::fprintf(stderr,
                     "usage: %s show FILE [SECONDS] | windows FILE [SECONDS] [COUNTS] | "
                     "soak DIR [TRANSITIONS] [MILLISECONDS] [FILES]\n",
                     argv[0]);
        return 2;
    }
    registerQmlTypes();
    QQmlEngine engine;
    AssetViewModel model;
    engine.rootContext()->setContextProperty(QStringLiteral("benchModel"), &model);
    if (args[1] == QLatin1String("show"))
        return show(engine, model, args[2], args.size() > 3 ? args[3].toInt() : 20);
    if (args[1] == QLatin1String("windows")) {
        QList<int> counts;
        for (const QString &count : (args.size() > 4 ? args[4] : QStringLiteral("1,2,4")).split(QLatin1Char(',')))
            counts << count.toInt();
        return several(engine, args[2], args.size() > 3 ? args[3].toInt() : 20, counts);
    }
    return soak(engine, model, args[2], args.size() > 3 ? args[3].toInt() : 1000,
                args.size() > 4 ? args[4].toInt() : 300,
                args.size() > 5 ? args[5].split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList());
}
