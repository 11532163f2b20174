# FPU and vector unit: instruction semantics, prefixes and numeric helpers, the compile-time
# forms against the run-time ones, the extra instructions, and a probe built with contraction
# forced on to show that the results depend on the project's -ffp-contract=off.
set(fpu_test_dir ${CMAKE_CURRENT_LIST_DIR})

skrq_add_test(fpu_semantics_test SOURCES ${fpu_test_dir}/fpu_semantics_test.cpp
  LIBS quorvex_runtime LABELS runtime)
skrq_add_test(vfpu_prefix_test SOURCES ${fpu_test_dir}/vfpu_prefix_test.cpp
  LIBS quorvex_runtime LABELS runtime)
skrq_add_test(vfpu_ops_test SOURCES ${fpu_test_dir}/vfpu_ops_test.cpp
  LIBS quorvex_runtime LABELS runtime)
skrq_add_test(extra_instructions_test SOURCES ${fpu_test_dir}/extra_instructions_test.cpp
  LIBS quorvex_runtime LABELS runtime)
skrq_add_test(vfpu_ct_test
  SOURCES ${fpu_test_dir}/vfpu_ct_prefix_test.cpp ${fpu_test_dir}/vfpu_ct_ops_test.cpp
  LIBS quorvex_runtime LABELS runtime)
skrq_add_test(fpu_contraction_test SOURCES ${fpu_test_dir}/fpu_contraction_test.cpp
  LIBS quorvex_runtime LABELS runtime)
if(TARGET fpu_contraction_test)
  add_executable(fpu_contraction_probe ${fpu_test_dir}/fpu_contraction_probe.cpp)
  target_link_libraries(fpu_contraction_probe PRIVATE quorvex_runtime)
  # Comes after the project's -ffp-contract=off on the command line, so it wins here.
  target_compile_options(fpu_contraction_probe PRIVATE -ffp-contract=fast -mfma)
  add_dependencies(fpu_contraction_test fpu_contraction_probe)
  target_compile_definitions(fpu_contraction_test PRIVATE
    FPU_CONTRACTION_PROBE="$<TARGET_FILE:fpu_contraction_probe>")
endif()
skrq_add_test(vfpu_alloc_test SOURCES ${fpu_test_dir}/vfpu_alloc_test.cpp
  LIBS quorvex_runtime LABELS runtime)

# The rounding modes, the flush bit and the control registers: a guest program against the
# console's output under the interpreter, and the translated-code path through the dispatch loop.
skrq_add_guest_program(fpu_modes_guest
  SOURCES ${fpu_test_dir}/fpu_fixtures/fpu_modes.c NO_START LDFLAGS -Wl,--entry=fpu_modes)
skrq_add_test(fpu_modes_test SOURCES ${fpu_test_dir}/fpu_modes_test.cpp
  LIBS quorvex_runtime LABELS runtime)
if(TARGET fpu_modes_test)
  target_compile_definitions(fpu_modes_test PRIVATE FPU_MODES_ELF="${fpu_modes_guest_ELF}"
    FPU_MODES_EXPECTED="${fpu_test_dir}/fpu_fixtures/fpu_modes.expected")
  add_dependencies(fpu_modes_test fpu_modes_guest)
  foreach(fpu_modes_form "QUORVEX_INTERPRETER_DISPATCH=switch" "QUORVEX_INTERPRETER_NO_BLOCKS=1")
    string(REGEX REPLACE "=.*" "" fpu_modes_suffix ${fpu_modes_form})
    add_test(NAME fpu_modes_test.${fpu_modes_suffix} COMMAND fpu_modes_test)
    set_tests_properties(fpu_modes_test.${fpu_modes_suffix} PROPERTIES
      ENVIRONMENT ${fpu_modes_form} LABELS runtime)
  endforeach()
endif()
