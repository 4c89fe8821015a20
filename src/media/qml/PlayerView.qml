import QtQuick
import QtMultimedia
import Quillon.Media 1.0

// A video that plays at once, without controls, in an endless loop, fitted into (fill:
// covering) its frame. A player whose pipeline fails or stalls is built anew; one that
// keeps failing gives way to the placeholder.
Item {
    id: root
    property url source
    property url placeholder
    property bool fill: false
    property bool lightMode: false
    readonly property alias supervisor: supervisor
    readonly property var player: playerLoader.item ? playerLoader.item.player : null
    clip: true

    PlayerSupervisor {
        id: supervisor
        onRestartRequested: {
            playerLoader.active = false
            playerLoader.active = true
        }
    }

    Loader {
        id: playerLoader
        anchors.fill: parent
        active: !supervisor.failed
        sourceComponent: Item {
            readonly property alias player: player

            MediaPlayer {
                id: player
                source: root.source
                loops: MediaPlayer.Infinite
                videoOutput: output
                audioOutput: AudioOutput {}
                onMediaStatusChanged: supervisor.mediaStatusChanged(mediaStatus)
                onErrorOccurred: supervisor.errorOccurred()
            }

            VideoOutput {
                id: output
                anchors.fill: parent
                fillMode: root.fill ? VideoOutput.PreserveAspectCrop : VideoOutput.PreserveAspectFit
            }

            Component.onCompleted: {
                supervisor.started()
                player.play()
            }
        }
    }

    StillImageView {
        anchors.fill: parent
        visible: supervisor.failed
        source: supervisor.failed ? root.placeholder : ""
        placeholder: root.placeholder
    }
}
