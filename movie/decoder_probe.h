#pragma once
// What the movie services ask of the codec library before they register: whether it offers the
// H.264 and the ATRAC3plus decoders. Tests replace the answers to see a build without them.

#include <functional>

namespace varnel::movie {

bool avc_decoder_available();
bool atrac_decoder_available();

// Empty functions: ask the decoders themselves.
void set_decoder_probe(std::function<bool()> avc, std::function<bool()> atrac);

}  // namespace varnel::movie
