/*
 * Exercises Environment, a registry of facilities keyed by type: provide registers a pointer, find
 * answers it or null, and require answers a reference or ends the process with a message naming
 * the type. provideOnFirstUse stores a factory instead, which runs on the first lookup and whose
 * result then stands as if provided. Each test builds its own Environment.
 */
#include "platform/Environment.h"

#include <gtest/gtest.h>
#include <optional>

namespace zv {
namespace {

struct SomeFacility {
    int value = 7;
};

TEST(EnvironmentTest, RequireAnswersTheProvidedFacility) {
    Environment env;
    SomeFacility facility;
    env.provide<SomeFacility>(&facility);
    EXPECT_EQ(&env.require<SomeFacility>(), &facility);
}

TEST(EnvironmentTest, AFacilityProvidedForFirstUseIsMadeOnceWhenFirstFound) {
    Environment env;
    std::optional<SomeFacility> facility;
    int made = 0;
    env.provideOnFirstUse<SomeFacility>([&] {
        ++made;
        return &facility.emplace();
    });
    // Registering the factory must not run it.
    EXPECT_EQ(made, 0);
    EXPECT_EQ(env.find<SomeFacility>(), &*facility);
    EXPECT_EQ(&env.require<SomeFacility>(), &*facility);
    EXPECT_EQ(made, 1);
    // Withdrawn, it is not made again.
    env.provide<SomeFacility>(static_cast<SomeFacility*>(nullptr));
    EXPECT_EQ(env.find<SomeFacility>(), nullptr);
    EXPECT_EQ(made, 1);
}

TEST(EnvironmentTest, AFactoryThatLooksItselfUpFindsNothing) {
    Environment env;
    SomeFacility facility;
    SomeFacility* seen = &facility;
    env.provideOnFirstUse<SomeFacility>([&] {
        // While the factory runs, a lookup of its own type answers null rather than calling the
        // factory again.
        seen = env.find<SomeFacility>();
        return &facility;
    });
    EXPECT_EQ(env.find<SomeFacility>(), &facility);
    EXPECT_EQ(seen, nullptr);
}

TEST(EnvironmentDeathTest, RequireStopsWithTheMissingFacilitysName) {
    Environment env;
    // The ".*" lets any nesting between "zv::" and the name match.
    EXPECT_DEATH(env.require<SomeFacility>(), "zv::.*SomeFacility is required but was never provided");
}

} // namespace
} // namespace zv
