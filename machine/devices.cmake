# The floppy controller with its disk images, and the keyboard matrix: plain
# records and register functions that the I/O page calls. They depend on
# nothing but the standard library, the console and the file reader the images
# load through.
add_library(devices STATIC
  floppy.cpp
  disk_image.cpp
  keyboard.cpp
  key_tables.cpp
)
target_include_directories(devices PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(devices PUBLIC console file_read)
