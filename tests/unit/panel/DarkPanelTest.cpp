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

// What the panel shows after a live change of appearance, read from the pixels
// drawn: text and marks must stand out from the plate they sit on. The test
// changes only the appearance key, as the dark-mode switch or the desktop does;
// the panel follows on its own.
struct DarkPanelTest : ::testing::Test {
    test::PanelEnvironment p;
    QWidget panel;

    DarkPanelTest() {
        panel.resize(340, 60);
        panel.setAutoFillBackground(true);
        followPanelPalette(&panel);
    }
    void setDark(bool dark) { p.env.setDarkAppearance(dark); }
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
    // How far the pixel farthest from the plate's grey lies from it.
    static int contrast(const QImage& image, const QRect& area, int plate) {
        const auto [dark, light] = greyRange(image, area);
        return std::max(plate - dark, light - plate);
    }
    static int darkest(const QImage& image, const QRect& area) { return greyRange(image, area).first; }
    // A row on the panel whose status line has finished sliding in.
    SwitchCell* cellWithStatus(test::TestSwitch& item, QWidget* on = nullptr) {
        auto* cell = new SwitchCell(on ? on : &panel);
        cell->setSwitchItem(&item);
        cell->updateStatusInfo(StatusInfo::info(QStringLiteral("Mmmm Wwww")));
        step(400ms);
        return cell;
    }
    static QRect in(QWidget* child, QWidget* top) { return QRect(child->mapTo(top, QPoint()), child->size()); }
};

TEST_F(DarkPanelTest, OptionRowsAreReadableAfterALiveChangeEitherWay) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "light to dark" : "dark to light");
        setDark(!dark);
        auto* row = new DropDownViewItem(&panel);
        row->setTitle(QStringLiteral("Mmmm Wwww"));
        row->setSelectedShowingCheck(true);
        setDark(dark);
        const QImage image = panel.grab().toImage();
        const int plate = qGray(image.pixel(2, 2));
        if (dark)
            EXPECT_LT(plate, 80) << "the panel is dark";
        else
            EXPECT_GT(plate, 170) << "the panel is light";
        EXPECT_GT(contrast(image, in(row->titleTextField, &panel), plate), 120) << "the title stands out";
        EXPECT_GT(contrast(image, in(row->checkImageView, &panel), plate), 120) << "the check mark shows";
        delete row;
    }
}

// The heads-up plate, its text and its fine edge follow the appearance of the
// moment, also in a window already on screen; the edge shows against a desktop
// of the plate's own lightness.
TEST_F(DarkPanelTest, HeadsUpPlateTextAndEdgeFollowALiveChangeEitherWay) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "light to dark" : "dark to light");
        setDark(!dark);
        HUDWindow window(5, true);
        auto* view = new ShortcutNotificationView();
        view->titleLabel->setText(QStringLiteral("Mmmm Wwww"));
        view->summaryLabel->setText(QStringLiteral("Mmmm Wwww"));
        window.setContent(view);
        window.resize(view->size());
        setDark(dark);
        const QColor desktop = dark ? QColor(30, 30, 30) : QColor(235, 235, 235);
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(desktop);
        window.render(&image);
        const int y = view->height() / 2;
        const int plate = qGray(image.pixel(view->width() - 4, y));
        if (dark)
            EXPECT_LT(plate, 80) << "the plate is dark";
        else
            EXPECT_GT(plate, 170) << "the plate is light";
        EXPECT_GT(contrast(image, in(view->titleLabel, &window), plate), 120);
        EXPECT_GT(contrast(image, in(view->summaryLabel, &window), plate), 120);
        const int edge = qGray(image.pixel(0, y));
        EXPECT_GT(std::abs(edge - plate), 25) << "edge " << edge << " on plate " << plate;
        EXPECT_GT(std::abs(edge - qGray(desktop.rgb())), 25) << "edge " << edge << " on desktop";
    }
}

TEST_F(DarkPanelTest, StatusLineAndOffToggleStandOutAfterALiveChangeEitherWay) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "light to dark" : "dark to light");
        setDark(!dark);
        test::TestSwitch item(QStringLiteral("A"));
        SwitchCell* cell = cellWithStatus(item);
        setDark(dark);
        const QImage image = panel.grab().toImage();
        const int plate = qGray(image.pixel(2, 2));
        EXPECT_GT(contrast(image, in(cell->statusTextField, &panel), plate), 90) << "the status line follows";
        EXPECT_GT(contrast(image, in(cell->titleTextField, &panel), plate), 120) << "the title follows";
        // The off toggle's fill, beside its knob, against the panel around it.
        const QRect toggle = in(cell->switchButton, &panel);
        const int fill = qGray(image.pixel(toggle.left() + 34, toggle.center().y()));
        EXPECT_GT(std::abs(fill - plate), 25) << "fill " << fill << " on panel " << plate;
        delete cell;
    }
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
    QWidget themed;
    themed.resize(340, 60);
    themed.setAutoFillBackground(true);
    followPanelPalette(&themed);
    test::TestSwitch item(QStringLiteral("A"));
    SwitchCell* cell = cellWithStatus(item, &themed);
    const QImage image = themed.grab().toImage();
    QApplication::setPalette(system);
    const int plate = qGray(image.pixel(2, 2));
    EXPECT_LT(darkest(image, in(cell->statusTextField, &themed)), plate - 90) << "status line on a plate of " << plate;
    EXPECT_LT(darkest(image, in(cell->titleTextField, &themed)), plate - 120) << "title on a plate of " << plate;
}

} // namespace
