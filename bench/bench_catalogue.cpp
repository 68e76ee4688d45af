// The switch store at start-up and when the panel opens: merging the bundled
// catalogue (24 switches) into the store, and fetching the enabled rows in
// display order as the panel does. Runs on a temporary store in virtual time.
#include "Zel_Varnis/core/DataStack.h"
#include "Zel_Varnis/core/DefaultSwitch.h"
#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "platform/foundation/PropertyList.h"
#include "platform/store/ObjectContext.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

class BenchSwitch : public zv::SwitchItem {};

// Every class of the bundled catalogue, registered and available.
void registerCatalogue(zv::test::TestEnvironment& env, zv::SwitchRegistry& registry) {
    const auto path = env.bundle().pathForResource(QStringLiteral("DefaultSwitches"), QStringLiteral("plist"));
    const auto value = path ? zv::plist::readFile(*path) : std::nullopt;
    const auto entries = value ? zv::DefaultSwitch::decodeList(*value) : std::nullopt;
    if (!entries)
        return;
    for (const zv::DefaultSwitch& entry : *entries)
        registry.registerClass<BenchSwitch>(entry.switchClassName);
}

std::unique_ptr<zv::DataStack> loadedStack(zv::SwitchRegistry& registry, const QString& path) {
    auto stack = std::make_unique<zv::DataStack>(registry, path);
    stack->loadPersistentStores([](const std::optional<QString>&) {});
    return stack;
}

// First start: open a new store file and fill it from the catalogue.
void BM_CatalogueMergeIntoEmptyStore(benchmark::State& state) {
    zv::test::TestEnvironment env;
    zv::SwitchRegistry registry;
    registerCatalogue(env, registry);
    int run = 0;
    for (auto _ : state) {
        const QString path = env.tempPath(QStringLiteral("data/first-%1.sqlite").arg(run++));
        auto stack = loadedStack(registry, path);
        benchmark::DoNotOptimize(stack->isFirstInitial);
        state.PauseTiming();
        stack.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CatalogueMergeIntoEmptyStore)->Unit(benchmark::kMicrosecond);

// Later start: the store already holds every row; only names are refreshed.
void BM_CatalogueMergeIntoFilledStore(benchmark::State& state) {
    zv::test::TestEnvironment env;
    zv::SwitchRegistry registry;
    registerCatalogue(env, registry);
    const QString path = env.tempPath(QStringLiteral("data/ZelVarnis.sqlite"));
    loadedStack(registry, path);
    for (auto _ : state) {
        auto stack = loadedStack(registry, path);
        benchmark::DoNotOptimize(stack->isFirstInitial);
    }
}
BENCHMARK(BM_CatalogueMergeIntoFilledStore)->Unit(benchmark::kMicrosecond);

// A language change: every name is rewritten and saved.
void BM_CatalogueMergeOnLanguageChange(benchmark::State& state) {
    zv::test::TestEnvironment env;
    zv::SwitchRegistry registry;
    registerCatalogue(env, registry);
    auto stack = loadedStack(registry, env.tempPath(QStringLiteral("data/ZelVarnis.sqlite")));
    bool german = false;
    for (auto _ : state) {
        german = !german;
        env.localization().setCurrentLanguage(german ? QStringLiteral("de") : QStringLiteral("en"));
    }
}
BENCHMARK(BM_CatalogueMergeOnLanguageChange)->Unit(benchmark::kMicrosecond);

// What the panel does on every rebuild.
void BM_FetchEnabledSortedBySortWeight(benchmark::State& state) {
    zv::test::TestEnvironment env;
    zv::SwitchRegistry registry;
    registerCatalogue(env, registry);
    auto stack = loadedStack(registry, env.tempPath(QStringLiteral("data/ZelVarnis.sqlite")));
    zv::FetchRequest request = zv::SwitchDescriptor::fetchRequest();
    request.predicate = zv::Predicate::equals(QLatin1String(zv::SwitchDescriptor::kEnabled), true);
    request.sortDescriptors = {{QLatin1String(zv::SwitchDescriptor::kSortWeight), true}};
    std::size_t rows = 0;
    for (auto _ : state) {
        auto objects = stack->viewContext()->fetch(request);
        rows = objects ? objects->size() : 0;
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FetchEnabledSortedBySortWeight)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
