#pragma once

#include "Zel_Varnis/core/DataStack.h"
#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "platform/foundation/VirtualScheduler.h"
#include "platform/store/ObjectContext.h"
#include "tests/support/DesktopSession.h"

#include <QTest>
#include <memory>
#include <sqlite3.h>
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

// Whether the running application has stored its switch rows, read without
// disturbing it. A later launch opens the store only once its icon has
// painted: a stop right after the icon shows can come before the rows exist.
inline bool switchesStored(const DesktopSession& session) {
    const QByteArray path = (session.dataDirectory() + QStringLiteral("/zelvarnis/ZelVarnis.sqlite")).toUtf8();
    sqlite3* db = nullptr;
    bool stored = false;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM SwitchDescriptor", -1, &count, nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW)
            stored = sqlite3_column_int(count, 0) > 0;
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return stored;
}

// Stops the application once it has stored its switch rows, for a test that
// edits them before the next run.
inline bool stopOnceSwitchesStored(DesktopSession& session) {
    return QTest::qWaitFor([&session] { return switchesStored(session); }, 30000) && session.stopApplication();
}

} // namespace zv::test
