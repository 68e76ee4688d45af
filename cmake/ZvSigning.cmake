# Code signing of our executables. Each signed executable carries a slot in the
# ELF section .zv_signature, filled after linking by zv_codesign with the
# build's key. The key never lives in the repository: a development build makes
# its own in the build tree; a release build names a key file with
# ZV_SIGNING_KEY_FILE.
include_guard(GLOBAL)

set(ZV_SIGNING_KEY_FILE "" CACHE FILEPATH "Signing key of a release build; empty makes a per-build development key")

add_executable(zv_codesign "${CMAKE_SOURCE_DIR}/platform/security/codesign/main.cpp")
target_link_libraries(zv_codesign PRIVATE zv_platform_core)

# Seen by every folder, whichever included this file first.
set(ZV_SIGNING_DIR "${CMAKE_BINARY_DIR}/signing" CACHE INTERNAL "")

# zv_signing_key(target file): a custom target that makes a fresh key in the
# build tree once (development and test keys).
function(zv_signing_key target file)
    add_custom_command(OUTPUT "${file}" COMMAND zv_codesign generate-key "${file}" DEPENDS zv_codesign VERBATIM)
    add_custom_target(${target} DEPENDS "${file}")
endfunction()

if(ZV_SIGNING_KEY_FILE)
    set(ZV_SIGNING_KEY "${ZV_SIGNING_KEY_FILE}" CACHE INTERNAL "")
    add_custom_target(zv_build_signing_key)
else()
    set(ZV_SIGNING_KEY "${ZV_SIGNING_DIR}/development.key" CACHE INTERNAL "")
    zv_signing_key(zv_build_signing_key "${ZV_SIGNING_KEY}")
endif()

# zv_sign_executable(target IDENTIFIER id [KEY file KEY_TARGET target]): gives
# the executable its signature slot and signs it after every link. Works on a
# target made in any folder: the signing runs as its own step once the
# executable is linked.
function(zv_sign_executable target)
    cmake_parse_arguments(ARG "" "IDENTIFIER;KEY;KEY_TARGET" "" ${ARGN})
    if(NOT ARG_KEY)
        set(ARG_KEY "${ZV_SIGNING_KEY}")
        set(ARG_KEY_TARGET zv_build_signing_key)
    endif()
    target_sources(${target} PRIVATE "${CMAKE_SOURCE_DIR}/platform/security/slot/SignatureSlot.cpp")
    set(stamp "${ZV_SIGNING_DIR}/${target}.signed")
    add_custom_command(OUTPUT "${stamp}"
                       COMMAND zv_codesign sign "${ARG_KEY}" "${ARG_IDENTIFIER}" "$<TARGET_FILE:${target}>"
                       COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
                       DEPENDS ${target} zv_codesign ${ARG_KEY_TARGET} VERBATIM)
    add_custom_target(zv_sign_${target} ALL DEPENDS "${stamp}")
endfunction()
