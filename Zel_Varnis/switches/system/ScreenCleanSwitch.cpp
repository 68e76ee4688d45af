#include "Zel_Varnis/switches/system/ScreenCleanSwitch.h"

#include "Zel_Varnis/core/AutomationManager.h"
#include "Zel_Varnis/core/StatusMenuControl.h"
#include "Zel_Varnis/switches/system/EventTapManager.h"
#include "Zel_Varnis/switches/system/ScreenCleanCoverView.h"
#include "Zel_Varnis/switches/system/ScreenCleanWindow.h"
#include "Zel_Varnis/switches/system/TouchBarController.h"
#include "platform/Environment.h"
#include "platform/desktop/Screens.h"
#include "platform/foundation/Scheduler.h"
#include "platform/layers/LayerHelpers.h"
#include "platform/layers/ValueAnimator.h"
#include "platform/services/Localization.h"

#include <QPushButton>

namespace zv {
namespace {

ScreenCleanCoverView* coverOf(ScreenCleanWindow* window) {
    return window->findChild<ScreenCleanCoverView*>(QString(), Qt::FindDirectChildrenOnly);
}

void fadeCover(ScreenCleanCoverView* cover, double to, std::function<void()> completion) {
    QPointer<ScreenCleanCoverView> weakCover(cover);
    animateInTransaction(
        ScreenCleanSwitch::kFadeSeconds,
        [weakCover, to] {
            ValueAnimator::animate(weakCover, weakCover->coverOpacity(), to, [weakCover](double value) {
                if (weakCover)
                    weakCover->setCoverOpacity(value);
            });
        },
        [completion = std::move(completion)](bool) { completion(); });
}

// The screen-clean switches alive in this process.
QList<ScreenCleanSwitch*>& liveSwitches() {
    static QList<ScreenCleanSwitch*> switches;
    return switches;
}

} // namespace

ScreenCleanSwitch::ScreenCleanSwitch() {
    liveSwitches().append(this);
}

ScreenCleanSwitch::~ScreenCleanSwitch() {
    liveSwitches().removeAll(this);
    if (windows.isEmpty())
        return;
    // A panel reload's new switch carries the cleaning on.
    for (ScreenCleanSwitch* next : std::as_const(liveSwitches()))
        if (next->windows.isEmpty() && !next->busy_) {
            next->takeOver(windows);
            windows.clear();
            return;
        }
    // Never leave covers up or the keyboard taken when the switch goes.
    finishCleaning();
}

void ScreenCleanSwitch::takeOver(const QList<ScreenCleanWindow*>& covers) {
    windows = covers;
    busy_ = true;
    ++generation_;
    for (ScreenCleanWindow* window : std::as_const(windows))
        connectExit(window);
}

void ScreenCleanSwitch::connectExit(ScreenCleanWindow* window) {
    ScreenCleanCoverView* cover = coverOf(window);
    if (!cover)
        return;
    QPointer<ScreenCleanSwitch> weakSelf(this);
    QObject::connect(cover->exitButton, &QPushButton::clicked, this, [weakSelf] {
        if (weakSelf)
            weakSelf->onClickExit();
    });
}

QString ScreenCleanSwitch::title() const {
    return env().localization->localized(QStringLiteral("screen-clean"));
}

void ScreenCleanSwitch::operate(StateValue requested, std::function<void()> completion) {
    if (busy_) {
        // One cleaning at a time: a second click never makes a second set of covers.
        if (completion)
            completion();
        return;
    }
    recordToggle(QStringLiteral("Screen Clean"), requested);
    QPointer<ScreenCleanSwitch> weakSelf(this);
    Scheduler& scheduler = *env().scheduler;
    // A cleaning ended before it began (finishCleaning) cancels the start.
    const int generation = generation_ + 1; // what the change below makes it
    auto current = [weakSelf, generation] { return weakSelf && weakSelf->generation_ == generation; };
    runOperateSteps({[] { return AutomationManager::isTrusted(true); },
                     [this] {
                         EventTapManager::shared().disableTap(false);
                         busy_ = true;
                         ++generation_;
                     },
                     kMenuCloseDelay,
                     [weakSelf, current, &scheduler] {
                         if (!current())
                             return;
                         weakSelf->env().require<StatusMenuControl>().cancelTracking();
                         scheduler.after(kStartDelay, [weakSelf, current] {
                             if (current())
                                 weakSelf->startCleaning();
                         });
                     }},
                    completion);
}

void ScreenCleanSwitch::startCleaning() {
    busy_ = true;
    for (const ScreenDescription& screen : env().require<Screens>().screens()) {
        auto* window = new ScreenCleanWindow(screen.frame);
        auto* cover = new ScreenCleanCoverView(window);
        cover->setGeometry(QRect(QPoint(0, 0), screen.frame.size()));
        connectExit(window);
        window->show();
        window->raise();
        // The covers never take the focus: the keyboard is grabbed anyway, and
        // the window the user worked in keeps it when the cleaning ends.
        fadeCover(cover, 1.0, [] {});
        windows << window;
    }
    TouchBarController::shared().presentTouchBar();
    EventTapManager::shared().createTap({}, EventTapManager::Purpose::screenClean);
}

void ScreenCleanSwitch::onClickExit() {
    finishCleaning();
}

void ScreenCleanSwitch::finishCleaning() {
    for (ScreenCleanWindow* window : std::as_const(windows)) {
        QPointer<ScreenCleanWindow> weakWindow(window);
        auto close = [weakWindow] {
            if (!weakWindow)
                return;
            weakWindow->hide();
            weakWindow->deleteLater();
        };
        if (ScreenCleanCoverView* cover = coverOf(window))
            fadeCover(cover, 0.0, close);
        else
            close();
    }
    windows.clear();
    busy_ = false;
    ++generation_;
    EventTapManager::shared().disableTap();
    TouchBarController::shared().dismissTouchBar();
}

} // namespace zv
