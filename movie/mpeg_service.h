#pragma once
// The console's movie library "sceMpeg" (and "sceJpeg"'s colour conversion): guest code reads a
// PSMF movie itself, hands its packs over through a ring buffer in guest memory, takes video and
// audio access units and has them decoded into guest buffers.

namespace varnel {

class HleRegistrar;
class Kernel;

// Registers the library, or, without the H.264 and ATRAC3plus decoders, the answers that tell
// the guest its movies are over.
void register_mpeg(HleRegistrar& registrar);

// Whether any guest MPEG instance exists in the run of `k`.
bool mpeg_active(const Kernel& k);

}  // namespace varnel
