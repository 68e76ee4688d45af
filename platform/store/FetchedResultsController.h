#pragma once

#include "platform/foundation/Cancellable.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectContext.h"

#include <functional>
#include <optional>
#include <vector>

namespace zv {

// Keeps the result of one fetch request up to date with its context's changes,
// saved or not, and says when it changed. The context must outlive it.
class FetchedResultsController {
public:
    FetchedResultsController(FetchRequest request, ObjectContext& context);
    FetchedResultsController(const FetchedResultsController&) = delete;
    FetchedResultsController& operator=(const FetchedResultsController&) = delete;

    // Fetches from the store and starts following changes. On failure the
    // controller offers no result and the reason goes to *error.
    bool performFetch(QString* error = nullptr);
    // Nothing before a successful fetch.
    const std::optional<std::vector<ManagedObjectPtr>>& fetchedObjects() const { return fetched_; }
    const FetchRequest& fetchRequest() const { return request_; }

    // Runs after objects joined or left the result, moved in it, or had their
    // attributes changed.
    void setDidChangeContent(std::function<void()> handler) { didChangeContent_ = std::move(handler); }

private:
    void contextDidChange(const ObjectContext::Changes& changes);

    FetchRequest request_;
    ObjectContext& context_;
    std::optional<std::vector<ManagedObjectPtr>> fetched_;
    std::function<void()> didChangeContent_;
    Cancellable observation_;
};

} // namespace zv
