import QtQuick

// The permissions page: the two permission buttons, their dots live.
Item {
    id: view
    property var appState
    signal back()

    // A permission granted outside Parlune shows while the page is open.
    Timer {
        interval: 1000
        repeat: true
        running: view.visible && view.appState !== null
        onTriggered: view.appState.pages.refreshPermissions()
    }
    Column {
        anchors.fill: parent
        spacing: 12
        PageHeader {
            width: parent.width
            title: "Permissions"
            onBack: view.back()
        }
        PermissionButtons {
            width: parent.width
            appState: view.appState
        }
    }
}
