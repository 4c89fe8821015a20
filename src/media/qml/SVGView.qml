import QtQuick

// An SVG drawing wrapped into a page (served through our scheme) in a web view with a
// transparent background. Reports only a finished load, shortly after it.
WebView {
    lightMode: false
    reportsFailures: false
}
