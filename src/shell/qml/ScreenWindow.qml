import QtQuick
import QtQuick.Window

// One screen window. The window manager sets `hostingView`; the window shows the pairing form
// until its screen has a channel, then the screen's content.
Window {
    id: window

    property var hostingView: null
    readonly property var rootView: hostingView ? hostingView.rootView : null

    width: 960
    height: 540
    color: "black"

    Loader {
        id: content
        objectName: "screenContent"
        anchors.fill: parent
        active: window.rootView !== null
        sourceComponent: window.rootView && window.rootView.screenContentView ? screenContent : pairingForm
    }

    Component {
        id: pairingForm
        ChannelAuthenticationView {
            form: window.rootView.authenticationView
        }
    }

    Component {
        id: screenContent
        ScreenContentView {
            view: window.rootView.screenContentView
            rootView: window.rootView
        }
    }
}
