import QtQuick
import Parlune

// The mark: the frame, an orange glow that breathes (0.7 <-> 1.3 over 1.2 s, eased, forever) added
// onto it, and the dots in front.
Item {
    id: mark
    property real size: 20
    property real breathScale: 0.7
    // Tests stop the breathing to look at one moment of it.
    property bool breathing: true
    width: size
    height: size

    // The frame with the glow added onto it ("plus lighter"): the glow is a rounded square of
    // 17/49 of the mark, blurred over 5/49 of it, scaled by the breath.
    GlowingFrame {
        objectName: "frame"
        anchors.fill: parent
        frameSource: Qt.resolvedUrl("images/ParluneFrame.svg")
        glowColor: Theme.glow
        breathScale: mark.breathScale
    }

    Image {
        objectName: "dotsImage"
        anchors.centerIn: parent
        width: mark.size * 40 / 49
        height: width
        source: "images/ParluneDots.svg"
        sourceSize: Qt.size(Math.ceil(mark.size * 3), Math.ceil(mark.size * 3))
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        antialiasing: true
    }

    // Breathes only while on screen: the indicator's window is kept, hidden, between presses.
    SequentialAnimation on breathScale {
        running: mark.breathing && mark.visible && mark.Window.visibility !== Window.Hidden
        loops: Animation.Infinite
        NumberAnimation { from: 0.7; to: 1.3; duration: 1200; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.easeInOut }
        NumberAnimation { from: 1.3; to: 0.7; duration: 1200; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.easeInOut }
    }
}
