#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace zv::test {

// The test's Xvfb screen through RandR. Xvfb offers only its own size, so the
// test adds modes over this connection, which stays open for the test: the
// server drops a client's modes when it leaves. Modes are switched with
// xrandr, as a user would.
class RandrTestScreen {
public:
    RandrTestScreen() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        auto* resources = xcb_randr_get_screen_resources_current_reply(
            c_, xcb_randr_get_screen_resources_current(c_, root_), nullptr);
        if (resources && xcb_randr_get_screen_resources_current_outputs_length(resources) > 0)
            output_ = xcb_randr_get_screen_resources_current_outputs(resources)[0];
        std::free(resources);
    }
    ~RandrTestScreen() {
        if (c_)
            xcb_disconnect(c_);
    }
    RandrTestScreen(const RandrTestScreen&) = delete;
    RandrTestScreen& operator=(const RandrTestScreen&) = delete;

    bool isValid() const { return output_ != 0; }
    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return root_; }

    // Adds a mode of that size and refresh rate to the output, named by the
    // name given, else "WxH"; false when the server refused it.
    bool addMode(std::uint16_t width, std::uint16_t height, double rate = 60, QByteArray name = {}) {
        xcb_randr_mode_info_t info;
        std::memset(&info, 0, sizeof info);
        info.width = width;
        info.height = height;
        info.hsync_start = width + 20;
        info.hsync_end = width + 60;
        info.htotal = width + 100;
        info.vsync_start = height + 5;
        info.vsync_end = height + 10;
        info.vtotal = height + 20;
        info.dot_clock = static_cast<std::uint32_t>(std::lround(rate * info.htotal * info.vtotal));
        if (name.isEmpty())
            name = QStringLiteral("%1x%2").arg(width).arg(height).toLatin1();
        info.name_len = static_cast<std::uint16_t>(name.size());
        auto* created = xcb_randr_create_mode_reply(
            c_, xcb_randr_create_mode(c_, root_, info, info.name_len, name.constData()), nullptr);
        // An earlier test's mode of that name may still be there: the output keeps it.
        const xcb_randr_mode_t mode = created ? created->mode : existingMode(name);
        std::free(created);
        if (!mode)
            return false;
        if (outputHas(mode))
            return true;
        xcb_generic_error_t* error = xcb_request_check(c_, xcb_randr_add_output_mode_checked(c_, output_, mode));
        const bool added = !error;
        std::free(error);
        return added;
    }

    // Runs xrandr with the arguments; true when it succeeded.
    static bool xrandr(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("xrandr"), arguments);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

private:
    xcb_randr_mode_t existingMode(const QByteArray& name) {
        auto* resources = xcb_randr_get_screen_resources_reply(c_, xcb_randr_get_screen_resources(c_, root_), nullptr);
        if (!resources)
            return 0;
        const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_modes(resources);
        const std::uint8_t* names = xcb_randr_get_screen_resources_names(resources);
        xcb_randr_mode_t found = 0;
        for (int i = 0, offset = 0; i < xcb_randr_get_screen_resources_modes_length(resources); ++i) {
            if (QByteArray(reinterpret_cast<const char*>(names) + offset, modes[i].name_len) == name)
                found = modes[i].id;
            offset += modes[i].name_len;
        }
        std::free(resources);
        return found;
    }
    bool outputHas(xcb_randr_mode_t mode) {
        auto* info =
            xcb_randr_get_output_info_reply(c_, xcb_randr_get_output_info(c_, output_, XCB_CURRENT_TIME), nullptr);
        if (!info)
            return false;
        const xcb_randr_mode_t* modes = xcb_randr_get_output_info_modes(info);
        const xcb_randr_mode_t* end = modes + xcb_randr_get_output_info_modes_length(info);
        const bool has = std::find(modes, end, mode) != end;
        std::free(info);
        return has;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_randr_output_t output_ = 0;
};

} // namespace zv::test
