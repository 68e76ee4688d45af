#pragma once

#include "platform/foundation/Cancellable.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace zv {

// One enabled switch row of the store, as the panel needs it.
struct SwitchRow {
    QString switchClassName;
    std::optional<QVariantMap> shortcutDict;
};

// The store as the panel sees it: the live fetch of the enabled rows in their
// order, and the shared state the store object keeps for the panel. The
// application provides it through the environment (Environment::provide).
class SwitchPanelStore {
public:
    virtual ~SwitchPanelStore() = default;
    // The rows whose `enabled` is true, by ascending sortWeight; empty when the
    // fetch fails.
    virtual QList<SwitchRow> fetchEnabledRows() = 0;
    // Calls back on the main thread after every change of the fetched rows.
    virtual Cancellable observeEnabledRows(std::function<void()> onChange) = 0;

    // The section whose option list is open.
    virtual std::optional<int> expandedSection() const = 0;
    virtual void setExpandedSection(std::optional<int> section) = 0;
    // The class names the last catalogue merge added, and whether it filled an empty store.
    virtual QStringList newSwitchNames() const = 0;
    virtual bool isFirstInitial() const = 0;
};

// The store of the current environment, when one is provided.
SwitchPanelStore* currentPanelStore();

} // namespace zv
