#include "Zel_Varnis/panel/DataStackPanelStore.h"

#include "Zel_Varnis/core/DataStack.h"
#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "platform/foundation/Log.h"
#include "platform/store/FetchedResultsController.h"

namespace zv {

DataStackPanelStore::DataStackPanelStore(DataStack& stack) : stack_(stack) {}

DataStackPanelStore::~DataStackPanelStore() {
    *alive_ = false;
}

FetchedResultsController* DataStackPanelStore::controller() {
    ObjectContext* context = stack_.viewContext();
    // The stack takes up its store after standing in for it: the rows follow.
    if (controller_ && context == controllerContext_)
        return controller_.get();
    controller_.reset();
    controllerContext_ = context;
    if (!context)
        return nullptr;
    FetchRequest request = SwitchDescriptor::fetchRequest();
    request.predicate = Predicate::equals(QString::fromLatin1(SwitchDescriptor::kEnabled), true);
    request.sortDescriptors = {{QString::fromLatin1(SwitchDescriptor::kSortWeight), true}};
    controller_ = std::make_unique<FetchedResultsController>(std::move(request), *context);
    QString error;
    if (!controller_->performFetch(&error))
        logError(QStringLiteral("The panel's fetch failed: %1").arg(error), QStringLiteral("panel"));
    std::weak_ptr<bool> alive = alive_;
    controller_->setDidChangeContent([this, alive] {
        if (!alive.lock())
            return;
        auto observers = observers_;
        for (auto& [id, observer] : observers)
            observer();
    });
    return controller_.get();
}

QList<SwitchRow> DataStackPanelStore::fetchEnabledRows() {
    QList<SwitchRow> rows;
    auto* fetched = controller();
    if (!fetched || !fetched->fetchedObjects())
        return rows; // a failed fetch offers no rows
    for (const auto& object : *fetched->fetchedObjects()) {
        const SwitchDescriptor row(object);
        rows << SwitchRow{row.switchClassName().value_or(QString()), row.shortcutDict()};
    }
    return rows;
}

Cancellable DataStackPanelStore::observeEnabledRows(std::function<void()> onChange) {
    controller();
    const int id = nextObserver_++;
    observers_[id] = std::move(onChange);
    std::weak_ptr<bool> alive = alive_;
    return Cancellable([this, alive, id] {
        if (alive.lock())
            observers_.erase(id);
    });
}

std::optional<int> DataStackPanelStore::expandedSection() const {
    return stack_.expandedSection;
}

void DataStackPanelStore::setExpandedSection(std::optional<int> section) {
    stack_.expandedSection = section;
}

QStringList DataStackPanelStore::newSwitchNames() const {
    return stack_.newSwitchNames;
}

bool DataStackPanelStore::isFirstInitial() const {
    return stack_.isFirstInitial;
}

} // namespace zv
