#pragma once

#include <QString>
#include <utility>

namespace zv {

class UserDefaults;
class LoginItems;
class AlertPresenter;

// Launch at login: the user's wish is a Boolean in the standard defaults, and
// the login item follows it. An adopter supplies the defaults key and the
// name of the login item.
class AutoStartProtocol {
public:
    struct Facilities {
        UserDefaults& defaults;
        LoginItems& loginItems;
        AlertPresenter& alerts;
        QString bundleIdentifier;
    };

    virtual ~AutoStartProtocol() = default;

    virtual QString defaultsKey() const = 0;
    virtual QString helperName() const = 0;

    // The bundle identifier, ".", and the helper's name.
    QString loginItemIdentifier() const;
    // Makes the login item follow the stored wish (false when absent); the login
    // item service's answer is not reported. Returns the stored wish.
    bool syncLoginItem();
    // On success stores the value and returns true; on failure keeps the stored
    // value, tells the user why, and returns false once the alert is dismissed.
    bool setAutoStart(bool enabled);

protected:
    explicit AutoStartProtocol(Facilities facilities) : facilities_(std::move(facilities)) {}

private:
    Facilities facilities_;
};

} // namespace zv
