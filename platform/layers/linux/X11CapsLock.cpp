#include "platform/layers/ModifierKeys.h"

#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

namespace zv {

bool x11CapsLockOn() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* c = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return false;
    // The core keyboard state carries Lock while Caps Lock is on.
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
    const bool on = reply && (reply->mask & XCB_MOD_MASK_LOCK);
    std::free(reply);
    return on;
}

} // namespace zv
