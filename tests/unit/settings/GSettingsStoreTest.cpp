// GSettings on the key-file backend in a temporary configuration folder, with
// the schemas installed on this machine.

#include "platform/settings/linux/GSettingsStore.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/VirtualTime.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

using namespace zv;

namespace {

struct GSettingsStoreTest : ::testing::Test {
    test::VirtualTime time;
    GSettingsStore store{time.scheduler()};

    SettingResult readAnswer(const DesktopSettingKey& key) {
        SettingResult answer;
        bool answered = false;
        store.read(key, [&](const SettingResult& r) {
            answer = r;
            answered = true;
        });
        EXPECT_FALSE(answered) << "answered inside the call";
        time.runPending();
        EXPECT_TRUE(answered);
        return answer;
    }
    SettingResult writeAnswer(const DesktopSettingKey& key, const QVariant& value) {
        SettingResult answer;
        store.write(key, value, [&](const SettingResult& r) { answer = r; });
        time.runPending();
        return answer;
    }
};

const DesktopSettingKey kShowHidden = DesktopSettingKey::gsettings("org.gtk.Settings.FileChooser", "show-hidden");
const DesktopSettingKey kColorScheme = DesktopSettingKey::gsettings("org.gnome.desktop.interface", "color-scheme");

} // namespace

TEST_F(GSettingsStoreTest, ReadsAndWritesTypedValues) {
    struct Case {
        DesktopSettingKey key;
        QVariant value;
    };
    const Case cases[] = {
        {kShowHidden, true},
        {kColorScheme, QStringLiteral("prefer-dark")},
        {DesktopSettingKey::gsettings("org.gnome.desktop.interface", "cursor-size"), 48}, // i
        {DesktopSettingKey::gsettings("org.gnome.settings-daemon.plugins.color", "night-light-temperature"),
         qint64(3500)},                                                                             // u
        {DesktopSettingKey::gsettings("org.gnome.desktop.interface", "text-scaling-factor"), 1.25}, // d
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.description().toStdString());
        EXPECT_EQ(writeAnswer(c.key, c.value).status, SettingStatus::ok);
        const SettingResult read = readAnswer(c.key);
        ASSERT_EQ(read.status, SettingStatus::ok);
        EXPECT_EQ(read.value, c.value);
    }
}

TEST_F(GSettingsStoreTest, WhatIsNotInstalledIsNotAvailable) {
    const DesktopSettingKey missing[] = {
        DesktopSettingKey::gsettings("org.example.NotInstalled", "show-hidden"),
        DesktopSettingKey::gsettings("org.gtk.Settings.FileChooser", "no-such-key"),
        // Relocatable: opening it without a path would abort the process.
        DesktopSettingKey::gsettings("org.gnome.desktop.notifications.application", "enable"),
    };
    for (const DesktopSettingKey& key : missing) {
        SCOPED_TRACE(key.description().toStdString());
        EXPECT_EQ(readAnswer(key).status, SettingStatus::notAvailable);
        EXPECT_EQ(writeAnswer(key, true).status, SettingStatus::notAvailable);
        EXPECT_FALSE(store.watch(key, [](const QVariant&) {}).isActive());
    }
}

TEST_F(GSettingsStoreTest, RefusesValuesTheKeyCannotHold) {
    EXPECT_EQ(writeAnswer(kShowHidden, QStringLiteral("true")).status, SettingStatus::refused);
    EXPECT_EQ(
        writeAnswer(DesktopSettingKey::gsettings("org.gnome.desktop.interface", "cursor-size"), qint64(1) << 40).status,
        SettingStatus::refused);
    const QVariant before = readAnswer(kColorScheme).value;
    EXPECT_EQ(writeAnswer(kColorScheme, QStringLiteral("prefer-purple")).status, SettingStatus::refused);
    EXPECT_EQ(readAnswer(kColorScheme).value, before);
}

TEST_F(GSettingsStoreTest, ChangesByAnotherProgramArriveOnTheMainThread) {
    const QString gsettings = QStandardPaths::findExecutable("gsettings");
    if (gsettings.isEmpty())
        GTEST_SKIP() << "gsettings is not installed";
    QVariant seen;
    Cancellable watch = store.watch(kShowHidden, [&](const QVariant& value) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        seen = value;
    });
    ASSERT_TRUE(watch.isActive());
    const bool flipped = !readAnswer(kShowHidden).value.toBool();
    // The desktop's own tool, as its settings application would.
    ASSERT_EQ(QProcess::execute(gsettings,
                                {"set", "org.gtk.Settings.FileChooser", "show-hidden", flipped ? "true" : "false"}),
              0);
    EXPECT_TRUE(test::PrivateBus::waitUntil([&] { return seen.isValid(); }));
    EXPECT_EQ(seen, QVariant(flipped));
    watch.cancel();
    seen = {};
    ASSERT_EQ(writeAnswer(kShowHidden, !flipped).status, SettingStatus::ok);
    EXPECT_FALSE(seen.isValid());
}

// dconf writes through its service on the session bus and drops a write
// silently without one: there a write is not available, and says why. GIO
// picks its backend once per process, so the case runs in a child of this
// program on dconf, with the bus disabled as the application's start-up does.
TEST(GSettingsStoreOnDconf, AWriteWithoutASessionBusIsNotAvailable) {
    if (qEnvironmentVariableIsSet("ZV_TEST_DCONF_CHILD")) {
        test::VirtualTime time;
        GSettingsStore store{time.scheduler()};
        SettingResult answer;
        store.write(kShowHidden, true, [&](const SettingResult& r) { answer = r; });
        time.runPending();
        if (answer.message.contains(QLatin1String("not installed")) ||
            answer.message.contains(QLatin1String("memory backend")))
            GTEST_SKIP() << "the schema or dconf is not installed: " << qPrintable(answer.message);
        EXPECT_EQ(answer.status, SettingStatus::notAvailable) << qPrintable(answer.message);
        EXPECT_TRUE(answer.message.contains(QLatin1String("no session bus"))) << qPrintable(answer.message);
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZV_TEST_DCONF_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ZV_TEST_GSETTINGS_BACKEND"), QStringLiteral("dconf"));
    environment.insert(QStringLiteral("ZV_TEST_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=GSettingsStoreOnDconf.*")});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString output = QString::fromUtf8(child.readAll());
    if (output.contains(QLatin1String("[  SKIPPED ]")))
        GTEST_SKIP() << qPrintable(output);
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
}
