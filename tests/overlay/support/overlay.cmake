# Overlay support: a guest program loads two overlays into one slot; the first has a library
# translated in the overlay frame, the second has none and runs under the interpreter.
set(ovl_dir ${CMAKE_CURRENT_LIST_DIR}/overlay_fixtures)
set(ovl_out ${CMAKE_CURRENT_BINARY_DIR}/overlay_fixtures)
find_program(SKRQ_GUEST_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)

# An overlay image: the raw bytes of a guest object linked at its slot.
function(ovl_add_image name source)
  skrq_add_guest_program(${name}_linked NO_START ADDRESS 0x09A5F300 SOURCES ${source}
    DEPENDS ${ovl_dir}/overlay_header.inc OUTPUT_VAR linked)
  set(image ${ovl_out}/${name}.bin)
  add_custom_command(OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ovl_out}
    COMMAND ${SKRQ_GUEST_OBJCOPY} -O binary -j .text ${linked} ${image}
    DEPENDS ${linked}
    COMMENT "Overlay image ${name}.bin"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${image})
  set(${name}_IMAGE ${image} PARENT_SCOPE)
endfunction()

ovl_add_image(ovl_sum_task ${ovl_dir}/sum_task.S)
ovl_add_image(ovl_other_task ${ovl_dir}/other_task.S)

skrq_add_guest_program(ovl_game SOURCES ${ovl_dir}/overlay_game.c ${ovl_dir}/overlay_game.S
  CFLAGS "-DSUM_TASK_IMAGE=\"${ovl_sum_task_IMAGE}\"" "-DOTHER_TASK_IMAGE=\"${ovl_other_task_IMAGE}\""
  DEPENDS ${ovl_sum_task_IMAGE} ${ovl_other_task_IMAGE})

if(NOT SKRQ_SANITIZE)
  # "overlays" beside the test program is where the run looks when nothing else is configured.
  skrq_add_overlay_module(ovl_sum_task_module IMAGE ${ovl_sum_task_IMAGE}
    SOURCES ${ovl_dir}/sum_task_module.cpp DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/overlays
    DEPENDS ovl_sum_task)

  skrq_add_test(overlay_game_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_game_test.cpp
    LIBS varnel_hle LABELS runtime
    ENV SKRQ_DUMP_OVERLAYS=${CMAKE_CURRENT_BINARY_DIR}/overlay_dumps QUORVEX_INTERPRETER_BUDGET=1)
  target_compile_definitions(overlay_game_test PRIVATE
    OVERLAY_GAME_ELF="${ovl_game_ELF}" OTHER_TASK_IMAGE="${ovl_other_task_IMAGE}"
    SUM_TASK_IMAGE="${ovl_sum_task_IMAGE}"
    OVERLAY_DUMP_DIR="${CMAKE_CURRENT_BINARY_DIR}/overlay_dumps")
  target_include_directories(overlay_game_test PRIVATE ${ovl_dir})
  add_dependencies(overlay_game_test ovl_game ovl_sum_task_module ovl_other_task)
endif()

if(NOT SKRQ_SANITIZE)
  # Libraries that the scan must refuse, each with its own message.
  add_library(ovl_no_exports MODULE ${ovl_dir}/no_exports.cpp)
  add_library(ovl_old_record MODULE ${ovl_dir}/old_record.cpp)
  target_link_libraries(ovl_old_record PRIVATE varnel_overlay)
  set_target_properties(ovl_no_exports ovl_old_record PROPERTIES CXX_VISIBILITY_PRESET hidden)

  skrq_add_test(overlay_support_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_support_test.cpp
    LIBS varnel_hle LABELS runtime)
  target_compile_definitions(overlay_support_test PRIVATE
    SUM_TASK_LIBRARY_DIR="${CMAKE_CURRENT_BINARY_DIR}/overlays"
    SUM_TASK_IMAGE="${ovl_sum_task_IMAGE}"
    NO_EXPORTS_LIBRARY="$<TARGET_FILE:ovl_no_exports>"
    OLD_RECORD_LIBRARY="$<TARGET_FILE:ovl_old_record>")
  add_dependencies(overlay_support_test ovl_sum_task_module ovl_no_exports ovl_old_record
    ovl_sum_task)
endif()

# File names from folder listings and headers from guest memory are outside input.
skrq_add_test(overlay_image_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_image_test.cpp
  LIBS quorvex_overlays SANITIZE LABELS runtime)
skrq_add_fuzzer(overlay_name_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_name_fuzzer.cpp
  LIBS quorvex_overlays SECONDS 30)

if(NOT SKRQ_SANITIZE)
  add_test(NAME overlay_ovlhash_tool
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/overlay_ovlhash_test.py)
  set_tests_properties(overlay_ovlhash_tool PROPERTIES LABELS runtime)
endif()
