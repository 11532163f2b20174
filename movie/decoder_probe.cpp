#include "movie/decoder_probe.h"

#include <utility>

#include "audio/atrac_decoder.h"
#include "movie/avc_decoder.h"

namespace varnel::movie {
namespace {

struct Probe {
    std::function<bool()> avc;
    std::function<bool()> atrac;
};

Probe& probe() {
    // The codec library's answers, replaced only by tests before a run registers its services.
    static Probe installed;
    return installed;
}

}  // namespace

bool avc_decoder_available() { return probe().avc ? probe().avc() : AvcDecoder::available(); }

bool atrac_decoder_available() {
    return probe().atrac ? probe().atrac() : audio::AtracDecoder::available();
}

void set_decoder_probe(std::function<bool()> avc, std::function<bool()> atrac) {
    probe() = Probe{std::move(avc), std::move(atrac)};
}

}  // namespace varnel::movie
