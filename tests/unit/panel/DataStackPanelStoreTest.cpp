#include "Zel_Varnis/panel/DataStackPanelStore.h"
#include "Zel_Varnis/core/DataStack.h"
#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "Zel_Varnis/panel/SwitchContainerView.h"
#include "platform/store/ObjectContext.h"
#include "tests/unit/panel/PanelTestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace zv;

namespace {

// The panel on the real store, filled from the shipped catalogue.
TEST(DataStackPanelStoreTest, PanelFollowsTheEnabledRowsOfTheStore) {
    test::PanelEnvironment p;
    p.env.env().provide<SwitchPanelStore>(nullptr);
    DataStack stack(SwitchRegistry::shared(), p.env.tempPath(QStringLiteral("data/ZelVarnis.sqlite")));
    std::optional<QString> error = QStringLiteral("not loaded");
    stack.loadPersistentStores([&](const std::optional<QString>& e) { error = e; });
    ASSERT_FALSE(error);
    DataStackPanelStore store(stack);
    p.env.env().provide<SwitchPanelStore>(&store);

    FetchRequest request = SwitchDescriptor::fetchRequest();
    request.predicate = Predicate::equals(QString::fromLatin1(SwitchDescriptor::kEnabled), true);
    request.sortDescriptors = {{QString::fromLatin1(SwitchDescriptor::kSortWeight), true}};
    const auto enabled = stack.viewContext()->fetch(request);
    ASSERT_TRUE(enabled && enabled->size() >= 2);
    const QList<SwitchRow> rows = store.fetchEnabledRows();
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(enabled->size()));
    EXPECT_EQ(rows[0].switchClassName, SwitchDescriptor(enabled->front()).switchClassName());
    EXPECT_TRUE(store.isFirstInitial());

    SwitchContainerView panel;
    panel.reload();
    const auto before = panel.cellItems().size();
    SwitchDescriptor(enabled->front()).setEnabled(false); // as the Customize pane does
    p.env.advance(10ms);
    EXPECT_EQ(panel.cellItems().size(), before - 1);
    EXPECT_EQ(panel.height(), static_cast<int>(before - 1) * 60);

    store.setExpandedSection(2);
    EXPECT_EQ(stack.expandedSection, 2);
    p.env.env().provide<SwitchPanelStore>(nullptr);
}

// The catalogue stands in while the store cannot be opened; once it opens,
// the panel shows the store's rows, not the stand-in's.
TEST(DataStackPanelStoreTest, ThePanelFollowsTheStoreOnceItIsTakenUp) {
    test::PanelEnvironment p;
    const QString path = p.env.tempPath(QStringLiteral("data/ZelVarnis.sqlite"));
    {
        DataStack first(SwitchRegistry::shared(), path);
        first.loadPersistentStores([](const std::optional<QString>&) {});
        const auto rows = first.viewContext()->fetch(SwitchDescriptor::fetchRequest());
        ASSERT_TRUE(rows && !rows->empty());
        for (const ManagedObjectPtr& object : *rows)
            SwitchDescriptor(object).setEnabled(false);
        SwitchDescriptor(rows->back()).setEnabled(true);
        ASSERT_FALSE(first.viewContext()->save());
    }
    const QString aside = path + QStringLiteral(".away");
    ASSERT_TRUE(QFile::rename(path, aside));
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the store should be

    DataStack stack(SwitchRegistry::shared(), path);
    stack.loadPersistentStores([](const std::optional<QString>&) {});
    ASSERT_FALSE(stack.storeIsAvailable());
    DataStackPanelStore store(stack);
    const qsizetype defaults = store.fetchEnabledRows().size();
    EXPECT_GT(defaults, 1);

    ASSERT_TRUE(QDir(path).removeRecursively());
    ASSERT_TRUE(QFile::rename(aside, path));
    p.env.env().notifications->post(QLatin1String(DataStack::kSwitchPanelWillOpenNotification));
    ASSERT_TRUE(stack.storeIsAvailable());
    EXPECT_EQ(store.fetchEnabledRows().size(), 1);
}

} // namespace
