/*
 * Turns runs of guest vertices into Vertex records. layout_of splits the vertex-type word into
 * formats and offsets, and decode_vertices then picks a member of the specialised decoder table or
 * decode_general, the reference that also handles morphed words, words without a position and runs
 * without one host pointer. In check mode both decoders run over the same vertices and are
 * compared bit for bit, and the caller receives the general result. With tracing on, each
 * non-empty decode is also timed and counted per word in a process-wide table, which is printed
 * and emptied about once a second while decodes keep coming.
 */
#include "gpu/ge/vertex_decode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "gpu/ge/ge_perf.h"
#include "profile/env.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {

namespace {

// Bytes per element, indexed by the word's two-bit format; 0 marks an absent component.
constexpr std::uint32_t kElementSize[4] = {0, 1, 2, 4};
// Bytes per colour, indexed by the three-bit format. Formats 1-3 have size 0, so the layout treats
// them like an absent colour.
constexpr std::uint32_t kColorSize[8] = {0, 0, 0, 0, 2, 2, 2, 4};

// The word's fields and the layout of one copy of the vertex.
struct Layout {
    std::uint32_t uv_format, color_format, normal_format, position_format, weight_format;
    std::uint32_t weight_count, morph_count;
    bool through;
    VertexFormat format;
    std::uint32_t stride;  // morph copies included
};

// `multiple` must not be 0. It need not be a power of two: 14 rounded to 4 is 17 / 4 * 4 = 16.
std::uint32_t round_up(std::uint32_t value, std::uint32_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// Components follow one another as weights, texture coordinates, colour, normal and position, each
// aligned to its own element size. Word 0x11D has 8-bit uv, a 32-bit colour and a 16-bit position:
// uv takes bytes 0-1, the colour is aligned up to 4-7, the position takes 8-13, and the end at 14
// is rounded to the largest element, 4, for a stride of 16.
Layout layout_of(std::uint32_t word) {
    Layout l{};
    l.uv_format = word & 3;
    l.color_format = (word >> 2) & 7;
    l.normal_format = (word >> 5) & 3;
    l.position_format = (word >> 7) & 3;
    l.weight_format = (word >> 9) & 3;
    // Weight and morph counts are stored minus one, so a field of 0 means one. The weight count is
    // meaningful only when the weight format is not 0.
    l.weight_count = ((word >> 14) & 7) + 1;
    l.morph_count = ((word >> 18) & 7) + 1;
    l.through = (word & 0x800000) != 0;

    // `largest` starts at 1 so that the final rounding never divides by zero.
    std::uint32_t end = 0, largest = 1;
    bool any = false;
    // Weights come first, at offset 0; the skinning loop in decode_general relies on this and
    // reads them from the start of the vertex.
    if (l.weight_format != 0) {
        l.format.weight_offset = 0;
        end = kElementSize[l.weight_format] * l.weight_count;
        largest = kElementSize[l.weight_format];
        any = true;
    }
    // Aligns one component after the previous one and records its offset. A size of 0 leaves the
    // offset at -1 and must return before round_up, which would divide by it.
    const auto place = [&](std::uint32_t size, std::uint32_t elements, std::int32_t& offset) {
        if (size == 0) return;
        const std::uint32_t at = round_up(end, size);
        offset = static_cast<std::int32_t>(at);
        end = at + elements * size;
        if (size > largest) largest = size;
        any = true;
    };
    place(kElementSize[l.uv_format], 2, l.format.uv_offset);
    place(kColorSize[l.color_format], 1, l.format.color_offset);
    place(kElementSize[l.normal_format], 3, l.format.normal_offset);
    place(kElementSize[l.position_format], 3, l.format.position_offset);
    l.format.stride = any ? static_cast<std::int32_t>(round_up(end, largest)) : 0;
    // The distance from one vertex to the next covers all its morph copies: 16 bytes with a morph
    // count of 3 gives 48. It stays 0 for a word without components, which decode_vertices uses to
    // reject the word.
    l.stride = static_cast<std::uint32_t>(l.format.stride) * l.morph_count;
    return l;
}

// Element reads through the host pointer when there is one, else through guest memory (which
// raises on unmapped bytes).
template <bool kHost>
struct Source {
    // Each read gets its place twice: `base` + `offset` is the guest address, `at` the byte offset
    // from `host`. One instantiation uses the first, the other the second, so the callers must
    // keep both in step.
    const std::uint8_t* host;
    const quorvex::GuestMemory& memory;

    std::uint8_t u8(std::uint64_t base, std::uint32_t offset, std::uint32_t at) const {
        if constexpr (kHost) return host[at];
        return memory.load8(address(base, offset));
    }
    std::uint16_t u16(std::uint64_t base, std::uint32_t offset, std::uint32_t at) const {
        if constexpr (kHost) {
            std::uint16_t v;
            // memcpy because vertex data need not be aligned for the host type.
            std::memcpy(&v, host + at, 2);
            return v;
        }
        const std::uint32_t a = address(base, offset);
        return static_cast<std::uint16_t>(memory.load8(a) | (memory.load8(a + 1) << 8));
    }
    std::uint32_t u32(std::uint64_t base, std::uint32_t offset, std::uint32_t at) const {
        if constexpr (kHost) {
            std::uint32_t v;
            std::memcpy(&v, host + at, 4);
            return v;
        }
        const std::uint32_t a = address(base, offset);
        // The upper half goes through address() again: `a + 2ull` stays 64 bits wide, so a value
        // that runs past 0xFFFFFFFF raises instead of wrapping.
        return static_cast<std::uint32_t>(u16(a, 0, 0)) |
               (static_cast<std::uint32_t>(u16(a + 2ull, 0, 0)) << 16);
    }
    // A run never wraps round the 32-bit address space back into mapped memory.
    static std::uint32_t address(std::uint64_t base, std::uint32_t offset) {
        const std::uint64_t a = base + offset;
        if (a > 0xFFFFFFFFull) throw quorvex::Error("vertex run passes the end of guest memory");
        return static_cast<std::uint32_t>(a);
    }
};

// For texture coordinates and weights. A stored 8-bit 128 or 16-bit 32768 becomes 1.0;
// `through16_raw` keeps 16-bit values as plain integers but leaves the 8-bit scale in force.
// Format 3 is a float taken bit for bit.
template <typename Source>
float scaled_unsigned(const Source& s, std::uint32_t format, std::uint64_t base,
                      std::uint32_t offset, std::uint32_t at, bool through16_raw) {
    switch (format) {
    case 1: return static_cast<float>(s.u8(base, offset, at)) * (1.0f / 128.0f);
    case 2:
        return static_cast<float>(s.u16(base, offset, at)) *
               (through16_raw ? 1.0f : 1.0f / 32768.0f);
    case 3: {
        const std::uint32_t bits = s.u32(base, offset, at);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    default: return 0;
    }
}

// For normals and positions. The cast to a signed type must come before the conversion: byte 0x80
// is -128 and gives -1.0 at a scale of 1/128, where the unsigned value would give +1.0. Floats
// ignore both scales.
template <typename Source>
float scaled_signed(const Source& s, std::uint32_t format, std::uint64_t base, std::uint32_t offset,
                    std::uint32_t at, float scale8, float scale16) {
    switch (format) {
    case 1: return static_cast<float>(static_cast<std::int8_t>(s.u8(base, offset, at))) * scale8;
    case 2: return static_cast<float>(static_cast<std::int16_t>(s.u16(base, offset, at))) * scale16;
    case 3: {
        const std::uint32_t bits = s.u32(base, offset, at);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    default: return 0;
    }
}

// Widens a packed colour to RGBA with red in the low byte. The divisions truncate, so a five-bit
// 16 becomes 16 * 255 / 31 = 131. The specialised decoders build their tables from the same
// formula, and a change here must be made there too.
std::uint32_t expand_color(std::uint32_t code, std::uint32_t c) {
    switch (code) {
    // Five, six and five bits with no alpha, so alpha is forced to 255.
    case 4: {
        const std::uint32_t r = c & 31, g = (c >> 5) & 63, b = (c >> 11) & 31;
        return (r * 255 / 31) | ((g * 255 / 63) << 8) | ((b * 255 / 31) << 16) | 0xFF000000u;
    }
    // One alpha bit: either fully opaque or fully transparent.
    case 5: {
        const std::uint32_t r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
        return (r * 255 / 31) | ((g * 255 / 31) << 8) | ((b * 255 / 31) << 16) |
               ((c & 0x8000) ? 0xFF000000u : 0u);
    }
    // Multiplying by 17 repeats the nibble: 0x8 becomes 0x88 and 0xF becomes 0xFF.
    case 6:
        return ((c & 15) * 17) | (((c >> 4) & 15) * 17 << 8) | (((c >> 8) & 15) * 17 << 16) |
               (((c >> 12) & 15) * 17 << 24);
    case 7: return c;
    default: return 0xFFFFFFFF;
    }
}

// Appends to `out`, which the caller has emptied; when a guest read raises, the vertices finished
// before it stay there. Absent components keep the defaults of Vertex. The order of the
// floating-point operations is part of the contract, since the specialised decoders must reproduce
// these records bit for bit.
template <typename Source>
void decode_general(const Source& s, const Layout& l, std::uint32_t address, std::uint32_t count,
                    std::vector<Vertex>& out, const float* bone_source, bool skinning) {
    // A local copy: stores into `out` cannot alias it, so the matrices stay in registers.
    float bones[96];
    // Twelve floats per bone and at most eight bones fill the 96 exactly. `bone_source` is read
    // only when skinning, so it may be null otherwise.
    if (skinning)
        std::memcpy(bones, bone_source, 12 * sizeof(float) * std::min(l.weight_count, 8u));
    const VertexFormat& f = l.format;
    const float pos8 = l.through ? 1.0f : 1.0f / 128.0f;
    const float pos16 = l.through ? 1.0f : 1.0f / 32768.0f;
    const std::uint32_t uv_size = kElementSize[l.uv_format];
    const std::uint32_t n_size = kElementSize[l.normal_format];
    const std::uint32_t p_size = kElementSize[l.position_format];
    const std::uint32_t w_size = kElementSize[l.weight_format];
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t base = address + static_cast<std::uint64_t>(i) * l.stride;
        const std::uint32_t at = i * l.stride;  // only used with a host pointer (fits 32 bits)
        Vertex v;
        if (f.uv_offset >= 0) {
            const auto o = static_cast<std::uint32_t>(f.uv_offset);
            v.u = scaled_unsigned(s, l.uv_format, base, o, at + o, l.through);
            v.v = scaled_unsigned(s, l.uv_format, base, o + uv_size, at + o + uv_size, l.through);
        }
        if (f.color_offset >= 0) {
            const auto o = static_cast<std::uint32_t>(f.color_offset);
            const std::uint32_t raw =
                l.color_format == 7 ? s.u32(base, o, at + o) : s.u16(base, o, at + o);
            v.color = expand_color(l.color_format, raw);
        }
        if (f.normal_offset >= 0) {
            const auto o = static_cast<std::uint32_t>(f.normal_offset);
            v.nx = scaled_signed(s, l.normal_format, base, o, at + o, 1.0f / 128, 1.0f / 32768);
            v.ny = scaled_signed(s, l.normal_format, base, o + n_size, at + o + n_size, 1.0f / 128,
                                 1.0f / 32768);
            v.nz = scaled_signed(s, l.normal_format, base, o + 2 * n_size, at + o + 2 * n_size,
                                 1.0f / 128, 1.0f / 32768);
        }
        if (f.position_offset >= 0) {
            const auto o = static_cast<std::uint32_t>(f.position_offset);
            v.x = scaled_signed(s, l.position_format, base, o, at + o, pos8, pos16);
            v.y =
                scaled_signed(s, l.position_format, base, o + p_size, at + o + p_size, pos8, pos16);
            // A 16-bit depth in through mode is unsigned: 0xFFFF gives 65535, not -1.
            if (l.through && l.position_format == 2)
                v.z = static_cast<float>(s.u16(base, o + 4, at + o + 4));
            else
                v.z = scaled_signed(s, l.position_format, base, o + 2 * p_size, at + o + 2 * p_size,
                                    pos8, pos16);
        }
        // Blends position and normal over the bones. Floats 0-8 of a bone are its x, y and z axes
        // and 9-11 the translation, which applies to the position alone. Weights are not
        // normalised: two of 64/128 add up to 1, but a vertex whose weights are all zero lands on
        // the origin.
        if (skinning) {
            float px = +0.0f, py = +0.0f, pz = +0.0f, qx = +0.0f, qy = +0.0f, qz = +0.0f;
            const std::uint32_t weights = l.weight_count < 8 ? l.weight_count : 8;
            for (std::uint32_t w = 0; w < weights; ++w) {
                const float k =
                    scaled_unsigned(s, l.weight_format, base, w * w_size, at + w * w_size, false);
                // More than a shortcut: an infinite or NaN matrix entry times zero would turn the
                // whole sum into NaN. The specialised decoders skip zero weights as well.
                if (k == 0.0f) continue;
                const float* b = bones + 12 * w;
                px += (((b[0] * v.x + b[3] * v.y) + b[6] * v.z) + b[9]) * k;
                py += (((b[1] * v.x + b[4] * v.y) + b[7] * v.z) + b[10]) * k;
                pz += (((b[2] * v.x + b[5] * v.y) + b[8] * v.z) + b[11]) * k;
                qx += ((b[0] * v.nx + b[3] * v.ny) + b[6] * v.nz) * k;
                qy += ((b[1] * v.nx + b[4] * v.ny) + b[7] * v.nz) * k;
                qz += ((b[2] * v.nx + b[5] * v.ny) + b[8] * v.nz) * k;
            }
            v.x = px, v.y = py, v.z = pz;
            v.nx = qx, v.ny = qy, v.nz = qz;
        }
        out.push_back(v);
    }
}

// Read from the environment once, on the first use of switches(); later changes have no effect.
struct Switches {
    bool no_fast = env_set("NO_FAST_DECODE");
    bool check = env_set("CHECK_DECODE");
    bool trace = env_set("TRACE_VERTEX_DECODE");
};
const Switches& switches() {
    static const Switches s;
    return s;
}

struct CheckCounts {
    // Holds the specialised decoder's result while the general one refills `out`.
    std::vector<Vertex> fast_records;
    std::uint64_t compared = 0;
    std::uint64_t differing = 0;
};
CheckCounts& check_counts() {
    // Diagnostic counts of the host decoder's self-check, for its report: not guest state.
    static CheckCounts counts;
    return counts;
}

// Records one call's statistics however the call ends.
struct CallStats {
    bool active = false;
    std::uint32_t word = 0, count = 0, stride = 0;
    std::int64_t start = 0;
    bool fast_alone = false, skinned = false, host = false, morph = false, position = false;

    // Runs on return and on a raised error alike. After an error, `count` and the byte total are
    // still those requested, not those decoded.
    ~CallStats() {
        if (!active) return;
        const std::int64_t now = steady_now_ns();
        const double ms = static_cast<double>(now - start) / 1000000.0;
        VertexDecodeStats& st = vertex_decode_stats().record(word);
        st.runs += 1;
        st.vertices += count;
        st.bytes += static_cast<std::uint64_t>(count) * stride;
        if (skinned) st.skinned += 1;
        if (fast_alone) {
            st.fast += 1;
            st.fast_ms += ms;
        } else {
            st.general += 1;
            st.general_ms += ms;
            // The reasons may overlap: a morphed run without a host pointer counts under both.
            // forced_fallback means that none of the three applied, which includes every such run
            // in check mode, where fast_alone stays false.
            if (morph) st.morph_fallback += 1;
            if (!host) st.pointer_fallback += 1;
            if (!position) st.no_position += 1;
            if (host && !morph && position) st.forced_fallback += 1;
        }
        // Must come last, because it may clear the table and leave `st` dangling.
        report_vertex_decode_window(now);
    }
};

}  // namespace

VertexFormat vertex_format(std::uint32_t vertex_type) { return layout_of(vertex_type).format; }

std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool trace_vertex_decode() { return switches().trace; }

DecodeCheckCounts decode_check_counts() {
    return {check_counts().compared, check_counts().differing};
}

VertexDecodeTable& vertex_decode_stats() {
    // The host decoder's timing statistics for the performance report: not guest state.
    static VertexDecodeTable table = [] {
        VertexDecodeTable t;
        t.window_start_ns = steady_now_ns();
        // Slots start at 0, a value next_stamp never hands out, so a fresh slot cannot pass for
        // one already marked.
        t.stamps.assign(65536, 0);
        return t;
    }();
    return table;
}

VertexDecodeStats& VertexDecodeTable::record(std::uint32_t vertex_type) {
    // Known words are looked up before the limit is tested, so they keep their own records when
    // the table is full. The overflow record comes on top of the 128.
    auto it = entries.find(vertex_type);
    if (it != entries.end()) return it->second;
    if (entries.size() >= kMaxWords) return entries[kOverflowWord];
    return entries[vertex_type];
}

std::uint32_t VertexDecodeTable::next_stamp() {
    // After the 32-bit counter wraps, old marks could equal new stamps, so all slots are cleared
    // and counting restarts at 1.
    if (++stamp == 0) {
        stamps.assign(stamps.size(), 0);
        stamp = 1;
    }
    return stamp;
}

void report_vertex_decode_window(std::int64_t now_ns) {
    VertexDecodeTable& t = vertex_decode_stats();
    const double seconds = static_cast<double>(now_ns - t.window_start_ns) / 1e9;
    // Tested only when a traced decode ends, so a window can last much longer than a second; the
    // printed length is the real one.
    if (seconds < 1.0) return;
    t.windows += 1;
    const auto window = static_cast<unsigned long long>(t.windows);
    std::printf(
        "[vertex-decode] window=%llu seconds=%.3f (totals, not per-frame; check mode includes "
        "both decoders)\n",
        window, seconds);
    for (const auto& [word, s] : t.entries) {
        using ull = unsigned long long;
        std::printf(
            "[vertex-format] window=%llu type=0x%08x ms=%.3f fast_ms=%.3f general_ms=%.3f "
            "runs=%llu vertices=%llu bytes=%llu fast=%llu general=%llu skinned=%llu "
            "morph_fallback=%llu pointer_fallback=%llu forced_fallback=%llu no_position=%llu "
            "indexed=%llu span=%llu unique=%llu unused=%llu unknown_unique=%llu max_span=%llu\n",
            window, word, s.fast_ms + s.general_ms, s.fast_ms, s.general_ms, ull(s.runs),
            ull(s.vertices), ull(s.bytes), ull(s.fast), ull(s.general), ull(s.skinned),
            ull(s.morph_fallback), ull(s.pointer_fallback), ull(s.forced_fallback),
            ull(s.no_position), ull(s.indexed), ull(s.span), ull(s.unique), ull(s.unused),
            ull(s.unknown_unique), ull(s.max_span));
    }
    std::fflush(stdout);
    t.entries.clear();
    t.window_start_ns = now_ns;
}

std::uint32_t decode_vertices(const quorvex::GuestMemory& memory, std::uint32_t address,
                              std::uint32_t vertex_type, std::uint32_t count,
                              std::vector<Vertex>& out, const float* bones) {
    const Layout l = layout_of(vertex_type);
    // Must precede the test for count 0: a word without components leaves `out` as it was, while
    // an empty run of a valid word clears it.
    if (l.stride == 0) return 0;
    if (count == 0) {
        out.clear();
        return l.stride;
    }
    const Switches& sw = switches();
    CallStats stats;
    if (sw.trace) {
        stats.active = true;
        stats.start = steady_now_ns();
        stats.word = vertex_type;
        stats.count = count;
        stats.stride = l.stride;
    }
    // 64 bits: count × stride of a wild count must not wrap into a small mapped range.
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * l.stride;
    const std::uint8_t* host = memory.raw_pointer(address, bytes);
    // Through-mode vertices and calls without matrices keep their stored positions, even if the
    // word carries weights.
    const bool skinning = l.weight_format != 0 && bones != nullptr && !l.through;
    const bool morph = l.morph_count > 1;
    const bool position = l.position_format != 0;
    stats.skinned = skinning;
    stats.host = host != nullptr;
    stats.morph = morph;
    stats.position = position;

    FastVertexDecoder fast = nullptr;
    // Weight format 1, normal 2 and position 3 select entry 16 + 8 + 3 = 27.
    if (host && !morph && position)
        fast = fast_vertex_decoders[l.weight_format * 16 + l.normal_format * 4 + l.position_format];
    // Check mode overrides the switches that turn the specialised decoder off, since it needs both
    // results.
    const bool run_fast =
        fast != nullptr && ((!sw.no_fast && !perf_alternate_off("decode")) || sw.check);
    if (run_fast) {
        // The decoder writes by index, so `out` must have its full size first. Older records may
        // remain in it, as absent components are written with their defaults too.
        out.resize(count);
        const FastDecodeLayout fl{l.uv_format,
                                  l.color_format,
                                  l.weight_count,
                                  l.format.weight_offset,
                                  l.format.uv_offset,
                                  l.format.color_offset,
                                  l.format.normal_offset,
                                  l.format.position_offset,
                                  l.stride,
                                  l.through,
                                  skinning};
        fast(host, count, fl, out.data(), bones);
        if (!sw.check) {
            stats.fast_alone = true;
            return l.stride;
        }
        // Copied before `out` is cleared for the general decoder.
        check_counts().fast_records = out;
    }

    out.clear();
    // A range that is not mapped as a whole raises part-way: reserve only what certainly fits.
    if (host) out.reserve(count);
    if (host)
        decode_general(Source<true>{host, memory}, l, address, count, out, bones, skinning);
    else
        decode_general(Source<false>{host, memory}, l, address, count, out, bones, skinning);

    if (run_fast) {
        CheckCounts& c = check_counts();
        c.compared += 1;
        // Sizes are compared first, which keeps memcmp within both arrays. The comparison is of
        // bits, so +0 against -0 counts as a difference.
        const bool differs =
            c.fast_records.size() != out.size() ||
            std::memcmp(c.fast_records.data(), out.data(), out.size() * sizeof(Vertex)) != 0;
        // The count goes up for every difference, but only the first 20 are printed.
        if (differs && ++c.differing <= 20)
            std::printf("[decode-check] vertex type 0x%x differs over %zu vertices\n", vertex_type,
                        out.size());
        if (c.compared % 100000 == 0) {
            std::printf("[decode-check] %llu runs compared, %llu differed\n",
                        static_cast<unsigned long long>(c.compared),
                        static_cast<unsigned long long>(c.differing));
            std::fflush(stdout);
        }
    }
    return l.stride;
}

}  // namespace varnel::gpu
