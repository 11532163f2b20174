# Interpreter: edge cases on hand-written code, statistics and settings, and the differential
# test of C functions compiled for the guest and for the host.
set(interp_dir ${CMAKE_CURRENT_LIST_DIR})

skrq_add_guest_program(interp_differential
  SOURCES ${interp_dir}/interp_fixtures/differential.c NO_START
  CFLAGS -mbranch-likely -fno-math-errno LDFLAGS -Wl,--entry=df_arith)

skrq_add_test(interpreter_differential_test
  SOURCES ${interp_dir}/interpreter_differential_test.cpp ${interp_dir}/interp_fixtures/differential.c
  LIBS quorvex_runtime LABELS runtime)
if(TARGET interpreter_differential_test)
  target_compile_definitions(interpreter_differential_test PRIVATE
    INTERP_DIFFERENTIAL_ELF="${interp_differential_ELF}")
  add_dependencies(interpreter_differential_test interp_differential)
endif()

# Guest code is outside input: the edge cases also run under the sanitizers.
skrq_add_test(interpreter_test SOURCES ${interp_dir}/interpreter_test.cpp
  LIBS quorvex_runtime SANITIZE LABELS runtime)

# Settings are read once per process, so each environment gets its own executable; each sets
# its variables itself before the interpreter first reads them.
skrq_add_test(interpreter_settings_test SOURCES ${interp_dir}/interpreter_settings_test.cpp
  LIBS quorvex_runtime LABELS runtime)
skrq_add_test(interpreter_verbose_test SOURCES ${interp_dir}/interpreter_verbose_test.cpp
  LIBS quorvex_runtime LABELS runtime)

skrq_add_test(interpreter_vfpu_prefix_test SOURCES ${interp_dir}/interpreter_vfpu_prefix_test.cpp
  LIBS quorvex_runtime LABELS runtime)

skrq_add_test(interpreter_block_cache_test SOURCES ${interp_dir}/interpreter_block_cache_test.cpp
  LIBS quorvex_runtime SANITIZE LABELS runtime)

# Host code on its own: what a block's code leaves in the context and frame, and its memory.
skrq_add_test(interpreter_host_code_test SOURCES ${interp_dir}/interpreter_host_code_test.cpp
  LIBS quorvex_runtime SANITIZE LABELS runtime)

# The same programs under the threaded runner without host code, the plain-switch dispatch and
# with the block cache off, so that every form of the interpreter is held to the same results.
foreach(interp_variant_test interpreter_test interpreter_differential_test
        interpreter_vfpu_prefix_test interpreter_block_cache_test)
  if(TARGET ${interp_variant_test})
    add_test(NAME ${interp_variant_test}.threaded_dispatch COMMAND ${interp_variant_test})
    set_tests_properties(${interp_variant_test}.threaded_dispatch PROPERTIES
      ENVIRONMENT "QUORVEX_INTERPRETER_DISPATCH=threaded" LABELS runtime)
    add_test(NAME ${interp_variant_test}.switch_dispatch COMMAND ${interp_variant_test})
    set_tests_properties(${interp_variant_test}.switch_dispatch PROPERTIES
      ENVIRONMENT "QUORVEX_INTERPRETER_DISPATCH=switch" LABELS runtime)
    add_test(NAME ${interp_variant_test}.no_blocks COMMAND ${interp_variant_test})
    set_tests_properties(${interp_variant_test}.no_blocks PROPERTIES
      ENVIRONMENT "QUORVEX_INTERPRETER_NO_BLOCKS=1" LABELS runtime)
  endif()
endforeach()

# Random code through the block cache against the one-by-one path.
skrq_add_fuzzer(interpreter_block_fuzzer SOURCES ${interp_dir}/interpreter_block_fuzzer.cpp
  LIBS quorvex_runtime SECONDS 45 CORPUS ${interp_dir}/block_fuzzer_corpus)

# The compiler's helpers that every guest program links, reached from guest C and compared with
# the host's own 64-bit arithmetic.
skrq_add_guest_program(interp_wide_math
  SOURCES ${interp_dir}/interp_fixtures/wide_math.c NO_START LDFLAGS -Wl,--entry=wm_divide)
skrq_add_test(guest_helpers_test
  SOURCES ${interp_dir}/guest_helpers_test.cpp ${interp_dir}/interp_fixtures/wide_math.c
  LIBS quorvex_runtime LABELS runtime)
if(TARGET guest_helpers_test)
  target_compile_definitions(guest_helpers_test PRIVATE GUEST_HELPERS_ELF="${interp_wide_math_ELF}")
  add_dependencies(guest_helpers_test interp_wide_math)
endif()
