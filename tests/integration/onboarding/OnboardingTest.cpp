#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/StoredSwitches.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace zv;

namespace {

constexpr const char* kTrayShown = "Status item shown in the system tray";
const QString kWelcome = QStringLiteral("Welcome to ZelVarnis");
const QString kPanel = QStringLiteral("ZelVarnis Panel");

// A window mapped but not yet drawn shows one flat colour.
bool painted(const QImage& image) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            if (pixels.pixel(x, y) != pixels.pixel(0, 0))
                return true;
    return false;
}

class OnboardingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString reason = session.unavailableReason(); !reason.isEmpty())
            GTEST_SKIP() << qPrintable(reason);
        ASSERT_TRUE(session.startTray()) << "the tray host did not come up";
    }

    void setDefault(const QString& key, const QVariant& value) {
        PreferencesStore store(session.preferencesDirectory());
        UserDefaults(store, QStringLiteral("studio.mornvale.ZelVarnis"), true).set(key, value);
    }
    bool start(const QString& readyLine, QProcessEnvironment environment = {}) {
        if (environment.isEmpty())
            environment = session.applicationEnvironment();
        // No update check goes out from a test.
        setDefault(QStringLiteral("update-feed-base-url"), QStringLiteral("http://127.0.0.1:9/"));
        return session.startApplication(QString::fromUtf8(ZV_APP_EXECUTABLE), readyLine, environment);
    }
    QRect windowNamed(const QString& name) const {
        return session.largestWindow({QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name});
    }

    // The rows of the open panel (60 points each above its 60-point bottom bar), once they have settled.
    std::vector<QImage> panelRows() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return session.windowVisible(kPanel); }, 10000));
        QTest::qWait(600);
        const QRect panel = windowNamed(kPanel);
        const QImage shown = session.grab(panel);
        std::vector<QImage> rows;
        for (int top = 0; top + 120 <= shown.height(); top += 60)
            rows.push_back(shown.copy(0, top, shown.width(), 60));
        return rows;
    }

    test::DesktopSession session;
};

TEST_F(OnboardingTest, FirstLaunchWelcomesAndTheIconComesWithGetStarted) {
    ASSERT_TRUE(start(QString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.windowVisible(kWelcome); }, 15000))
        << qPrintable(session.output());
    EXPECT_FALSE(session.output().contains(QLatin1String(kTrayShown))) << "the icon came before the welcome closed";

    const QRect window = windowNamed(kWelcome);
    ASSERT_EQ(window.size(), QSize(400, 371));
    // Next and Get Started share the bottom bar's right end.
    const QPoint forward(window.right() - 60, window.bottom() - 27);
    // Each click is seen to turn the page before the next: the page's picture
    // and text (above the bottom bar, whose dots fade for a moment) change.
    const QRect content(window.topLeft(), QSize(window.width(), window.height() * 2 / 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return painted(session.grab(content)); }, 10000));
    for (int page = 1; page <= 7; ++page) {
        const QImage shown = session.grab(content);
        session.screenshot(QStringLiteral("welcome-page-%1.png").arg(page));
        session.click(forward);
        if (page < 7) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return session.grab(content) != shown; }, 10000))
                << "page " << page << " did not turn on a click on Next";
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.output().contains(QLatin1String(kTrayShown)); }, 10000))
        << qPrintable(session.output());
    EXPECT_FALSE(session.windowVisible(kWelcome));

    ASSERT_TRUE(session.stopApplication());
    ASSERT_TRUE(start(QString::fromLatin1(kTrayShown))) << qPrintable(session.output());
    QTest::qWait(500);
    EXPECT_FALSE(session.windowVisible(kWelcome)) << "a second start welcomed again";
}

TEST_F(OnboardingTest, NewSwitchesAreOfferedAndTheChoiceLastsAcrossARestart) {
    // An older version's bundle knew two switches fewer.
    const QString older = session.home().filePath(QStringLiteral("older"));
    const QDir bundle(QString::fromUtf8(ZV_BUNDLE_DIR));
    QDirIterator files(bundle.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString target = older + QLatin1Char('/') + bundle.relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(source, target)) << qPrintable(source);
        QFile::setPermissions(target, QFile(source).permissions());
    }
    const QString catalogue = older + QStringLiteral("/Resources/DefaultSwitches.plist");
    auto entries = plist::readFile(catalogue);
    ASSERT_TRUE(entries);
    QVariantList kept;
    for (const QVariant& entry : entries->toList()) {
        const QString name = entry.toMap().value(QStringLiteral("switchClassName")).toString();
        if (name != QStringLiteral("EnableScreensaveSwitch") && name != QStringLiteral("LockScreenSwitch"))
            kept << entry;
    }
    ASSERT_TRUE(plist::writeFile(catalogue, kept));

    setDefault(QStringLiteral("firstLaunch"), true);
    QProcessEnvironment olderEnvironment = session.applicationEnvironment();
    olderEnvironment.insert(QStringLiteral("ZELVARNIS_BUNDLE_DIR"), older);
    ASSERT_TRUE(start(QString::fromLatin1(kTrayShown), olderEnvironment)) << qPrintable(session.output());
    ASSERT_TRUE(test::stopOnceSwitchesStored(session)) << qPrintable(session.output());

    ASSERT_TRUE(start(QString::fromLatin1(kTrayShown))) << qPrintable(session.output());
    const QString title = QStringLiteral("New Switches");
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.windowVisible(title); }, 10000)) << qPrintable(session.output());
    session.screenshot(QStringLiteral("new-toggles.png"));
    // The panel's rows before the new switch is turned on.
    ASSERT_TRUE(session.clickTrayIcon());
    const std::vector<QImage> rowsBefore = panelRows();
    session.click({200, 700});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.windowVisible(kPanel); }, 10000));
    const QRect window = windowNamed(title);
    // The first row ("Screen Saver", names run Z to A) has its toggle at the right end.
    const QPoint toggle(window.right() - 16 - 22, window.top() + 16 + 40 + 18 + 25);
    const QRect toggleArea(toggle - QPoint(20, 12), QSize(40, 24));
    ASSERT_TRUE(QTest::qWaitFor([&] { return painted(session.grab(toggleArea)); }, 10000));
    const QImage before = session.grab(toggleArea);
    session.click(toggle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.grab(toggleArea) != before; }, 10000))
        << "the toggle did not turn on a click";
    // "Done" sits at the bottom right.
    session.click({window.right() - 16 - 30, window.bottom() - 16 - 12});
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.windowVisible(kPanel); }, 10000)) << qPrintable(session.output());
    EXPECT_FALSE(session.windowVisible(title));
    // The panel that pops up holds the switch just turned on: one row more,
    // the row no panel showed before, and every earlier row still there.
    const std::vector<QImage> after = panelRows();
    session.screenshot(QStringLiteral("new-toggles-panel.png"));
    ASSERT_EQ(after.size(), rowsBefore.size() + 1);
    const auto shownIn = [](const QImage& row, const std::vector<QImage>& rows) {
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    };
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [&](const QImage& row) { return !shownIn(row, rowsBefore); }), 1);
    for (const QImage& row : rowsBefore)
        EXPECT_TRUE(shownIn(row, after)) << "a row of the panel went missing";
    ASSERT_TRUE(session.stopApplication());
    ASSERT_TRUE(start(QString::fromLatin1(kTrayShown))) << qPrintable(session.output());
    ASSERT_TRUE(session.stopApplication());

    const test::StoredSwitches stored(session);
    ASSERT_TRUE(stored.context) << qPrintable(stored.error);
    QMap<QString, bool> enabled;
    for (const SwitchDescriptor& row : stored.rows)
        enabled.insert(row.switchClassName().value_or(QString()), row.enabled());
    EXPECT_TRUE(enabled.value(QStringLiteral("EnableScreensaveSwitch")));
    EXPECT_FALSE(enabled.value(QStringLiteral("LockScreenSwitch")));
}

} // namespace
