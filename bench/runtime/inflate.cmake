# Raw DEFLATE inflater over guest memory against zlib's own inflate on host buffers.
find_package(ZLIB REQUIRED)
skrq_add_benchmark(inflate_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/inflate_bench.cpp
  LIBS quorvex_runtime ZLIB::ZLIB)
