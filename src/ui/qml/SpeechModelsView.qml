import QtQuick

// The speech models of Recognition: the built-in recogniser, then each model with its family, size
// and licence; a click chooses the built-in one or an installed model for dictation, or offers the
// download of one that is not installed. The download in progress shows a
// bar with percent, MB/s and time left, and Cancel.
Item {
    id: view
    property var appState
    readonly property var models: appState ? appState.speechModels : null
    signal back()

    Column {
        anchors.fill: parent
        spacing: 4
        PageHeader {
            width: parent.width
            title: "Speech models"
            onBack: view.back()
        }
        PageText {
            objectName: "speechModelMessage"
            width: parent.width
            leftPadding: 16
            rightPadding: 16
            visible: text.length > 0
            wrapMode: Text.Wrap
            size: 12
            alpha: 0.5
            text: view.models ? view.models.message : ""
        }
        SettingsRowButton {
            id: builtIn
            objectName: "speechModelChoice:built-in"
            width: parent.width
            height: 52
            text: "Built-in recogniser"
            checkable: true
            checked: !!view.appState && view.appState.recognizer !== "model"
            description: "PocketSphinx, on this computer, no download"
            onClicked: if (view.appState && view.appState.recognizer === "model") view.appState.setRecognizer("device")
            PageText {
                anchors.left: parent.left
                anchors.leftMargin: builtIn.padding
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 5
                size: 11
                alpha: 0.45
                text: "PocketSphinx · no download" + (builtIn.checked ? " · chosen" : "")
                Accessible.ignored: true
            }
        }
        Item {
            width: parent.width
            height: view.height - y
            clip: true
            ListView {
                objectName: "speechModelList"
                anchors.fill: parent
                boundsBehavior: Flickable.StopAtBounds
                spacing: 4
                model: view.models ? view.models.models : []
                delegate: Item {
                    id: row
                    required property var modelData
                    readonly property bool chosen: view.appState && view.appState.recognizer === "model"
                                                   && view.models && view.models.selected === modelData.name
                    readonly property bool downloading: view.models && view.models.downloading === modelData.name
                    readonly property bool offered: view.models && view.models.offered === modelData.name
                    objectName: "speechModel:" + modelData.name
                    width: ListView.view.width
                    height: choice.height + (row.downloading || (row.offered && !row.modelData.installed) ? action.height + 6 : 0)

                    SettingsRowButton {
                        id: choice
                        objectName: "speechModelChoice:" + row.modelData.name
                        width: parent.width
                        height: 52
                        text: row.modelData.title
                        checkable: true
                        checked: row.chosen
                        description: row.modelData.family + ", " + row.modelData.size + ", " + row.modelData.licence
                                     + (row.modelData.installed ? ", installed" : ", not downloaded")
                        onClicked: view.models.choose(row.modelData.name)
                        PageText {
                            anchors.left: parent.left
                            anchors.leftMargin: choice.padding
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 5
                            size: 11
                            alpha: 0.45
                            text: row.modelData.size + " · " + row.modelData.licence
                                  + (row.chosen ? " · chosen" : row.modelData.installed ? " · installed" : "")
                            Accessible.ignored: true
                        }
                    }
                    Item {
                        id: action
                        visible: row.downloading || (row.offered && !row.modelData.installed)
                        anchors.top: choice.bottom
                        anchors.topMargin: 6
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        height: row.downloading ? 40 : 32

                        SettingsRowButton {
                            objectName: "speechModelDownload:" + row.modelData.name
                            visible: !row.downloading
                            anchors.left: parent.left
                            height: 30
                            padding: 12
                            radius: 10
                            fill: 0.06
                            text: "Download"
                            description: "Downloads " + row.modelData.title + " (" + row.modelData.size + ")"
                            enabled: view.models && view.models.downloading === ""
                            onClicked: view.models.download(row.modelData.name)
                        }
                        Item {
                            visible: row.downloading
                            anchors.fill: parent
                            Rectangle {
                                id: track
                                objectName: "speechModelProgress"
                                anchors.left: parent.left
                                anchors.right: cancel.left
                                anchors.rightMargin: 12
                                anchors.top: parent.top
                                anchors.topMargin: 4
                                height: 6
                                radius: 3
                                color: Qt.rgba(0, 0, 0, 0.08)
                                Accessible.role: Accessible.ProgressBar
                                Accessible.name: "Download progress"
                                Accessible.description: view.models ? view.models.progressText : ""
                                Rectangle {
                                    width: view.models && view.models.progress >= 0 ? parent.width * view.models.progress : 0
                                    height: parent.height
                                    radius: 3
                                    color: "black"
                                }
                            }
                            PageText {
                                objectName: "speechModelProgressText"
                                anchors.left: parent.left
                                anchors.right: cancel.left
                                anchors.top: track.bottom
                                anchors.topMargin: 6
                                elide: Text.ElideRight
                                size: 11
                                alpha: 0.5
                                text: view.models ? view.models.progressText : ""
                            }
                            SettingsRowButton {
                                id: cancel
                                objectName: "speechModelCancel"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                height: 30
                                padding: 12
                                radius: 10
                                fill: 0.06
                                text: "Cancel"
                                description: "Stops the download of " + row.modelData.title
                                onClicked: view.models.cancel()
                            }
                        }
                    }
                }
            }
        }
    }
}
