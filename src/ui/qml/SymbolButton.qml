import QtQuick

// A plain button showing one of the system images, black at `alpha`.
Item {
    id: button
    property string symbol
    property real size: 16
    property real alpha: 0.4
    // What the button does, for screen readers ("Back", "Settings"); the symbol shows nothing to them.
    property string name: symbol
    readonly property bool shown: visible && opacity > 0 && enabled
    signal clicked()
    implicitWidth: Math.max(size + 4, 20)
    implicitHeight: Math.max(size + 4, 20)
    activeFocusOnTab: shown

    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.ignored: opacity <= 0
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Accessible.onPressAction: if (button.shown) button.clicked()
    Keys.onPressed: (event) => {
        if (button.shown && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)) {
            event.accepted = true
            button.clicked()
        }
    }
    FocusRing { radius_: 4 }

    Image {
        anchors.centerIn: parent
        source: "images/" + button.symbol + ".svg"
        sourceSize: Qt.size(button.size, button.size)
        opacity: button.alpha * (area.pressed ? 0.6 : 1.0)
    }
    MouseArea {
        id: area
        anchors.fill: parent
        enabled: button.visible && button.opacity > 0
        onClicked: button.clicked()
    }
}
