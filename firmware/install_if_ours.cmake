# Puts a demo file beside the program without ever replacing a file of the
# user's own:
#   cmake -DSOURCE=<built file> -DDEST=<file beside korvalith>
#         -DSTAMP=<copy of what we last installed> -P install_if_ours.cmake
# DEST is written when it is missing, or when it is byte for byte the copy
# this build installed last time (so our own firmware updates). Anything
# else at DEST is the user's and stays as it is.
cmake_minimum_required(VERSION 3.20)

foreach(variable SOURCE DEST STAMP)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "install_if_ours.cmake: ${variable} is not set")
  endif()
endforeach()

set(install FALSE)
if(NOT EXISTS "${DEST}" AND NOT IS_SYMLINK "${DEST}")
  set(install TRUE)
elseif(IS_DIRECTORY "${DEST}" OR IS_SYMLINK "${DEST}")
  message(STATUS "Keeping ${DEST}: it is not a file the demo build installed")
elseif(EXISTS "${STAMP}")
  file(SHA256 "${DEST}" destinationHash)
  file(SHA256 "${STAMP}" stampHash)
  if(destinationHash STREQUAL stampHash)
    file(SHA256 "${SOURCE}" sourceHash)
    if(NOT sourceHash STREQUAL destinationHash)
      set(install TRUE)
    endif()
  else()
    message(STATUS "Keeping ${DEST}: it is not the demo build's file")
  endif()
else()
  message(STATUS "Keeping ${DEST}: it is not the demo build's file")
endif()

if(install)
  file(COPY_FILE "${SOURCE}" "${DEST}")
  file(COPY_FILE "${SOURCE}" "${STAMP}")
endif()
