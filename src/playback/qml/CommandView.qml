import QtQuick
import Quillon.Media 1.0
import Quillon.Playback 1.0
import "qrc:/quillon/media/qml"

// The item on screen: its media turned by the screen's rotation (laid out in the area's
// turned shape at a quarter turn, so it still covers the area) and, while title cards
// are on and the item has a title or a creator, the title card above. The placeholder
// while the item has no media record.
Item {
    id: root
    property var command
    property AppDisplaySettings displaySettings
    property bool lightMode: false
    readonly property alias viewModel: viewModel
    // A web page of the item has finished loading.
    signal commandWebAssetLoaded()

    CommandViewModel {
        id: viewModel
        command: root.command
        displaySettings: root.displaySettings
        lightMode: root.lightMode
        onCommandWebAssetLoaded: root.commandWebAssetLoaded()
    }

    Item {
        id: assetLayer
        anchors.fill: parent
        visible: viewModel.showsMedia
        readonly property size frame: viewModel.frameSize(width, height, viewModel.rotationAngle)

        AssetView {
            model: viewModel.assetView
            width: assetLayer.frame.width
            height: assetLayer.frame.height
            x: (assetLayer.width - width) / 2
            y: (assetLayer.height - height) / 2
            rotation: viewModel.rotationAngle
            onPageLoaded: function(webView) { viewModel.pageLoaded(webView) }
        }
    }

    Loader {
        anchors.fill: parent
        active: viewModel.showsTitleCard
        sourceComponent: TitleCard {
            displaySettings: root.displaySettings
            title: viewModel.title
            creator: viewModel.creator
            externalUrl: viewModel.externalUrl
        }
    }
}
