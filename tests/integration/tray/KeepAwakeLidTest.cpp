// Keep Awake's lid option in the running application, against a logind of the
// test's own on a private system bus: logind's holders of the lid switch are
// counted while the user changes the panel in Customize and then takes Keep
// Awake off it.

#include "platform/system/SimulatedSystem.h"
#include "tests/integration/tray/TrayPanelFixture.h"
#include "tests/support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QTimer>
#include <poll.h>
#include <unistd.h>

using namespace zv;

namespace {

// logind's manager as far as inhibitors go: each one handed out is the read
// end of a pipe whose write end is kept here, so the test sees how many lid
// switch blocks are still open anywhere (Keep Awake's caffeinate asks for an
// idle one too).
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogind() override {
        for (int fd : keptEnds)
            ::close(fd);
    }
    QStringList requests;
    QList<int> keptEnds;
    QList<int> lidEnds;

    int holders() const {
        int open = 0;
        for (int fd : lidEnds) {
            pollfd end{fd, POLLOUT, 0};
            // A write end reports an error once every copy of its read end is closed.
            if (::poll(&end, 1, 0) >= 0 && !(end.revents & (POLLERR | POLLHUP)))
                ++open;
        }
        return open;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
        requests << QStringList{what, who, why, mode}.join(QLatin1Char(' '));
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        keptEnds << ends[1];
        if (what == QLatin1String("handle-lid-switch"))
            lidEnds << ends[1];
        QDBusUnixFileDescriptor handedOut(ends[0]); // a duplicate goes out
        ::close(ends[0]);
        return handedOut;
    }
};

class KeepAwakeLid : public test::TrayPanelTest {
protected:
    void SetUp() override {
        test::TrayPanelTest::SetUp();
        if (IsSkipped())
            return;
        if (!systemBus.isRunning())
            GTEST_SKIP() << qPrintable(systemBus.error());
        QDBusConnection connection = systemBus.connect(QStringLiteral("zv-fake-logind"));
        ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                              QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.login1")));
        extraEnvironment_.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());
        // A laptop, as the simulated machine says.
        ASSERT_TRUE(machine.isValid());
        QFile description(QDir(machine.path()).filePath(QLatin1String(SimulatedSystem::kMachineFileName)));
        ASSERT_TRUE(description.open(QIODevice::WriteOnly));
        description.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>MachineModel</key><string>MacBookPro18,3</string></dict></plist>\n");
        description.close();
        extraEnvironment_.insert(QStringLiteral("ZELVARNIS_SYSTEM_DIR"), machine.path());
    }

    // Keep Awake left on with the lid option at the end of the last run.
    void keepAwakeWasOnWithTheLidOption() {
        PreferencesStore store(session.preferencesDirectory());
        UserDefaults defaults(store, QStringLiteral("studio.mornvale.ZelVarnis"), true);
        defaults.set(QStringLiteral("kEnableKeepAwake"), true);
        defaults.set(QStringLiteral("keep-awake-disable-sleep"), true);
    }

    // Runs the event loop for a while and answers the least and the most
    // holders logind saw meanwhile, looked at every millisecond.
    std::pair<int, int> holdersDuring(int milliseconds) {
        int least = logind.holders(), most = least;
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&] {
            least = std::min(least, logind.holders());
            most = std::max(most, logind.holders());
        });
        sample.start(1);
        QTest::qWait(milliseconds);
        return {least, most};
    }

    test::PrivateBus systemBus;
    FakeLogind logind;
    QTemporaryDir machine;
};

} // namespace

// Customize changes the panel twice (another switch enabled, then disabled):
// each change rebuilds the panel with new switches made before the old ones
// go. logind keeps exactly one holder throughout; taking Keep Awake off the
// panel gives it back.
TEST_F(KeepAwakeLid, ACustomizeChangeKeepsTheLidHeldAndRemovingKeepAwakeGivesItBack) {
    startTray();
    showFirstInThePanel(QStringLiteral("KeepAwakeSwitch"));
    keepAwakeWasOnWithTheLidOption();
    startApplication(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logind.holders() == 1; }, kStateLimitMs))
        << "the lid is held again at start\n"
        << qPrintable(output());
    openPanel();
    QTest::qWait(500);
    screenshot(QStringLiteral("keep-awake-lid-before-customize.png"));
    session.click({200, 700});
    ASSERT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, kStateLimitMs));

    // Preferences from a second launch, then its Customize pane.
    QProcess second;
    second.setProcessEnvironment(applicationEnvironment());
    second.start(QString::fromUtf8(ZV_APP_EXECUTABLE), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    const auto preferences = [this] {
        return session.largestWindow(
            {QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Preferences$")});
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preferences().isEmpty(); }, kStateLimitMs));
    session.click({preferences().left() + 6 + 85 + 42, preferences().top() + 14});
    ASSERT_TRUE(QTest::qWaitFor([&] { return preferences().width() == 700; }, kStateLimitMs));
    QTest::qWait(500);
    const QRect customize = preferences();
    const int toolbarHeight = customize.height() - 460;
    // The check box of a row: rows of 50 points under a 21-point margin.
    const auto checkBox = [&](int row) {
        return QPoint(customize.left() + 38, customize.top() + toolbarHeight + 21 + 50 * row + 25);
    };
    const auto keepAwakeErrors = [&] { return output().count(QLatin1String("Keep Awake: ")); };

    for (int change = 0; change < 2; ++change) {
        SCOPED_TRACE(change);
        session.click(checkBox(1));
        const auto [least, most] = holdersDuring(2000);
        EXPECT_EQ(least, 1) << "logind lost the holder during a reload\n" << qPrintable(output());
        EXPECT_EQ(most, 1);
        screenshot(QStringLiteral("keep-awake-lid-customize-%1.png").arg(change));
    }
    EXPECT_EQ(logind.lidEnds.size(), 1) << "the block passed on, never asked for again";
    EXPECT_EQ(keepAwakeErrors(), 0) << qPrintable(output());

    openPanel();
    QTest::qWait(500);
    screenshot(QStringLiteral("keep-awake-lid-after-customize.png"));
    session.click({200, 700});
    ASSERT_TRUE(QTest::qWaitFor([this] { return !panelVisible(); }, kStateLimitMs));

    // Keep Awake taken off the panel.
    session.click(checkBox(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logind.holders() == 0; }, kStateLimitMs))
        << "a switch taken off the panel holds nothing\n"
        << qPrintable(output());
    EXPECT_EQ(app().state(), QProcess::Running);
}

#include "KeepAwakeLidTest.moc"
