#pragma once

#include <QByteArray>

namespace CommandViewTest {

// A black window of the given size with one item view filling it, its display settings
// taken from the context property "testSettings".
inline QByteArray windowQml(int width = 640, int height = 360)
{
    QByteArray qml = R"(
import QtQuick
import QtQuick.Window
import "qrc:/quillon/playback/qml"
Window {
    width: WIDTH; height: HEIGHT; color: "black"
    property alias commandView: view
    CommandView {
        id: view
        anchors.fill: parent
        displaySettings: testSettings
    }
}
)";
    return qml.replace("WIDTH", QByteArray::number(width)).replace("HEIGHT", QByteArray::number(height));
}

} // namespace CommandViewTest
