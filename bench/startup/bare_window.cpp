// The yardstick of bench_startup: a bare Qt Quick window, started the way Quillon starts
// (Qt WebEngine initialised before the application, one window loaded from resources).
// With the argument "controls", a window of the Qt Quick Controls that "My Displays" is made
// of (application window, menu bar, button, list with a scroll bar): the share of the start
// that comes with those controls alone.
#include "shell/FirstFrameReport.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtWebEngineQuick/QtWebEngineQuick>

int main(int argc, char *argv[])
{
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    if (app.arguments().contains(QStringLiteral("controls"))) {
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls.Basic
            import QtQuick.Layouts
            ApplicationWindow {
                title: "Bare controls window"
                width: 640; height: 480; visible: true; color: "black"
                menuBar: MenuBar { Menu { title: "Menu"; MenuItem { text: "Item" } } }
                ColumnLayout {
                    anchors.fill: parent
                    Button { text: "Button" }
                    ListView { Layout.fillWidth: true; Layout.fillHeight: true; ScrollBar.vertical: ScrollBar {} }
                }
            }
        )");
    } else {
        engine.loadData(R"(
            import QtQuick
            Window {
                title: "Bare window"
                width: 640; height: 480; visible: true; color: "black"
                Text { anchors.centerIn: parent; text: "Bare window"; color: "white" }
            }
        )");
    }
    if (engine.rootObjects().isEmpty())
        return 1;
    Orvane::reportFirstFrame(qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst()));
    return app.exec();
}
