// libFuzzer target over the PARAM.SFO reader: any input must parse or be refused without reading
// outside it, and whatever parses must keep the size invariant and survive a rewrite.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "savedata/param_sfo.h"

using varnel::savedata::ParamSfo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<ParamSfo> parsed = ParamSfo::parse({data, size});
    if (!parsed) return 0;

    std::uint64_t keys = 0;
    std::uint64_t slots = 0;
    for (const auto& [key, entry] : parsed->entries()) {
        if (entry.value.size() > entry.max_length) std::abort();
        keys += key.size() + 1;
        slots += (std::uint64_t{entry.max_length} + 3) & ~std::uint64_t{3};
        (void)parsed->string(key);
        (void)parsed->integer(key);
        (void)parsed->binary(key);
        if (!parsed->data_offset(key)) std::abort();
    }
    // Rewriting reserves every maximum, which a crafted file can make huge; the 16-bit key offsets
    // limit the key table.
    if (slots > (std::uint64_t{1} << 20) || keys >= 65536) return 0;
    const varnel::Bytes written = parsed->serialize();
    std::optional<ParamSfo> again = ParamSfo::parse(written);
    if (!again || again->entries().size() != parsed->entries().size()) std::abort();
    for (const auto& [key, entry] : parsed->entries()) {
        auto it = again->entries().find(key);
        if (it == again->entries().end() || it->second.kind != entry.kind ||
            it->second.max_length != entry.max_length || it->second.value != entry.value) {
            std::abort();
        }
        if (*again->data_offset(key) != *parsed->data_offset(key)) std::abort();
    }
    if (again->serialize() != written) std::abort();
    return 0;
}
