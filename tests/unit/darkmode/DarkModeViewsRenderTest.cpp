// Renders the settings view, the option list and the debug pane light and
// dark into the build folder (darkmode-*.png), and checks that their
// texts stand out from the background.

#include "Zel_Varnis/panel/PanelAppearance.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/PanelResources.h"
#include "Zel_Varnis/preferences/DebugViewController.h"
#include "Zel_Varnis/switches/display/EnableDarkModePreferences.h"
#include "tests/unit/darkmode/DarkModeFixture.h"

#include <QDir>
#include <QImage>
#include <QLabel>

using namespace zv;

namespace {

// The spread of lightness in the image: text on its background makes a wide one.
int contrast(const QImage& image) {
    int lo = 255;
    int hi = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const int l = image.pixelColor(x, y).lightness();
            lo = std::min(lo, l);
            hi = std::max(hi, l);
        }
    return hi - lo;
}

struct DarkModeViews : test::DarkModeFixture {
    QImage render(QWidget& view, const QString& name) {
        view.resize(view.sizeHint().expandedTo(QSize(360, 140)));
        view.setAutoFillBackground(true);
        const QImage image = view.grab().toImage();
        image.save(QDir(ZV_SCREENSHOT_DIR).filePath(name));
        return image;
    }
};

// Made in one appearance and drawn after a live change to the other: the
// settings view and the debug pane sit in a window whose palette follows the
// appearance as the preferences window's does, the option list in the panel.
TEST_F(DarkModeViews, SettingsViewAndDebugPaneAreReadableAfterALiveChangeEitherWay) {
    registerPanelResources();
    EnableDarkModeSwitch item;
    for (const bool dark : {true, false}) {
        const QString suffix = dark ? "dark" : "light";
        SCOPED_TRACE(suffix.toStdString());
        setDark(!dark);
        QWidget window, panel;
        followPanelPalette(&window);
        followPanelPalette(&panel);
        auto* settings = new EnableDarkModePreferences(&window);
        auto* pane = new DebugViewController(&window, [&] { return &item; });
        pane->checkDarkModeTimer();
        auto* list = new DropDownView(&panel);
        list->setDataSource(&item);
        list->reloadData();
        setDark(dark);
        EXPECT_GT(contrast(render(*settings, "darkmode-settings-" + suffix + ".png")), 120);
        EXPECT_GT(contrast(render(*pane, "darkmode-debug-" + suffix + ".png")), 120);
        EXPECT_GT(contrast(render(*list, "darkmode-options-" + suffix + ".png")), 120);
        // The backgrounds turned with the appearance.
        const int plate = render(*settings, "darkmode-settings-" + suffix + ".png").pixelColor(2, 2).lightness();
        if (dark)
            EXPECT_LT(plate, 90);
        else
            EXPECT_GT(plate, 170);
    }
}

} // namespace
