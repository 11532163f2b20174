# skrq_add_shaders(<target> SOURCES <file> ... [DEFINES <name>=<file> ...])
# Compiles GLSL with glslc at build time into SPIR-V word lists that a source file includes
# inside an array initialiser: generated/<folder>/shaders/<stem>.spv.inc. A DEFINES entry
# "variant=source.vert:MACRO" compiles the source again with -DMACRO into <variant>.spv.inc.
include_guard(GLOBAL)

find_program(SKRQ_GLSLC glslc REQUIRED)

function(skrq_add_shaders target)
  cmake_parse_arguments(ARG "" "" "SOURCES;VARIANTS" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(out_dir ${PROJECT_BINARY_DIR}/generated/${folder}/shaders)
  set(outputs)
  set(jobs)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(name ${source} NAME)
    string(REPLACE "." "_" stem ${name})
    list(APPEND jobs "${stem}|${source}|")
  endforeach()
  foreach(variant IN LISTS ARG_VARIANTS)
    string(REPLACE ":" ";" parts ${variant})
    list(GET parts 0 stem)
    list(GET parts 1 source)
    list(GET parts 2 macro)
    list(APPEND jobs "${stem}|${source}|${macro}")
  endforeach()
  foreach(job IN LISTS jobs)
    string(REPLACE "|" ";" parts "${job}|")
    list(GET parts 0 stem)
    list(GET parts 1 source)
    list(GET parts 2 macro)
    set(defines)
    if(macro)
      set(defines -D${macro})
    endif()
    set(src ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    # The sources include the .glsl files beside them; a change there must recompile too.
    get_filename_component(src_dir ${src} DIRECTORY)
    file(GLOB includes CONFIGURE_DEPENDS ${src_dir}/*.glsl)
    set(out ${out_dir}/${stem}.spv.inc)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${SKRQ_GLSLC} --target-env=vulkan1.1 -O ${defines} -mfmt=num -o ${out} ${src}
      DEPENDS ${src} ${includes}
      COMMENT "glslc ${source} ${defines}"
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${target}_shaders DEPENDS ${outputs})
  add_dependencies(${target} ${target}_shaders)
endfunction()
