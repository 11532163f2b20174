# The HLE extension tests belong to tests/hle/kernel, whose CMakeLists.txt does not take
# fragments yet; they are included from here until it includes hle_extension.cmake itself
# (the include guard keeps them from being declared twice).
include(${PROJECT_SOURCE_DIR}/tests/hle/kernel/hle_extension.cmake)
