#pragma once
// The guest's "sceAudio" output channels and "sceSasCore" synthesizer calls over the audio sink
// and the host synthesizer.

#include <cstdint>

namespace quorvex {
class GuestMemory;
}

namespace varnel {

class HleRegistrar;

namespace audio {
struct SasCores;
}

// Opens the audio sink, then binds the "sceAudio" and "sceSasCore" functions.
void register_audio(HleRegistrar& registrar);

namespace audio::service {
// Writes (mix false) or mixes (mix true) one grain of the SAS core at `core_address` into the
// guest buffer; volumes are Q12, capped at unity.
void render_sas_grain(quorvex::GuestMemory& memory, SasCores& sas, std::uint32_t core_address,
                      std::uint32_t buffer, bool mix, std::uint32_t left_volume,
                      std::uint32_t right_volume);
}  // namespace audio::service

}  // namespace varnel
