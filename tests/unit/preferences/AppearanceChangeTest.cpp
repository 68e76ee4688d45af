/*
 * For each of five preferences panes, in both directions, the test opens a fresh window in one
 * appearance, lets 400 ms pass, flips the appearance, lets another 400 ms pass, and grabs the
 * window as an image saved to the screenshot directory. It samples one pixel near the bottom-left
 * of the shown pane to check the background followed the change. It then requires at least two
 * texts found by shownTexts, each scoring above 80. The shortcuts case opens the general tab and
 * then switches with onShowShortcuts.
 */
#include "PreferencesTestSupport.h"
#include "tests/support/Legibility.h"
#include "Zel_Varnis/preferences/PreferencesWindowController.h"

#include <QDir>

namespace zv::test {
namespace {

// Every pane of the preferences window, open while the appearance changes
// under it, as the dark-mode switch or the desktop changes it: each text must
// stand out from what lies beneath it afterwards, in both directions.
class AppearanceChangeTest : public ::testing::Test {
protected:
    TestEnvironment env;
    SeededStore store{env};
};

TEST_F(AppearanceChangeTest, EveryPaneIsReadableAfterALiveChangeEitherWay) {
    struct Pane {
        const char* name;
        PreferencesTab tab;
    };
    const std::vector<Pane> panes{{"general", PreferencesTab::general()},
                                  {"customize", PreferencesTab::customize(QStringLiteral("DeltaId"))},
                                  {"shortcuts", PreferencesTab::general()},
                                  {"about", PreferencesTab::about()},
                                  {"debug", PreferencesTab::debug()}};
    // dark is the target appearance; each case starts from the opposite one, set before the window
    // is built.
    for (const bool dark : {true, false}) {
        for (const Pane& pane : panes) {
            const std::string what = std::string(pane.name) + (dark ? ", light to dark" : ", dark to light");
            SCOPED_TRACE(what);
            env.setDarkAppearance(!dark);
            // A new window per case, so no pane state carries from one case to the next.
            PreferencesWindowController window(env.env(), *store.stack, store.registry, store.settingsViews);
            window.showTab(pane.tab);
            if (std::string(pane.name) == "shortcuts")
                window.onShowShortcuts();
            env.advance(std::chrono::milliseconds(400));
            env.setDarkAppearance(dark);
            env.advance(std::chrono::milliseconds(400));
            const QImage image = window.grab().toImage();
            image.save(QDir(QString::fromUtf8(ZV_SCREENSHOT_DIR))
                           .filePath(QStringLiteral("preferences-live-%1-%2.png")
                                         .arg(QString::fromLatin1(pane.name), dark ? "dark" : "light")));
            QWidget* shown = window.shownPane();
            // The pixel is 2 points in and 3 points up from the shown pane's bottom-left corner,
            // mapped into window coordinates because the image covers the whole window. qGray
            // gives 0 to 255, and the pane must end below 90 for dark and above 170 for light.
            const int plate = qGray(image.pixel(shown->mapTo(&window, QPoint(2, shown->height() - 3))));
            if (dark)
                EXPECT_LT(plate, 90) << "the pane turned dark";
            else
                EXPECT_GT(plate, 170) << "the pane turned light";
            const auto found = shownTexts(shown, &window, image);
            EXPECT_GE(found.size(), 2u) << "no texts found";
            for (const auto& [text, seen] : found)
                EXPECT_GT(seen, 80) << qPrintable(text);
        }
    }
}

} // namespace
} // namespace zv::test
