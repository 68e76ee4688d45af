/*
 * Builds the shared fixture for the preferences tests. SeededStore registers switch classes,
 * points the environment's bundle at a temporary one with an empty default catalogue, opens a
 * DataStack on a temporary SQLite file, writes the seed rows with increasing sort weights and
 * saves them, then provides fake alert, workspace and login-item services. The destructor
 * withdraws those services and puts the real bundle back, so a store must not outlive the
 * TestEnvironment it was given. Tests read rows back through rows(), row() and order(), and can
 * call open() again to reload the same file as a fresh start would.
 */
#pragma once

#include "Zel_Varnis/core/DataStack.h"
#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/panel/SettingsViewRegistry.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/store/ObjectContext.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakeLoginItems.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace zv::test {

// A registered switch class that keeps every SwitchItem default.
class PlainSwitch : public SwitchItem {};

class UnavailableSwitch : public SwitchItem {
public:
    // Reports the class as not runnable here, which is what sets the UnavailableSwitch seed row
    // apart from the plain ones.
    static bool isAvailable() { return false; }
};

// One seeded row: class, identifier, name (none for nameless), enabled.
struct SeedRow {
    QString className;
    std::optional<QString> identifier;
    std::optional<QString> name;
    bool enabled = true;
};

// A switch store in a temporary folder seeded with rows of every kind the
// preferences must cope with: enabled, disabled, nameless, a class this
// system cannot run, and a class nobody registered.
class SeededStore {
public:
    static std::vector<SeedRow> defaultRows() {
        // Seven rows, given sort weights 0 to 6 in this order: Gamma has no name, Beta,
        // Unavailable and Epsilon start disabled, and GhostSwitch gets no class in the registry
        // from the constructor.
        return {{QStringLiteral("AlphaSwitch"), QStringLiteral("AlphaId"), QStringLiteral("Alpha"), true},
                {QStringLiteral("BetaSwitch"), QStringLiteral("BetaId"), QStringLiteral("Beta"), false},
                {QStringLiteral("GammaSwitch"), QStringLiteral("GammaId"), std::nullopt, true},
                {QStringLiteral("UnavailableSwitch"), QStringLiteral("UnavailableId"), QStringLiteral("Unavailable"),
                 false},
                {QStringLiteral("GhostSwitch"), QStringLiteral("GhostId"), QStringLiteral("Ghost"), true},
                {QStringLiteral("DeltaSwitch"), QStringLiteral("DeltaId"), QStringLiteral("Delta"), true},
                {QStringLiteral("EpsilonSwitch"), QStringLiteral("EpsilonId"), QStringLiteral("Epsilon"), false}};
    }

    explicit SeededStore(TestEnvironment& env, std::vector<SeedRow> seed = defaultRows())
        : env_(env), bundle_(env.tempPath(QStringLiteral("Bundle"))) {
        // The five plain names share PlainSwitch; GhostSwitch is not among them, so its row has a
        // class name nothing is registered under.
        for (const char* name : {"AlphaSwitch", "BetaSwitch", "GammaSwitch", "DeltaSwitch", "EpsilonSwitch"})
            registry.registerClass<PlainSwitch>(QString::fromLatin1(name));
        registry.registerClass<UnavailableSwitch>(QStringLiteral("UnavailableSwitch"));
        // An empty catalogue: the rows are the test's own.
        QDir().mkpath(bundle_.resourceDirectory());
        // The write is checked with EXPECT_TRUE, so a failed write is reported without stopping
        // the constructor.
        EXPECT_TRUE(
            plist::writeFile(QDir(bundle_.resourceDirectory()).filePath("DefaultSwitches.plist"), QVariantList()));
        // The real bundle is kept for the destructor, and the temporary one is swapped in before
        // open(), so the stores load while the empty catalogue is in place.
        realBundle_ = env.env().bundle;
        env.env().bundle = &bundle_;
        open();
        // Weights follow seed order, so rows() and order() return the rows as listed; with
        // defaultRows, AlphaSwitch gets 0 and EpsilonSwitch gets 6.
        qint64 weight = 0;
        for (const SeedRow& seedRow : seed) {
            SwitchDescriptor row = SwitchDescriptor::insert(*stack->viewContext());
            row.setSwitchClassName(seedRow.className);
            row.setSwitchIdentifier(seedRow.identifier);
            row.setSwitchName(seedRow.name);
            row.setEnabled(seedRow.enabled);
            row.setSortWeight(weight++);
        }
        // save() is expected to return nothing; any returned value fails the test.
        EXPECT_FALSE(stack->viewContext()->save());
        // The seed is in the file once the save's outcome is back.
        env.scheduler().runPending();
        // The fakes are provided only after the seed is written, and they are public members so
        // tests can inspect them.
        env.env().provide<AlertPresenter>(&alerts);
        env.env().provide<Workspace>(&workspace);
        env.env().provide<LoginItems>(&loginItems);
    }
    // Undoes the constructor's changes to the environment in reverse order, ending with the
    // bundle.
    ~SeededStore() {
        env_.env().provide<LoginItems>(nullptr);
        env_.env().provide<Workspace>(nullptr);
        env_.env().provide<AlertPresenter>(nullptr);
        env_.env().bundle = realBundle_;
    }

    QString path() const { return env_.tempPath(QStringLiteral("data/ZelVarnis.sqlite")); }

    // A fresh data stack on the same file, as the next start of the application.
    void open() {
        // The old stack is destroyed before the new one opens the same file.
        stack.reset();
        stack = std::make_unique<DataStack>(registry, path());
        // Starts as a message so that, if loadPersistentStores never calls the completion, the
        // check below fails with that text; the completion overwrites it with its own error or
        // with nothing.
        std::optional<QString> error = QStringLiteral("completion not called");
        stack->loadPersistentStores([&](const std::optional<QString>& e) { error = e; });
        EXPECT_FALSE(error) << error->toStdString();
        // Cleared after every load, so each opening starts with an empty newSwitchNames.
        stack->newSwitchNames.clear();
    }

    std::vector<SwitchDescriptor> rows() const {
        FetchRequest request = SwitchDescriptor::fetchRequest();
        request.sortDescriptors = {{QLatin1String(SwitchDescriptor::kSortWeight), true}};
        std::vector<SwitchDescriptor> result;
        // A failed fetch yields no rows rather than an error.
        for (const auto& object : stack->viewContext()->fetch(request).value_or(std::vector<ManagedObjectPtr>{}))
            result.emplace_back(object);
        return result;
    }
    SwitchDescriptor row(const QString& className) const {
        for (const SwitchDescriptor& d : rows())
            if (d.switchClassName() == className)
                return d;
        // A missing class is a non-fatal failure; the first row is returned so the caller can
        // carry on.
        ADD_FAILURE() << "no row for " << className.toStdString();
        return rows().front();
    }
    // Class names by sortWeight, with the weights.
    std::vector<std::pair<QString, qint64>> order() const {
        std::vector<std::pair<QString, qint64>> result;
        for (const SwitchDescriptor& d : rows())
            result.emplace_back(d.switchClassName().value_or(QString()), d.sortWeight());
        return result;
    }

    SwitchRegistry registry;
    SettingsViewRegistry settingsViews;
    FakeAlertPresenter alerts;
    FakeWorkspace workspace;
    FakeLoginItems loginItems;
    std::unique_ptr<DataStack> stack;

private:
    TestEnvironment& env_;
    Bundle bundle_;
    Bundle* realBundle_ = nullptr;
};

} // namespace zv::test
