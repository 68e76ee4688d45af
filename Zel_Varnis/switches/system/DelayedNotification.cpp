#include "Zel_Varnis/switches/system/DelayedNotification.h"

#include "platform/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Scheduler.h"

namespace zv {

void postNotificationAfter(Environment& env, const UserNotificationRequest& request, std::chrono::milliseconds delay) {
    Environment* environment = &env;
    env.scheduler->after(delay, [environment, request] {
        const QString identifier = request.identifier;
        environment->require<UserNotificationCenter>().add(request, [identifier](const std::optional<QString>& error) {
            if (error)
                logInfo(QStringLiteral("Notification %1 not shown: %2").arg(identifier, *error));
        });
    });
}

} // namespace zv
