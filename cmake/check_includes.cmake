# The libraries' include rules that their include roots cannot enforce
# (cmake/rooms.cmake): no include walks up the tree, no library uses SDL or
# the X server, and the machine's own rooms (the processor, the devices, the
# bus, the machine and its history) use no system interface at all: files and the local
# time are the business of base/ and storage/, everything else of host/.
#   cmake -DSOURCE_DIR=... -DSTAMP=... -P check_includes.cmake
cmake_minimum_required(VERSION 3.20)
set(everywhere "^\\.\\./|/\\.\\./" "^SDL" "^X11/")
set(machineRooms cpu devices bus machine history)
set(systemInterfaces "^unistd\\.h$" "^fcntl\\.h$" "^sys/" "^signal\\.h$" "^csignal$" "^pthread\\.h$" "^thread$"
                     "^filesystem$" "^fstream$")
set(broken "")
foreach(room base cpu devices bus machine debug storage history video tools firmware)
  file(GLOB sources ${SOURCE_DIR}/${room}/*.h ${SOURCE_DIR}/${room}/*.cpp)
  set(rules ${everywhere})
  if(room IN_LIST machineRooms)
    list(APPEND rules ${systemInterfaces})
  endif()
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" included "${line}")
      foreach(rule ${rules})
        if(included MATCHES "${rule}")
          file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
          string(APPEND broken "  ${shown}: #include ${included} (${room}/ may not use it)\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(broken)
  message(FATAL_ERROR "Forbidden includes:\n${broken}")
endif()
file(WRITE ${STAMP} "")
