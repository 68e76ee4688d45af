#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/panel/HUD/HUDWindow.h"
#include "Zel_Varnis/panel/PanelAppearance.h"
#include "Zel_Varnis/panel/ShortcutNotificationView.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/panel/ZVSwitchButton/ZVSwitchButton.h"
#include "tests/unit/panel/PanelTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace zv;

namespace {

// What the dark panel shows, read from the pixels drawn: text and marks must
// stand out from the plate they sit on.
struct DarkPanelTest : ::testing::Test {
    test::PanelEnvironment p;
    QWidget panel;

    DarkPanelTest() {
        panel.resize(340, 60);
        panel.setAutoFillBackground(true);
    }
    void setDark(bool dark) {
        p.env.preferences().globalDomain()->setValue(QStringLiteral("AppleInterfaceStyle"),
                                                     dark ? QStringLiteral("Dark") : QStringLiteral("Light"));
        // As the panel's scroll area does on a change of appearance.
        panel.setPalette(panelPalette());
    }
    void step(std::chrono::milliseconds total) {
        for (auto done = 0ms; done < total; done += 10ms)
            p.env.advance(10ms);
    }
    // The grey levels of the darkest and the lightest pixel in the area, over the widget's own drawing.
    static std::pair<int, int> greyRange(const QImage& image, const QRect& area) {
        std::pair<int, int> range{255, 0};
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const int level = qGray(image.pixel(x, y));
                range = {std::min(range.first, level), std::max(range.second, level)};
            }
        return range;
    }
    static int lightest(const QImage& image, const QRect& area) { return greyRange(image, area).second; }
    static int darkest(const QImage& image, const QRect& area) { return greyRange(image, area).first; }
    // A row on the panel whose status line has finished sliding in.
    SwitchCell* cellWithStatus(test::TestSwitch& item) {
        auto* cell = new SwitchCell(&panel);
        cell->setSwitchItem(&item);
        cell->updateStatusInfo(StatusInfo::info(QStringLiteral("Mmmm Wwww")));
        step(400ms);
        return cell;
    }
    static QRect in(QWidget* child, QWidget* top) { return QRect(child->mapTo(top, QPoint()), child->size()); }
};

TEST_F(DarkPanelTest, OptionRowsAreReadableAfterTheAppearanceTurnsDark) {
    setDark(false);
    auto* row = new DropDownViewItem(&panel);
    row->setTitle(QStringLiteral("Mmmm Wwww"));
    row->setSelectedShowingCheck(true);
    setDark(true);
    const QImage image = panel.grab().toImage();
    const int plate = qGray(image.pixel(2, 2));
    EXPECT_LT(plate, 80) << "the panel is dark";
    EXPECT_GT(lightest(image, in(row->titleTextField, &panel)), plate + 120) << "the title is light";
    EXPECT_GT(lightest(image, in(row->checkImageView, &panel)), plate + 120) << "the check mark shows";
}

TEST_F(DarkPanelTest, HeadsUpTextIsLightOnTheDarkPlate) {
    setDark(true);
    HUDWindow window(10, true);
    auto* view = new ShortcutNotificationView();
    view->titleLabel->setText(QStringLiteral("Mmmm Wwww"));
    view->summaryLabel->setText(QStringLiteral("Mmmm Wwww"));
    window.setContent(view);
    window.resize(view->size());
    const QImage image = window.grab().toImage();
    const int plate = qGray(image.pixel(view->width() - 4, view->height() / 2));
    EXPECT_LT(plate, 80) << "the plate is dark";
    EXPECT_GT(lightest(image, in(view->titleLabel, &window)), plate + 120);
    EXPECT_GT(lightest(image, in(view->summaryLabel, &window)), plate + 120);
}

TEST_F(DarkPanelTest, StatusLineAndOffToggleStandOutAfterALiveChangeToDark) {
    setDark(false);
    test::TestSwitch item(QStringLiteral("A"));
    SwitchCell* cell = cellWithStatus(item);
    setDark(true);
    const QImage image = panel.grab().toImage();
    const int plate = qGray(image.pixel(2, 2));
    EXPECT_GT(lightest(image, in(cell->statusTextField, &panel)), plate + 90) << "the status line turns light";
    // The off toggle's fill, beside its knob, against the panel around it.
    const QRect toggle = in(cell->switchButton, &panel);
    const int fill = qGray(image.pixel(toggle.left() + 34, toggle.center().y()));
    EXPECT_GT(std::abs(fill - plate), 30) << "fill " << fill << " on panel " << plate;
}

// A dark desktop theme hands the application a dark palette while the
// appearance is light: the panel must not put the light appearance's dark
// status line on that dark plate.
TEST_F(DarkPanelTest, ADarkDesktopThemeKeepsTheLightPanelsStatusLineReadable) {
    const QPalette system = QApplication::palette();
    QPalette darkTheme = system;
    darkTheme.setColor(QPalette::Window, QColor(35, 35, 38));
    darkTheme.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QApplication::setPalette(darkTheme);
    setDark(false);
    test::TestSwitch item(QStringLiteral("A"));
    SwitchCell* cell = cellWithStatus(item);
    const QImage image = panel.grab().toImage();
    QApplication::setPalette(system);
    const int plate = qGray(image.pixel(2, 2));
    EXPECT_LT(darkest(image, in(cell->statusTextField, &panel)), plate - 90) << "status line on a plate of " << plate;
    EXPECT_LT(darkest(image, in(cell->titleTextField, &panel)), plate - 120) << "title on a plate of " << plate;
}

} // namespace
