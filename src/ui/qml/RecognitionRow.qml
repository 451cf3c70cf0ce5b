import QtQuick

// The settings row "Recognition": who gives the final transcript (this computer, the transcription
// server, or the chosen speech model, by its name) and whether the server answers. A click switches
// between this computer and the server; from a speech model it goes to the server.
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
