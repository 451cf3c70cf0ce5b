import QtQuick

// One dictionary word, centred, with a delete cross that shows while the pointer is over the row.
Item {
    id: row
    property string word
    property bool isHovered: hover.containsMouse
    signal deleteRequested()
    implicitHeight: label.implicitHeight + 24
    // The row is one item for screen readers and the keyboard: Tab reaches it, Delete removes the
    // word (the cross shows while it has the focus).
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: word
    Accessible.description: "Press Delete to remove it from the dictionary"
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Keys.onDeletePressed: row.deleteRequested()
    FocusRing { radius_: 10 }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }
    PageText {
        id: label
        anchors.centerIn: parent
        text: row.word
        size: 16
        Accessible.ignored: true
    }
    SymbolButton {
        objectName: "deleteButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        symbol: "xmark"
        name: "Delete " + row.word
        alpha: 0.3
        activeFocusOnTab: false
        opacity: row.isHovered || row.activeFocus ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.easeInOut } }
        onClicked: row.deleteRequested()
    }
}
