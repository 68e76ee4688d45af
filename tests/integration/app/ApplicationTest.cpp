#include "Zel_Varnis/app/Application.h"
#include "Zel_Varnis/core/AppDelegate.h"
#include "Zel_Varnis/core/HelperInstallGate.h"
#include "Zel_Varnis/core/HelperInstaller.h"
#include "Zel_Varnis/core/StatusMenuControl.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "platform/Environment.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/integration/app/RegexCalls.h"
#include "tests/integration/app/ShapingCalls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zv;

namespace {

// The application as main builds it, on a private home: what the switches
// reach through the environment is what the running application provides.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        const auto set = [this](const char* name, const char* folder) {
            qputenv(name, home_.filePath(QString::fromLatin1(folder)).toUtf8());
        };
        set("XDG_CONFIG_HOME", "config");
        set("XDG_DATA_HOME", "data");
        set("XDG_STATE_HOME", "state");
        set("XDG_RUNTIME_DIR", ".");
        set("ZELVARNIS_PREFERENCES_DIR", "Preferences");
        set("ZELVARNIS_SIM_DESKTOP_LOG", "desktop.log");
        set("ZELVARNIS_HELPER_SOCKET", "no-helper.sock");
        qputenv("ZELVARNIS_BUNDLE_DIR", ZV_BUNDLE_DIR);
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // A later launch: the status item comes up without the welcome.
        PreferencesStore store(home_.filePath(QStringLiteral("Preferences")));
        UserDefaults(store, QStringLiteral("studio.mornvale.ZelVarnis"), true).set(QStringLiteral("firstLaunch"), true);
    }

    void TearDown() override {
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "ZELVARNIS_PREFERENCES_DIR",
              "ZELVARNIS_SIM_DESKTOP_LOG", "ZELVARNIS_HELPER_SOCKET", "ZELVARNIS_BUNDLE_DIR"})
            qunsetenv(name);
    }

    // Starts the application and waits for its status item.
    StatusItem& launch(Application& application) {
        application.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return application.delegate().statusItem() != nullptr; }, 5000));
        return *application.delegate().statusItem();
    }

    QTemporaryDir home_;
};

TEST_F(ApplicationTest, SwitchesThatActOnTheDesktopCloseTheOpenPanel) {
    for (const char* className : {"LockScreenSwitch", "ShowHiddenFilesSwitch"}) {
        SCOPED_TRACE(className);
        Application application;
        StatusItem& item = launch(application);
        ASSERT_TRUE(item.hasButton());
        item.popUpMenu(QPoint());
        ASSERT_TRUE(QTest::qWaitFor([&] { return item.isMenuOpen(); }, 5000));
        auto sw = SwitchRegistry::shared().make(QString::fromLatin1(className));
        ASSERT_NE(sw, nullptr);
        sw->operate(StateValue::on, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !item.isMenuOpen(); }, 2000));
    }
}

TEST_F(ApplicationTest, TheDelegateIsTheOnlyInstallGateAndMenuControl) {
    Application application;
    Environment& env = application.environment();
    EXPECT_EQ(env.find<HelperInstallGate>(), &application.delegate());
    EXPECT_EQ(env.find<StatusMenuControl>(), &application.delegate());
    // Launching makes the helper client a moment later: it must not take the gate over.
    launch(application);
    EXPECT_TRUE(QTest::qWaitFor([&] { return env.find<HelperInstaller>() != nullptr; }, 5000));
    EXPECT_EQ(env.find<HelperInstallGate>(), &application.delegate());
    EXPECT_EQ(&Environment::current(), &env);
}

// A regular expression on the way up loads and compiles through a library a
// bare tray application never touches, and its pages stay resident.
TEST_F(ApplicationTest, StartingUpUntilThePanelIsMadeUsesNoRegularExpression) {
    const test::RegexCalls before = test::regexCalls();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^a+$")).match(QStringLiteral("aa")).hasMatch());
    const test::RegexCalls counted = test::regexCalls();
    ASSERT_GT(counted.compiles, before.compiles) << "the count does not see Qt's calls";
    ASSERT_GT(counted.matches, before.matches) << "the count does not see Qt's calls";

    Application application;
    StatusItem& item = launch(application);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item.menuView() != nullptr; }, 5000));
    const test::RegexCalls after = test::regexCalls();
    EXPECT_EQ(after.compiles, counted.compiles);
    EXPECT_EQ(after.matches, counted.matches);
}

// Shaping loads HarfBuzz's code, the font's layout tables and a shaping plan,
// all resident from then on: the panel, drawn ahead of the first click, lays
// its texts out from the font's advances.
TEST_F(ApplicationTest, ThePanelsTextsAreLaidOutWithoutShaping) {
    const long before = test::shapingCalls();
    // Arabic is always shaped.
    EXPECT_GT(QFontMetrics(QFont()).horizontalAdvance(QStringLiteral(u"\u0645\u0631\u062d\u0628\u0627")), 0);
    const long counted = test::shapingCalls();
    ASSERT_GT(counted, before) << "the count does not see Qt's calls";

    Application application;
    StatusItem& item = launch(application);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item.menuView() != nullptr; }, 5000));
    item.popUpMenu(QPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return item.isMenuOpen(); }, 5000));
    // Drawn now, whatever the platform shows.
    EXPECT_FALSE(item.menuView()->grab().isNull());
    EXPECT_EQ(test::shapingCalls(), counted);
}

// The threads of this process with the given name.
int threadsNamed(const QByteArray& name) {
    int count = 0;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

TEST_F(ApplicationTest, ThePoolThreadsThatPaintedThePanelDoNotStayIdle) {
    Application application;
    StatusItem& item = launch(application);
    // The panel made ready after the icon's first paint paints on Qt's pool.
    item.popUpMenu(QPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return item.isMenuOpen(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([] { return threadsNamed("Thread (pooled)") == 0; }, 6000))
        << threadsNamed("Thread (pooled)") << " pool threads still wait for work";
}

// What the process has mapped now, one path per line of /proc/self/maps.
QString mappedFiles() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
}

TEST_F(ApplicationTest, AnUpdateCheckRunsInItsOwnProcessAndLeavesNothingBehind) {
    // Nothing listens on the discard port: the check (https: no other feed is
    // read) fails at once, and the user, who asked, is told why.
    PreferencesStore store(home_.filePath(QStringLiteral("Preferences")));
    UserDefaults(store, QStringLiteral("studio.mornvale.ZelVarnis"), true)
        .set(QStringLiteral("update-feed-base-url"), QStringLiteral("https://127.0.0.1:9/"));
    Application application;
    launch(application);
    QStringList told;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                told << box->informativeText();
                box->done(0);
            }
    });
    closer.start(20);
    application.delegate().onCheckUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, 30000));
    EXPECT_TRUE(told.first().contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << told.first().toStdString();
    EXPECT_FALSE(mappedFiles().contains(QStringLiteral("libQt6Network"))) << "the network code stays in the check";
    // No process of the check is left: every child still running is named.
    QStringList children;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task + QStringLiteral("/children")));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : list.readAll().split(' ')) {
            QFile name(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
            if (!pid.trimmed().isEmpty() && name.open(QIODevice::ReadOnly))
                children << QString::fromUtf8(name.readAll().trimmed());
        }
    }
    EXPECT_FALSE(children.join(QLatin1Char(' ')).contains(QStringLiteral("ZelVarnisUpdat")))
        << children.join(QLatin1Char(' ')).toStdString();
}

} // namespace
