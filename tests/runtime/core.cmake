# Core of the runtime: CPU context, guest memory, function tables, host table, NID registry.
skrq_add_test(core_context_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_context_test.cpp
  LIBS quorvex_runtime LABELS runtime)
skrq_add_test(core_memory_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_memory_test.cpp
  LIBS quorvex_runtime LABELS runtime SANITIZE)
skrq_add_test(core_runtime_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_runtime_test.cpp
  LIBS quorvex_runtime LABELS runtime)
# The NID CSV loader reads files from outside the program.
skrq_add_test(core_nid_registry_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_nid_registry_test.cpp
  LIBS quorvex_runtime LABELS runtime SANITIZE)

# The memory diagnostics read their settings when the memory is built: one executable per
# setting.
skrq_add_test(core_watch_armed_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_memory_diagnostics_test.cpp
  LIBS quorvex_runtime LABELS runtime
  ENV QUORVEX_WATCH_WRITE=0x08800000)
skrq_add_test(core_watch_unparsable_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_memory_diagnostics_test.cpp
  LIBS quorvex_runtime LABELS runtime ENV QUORVEX_WATCH_WRITE=watch-me)
skrq_add_test(core_vram_trace_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_vram_trace_test.cpp
  LIBS quorvex_runtime LABELS runtime ENV QUORVEX_TRACE_VRAM_READS=1)
if(TARGET core_watch_armed_test)
  target_compile_definitions(core_watch_armed_test PRIVATE CORE_WATCH_ARMED=1)
endif()

# A library built the way an overlay module is: only the headers, nothing of the runtime linked.
if(NOT SKRQ_SANITIZE)
  add_library(core_abi_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/abi/probe_module.cpp)
  target_include_directories(core_abi_probe PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(core_abi_probe PROPERTIES CXX_VISIBILITY_PRESET hidden)
  target_link_options(core_abi_probe PRIVATE -Wl,--no-undefined)
  skrq_add_test(core_abi_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_abi_test.cpp
    LIBS quorvex_runtime ${CMAKE_DL_LIBS} LABELS runtime)
  target_compile_definitions(core_abi_test PRIVATE
    CORE_ABI_PROBE_LIBRARY="$<TARGET_FILE:core_abi_probe>")
  add_dependencies(core_abi_test core_abi_probe)

  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME nidtool.verify
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/nidtool.py verify
            --csv ${PROJECT_SOURCE_DIR}/configs/nids.csv
            --names ${PROJECT_SOURCE_DIR}/configs/nid-names.txt)
  set_tests_properties(nidtool.verify PROPERTIES LABELS runtime)
  skrq_add_test(core_nidtool_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_nidtool_test.cpp
    LABELS runtime)
  target_compile_definitions(core_nidtool_test PRIVATE CORE_PYTHON="${Python3_EXECUTABLE}")
endif()

skrq_add_fuzzer(core_nid_csv_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_nid_csv_fuzzer.cpp
  LIBS quorvex_runtime SECONDS 30)
