import QtQuick
import QtMultimedia

// A video that plays at once, without controls, in an endless loop, fitted into (fill:
// covering) its frame.
Item {
    id: root
    property url source
    property bool fill: false
    readonly property alias player: player
    clip: true

    MediaPlayer {
        id: player
        source: root.source
        loops: MediaPlayer.Infinite
        videoOutput: output
        audioOutput: AudioOutput {}
    }

    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: root.fill ? VideoOutput.PreserveAspectCrop : VideoOutput.PreserveAspectFit
    }

    Component.onCompleted: player.play()
}
