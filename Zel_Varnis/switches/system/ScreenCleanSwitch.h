#pragma once

#include "Zel_Varnis/core/SwitchItem.h"

#include <QList>
#include <QPointer>

namespace zv {

class ScreenCleanWindow;

// Covers every screen in black and locks the keyboard so that screen and keys
// can be wiped; the exit button on any cover ends it. A push button: it always
// reads off. While a cleaning runs or is about to start, a click does nothing.
// A cleaning under way passes to the new switch of a panel reload; a switch
// that goes for good ends it.
class ScreenCleanSwitch : public SwitchItem {
    Q_OBJECT
public:
    ScreenCleanSwitch();
    static constexpr std::chrono::milliseconds kMenuCloseDelay{500};
    static constexpr std::chrono::milliseconds kStartDelay{1000};
    static constexpr double kFadeSeconds = 0.3;

    ~ScreenCleanSwitch() override;

    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("screenCleanOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("screenCleanOff"); }
    StateValue currentState() override { return StateValue::off; }
    void operate(StateValue requested, std::function<void()> completion) override;

    virtual void startCleaning();
    void finishCleaning();
    void onClickExit();

    // The covers shown now, in the order of the screens.
    QList<ScreenCleanWindow*> windows;
    bool isCleaningOrStarting() const { return busy_; }

private:
    // Takes over the covers of a cleaning that another switch started.
    void takeOver(const QList<ScreenCleanWindow*>& covers);
    void connectExit(ScreenCleanWindow* window);

    bool busy_ = false;
    int generation_ = 0;
};

} // namespace zv
