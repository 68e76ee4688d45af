#pragma once

#include "Zel_Varnis/panel/SwitchPanelStore.h"

#include <map>
#include <memory>

namespace zv {

class DataStack;
class ObjectContext;
class FetchedResultsController;

// The panel's view of the switch store: a fetched-results controller over the
// enabled rows by ascending sortWeight on the store's main context, and the
// data stack's shared state.
class DataStackPanelStore final : public SwitchPanelStore {
public:
    explicit DataStackPanelStore(DataStack& stack);
    ~DataStackPanelStore() override;

    QList<SwitchRow> fetchEnabledRows() override;
    Cancellable observeEnabledRows(std::function<void()> onChange) override;
    std::optional<int> expandedSection() const override;
    void setExpandedSection(std::optional<int> section) override;
    QStringList newSwitchNames() const override;
    bool isFirstInitial() const override;

private:
    FetchedResultsController* controller();

    DataStack& stack_;
    std::unique_ptr<FetchedResultsController> controller_;
    ObjectContext* controllerContext_ = nullptr;
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zv
