#pragma once

#include "platform/system/LoginItems.h"

#include <QList>

namespace zv::test {

// Login items that answer as the test says and remember every request.
class FakeLoginItems final : public LoginItems {
public:
    bool accept = true;
    QList<bool> requests;
    bool setEnabled(const QString&, bool enabled, QString* error) override {
        requests << enabled;
        if (!accept && error)
            *error = QStringLiteral("refused by the test");
        return accept;
    }
};

} // namespace zv::test
