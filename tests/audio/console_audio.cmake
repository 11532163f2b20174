# The audio outputs, SAS and ATRAC as the console answers them: per area a guest program booted
# as the program boots a game, whose lines match the output written from the console's behaviour.
set(console_audio_programs console_audio console_sas console_sas_calls console_atrac
  console_atrac_ids)
foreach(program IN LISTS console_audio_programs)
  skrq_add_guest_program(${program} SOURCES fixtures/${program}.c
    DEPENDS ${PROJECT_SOURCE_DIR}/tests/gpu/ge/fixtures/media_guest.h
            ${PROJECT_SOURCE_DIR}/tests/hle/kernel/fixtures/console_witness.h
    CFLAGS -mabi=eabi -I${PROJECT_SOURCE_DIR}/tests/gpu/ge/fixtures
           -I${PROJECT_SOURCE_DIR}/tests/hle/kernel/fixtures)
endforeach()
atrac_test(console_audio_test SOURCES console_audio_test.cpp LIBS varnel_hle
  ENV SKRQ_NO_BUSY_CLOCK=1 SDL_AUDIODRIVER=dummy)
if(TARGET console_audio_test)
  add_dependencies(console_audio_test ${console_audio_programs})
  target_compile_definitions(console_audio_test PRIVATE
    CONSOLE_AUDIO_ELF="${console_audio_ELF}"
    CONSOLE_AUDIO_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_audio.expected"
    CONSOLE_SAS_ELF="${console_sas_ELF}"
    CONSOLE_SAS_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_sas.expected"
    CONSOLE_SAS_CALLS_ELF="${console_sas_calls_ELF}"
    CONSOLE_SAS_CALLS_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_sas_calls.expected"
    CONSOLE_ATRAC_ELF="${console_atrac_ELF}"
    CONSOLE_ATRAC_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_atrac.expected"
    CONSOLE_ATRAC_IDS_ELF="${console_atrac_ids_ELF}"
    CONSOLE_ATRAC_IDS_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/console_atrac_ids.expected")
endif()
