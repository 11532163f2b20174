# The sanitizer build (clang, SKRQ_SANITIZE=ON) builds only the tests marked SANITIZE and the fuzz
# targets, with AddressSanitizer and UBSan; libFuzzer comes with clang's runtime.
if(SKRQ_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SKRQ_SANITIZE needs clang (libFuzzer)")
  endif()
  # fuzzer-no-link gives every library the coverage that the fuzz targets steer by.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=address,undefined)
endif()
