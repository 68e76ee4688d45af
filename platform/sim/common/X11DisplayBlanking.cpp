#include "platform/sim/common/X11DisplayBlanking.h"

#include <QtGlobal>
#include <cstdlib>
#include <memory>
#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace zv::sim {
namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

bool succeeded(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    std::free(error);
    return error == nullptr;
}

} // namespace

struct X11DisplayBlanking::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    ~Connection() {
        if (c)
            xcb_disconnect(c);
    }
    bool hasExtension(xcb_extension_t* extension) const {
        const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
        return data && data->present;
    }
};

X11DisplayBlanking::X11DisplayBlanking() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
    connection->c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection->c))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection->c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return;
    connection->root = it.data->root;
    connection_ = std::move(connection);
}

X11DisplayBlanking::~X11DisplayBlanking() {
    releaseAwake();
}

bool X11DisplayBlanking::hasDpms() {
    if (!connection_ || !connection_->hasExtension(&xcb_dpms_id))
        return false;
    xcb_connection_t* c = connection_->c;
    Reply<xcb_dpms_capable_reply_t> capable(xcb_dpms_capable_reply(c, xcb_dpms_capable(c), nullptr), &std::free);
    return capable && capable->capable;
}

bool X11DisplayBlanking::forceDpmsOff() {
    xcb_connection_t* c = connection_->c;
    Reply<xcb_dpms_info_reply_t> info(xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr), &std::free);
    if (!info)
        return false;
    // Forcing a level needs DPMS enabled, or the server answers BadMatch.
    if (!info->state && !succeeded(c, xcb_dpms_enable_checked(c)))
        return false;
    return succeeded(c, xcb_dpms_force_level_checked(c, XCB_DPMS_DPMS_MODE_OFF));
}

bool X11DisplayBlanking::hasScreenSaver() {
    return connection_ && connection_->hasExtension(&xcb_screensaver_id);
}

bool X11DisplayBlanking::activateScreenSaver() {
    xcb_connection_t* c = connection_->c;
    if (!succeeded(c, xcb_force_screen_saver_checked(c, XCB_SCREEN_SAVER_ACTIVE)))
        return false;
    // The server may refuse quietly (a saver switched off): ask it.
    Reply<xcb_screensaver_query_info_reply_t> info(
        xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, connection_->root), nullptr), &std::free);
    return info && info->state == XCB_SCREENSAVER_STATE_ON;
}

bool X11DisplayBlanking::suspendScreenSaver(bool suspend) {
    return connection_ && succeeded(connection_->c, xcb_screensaver_suspend_checked(connection_->c, suspend ? 1 : 0));
}

std::optional<bool> X11DisplayBlanking::dpmsEnabled() {
    if (!hasDpms())
        return std::nullopt;
    xcb_connection_t* c = connection_->c;
    Reply<xcb_dpms_info_reply_t> info(xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr), &std::free);
    if (!info)
        return std::nullopt;
    return info->state != 0;
}

bool X11DisplayBlanking::setDpmsEnabled(bool enabled) {
    if (!connection_)
        return false;
    xcb_connection_t* c = connection_->c;
    return succeeded(c, enabled ? xcb_dpms_enable_checked(c) : xcb_dpms_disable_checked(c));
}

bool X11DisplayBlanking::holdAwake(QString* why) {
    if (!connection_) {
        *why = QStringLiteral("no X display");
        return false;
    }
    return holdDisplaysOn(*this, note_, hold_, why);
}

void X11DisplayBlanking::releaseAwake() {
    if (connection_)
        releaseDisplays(*this, note_, hold_);
}

} // namespace zv::sim
