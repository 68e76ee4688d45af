#include "Zel_Varnis/panel/HUD/HUD.h"

#include "Zel_Varnis/panel/HUD/HUDWindow.h"
#include "platform/Environment.h"
#include "platform/desktop/WindowCompositing.h"
#include "platform/foundation/Scheduler.h"
#include "platform/layers/LayerHelpers.h"
#include "platform/layers/LayerView.h"
#include "platform/layers/ValueAnimator.h"

#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <chrono>
#include <cmath>

namespace zv {
namespace {

constexpr double kFadeDuration = 0.2;
constexpr int kEdgeMargin = 15;

struct SharedState {
    QPointer<HUDWindow> window;
    std::optional<TimerId> pendingHide;
    Scheduler* pendingHideScheduler = nullptr;
    QPointer<ValueAnimator> fade;
    // Tells a fade's completion whether it is still the latest one.
    quint64 fadeGeneration = 0;
    std::function<std::optional<QRect>()> mainScreenFrame;
};

SharedState& shared() {
    static SharedState state;
    return state;
}

std::optional<QRect> mainScreenFrame() {
    if (shared().mainScreenFrame)
        return shared().mainScreenFrame();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->geometry();
    return std::nullopt;
}

void cancelPendingHide() {
    auto& s = shared();
    if (s.pendingHide && s.pendingHideScheduler)
        s.pendingHideScheduler->cancel(*s.pendingHide);
    s.pendingHide.reset();
    s.pendingHideScheduler = nullptr;
}

// A message shown during a fade is shown in full: the fade stops where it is
// and its completion no longer drops the window.
void stopFade() {
    auto& s = shared();
    ++s.fadeGeneration;
    if (s.fade)
        s.fade->stop();
    s.fade = nullptr;
}

} // namespace

void HUD::show(QWidget* view, const HUDConfiguration& configuration) {
    auto& s = shared();
    if (s.window) {
        stopFade();
        s.window->setWindowOpacity(1.0);
    } else {
        s.window = new HUDWindow(configuration.cornerRadius, configuration.hasShadow);
    }
    HUDWindow* window = s.window;
    window->setContent(view);
    // The plate's fitting size, from its layout with the new content.
    QLayout* plateLayout = window->backgroundView()->layout();
    plateLayout->invalidate();
    plateLayout->activate();
    const QSize size = plateLayout->sizeHint().expandedTo(QSize(1, 1));
    window->resize(size);

    if (const auto screen = mainScreenFrame()) {
        if (configuration.position == HUDPosition::bottomRight) {
            window->setGeometry(screen->x() + screen->width() - size.width() - kEdgeMargin,
                                screen->y() + screen->height() - size.height() - kEdgeMargin, size.width(),
                                size.height());
        } else {
            window->setGeometry(QRect(QPoint(screen->x() + (screen->width() - size.width()) / 2,
                                             screen->y() + (screen->height() - size.height()) / 2),
                                      size));
        }
    }
    window->show();
    window->raise();

    if (configuration.hideAfterSeconds > 0) {
        cancelPendingHide();
        Scheduler* scheduler = Environment::current().scheduler;
        s.pendingHideScheduler = scheduler;
        s.pendingHide =
            scheduler->after(std::chrono::milliseconds(std::llround(configuration.hideAfterSeconds * 1000.0)), [] {
                shared().pendingHide.reset();
                HUD::hide();
            });
    }
}

void HUD::hide() {
    auto& s = shared();
    if (!s.window)
        return;
    stopFade();
    QPointer<HUDWindow> window = s.window;
    if (!windowsAreComposited()) {
        // Nothing blends a window's opacity with what lies beneath it: a fade
        // would only hold the message on screen unchanged for its duration.
        window->hide();
        window->deleteLater();
        s.window = nullptr;
        return;
    }
    const quint64 generation = s.fadeGeneration;
    animateInTransaction(
        kFadeDuration,
        [&] {
            s.fade = ValueAnimator::animate(window, window->windowOpacity(), 0.0, [window](double opacity) {
                if (window)
                    window->setWindowOpacity(opacity);
            });
        },
        [window, generation](bool) {
            auto& state = shared();
            if (generation != state.fadeGeneration || !window)
                return;
            window->hide();
            window->deleteLater();
            state.window = nullptr;
            state.fade = nullptr;
        });
}

HUDWindow* HUD::sharedWindow() {
    return shared().window;
}

void HUD::setMainScreenFrameProvider(std::function<std::optional<QRect>()> provider) {
    shared().mainScreenFrame = std::move(provider);
}

void HUD::resetForTesting() {
    auto& s = shared();
    cancelPendingHide();
    stopFade();
    delete s.window.data();
    s.window = nullptr;
    s.mainScreenFrame = nullptr;
}

} // namespace zv
