# The tiers of common/: each folder is one shared library that links only the tiers below it.
# Linking alone would let a header-only include climb unseen, so every build of a tier first
# reads its files' includes and stops on one that names a higher tier or a program's folder.

# Run as a script: cmake -DTIER_DIR=... -DALLOWED=data,rules -DEXTRA=plugins/protocol/qvplugin.h -P Tiers.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
  string(REPLACE "," ";" ALLOWED "${ALLOWED}")
  string(REPLACE "," ";" EXTRA "${EXTRA}")
  file(GLOB files ${TIER_DIR}/*.h ${TIER_DIR}/*.cpp)
  set(bad "")
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" path "${line}")
      if(path IN_LIST EXTRA)
        continue()
      endif()
      set(ok TRUE)
      if(path MATCHES "^(client|server|plugins|outside|print|tools|telbox)/")
        set(ok FALSE)
      elseif(path MATCHES "^common/([^/]+)/")
        if(NOT CMAKE_MATCH_1 IN_LIST ALLOWED)
          set(ok FALSE)
        endif()
      elseif(path MATCHES "^common/")
        set(ok FALSE)
      endif()
      if(NOT ok)
        string(APPEND bad "\n  ${file}: ${path}")
      endif()
    endforeach()
  endforeach()
  if(bad)
    message(FATAL_ERROR "includes above this tier:${bad}")
  endif()
  return()
endif()

# qv_tier(<name> BELOW <tiers...> [EXTRA <headers...>] [SOURCES <more files...>])
# Builds libqv<name>.so from common/<name>/ and links the tiers below it publicly.
function(qv_tier name)
  cmake_parse_arguments(T "" "" "BELOW;EXTRA;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(target qv${name})
  add_library(${target} SHARED ${sources} ${T_SOURCES})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_includes.stamp)
  string(REPLACE ";" "," allowed "${name};${T_BELOW}")
  string(REPLACE ";" "," extra "${T_EXTRA}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DTIER_DIR=${CMAKE_CURRENT_SOURCE_DIR} -DALLOWED=${allowed}
            -DEXTRA=${extra} -P ${PROJECT_SOURCE_DIR}/cmake/Tiers.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/Tiers.cmake
    COMMENT "Checking the includes of common/${name}" VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
  target_include_directories(${target} PUBLIC
    ${PROJECT_SOURCE_DIR}                    # #include "common/data/Database.h"
    ${CMAKE_BINARY_DIR}/generated)           # #include "qvsettings.h"
  foreach(below IN LISTS T_BELOW)
    target_link_libraries(${target} PUBLIC qv${below})
  endforeach()
  # A symbol from a higher tier fails the link here, not at a program's start.
  target_link_options(${target} PRIVATE LINKER:--no-undefined)
  # Plug-ins build with hidden visibility; the shared libraries export all they have.
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target}
    CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
endfunction()
