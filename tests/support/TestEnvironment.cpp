#include "tests/support/TestEnvironment.h"

#include <QDir>

namespace zv::test {

TestEnvironment::TestEnvironment()
    : processes_(time_.scheduler()), bundle_(QString::fromUtf8(ZV_BUNDLE_DIR)),
      system_(OSVersion{13, 0, 0}, QStringLiteral("MacBookPro18,3")), tools_(tempPath(QStringLiteral("tools"))) {
    preferences_ = std::make_unique<PreferencesStore>(tempPath(QStringLiteral("Preferences")),
                                                      QStringLiteral("TESTHOST"));
    preferences_->writeWithoutWaiting(time_.scheduler());
    defaults_ = std::make_unique<UserDefaults>(*preferences_, QString::fromLatin1(kBundleIdentifier), true);
    localization_ = std::make_unique<Localization>(QDir(bundle_.resourceDirectory()).filePath(QStringLiteral("locales")),
                                                   *defaults_, notifications_);
    env_.scheduler = &time_.scheduler();
    env_.preferences = preferences_.get();
    env_.standardDefaults = defaults_.get();
    env_.notifications = &notifications_;
    env_.processes = &processes_;
    env_.bundle = &bundle_;
    env_.analytics = &analytics_;
    env_.localization = localization_.get();
    env_.system = &system_;
    env_.tools = &tools_;
    env_.dataDirectory = tempPath(QStringLiteral("data"));
    previous_ = Environment::hasCurrent() ? &Environment::current() : nullptr;
    Environment::setCurrent(&env_);
}

TestEnvironment::~TestEnvironment() { Environment::setCurrent(previous_); }

QString TestEnvironment::tempPath(const QString& relative) const {
    return relative.isEmpty() ? temp_.path() : QDir(temp_.path()).filePath(relative);
}

void TestEnvironment::setDarkAppearance(bool dark) {
    preferences_->globalDomain()->setValue(QStringLiteral("AppleInterfaceStyle"),
                                           dark ? QStringLiteral("Dark") : QStringLiteral("Light"));
}

} // namespace zv::test
