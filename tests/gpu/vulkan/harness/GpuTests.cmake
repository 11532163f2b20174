# The headless GPU harness: one Xvfb for the whole CTest run (fixture "gpu_display"), and
# skrq_add_gpu_test(<name> SOURCES ... [LIBS ...] [ENV VAR=value ...] [SERIAL]), a GoogleTest
# executable whose cases run through gpu_run.sh with label "gpu"; SERIAL cases run alone, for
# tests that need the keyboard focus of the one display. By hand, outside CTest:
#   xvfb-run -a -s "-screen 0 1280x720x24" env LP_NUM_THREADS=2 SKRQ_DATA_DIR=$(mktemp -d) \
#     VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json ./renderer_gpu_test
include_guard(GLOBAL)

# Cached: folders that include this file after the first one see them too.
set(SKRQ_GPU_HARNESS ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
set(SKRQ_GPU_STATE ${PROJECT_BINARY_DIR}/gpu-display CACHE INTERNAL "")

if(NOT SKRQ_SANITIZE AND NOT TEST gpu.display_start)
  add_test(NAME gpu.display_start COMMAND sh ${SKRQ_GPU_HARNESS}/xvfb.sh start ${SKRQ_GPU_STATE})
  add_test(NAME gpu.display_stop COMMAND sh ${SKRQ_GPU_HARNESS}/xvfb.sh stop ${SKRQ_GPU_STATE})
  set_tests_properties(gpu.display_start PROPERTIES FIXTURES_SETUP gpu_display LABELS gpu)
  set_tests_properties(gpu.display_stop PROPERTIES FIXTURES_CLEANUP gpu_display LABELS gpu)
endif()

function(skrq_add_gpu_test name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS;ENV" ${ARGN})
  if(SKRQ_SANITIZE)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  skrq_use_test_headers(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "sh;${SKRQ_GPU_HARNESS}/gpu_run.sh;${SKRQ_GPU_STATE};${CMAKE_COMMAND};-E;env;SKRQ_NO_RENDER=1;${ARG_ENV}")
  include(GoogleTest)
  set(props LABELS gpu FIXTURES_REQUIRED gpu_display)
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
