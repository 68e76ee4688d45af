#pragma once

#include "platform/desktop/DistributedNotificationCenter.h"

#include <QStringList>

namespace zv::test {

// Records the distributed notifications posted.
class FakeDistributedNotifications final : public DistributedNotificationCenter {
public:
    void post(const QString& name) override { posted << name; }
    QStringList posted;
};

} // namespace zv::test
