#pragma once
// The console's movie player library ("scePsmfPlayer"): the guest names a PSMF movie file and
// asks once a frame for the current picture and the next block of audio. The host reads the
// file itself, decodes it and paces the pictures by the audio the guest took (or, before any,
// by the kernel's virtual time).

namespace varnel {

class HleRegistrar;

// Registers the player's functions when an H.264 decoder exists; nothing without one.
void register_psmfplayer(HleRegistrar& registrar);

}  // namespace varnel
