import QtQuick

// The settings row "Recognition": who gives the final transcript (this computer or the
// transcription server) and whether the server answers. A click switches between the two.
SettingsRowButton {
    id: row
    property var appState
    text: "Recognition"

    PageText {
        objectName: "recognitionStatus"
        anchors.right: parent.right
        anchors.rightMargin: row.padding
        anchors.verticalCenter: parent.verticalCenter
        size: 13
        alpha: 0.4
        text: row.appState ? row.appState.recognitionStatus : ""
    }
    onClicked: if (appState) appState.setRecognizer(appState.recognizer === "server" ? "device" : "server")
    Component.onCompleted: if (appState && appState.recognizer === "server") appState.checkRecognitionServer()
}
