import QtQuick
import Quillon.UI

// A text of the design kit: a family at the preferred size of a text style, following the
// user's text size. Always plain text: names from outside are never read as markup.
Text {
    property int family: UIFont.Grotesk
    property int textStyle: UIFont.Body

    font.family: UIFont.familyName(family)
    font.pixelSize: Math.max(1, Math.round(UIFont.baseSize(textStyle) * UIFont.scale))
    color: palette.windowText
    textFormat: Text.PlainText
}
