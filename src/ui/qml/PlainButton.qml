import QtQuick

// A button without chrome: its label only, dimmed while pressed. Tab reaches it; Space or Enter
// presses it.
Item {
    id: button
    property alias text: label.text
    property string description
    property color color: Theme.primaryText
    signal clicked()
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    opacity: area.pressed ? 0.5 : 1.0
    activeFocusOnTab: visible && enabled

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: description
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Accessible.onPressAction: button.clicked()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            button.clicked()
        }
    }

    Text {
        textFormat: Text.PlainText
        id: label
        color: button.color
        font.family: Theme.family
        font.pixelSize: Theme.bodySize
        Accessible.ignored: true
    }
    FocusRing { radius_: 4 }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
