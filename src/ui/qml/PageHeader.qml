import QtQuick

// A page's header: the back chevron, the centred title and an invisible chevron that keeps it
// centred; all black at 40 %.
Item {
    id: header
    property string title
    property real titleSize: 16
    signal back()
    implicitHeight: Math.max(titleLabel.implicitHeight, backButton.implicitHeight)
    implicitWidth: 250

    SymbolButton {
        id: backButton
        objectName: "backButton"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        symbol: "chevron.left"
        name: "Back"
        onClicked: header.back()
    }
    // Escape goes back, from whatever has the focus, while this header's page is the one shown.
    Shortcut {
        sequence: "Escape"
        enabled: header.enabled && header.visible && header.opacity > 0
        onActivated: header.back()
    }
    PageText {
        id: titleLabel
        anchors.centerIn: parent
        text: header.title
        size: header.titleSize
        alpha: 0.4
        Accessible.role: Accessible.Heading
    }
    SymbolButton {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        symbol: "chevron.left"
        opacity: 0
    }
}
