# Helpers that lay out the staged bundle in the build tree.

# zv_bundle_executable(target): the executable lands in the bundle's bin/ folder.
function(zv_bundle_executable target)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ZV_BUNDLE_BIN_DIR}")
endfunction()

# zv_stage_resources(target SOURCE_DIR dir DESTINATION subdir): copy a resource
# folder into the bundle whenever one of its files changes.
function(zv_stage_resources target)
    cmake_parse_arguments(ARG "" "SOURCE_DIR;DESTINATION" "" ${ARGN})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${ARG_SOURCE_DIR}/*")
    set(outputs)
    foreach(f ${files})
        file(RELATIVE_PATH rel "${ARG_SOURCE_DIR}" "${f}")
        set(out "${ZV_BUNDLE_RESOURCES_DIR}/${ARG_DESTINATION}/${rel}")
        add_custom_command(OUTPUT "${out}" COMMAND ${CMAKE_COMMAND} -E copy_if_different "${f}" "${out}"
                           DEPENDS "${f}" VERBATIM)
        list(APPEND outputs "${out}")
    endforeach()
    add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
