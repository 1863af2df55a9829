# pdp11_assemble: assemble a PDP-11 source file at build time with pdp11asm.
#
#   pdp11_assemble(OUTPUT <image> SOURCE <source>
#                  [ORIGIN <n>] [LENGTH <n>] [FILL <n>] [LISTING <file>]
#                  [TARGET <name>])
#
# OUTPUT and LISTING relative paths are under the current binary directory,
# SOURCE relative paths under the current source directory. ORIGIN, LENGTH
# and FILL are passed to pdp11asm as they stand: decimal, 0-prefixed octal or
# 0x-prefixed hexadecimal (a ROM: ORIGIN 0 LENGTH 16384). The image is
# rebuilt when the source or pdp11asm changes.
#
# A target that needs the image, in the same directory: list the image among
# the target's sources, or give TARGET and depend on that. From any
# directory, TARGET is the way:
#
#   pdp11_assemble(OUTPUT rom.bin SOURCE rom.s LENGTH 16384 TARGET demo_rom)
#   add_dependencies(my_tests demo_rom)
#   target_compile_definitions(my_tests PRIVATE
#     DEMO_ROM_PATH="${CMAKE_CURRENT_BINARY_DIR}/rom.bin")
#
# TARGET names a custom target that is part of `all`, so a plain build makes
# the image too.
function(pdp11_assemble)
  cmake_parse_arguments(PARSE_ARGV 0 ASM "" "OUTPUT;SOURCE;ORIGIN;LENGTH;FILL;LISTING;TARGET" "")
  if(NOT ASM_OUTPUT OR NOT ASM_SOURCE)
    message(FATAL_ERROR "pdp11_assemble: OUTPUT and SOURCE are required")
  endif()
  if(ASM_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "pdp11_assemble: unknown arguments ${ASM_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(output "${ASM_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(source "${ASM_SOURCE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(arguments -o "${output}")
  set(outputs "${output}")
  foreach(option ORIGIN LENGTH FILL)
    if(DEFINED ASM_${option})
      string(TOLOWER "${option}" flag)
      list(APPEND arguments "--${flag}" "${ASM_${option}}")
    endif()
  endforeach()
  if(ASM_LISTING)
    get_filename_component(listing "${ASM_LISTING}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    list(APPEND arguments --listing "${listing}")
    list(APPEND outputs "${listing}")
  endif()
  get_filename_component(outputDirectory "${output}" DIRECTORY)
  file(RELATIVE_PATH shown "${CMAKE_BINARY_DIR}" "${output}")
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${outputDirectory}"
    COMMAND pdp11asm ${arguments} "${source}"
    DEPENDS "${source}" pdp11asm
    COMMENT "Assembling ${shown}"
    VERBATIM)
  if(ASM_TARGET)
    add_custom_target(${ASM_TARGET} ALL DEPENDS ${outputs})
  endif()
endfunction()
