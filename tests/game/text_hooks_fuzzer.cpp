// The three game-text hooks on guest memory filled from the input: the entry loader's record,
// the entry's bytes, the translations, the font map and a glyph cache. Nothing may touch guest
// memory outside RAM's game part or read outside the host copy.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/hooks/string_table.h"
#include "game/hooks/text_hooks.h"
#include "game/hooks/text_mods.h"
#include "tests/support/guest_fixture.h"

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::uint32_t u32() {
        std::uint32_t v = 0;
        const std::size_t n = size < 4 ? size : 4;
        std::memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(u32() & 0xFF); }
};

// Addresses near the interesting edges of RAM's game part.
std::uint32_t near_edge(std::uint32_t choice) {
    constexpr std::uint32_t bases[] = {0x08800000,        0x09000000, 0x0A000000 - 0x22B18,
                                       0x0A000000 - 0x40, 0x087FFFF0, 0x0A000000};
    return bases[choice % 6] + static_cast<std::int32_t>(choice >> 8) % 64 - 32;
}

}  // namespace

// The hooks' "[tq-text] " lines would flood the run's log.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnel::tq::text;
    static skrq_test::GuestFixture guest;
    Input in{data, size};
    using Context = quorvex::AllegrexContext;

    TextState& state = text_state();
    state.translations.clear();
    state.glyphs.clear();
    const std::uint32_t section = in.u8() % 4u, string = in.u8() % 16u;
    state.translations[in.u8()] = {{{section, string}, std::string(in.u8(), 'T')}};
    state.glyphs[0x80 + in.u8()] = 90 + in.u8() % 50;

    // The record, its entry bytes and a glyph cache.
    const std::uint32_t loader = near_edge(in.u32()) - 0x2FBC8;
    const std::uint32_t record = near_edge(in.u32()) & ~3u;
    guest.reg(Context::kS0, loader);
    const std::uint32_t slot = loader + 0x2FBC8;
    if (guest.memory.contains(slot, 4)) guest.put32(slot, record);
    const std::uint32_t entry_data = near_edge(in.u32());
    if (guest.memory.contains(record, 32)) {
        guest.put16(record + 2, in.u8()).put32(record + 4, entry_data);
        const std::uint32_t part1 = in.u32() % 0x2000, part2 = in.u32();
        guest.put32(record + 8, part1).put32(record + 12, (part2 & 1) ? part2 : part2 % 0x100);
        guest.put8(record + 0x1A, 1);
    }
    // Raw bytes, or a valid table of strings cut from the input so that translations apply.
    std::vector<std::uint8_t> bytes(in.data, in.data + std::min<std::size_t>(in.size, 0x1000));
    if (in.u8() & 1) {
        StringTable table;
        table.sections.resize(1 + in.u8() % 4);
        for (auto& section : table.sections)
            for (std::uint32_t i = in.u8() % 16; i > 0; --i)
                section.emplace_back(
                    std::string(in.u8() % 8, static_cast<char>(1 + in.u8() % 255)));
        bytes = *write_table(table, std::uint64_t{1} << 20);
    }
    for (std::uint32_t i = 0; i < bytes.size(); ++i)
        if (guest.memory.contains(entry_data + i, 1)) guest.put8(entry_data + i, bytes[i]);
    entry_loaded(guest.context, guest.view());

    const std::uint32_t object = near_edge(in.u32());
    guest.reg(Context::kA0, object).reg(Context::kA1, in.u32());
    map_glyph(guest.context, guest.view());
    glyph_cache_lookup(guest.context, guest.view());
    return 0;
}
