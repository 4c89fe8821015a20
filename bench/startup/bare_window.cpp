// The yardstick of bench_startup: a bare Qt Quick window, started the way Quillon starts
// (Qt WebEngine initialised before the application, one window loaded from resources).
#include "shell/FirstFrameReport.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtWebEngineQuick/QtWebEngineQuick>

int main(int argc, char *argv[])
{
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        Window {
            title: "Bare window"
            width: 640; height: 480; visible: true; color: "black"
            Text { anchors.centerIn: parent; text: "Bare window"; color: "white" }
        }
    )");
    if (engine.rootObjects().isEmpty())
        return 1;
    Orvane::reportFirstFrame(qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst()));
    return app.exec();
}
