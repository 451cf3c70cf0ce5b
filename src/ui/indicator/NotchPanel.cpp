#include "ui/indicator/NotchPanel.h"

#include "core/log/Log.h"
#include "linux/platform/SessionType.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QSignalBlocker>

namespace parlune {

NotchPanel::NotchPanel(QQmlEngine& engine, QUrl component, QVariantMap properties, HoverBehavior hover, QObject* parent)
    : QObject(parent), engine_(engine), component_(std::move(component)), properties_(std::move(properties)), hover_(hover) {
    autoHide_.setSingleShot(true);
    connect(&autoHide_, &QTimer::timeout, this, &NotchPanel::hide);
    closeFallback_.setSingleShot(true);
    closeFallback_.setInterval(2000);
    connect(&closeFallback_, &QTimer::timeout, this, &NotchPanel::closeWindow);
}

NotchPanel::~NotchPanel() { delete window_; }

bool NotchPanel::createWindow() {
    QQmlComponent component(&engine_, component_);
    QObject* object = component.createWithInitialProperties(properties_);
    window_ = qobject_cast<QQuickWindow*>(object);
    if (!window_) {
        delete object;
        log::line("❌ Panel " + component_.toString().toStdString() + " could not be created: " +
                  component.errorString().toStdString());
        return false;
    }
    // In a Wayland session the panel is an XWayland window, and the compositor focuses every X window
    // it manages whatever its hints say: left unmanaged, the panel keeps its place and the focus stays
    // in the field being dictated into.
    if (isWaylandSession() && QGuiApplication::platformName() == QStringLiteral("xcb")) {
        window_->setFlag(Qt::X11BypassWindowManagerHint, true);
    }
    // The QML root tells when the slide-out has ended and when the pointer enters or leaves.
    connect(window_, SIGNAL(hideAnimationFinished()), this, SLOT(closeWindow()));
    connect(window_, SIGNAL(hoveredChanged()), this, SLOT(hoverChanged()));
    connect(window_, &QWindow::widthChanged, this, &NotchPanel::place);
    emit windowCreated();
    return true;
}

void NotchPanel::warmUp() {
    if (window_ || QGuiApplication::primaryScreen() == nullptr) return;
    {
        const QSignalBlocker quiet(this);  // a window for the drawing only
        if (!createWindow()) return;
    }
    window_->setProperty("progress", 1.0);
    window_->grabWindow();
    // The drawing off screen leaves its window set up for that; the one kept for show() is fresh.
    delete window_;
    createWindow();
}

void NotchPanel::place() {
    if (!window_) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    window_->setScreen(screen);
    const QRect area = screen->geometry();
    window_->setPosition(area.x() + (area.width() - window_->width()) / 2, area.y());
}

void NotchPanel::show(std::chrono::milliseconds duration) {
    if (state_ == State::shown) return;
    if (QGuiApplication::primaryScreen() == nullptr) {
        log::line("⚠️ No screen to show the panel on");
        return;
    }
    hidePending_ = false;
    if (!window_ && !createWindow()) return;
    closeFallback_.stop();
    state_ = State::shown;
    place();
    window_->show();
    QMetaObject::invokeMethod(window_, "animateIn");
    if (duration.count() > 0) autoHide_.start(static_cast<int>(duration.count()));
}

void NotchPanel::hide() {
    if (state_ != State::shown) return;
    autoHide_.stop();
    if (hover_ == HoverBehavior::keepVisible && window_->property("hovered").toBool()) {
        hidePending_ = true;
        return;
    }
    animateOut();
}

void NotchPanel::animateOut() {
    hidePending_ = false;
    state_ = State::hiding;
    QMetaObject::invokeMethod(window_, "animateOut");
    closeFallback_.start();
}

void NotchPanel::hoverChanged() {
    if (hidePending_ && window_ && !window_->property("hovered").toBool()) animateOut();
}

void NotchPanel::closeWindow() {
    if (state_ != State::hiding) return;  // shown again meanwhile
    closeFallback_.stop();
    state_ = State::hidden;
    window_->hide();  // kept for the next show()
    emit windowClosed();
}

}  // namespace parlune
