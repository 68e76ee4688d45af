#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace zv {

// A local notification: its identifier names it to the application, title and
// body are shown as plain text.
struct UserNotificationRequest {
    enum class Sound {
        none,
        standard, // the desktop's default sound for a notification
    };
    QString identifier;
    QString title;
    QString body;
    Sound sound = Sound::standard;
};

// Hears the user's response to a notification. The completion handler must be
// called once the response has been dealt with.
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    virtual void didReceiveNotificationResponse(const QString& requestIdentifier, const QString& actionIdentifier,
                                                const std::function<void()>& completionHandler) = 0;
};

// Local user notifications.
class UserNotificationCenter {
public:
    static constexpr const char* kDefaultActionIdentifier = "default";
    enum AuthorizationOption { alert = 1, sound = 2, badge = 4 };

    virtual ~UserNotificationCenter() = default;
    virtual void setDelegate(UserNotificationCenterDelegate* delegate) = 0;
    virtual void requestAuthorization(int options, std::function<void(bool granted)> completion) = 0;
    // The completion gets an error text when the notification could not be shown.
    virtual void add(const UserNotificationRequest& request,
                     std::function<void(const std::optional<QString>& error)> completion) = 0;
};

} // namespace zv
