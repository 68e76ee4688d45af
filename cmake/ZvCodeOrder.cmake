# Code layout of the application. Each function is compiled into a section of
# its own, and the linker places the functions that start-up and the first
# panel open run side by side at the front of the text, in the order a list
# names them: start-up first, then what the panel's use adds. The kernel maps
# an executable's code around every page it touches, so with those functions
# spread over the whole text nearly all of it became resident; packed together
# less than half of it is until the panel is used.
#
# Only builds that are shipped are laid out (Release, RelWithDebInfo), and only
# with LLD, which takes a symbol ordering list. scripts/update-code-order.sh
# remakes the list from a run of the application; names that no longer exist
# are skipped, so a stale list costs memory, never correctness.
include_guard(GLOBAL)

set(ZV_CODE_ORDER_ENABLED OFF)
if(ZV_SHIPPED_BUILD AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    find_program(ZV_LLD NAMES ld.lld)
    if(ZV_LLD)
        set(ZV_CODE_ORDER_ENABLED ON)
        add_compile_options(-ffunction-sections)
    else()
        message(STATUS "ld.lld not found: the application's code keeps the compiler's order")
    endif()
endif()

# zv_order_code(target list): link target with LLD, its functions in the order
# the list gives.
function(zv_order_code target list)
    if(NOT ZV_CODE_ORDER_ENABLED)
        return()
    endif()
    target_link_options(${target} PRIVATE -fuse-ld=lld "LINKER:--symbol-ordering-file=${list}"
                        "LINKER:--no-warn-symbol-ordering")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${list}")
endfunction()
