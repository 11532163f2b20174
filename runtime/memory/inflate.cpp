/*
 * Decodes a raw DEFLATE stream read from guest memory and writes the result back to guest memory.
 * Each call makes one Inflater, whose decode_stream reads block headers and passes the body to
 * stored_block or, once its tables exist, to huffman_block. They share one bit buffer and one
 * output counter, so a match may reach back into earlier blocks. The mapped extents of input and
 * output are measured up front, which lets the loops compare counters instead of probing memory.
 * The first status other than kInflateDone ends the run.
 */
#include "runtime/memory/inflate.h"

#include <algorithm>
#include <array>

#include "runtime/memory/memory.h"

namespace quorvex {

namespace {

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kMaxLitLenCodes = 286;  // HLIT may say 288; 286 and 287 never occur
constexpr unsigned kEndOfBlock = 256;

// Base lengths and extra bits of the length symbols 257..285, then of the distance symbols 0..29.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Symbol 4 has base 5 and one extra bit, so it covers distances 5 and 6; symbol 29 with 13 extra
// bits reaches 24577 + 8191 = 32768, the largest distance of the format.
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the code-length code's lengths.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr std::array<std::uint8_t, 256> make_byte_reversal() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (unsigned b = 0; b < 8; ++b)
            if (i & (1u << b)) r |= 0x80u >> b;
        table[i] = static_cast<std::uint8_t>(r);
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> kByteReversal = make_byte_reversal();

// The stream sends Huffman codes most significant bit first into a least-significant-first bit
// stream, so tables are indexed by the reversed code.
constexpr std::uint32_t reverse_code(std::uint32_t code, unsigned length) {
    // Both bytes are reversed and swapped, which reverses 16 bits, and the shift drops the unused
    // ones. Code 110 of length 3 becomes 0x6000, then 0x6000 >> 13 = 011. The length must be 1 to
    // 16.
    const std::uint32_t r16 =
        (std::uint32_t{kByteReversal[code & 0xFF]} << 8) | kByteReversal[(code >> 8) & 0xFF];
    return r16 >> (16 - length);
}

// A two-level decoding table. An entry holds the code length in bits 0-4 (0: no code), a link
// flag in bit 5 with the sub-table's index width in bits 8-15, and the symbol or the sub-table's
// offset in bits 16-31. A zero entry is a bit pattern that is no code.
constexpr std::uint32_t kLinkFlag = 0x20;

// Codes of at most PrimaryBits bits are found with one array read, longer ones with a second read
// in a sub-table. The entries are not set on construction, so lookup has meaning only after a
// build that returned true.
template <unsigned PrimaryBits, unsigned MaxSymbols>
class HuffmanTable {
public:
    static constexpr std::uint32_t kPrimaryMask = (1u << PrimaryBits) - 1;

    // False for an over-subscribed set of lengths; an incomplete set is accepted and leaves
    // the unused patterns without a code.
    bool build(const std::uint8_t* lengths, unsigned symbols) {
        std::array<std::uint16_t, kMaxCodeBits + 1> count{};
        for (unsigned s = 0; s < symbols; ++s) ++count[lengths[s]];
        // Length 0 marks a symbol without a code. Left in, its count would shift the first code of
        // length 1 away from 0.
        count[0] = 0;
        // The number of codes still free at the current length: it doubles with each further bit
        // and drops by the codes used. Three codes of length 1 give 2 - 3 = -1, which is
        // over-subscribed.
        int left = 1;
        for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
            left = (left << 1) - count[len];
            if (left < 0) return false;
        }
        std::array<std::uint32_t, kMaxCodeBits + 1> next{};
        std::uint32_t code = 0;
        for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
            // The first code of a length follows the last one of the length before, with a 0 bit
            // appended. Counts of 1, 1 and 2 for lengths 1 to 3 give first codes 0, 10 and 110.
            code = (code + count[len - 1]) << 1;
            next[len] = code;
        }

        // Clears the primary part here and each sub-table when it is allotted below, so a rebuild
        // leaves no reachable entry of the previous code and need not wipe the whole array.
        std::fill_n(entries.begin(), 1u << PrimaryBits, 0u);
        std::array<std::uint32_t, MaxSymbols> reversed{};
        bool any_long = false;
        if constexpr (PrimaryBits < kMaxCodeBits) {
            std::array<std::uint8_t, 1u << PrimaryBits> longest{};
            for (unsigned s = 0; s < symbols; ++s) {
                const unsigned len = lengths[s];
                if (len == 0) continue;
                reversed[s] = reverse_code(next[len]++, len);
                if (len > PrimaryBits) {
                    auto& l = longest[reversed[s] & kPrimaryMask];
                    l = std::max<std::uint8_t>(l, static_cast<std::uint8_t>(len));
                    any_long = true;
                }
            }
            if (any_long) {
                std::uint32_t offset = 1u << PrimaryBits;
                for (std::uint32_t prefix = 0; prefix <= kPrimaryMask; ++prefix) {
                    if (longest[prefix] == 0) continue;
                    // A longest code of 13 bits under a 10-bit primary index gets 3 index bits and
                    // 8 entries. The largest capacity in use is 1024 + 288 * 32 = 10240, so an
                    // offset fits the upper 16 bits.
                    const unsigned sub_bits = longest[prefix] - PrimaryBits;
                    entries[prefix] = (offset << 16) | (sub_bits << 8) | kLinkFlag;
                    std::fill_n(entries.begin() + offset, 1u << sub_bits, 0u);
                    offset += 1u << sub_bits;
                }
            }
        } else {
            for (unsigned s = 0; s < symbols; ++s)
                if (lengths[s] != 0) reversed[s] = reverse_code(next[lengths[s]]++, lengths[s]);
        }

        for (unsigned s = 0; s < symbols; ++s) {
            const unsigned len = lengths[s];
            if (len == 0) continue;
            const std::uint32_t entry = (s << 16) | len;
            const std::uint32_t rev = reversed[s];
            if (len <= PrimaryBits) {
                // The bits above a short code belong to whatever follows it, so the entry is
                // repeated for each value of them. Reversed code 011 of length 3 in a 7-bit table
                // fills 3, 11, 19 and so on, 16 entries.
                for (std::uint32_t i = rev; i <= kPrimaryMask; i += 1u << len) entries[i] = entry;
            } else {
                const std::uint32_t link = entries[rev & kPrimaryMask];
                const std::uint32_t offset = link >> 16;
                const std::uint32_t size = 1u << ((link >> 8) & 0xFF);
                for (std::uint32_t i = rev >> PrimaryBits; i < size; i += 1u << (len - PrimaryBits))
                    entries[offset + i] = entry;
            }
        }
        return true;
    }

    // The entry for the low bits of the bit buffer (missing bits read as 0).
    std::uint32_t lookup(std::uint64_t bits) const {
        std::uint32_t entry = entries[bits & kPrimaryMask];
        if (entry & kLinkFlag) [[unlikely]] {
            const std::uint32_t mask = (1u << ((entry >> 8) & 0xFF)) - 1;
            entry = entries[(entry >> 16) + ((bits >> PrimaryBits) & mask)];
        }
        return entry;
    }

private:
    // Each code longer than the primary width needs at most one sub-table of up to
    // 2^(15 - PrimaryBits) entries.
    static constexpr std::size_t kCapacity =
        (std::size_t{1} << PrimaryBits) +
        (PrimaryBits < kMaxCodeBits ? MaxSymbols * (std::size_t{1} << (kMaxCodeBits - PrimaryBits))
                                    : 0);
    std::array<std::uint32_t, kCapacity> entries;
};

using LitLenTable = HuffmanTable<10, 288>;
using DistanceTable = HuffmanTable<8, 32>;
using CodeLengthTable = HuffmanTable<7, 19>;

// Bytes mapped from address on: the largest n for which [address, address + n) lies in one
// mapped region. Per-byte tests of contains give the same first failing byte, because no two
// mapped regions touch.
std::uint64_t mapped_extent(const GuestMemory& memory, std::uint32_t address) {
    std::uint64_t lo = 0;
    std::uint64_t hi = 0xFFFFFFFFu;
    while (lo < hi) {
        // Rounded up so that the range shrinks: with lo 4 and hi 5, a mid of 4 would set lo to 4
        // again and loop forever.
        const std::uint64_t mid = lo + (hi - lo + 1) / 2;
        if (memory.contains(address, mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

class Inflater {
public:
    // Clamping the capacity to the mapped extent turns both limits into one comparison: a capacity
    // of 0x1000 with 0x800 bytes mapped ends the output at 0x800 with kInflateOutputFull.
    Inflater(GuestMemory& memory, std::uint32_t destination, std::uint32_t capacity,
             std::uint32_t source)
        : memory_(memory),
          view_(memory.aot_fast_view()),
          destination_(destination),
          source_(source),
          out_limit_(static_cast<std::uint32_t>(
              std::min<std::uint64_t>(capacity, mapped_extent(memory, destination)))),
          // An input index of 0xFFFFFFFF also ends the input.
          in_limit_(std::min<std::uint64_t>(mapped_extent(memory, source), 0xFFFFFFFFu)) {}

    RawDeflateResult run() {
        const std::uint8_t status = decode_stream();
        // Bytes taken include those still waiting in the buffer, so the unread bits are
        // subtracted: 8 bytes taken with 50 bits left are 14 bits read, which rounds up to 2 bytes
        // consumed.
        const std::uint64_t bits_read = taken_ * 8 - count_;
        return {status, produced_, static_cast<std::uint32_t>((bits_read + 7) / 8)};
    }

private:
    // Keeps at least 57 bits buffered while input lasts; bytes past the end are never taken.
    void refill() {
        // At 56 bits or fewer a whole byte still fits the 64-bit buffer. The bits from count_ up
        // are 0, so the new byte can be or-ed in.
        while (count_ <= 56 && taken_ < in_limit_) {
            bits_ |= std::uint64_t{view_.aot_load8(source_ + static_cast<std::uint32_t>(taken_))}
                     << count_;
            ++taken_;
            count_ += 8;
        }
    }
    // Refills only when short, so a false result means that the input has ended. n must not exceed
    // 57, the level a refill reaches while input lasts.
    bool have(unsigned n) {
        if (count_ < n) refill();
        return count_ >= n;
    }
    // Callers have checked have(n).
    std::uint32_t take(unsigned n) {
        const std::uint32_t value =
            static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
        bits_ >>= n;
        count_ -= n;
        return value;
    }
    // A symbol, or -1 for a pattern that is no code or input that ends inside it.
    template <typename Table>
    int decode(const Table& table) {
        if (count_ < kMaxCodeBits) refill();
        const std::uint32_t entry = table.lookup(bits_);
        const unsigned len = entry & 0x1F;
        // Near the end of input the lookup sees zeros in place of missing bits and may match a
        // code; a length beyond count_ exposes that.
        if (len == 0 || len > count_) return -1;
        bits_ >>= len;
        count_ -= len;
        return static_cast<int>(entry >> 16);
    }

    std::uint8_t decode_stream() {
        bool fixed_built = false;
        for (;;) {
            if (!have(3)) return kInflateBadInput;
            const bool final_block = take(1) != 0;
            const std::uint32_t type = take(2);
            std::uint8_t status;
            if (type == 0) {
                status = stored_block();
            } else if (type == 1) {
                if (!fixed_built) {
                    build_fixed_tables();
                    fixed_built = true;
                }
                status = huffman_block();
                // A later dynamic block overwrites the tables.
            } else if (type == 2) {
                fixed_built = false;
                status = dynamic_tables();
                if (status == kInflateDone) status = huffman_block();
            } else {
                return kInflateBadInput;
            }
            if (status != kInflateDone) return status;
            if (final_block) return kInflateDone;
        }
    }

    std::uint8_t stored_block() {
        // Refills add whole bytes, so the remainder is the unread part of the current byte, which
        // a stored block skips. With 45 bits buffered, 5 are dropped.
        const unsigned skip = count_ % 8;
        bits_ >>= skip;
        count_ -= skip;
        if (!have(32)) return kInflateBadInput;
        const std::uint32_t len = take(16);
        const std::uint32_t nlen = take(16);
        if (len + nlen != 0xFFFF) return kInflateBadInput;
        // produced_ stays at or below out_limit_, so the difference cannot wrap. A stored block
        // that does not fit writes none of its bytes.
        if (len > out_limit_ - produced_) return kInflateOutputFull;
        for (std::uint32_t i = 0; i < len; ++i) {
            std::uint8_t byte;
            // Bytes already in the bit buffer precede those still in memory, so they go first. The
            // count is a multiple of 8 here, so the buffer runs down to exactly 0 before the
            // direct reads begin.
            if (count_ >= 8) {
                byte = static_cast<std::uint8_t>(take(8));
            } else {
                if (taken_ >= in_limit_) return kInflateBadInput;
                byte = view_.aot_load8(source_ + static_cast<std::uint32_t>(taken_));
                ++taken_;
            }
            view_.aot_store8(destination_ + produced_, byte);
            ++produced_;
        }
        return kInflateDone;
    }

    void build_fixed_tables() {
        std::array<std::uint8_t, 288> lengths{};
        std::fill(lengths.begin(), lengths.begin() + 144, 8);
        std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
        std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
        std::fill(lengths.begin() + 280, lengths.end(), 8);
        // The fixed lengths form a complete code, as do 32 distance codes of 5 bits, so build
        // cannot fail and its result is not tested.
        litlen_.build(lengths.data(), 288);
        // Symbols 30 and 31 have codes but are refused when they occur.
        std::fill_n(lengths.begin(), 32, 5);
        distance_.build(lengths.data(), 32);
    }

    std::uint8_t dynamic_tables() {
        if (!have(14)) return kInflateBadInput;
        const unsigned hlit = take(5) + 257;
        const unsigned hdist = take(5) + 1;
        const unsigned hclen = take(4) + 4;
        if (hlit > kMaxLitLenCodes) return kInflateBadInput;

        std::array<std::uint8_t, 19> cl_lengths{};
        for (unsigned i = 0; i < hclen; ++i) {
            if (!have(3)) return kInflateBadInput;
            cl_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(take(3));
        }
        if (!code_lengths_.build(cl_lengths.data(), 19)) return kInflateBadInput;

        std::array<std::uint8_t, 288 + 32> lengths{};
        // Both sets of lengths are one sequence, and a repeat may run from the first into the
        // second, so they are decoded into one array and split afterwards. At most 286 + 32 = 318
        // of its 320 places are used.
        const unsigned total = hlit + hdist;
        unsigned n = 0;
        while (n < total) {
            const int symbol = decode(code_lengths_);
            if (symbol < 0) return kInflateBadInput;
            if (symbol < 16) {
                lengths[n++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t value = 0;
            unsigned repeat;
            if (symbol == 16) {
                if (n == 0) return kInflateBadInput;
                value = lengths[n - 1];
                if (!have(2)) return kInflateBadInput;
                repeat = 3 + take(2);
            } else if (symbol == 17) {
                if (!have(3)) return kInflateBadInput;
                repeat = 3 + take(3);
            } else {
                if (!have(7)) return kInflateBadInput;
                repeat = 11 + take(7);
            }
            if (repeat > total - n) return kInflateBadInput;
            std::fill_n(lengths.begin() + n, repeat, value);
            n += repeat;
        }
        if (lengths[kEndOfBlock] == 0) return kInflateBadInput;
        if (!litlen_.build(lengths.data(), hlit)) return kInflateBadInput;
        // The distance lengths may all be 0 for a block of literals; a match in it then fails in
        // decode.
        if (!distance_.build(lengths.data() + hlit, hdist)) return kInflateBadInput;
        return kInflateDone;
    }

    std::uint8_t huffman_block() {
        for (;;) {
            // The longest match takes 15 + 5 + 15 + 13 = 48 bits, so one refill here serves a
            // whole round, and the later tests refill only when the input is running out.
            if (count_ < 48) refill();
            const int symbol = decode(litlen_);
            if (symbol < 0) return kInflateBadInput;
            if (symbol < 256) {
                if (produced_ >= out_limit_) return kInflateOutputFull;
                view_.aot_store8(destination_ + produced_, static_cast<std::uint8_t>(symbol));
                ++produced_;
                continue;
            }
            if (symbol == kEndOfBlock) return kInflateDone;
            const unsigned length_index = static_cast<unsigned>(symbol) - 257;
            if (length_index >= kLengthBase.size()) return kInflateBadInput;
            const unsigned length_extra = kLengthExtra[length_index];
            if (!have(length_extra)) return kInflateBadInput;
            const std::uint32_t length = kLengthBase[length_index] + take(length_extra);

            const int distance_symbol = decode(distance_);
            if (distance_symbol < 0 || distance_symbol >= static_cast<int>(kDistanceBase.size()))
                return kInflateBadInput;
            const unsigned distance_extra = kDistanceExtra[distance_symbol];
            if (!have(distance_extra)) return kInflateBadInput;
            const std::uint32_t distance = kDistanceBase[distance_symbol] + take(distance_extra);

            if (distance > produced_) return kInflateBadInput;
            if (length > out_limit_ - produced_) return kInflateOutputFull;
            const std::uint32_t at = destination_ + produced_;
            // The ranges may overlap: distance 1 and length 5 repeat the last byte five times.
            memory_.aot_copy_lz_match(at, at - distance, length);
            produced_ += length;
        }
    }

    GuestMemory& memory_;
    const AotFastView view_;
    const std::uint32_t destination_;
    const std::uint32_t source_;
    const std::uint32_t out_limit_;
    const std::uint64_t in_limit_;

    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
    std::uint64_t taken_ = 0;
    std::uint32_t produced_ = 0;

    LitLenTable litlen_;
    DistanceTable distance_;
    CodeLengthTable code_lengths_;
};

}  // namespace

RawDeflateResult inflate_raw_deflate(GuestMemory& memory, std::uint32_t destination,
                                     std::uint32_t capacity, std::uint32_t source) {
    // The decoder lives on the host stack, and its tables take about 76 KiB of it.
    Inflater inflater(memory, destination, capacity, source);
    return inflater.run();
}

}  // namespace quorvex
