# A forbidden include fails the build, whichever rule it breaks:
#   - a room that is not among a library's rooms is not on its include path
#     (devices/ reaching up to machine/);
#   - the include check refuses SDL in cpu/, a path that walks up the tree,
#     and a system interface in the machine's rooms;
# and the tree as it stands passes the check.
#   cmake -DCXX=... -DROOMS=<build>/rooms -DSOURCE_DIR=... -DWORK=... -P forbidden_includes_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/devices ${WORK}/cpu ${WORK}/bus)

file(WRITE ${WORK}/devices/reaches_up.cpp "#include \"machine/machine.h\"\n")
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${ROOMS}/devices ${WORK}/devices/reaches_up.cpp
                RESULT_VARIABLE status ERROR_VARIABLE out)
if(status EQUAL 0 OR NOT out MATCHES "machine/machine.h: No such file")
  message(FATAL_ERROR "devices/ could include machine/machine.h:\n${out}")
endif()
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${ROOMS}/devices -x c++ -
                INPUT_FILE ${SOURCE_DIR}/devices/ppi.h RESULT_VARIABLE status ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "devices/ppi.h does not compile against the devices' rooms:\n${out}")
endif()

file(WRITE ${WORK}/cpu/uses_sdl.cpp "#include <cstdint>\n#include <SDL.h>\n")
file(WRITE ${WORK}/bus/walks_up.cpp "#include \"../machine/machine.h\"\n")
file(WRITE ${WORK}/bus/calls_the_system.cpp "#include <unistd.h>\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -DSTAMP=${WORK}/stamp -P ${SOURCE_DIR}/cmake/check_includes.cmake
                RESULT_VARIABLE status ERROR_VARIABLE out)
foreach(expected "cpu/uses_sdl.cpp: #include SDL.h" "bus/walks_up.cpp: #include ../machine/machine.h"
                 "bus/calls_the_system.cpp: #include unistd.h")
  string(FIND "${out}" "${expected}" at)
  if(status EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "the include check let through ${expected}:\n${out}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DSTAMP=${WORK}/stamp -P ${SOURCE_DIR}/cmake/check_includes.cmake
                RESULT_VARIABLE status ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the tree breaks its own include rules:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
