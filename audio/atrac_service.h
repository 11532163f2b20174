#pragma once
// The console's ATRAC library ("sceAtrac3plus"): the game's streamed music, ATRAC3 and
// ATRAC3plus files in RIFF/WAVE form kept whole or streamed through a guest buffer, decoded
// into guest memory frame by frame for up to six IDs; and single frames through the low-level
// interface.

namespace varnel {

class HleRegistrar;

// Registers the "sceAtrac3plus" functions with every ID free; registers nothing (and says so
// on standard output) when the codec library lacks the decoders.
void register_atrac(HleRegistrar& registrar);

}  // namespace varnel
