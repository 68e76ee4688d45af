#pragma once

#include <cstdint>
#include <cstdlib>
#include <xcb/xcb.h>

namespace zv::test {

// The key code of a keysym in the X server's keyboard map; 0 when no key has it.
inline std::uint32_t keyCodeFor(xcb_connection_t* connection, std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    auto* map = xcb_get_keyboard_mapping_reply(
        connection,
        xcb_get_keyboard_mapping(connection, setup->min_keycode,
                                 static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    if (!map)
        return 0;
    std::uint32_t found = 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const int n = xcb_get_keyboard_mapping_keysyms_length(map);
    for (int i = 0; i < n && !found; ++i)
        if (syms[i] == keysym)
            found = setup->min_keycode + i / map->keysyms_per_keycode;
    std::free(map);
    return found;
}

} // namespace zv::test
