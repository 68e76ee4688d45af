#pragma once

#include "Zel_Varnis/core/StateValue.h"
#include "Zel_Varnis/core/StatusInfo.h"
#include "Zel_Varnis/core/SwitchItemDelegate.h"
#include "platform/foundation/Cancellable.h"
#include "platform/reactive/Publisher.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zv {

struct Environment;
class PreferenceDomain;

// The base of every switch: one object per enabled catalogue row, made from its
// class name. It keeps the requested state, a weak link to the row that shows
// it, and a state-update subject whose sends reach that row 300 ms after the
// last one of a burst, on the main thread.
//
// Every subclass's operate() follows the same contract: record the toggle
// (recordToggle), change the system towards the requested state, then call the
// completion once the change has started or finished.
class SwitchItem : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStateUpdateDebounce{300};

    SwitchItem();
    ~SwitchItem() override;

    // Whether this kind of switch can work on the running system; read on the
    // class, through the registry. Subclasses hide it with their own.
    static bool isAvailable() { return true; }

    // The class name the switch was registered and made under.
    virtual QString identifier() const;
    virtual QString title() const;
    virtual std::optional<StatusInfo> statusInfo() const;
    // Reads the controlled setting from the system now.
    virtual StateValue currentState();
    virtual bool isEnabled() const;
    virtual std::optional<QString> onImageName() const;
    virtual std::optional<QString> offImageName() const;
    // A push button whose row stays on while it works (a clean, say) keeps its
    // icon in view: the row changes the image at once, without the way out and in.
    virtual bool swapsIconInPlace() const { return false; }
    virtual double dropDownHeight() const;
    virtual void checkUpdate();
    virtual void operate(StateValue requested, std::function<void()> completion);
    // Shows a result on the row at once instead of after the debounce. Leaves
    // the switch's own state alone.
    virtual void updateSwitchButton(const std::optional<StatusInfo>& statusInfo, bool isEnabled, StateValue state);

    // The global shortcut's action: flips the switch and answers whether it is
    // on now, after the switch has acted (a switch that refused is still off).
    bool performShortcutAction();
    void sendStateUpdate();
    // The guard in front of every use of the privileged helper: when it is not
    // installed, asks for it to be installed once the panel has closed, and
    // closes the panel; in every case then runs the action.
    void promptInstallHelperIfNeeded(const std::function<void()>& action);

    StateValue state() const { return state_; }
    void setState(StateValue state) { state_ = state; }

    SwitchItemDelegate* delegate() const;
    // The delegate is held weakly and must therefore be a QObject as well.
    void setDelegate(SwitchItemDelegate* delegate);

    // Each value asks for a redraw of the row; the value is the force flag.
    const SubjectPtr<bool> needsStateUpdateSubject;

protected:
    // The steps of a change that may need a permission: asks permitted (none
    // means always allowed); when allowed makes the change at once and starts
    // the follow-up (a script or a tool) after the delay, else turns the row
    // back off; then runs the completion.
    struct OperateSteps {
        std::function<bool()> permitted;
        std::function<void()> change;
        std::chrono::milliseconds delay{0};
        std::function<void()> afterDelay;
    };
    void runOperateSteps(const OperateSteps& steps, const std::function<void()>& completion);
    // For a push button whose action failed: the error on the row with the
    // toggle disabled for a second, then the normal row, off.
    void showFailureBriefly(const QString& description, StateValue requested);
    // For a switch whose state is a preference: a change to the key made in
    // this process (the desktop's own settings through the settings bridge,
    // another window, the switch itself) reads the state again with the
    // next redraw of the row, so an open panel follows it. Reading then
    // rather than at once takes a burst of changes (the keys that follow
    // one another) as one.
    void followPreference(const std::shared_ptr<PreferenceDomain>& domain, const QString& key);

    Environment& env() const { return env_; }
    // The first steps of the operate contract: the "Switch" event with the
    // English name, "Switch <name>" when turning on, and one more toggle in
    // "switchCount" (unless the switch does not count its toggles).
    void recordToggle(const QString& englishName, StateValue requested, bool countToggle = true);
    // Used by the operations a subclass must provide and did not.
    [[noreturn]] static void needImplementation();

private:
    friend class SwitchRegistry;
    Environment& env_;
    QString identifier_;
    StateValue state_ = StateValue::off;
    SwitchItemDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    Cancellable cancellable_;
    std::vector<Cancellable> followedPreferences_;
    bool readAgain_ = false;
};

} // namespace zv
