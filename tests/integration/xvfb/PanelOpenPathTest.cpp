#include "Zel_Varnis/core/AppDelegate.h"
#include "Zel_Varnis/core/DataStack.h"
#include "Zel_Varnis/core/DefaultsKey.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/panel/SwitchContainerView.h"
#include "platform/desktop/linux/StatusItemHost.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/unit/panel/PanelTestSupport.h"

#include <QApplication>
#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>

using namespace zv;
using namespace std::chrono_literals;

namespace {

// A switch that, like the Dock's, learns its state from a script child.
class ScriptStateSwitch final : public test::TestSwitch {
public:
    ScriptStateSwitch() : TestSwitch(QStringLiteral("ScriptStateSwitch")) {}
    StateValue currentState() override {
        Environment::current().processes->start({QStringLiteral("/usr/bin/osascript"), {}, {}, {}}, {});
        return TestSwitch::currentState();
    }
};

// What happens from a click on the icon to the first paint in the menu window.
class OpenPathWatcher final : public QObject {
public:
    explicit OpenPathWatcher(std::function<void()> onFirstPaint) : onFirstPaint_(std::move(onFirstPaint)) {
        qApp->installEventFilter(this);
    }
    ~OpenPathWatcher() override { qApp->removeEventFilter(this); }

    bool painted = false;
    QStringList polished;
    int nativeWindowsMade = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (painted)
            return false;
        if (event->type() == QEvent::Polish)
            polished << QString::fromLatin1(watched->metaObject()->className());
        if (event->type() == QEvent::WinIdChange)
            ++nativeWindowsMade;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget &&
            widget->window()->objectName() == QLatin1String("StatusMenuWindow")) {
            painted = true;
            onFirstPaint_();
        }
        return false;
    }

private:
    std::function<void()> onFirstPaint_;
};

// The application delegate with the real status item of an X desktop (the
// stand-in bar: Xvfb runs no tray) and the real panel, on virtual time.
class PanelOpenPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsSet("XVFB_UNAVAILABLE"))
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        p.addSwitchClasses();
        SwitchRegistry::shared().registerClass<ScriptStateSwitch>(QStringLiteral("ScriptStateSwitch"));
        p.enable({"Switch0", "ScriptStateSwitch", "Switch1", "Switch2", "Switch3", "Switch4"});
        setBoolValue(p.env.defaults(), DefaultsKey::firstLaunch, true);
        AppDelegate::Services services;
        services.statusItemHost = &host;
        services.alerts = &alerts;
        services.loadStore = [](const AppDelegate::StoreCompletion& completion) { completion(std::nullopt); };
        services.expandedSection = [this] { return p.store.expanded; };
        services.setExpandedSection = [this](std::optional<int> section) { p.store.expanded = section; };
        services.makePanel = [] { return new SwitchContainerView(); };
        app = std::make_unique<AppDelegate>(p.env.env(), services);
        app->applicationDidFinishLaunching();
    }
    void TearDown() override { app.reset(); }

    // Turns the event loop and the virtual main queue until the condition
    // holds; false when it never does.
    bool settleUntil(const std::function<bool()>& ready) {
        return QTest::qWaitFor(
            [&] {
                p.env.advance(DesktopStatusItem::kIconShownFallback);
                return ready();
            },
            5000);
    }
    // The menu window made, with its native window and the panel's rows, all polished.
    bool readyWithRows(int rows) {
        QWidget* window = topLevel(QStringLiteral("StatusMenuWindow"));
        if (!window || !panel() || !window->testAttribute(Qt::WA_WState_Created) || !window->isAncestorOf(panel()) ||
            window->findChildren<SwitchCell*>().size() != rows)
            return false;
        const auto widgets = window->findChildren<QWidget*>();
        return std::all_of(widgets.begin(), widgets.end(),
                           [](QWidget* widget) { return widget->testAttribute(Qt::WA_WState_Polished); });
    }
    // Runs what waits on the virtual main queue for an idle moment.
    void runIdleWork() {
        for (int turn = 0; turn < 20; ++turn) {
            QCoreApplication::processEvents();
            // As the event loop does between turns: objects let go of are deleted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            p.env.advance(DesktopStatusItem::kIconShownFallback);
        }
    }

    static QWidget* topLevel(const QString& objectName, const QString& title = {}) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if ((!objectName.isEmpty() && widget->objectName() == objectName) ||
                (!title.isEmpty() && widget->windowTitle() == title))
                return widget;
        return nullptr;
    }
    static QToolButton* iconButton() {
        QWidget* bar = topLevel({}, QString::fromLatin1(DesktopStatusItem::kBarTitle));
        return bar ? bar->findChild<QToolButton*>() : nullptr;
    }
    QWidget* panel() { return app->switchContainerView() ? app->switchContainerView()->view() : nullptr; }
    int processesStarted() { return static_cast<int>(p.env.processes().started.size()); }

    // Clicks the icon; what the open did up to the panel's first paint.
    struct Open {
        bool painted = false;
        QStringList polished;
        int nativeWindowsMade = 0;
        int windowsAdded = 0;
        int processesStarted = 0;
        int stateReads = 0;
    };
    Open clickIcon() {
        Open open;
        const int processesBefore = processesStarted();
        const int readsBefore = test::TestSwitch::currentStateReads;
        const auto windowsBefore = QGuiApplication::allWindows().size();
        OpenPathWatcher watcher([&] {
            open.processesStarted = processesStarted() - processesBefore;
            open.stateReads = test::TestSwitch::currentStateReads - readsBefore;
            open.windowsAdded = static_cast<int>(QGuiApplication::allWindows().size() - windowsBefore);
        });
        QToolButton* button = iconButton();
        if (!button)
            return open;
        QTest::mouseClick(button, Qt::LeftButton);
        open.painted = QTest::qWaitFor([&] { return watcher.painted; }, 5000);
        open.polished = watcher.polished;
        open.nativeWindowsMade = watcher.nativeWindowsMade;
        return open;
    }

    test::PanelEnvironment p;
    DesktopStatusItemHost host{p.env.scheduler()};
    test::FakeAlerts alerts;
    std::unique_ptr<AppDelegate> app;
};

// Everything a first show costs (the native window, polish, the rows and the
// script children they start) is done before the click; the click only maps
// and paints, and the rows re-read their switches after the first paint.
TEST_F(PanelOpenPathTest, TheWindowIsReadyBeforeTheClickAndOpeningOnlyMapsAndPaints) {
    EXPECT_TRUE(settleUntil([this] { return readyWithRows(6); }));
    ASSERT_NE(panel(), nullptr) << "the panel is attached once the icon has shown";
    QWidget* window = topLevel(QStringLiteral("StatusMenuWindow"));
    ASSERT_NE(window, nullptr) << "the menu window is made before the first click";
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->testAttribute(Qt::WA_WState_Created)) << "its native window exists";
    EXPECT_TRUE(window->isAncestorOf(panel()));
    const auto rows = window->findChildren<SwitchCell*>();
    EXPECT_EQ(rows.size(), 6) << "the rows are made";
    for (QWidget* widget : window->findChildren<QWidget*>())
        EXPECT_TRUE(widget->testAttribute(Qt::WA_WState_Polished)) << widget->metaObject()->className();

    const Open open = clickIcon();
    ASSERT_TRUE(open.painted) << "the click opens the panel";
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(open.polished.isEmpty()) << "polished on the way to the first paint: "
                                         << open.polished.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(open.nativeWindowsMade, 0);
    EXPECT_EQ(open.windowsAdded, 0);
    EXPECT_EQ(open.processesStarted, 0) << "no child is started before the first paint";
    EXPECT_EQ(open.stateReads, 0) << "the panel first shows the states last known";

    // The re-read follows the paint, and starts the script child then.
    const int before = processesStarted();
    p.env.advance(AppDelegate::kRefreshFallbackDelay);
    EXPECT_GE(processesStarted() - before, 1);
}

// A closed panel gives back its window's pixels, which the X server shares
// with it, and the next opening paints the whole panel again.
TEST_F(PanelOpenPathTest, AClosedPanelGivesBackItsPixelsAndTheNextOpeningPaintsItWhole) {
    EXPECT_TRUE(settleUntil([this] { return readyWithRows(6); }));
    QWidget* window = topLevel(QStringLiteral("StatusMenuWindow"));
    ASSERT_NE(window, nullptr);
    const auto storeSize = [window] { return window->backingStore() ? window->backingStore()->size() : QSize(); };
    // Text, icons and toggles on screen: many colours; a window left unpainted has one.
    const auto coloursOnScreen = [window] {
        const QImage shot =
            window->screen()->grabWindow(0, window->x(), window->y(), window->width(), window->height()).toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                colours.insert(shot.pixel(x, y));
        return colours.size();
    };

    ASSERT_TRUE(clickIcon().painted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return storeSize() == window->size(); }, 5000));
    window->hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return storeSize() == QSize(1, 1); }, 5000))
        << "the closed panel still holds " << storeSize().width() << "x" << storeSize().height() << " pixels";

    ASSERT_TRUE(clickIcon().painted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return storeSize() == window->size(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return coloursOnScreen() > 20; }, 5000))
        << "colours on screen: " << coloursOnScreen();
}

// A panel made anew after the switches changed is made ready again, in the
// same window.
TEST_F(PanelOpenPathTest, APanelRebuiltAfterAStoreChangeIsReadyBeforeTheNextClick) {
    EXPECT_TRUE(settleUntil([this] { return readyWithRows(6); }));
    QWidget* window = topLevel(QStringLiteral("StatusMenuWindow"));
    ASSERT_NE(window, nullptr);
    QPointer<QWidget> old = panel();
    p.enable({"Switch0", "ScriptStateSwitch", "Switch1"});
    p.env.notifications().post(QString::fromLatin1(DataStack::kSwitchItemChangedNotification));
    EXPECT_TRUE(settleUntil([&] { return panel() != old.data() && readyWithRows(3); }));
    ASSERT_NE(panel(), old.data());
    EXPECT_TRUE(window->isAncestorOf(panel()));
    EXPECT_EQ(panel()->findChildren<SwitchCell*>().size(), 3);

    const Open open = clickIcon();
    ASSERT_TRUE(open.painted);
    EXPECT_TRUE(open.polished.isEmpty()) << open.polished.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(open.nativeWindowsMade + open.windowsAdded, 0);
    EXPECT_EQ(open.processesStarted, 0);
}

// A click that comes before anything was made ready still opens the panel;
// it only costs more.
TEST_F(PanelOpenPathTest, AClickBeforeThePanelIsReadyStillOpensIt) {
    // The bar is on screen; nothing of the main queue has run.
    QWidget* bar = topLevel({}, QString::fromLatin1(DesktopStatusItem::kBarTitle));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar));
    ASSERT_EQ(topLevel(QStringLiteral("StatusMenuWindow")), nullptr);
    const Open open = clickIcon();
    ASSERT_TRUE(open.painted);
    QWidget* window = topLevel(QStringLiteral("StatusMenuWindow"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(panel()->findChildren<SwitchCell*>().size(), 6);
    // What was scheduled for an idle moment finds the panel open and leaves it be.
    runIdleWork();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(panel()->findChildren<SwitchCell*>().size(), 6);
}

} // namespace
