#include "platform/foundation/BackendModule.h"
#include "platform/devices/AudioInput.h"
#include "platform/foundation/NotificationCenter.h"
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
    BackendModule::expectBuiltModules();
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
    BackendModule::expectBuiltModules();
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

TEST(BackendModule, AMissingModuleOrSymbolSaysWhy) {
    BackendModule::expectBuiltModules();
    QString why;
    EXPECT_FALSE(BackendModule::factoryIn(kModules, QStringLiteral("nosuch"), "zv_x", &why));
    EXPECT_TRUE(why.contains(QStringLiteral("nosuch"))) << why.toStdString();
    EXPECT_FALSE(BackendModule::factoryIn(kModules, QStringLiteral("../lib/zv_pulse"), "zv_x", &why));
    EXPECT_FALSE(BackendModule::factoryIn(kModules, QStringLiteral("pulse"), "zv_no_such_symbol", &why));
    EXPECT_TRUE(why.contains(QStringLiteral("zv_no_such_symbol"))) << why.toStdString();
}

// Code loaded into the application runs with the trust the privileged helper
// gives it: only the very files the build made are loaded.
TEST(BackendModule, OnlyTheFileTheBuildMadeIsLoaded) {
    BackendModule::expectBuiltModules();
    QTemporaryDir dir;
    const QString original = kModules + QStringLiteral("/zv_pulse.so");
    const QString copy = dir.filePath(QStringLiteral("zv_pulse.so"));
    QString why;

    ASSERT_TRUE(QFile::link(original, copy));
    EXPECT_FALSE(BackendModule::factoryIn(dir.path(), QStringLiteral("pulse"), "zv_pulse_audio_input_new", &why))
        << "a link";
    ASSERT_TRUE(QFile::remove(copy));

    ASSERT_TRUE(QFile::copy(original, copy));
    {
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("x");
    }
    EXPECT_FALSE(BackendModule::factoryIn(dir.path(), QStringLiteral("pulse"), "zv_pulse_audio_input_new", &why));
    EXPECT_TRUE(why.contains(QStringLiteral("not the module"))) << why.toStdString();

    BackendModule::expect(QStringLiteral("pulse"), QByteArray(32, '\0'));
    EXPECT_FALSE(BackendModule::factoryIn(kModules + QStringLiteral("/"), QStringLiteral("pulse"),
                                          "zv_pulse_audio_input_new", &why))
        << "the build's own file with another digest expected";
    BackendModule::expectBuiltModules();
}

} // namespace
} // namespace zv
