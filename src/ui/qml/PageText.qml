import QtQuick

// A text of the main window's pages: the page face at the given size, black at the given opacity.
// Always plain: words, names, advice and reasons shown here come from outside, and markup in them
// would be drawn (and its images fetched).
Text {
    textFormat: Text.PlainText
    property real size: 16
    property real alpha: 1.0
    color: Qt.rgba(0, 0, 0, alpha)
    font.family: Theme.pageFamily
    font.weight: Font.Medium
    font.pixelSize: size
    // Read by screen readers as a label, the line break of a two-line text as a space.
    Accessible.role: Accessible.StaticText
    Accessible.name: text.replace(/\n/g, " ")
}
