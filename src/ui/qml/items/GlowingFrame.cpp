#include "GlowingFrame.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace parlune {

namespace {

// The file behind a QML source address: a resource (qrc:) or a local file.
QString pathOf(const QUrl& source) {
    if (source.scheme() == QLatin1String("qrc")) return QLatin1Char(':') + source.path();
    return source.isLocalFile() ? source.toLocalFile() : source.toString();
}

// One pass of a Gaussian blur along rows (`across` false) or columns, on a side × side plane.
std::vector<float> blurPass(const std::vector<float>& plane, int side, const std::vector<float>& kernel, bool across) {
    const int reach = static_cast<int>(kernel.size() / 2);
    std::vector<float> out(plane.size(), 0.0F);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            float sum = 0.0F;
            for (int k = -reach; k <= reach; ++k) {
                const int sx = across ? x : x + k;
                const int sy = across ? y + k : y;
                if (sx < 0 || sy < 0 || sx >= side || sy >= side) continue;
                sum += plane[static_cast<size_t>(sy * side + sx)] * kernel[static_cast<size_t>(k + reach)];
            }
            out[static_cast<size_t>(y * side + x)] = sum;
        }
    }
    return out;
}

}  // namespace

GlowingFrame::GlowingFrame(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void GlowingFrame::setFrameSource(const QUrl& source) {
    if (source == frameSource_) return;
    frameSource_ = source;
    frame_ = {};
    emit frameSourceChanged();
    update();
}

void GlowingFrame::setGlowColor(const QColor& color) {
    if (color == glowColor_) return;
    glowColor_ = color;
    glow_ = {};
    emit glowColorChanged();
    update();
}

void GlowingFrame::setBreathScale(qreal scale) {
    if (qFuzzyCompare(scale, breathScale_)) return;
    breathScale_ = scale;
    emit breathScaleChanged();
    update();
}

QImage GlowingFrame::renderGlow(int side, qreal cornerRadius, qreal blurRadius, const QColor& color) {
    QImage glow(side, side, QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    if (side <= 0) return glow;

    QImage square(side, side, QImage::Format_Alpha8);
    square.fill(0);
    {
        QPainter painter(&square);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal edge = side * 17.0 / 49.0;
        QPainterPath path;
        path.addRoundedRect(QRectF((side - edge) / 2, (side - edge) / 2, edge, edge), cornerRadius, cornerRadius);
        painter.fillPath(path, Qt::white);
    }
    std::vector<float> plane(static_cast<size_t>(side) * static_cast<size_t>(side));
    for (int y = 0; y < side; ++y) {
        const uchar* line = square.constScanLine(y);
        for (int x = 0; x < side; ++x) plane[static_cast<size_t>(y * side + x)] = line[x] / 255.0F;
    }
    // The kernel reaches `blurRadius` pixels; its deviation follows the radius as a 7-tap blur of
    // radius 2 has it (about a third of the radius plus one).
    const int reach = std::max(1, static_cast<int>(std::ceil(blurRadius)));
    const double deviation = (blurRadius + 1.0) / 3.3333;
    std::vector<float> kernel(static_cast<size_t>(2 * reach + 1));
    float total = 0.0F;
    for (int k = -reach; k <= reach; ++k) {
        const float weight = static_cast<float>(std::exp(-(k * k) / (2.0 * deviation * deviation)));
        kernel[static_cast<size_t>(k + reach)] = weight;
        total += weight;
    }
    for (float& weight : kernel) weight /= total;
    plane = blurPass(blurPass(plane, side, kernel, false), side, kernel, true);

    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(glow.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const float alpha = std::clamp(plane[static_cast<size_t>(y * side + x)], 0.0F, 1.0F);
            const auto scaled = [alpha](int channel) { return static_cast<int>(std::lround(channel * alpha)); };
            line[x] = qRgba(scaled(color.red()), scaled(color.green()), scaled(color.blue()), scaled(color.alpha()));
        }
    }
    return glow;
}

const QImage& GlowingFrame::frameAt(int side) {
    if (frame_.width() != side && !frameSource_.isEmpty()) {
        QImageReader reader(pathOf(frameSource_));
        reader.setScaledSize(QSize(side, side));
        frame_ = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return frame_;
}

const QImage& GlowingFrame::glowAt(int side, qreal devicePixelRatio) {
    if (glow_.width() != side) glow_ = renderGlow(side, 2.0 * devicePixelRatio, side * 5.0 / 49.0, glowColor_);
    return glow_;
}

void GlowingFrame::paint(QPainter* painter) {
    const qreal ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    const int side = static_cast<int>(std::ceil(std::min(width(), height()) * ratio));
    if (side <= 0) return;
    const QRectF box(0, 0, width(), height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (const QImage& frame = frameAt(side); !frame.isNull()) painter->drawImage(box, frame);
    painter->setCompositionMode(QPainter::CompositionMode_Plus);
    painter->translate(box.center());
    painter->scale(breathScale_, breathScale_);
    painter->translate(-box.center());
    painter->drawImage(box, glowAt(side, ratio));
}

}  // namespace parlune
