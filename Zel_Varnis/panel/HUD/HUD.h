#pragma once

#include "Zel_Varnis/panel/HUD/HUDConfiguration.h"

#include <QRect>
#include <functional>
#include <optional>

class QWidget;

namespace zv {

class HUDWindow;

// Short-lived messages in one heads-up window at a time: a new message
// replaces the content of the window on screen and restarts its fade-out.
// Main thread only.
class HUD {
public:
    HUD() = delete;

    // Shows the view (the HUD takes ownership) in the shared window.
    static void show(QWidget* view, const HUDConfiguration& configuration = {});
    // Fades the shared window out (0.2 s) and drops it; without a compositing
    // manager, which alone can show a fade, it drops it at once.
    static void hide();

    static HUDWindow* sharedWindow();
    // Where the main screen is; by default the primary screen's geometry.
    static void setMainScreenFrameProvider(std::function<std::optional<QRect>()> provider);
    // Drops the window and every pending hide, for tests.
    static void resetForTesting();
};

} // namespace zv
