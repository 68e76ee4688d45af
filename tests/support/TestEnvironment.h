#pragma once

#include "platform/Environment.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Localization.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/ToolMap.h"
#include "tests/support/FakeAnalytics.h"
#include "tests/support/FakeProcessRunner.h"
#include "tests/support/VirtualTime.h"

#include <QTemporaryDir>
#include <memory>

namespace zv::test {

// A whole environment on fakes and virtual time, installed as the current one
// for as long as it lives. Preferences and data go to a fresh temporary
// folder; resources come from the staged bundle of the build tree.
class TestEnvironment {
public:
    static constexpr const char* kBundleIdentifier = "studio.mornvale.ZelVarnis";

    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    Environment& env() { return env_; }
    VirtualTime& time() { return time_; }
    VirtualScheduler& scheduler() { return time_.scheduler(); }
    void advance(std::chrono::milliseconds d) { time_.advance(d); }
    UserDefaults& defaults() { return *defaults_; }
    PreferencesStore& preferences() { return *preferences_; }
    NotificationCenter& notifications() { return notifications_; }
    FakeAnalytics& analytics() { return analytics_; }
    FakeProcessRunner& processes() { return processes_; }
    Localization& localization() { return *localization_; }
    SystemInfo& system() { return system_; }
    Bundle& bundle() { return bundle_; }
    // Points at <temp>/tools: put fake tools there, or override single paths.
    ToolMap& tools() { return tools_; }
    QString tempPath(const QString& relative = {}) const;
    // Changes the appearance as the dark-mode switch or the desktop does: the
    // global domain's "AppleInterfaceStyle".
    void setDarkAppearance(bool dark);

private:
    QTemporaryDir temp_;
    VirtualTime time_;
    std::unique_ptr<PreferencesStore> preferences_;
    std::unique_ptr<UserDefaults> defaults_;
    NotificationCenter notifications_;
    FakeProcessRunner processes_;
    FakeAnalytics analytics_;
    Bundle bundle_;
    std::unique_ptr<Localization> localization_;
    SystemInfo system_;
    ToolMap tools_;
    Environment env_;
    Environment* previous_ = nullptr;
};

} // namespace zv::test
