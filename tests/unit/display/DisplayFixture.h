#pragma once

#include "Zel_Varnis/panel/PanelResources.h"
#include "Zel_Varnis/switches/display/DisplayManager.h"
#include "platform/devices/SimulatedDisplayModeSource.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace zv::test {

inline DisplayModeDescription mode(std::uint32_t number, std::uint32_t width, std::uint32_t height,
                                   double density = 1.0, double rate = 0.0) {
    return {number, width, height, density, rate};
}

inline DisplayDescription display(std::optional<std::uint32_t> id, QString name, QList<DisplayModeDescription> modes,
                                  std::optional<std::uint32_t> current = 0) {
    DisplayDescription d;
    d.displayID = id;
    d.localizedName = std::move(name);
    d.modes = std::move(modes);
    d.currentModeNumber = current;
    return d;
}

// The laptop screen of the examples: 1280 x 800 at densities 1 and 2,
// 1024 x 640 HiDPI and 800 x 600, showing mode 0.
inline DisplayDescription laptop(std::optional<std::uint32_t> current = 0) {
    return display(7, QStringLiteral("Built-in Display"),
                   {mode(0, 1280, 800, 1), mode(1, 1280, 800, 2), mode(2, 1024, 640, 2), mode(3, 800, 600, 1)},
                   current);
}

inline DisplayDescription monitor() {
    return display(42, QStringLiteral("Studio Monitor"), {mode(0, 2560, 1440), mode(1, 1920, 1080), mode(2, 1280, 720)},
                   1);
}

// A manager over simulated displays on virtual time.
struct DisplayFixture : ::testing::Test {
    TestEnvironment t;
    SimulatedDisplayModeSource source{t.scheduler()};
    std::unique_ptr<DisplayManager> manager;

    DisplayFixture() {
        registerPanelResources();
        t.env().provide<DisplayModeSource>(&source);
    }

    DisplayManager& make(QList<DisplayDescription> displays) {
        source.setDisplays(std::move(displays));
        t.advance(std::chrono::milliseconds(200)); // the change report of setDisplays
        manager = std::make_unique<DisplayManager>(t.env(), source);
        manager->reload();
        return *manager;
    }
    void set(const char* key, const QVariant& value) { t.defaults().set(QLatin1String(key), value); }
    void setTicks(std::uint32_t id, const QStringList& ticks) {
        t.defaults().set(QStringLiteral("screen-resolution-selected-resolutions-%1").arg(id),
                         QVariant(QVariantList(ticks.begin(), ticks.end())));
    }
};

inline QStringList titles(const QList<CGSDisplayMode>& modes) {
    QStringList out;
    for (const CGSDisplayMode& m : modes)
        out << QStringLiteral("%1#%2").arg(m.displayTitle()).arg(m.modeNumber);
    return out;
}

inline QStringList texts(const QList<Resolution>& resolutions) {
    QStringList out;
    for (const Resolution& r : resolutions)
        out << r.text();
    return out;
}

} // namespace zv::test
