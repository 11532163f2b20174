# Helpers that every folder uses to declare its targets.
include_guard(GLOBAL)

# skrq_add_library(<target> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
# One library per source folder. Without SOURCES every .cpp/.c/.S file of the folder is taken.
# The repository root is the include root, so headers are included as "runtime/memory/memory.h".
function(skrq_add_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# The GoogleTest and GoogleMock headers, precompiled once per build for every test executable:
# parsing them again took a second or more of each test source's compile. Test targets that are
# compiled for another machine level set DISABLE_PRECOMPILE_HEADERS. The target that makes the
# header is an executable like the tests, since clang refuses a header made for a library in an
# executable (position-independent code for one, a position-independent executable for the other).
function(skrq_test_headers)
  if(TARGET skrq_test_headers)
    return()
  endif()
  set(source ${PROJECT_BINARY_DIR}/generated/skrq_test_headers.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Makes the precompiled test headers.\n")
  add_executable(skrq_test_headers EXCLUDE_FROM_ALL ${source})
  target_link_libraries(skrq_test_headers PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_precompile_headers(skrq_test_headers PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h>>" "$<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h>>")
  skrq_test_optimization(skrq_test_headers)
endfunction()

# skrq_use_test_headers(<target> <sources>...): the shared precompiled headers for <target>'s
# C++ sources (C sources compiled into a test keep none), in clang builds.
function(skrq_use_test_headers target)
  # GCC 12 then reports its own false -Warray-bounds inside libstdc++'s string copies, which
  # it keeps quiet about when the headers are parsed with the source: clang builds only.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  skrq_test_headers()
  target_precompile_headers(${target} REUSE_FROM skrq_test_headers)
  foreach(source IN LISTS ARGN)
    if(source MATCHES "\\.c$")
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# Test code itself (not the libraries it tests) is compiled for debugging in the optimized
# builds: gcc compiles GoogleTest's expanded assertions at -Og in about half the time of -O2,
# and test sources are most of the normal build's compile work.
function(skrq_test_optimization target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)
endfunction()

# skrq_add_test_support(<target> SOURCES ... [LIBS ...] [OBJECT])
# Helpers that the tests of several executables share (child processes, disc images, network
# namespaces), compiled once per build rather than into every executable. OBJECT for sources
# that nothing calls and that work by their static initializers alone: a static library would
# leave them out of the link.
function(skrq_add_test_support target)
  cmake_parse_arguments(ARG "OBJECT" "" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  if(ARG_OBJECT)
    add_library(${target} OBJECT ${ARG_SOURCES})
  else()
    add_library(${target} STATIC ${ARG_SOURCES})
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  skrq_test_optimization(${target})
endfunction()

# skrq_add_test(<name> SOURCES ... [LIBS ...] [SANITIZE] [PACED] [LABELS ...] [ENV VAR=value ...])
# A GoogleTest executable; every test case becomes a CTest test. SANITIZE marks the tests that
# also run in the AddressSanitizer build (parsers of outside input). Tests run with
# SKRQ_NO_RENDER, so that the guest kernel does not pace virtual time to real time; PACED
# leaves it out for tests that measure pacing.
function(skrq_add_test name)
  cmake_parse_arguments(ARG "SANITIZE;PACED" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(ARG_PACED)
    list(PREPEND ARG_ENV --unset=SKRQ_NO_RENDER --unset=SKRQ_UNTHROTTLED)
  else()
    list(PREPEND ARG_ENV SKRQ_NO_RENDER=1)
  endif()
  if(SKRQ_SANITIZE AND NOT ARG_SANITIZE)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  skrq_use_test_headers(${name} ${ARG_SOURCES})
  skrq_test_optimization(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_definitions(${name} PRIVATE
    SKRQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}" SKRQ_BINARY_DIR="${PROJECT_BINARY_DIR}")
  include(GoogleTest)
  set(props LABELS "${ARG_LABELS}")
  if(ARG_ENV)
    # Test discovery flattens list-valued properties, so the variables are set by running the
    # executable through "cmake -E env" (used for discovery and for every test).
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${ARG_ENV}")
  endif()
  # The executable name prefixes each case: one source may be built into several executables.
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  if(SKRQ_SANITIZE)
    add_dependencies(skrq_sanitized ${name})
  endif()
endfunction()

# skrq_add_fuzzer(<name> SOURCES ... [LIBS ...] [SECONDS n] [CORPUS dir ...])
# A libFuzzer target, built only in the sanitizer build; CTest runs it for a bounded time from its
# seed folders: those named by CORPUS and, when it exists, "seeds/<name>" beside the CMakeLists.
# A fuzzer without real inputs to start from spends its time finding the format's first bytes,
# so one without any seeds fails the configure (in every build, not only the sanitizer one). A
# CORPUS folder in the build tree counts: a build step of the fuzzer makes it. Any other folder
# must hold files now.
function(skrq_add_fuzzer name)
  cmake_parse_arguments(ARG "" "SECONDS" "SOURCES;LIBS;CORPUS" ${ARGN})
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
    list(APPEND ARG_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
  endif()
  set(seeded FALSE)
  foreach(folder IN LISTS ARG_CORPUS)
    string(FIND "${folder}/" "${PROJECT_BINARY_DIR}/" in_build)
    file(GLOB entries LIST_DIRECTORIES false "${folder}/*")
    if(in_build EQUAL 0 OR entries)
      set(seeded TRUE)
    endif()
  endforeach()
  if(NOT seeded)
    message(FATAL_ERROR "Fuzzer ${name} has no seeds: add a few small real inputs under "
      "${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name}/ (in the framing the fuzzer reads), or name a "
      "folder of them with CORPUS.")
  endif()
  if(NOT SKRQ_SANITIZE)
    return()
  endif()
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 60)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  add_test(NAME fuzz.${name}
    COMMAND sh ${PROJECT_SOURCE_DIR}/tools/run-fuzzer.sh $<TARGET_FILE:${name}> ${ARG_SECONDS}
            ${corpus} ${ARG_CORPUS})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT ${ARG_SECONDS}0)
  add_dependencies(skrq_sanitized ${name})
endfunction()

# skrq_add_benchmark(<name> SOURCES ... [LIBS ...])
function(skrq_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_definitions(${name} PRIVATE
    SKRQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}" SKRQ_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

if(SKRQ_SANITIZE AND NOT TARGET skrq_sanitized)
  add_custom_target(skrq_sanitized)
endif()
