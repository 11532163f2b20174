# The display, the movie player, MPEG and JPEG as the console answers them: a guest program
# booted over the fixture movie, whose lines match the output written from the console's
# behaviour (tests/movie/mpeg_program_test.cpp).
skrq_add_guest_program(console_video SOURCES fixtures/console_video.c
  CFLAGS -mabi=eabi -I${PROJECT_SOURCE_DIR}/tests/hle/kernel/fixtures
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/guest_lines.h
          ${PROJECT_SOURCE_DIR}/tests/hle/kernel/fixtures/console_witness.h)
if(TARGET mpeg_program_test)
  add_dependencies(mpeg_program_test console_video)
  target_compile_definitions(mpeg_program_test PRIVATE CONSOLE_VIDEO_ELF="${console_video_ELF}"
    CONSOLE_VIDEO_GOLDEN="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_video.golden")
endif()

# The JPEG library's states and its colour conversion: a guest program that needs no files.
skrq_add_guest_program(console_jpeg SOURCES fixtures/console_jpeg.c
  CFLAGS -mabi=eabi -I${PROJECT_SOURCE_DIR}/tests/gpu/ge/fixtures
         -I${PROJECT_SOURCE_DIR}/tests/hle/kernel/fixtures
  DEPENDS ${PROJECT_SOURCE_DIR}/tests/gpu/ge/fixtures/media_guest.h
          ${PROJECT_SOURCE_DIR}/tests/hle/kernel/fixtures/console_witness.h)
if(TARGET mpeg_program_test)
  add_dependencies(mpeg_program_test console_jpeg)
  target_compile_definitions(mpeg_program_test PRIVATE CONSOLE_JPEG_ELF="${console_jpeg_ELF}"
    CONSOLE_JPEG_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_jpeg.expected")
endif()

# Where sceMpegCreate puts its record and what the handle points at: a program without files.
skrq_add_guest_program(console_mpeg_handle SOURCES fixtures/console_mpeg_handle.c
  CFLAGS -mabi=eabi -I${PROJECT_SOURCE_DIR}/tests/gpu/ge/fixtures
  DEPENDS ${PROJECT_SOURCE_DIR}/tests/gpu/ge/fixtures/media_guest.h)
if(TARGET mpeg_program_test)
  add_dependencies(mpeg_program_test console_mpeg_handle)
  target_compile_definitions(mpeg_program_test PRIVATE
    CONSOLE_MPEG_HANDLE_ELF="${console_mpeg_handle_ELF}"
    CONSOLE_MPEG_HANDLE_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_mpeg_handle.expected")
endif()
