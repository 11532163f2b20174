# Dispatch diagnostics: the profile window and the diagnostic loop run by Runtime::run over
# dummy functions and synthetic guest memory. The variables are set per case in the process.
# The probes read guest memory the game laid out, so they also run under the sanitizers.
skrq_add_test(diagnostics_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/diagnostics_test.cpp
  LIBS quorvex_diagnostics LABELS runtime SANITIZE)
