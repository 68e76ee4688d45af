// Hiding and unhiding an application's windows on a real X server: this test
// plays the window manager (it takes the root window's substructure
// redirection) and sees the requests that hiding and unhiding send.

#include "platform/desktop/linux/X11Windows.h"

#include <QDeadlineTimer>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace zv;

namespace {

class X11WindowsTest : public ::testing::Test {
protected:
    // The window is this process's own, as the X server knows its clients.
    const uint32_t kPid = static_cast<uint32_t>(::getpid());

    void SetUp() override {
        if (qEnvironmentVariableIsSet("XVFB_UNAVAILABLE"))
            GTEST_SKIP() << "Xvfb is not installed";
        wm = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(wm));
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(wm)).data;
        root = screen->root;
        const uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t* error =
            xcb_request_check(wm, xcb_change_window_attributes_checked(wm, root, XCB_CW_EVENT_MASK, &redirect));
        ASSERT_EQ(error, nullptr) << "another window manager runs";

        window = xcb_generate_id(wm);
        xcb_create_window(wm, XCB_COPY_FROM_PARENT, window, root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_change_property(wm, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &kPid);
        xcb_change_property(wm, XCB_PROP_MODE_REPLACE, root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32, 1, &window);
        // A round trip, so the server has applied all of the above before the
        // code under test looks from its own connection.
        std::free(xcb_get_input_focus_reply(wm, xcb_get_input_focus(wm), nullptr));
    }
    void TearDown() override {
        if (wm)
            xcb_disconnect(wm);
    }

    xcb_atom_t atom(const char* name) {
        auto* reply =
            xcb_intern_atom_reply(wm, xcb_intern_atom(wm, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    // The next event of the type that reaches the window manager.
    xcb_generic_event_t* next(uint8_t type) {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            xcb_generic_event_t* event = xcb_poll_for_event(wm);
            if (!event)
                continue;
            if ((event->response_type & 0x7f) == type)
                return event;
            std::free(event);
        }
        return nullptr;
    }

    xcb_connection_t* wm = nullptr;
    xcb_window_t root = 0;
    xcb_window_t window = 0;
};

} // namespace

TEST_F(X11WindowsTest, UnhideMapsAndHideAsksForIconicStateOfTheProcessWindows) {
    EXPECT_TRUE(X11Windows::setIconified(kPid, false));
    auto* map = reinterpret_cast<xcb_map_request_event_t*>(next(XCB_MAP_REQUEST));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->window, window);
    std::free(map);

    EXPECT_TRUE(X11Windows::setIconified(kPid, true));
    auto* message = reinterpret_cast<xcb_client_message_event_t*>(next(XCB_CLIENT_MESSAGE));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->window, window);
    EXPECT_EQ(message->type, atom("WM_CHANGE_STATE"));
    EXPECT_EQ(message->data.data32[0], 3u); // IconicState
    std::free(message);

    EXPECT_FALSE(X11Windows::setIconified(kPid + 1, true)) << "a process without windows";
    EXPECT_FALSE(X11Windows::setIconified(0, true));
}
