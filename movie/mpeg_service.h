#pragma once
// The console's movie library "sceMpeg" (and "sceJpeg"'s colour conversion): guest code reads a
// PSMF movie itself, hands its packs over through a ring buffer in guest memory, takes video and
// audio access units and has them decoded into guest buffers.

namespace varnel {

class HleRegistrar;

// Registers the library, or, without the H.264 and ATRAC3plus decoders, the answers that tell
// the guest its movies are over.
void register_mpeg(HleRegistrar& registrar);

// Whether any guest MPEG instance exists.
bool mpeg_active();

}  // namespace varnel
