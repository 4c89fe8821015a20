/*
 * Builds the player test window by filling placeholders in a QML template as plain text, and
 * returns the window together with its view and the view's video item. A second helper runs ffmpeg
 * to make test media.
 */
#pragma once

// A window with one video view (PlayerView) filling it, for the player's window tests.

#include "ui/ViewsWindowSupport.h"

#include "media/views/ImageChain.h"
#include "media/views/MpvVideoItem.h"

#include <QByteArray>
#include <QSize>
#include <QStringList>
#include <QUrl>

namespace PlayerWindowTest {

// A window of the given size with one video view filling it.
inline const QByteArray windowQml = R"(
import QtQuick
import QtQuick.Window
import "qrc:/quillon/media/qml"
Window {
    width: WIDTH; height: HEIGHT; color: "black"
    property alias view: view
    PlayerView {
        id: view
        anchors.fill: parent
        source: testSource
        fill: testFill
        lightMode: testLightMode
        placeholder: "PLACEHOLDER"
    }
}
)";

struct Shown
{
    ViewsTest::QmlWindow window;
    // Both pointers stay null when the window fails to load.
    QObject *view = nullptr;
    CoreAsset::MpvVideoItem *video = nullptr;
};

// Each token is replaced as plain text. The source is inserted as its encoded URL inside added
// quotes, and the placeholder URL goes inside the quotes the template already has.
inline Shown show(const QUrl &source, QSize size, bool fill = false, bool lightMode = false)
{
    QByteArray qml = windowQml;
    qml.replace("WIDTH", QByteArray::number(size.width())).replace("HEIGHT", QByteArray::number(size.height()));
    qml.replace("testSource", '"' + source.toEncoded() + '"');
    qml.replace("PLACEHOLDER", CoreAsset::placeholderUrl().toEncoded());
    qml.replace("testFill", fill ? "true" : "false").replace("testLightMode", lightMode ? "true" : "false");
    Shown shown;
    shown.window = ViewsTest::makeWindow(qml);
    // A null root means the QML did not load, so callers must check view and video before using
    // them.
    if (shown.window.root) {
        shown.view = shown.window.root->property("view").value<QObject *>();
        // qobject_cast gives null if the view's video property is not an MpvVideoItem.
        shown.video = qobject_cast<CoreAsset::MpvVideoItem *>(shown.view->property("video").value<QObject *>());
    }
    return shown;
}

inline Shown show(const QString &file, QSize size, bool fill = false, bool lightMode = false)
{
    return show(QUrl::fromLocalFile(file), size, fill, lightMode);
}

// Runs ffmpeg quietly, overwriting its output.
inline bool ffmpeg(const QStringList &arguments)
{
    return ViewsTest::run(QStringLiteral("ffmpeg"), QStringList{"-y", "-loglevel", "error"} + arguments);
}

} // namespace PlayerWindowTest
