/*
 * Keeps observers in a map keyed by a rising id, so walking the map visits them in the order they
 * were added. post() copies the matching handlers out under the mutex and calls them with the lock
 * released, so a handler may add or cancel observers, or post again, without deadlocking. Each
 * returned Cancellable erases its own id, but first checks a weak copy of alive_, so cancelling
 * after the center is gone does nothing.
 */
#include "platform/foundation/NotificationCenter.h"

#include <vector>

namespace zv {

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

Cancellable NotificationCenter::addObserver(const QString& name, QObject* owner, Handler handler) {
    std::lock_guard lock(mutex_);
    const int id = nextId_++;
    entries_.emplace(id, Entry{name, QPointer<QObject>(owner), owner != nullptr,
                               std::make_shared<Handler>(std::move(handler))});
    std::weak_ptr<int> alive = alive_;
    return Cancellable([this, id, alive] {
        if (!alive.lock())
            return;
        std::lock_guard lock(mutex_);
        entries_.erase(id);
    });
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo) {
    // Handlers are held by shared_ptr, so the one being called stays alive even if it cancels
    // itself or another observer during this post.
    std::vector<std::pair<QPointer<QObject>, std::pair<bool, std::shared_ptr<Handler>>>> targets;
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            // Entries whose owner was destroyed are pruned on any post, not only on posts of their
            // own name.
            if (it->second.hasOwner && !it->second.owner) {
                it = entries_.erase(it); // the owner is gone
                continue;
            }
            if (it->second.name == name)
                targets.push_back({it->second.owner, {it->second.hasOwner, it->second.handler}});
            ++it;
        }
    }
    const Notification notification{name, userInfo};
    for (const auto& [owner, entry] : targets) {
        if (entry.first && !owner)
            continue; // released by an earlier observer of this same post
        (*entry.second)(notification);
    }
}

} // namespace zv
