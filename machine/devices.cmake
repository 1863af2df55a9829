# The floppy controller and the keyboard matrix.
add_library(devices STATIC
  floppy.cpp
  keyboard.cpp
)
target_include_directories(devices PUBLIC ${PROJECT_SOURCE_DIR})
