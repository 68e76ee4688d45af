/*
 * Keeps one fetch request's result in step with its context. performFetch reads the result once
 * and subscribes to the context's change notices. Each notice then adds or removes changed objects
 * of the entity by the predicate, re-sorts, and calls the content handler.
 */
#include "platform/store/FetchedResultsController.h"

#include <algorithm>
#include <set>

namespace zv {

FetchedResultsController::FetchedResultsController(FetchRequest request, ObjectContext& context)
    : request_(std::move(request)), context_(context) {}

bool FetchedResultsController::performFetch(QString* error) {
    fetched_ = context_.fetch(request_, error);
    // Repeated fetches keep the one subscription, so each notice is handled only once.
    if (!observation_.isActive()) {
        observation_ = context_.objectsDidChange->subscribe(
            [this](const ObjectContext::Changes& changes) { contextDidChange(changes); });
    }
    return fetched_.has_value();
}

void FetchedResultsController::contextDidChange(const ObjectContext::Changes& changes) {
    if (!fetched_)
        return;
    // Every object of the entity that can change lives in the context, so the
    // result follows in memory without going back to the file.
    std::set<const ManagedObject*> members;
    // Mirrors fetched_ by address, so membership checks need not scan the vector.
    for (const ManagedObjectPtr& object : *fetched_)
        members.insert(object.get());
    bool changed = false;
    const auto consider = [&](const ManagedObjectPtr& object) {
        if (object->entity().name != request_.entityName)
            return;
        const bool matches = !request_.predicate || request_.predicate->evaluate(*object);
        const bool member = members.count(object.get()) > 0;
        if (member && !matches) {
            std::erase(*fetched_, object);
            members.erase(object.get());
        } else if (!member && matches) {
            fetched_->push_back(object);
            members.insert(object.get());
        } else if (!member) {
            return;
        }
        changed = true;
    };
    for (const ManagedObjectPtr& object : changes.inserted)
        consider(object);
    for (const ManagedObjectPtr& object : changes.updated)
        consider(object);
    if (!changed)
        return;
    // Objects that joined were appended at the end, so the result is sorted again before the
    // handler runs.
    request_.sort(*fetched_);
    if (didChangeContent_)
        didChangeContent_();
}

} // namespace zv
