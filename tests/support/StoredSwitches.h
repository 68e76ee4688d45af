#pragma once

#include "Zel_Varnis/core/DataStack.h"
#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "platform/foundation/VirtualScheduler.h"
#include "platform/store/ObjectContext.h"
#include "tests/support/DesktopSession.h"

#include <memory>
#include <vector>

namespace zv::test {

// The switch rows that a desktop session's application stored, read or edited
// while the application is stopped. For tests that link zv_core.
struct StoredSwitches {
    explicit StoredSwitches(const DesktopSession& session) {
        context = ObjectContext::open(session.dataDirectory() + QStringLiteral("/zelvarnis/ZelVarnis.sqlite"),
                                      DataStack::managedObjectModel(), scheduler, &error);
        if (!context)
            return;
        if (const auto fetched = context->fetch(SwitchDescriptor::fetchRequest(), &error))
            for (const auto& object : *fetched)
                rows.emplace_back(object);
    }

    VirtualScheduler scheduler;
    QString error;
    std::unique_ptr<ObjectContext> context;
    std::vector<SwitchDescriptor> rows;
};

} // namespace zv::test
