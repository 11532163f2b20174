# Guest executable loader: the relocatable-module fixture built both ways, the loader tests
# (also under AddressSanitizer) and the fuzz target over parsing and relocation.
set(loader_fixture_sources ${CMAKE_CURRENT_LIST_DIR}/loader_fixtures/module.c ${CMAKE_CURRENT_LIST_DIR}/loader_fixtures/io.c)
skrq_add_guest_module(loader_fixture SOURCES ${loader_fixture_sources})
skrq_add_guest_program(loader_fixture_fixed SOURCES ${loader_fixture_sources})

# What the tests compare against: the relocations the linker kept and the fixed build's symbols.
set(loader_fixture_relocs ${CMAKE_CURRENT_BINARY_DIR}/loader_fixture.relocs.txt)
set(loader_fixture_symbols ${CMAKE_CURRENT_BINARY_DIR}/loader_fixture_fixed.symbols.txt)
add_custom_command(OUTPUT ${loader_fixture_relocs}
  COMMAND sh -c "\"$0\" -rW \"$1\" > \"$2\"" ${SKRQ_GUEST_READELF}
          ${loader_fixture_LINKED_ELF} ${loader_fixture_relocs}
  DEPENDS ${loader_fixture_LINKED_ELF} VERBATIM)
add_custom_command(OUTPUT ${loader_fixture_symbols}
  COMMAND sh -c "\"$0\" \"$1\" > \"$2\"" ${SKRQ_GUEST_NM}
          ${loader_fixture_fixed_ELF} ${loader_fixture_symbols}
  DEPENDS ${loader_fixture_fixed_ELF} VERBATIM)
add_custom_target(loader_fixture_listings ALL
  DEPENDS ${loader_fixture_relocs} ${loader_fixture_symbols} loader_fixture loader_fixture_fixed)

find_package(OpenSSL REQUIRED)
skrq_add_test(loader_test SANITIZE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader_image_test.cpp ${CMAKE_CURRENT_LIST_DIR}/loader_module_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/loader_errors_test.cpp
  LIBS quorvex_runtime OpenSSL::Crypto)
if(TARGET loader_test)
  add_dependencies(loader_test loader_fixture_listings)
  # The cases are written with designated initializers that leave the other fields defaulted.
  target_compile_options(loader_test PRIVATE -Wno-missing-field-initializers)
  target_compile_definitions(loader_test PRIVATE
    LOADER_FIXTURE_PRX="${loader_fixture_PRX}"
    LOADER_FIXTURE_FIXED="${loader_fixture_fixed_ELF}"
    LOADER_FIXTURE_RELOCS="${loader_fixture_relocs}"
    LOADER_FIXTURE_SYMBOLS="${loader_fixture_symbols}")
endif()

# Seeds: both builds of the fixture.
set(loader_fuzz_seeds ${CMAKE_CURRENT_BINARY_DIR}/loader_fuzz_seeds)
add_custom_command(OUTPUT ${loader_fuzz_seeds}/fixture.prx ${loader_fuzz_seeds}/fixture.elf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${loader_fuzz_seeds}
  COMMAND ${CMAKE_COMMAND} -E copy ${loader_fixture_PRX} ${loader_fuzz_seeds}/fixture.prx
  COMMAND ${CMAKE_COMMAND} -E copy ${loader_fixture_fixed_ELF} ${loader_fuzz_seeds}/fixture.elf
  DEPENDS ${loader_fixture_PRX} ${loader_fixture_fixed_ELF} VERBATIM)
add_custom_target(loader_fuzz_seeds DEPENDS ${loader_fuzz_seeds}/fixture.prx
  ${loader_fuzz_seeds}/fixture.elf)
skrq_add_fuzzer(loader_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader_fuzzer.cpp LIBS quorvex_runtime SECONDS 60
  CORPUS ${loader_fuzz_seeds})
if(TARGET loader_fuzzer)
  add_dependencies(loader_fuzzer loader_fuzz_seeds)
endif()

# The converter refuses what it cannot turn into a module, saying why.
if(NOT SKRQ_SANITIZE)
  skrq_add_guest_program(loader_no_relocations ADDRESS 0 SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader_fixtures/module.c
                         ${CMAKE_CURRENT_LIST_DIR}/loader_fixtures/io.c)
  skrq_add_guest_program(loader_no_module_info ADDRESS 0 LDFLAGS -Wl,-q
                         SOURCES ${PROJECT_SOURCE_DIR}/tests/fixtures/smoke.c)
  set(refusals
    "not_linked_at_0|${loader_fixture_fixed_ELF}|not linked at address 0"
    "no_relocations|${loader_no_relocations_ELF}|no relocations kept \\(link with -Wl,-q\\)"
    "no_module_info|${loader_no_module_info_ELF}|no module-info record"
    "not_elf|${loader_fixture_relocs}|not an ELF file")
  foreach(refusal IN LISTS refusals)
    string(REPLACE "|" ";" fields "${refusal}")
    list(GET fields 0 case)
    list(GET fields 1 input)
    list(GET fields 2 expected)
    add_test(NAME loader.mkprx_refuses_${case}
      COMMAND ${Python3_EXECUTABLE} ${SKRQ_MKPRX} ${input}
              ${CMAKE_CURRENT_BINARY_DIR}/loader_refused_${case}.prx)
    set_tests_properties(loader.mkprx_refuses_${case} PROPERTIES
      PASS_REGULAR_EXPRESSION "\\[mkprx\\] .*: ${expected}")
  endforeach()
endif()
