import QtQuick

// The outline of a control that has the keyboard focus (reached with Tab).
Rectangle {
    property real radius_: 6
    anchors.fill: parent
    anchors.margins: -2
    radius: radius_
    color: "transparent"
    border.color: Qt.rgba(0.2, 0.45, 1.0, 0.9)
    border.width: 2
    visible: parent && parent.activeFocus
    Accessible.ignored: true
}
