# qv_add_plugin(<name> SOURCES ... [LIBS ...] [OUTPUT_DIR <folder>])
#
# Builds <folder>/<name>.so (default: the ready folder's Win32/): a module with hidden
# visibility whose one visible symbol is its export, linked to the libraries of common/ one folder up.
function(qv_add_plugin name)
  cmake_parse_arguments(P "" "OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  set(rpath "$ORIGIN/..;$ORIGIN")
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${QV_PLUGIN_DIR})
    set(build_rpath ${rpath})
  else()
    # Outside the ready folder (test libraries): find the libraries of common/ where they are built.
    set(build_rpath "${rpath};$<TARGET_FILE_DIR:qvdesktop>")
  endif()
  add_library(${name} MODULE ${P_SOURCES})
  target_link_libraries(${name} PRIVATE qvdesktop ${P_LIBS})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "${build_rpath}"
    INSTALL_RPATH "${rpath}")
  # The caller unloads the library after every call: unique symbols would pin it in memory,
  # and nothing may stay undefined until a window is already open.
  target_compile_options(${name} PRIVATE -fno-gnu-unique)
  target_link_options(${name} PRIVATE "LINKER:--no-undefined" "LINKER:--exclude-libs,ALL"
                      "LINKER:--version-script=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/plugin.map")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/plugin.map)
endfunction()
