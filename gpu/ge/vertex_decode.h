#pragma once
// The GE vertex-type word, the layout of one vertex and the general (reference) vertex decoder,
// with the per-type decode statistics of the vertex-decode trace.

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "gpu/ge/draw_call.h"

namespace quorvex {
class GuestMemory;
}

namespace varnel::gpu {

// Offsets are -1 for an absent component; `stride` excludes the morph factor.
struct VertexFormat {
    std::int32_t stride = 0;
    std::int32_t weight_offset = -1;
    std::int32_t uv_offset = -1;
    std::int32_t color_offset = -1;
    std::int32_t normal_offset = -1;
    std::int32_t position_offset = -1;
};

VertexFormat vertex_format(std::uint32_t vertex_type);

// What a specialised decoder needs of the word for one call.
struct FastDecodeLayout {
    std::uint32_t uv_format = 0;
    std::uint32_t color_format = 0;
    std::uint32_t weight_count = 1;
    std::int32_t weight_offset = -1;
    std::int32_t uv_offset = -1;
    std::int32_t color_offset = -1;
    std::int32_t normal_offset = -1;
    std::int32_t position_offset = -1;
    std::uint32_t stride = 0;
    bool through = false;
    bool skinning = false;
};

using FastVertexDecoder = void (*)(const std::uint8_t* source, std::uint32_t count,
                                   const FastDecodeLayout& layout, Vertex* out, const float* bones);

// Indexed by weight format * 16 + normal format * 4 + position format; the entries without a
// position are empty. Writable only so that a test can plant a faulty member for the check mode.
extern std::array<FastVertexDecoder, 64> fast_vertex_decoders;

// False when SKRQ_NO_SIMD_SKINNING is set: the fast decoders then skin with scalar arithmetic.
bool simd_skinning_enabled();

// Decodes `count` vertices at `address` into `out` and answers the stride (morph copies
// included), or 0 for a word that describes no vertex (then `out` is untouched). Count 0 reads
// nothing and empties `out`. Unmapped elements raise quorvex::Error with the records decoded
// so far left in `out`.
std::uint32_t decode_vertices(const quorvex::GuestMemory& memory, std::uint32_t address,
                              std::uint32_t vertex_type, std::uint32_t count,
                              std::vector<Vertex>& out, const float* bones);

struct VertexDecodeStats {
    std::uint64_t runs = 0;
    std::uint64_t vertices = 0;
    std::uint64_t bytes = 0;
    std::uint64_t fast = 0;
    std::uint64_t general = 0;
    std::uint64_t skinned = 0;
    std::uint64_t morph_fallback = 0;
    std::uint64_t pointer_fallback = 0;
    std::uint64_t forced_fallback = 0;
    std::uint64_t no_position = 0;
    std::uint64_t indexed = 0;
    std::uint64_t span = 0;
    std::uint64_t unique = 0;
    std::uint64_t unused = 0;
    std::uint64_t unknown_unique = 0;
    std::uint64_t max_span = 0;
    double fast_ms = 0;
    double general_ms = 0;
};

struct VertexDecodeTable {
    static constexpr std::size_t kMaxWords = 128;
    static constexpr std::uint32_t kOverflowWord = 0xFFFFFFFF;

    std::map<std::uint32_t, VertexDecodeStats> entries;
    std::int64_t window_start_ns = 0;
    std::uint64_t windows = 0;
    std::vector<std::uint32_t> stamps;
    std::uint32_t stamp = 0;

    // The word's record; once the window holds kMaxWords words, new words share kOverflowWord.
    VertexDecodeStats& record(std::uint32_t vertex_type);
    // Starts a fresh stamp for counting the distinct indices of one draw.
    std::uint32_t next_stamp();
};

bool trace_vertex_decode();

// Runs compared by the check mode (SKRQ_CHECK_DECODE) and how many of them differed.
struct DecodeCheckCounts {
    std::uint64_t compared = 0;
    std::uint64_t differing = 0;
};
DecodeCheckCounts decode_check_counts();
VertexDecodeTable& vertex_decode_stats();
// Prints and empties the table when at least one second has passed since the window opened.
void report_vertex_decode_window(std::int64_t now_ns);

// The steady clock in nanoseconds, the clock of the decode windows.
std::int64_t steady_now_ns();

}  // namespace varnel::gpu
