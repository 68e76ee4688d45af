#include "platform/Environment.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Scheduler.h"

#include <atomic>

namespace zv {
namespace {
std::atomic<Environment*> currentEnvironment{nullptr};
}

const Clock& Environment::clock() const { return scheduler->clock(); }

Environment& Environment::current() {
    Environment* env = currentEnvironment.load();
    if (!env)
        fatal(QStringLiteral("No environment installed"));
    return *env;
}

bool Environment::hasCurrent() { return currentEnvironment.load() != nullptr; }

void Environment::setCurrent(Environment* environment) { currentEnvironment.store(environment); }

} // namespace zv
