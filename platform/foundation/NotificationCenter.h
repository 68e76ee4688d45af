#pragma once

#include "platform/foundation/Cancellable.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace zv {

struct Notification {
    QString name;
    QVariantMap userInfo;
};

// In-process notifications by name. Observers are delivered on the posting
// thread, in the order they were added. An observer tied to a QObject is held
// weakly: once that object is gone it is never called again.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();

    Cancellable addObserver(const QString& name, QObject* owner, Handler handler);
    Cancellable addObserver(const QString& name, Handler handler) { return addObserver(name, nullptr, std::move(handler)); }
    void post(const QString& name, const QVariantMap& userInfo = {});

private:
    struct Entry {
        QString name;
        QPointer<QObject> owner;
        bool hasOwner = false;
        std::shared_ptr<Handler> handler;
    };
    std::mutex mutex_;
    std::map<int, Entry> entries_;
    int nextId_ = 1;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace zv
