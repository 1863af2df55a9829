# The rooms of the tree and the arrows between them, made a rule of the
# build. Each library of a room sees, through the include root made for it,
# only its own room and the rooms it names: its root holds one link per
# room, and the tree itself is on no library's include path. A library sees
# the rooms of the libraries it links (their roots are public), so the
# floors below stay visible and a room above, or one beside it that it does
# not name, is not: `#include "machine/machine.h"` in devices/ fails with
# "No such file or directory".
#
# korvalith_room(TARGET ROOM...)
function(korvalith_room target)
  set(root ${PROJECT_BINARY_DIR}/rooms/${target})
  file(MAKE_DIRECTORY ${root})
  foreach(room ${ARGN})
    if(NOT EXISTS ${root}/${room})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${room} ${root}/${room} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
  add_dependencies(${target} room_rules)
endfunction()

# What a path through the tree would still reach (`#include "../x.h"`) and
# what a library must not use at all (SDL, the X server, processes,
# signals and threads) are checked by reading the sources: the check runs
# before any library is built, and a forbidden include fails the build with
# the file, the line and the rule.
set(KORVALITH_ROOM_RULES ${PROJECT_BINARY_DIR}/rooms/rules.checked)
file(GLOB_RECURSE KORVALITH_LIBRARY_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/base/*.h ${PROJECT_SOURCE_DIR}/base/*.cpp
  ${PROJECT_SOURCE_DIR}/cpu/*.h ${PROJECT_SOURCE_DIR}/cpu/*.cpp
  ${PROJECT_SOURCE_DIR}/devices/*.h ${PROJECT_SOURCE_DIR}/devices/*.cpp
  ${PROJECT_SOURCE_DIR}/bus/*.h ${PROJECT_SOURCE_DIR}/bus/*.cpp
  ${PROJECT_SOURCE_DIR}/machine/*.h ${PROJECT_SOURCE_DIR}/machine/*.cpp
  ${PROJECT_SOURCE_DIR}/debug/*.h ${PROJECT_SOURCE_DIR}/debug/*.cpp
  ${PROJECT_SOURCE_DIR}/storage/*.h ${PROJECT_SOURCE_DIR}/storage/*.cpp
  ${PROJECT_SOURCE_DIR}/history/*.h ${PROJECT_SOURCE_DIR}/history/*.cpp
  ${PROJECT_SOURCE_DIR}/video/*.h ${PROJECT_SOURCE_DIR}/video/*.cpp
  ${PROJECT_SOURCE_DIR}/tools/*.h ${PROJECT_SOURCE_DIR}/tools/*.cpp
  ${PROJECT_SOURCE_DIR}/firmware/*.h ${PROJECT_SOURCE_DIR}/firmware/*.cpp)
add_custom_command(
  OUTPUT ${KORVALITH_ROOM_RULES}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSTAMP=${KORVALITH_ROOM_RULES}
          -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
  DEPENDS ${KORVALITH_LIBRARY_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
  COMMENT "Checking what the libraries include"
  VERBATIM)
add_custom_target(room_rules DEPENDS ${KORVALITH_ROOM_RULES})
