# The system-memory modules through their bound imports; the DMA trace reads its switch once per
# process, so the traced copies run in an executable of their own with it set.
skrq_add_test(sysmem_test SOURCES sysmem_test.cpp LIBS varnel_hle LABELS kernel SANITIZE)
skrq_add_test(sysmem_trace_test SOURCES sysmem_trace_test.cpp LIBS varnel_hle LABELS kernel
  ENV SKRQ_TRACE_FB_TEXTURES=1)
skrq_add_fuzzer(sysmem_text_fuzzer SOURCES sysmem_text_fuzzer.cpp LIBS varnel_hle_kernel SECONDS 30)
