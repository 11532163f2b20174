#pragma once
// The console's PSMF library ("scePsmf"): guest code inspects a PSMF movie header it loaded
// into guest memory (version, sizes, times, stream table) and selects a stream to ask about.
// Nothing is decoded here.

namespace varnel {

class HleRegistrar;

// Registers the sixteen "scePsmf" functions and starts with no PSMF object known (a new run
// knows no object of an earlier one).
void register_psmf(HleRegistrar& registrar);

}  // namespace varnel
