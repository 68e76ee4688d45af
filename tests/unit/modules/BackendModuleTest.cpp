#include "platform/foundation/BackendModule.h"
#include "platform/devices/AudioInput.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/Updater.h"
#include "platform/settings/DesktopSettings.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zv {
namespace {

const QString kModules = QStringLiteral(ZV_BUNDLE_DIR "/lib");

TEST(BackendModule, TheGSettingsModuleLoadsAndAnswers) {
    test::TestEnvironment t;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("GSETTINGS_BACKEND", "keyfile");
    QString why;
    using Factory = DesktopSettings* (*)(Scheduler&);
    auto make = reinterpret_cast<Factory>(
        BackendModule::factoryIn(kModules, QStringLiteral("gsettings"), "zv_gsettings_store_new", &why));
    ASSERT_TRUE(make) << why.toStdString();
    std::unique_ptr<DesktopSettings> settings(make(t.scheduler()));
    const auto key =
        DesktopSettingKey::gsettings(QStringLiteral("org.gtk.Settings.FileChooser"), QStringLiteral("show-hidden"));
    SCOPED_TRACE(key.description().toStdString());
    std::optional<SettingResult> written, read;
    settings->write(key, true, [&](const SettingResult& result) { written = result; });
    settings->read(key, [&](const SettingResult& result) { read = result; });
    t.time().runPending();
    ASSERT_TRUE(written && read);
    EXPECT_TRUE(written->ok()) << written->message.toStdString();
    ASSERT_TRUE(read->ok()) << read->message.toStdString();
    EXPECT_EQ(read->value, QVariant(true));
}

TEST(BackendModule, ThePulseModuleLoadsAndStandsDownWithoutAServer) {
    qputenv("PULSE_SERVER", "unix:/nonexistent/zelvarnis-test");
    NotificationCenter notifications;
    QString why;
    using Factory = AudioInput* (*)(NotificationCenter&);
    auto make = reinterpret_cast<Factory>(
        BackendModule::factoryIn(kModules, QStringLiteral("pulse"), "zv_pulse_audio_input_new", &why));
    ASSERT_TRUE(make) << why.toStdString();
    std::unique_ptr<AudioInput> input(make(notifications));
    EXPECT_FALSE(input->defaultInputDevice());
}

TEST(BackendModule, TheNetworkModuleLoadsAndChecksTheAddress) {
    QString why;
    using Factory = FeedFetcher* (*)();
    auto make = reinterpret_cast<Factory>(
        BackendModule::factoryIn(kModules, QStringLiteral("network"), "zv_network_feed_fetcher_new", &why));
    ASSERT_TRUE(make) << why.toStdString();
    std::unique_ptr<FeedFetcher> fetcher(make());
    std::optional<QString> error;
    fetcher->fetch(QUrl(QStringLiteral("file:///etc/passwd")), QStringLiteral("test"),
                   [&](const std::optional<QByteArray>& body, const QString& message) {
                       EXPECT_FALSE(body);
                       error = message;
                   });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, QStringLiteral("Invalid feed address"));
}

TEST(BackendModule, AMissingModuleOrSymbolSaysWhy) {
    QString why;
    EXPECT_FALSE(BackendModule::factoryIn(kModules, QStringLiteral("nosuch"), "zv_x", &why));
    EXPECT_TRUE(why.contains(QStringLiteral("zv_nosuch.so"))) << why.toStdString();
    EXPECT_FALSE(BackendModule::factoryIn(kModules, QStringLiteral("../lib/zv_pulse"), "zv_x", &why));
    EXPECT_FALSE(BackendModule::factoryIn(kModules, QStringLiteral("pulse"), "zv_no_such_symbol", &why));
    EXPECT_TRUE(why.contains(QStringLiteral("zv_no_such_symbol"))) << why.toStdString();
}

// Code loaded into the application runs with the trust the privileged helper
// gives it: a module others could change is refused.
TEST(BackendModule, OnlyAModuleNobodyElseCanChangeIsTrusted) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("lib"))));
    const QString lib = dir.filePath(QStringLiteral("lib"));
    const QString module = lib + QStringLiteral("/zv_x.so");
    QFile file(module);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const auto path = [](const QString& p) { return QFile::encodeName(p); };
    ::chmod(path(dir.path()), 0755);
    ::chmod(path(lib), 0755);
    ::chmod(path(module), 0644);
    const unsigned me = ::geteuid();
    QString why;
    EXPECT_TRUE(BackendModule::trusted(module, me, &why)) << why.toStdString();

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> refused{
        {"module writable by its group", [&] { ::chmod(path(module), 0664); }},
        {"module writable by anyone", [&] { ::chmod(path(module), 0646); }},
        {"folder writable by anyone", [&] { ::chmod(path(lib), 0777); }},
        {"folder above writable by anyone, not sticky", [&] { ::chmod(path(dir.path()), 0777); }},
        {"module is a link",
         [&] {
             QFile::rename(module, lib + QStringLiteral("/real.so"));
             QFile::link(lib + QStringLiteral("/real.so"), module);
         }},
    };
    for (const Case& c : refused) {
        c.change();
        EXPECT_FALSE(BackendModule::trusted(module, me, &why)) << c.what;
        // Back to a trusted state for the next case.
        if (QFileInfo(module).isSymLink()) {
            QFile::remove(module);
            QFile::rename(lib + QStringLiteral("/real.so"), module);
        }
        ::chmod(path(dir.path()), 0755);
        ::chmod(path(lib), 0755);
        ::chmod(path(module), 0644);
        ASSERT_TRUE(BackendModule::trusted(module, me, &why)) << c.what << ": " << why.toStdString();
    }
    // Sticky shared folders above are fine: nobody can move another's entry there.
    ::chmod(path(dir.path()), 01777);
    EXPECT_TRUE(BackendModule::trusted(module, me, &why)) << why.toStdString();
    ::chmod(path(dir.path()), 0755);
    if (me == 0) {
        ASSERT_EQ(::chown(path(module), 65534, 65534), 0);
        EXPECT_FALSE(BackendModule::trusted(module, me, &why)) << "owned by somebody else";
    }
}

} // namespace
} // namespace zv
