# The SDL2 shell of the program, in two layers.

# host_logic: every decision of the shell that needs no SDL (key positions,
# the mouse trap, the refresh calibration, the display clock, window sizes,
# the timing bar, the hot-keys, the host's input records). Tests link this
# alone. It uses the machine's key and mouse types but calls nothing of it.
# The text over the picture uses the demo firmware's character set, built in.
set(overlay_font ${PROJECT_SOURCE_DIR}/firmware/font8x8.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${overlay_font})
file(READ ${overlay_font} KORVALITH_OVERLAY_FONT)
configure_file(${CMAKE_CURRENT_LIST_DIR}/overlay_font_text.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/host/overlay_font_text.h @ONLY)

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
  ${CMAKE_CURRENT_LIST_DIR}/renderer_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_scale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/on_screen_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_overlay.cpp
)
korvalith_room(host_logic base devices video host)
target_include_directories(host_logic PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(host_logic PUBLIC base video)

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

if(TARGET SDL2::SDL2)
  set(sdl_target SDL2::SDL2)
elseif(TARGET PkgConfig::SDL2)
  set(sdl_target PkgConfig::SDL2)
else()
  message(FATAL_ERROR "SDL2 was not found: install libsdl2-dev (make run and make test install it)")
endif()
# The tests name SDL's headers too.
set_target_properties(${sdl_target} PROPERTIES IMPORTED_GLOBAL TRUE)
set(KORVALITH_SDL_TARGET ${sdl_target} CACHE INTERNAL "")

add_library(host_sdl STATIC
  ${CMAKE_CURRENT_LIST_DIR}/lock_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quiet_stderr.cpp
)
korvalith_room(host_sdl base cpu devices bus machine debug storage video tools firmware host)
target_link_libraries(host_sdl PUBLIC host_common host_logic machine video)
target_link_libraries(host_sdl PUBLIC ${sdl_target})
if(X11_FOUND)
  target_compile_definitions(host_sdl PRIVATE KORVALITH_HAVE_X11=1)
  target_include_directories(host_sdl PRIVATE ${X11_INCLUDE_DIR})
  target_link_libraries(host_sdl PRIVATE ${X11_LIBRARIES})
endif()
