# Decoder: the selection table row by row, and the disassembler against the cross toolchain's own.
skrq_add_test(decoder_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/decoder_test.cpp
  LIBS quorvex_runtime SANITIZE LABELS runtime)
