# The NID table of configs/nids.csv, compiled into the runtime as compiled_nid_table.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(nid_table_source ${PROJECT_BINARY_DIR}/generated/runtime/nid_table.cpp)
add_custom_command(
  OUTPUT ${nid_table_source}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/nidtool.py cpp
          --csv ${PROJECT_SOURCE_DIR}/configs/nids.csv --out ${nid_table_source}
  DEPENDS ${PROJECT_SOURCE_DIR}/configs/nids.csv ${PROJECT_SOURCE_DIR}/tools/nidtool.py
  COMMENT "Compiling the NID table"
  VERBATIM)
target_sources(quorvex_runtime PRIVATE ${nid_table_source})
