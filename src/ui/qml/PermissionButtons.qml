import QtQuick

// The two permission buttons, their dots following the published permission values.
Column {
    id: buttons
    property var appState
    spacing: 12
    width: parent ? parent.width : 250

    ContinueButton {
        objectName: "speechButton"
        width: buttons.width
        title: "Speech Recognition"
        hasStatusDot: true
        statusDotColor: buttons.appState && buttons.appState.speechAuthorized ? "green" : "red"
        statusText: buttons.appState && buttons.appState.speechAuthorized ? "Granted" : "Not granted"
        onAction: buttons.appState.pages.checkSpeechAuthorization()
    }
    ContinueButton {
        objectName: "accessibilityButton"
        width: buttons.width
        title: "Accessibility"
        hasStatusDot: true
        statusDotColor: buttons.appState && buttons.appState.hasAccessibilityPermission ? "green" : "red"
        statusText: buttons.appState && buttons.appState.hasAccessibilityPermission ? "Granted" : "Not granted"
        onAction: buttons.appState.pages.requestAccessibilityPermission()
    }
    // What to do when a permission cannot be granted on this desktop, as `parlune doctor` says it.
    Repeater {
        model: buttons.appState ? [buttons.appState.speechAdvice, buttons.appState.accessibilityAdvice, buttons.appState.hotkeyProblem].filter(a => a !== "") : []
        delegate: PageText {
            required property string modelData
            required property int index
            objectName: "permissionAdvice" + index
            width: buttons.width
            wrapMode: Text.Wrap
            text: modelData
            size: 11
            alpha: 0.6
        }
    }
}
