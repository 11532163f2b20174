# The interpreter's switch over instruction kinds has no default: a kind added to the
# instruction table without a case there fails the build.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/interpreter.cpp APPEND PROPERTY COMPILE_OPTIONS
  -Werror=switch $<$<CXX_COMPILER_ID:GNU>:-fno-crossjumping>)

# Under the sanitizers, UBSan's pointer-overflow and alignment checks together on the runner's
# thousands of guest loads and stores make this one file take the compiler about seven times as
# long as without them (many minutes, while the rest of the build waits on it). AddressSanitizer
# still checks every access the runner makes, and UBSan's other checks stay on.
if(SKRQ_SANITIZE)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/interpreter.cpp APPEND PROPERTY COMPILE_OPTIONS
    -fno-sanitize=pointer-overflow,alignment)
endif()
