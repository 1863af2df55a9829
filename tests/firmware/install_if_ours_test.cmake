# The rule that puts the demo files beside the program, case by case:
#   cmake -DSCRIPT=<install_if_ours.cmake> -DWORK=<scratch folder> -P this
# Each case lays out the target and the stamp, runs the rule with a new
# build of the file, and names what must be at the target afterwards.
cmake_minimum_required(VERSION 3.20)

foreach(variable SCRIPT WORK)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "install_if_ours_test.cmake: ${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/new" "new firmware")

# case name; what the target is before (none, old, user, dir); whether a
# stamp of the old firmware exists; what the target holds after; what the
# stamp holds after
set(cases
  "missing target|none|no|new firmware|new firmware"
  "our old file is updated|old|yes|new firmware|new firmware"
  "our current file stays|new|yes|new firmware|new firmware"
  "a user's file stays|user|yes|the user's rom|old firmware"
  "a file we never installed stays|user|no|the user's rom|none"
  "a folder in the way stays|dir|yes|folder|old firmware"
)

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 before)
  list(GET fields 2 stamp)
  list(GET fields 3 wantTarget)
  list(GET fields 4 wantStamp)

  set(dir "${WORK}/case")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  if(before STREQUAL "old")
    file(WRITE "${dir}/target" "old firmware")
  elseif(before STREQUAL "new")
    file(WRITE "${dir}/target" "new firmware")
  elseif(before STREQUAL "user")
    file(WRITE "${dir}/target" "the user's rom")
  elseif(before STREQUAL "dir")
    file(MAKE_DIRECTORY "${dir}/target")
  endif()
  if(stamp)
    if(before STREQUAL "new")
      file(WRITE "${dir}/stamp" "new firmware")
    else()
      file(WRITE "${dir}/stamp" "old firmware")
    endif()
  endif()

  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${WORK}/new -DDEST=${dir}/target
                          -DSTAMP=${dir}/stamp -P ${SCRIPT}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(IS_DIRECTORY "${dir}/target")
    set(gotTarget "folder")
  elseif(EXISTS "${dir}/target")
    file(READ "${dir}/target" gotTarget)
  else()
    set(gotTarget "none")
  endif()
  if(EXISTS "${dir}/stamp")
    file(READ "${dir}/stamp" gotStamp)
  else()
    set(gotStamp "none")
  endif()
  if(NOT result EQUAL 0 OR NOT gotTarget STREQUAL wantTarget OR NOT gotStamp STREQUAL wantStamp)
    message(SEND_ERROR "${name}: status ${result}, target \"${gotTarget}\" (want \"${wantTarget}\"), "
                       "stamp \"${gotStamp}\" (want \"${wantStamp}\")")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
list(LENGTH cases total)
math(EXPR passed "${total} - ${failures}")
message(STATUS "install rule: ${passed} of ${total} cases as expected")
