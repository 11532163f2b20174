// The specialised vertex decoders: one member per (weight, normal, position) format, reading
// through one host pointer. Every member gives exactly the general decoder's records, so the
// arithmetic below keeps its order of operations; the build never fuses a multiply and an add.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "gpu/ge/vertex_decode.h"
#include "platform/byte_order.h"
#include "profile/env.h"

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define SKRQ_HAVE_SSE 1
#else
#define SKRQ_HAVE_SSE 0
#endif

namespace varnel::gpu {

bool simd_skinning_enabled() {
    static const bool enabled = SKRQ_HAVE_SSE && !env_set("NO_SIMD_SKINNING");
    return enabled;
}

namespace {

inline float read_float(const std::uint8_t* p) {
    return std::bit_cast<float>(platform::load_le32(p));
}

// Element `i` of a signed component (normal, position) of a format fixed at build time.
template <unsigned kFormat>
inline float signed_element(const std::uint8_t* p, unsigned i, float scale) {
    if constexpr (kFormat == 1)
        return static_cast<float>(static_cast<std::int8_t>(p[i])) * scale;
    else if constexpr (kFormat == 2)
        return static_cast<float>(static_cast<std::int16_t>(platform::load_le16(p + 2 * i))) *
               scale;
    else
        return read_float(p + 4 * i);
}

template <unsigned kFormat>
inline float weight_element(const std::uint8_t* p, unsigned i) {
    if constexpr (kFormat == 1)
        return static_cast<float>(p[i]) * (1.0f / 128.0f);
    else if constexpr (kFormat == 2)
        return static_cast<float>(platform::load_le16(p + 2 * i)) * (1.0f / 32768.0f);
    else
        return read_float(p + 4 * i);
}

// Whether weight `i` is zero, tested on the stored value: a small integer is zero exactly when
// its scaled value is, so only the weights that add something get converted.
template <unsigned kFormat>
inline bool zero_weight(const std::uint8_t* p, unsigned i) {
    if constexpr (kFormat == 1)
        return p[i] == 0;
    else if constexpr (kFormat == 2)
        return platform::load_le16(p + 2 * i) == 0;
    else
        return (platform::load_le32(p + 4 * i) & 0x7FFFFFFFu) ==
               0;  // +0 and -0, as == 0.0f without DAZ
}

inline float uv_element(const std::uint8_t* p, std::uint32_t format, float scale) {
    switch (format) {
    case 1: return static_cast<float>(p[0]) * scale;
    case 2: return static_cast<float>(platform::load_le16(p)) * scale;
    default: return read_float(p);
    }
}

// Channel expansion by table: x * 255 / 31 and x * 255 / 63, as the general decoder computes.
template <std::uint32_t kMax>
constexpr std::array<std::uint8_t, kMax + 1> expansion() {
    std::array<std::uint8_t, kMax + 1> table{};
    for (std::uint32_t x = 0; x <= kMax; ++x) table[x] = static_cast<std::uint8_t>(x * 255 / kMax);
    return table;
}
constexpr auto kExpand5 = expansion<31>();
constexpr auto kExpand6 = expansion<63>();

inline std::uint32_t vertex_color(const std::uint8_t* p, std::uint32_t format) {
    switch (format) {
    case 4: {
        const std::uint32_t c = platform::load_le16(p);
        return kExpand5[c & 31] | (kExpand6[(c >> 5) & 63] << 8) |
               (std::uint32_t{kExpand5[(c >> 11) & 31]} << 16) | 0xFF000000u;
    }
    case 5: {
        const std::uint32_t c = platform::load_le16(p);
        return kExpand5[c & 31] | (kExpand5[(c >> 5) & 31] << 8) |
               (std::uint32_t{kExpand5[(c >> 10) & 31]} << 16) | ((c & 0x8000) ? 0xFF000000u : 0u);
    }
    case 6: {
        const std::uint32_t c = platform::load_le16(p);
        return ((c & 15) * 17) | (((c >> 4) & 15) * 17 << 8) | (((c >> 8) & 15) * 17 << 16) |
               (((c >> 12) & 15) * 17 << 24);
    }
    case 7: return platform::load_le32(p);
    default: return 0xFFFFFFFF;
    }
}

#if SKRQ_HAVE_SSE
// The vector path stores four lanes at x and four at nx.
static_assert(offsetof(Vertex, w) == offsetof(Vertex, x) + 12);
static_assert(offsetof(Vertex, u) == offsetof(Vertex, nx) + 12);

// Bone matrices as four 4-lane columns: the x, y and z axes and the translation.
struct BoneColumns {
    __m128 c[8][4];
};

inline void fill_columns(BoneColumns& columns, const float* bones, unsigned n) {
    for (unsigned j = 0; j < n; ++j) {
        const float* b = bones + 12 * j;
        columns.c[j][0] = _mm_setr_ps(b[0], b[1], b[2], 0.0f);
        columns.c[j][1] = _mm_setr_ps(b[3], b[4], b[5], 0.0f);
        columns.c[j][2] = _mm_setr_ps(b[6], b[7], b[8], 0.0f);
        columns.c[j][3] = _mm_setr_ps(b[9], b[10], b[11], 0.0f);
    }
}
#endif

// One call's loop with the texture-coordinate and colour formats fixed as well, so that the
// loop body is straight-line code; kColor is 0 for an absent colour.
template <unsigned kWeight, unsigned kNormal, unsigned kPosition, unsigned kUv, unsigned kColor>
void decode_run(const std::uint8_t* source, std::uint32_t count, const FastDecodeLayout& layout,
                Vertex* out, const float* bones) {
    // Locals, not the layout: stores into `out` could otherwise alias it and force reloads.
    const std::size_t stride = layout.stride;
    const bool through = layout.through;
    const bool skinning = kWeight != 0 && layout.skinning;
    const std::int32_t uv_offset = layout.uv_offset, color_offset = layout.color_offset;
    const std::int32_t normal_offset = layout.normal_offset;
    const std::int32_t position_offset = layout.position_offset;
    const std::int32_t weight_offset = layout.weight_offset;
    const float uv_scale = kUv == 1 ? 1.0f / 128.0f : kUv == 2 && !through ? 1.0f / 32768.0f : 1.0f;
    constexpr std::uint32_t uv_size = kUv == 3 ? 4 : kUv;
    float position_scale = 1.0f;
    if (!through) {
        if constexpr (kPosition == 1) position_scale = 1.0f / 128.0f;
        if constexpr (kPosition == 2) position_scale = 1.0f / 32768.0f;
    }
    constexpr float normal_scale = kNormal == 1 ? 1.0f / 128.0f : 1.0f / 32768.0f;

    [[maybe_unused]] const unsigned weights = layout.weight_count < 8 ? layout.weight_count : 8;
    [[maybe_unused]] bool simd = false;
#if SKRQ_HAVE_SSE
    [[maybe_unused]] BoneColumns columns;
#endif
    if constexpr (kWeight != 0) {
#if SKRQ_HAVE_SSE
        if (skinning && simd_skinning_enabled()) {
            simd = true;
            fill_columns(columns, bones, weights);
        }
#endif
    }

    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = source + i * stride;
        float u = 0, v = 0;
        if constexpr (kUv != 0) {
            const std::uint8_t* q = p + uv_offset;
            u = uv_element(q, kUv, uv_scale);
            v = uv_element(q + uv_size, kUv, uv_scale);
        }
        std::uint32_t color = 0xFFFFFFFFu;
        if constexpr (kColor != 0) color = vertex_color(p + color_offset, kColor);
        float nx = 0, ny = 0, nz = 0;
        if constexpr (kNormal != 0) {
            const std::uint8_t* q = p + normal_offset;
            nx = signed_element<kNormal>(q, 0, normal_scale);
            ny = signed_element<kNormal>(q, 1, normal_scale);
            nz = signed_element<kNormal>(q, 2, normal_scale);
        }
        const std::uint8_t* q = p + position_offset;
        float x = signed_element<kPosition>(q, 0, position_scale);
        float y = signed_element<kPosition>(q, 1, position_scale);
        float z;
        if (kPosition == 2 && through)
            z = static_cast<float>(platform::load_le16(q + 4));
        else
            z = signed_element<kPosition>(q, 2, position_scale);

        if constexpr (kWeight != 0) {
            if (skinning) {
                const std::uint8_t* w = p + weight_offset;
#if SKRQ_HAVE_SSE
                if (simd) {
                    const __m128 zero = _mm_setzero_ps();
                    __m128 P = zero, Q = zero;
                    const __m128 X = _mm_set1_ps(x), Y = _mm_set1_ps(y), Z = _mm_set1_ps(z);
                    const __m128 NX = _mm_set1_ps(nx), NY = _mm_set1_ps(ny), NZ = _mm_set1_ps(nz);
                    // Bones counted back from the last one, so that every step addresses its
                    // weight and matrix at a fixed distance from one pointer each.
                    constexpr unsigned kSize = kWeight == 3 ? 4 : kWeight;
                    const std::uint8_t* const w_end = w + weights * kSize;
                    const __m128(*const c_end)[4] = columns.c + weights;
                    const auto add_bone = [&](unsigned back) __attribute__((always_inline)) {
                        const std::uint8_t* const wb = w_end - back * kSize;
                        if (zero_weight<kWeight>(wb, 0)) return;
                        const __m128 K = _mm_set1_ps(weight_element<kWeight>(wb, 0));
                        const __m128* c = *(c_end - back);
                        const __m128 pos = _mm_add_ps(
                            _mm_add_ps(_mm_add_ps(_mm_mul_ps(c[0], X), _mm_mul_ps(c[1], Y)),
                                       _mm_mul_ps(c[2], Z)),
                            c[3]);
                        P = _mm_add_ps(P, _mm_mul_ps(pos, K));
                        const __m128 nor =
                            _mm_add_ps(_mm_add_ps(_mm_mul_ps(c[0], NX), _mm_mul_ps(c[1], NY)),
                                       _mm_mul_ps(c[2], NZ));
                        Q = _mm_add_ps(Q, _mm_mul_ps(nor, K));
                    };
                    // Unrolled, entered at the step for the call's weight count: the bones
                    // still go in ascending order, as the general decoder sums them.
                    switch (weights) {
                    case 8: add_bone(8); [[fallthrough]];
                    case 7: add_bone(7); [[fallthrough]];
                    case 6: add_bone(6); [[fallthrough]];
                    case 5: add_bone(5); [[fallthrough]];
                    case 4: add_bone(4); [[fallthrough]];
                    case 3: add_bone(3); [[fallthrough]];
                    case 2: add_bone(2); [[fallthrough]];
                    case 1: add_bone(1); [[fallthrough]];
                    default: break;
                    }
                    // Whole-register stores straight into the record: x y z w, then nx ny nz u.
                    Vertex& r = out[i];
                    const __m128 zw = _mm_shuffle_ps(P, _mm_set1_ps(1.0f), _MM_SHUFFLE(0, 0, 2, 2));
                    _mm_storeu_ps(&r.x, _mm_shuffle_ps(P, zw, _MM_SHUFFLE(2, 0, 1, 0)));
                    const __m128 zu = _mm_shuffle_ps(Q, _mm_set1_ps(u), _MM_SHUFFLE(0, 0, 2, 2));
                    _mm_storeu_ps(&r.nx, _mm_shuffle_ps(Q, zu, _MM_SHUFFLE(2, 0, 1, 0)));
                    r.v = v;
                    r.color = color;
                    continue;
                } else
#endif
                {
                    float px = +0.0f, py = +0.0f, pz = +0.0f, qx = +0.0f, qy = +0.0f, qz = +0.0f;
                    for (unsigned j = 0; j < weights; ++j) {
                        const float k = weight_element<kWeight>(w, j);
                        if (k == 0.0f) continue;
                        const float* b = bones + 12 * j;
                        px += (((b[0] * x + b[3] * y) + b[6] * z) + b[9]) * k;
                        py += (((b[1] * x + b[4] * y) + b[7] * z) + b[10]) * k;
                        pz += (((b[2] * x + b[5] * y) + b[8] * z) + b[11]) * k;
                        qx += ((b[0] * nx + b[3] * ny) + b[6] * nz) * k;
                        qy += ((b[1] * nx + b[4] * ny) + b[7] * nz) * k;
                        qz += ((b[2] * nx + b[5] * ny) + b[8] * nz) * k;
                    }
                    x = px, y = py, z = pz;
                    nx = qx, ny = qy, nz = qz;
                }
            }
        }
        // Field by field: a record assembled on the stack and copied whole stalls on store
        // forwarding.
        Vertex& r = out[i];
        r.x = x, r.y = y, r.z = z, r.w = 1.0f;
        r.nx = nx, r.ny = ny, r.nz = nz;
        r.u = u, r.v = v;
        r.color = color;
    }
}

// The colour formats that read something; 1-3 read nothing, like an absent colour.
constexpr unsigned kColorKinds[5] = {0, 4, 5, 6, 7};

template <unsigned kWeight, unsigned kNormal, unsigned kPosition, std::size_t... kCase>
constexpr std::array<FastVertexDecoder, 20> make_runs(std::index_sequence<kCase...>) {
    return {&decode_run<kWeight, kNormal, kPosition, kCase / 5, kColorKinds[kCase % 5]>...};
}

template <unsigned kWeight, unsigned kNormal, unsigned kPosition>
void decode_vertices_fast(const std::uint8_t* source, std::uint32_t count,
                          const FastDecodeLayout& layout, Vertex* out, const float* bones) {
    static constexpr auto runs =
        make_runs<kWeight, kNormal, kPosition>(std::make_index_sequence<20>{});
    const std::uint32_t c = layout.color_offset < 0 ? 0 : layout.color_format;
    const unsigned kind = c >= 4 && c <= 7 ? c - 3 : 0;
    const unsigned uv = layout.uv_offset < 0 ? 0 : layout.uv_format & 3;
    runs[uv * 5 + kind](source, count, layout, out, bones);
}

template <unsigned kIndex>
constexpr FastVertexDecoder member() {
    constexpr unsigned w = kIndex / 16, n = (kIndex / 4) % 4, p = kIndex % 4;
    if constexpr (p == 0)
        return nullptr;
    else
        return &decode_vertices_fast<w, n, p>;
}

template <std::size_t... kIndex>
constexpr std::array<FastVertexDecoder, 64> make_table(std::index_sequence<kIndex...>) {
    return {member<kIndex>()...};
}

}  // namespace

constinit std::array<FastVertexDecoder, 64> fast_vertex_decoders =
    make_table(std::make_index_sequence<64>{});

}  // namespace varnel::gpu
