#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace parlune {

// The indicator mark's frame with its glow added onto it: the frame image, and over it, added
// (each channel summed, as light adds) a rounded square of `glowColor` blurred and scaled by
// `breathScale` about the centre. Painted with QPainter, so it looks the same under every scene
// graph backend, the software one included.
class GlowingFrame : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl frameSource READ frameSource WRITE setFrameSource NOTIFY frameSourceChanged)
    Q_PROPERTY(QColor glowColor READ glowColor WRITE setGlowColor NOTIFY glowColorChanged)
    Q_PROPERTY(qreal breathScale READ breathScale WRITE setBreathScale NOTIFY breathScaleChanged)

public:
    explicit GlowingFrame(QQuickItem* parent = nullptr);

    QUrl frameSource() const { return frameSource_; }
    void setFrameSource(const QUrl& source);
    QColor glowColor() const { return glowColor_; }
    void setGlowColor(const QColor& color);
    qreal breathScale() const { return breathScale_; }
    void setBreathScale(qreal scale);

    void paint(QPainter* painter) override;

    // The glow before scaling, `side` device pixels square: the square of 17/49 of the side with
    // corners of `cornerRadius`, blurred with a Gaussian of `blurRadius` (all in device pixels).
    static QImage renderGlow(int side, qreal cornerRadius, qreal blurRadius, const QColor& color);

signals:
    void frameSourceChanged();
    void glowColorChanged();
    void breathScaleChanged();

private:
    const QImage& frameAt(int side);
    const QImage& glowAt(int side, qreal devicePixelRatio);

    QUrl frameSource_;
    QColor glowColor_{255, 139, 0};
    qreal breathScale_ = 1.0;
    QImage frame_;
    QImage glow_;
};

}  // namespace parlune
