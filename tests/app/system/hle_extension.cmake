# HLE extensions: modules linked into test programs the way the build links extension sources.
# Three programs, because what is linked is fixed per program: two modules, one, and none.
include_guard(GLOBAL)
include(${PROJECT_SOURCE_DIR}/app/system/hle_extensions.cmake)
set(hle_extension_dir ${CMAKE_CURRENT_LIST_DIR})

skrq_add_test(hle_extension_test SOURCES ${hle_extension_dir}/hle_extension_test.cpp
  LIBS varnel_hle LABELS kernel)
if(TARGET hle_extension_test)
  varnel_link_hle_extensions(hle_extension_test
    SOURCES ${hle_extension_dir}/hle_extension_fixtures/modules.cpp)
  target_compile_options(hle_extension_test PRIVATE -Wno-missing-field-initializers)
endif()

skrq_add_test(hle_extension_solo_test SOURCES ${hle_extension_dir}/hle_extension_count_test.cpp
  LIBS varnel_hle LABELS kernel)
if(TARGET hle_extension_solo_test)
  target_compile_definitions(hle_extension_solo_test PRIVATE HLE_EXTENSION_SOLO=1)
  target_compile_options(hle_extension_solo_test PRIVATE -Wno-missing-field-initializers)
endif()
skrq_add_test(hle_extension_none_test SOURCES ${hle_extension_dir}/hle_extension_count_test.cpp
  LIBS varnel_hle LABELS kernel)

# An extension that calls into the game, in its own program.
skrq_add_test(hle_extension_guest_call_test
  SOURCES ${hle_extension_dir}/hle_extension_guest_call_test.cpp
  LIBS varnel_hle LABELS kernel)
if(TARGET hle_extension_guest_call_test)
  varnel_link_hle_extensions(hle_extension_guest_call_test
    SOURCES ${hle_extension_dir}/hle_extension_fixtures/guest_calls.cpp)
  target_compile_options(hle_extension_guest_call_test PRIVATE -Wno-missing-field-initializers)
endif()
