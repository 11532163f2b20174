# Guest programs: real MIPS code built during the build with Debian's mipsel cross compiler.
# The flags keep to the instructions the guest processor has (no mips32r2 encodings, single
# precision only, no trap after a store the compiler sees is through a null pointer); guest-only
# and vector instructions go in as .word.
include_guard(GLOBAL)

find_program(SKRQ_GUEST_CC mipsel-linux-gnu-gcc REQUIRED)
find_program(SKRQ_GUEST_OBJDUMP mipsel-linux-gnu-objdump REQUIRED)
find_program(SKRQ_GUEST_READELF mipsel-linux-gnu-readelf REQUIRED)
find_program(SKRQ_GUEST_NM mipsel-linux-gnu-nm REQUIRED)
find_program(SKRQ_GUEST_AR mipsel-linux-gnu-ar REQUIRED)

set(SKRQ_GUEST_CFLAGS
  -march=mips2 -mno-check-zero-division -mhard-float -msingle-float -mno-abicalls -fno-pic -G0
  -ffreestanding -nostdlib -O2 -fsingle-precision-constant -Werror=double-promotion
  -Wa,--no-warn -fno-builtin -fno-stack-protector -fno-isolate-erroneous-paths-dereference
  -I${PROJECT_SOURCE_DIR}/guest/include)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(SKRQ_GUEST_START ${PROJECT_SOURCE_DIR}/guest/start.S)
set(SKRQ_MKPRX ${PROJECT_SOURCE_DIR}/tools/mkprx.py)
set(SKRQ_GUEST_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/guest/guest.ld)

# The compiler's helpers (64-bit division, conversions, bit counts) in the console's instruction
# set, linked into every guest program in place of the cross toolchain's libgcc, whose helpers
# use instructions the console lacks.
set(SKRQ_GUEST_HELPERS_SOURCE ${PROJECT_SOURCE_DIR}/guest/compiler_helpers.c)
set(SKRQ_GUEST_HELPERS ${PROJECT_BINARY_DIR}/guest/libguest_helpers.a)
add_custom_command(OUTPUT ${SKRQ_GUEST_HELPERS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/guest
  COMMAND ${SKRQ_GUEST_CC} ${SKRQ_GUEST_CFLAGS} -Wall -Wextra -Werror -c ${SKRQ_GUEST_HELPERS_SOURCE}
          -o ${PROJECT_BINARY_DIR}/guest/compiler_helpers.o
  COMMAND ${CMAKE_COMMAND} -E rm -f ${SKRQ_GUEST_HELPERS}
  COMMAND ${SKRQ_GUEST_AR} rcs ${SKRQ_GUEST_HELPERS} ${PROJECT_BINARY_DIR}/guest/compiler_helpers.o
  DEPENDS ${SKRQ_GUEST_HELPERS_SOURCE}
  COMMENT "Guest compiler helpers"
  VERBATIM)
add_custom_target(guest_helpers DEPENDS ${SKRQ_GUEST_HELPERS})

# skrq_add_guest_program(<name> SOURCES ... [ADDRESS 0x08804000] [NO_START] [UNCHECKED]
#                        [CFLAGS ...] [LDFLAGS ...] [OUTPUT_VAR var])
# Builds <name>.elf in the current binary folder: a static, non-PIE executable linked at ADDRESS
# (default 0x08804000, the game's load address) with our own start symbol unless NO_START.
# ADDRESS 0 with LDFLAGS -Wl,-q gives the input of the relocatable-module converter.
# The build fails when the program's code holds a word the guest decoder does not know (an
# instruction the console lacks), unless UNCHECKED (a fixture that holds one on purpose).
# Sets <OUTPUT_VAR> (default <name>_ELF) in the caller's scope and a target <name> that builds it.
function(skrq_add_guest_program name)
  cmake_parse_arguments(ARG "NO_START;UNCHECKED" "ADDRESS;OUTPUT_VAR" "SOURCES;CFLAGS;LDFLAGS;DEPENDS" ${ARGN})
  if(NOT DEFINED ARG_ADDRESS OR ARG_ADDRESS STREQUAL "")  # "0" is false in CMake: test presence
    set(ARG_ADDRESS 0x08804000)
  endif()
  if(NOT ARG_OUTPUT_VAR)
    set(ARG_OUTPUT_VAR ${name}_ELF)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(srcs)
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND srcs ${abs})
  endforeach()
  if(NOT ARG_NO_START)
    list(PREPEND srcs ${SKRQ_GUEST_START})
  endif()
  file(GLOB guest_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/guest/include/*.h)
  add_custom_command(OUTPUT ${out}
    COMMAND ${SKRQ_GUEST_CC} ${SKRQ_GUEST_CFLAGS} ${ARG_CFLAGS}
            -static -no-pie -Wl,--build-id=none -Wl,-z,max-page-size=16 -Wl,-T,${SKRQ_GUEST_LINKER_SCRIPT}
            -Wl,--defsym=__guest_base=${ARG_ADDRESS} ${ARG_LDFLAGS}
            -o ${out} ${srcs} ${SKRQ_GUEST_HELPERS}
    DEPENDS ${srcs} ${guest_headers} ${SKRQ_GUEST_LINKER_SCRIPT} ${SKRQ_GUEST_HELPERS}
            ${ARG_DEPENDS}
    COMMENT "Guest program ${name}.elf"
    VERBATIM)
  set(outputs ${out})
  if(NOT ARG_UNCHECKED)
    set(checked ${CMAKE_CURRENT_BINARY_DIR}/${name}.checked)
    add_custom_command(OUTPUT ${checked}
      COMMAND $<TARGET_FILE:quorvex_disasm> --check ${out}
      COMMAND ${CMAKE_COMMAND} -E touch ${checked}
      DEPENDS ${out} quorvex_disasm
      COMMENT "Checking that every word of ${name}.elf is an instruction the console has"
      VERBATIM)
    list(APPEND outputs ${checked})
  endif()
  add_custom_target(${name} ALL DEPENDS ${outputs})
  add_dependencies(${name} guest_helpers)
  set(${ARG_OUTPUT_VAR} ${out} PARENT_SCOPE)
endfunction()

# skrq_add_guest_module(<name> SOURCES ... [NO_START] [CFLAGS ...] [LDFLAGS ...] [DEPENDS ...])
# Builds <name>.prx in the current binary folder: the console's relocatable module made from
# the sources linked at address 0 with their relocations kept (<name>_linked.elf, which stays
# for inspection with readelf) by tools/mkprx.py. The sources must declare MODULE_INFO
# (guest/include/module.h). Sets <name>_PRX and <name>_LINKED_ELF in the caller's scope and a
# target <name> that builds the module.
function(skrq_add_guest_module name)
  cmake_parse_arguments(ARG "NO_START" "" "SOURCES;CFLAGS;LDFLAGS;DEPENDS" ${ARGN})
  set(start_flag)
  if(ARG_NO_START)
    set(start_flag NO_START)
  endif()
  skrq_add_guest_program(${name}_linked ${start_flag} ADDRESS 0 SOURCES ${ARG_SOURCES}
    CFLAGS ${ARG_CFLAGS} LDFLAGS -Wl,-q ${ARG_LDFLAGS} DEPENDS ${ARG_DEPENDS}
    OUTPUT_VAR linked)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.prx)
  add_custom_command(OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${SKRQ_MKPRX} ${linked} ${out}
    DEPENDS ${linked} ${SKRQ_MKPRX}
    COMMENT "Guest module ${name}.prx"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${out})
  set(${name}_PRX ${out} PARENT_SCOPE)
  set(${name}_LINKED_ELF ${linked} PARENT_SCOPE)
endfunction()

# skrq_add_guest_program_test(<test> PROGRAM <target> ELF <file> EXPECTED <file> [LABELS ...])
# A test that boots the guest program of <target> (built to ELF) in the built program with
# --play, as a game is, and compares its "[guest] " lines with the EXPECTED file
# (tests/hle/kernel/guest_program_test.cpp). Only where the program is built, unsanitized.
function(skrq_add_guest_program_test test)
  cmake_parse_arguments(ARG "" "PROGRAM;ELF;EXPECTED" "LABELS" ${ARGN})
  if(NOT TARGET SkyreachNative OR SKRQ_SANITIZE)
    return()
  endif()
  skrq_add_test(${test}
    SOURCES ${PROJECT_SOURCE_DIR}/tests/hle/kernel/guest_program_test.cpp
    LIBS skrq_test_child_process varnel_hle_kernel LABELS ${ARG_LABELS})
  target_compile_definitions(${test} PRIVATE SKRQ_PROGRAM="$<TARGET_FILE:SkyreachNative>"
    GUEST_PROGRAM_ELF="${ARG_ELF}" GUEST_PROGRAM_EXPECTED="${ARG_EXPECTED}")
  add_dependencies(${test} SkyreachNative ${ARG_PROGRAM})
endfunction()
