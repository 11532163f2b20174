# Raw DEFLATE inflater: fixtures made by Python's zlib at build time, the tests (also under
# AddressSanitizer) and a fuzz target over corrupt and truncated streams seeded with them.
set(inflate_dir ${CMAKE_CURRENT_LIST_DIR})
set(inflate_fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/inflate_fixtures)
add_custom_command(OUTPUT ${inflate_fixture_dir}/manifest.txt
  COMMAND ${Python3_EXECUTABLE} ${inflate_dir}/inflate_fixtures.py ${inflate_fixture_dir}
  DEPENDS ${inflate_dir}/inflate_fixtures.py
  COMMENT "Raw DEFLATE fixtures from zlib"
  VERBATIM)
add_custom_target(inflate_fixtures ALL DEPENDS ${inflate_fixture_dir}/manifest.txt)

skrq_add_test(inflate_test SANITIZE SOURCES ${inflate_dir}/inflate_test.cpp
  LIBS quorvex_runtime LABELS runtime)
if(TARGET inflate_test)
  add_dependencies(inflate_test inflate_fixtures)
  target_compile_definitions(inflate_test PRIVATE INFLATE_FIXTURES="${inflate_fixture_dir}")
endif()

# The inflater's source is compiled into the fuzzer as well, so that it carries the coverage
# instrumentation that guides the fuzzer; the library's copy is then never linked.
skrq_add_fuzzer(inflate_fuzzer
  SOURCES ${inflate_dir}/inflate_fuzzer.cpp ${PROJECT_SOURCE_DIR}/runtime/memory/inflate.cpp
  LIBS quorvex_runtime SECONDS 60 CORPUS ${inflate_fixture_dir})
if(TARGET inflate_fuzzer)
  add_dependencies(inflate_fuzzer inflate_fixtures)
endif()
