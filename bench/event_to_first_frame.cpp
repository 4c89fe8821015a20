// Time from a channel stream event to (1) the published item record and (2) the new work's
// first frame drawn in a screen window, when the work's media are already in the cache.
// The channel shows still pictures, each one plain colour. Both fades are set to zero, so
// what is measured is the stream, the record, the clock step, the cache lookup, the
// publication and, for the frame, the view's load of the picture and the drawing. The
// window uses the offscreen platform and the render loop that draws on the main thread, so
// a frame shows exactly the state of the scene when it was drawn.
#include "support/TestEnvironment.h"
#include "ChannelServer.h"
#include "shell/ContentView.h"
#include "shell/QmlTypes.h"
#include "ui/Color.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtWebEngineQuick/QtWebEngineQuick>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace CorePlaylist;
using namespace std::chrono_literals;

namespace {

const QColor kColours[] = {QColor(200, 40, 40), QColor(40, 160, 60), QColor(40, 70, 200),
                           QColor(220, 200, 40), QColor(160, 40, 180), QColor(40, 190, 190)};

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QList<QQuickItem *> items(QQuickItem *root)
{
    QList<QQuickItem *> all{root};
    for (QQuickItem *child : root->childItems())
        all += items(child);
    return all;
}

// The URL of the one picture the window shows, once it has loaded and nothing covers it.
QUrl pictureShown(QQuickWindow *window)
{
    QUrl shown;
    for (QQuickItem *item : items(window->contentItem())) {
        if (item->objectName() == QStringLiteral("cover") && item->opacity() > 0)
            return {};
        if (item->inherits("QQuickImage") && item->isVisible() && item->property("status").toInt() == 1)
            shown = item->property("source").toUrl();
    }
    return shown;
}

struct Figures {
    double median, mean, p90, max;
};

Figures figures(QList<double> millis)
{
    std::sort(millis.begin(), millis.end());
    double sum = 0;
    for (double m : millis)
        sum += m;
    return {millis.at(millis.size() / 2), sum / millis.size(), millis.at(int(millis.size() * 0.9)), millis.last()};
}

} // namespace

int main(int argc, char **argv)
{
    // Keep the benchmark away from the user's own cache and settings.
    QuillonTest::isolateHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QSG_RENDER_LOOP", "basic");
    // The item view's types set up the web engine's profile (run as root, it needs
    // QTWEBENGINE_DISABLE_SANDBOX=1 as the tests have).
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    UI::Color::applyDarkPalette();
    Orvane::registerQmlTypes();

    QTemporaryDir media;
    ChannelTool::ChannelServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    server.setMediaFolder(media.path());
    ChannelTool::ChannelState channel;
    const int count = int(std::size(kColours));
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("colour-%1.png").arg(i);
        QImage picture(320, 180, QImage::Format_RGB32);
        picture.fill(kColours[i]);
        picture.save(media.filePath(name));
        channel.items.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("eip155:1/erc721:0x00000000000000000000000000000000000de301/%1").arg(i + 1)},
            {QStringLiteral("title"), QStringLiteral("Colour %1").arg(i)},
            {QStringLiteral("artist"), QStringLiteral("Bench")},
            {QStringLiteral("url"), server.origin().toString() + QStringLiteral("/media/") + name},
            {QStringLiteral("cacheEnabled"), true},
        });
    }
    channel.itemDuration = 3600;
    channel.backgroundColor = QStringLiteral("#000000");
    server.setChannel(QStringLiteral("demo"), channel);

    Orvane::ContentView root(QStringLiteral("demo"), 0, {});
    root.serverSideEventService()->setBaseUrl(QUrl(server.origin().toString() + QStringLiteral("/v1/channel")));
    root.playlistViewModel()->setFadeDuration(0ms);
    if (!root.screenContentView()) {
        std::fprintf(stderr, "the screen has no content view\n");
        return 1;
    }
    root.screenContentView()->setFadeDuration(0);

    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("screenRoot"), &root);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport \"qrc:/quillon/shell/qml\"\n"
                      "Window { width: 320; height: 180; color: \"black\"; visible: true\n"
                      "  ScreenContentView { anchors.fill: parent; view: screenRoot.screenContentView; rootView: screenRoot } }\n",
                      QUrl(QStringLiteral("qrc:/quillon/bench/Window.qml")));
    std::unique_ptr<QObject> windowObject(component.create());
    auto *window = qobject_cast<QQuickWindow *>(windowObject.get());
    if (!window) {
        std::fprintf(stderr, "no window: %s\n", qPrintable(component.errorString()));
        return 1;
    }

    PlaylistViewModel *model = root.playlistViewModel();
    int published = 0;
    QObject::connect(model, &PlaylistViewModel::commandChanged, model, [&published] { ++published; });
    // The first frame drawn after the state changed: in the render loop of the main thread a
    // frame is drawn from the scene as it stood, so it shows the picture if the picture was
    // loaded and uncovered when the frame came.
    QUrl previous;
    QElapsedTimer timer;
    double frameMs = -1;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (frameMs < 0 && timer.isValid()) {
            const QUrl shown = pictureShown(window);
            if (!shown.isEmpty() && shown != previous)
                frameMs = double(timer.nsecsElapsed()) / 1e6;
        }
    });

    // One switch: the event, the record, the first frame of the new picture.
    auto step = [&](bool advance, double *recordMs, double *firstFrameMs) {
        const int before = published;
        previous = pictureShown(window);
        frameMs = -1;
        double record = -1;
        timer.start();
        if (advance)
            server.advance(QStringLiteral("demo"));
        const bool ok = spinUntil([&] {
            if (record < 0 && published > before)
                record = double(timer.nsecsElapsed()) / 1e6;
            return record >= 0 && frameMs >= 0;
        }, 30000);
        timer.invalidate();
        if (recordMs)
            *recordMs = record;
        if (firstFrameMs)
            *firstFrameMs = frameMs;
        return ok;
    };

    // First round: every picture is downloaded into the cache.
    for (int i = 0; i < count + 1; ++i) {
        if (!step(i > 0, nullptr, nullptr)) {
            std::fprintf(stderr, "no picture on screen while warming the cache (switch %d)\n", i);
            return 1;
        }
    }

    QList<double> records, frames;
    const int rounds = 60;
    int wrong = 0;
    for (int i = 0; i < rounds; ++i) {
        double record = 0, frame = 0;
        if (!step(true, &record, &frame)) {
            std::fprintf(stderr, "no new picture on screen in round %d\n", i);
            return 1;
        }
        records.append(record);
        frames.append(frame);
        // Outside the timing: the window really shows the new work's colour.
        const auto &command = model->command();
        const int index = command ? command->title.section(QLatin1Char(' '), 1).toInt() : -1;
        const QColor seen = window->grabWindow().pixelColor(160, 90);
        if (index < 0 || index >= count || std::abs(seen.red() - kColours[index].red()) > 8
            || std::abs(seen.green() - kColours[index].green()) > 8 || std::abs(seen.blue() - kColours[index].blue()) > 8)
            ++wrong;
    }
    if (wrong)
        std::fprintf(stderr, "%d of %d rounds did not show the expected colour\n", wrong, rounds);

    const Figures r = figures(records), f = figures(frames);
    std::printf("Stream event, media in the cache, fades zero (%d switches over %d still pictures, %s):\n"
                "  event -> published record:        median %6.2f ms, mean %6.2f ms, 90th percentile %6.2f ms, max %6.2f ms\n"
                "  event -> first frame of the work: median %6.2f ms, mean %6.2f ms, 90th percentile %6.2f ms, max %6.2f ms\n",
                rounds, count, qPrintable(QGuiApplication::platformName()), r.median, r.mean, r.p90, r.max, f.median,
                f.mean, f.p90, f.max);
    return wrong ? 1 : 0;
}
