#include "platform/RealEnvironment.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/QtScheduler.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Analytics.h"
#include "platform/services/Localization.h"
#include "platform/system/SimulatedSystem.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/ToolMap.h"

#include <QDir>
#include <QStandardPaths>

namespace zv {
namespace {
constexpr std::chrono::milliseconds kPendingWritesAtQuit(1000);
}

struct RealEnvironment::Owned {
    QtScheduler scheduler;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<UserDefaults> standardDefaults;
    NotificationCenter notifications;
    QtProcessRunner processes;
    Bundle bundle = Bundle::forRunningExecutable();
    std::unique_ptr<JsonLinesAnalytics> analytics;
    std::unique_ptr<Localization> localization;
    SystemInfo system = SystemInfo::load();
    std::unique_ptr<ToolMap> tools;
};

QString RealEnvironment::configDirectory() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("zelvarnis"));
}

QString RealEnvironment::dataDirectory() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("zelvarnis"));
}

RealEnvironment::RealEnvironment() : owned_(std::make_unique<Owned>()) {
    Owned& o = *owned_;
    o.preferences = std::make_unique<PreferencesStore>(SimulatedSystem::preferencesDirectory());
    // The main thread never waits for another program's lock on a domain.
    o.preferences->writeWithoutWaiting(o.scheduler);
    o.tools = std::make_unique<ToolMap>(SimulatedSystem::toolsDirectory(o.bundle.rootDirectory()));
    o.standardDefaults = std::make_unique<UserDefaults>(*o.preferences, QString::fromLatin1(kBundleIdentifier), true);
    o.analytics = std::make_unique<JsonLinesAnalytics>(QDir(dataDirectory()).filePath(QStringLiteral("analytics.jsonl")),
                                                      o.scheduler.clock());
    o.localization = std::make_unique<Localization>(
        QDir(o.bundle.resourceDirectory()).filePath(QStringLiteral("locales")), *o.standardDefaults, o.notifications);

    env_.scheduler = &o.scheduler;
    env_.preferences = o.preferences.get();
    env_.standardDefaults = o.standardDefaults.get();
    env_.notifications = &o.notifications;
    env_.processes = &o.processes;
    env_.bundle = &o.bundle;
    env_.analytics = o.analytics.get();
    env_.localization = o.localization.get();
    env_.system = &o.system;
    env_.tools = o.tools.get();
    env_.dataDirectory = dataDirectory();
    Environment::setCurrent(&env_);
}

RealEnvironment::~RealEnvironment() {
    // A change still waiting for another program's lock is not lost by quitting.
    owned_->preferences->finishPendingWrites(kPendingWritesAtQuit);
    Environment::setCurrent(nullptr);
}

} // namespace zv
