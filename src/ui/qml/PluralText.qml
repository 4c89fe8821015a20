import QtQuick
import Quillon.UI

// A count with its counter word: "<action> <count> <word>", or "<count> <word>" without an
// action; the word is `singularCounter` for a count of exactly 1, else `pluralCounter`.
KitText {
    property var action: undefined
    property int count: 0
    property string singularCounter: ""
    property string pluralCounter: ""

    text: KitViews.pluralText(action, count, singularCounter, pluralCounter)
}
