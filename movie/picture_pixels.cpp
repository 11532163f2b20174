#include "movie/picture_pixels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "runtime/base/error.h"

namespace varnel::movie {
namespace {

constexpr std::uint32_t kPixelMode8888 = 3;

std::uint32_t clamp_channel(std::int32_t value) {
    return static_cast<std::uint32_t>(std::min(std::max(value, 0), 255));
}

std::uint16_t pack_565(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | (p[0] >> 3));
}
std::uint16_t pack_5551(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(0x8000 | (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3));
}
std::uint16_t pack_4444(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(0xF000 | (p[2] >> 4) << 8 | (p[1] >> 4) << 4 | (p[0] >> 4));
}

using Pack16 = std::uint16_t (*)(const std::uint8_t*);
constexpr Pack16 kPack16[] = {&pack_565, &pack_5551, &pack_4444};

// Packs `count` R, G, B, A pixels into 16-bit little-endian ones, in place (the packed bytes
// never overtake the ones still to be read).
void pack_row(std::uint8_t* pixels, std::size_t count, Pack16 pack) {
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint16_t value = pack(pixels + 4 * x);
        pixels[2 * x] = static_cast<std::uint8_t>(value);
        pixels[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
    }
}

// The picture has every sample its size promises.
bool planes_complete(const Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    const auto width = static_cast<std::size_t>(picture.width);
    const auto height = static_cast<std::size_t>(picture.height);
    const std::size_t chroma = ((width + 1) >> 1) * ((height + 1) >> 1);
    return picture.y.size() >= width * height && picture.cb.size() >= chroma &&
           picture.cr.size() >= chroma;
}

// Whole-vector integer minimum, maximum and multiply come with AVX2; the baseline x86-64
// instruction set has to emulate them, at several times the cost.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define MOVIE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef MOVIE_VECTOR_CLONES
#define MOVIE_VECTOR_CLONES
#endif

// Converts `count` pixels of one row in plain C++ that the compiler vectorises: the form every
// processor runs, and the one the hand-written kernels finish a row's last pixels with. In
// blocks: first each pixel's chroma terms (two neighbours share their samples), then the pixels
// in one straight loop.
MOVIE_VECTOR_CLONES
void convert_pixels_portable(const std::uint8_t* luma, const std::uint8_t* blue,
                             const std::uint8_t* red, std::size_t count, bool full_range,
                             std::uint8_t* out) {
    // (Y - 16) x 76309 for the studio range, Y x 65536 for the full one.
    const std::int32_t scale = full_range ? 65536 : 76309;
    const std::int32_t offset = full_range ? 0 : 16 * 76309;
    constexpr std::size_t kBlock = 256;
    std::int32_t red_term[kBlock];
    std::int32_t green_term[kBlock];
    std::int32_t blue_term[kBlock];
    for (std::size_t begin = 0; begin < count; begin += kBlock) {
        const std::size_t n = std::min(kBlock, count - begin);
        const std::uint8_t* block_blue = blue + begin / 2;
        const std::uint8_t* block_red = red + begin / 2;
        for (std::size_t j = 0; j < (n + 1) / 2; ++j) {
            const std::int32_t cb = block_blue[j] - 128;
            const std::int32_t cr = block_red[j] - 128;
            red_term[2 * j] = red_term[2 * j + 1] = 91881 * cr;
            green_term[2 * j] = green_term[2 * j + 1] = -22554 * cb - 46802 * cr;
            blue_term[2 * j] = blue_term[2 * j + 1] = 116130 * cb;
        }
        const std::uint8_t* block_luma = luma + begin;
        std::uint8_t* block_out = out + 4 * begin;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t l = block_luma[i] * scale - offset;
            const std::uint32_t pixel = clamp_channel((l + red_term[i]) >> 16) |
                                        clamp_channel((l + green_term[i]) >> 16) << 8 |
                                        clamp_channel((l + blue_term[i]) >> 16) << 16 | 0xFF000000u;
            std::memcpy(block_out + 4 * i, &pixel, 4);
        }
    }
}

// One row, or two that share their chroma samples (rows 2k and 2k + 1 of a picture): the
// vector kernels work out each chroma term once for both.
struct RowSet {
    std::array<const std::uint8_t*, 2> luma{};
    std::array<std::uint8_t*, 2> out{};
    std::size_t rows = 1;
    const std::uint8_t* blue = nullptr;
    const std::uint8_t* red = nullptr;
    std::size_t count = 0;
    bool full_range = false;
};

// The rows' pixels from `from` (a pixel pair's first) on, one at a time.
void convert_rest_portable(const RowSet& set, std::size_t from) {
    if (from >= set.count) return;
    for (std::size_t r = 0; r < set.rows; ++r)
        convert_pixels_portable(set.luma[r] + from, set.blue + from / 2, set.red + from / 2,
                                set.count - from, set.full_range, set.out[r] + 4 * from);
}

#if defined(__x86_64__)
#define MOVIE_HAVE_AVX2_KERNEL 1

// The vector kernels do the same arithmetic on 32 (AVX2) or 64 (AVX-512) pixels at a time in
// 16-bit lanes. Every 16.16 product splits into a high and a low half (each factor is 65536 or
// 131072 times a whole number plus a 16-bit one), so a channel is high(luma) + high(chroma) +
// the carry out of low(luma) + low(chroma), exact to the bit; the saturating byte pack is the
// clamp. Even and odd pixels go in separate vectors so that both meet their shared chroma
// samples in one lane.
//
// One template does the arithmetic for both widths; a lanes type holds the instructions. Its
// functions carry their instruction set, and the two entry points (marked flatten) inline the
// template with everything it calls, so no vector ever crosses a call. The vectors are wrapped
// in structs because a bare vector may not cross a call between functions of different
// instruction sets, not even one that is inlined away.
#define MOVIE_AVX2 __attribute__((target("avx2"))) static inline
#define MOVIE_AVX512 __attribute__((target("avx512bw"))) static inline

// GCC notes the vector structs' calling convention, which never applies once inlined; its
// AVX-512 headers start some results from a deliberately undefined vector, which its flow
// analysis then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The AVX2 instructions. Carries are whole-lane masks from signed compares: a low half with its
// sign bit flipped against one that is flipped and inverted is the unsigned carry test.
struct Avx2Lanes {
    struct V {
        __m256i v;
    };
    using Carry = V;
    static constexpr std::size_t kPixels = 32;

    MOVIE_AVX2 V splat(std::int16_t c) { return {_mm256_set1_epi16(c)}; }
    MOVIE_AVX2 V add(V a, V b) { return {_mm256_add_epi16(a.v, b.v)}; }
    MOVIE_AVX2 V sub(V a, V b) { return {_mm256_sub_epi16(a.v, b.v)}; }
    MOVIE_AVX2 V mulhi(V a, V b) { return {_mm256_mulhi_epi16(a.v, b.v)}; }
    MOVIE_AVX2 V mullo(V a, V b) { return {_mm256_mullo_epi16(a.v, b.v)}; }
    MOVIE_AVX2 V even_bytes(V a) { return {_mm256_and_si256(a.v, _mm256_set1_epi16(0x00FF))}; }
    MOVIE_AVX2 V odd_bytes(V a) { return {_mm256_srli_epi16(a.v, 8)}; }
    MOVIE_AVX2 V luma_low(V low) {
        return {_mm256_xor_si256(low.v, _mm256_set1_epi16(static_cast<std::int16_t>(0x8000)))};
    }
    MOVIE_AVX2 V chroma_low(V low) { return {_mm256_xor_si256(low.v, _mm256_set1_epi16(0x7FFF))}; }
    MOVIE_AVX2 Carry carry(V luma, V chroma) { return {_mm256_cmpgt_epi16(luma.v, chroma.v)}; }
    MOVIE_AVX2 V add_carry(V a, Carry c) { return {_mm256_sub_epi16(a.v, c.v)}; }
    // The byte interleave at the end works within 128-bit halves; taking pixel pairs in this
    // order puts every pixel at its place in the stores.
    MOVIE_AVX2 __m256i pair_order() { return _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7); }
    MOVIE_AVX2 V load_luma(const std::uint8_t* samples) {
        return {_mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples)), pair_order())};
    }
    MOVIE_AVX2 V load_luma(const std::uint8_t* first, const std::uint8_t* second) {
        const __m256i y = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
        return {_mm256_permutevar8x32_epi32(y, pair_order())};
    }
    MOVIE_AVX2 V chroma(__m128i samples) {
        return {_mm256_sub_epi16(
            _mm256_permutevar8x32_epi32(_mm256_cvtepu8_epi16(samples), pair_order()),
            _mm256_set1_epi16(128))};
    }
    MOVIE_AVX2 V load_chroma(const std::uint8_t* samples) {
        return chroma(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples)));
    }
    // Eight samples twice over.
    MOVIE_AVX2 V load_chroma_twice(const std::uint8_t* samples) {
        const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples));
        return chroma(_mm_unpacklo_epi64(c, c));
    }
    MOVIE_AVX2 V pack(V a, V b) { return {_mm256_packus_epi16(a.v, b.v)}; }
    MOVIE_AVX2 V interleave8_low(V a, V b) { return {_mm256_unpacklo_epi8(a.v, b.v)}; }
    MOVIE_AVX2 V interleave8_high(V a, V b) { return {_mm256_unpackhi_epi8(a.v, b.v)}; }
    MOVIE_AVX2 V interleave16_low(V a, V b) { return {_mm256_unpacklo_epi16(a.v, b.v)}; }
    MOVIE_AVX2 V interleave16_high(V a, V b) { return {_mm256_unpackhi_epi16(a.v, b.v)}; }
    MOVIE_AVX2 V interleave32_low(V a, V b) { return {_mm256_unpacklo_epi32(a.v, b.v)}; }
    MOVIE_AVX2 V interleave32_high(V a, V b) { return {_mm256_unpackhi_epi32(a.v, b.v)}; }
    MOVIE_AVX2 void store(std::uint8_t* to, V a) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), a.v);
    }
};

// The AVX-512 instructions: unsigned compares into masks for the carries (no sign flips), and
// twice the registers, so nothing spills.
struct Avx512Lanes {
    struct V {
        __m512i v;
    };
    struct Carry {
        __mmask32 k;
    };
    static constexpr std::size_t kPixels = 64;

    MOVIE_AVX512 V splat(std::int16_t c) { return {_mm512_set1_epi16(c)}; }
    MOVIE_AVX512 V add(V a, V b) { return {_mm512_add_epi16(a.v, b.v)}; }
    MOVIE_AVX512 V sub(V a, V b) { return {_mm512_sub_epi16(a.v, b.v)}; }
    MOVIE_AVX512 V mulhi(V a, V b) { return {_mm512_mulhi_epi16(a.v, b.v)}; }
    MOVIE_AVX512 V mullo(V a, V b) { return {_mm512_mullo_epi16(a.v, b.v)}; }
    MOVIE_AVX512 V even_bytes(V a) { return {_mm512_and_si512(a.v, _mm512_set1_epi16(0x00FF))}; }
    MOVIE_AVX512 V odd_bytes(V a) { return {_mm512_srli_epi16(a.v, 8)}; }
    MOVIE_AVX512 V luma_low(V low) { return low; }
    MOVIE_AVX512 V chroma_low(V low) { return {_mm512_xor_si512(low.v, _mm512_set1_epi16(-1))}; }
    MOVIE_AVX512 Carry carry(V luma, V chroma) {
        return {_mm512_cmpgt_epu16_mask(luma.v, chroma.v)};
    }
    MOVIE_AVX512 V add_carry(V a, Carry c) {
        return {_mm512_mask_add_epi16(a.v, c.k, a.v, _mm512_set1_epi16(1))};
    }
    // Pairs in the order that the interleave within 128-bit quarters puts in place.
    MOVIE_AVX512 __m512i pair_order() {
        return _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    }
    MOVIE_AVX512 V load_luma(const std::uint8_t* samples) {
        return {_mm512_permutexvar_epi32(pair_order(), _mm512_loadu_si512(samples))};
    }
    MOVIE_AVX512 V load_luma(const std::uint8_t* first, const std::uint8_t* second) {
        const __m512i y = _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first))),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second)), 1);
        return {_mm512_permutexvar_epi32(pair_order(), y)};
    }
    MOVIE_AVX512 V chroma(__m256i samples) {
        return {
            _mm512_sub_epi16(_mm512_permutexvar_epi32(pair_order(), _mm512_cvtepu8_epi16(samples)),
                             _mm512_set1_epi16(128))};
    }
    MOVIE_AVX512 V load_chroma(const std::uint8_t* samples) {
        return chroma(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples)));
    }
    // Sixteen samples twice over.
    MOVIE_AVX512 V load_chroma_twice(const std::uint8_t* samples) {
        return chroma(_mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples))));
    }
    MOVIE_AVX512 V pack(V a, V b) { return {_mm512_packus_epi16(a.v, b.v)}; }
    MOVIE_AVX512 V interleave8_low(V a, V b) { return {_mm512_unpacklo_epi8(a.v, b.v)}; }
    MOVIE_AVX512 V interleave8_high(V a, V b) { return {_mm512_unpackhi_epi8(a.v, b.v)}; }
    MOVIE_AVX512 V interleave16_low(V a, V b) { return {_mm512_unpacklo_epi16(a.v, b.v)}; }
    MOVIE_AVX512 V interleave16_high(V a, V b) { return {_mm512_unpackhi_epi16(a.v, b.v)}; }
    MOVIE_AVX512 V interleave32_low(V a, V b) { return {_mm512_unpacklo_epi32(a.v, b.v)}; }
    MOVIE_AVX512 V interleave32_high(V a, V b) { return {_mm512_unpackhi_epi32(a.v, b.v)}; }
    MOVIE_AVX512 void store(std::uint8_t* to, V a) { _mm512_storeu_si512(to, a.v); }
};

// One channel's chroma term in halves; the low half in the form the lanes compare it in.
template <class L>
struct ChromaTerm {
    typename L::V high;
    typename L::V low;
};

template <class L>
struct ChromaTerms {
    ChromaTerm<L> red, green, blue;
};

template <class L>
struct PixelChannels {
    typename L::V red, green, blue;
};

template <class L>
struct LumaConstants {
    typename L::V bias;
    typename L::V factor;  // the luma factor past 65536 (76309 = 65536 + 10773)
    typename L::V opaque;
};

template <class L>
ChromaTerms<L> chroma_terms(typename L::V cb, typename L::V cr) {
    const auto red_factor = L::splat(26345);    // 91881 = 65536 + 26345
    const auto blue_factor = L::splat(-14942);  // 116130 = 131072 - 14942
    const auto green_blue = L::splat(-22554);
    const auto green_red = L::splat(18734);  // -46802 = -65536 + 18734
    ChromaTerms<L> t;
    t.red.high = L::add(cr, L::mulhi(cr, red_factor));
    t.red.low = L::chroma_low(L::mullo(cr, red_factor));
    t.blue.high = L::add(L::add(cb, cb), L::mulhi(cb, blue_factor));
    t.blue.low = L::chroma_low(L::mullo(cb, blue_factor));
    // Green has two products: their low halves carry into the high ones.
    const auto blue_low = L::mullo(cb, green_blue);
    const auto red_low = L::mullo(cr, green_red);
    const auto high = L::add(L::mulhi(cb, green_blue), L::mulhi(cr, green_red));
    t.green.high =
        L::add_carry(L::sub(high, cr), L::carry(L::luma_low(blue_low), L::chroma_low(red_low)));
    t.green.low = L::chroma_low(L::add(blue_low, red_low));
    return t;
}

// A channel from the halves of its luma term, not yet clamped.
template <class L>
typename L::V channel(typename L::V high, typename L::V low, const ChromaTerm<L>& term) {
    return L::add_carry(L::add(high, term.high), L::carry(low, term.low));
}

// The three channels, not yet clamped, of luma samples (0..255 in 16-bit lanes).
template <class L>
PixelChannels<L> pixel_channels(typename L::V samples, const LumaConstants<L>& k,
                                const ChromaTerms<L>& t) {
    const auto l = L::sub(samples, k.bias);
    const auto high = L::add(l, L::mulhi(l, k.factor));
    const auto low = L::luma_low(L::mullo(l, k.factor));
    return {channel(high, low, t.red), channel(high, low, t.green), channel(high, low, t.blue)};
}

// The pixels of `y` (kPixels luma samples in the lanes' pair order) to `first` and, from the
// second half on, `second`: one row's, or the ends of two rows that share their chroma samples.
template <class L>
void convert_step(typename L::V y, std::uint8_t* first, std::uint8_t* second,
                  const ChromaTerms<L>& terms, const LumaConstants<L>& k) {
    const PixelChannels<L> even = pixel_channels(L::even_bytes(y), k, terms);
    const PixelChannels<L> odd = pixel_channels(L::odd_bytes(y), k, terms);

    const auto r = L::pack(even.red, odd.red);
    const auto g = L::pack(even.green, odd.green);
    const auto b = L::pack(even.blue, odd.blue);
    const auto rg_even = L::interleave8_low(r, g);
    const auto rg_odd = L::interleave8_high(r, g);
    const auto ba_even = L::interleave8_low(b, k.opaque);
    const auto ba_odd = L::interleave8_high(b, k.opaque);
    const auto even_low = L::interleave16_low(rg_even, ba_even);
    const auto even_high = L::interleave16_high(rg_even, ba_even);
    const auto odd_low = L::interleave16_low(rg_odd, ba_odd);
    const auto odd_high = L::interleave16_high(rg_odd, ba_odd);
    constexpr std::size_t kBytes = sizeof(typename L::V);
    L::store(first, L::interleave32_low(even_low, odd_low));
    L::store(first + kBytes, L::interleave32_high(even_low, odd_low));
    L::store(second, L::interleave32_low(even_high, odd_high));
    L::store(second + kBytes, L::interleave32_high(even_high, odd_high));
}

// Converts the rows' pixels from `from` (even) on in steps of kPixels and returns where it
// stopped: at the end, or before an odd last pixel, once a step's pixels are left.
template <class L>
std::size_t convert_lanes(const RowSet& set, std::size_t from) {
    constexpr std::size_t kStep = L::kPixels;
    const LumaConstants<L> k{L::splat(set.full_range ? 0 : 16),
                             L::splat(set.full_range ? 0 : 10773), L::splat(-1)};
    if (set.count - from < kStep) return from;
    const auto row_step = [&](std::size_t x, const ChromaTerms<L>& terms) {
        for (std::size_t r = 0; r < set.rows; ++r) {
            std::uint8_t* to = set.out[r] + 4 * x;
            convert_step(L::load_luma(set.luma[r] + x), to, to + 2 * sizeof(typename L::V), terms,
                         k);
        }
    };
    const auto terms_at = [&](std::size_t x) {
        return chroma_terms<L>(L::load_chroma(set.blue + x / 2), L::load_chroma(set.red + x / 2));
    };
    std::size_t x = from;
    for (; set.count - x >= kStep; x += kStep) row_step(x, terms_at(x));
    const std::size_t rest = set.count - x;
    if (rest == 0) return x;
    // The rest of two rows that fits half a step goes in one step: the last half step's pixels
    // of both (reaching back over converted ones, to the same values). Else a row that does not
    // end on a step gets one more that ends at its last pixel pair.
    constexpr std::size_t kHalf = kStep / 2;
    if (set.rows == 2 && rest <= kHalf) {
        const std::size_t at = (set.count - kHalf) & ~std::size_t{1};
        const ChromaTerms<L> terms = chroma_terms<L>(L::load_chroma_twice(set.blue + at / 2),
                                                     L::load_chroma_twice(set.red + at / 2));
        convert_step(L::load_luma(set.luma[0] + at, set.luma[1] + at), set.out[0] + 4 * at,
                     set.out[1] + 4 * at, terms, k);
        return at + kHalf;
    }
    const std::size_t last = (set.count - kStep) & ~std::size_t{1};
    row_step(last, terms_at(last));
    return last + kStep;
}

__attribute__((target("avx2"), flatten)) std::size_t convert_avx2(const RowSet& set,
                                                                  std::size_t from) {
    return convert_lanes<Avx2Lanes>(set, from);
}

__attribute__((target("avx512bw"), flatten)) std::size_t convert_avx512(const RowSet& set,
                                                                        std::size_t from) {
    return convert_lanes<Avx512Lanes>(set, from);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

using RowConverter = void (*)(const RowSet&);

void convert_rows_portable(const RowSet& set) { convert_rest_portable(set, 0); }

#if MOVIE_HAVE_AVX2_KERNEL
// A row's last pixels go to the narrower kernels; every vector step is a whole number of pixel
// pairs, so each rest starts at a pair.
void convert_rows_avx2(const RowSet& set) { convert_rest_portable(set, convert_avx2(set, 0)); }

void convert_rows_avx512(const RowSet& set) {
    convert_rest_portable(set, convert_avx2(set, convert_avx512(set, 0)));
}
#endif

bool kernel_supported(RowKernel kernel) {
    switch (kernel) {
    case RowKernel::automatic:
    case RowKernel::portable: return true;
#if MOVIE_HAVE_AVX2_KERNEL
    case RowKernel::avx2: return __builtin_cpu_supports("avx2");
    case RowKernel::avx512: return __builtin_cpu_supports("avx512bw");
#else
    case RowKernel::avx2:
    case RowKernel::avx512: return false;
#endif
    }
    return false;
}

RowConverter converter_for(RowKernel kernel) {
#if MOVIE_HAVE_AVX2_KERNEL
    if (kernel == RowKernel::automatic) {
        static const RowConverter chosen =
            kernel_supported(RowKernel::avx512) ? &convert_rows_avx512
            : kernel_supported(RowKernel::avx2) ? &convert_rows_avx2
                                                : &convert_rows_portable;
        return chosen;
    }
    if (kernel == RowKernel::avx512 && kernel_supported(kernel)) return &convert_rows_avx512;
    if (kernel == RowKernel::avx2 && kernel_supported(kernel)) return &convert_rows_avx2;
#endif
    (void)kernel;
    return &convert_rows_portable;
}

// Row `row` of a complete picture (0 <= row < height), `count` pixels (at most the width) to
// `out`, and with `second`, row `row + 1` (which must share the chroma row) to there.
RowSet row_set(const Picture& picture, std::int32_t row, std::size_t count, std::uint8_t* out,
               std::uint8_t* second) {
    const auto width = static_cast<std::size_t>(picture.width);
    RowSet set;
    set.count = count;
    set.full_range = picture.full_range;
    const std::size_t chroma_row = ((width + 1) >> 1) * static_cast<std::size_t>(row >> 1);
    set.blue = picture.cb.data() + chroma_row;
    set.red = picture.cr.data() + chroma_row;
    set.luma[0] = picture.y.data() + static_cast<std::size_t>(row) * width;
    set.out[0] = out;
    if (second != nullptr) {
        set.luma[1] = set.luma[0] + width;
        set.out[1] = second;
        set.rows = 2;
    }
    return set;
}

// Rows `row` and, with a second destination, `row + 1` (which must share the chroma row).
void convert_rows_with(RowConverter convert, const Picture& picture, std::int32_t row,
                       std::size_t count, std::span<std::uint8_t> destination,
                       std::span<std::uint8_t> second = {}) {
    if (row < 0 || row >= picture.height || !planes_complete(picture)) return;
    count = std::min({count, static_cast<std::size_t>(picture.width), destination.size() / 4});
    const bool pair =
        !second.empty() && row % 2 == 0 && row + 1 < picture.height && second.size() / 4 >= count;
    convert(row_set(picture, row, count, destination.data(), pair ? second.data() : nullptr));
}

// A complete picture's rows, `count` pixels each, to `out` + row x `pitch` bytes: all of them
// writable host bytes. Row pairs share their chroma terms.
void convert_picture_to(RowConverter convert, const Picture& picture, std::size_t count,
                        std::uint8_t* out, std::size_t pitch) {
    for (std::int32_t row = 0; row < picture.height; row += 2) {
        std::uint8_t* first = out + static_cast<std::size_t>(row) * pitch;
        convert(row_set(picture, row, count, first,
                        row + 1 < picture.height ? first + pitch : nullptr));
    }
}

}  // namespace

bool row_kernel_supported(RowKernel kernel) { return kernel_supported(kernel); }

void convert_picture_row(const Picture& picture, std::int32_t row, std::size_t count,
                         std::span<std::uint8_t> destination) {
    convert_rows_with(converter_for(RowKernel::automatic), picture, row, count, destination);
}

void convert_picture_row(const Picture& picture, std::int32_t row, std::size_t count,
                         std::span<std::uint8_t> destination, RowKernel kernel) {
    convert_rows_with(converter_for(kernel), picture, row, count, destination);
}

void write_picture_pixels(quorvex::GuestMemory& memory, std::uint32_t address, std::uint32_t stride,
                          std::uint32_t mode, const Picture& picture) {
    if (!planes_complete(picture)) return;
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(picture.width), stride);
    const std::uint64_t bytes_per_pixel = mode == kPixelMode8888 ? 4 : 2;
    const std::size_t row_size = count * bytes_per_pixel;
    const Pack16 pack = mode < std::size(kPack16) ? kPack16[mode] : kPack16[0];
    const RowConverter convert = converter_for(RowKernel::automatic);
    const auto row_target = [&](std::int32_t row) {
        return address + std::uint64_t(static_cast<std::uint32_t>(row)) * stride * bytes_per_pixel;
    };
    // Mode-3 rows that lie within one region's backing bytes are converted in place, unless
    // the write watch is on: then every store goes the checked way, where the watch sees it.
    const bool may_go_in_place = mode == kPixelMode8888 && !memory.aot_fast_view().slow_stores;
    const auto in_place = [&](std::uint32_t guest) {
        return may_go_in_place ? memory.raw_pointer(guest, row_size) : nullptr;
    };
    // A picture whole within one region's backing bytes needs no checks of its own a row: it
    // goes in place in one sweep. Rows that follow each other without a gap are noted as one
    // range (the same bytes); with gaps each row is, so bytes between rows stay unreported.
    const std::uint64_t pitch = std::uint64_t{stride} * bytes_per_pixel;
    const std::uint64_t extent =
        (static_cast<std::uint64_t>(picture.height) - 1) * pitch + row_size;
    std::uint8_t* const whole = may_go_in_place && address + extent <= 0x100000000ull
                                    ? memory.raw_pointer(address, extent)
                                    : nullptr;
    if (whole != nullptr) {
        convert_picture_to(convert, picture, count, whole, pitch);
        if (pitch == row_size) {
            memory.note_code_range_write(address, extent);
        } else {
            for (std::int32_t row = 0; row < picture.height; ++row)
                memory.note_code_range_write(static_cast<std::uint32_t>(row_target(row)), row_size);
        }
        return;
    }
    std::vector<std::uint8_t> pixels(8 * count);
    const auto staging = [&](std::size_t i) {
        return std::span<std::uint8_t>(pixels.data() + 4 * count * i, 4 * count);
    };
    for (std::int32_t row = 0; row < picture.height;) {
        const std::uint64_t target = row_target(row);
        // A row past the 32-bit address space is no guest memory; it must not wrap round.
        if (target > 0xFFFFFFFFull)
            throw quorvex::Error("Guest memory access outside PSP RAM/EDRAM: picture row " +
                                 std::to_string(row) + " lies past the 32-bit address space");
        const std::array<std::uint32_t, 2> guest{static_cast<std::uint32_t>(target),
                                                 static_cast<std::uint32_t>(row_target(row + 1))};
        const std::array<std::uint8_t*, 2> direct{in_place(guest[0]), in_place(guest[1])};
        // The next row shares the chroma samples: both are converted at once when they go the
        // same way (a row that fails is then still the last one written).
        const bool pair = row % 2 == 0 && row + 1 < picture.height &&
                          row_target(row + 1) <= 0xFFFFFFFFull &&
                          (direct[0] == nullptr) == (direct[1] == nullptr);
        const std::size_t rows = pair ? 2 : 1;
        if (direct[0] != nullptr) {
            convert_rows_with(
                convert, picture, row, count, {direct[0], row_size},
                pair ? std::span<std::uint8_t>(direct[1], row_size) : std::span<std::uint8_t>());
            for (std::size_t i = 0; i < rows; ++i) memory.note_code_range_write(guest[i], row_size);
        } else {
            convert_rows_with(convert, picture, row, count, staging(0),
                              pair ? staging(1) : std::span<std::uint8_t>());
            for (std::size_t i = 0; i < rows; ++i) {
                if (mode != kPixelMode8888) pack_row(staging(i).data(), count, pack);
                memory.copy_in(guest[i], staging(i).first(row_size));
            }
        }
        row += static_cast<std::int32_t>(rows);
    }
}

}  // namespace varnel::movie
