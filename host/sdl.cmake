# The SDL2 shell of the program, in two layers.

# host_logic: every decision of the shell that needs no SDL (key positions,
# the mouse trap, the refresh calibration, the display clock, window sizes,
# the timing bar, the hot-keys, the host's input records). Tests link this
# alone. It uses the machine's key and mouse types but calls nothing of it.
add_library(host_logic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/hot_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mouse_trap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calibration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_size.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timing_bar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop.cpp
)
target_include_directories(host_logic PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(host_logic PUBLIC console)

# host_sdl: the parts that talk to SDL2 and, on X11, to the X server for the
# lock keys and the window-manager check.
find_package(SDL2 QUIET)
if(NOT SDL2_FOUND)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(SDL2 QUIET IMPORTED_TARGET sdl2)
  endif()
endif()
find_package(X11 QUIET)

if((TARGET SDL2::SDL2 OR TARGET PkgConfig::SDL2) AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/sdl_host.cpp)
  add_library(host_sdl STATIC
    ${CMAKE_CURRENT_LIST_DIR}/lock_keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sound_clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sdl_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_manager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/quiet_stderr.cpp
  )
  target_include_directories(host_sdl PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(host_sdl PUBLIC host_common host_logic machine video)
  if(TARGET SDL2::SDL2)
    target_link_libraries(host_sdl PUBLIC SDL2::SDL2)
  else()
    target_link_libraries(host_sdl PUBLIC PkgConfig::SDL2)
  endif()
  if(X11_FOUND)
    target_compile_definitions(host_sdl PRIVATE KORVALITH_HAVE_X11=1)
    target_include_directories(host_sdl PRIVATE ${X11_INCLUDE_DIR})
    target_link_libraries(host_sdl PRIVATE ${X11_LIBRARIES})
  endif()
endif()
