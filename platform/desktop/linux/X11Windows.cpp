#include "platform/desktop/linux/X11Windows.h"

#include <QByteArray>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <xcb/res.h>
#include <xcb/xcb.h>

namespace zv::X11Windows {
namespace {

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    ~Connection() {
        if (!c)
            return;
        // xcb_disconnect does not wait: without a round trip the server may
        // drop the requests still in flight when the connection closes.
        if (!xcb_connection_has_error(c))
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }
};

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Windows unmapped by setIconified while no window manager runs, so that they
// are listed and mapped again later. Main thread only.
std::set<xcb_window_t>& unmappedByUs() {
    static std::set<xcb_window_t> windows;
    return windows;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<uint32_t> values32(xcb_get_property_reply_t* reply, xcb_atom_t type) {
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    return std::vector<uint32_t>(values, values + count);
}

// Up to 4096 values of a 32-bit property.
std::vector<uint32_t> property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr), &std::free);
    return values32(reply.get(), type);
}

bool open(Connection& connection) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    int screenNumber = 0;
    connection.c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection.c))
        return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection.c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return false;
    connection.root = it.data->root;
    return true;
}

// The managed windows, or nothing when no window manager keeps a list.
std::optional<std::vector<uint32_t>> clientList(Connection& connection) {
    xcb_connection_t* c = connection.c;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, connection.root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096), nullptr),
        &std::free);
    if (!reply || reply->type != XCB_ATOM_WINDOW)
        return std::nullopt;
    return values32(reply.get(), XCB_ATOM_WINDOW);
}

// Without a window manager: the root's children that are mapped or that we unmapped.
std::vector<uint32_t> shownRootChildren(Connection& connection) {
    xcb_connection_t* c = connection.c;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, connection.root), nullptr),
                                       &std::free);
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = std::min(xcb_query_tree_children_length(tree.get()), 4096);
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes(c, children[i]));
    std::vector<uint32_t> shown;
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, cookies[i], nullptr),
                                                            &std::free);
        if (!attributes || attributes->override_redirect)
            continue;
        if (attributes->map_state == XCB_MAP_STATE_VIEWABLE || unmappedByUs().count(children[i]))
            shown.push_back(children[i]);
    }
    return shown;
}

// The processes of the windows as the X server knows their clients
// (X-Resource); 0 where it cannot tell, such as for a client on another
// machine. Nothing when the server has no X-Resource. One round trip for all.
std::optional<std::vector<uint32_t>> serverKnownProcesses(xcb_connection_t* c, const std::vector<uint32_t>& windows) {
    const xcb_query_extension_reply_t* resource = xcb_get_extension_data(c, &xcb_res_id);
    if (!resource || !resource->present)
        return std::nullopt;
    std::vector<uint32_t> pids(windows.size(), 0);
    std::vector<xcb_res_query_client_ids_cookie_t> cookies;
    for (uint32_t window : windows) {
        const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        cookies.push_back(xcb_res_query_client_ids(c, 1, &spec));
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        Reply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(c, cookies[i], nullptr),
                                                      &std::free);
        if (!reply)
            continue;
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
            if (it.data->spec.mask == XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID &&
                xcb_res_client_id_value_value_length(it.data) == 1)
                pids[i] = *xcb_res_client_id_value_value(it.data);
        }
    }
    return pids;
}

// The process of each window. The X server's answer comes first: a window's
// own _NET_WM_PID is whatever its program wrote, true or not, and is read
// only from a server without X-Resource.
std::vector<uint32_t> processesOf(xcb_connection_t* c, const std::vector<uint32_t>& windows) {
    if (auto known = serverKnownProcesses(c, windows))
        return std::move(*known);
    const xcb_atom_t wmPid = atom(c, "_NET_WM_PID");
    std::vector<xcb_get_property_cookie_t> cookies;
    for (uint32_t window : windows)
        cookies.push_back(xcb_get_property(c, 0, window, wmPid, XCB_ATOM_CARDINAL, 0, 1));
    std::vector<uint32_t> pids(windows.size(), 0);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, cookies[i], nullptr), &std::free);
        const std::vector<uint32_t> values = values32(pid.get(), XCB_ATOM_CARDINAL);
        if (!values.empty())
            pids[i] = values.front();
    }
    return pids;
}

} // namespace

QList<TopLevelWindow> topLevelWindows() {
    Connection connection;
    if (!open(connection))
        return {};
    xcb_connection_t* c = connection.c;
    const std::optional<std::vector<uint32_t>> managed = clientList(connection);
    const std::vector<uint32_t> windows = managed ? *managed : shownRootChildren(connection);
    const std::vector<uint32_t> pids = processesOf(c, windows);
    const xcb_atom_t windowType = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t normalType = atom(c, "_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t dialogType = atom(c, "_NET_WM_WINDOW_TYPE_DIALOG");
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    // Ask for every property first and collect the answers after: one round
    // trip in all rather than several per window.
    struct Pending {
        xcb_get_property_cookie_t type, state, wmClass, transientFor;
    };
    std::vector<Pending> pending;
    for (uint32_t window : windows)
        pending.push_back({xcb_get_property(c, 0, window, windowType, XCB_ATOM_ATOM, 0, 64),
                           xcb_get_property(c, 0, window, state, XCB_ATOM_ATOM, 0, 64),
                           xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                           xcb_get_property(c, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1)});
    QList<TopLevelWindow> result;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(c, pending[i].type, nullptr), &std::free);
        Reply<xcb_get_property_reply_t> states(xcb_get_property_reply(c, pending[i].state, nullptr), &std::free);
        Reply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(c, pending[i].wmClass, nullptr), &std::free);
        Reply<xcb_get_property_reply_t> transientFor(xcb_get_property_reply(c, pending[i].transientFor, nullptr),
                                                     &std::free);
        if (pids[i] == 0)
            continue;
        TopLevelWindow window;
        window.window = windows[i];
        window.processIdentifier = pids[i];
        // What a taskbar lists (EWMH): the first type the window names; with no
        // type, normal unless it is transient for another window (a dialog).
        // A dialog that is transient for no window stands on its own.
        const std::vector<uint32_t> types = values32(type.get(), XCB_ATOM_ATOM);
        const std::vector<uint32_t> owner = values32(transientFor.get(), XCB_ATOM_WINDOW);
        const bool transient = !owner.empty() && owner.front() != 0;
        if (types.empty())
            window.normal = !transient;
        else
            window.normal = types.front() == normalType || (types.front() == dialogType && !transient);
        const std::vector<uint32_t> stateList = values32(states.get(), XCB_ATOM_ATOM);
        window.skipsTaskbar = std::find(stateList.begin(), stateList.end(), skipTaskbar) != stateList.end();
        if (wmClass && wmClass->format == 8) {
            // Two NUL-terminated texts: instance, then class.
            const QByteArray text(static_cast<const char*>(xcb_get_property_value(wmClass.get())),
                                  xcb_get_property_value_length(wmClass.get()));
            const QList<QByteArray> parts = text.split('\0');
            window.windowInstance = QString::fromLocal8Bit(parts.value(0));
            window.windowClass = QString::fromLocal8Bit(parts.value(1));
        }
        result << window;
    }
    return result;
}

bool setIconified(qint64 processIdentifier, bool iconified) {
    Connection connection;
    if (processIdentifier <= 0 || !open(connection))
        return false;
    xcb_connection_t* c = connection.c;
    const std::optional<std::vector<uint32_t>> managed = clientList(connection);
    const std::vector<uint32_t> windows = managed ? *managed : shownRootChildren(connection);
    const std::vector<uint32_t> pids = processesOf(c, windows);
    const xcb_atom_t changeState = atom(c, "WM_CHANGE_STATE");
    bool found = false;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const uint32_t window = windows[i];
        if (pids[i] != static_cast<uint32_t>(processIdentifier))
            continue;
        found = true;
        if (!managed) {
            // Nobody to iconify it: take the window off the screen ourselves.
            if (iconified && unmappedByUs().insert(window).second)
                xcb_unmap_window(c, window);
            else if (!iconified && unmappedByUs().erase(window))
                xcb_map_window(c, window);
        } else if (iconified) {
            // ICCCM: ask the window manager to iconify the client.
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = changeState;
            event.data.data32[0] = 3; // IconicState
            xcb_send_event(c, 0, connection.root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&event));
        } else {
            xcb_map_window(c, window);
        }
    }
    xcb_flush(c);
    return found;
}

namespace {

// The server's time of now: a property change on a window of our own carries it.
xcb_timestamp_t serverTime(Connection& connection) {
    xcb_connection_t* c = connection.c;
    const xcb_window_t probe = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, connection.root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(c, XCB_PROP_MODE_APPEND, probe, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (found)
            time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
        if (found)
            break;
    }
    xcb_destroy_window(c, probe);
    return time;
}

} // namespace

bool activate(quint32 window) {
    Connection connection;
    if (!window || !open(connection))
        return false;
    xcb_connection_t* c = connection.c;
    const xcb_timestamp_t now = serverTime(connection);
    const xcb_atom_t activeWindow = atom(c, "_NET_ACTIVE_WINDOW");
    const auto supported = property32(c, connection.root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    if (activeWindow != XCB_ATOM_NONE &&
        std::find(supported.begin(), supported.end(), activeWindow) != supported.end()) {
        // EWMH: source 2, a direct request of the user's, which the window
        // manager's focus-stealing prevention lets through.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = activeWindow;
        event.data.data32[0] = 2;
        event.data.data32[1] = now;
        xcb_send_event(c, 0, connection.root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, now);
    }
    xcb_flush(c);
    return true;
}

} // namespace zv::X11Windows
