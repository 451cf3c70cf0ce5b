import QtQuick

// The three style chips, Casual, Standard, Formal. `chips` holds, per chip, its name, whether it
// reacts and whether it is the selected one.
Row {
    id: row
    property var chips: []
    signal chosen(string style)
    spacing: 10
    height: 36

    Repeater {
        model: row.chips
        delegate: Item {
            id: chip
            required property var modelData
            objectName: "chip" + modelData.name
            width: chipLabel.implicitWidth + 32
            height: 36
            // A radio button of the three: Tab reaches it, Space or Enter chooses it.
            enabled: chip.modelData.enabled
            activeFocusOnTab: enabled
            Accessible.role: Accessible.RadioButton
            Accessible.name: chip.modelData.name
            Accessible.checkable: true
            Accessible.checked: chip.modelData.selected
            Accessible.focusable: true
            Accessible.focused: activeFocus
            Accessible.onPressAction: if (chip.modelData.enabled) row.chosen(chip.modelData.name)
            Keys.onPressed: (event) => {
                if (chip.modelData.enabled && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)) {
                    event.accepted = true
                    row.chosen(chip.modelData.name)
                }
            }
            FocusRing { radius_: 14 }
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: chip.modelData.selected ? "black" : Qt.rgba(0, 0, 0, 0.06)
                Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.easeInOut } }
            }
            PageText {
                id: chipLabel
                anchors.centerIn: parent
                text: chip.modelData.name
                size: 13
                color: chip.modelData.selected ? "white" : Qt.rgba(0, 0, 0, chip.modelData.enabled ? 1.0 : 0.3)
                Accessible.ignored: true
            }
            MouseArea {
                anchors.fill: parent
                enabled: chip.modelData.enabled
                onClicked: row.chosen(chip.modelData.name)
            }
        }
    }
}
