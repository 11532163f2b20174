# HLE extension sources linked into the main program without editing the tree:
#   cmake -DSKRQ_HLE_EXTENSION_SOURCES="/path/one.cpp;/path/two.cpp" ...
# Each source declares its modules with VARNEL_HLE_EXTENSION (app/system/hle_extension.h).
include_guard(GLOBAL)

set(SKRQ_HLE_EXTENSION_SOURCES "" CACHE STRING
  "HLE extension source files (a CMake list) linked into the main program")

# varnel_link_hle_extensions(<executable> [SOURCES ...])
# Compiles the given extension sources, or those of SKRQ_HLE_EXTENSION_SOURCES, into the
# executable itself: a module declares itself from a static initializer, which a static
# library would leave out of the link.
function(varnel_link_hle_extensions target)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${SKRQ_HLE_EXTENSION_SOURCES})
  endif()
  set(sources)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(absolute ${source} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
    if(NOT EXISTS ${absolute})
      message(FATAL_ERROR "HLE extension source not found: ${source}")
    endif()
    list(APPEND sources ${absolute})
  endforeach()
  if(sources)
    target_sources(${target} PRIVATE ${sources})
    # Functions are written with designated initializers that leave the other fields empty.
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target}
      PROPERTIES COMPILE_OPTIONS -Wno-missing-field-initializers)
    target_link_libraries(${target} PRIVATE varnel_hle)
  endif()
endfunction()

# The main program is declared after this folder: link the extensions into it once every
# folder has been read.
function(varnel_link_hle_extensions_into_main_program program)
  if(NOT TARGET ${program})
    message(WARNING "SKRQ_HLE_EXTENSION_SOURCES is set but ${program} is not built")
    return()
  endif()
  varnel_link_hle_extensions(${program})
endfunction()
if(SKRQ_HLE_EXTENSION_SOURCES)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR}
    CALL varnel_link_hle_extensions_into_main_program SkyreachNative)
endif()
