#include "PreferencesTestSupport.h"
#include "Zel_Varnis/preferences/PreferencesWindowController.h"
#include "platform/foundation/UserDefaults.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <map>

namespace zv::test {
namespace {

// Every pane of the preferences window, open while the appearance changes
// under it, as the dark-mode switch or the desktop changes it: each text must
// stand out from what lies beneath it afterwards, in both directions.
class AppearanceChangeTest : public ::testing::Test {
protected:
    void setDark(bool dark) {
        env.preferences().globalDomain()->setValue(QStringLiteral("AppleInterfaceStyle"),
                                                   dark ? QStringLiteral("Dark") : QStringLiteral("Light"));
    }

    // How far the grey pixel farthest from the area's most common grey lies
    // from it: text on its own background makes a wide spread, text in the
    // background's colour none. Coloured pixels (a link, which keeps its own
    // colour) count only as background, so a readable link cannot stand in
    // for an unreadable text beside it.
    static int contrast(const QImage& image, const QRect& area) {
        std::map<int, int> counts;
        int darkest = 255, lightest = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                const int grey = qGray(pixel.rgb());
                ++counts[grey];
                if (pixel.hsvSaturation() > 80)
                    continue;
                darkest = std::min(darkest, grey);
                lightest = std::max(lightest, grey);
            }
        if (counts.empty() || darkest > lightest)
            return 0;
        const int background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                   return a.second < b.second;
                               })->first;
        return std::max(background - darkest, lightest - background);
    }

    // What of the widget shows in the window, in the window's pixels.
    static QRect shownArea(QWidget* widget, QWidget* window) {
        const QRect visible = widget->visibleRegion().boundingRect();
        return QRect(widget->mapTo(window, visible.topLeft()), visible.size()) & window->rect();
    }

    // Every text of the pane that shows, and the contrast it has.
    static std::vector<std::pair<QString, int>> texts(QWidget* pane, QWidget* window, const QImage& image) {
        std::vector<std::pair<QString, int>> found;
        for (QLabel* label : pane->findChildren<QLabel*>()) {
            const QRect area = shownArea(label, window);
            if (label->text().isEmpty() || !label->isVisibleTo(window) || area.height() < 8)
                continue;
            found.emplace_back(label->text().left(40), contrast(image, area));
        }
        for (QAbstractButton* button : pane->findChildren<QAbstractButton*>()) {
            const QRect area = shownArea(button, window);
            if (!button->text().isEmpty() && button->isVisibleTo(window) && area.height() >= 8)
                found.emplace_back(button->text(), contrast(image, area));
        }
        for (QPlainTextEdit* log : pane->findChildren<QPlainTextEdit*>()) {
            const QRect area = shownArea(log->viewport(), window);
            if (!area.isEmpty())
                found.emplace_back(QStringLiteral("log"), contrast(image, area));
        }
        return found;
    }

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
    for (const bool dark : {true, false}) {
        for (const Pane& pane : panes) {
            const std::string what = std::string(pane.name) + (dark ? ", light to dark" : ", dark to light");
            SCOPED_TRACE(what);
            setDark(!dark);
            PreferencesWindowController window(env.env(), *store.stack, store.registry, store.settingsViews);
            window.showTab(pane.tab);
            if (std::string(pane.name) == "shortcuts")
                window.onShowShortcuts();
            env.advance(std::chrono::milliseconds(400));
            setDark(dark);
            env.advance(std::chrono::milliseconds(400));
            const QImage image = window.grab().toImage();
            image.save(QDir(QString::fromUtf8(ZV_SCREENSHOT_DIR))
                           .filePath(QStringLiteral("preferences-live-%1-%2.png")
                                         .arg(QString::fromLatin1(pane.name), dark ? "dark" : "light")));
            QWidget* shown = window.shownPane();
            const int plate = qGray(image.pixel(shown->mapTo(&window, QPoint(2, shown->height() - 3))));
            if (dark)
                EXPECT_LT(plate, 90) << "the pane turned dark";
            else
                EXPECT_GT(plate, 170) << "the pane turned light";
            const auto found = texts(shown, &window, image);
            EXPECT_GE(found.size(), 2u) << "no texts found";
            for (const auto& [text, seen] : found)
                EXPECT_GT(seen, 80) << qPrintable(text);
        }
    }
}

} // namespace
} // namespace zv::test
