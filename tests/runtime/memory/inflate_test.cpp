// The raw DEFLATE inflater against streams made by zlib (Python, wbits -15) and against
// hand-built streams for the rules on limits, truncation and invalid codes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/memory/inflate.h"
#include "runtime/memory/memory.h"

namespace quorvex {
namespace {

constexpr std::uint32_t kRamSize = 32u << 20;
constexpr std::uint32_t kRamEnd = GuestMemory::kRamBase + kRamSize;
constexpr std::uint32_t kSource = 0x08100000;
constexpr std::uint32_t kDestination = 0x08800000;
constexpr std::uint8_t kFill = 0xA5;

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Fixture {
    std::string name;
    int first_block_type = 0;
    bool literal_only = false;
    Bytes original;
    Bytes stream;
};

const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = [] {
        std::vector<Fixture> list;
        std::ifstream manifest(std::string(INFLATE_FIXTURES) + "/manifest.txt");
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream fields(line);
            Fixture f;
            int literal_only = 0;
            fields >> f.name >> f.first_block_type >> literal_only;
            f.literal_only = literal_only != 0;
            const std::string base = std::string(INFLATE_FIXTURES) + "/" + f.name;
            f.original = read_file(base + ".bin");
            f.stream = read_file(base + ".deflate");
            list.push_back(std::move(f));
        }
        return list;
    }();
    return all;
}

// One guest memory for the whole file: each case fills what it uses.
GuestMemory& memory() {
    static GuestMemory m(kRamSize);
    return m;
}

void place(std::uint32_t address, const Bytes& bytes) { memory().copy_in(address, bytes); }

Bytes guest_bytes(std::uint32_t address, std::uint32_t size) {
    Bytes out(size);
    memory().copy_out(address, out);
    return out;
}

void fill_destination(std::uint32_t address, std::uint32_t size) {
    place(address, Bytes(size, kFill));
}

// --- streams from zlib ---------------------------------------------------------------------------

TEST(InflateZlib, EveryFixtureDecodesWholeWithItsExactLength) {
    ASSERT_GE(fixtures().size(), 30u);
    bool seen_type[3] = {};
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        seen_type[f.first_block_type] = true;
        const std::uint32_t size = static_cast<std::uint32_t>(f.original.size());
        place(kSource, f.stream);
        fill_destination(kDestination, size + 64);
        // Exactly the size, and a larger capacity, give the same result.
        for (std::uint32_t capacity : {size, size + 64}) {
            const RawDeflateResult r =
                inflate_raw_deflate(memory(), kDestination, capacity, kSource);
            EXPECT_EQ(r.status, kInflateDone);
            EXPECT_EQ(r.produced, size);
            EXPECT_EQ(r.consumed, f.stream.size());
            EXPECT_TRUE(guest_bytes(kDestination, size) == f.original);
            EXPECT_EQ(guest_bytes(kDestination + size, 64), Bytes(64, kFill));
        }
    }
    EXPECT_TRUE(seen_type[0] && seen_type[1] && seen_type[2]) << "fixtures miss a block type";
}

// A stream that ends exactly where RAM ends still decodes: no byte past its end is needed.
// Cut short there, it is invalid input, and what came before stays written.
TEST(InflateZlib, StreamAtTheEndOfRamAndCutShortThere) {
    for (const Fixture& f : fixtures()) {
        if (f.stream.size() < 8) continue;
        SCOPED_TRACE(f.name);
        const std::uint32_t size = static_cast<std::uint32_t>(f.original.size());
        place(kRamEnd - static_cast<std::uint32_t>(f.stream.size()), f.stream);
        RawDeflateResult r = inflate_raw_deflate(
            memory(), kDestination, size, kRamEnd - static_cast<std::uint32_t>(f.stream.size()));
        EXPECT_EQ(r.status, kInflateDone);
        EXPECT_EQ(r.produced, size);

        for (std::size_t cut : {std::size_t{1}, std::size_t{5}, f.stream.size() / 2}) {
            const Bytes head(f.stream.begin(), f.stream.end() - static_cast<std::ptrdiff_t>(cut));
            const std::uint32_t at = kRamEnd - static_cast<std::uint32_t>(head.size());
            place(at, head);
            fill_destination(kDestination, size);
            r = inflate_raw_deflate(memory(), kDestination, size, at);
            EXPECT_EQ(r.status, kInflateBadInput) << "cut " << cut;
            EXPECT_LE(r.produced, size);
            EXPECT_LE(r.consumed, head.size());
            EXPECT_TRUE(guest_bytes(kDestination, r.produced) ==
                        Bytes(f.original.begin(), f.original.begin() + r.produced));
        }
    }
}

// A short destination: the output is a prefix of the original, nothing lands past the
// capacity, and a stream of literals alone fills the capacity exactly.
TEST(InflateZlib, ShortDestinationsStopAtTheLimit) {
    for (const Fixture& f : fixtures()) {
        if (f.original.size() < 100) continue;
        SCOPED_TRACE(f.name);
        const std::uint32_t size = static_cast<std::uint32_t>(f.original.size());
        place(kSource, f.stream);
        for (std::uint32_t capacity : {0u, 1u, 99u, size / 3, size - 1}) {
            fill_destination(kDestination, size);
            const RawDeflateResult r =
                inflate_raw_deflate(memory(), kDestination, capacity, kSource);
            EXPECT_EQ(r.status, kInflateOutputFull) << "capacity " << capacity;
            EXPECT_LE(r.produced, capacity);
            EXPECT_LE(r.consumed, f.stream.size());
            if (f.literal_only) {
                EXPECT_EQ(r.produced, capacity);
            }
            EXPECT_TRUE(guest_bytes(kDestination, r.produced) ==
                        Bytes(f.original.begin(), f.original.begin() + r.produced));
            EXPECT_EQ(guest_bytes(kDestination + r.produced, size - r.produced),
                      Bytes(size - r.produced, kFill));
        }
    }
}

// Guest addresses may be any alias of RAM; the destination may run into unmapped memory.
TEST(InflateZlib, AliasesAndADestinationIntoUnmappedMemory) {
    const Fixture& f = *std::find_if(fixtures().begin(), fixtures().end(),
                                     [](const Fixture& x) { return x.name == "dynamic_text"; });
    const std::uint32_t size = static_cast<std::uint32_t>(f.original.size());
    place(kSource, f.stream);
    RawDeflateResult r =
        inflate_raw_deflate(memory(), kDestination | 0x40000000u, size, kSource | 0x80000000u);
    EXPECT_EQ(r.status, kInflateDone);
    EXPECT_TRUE(guest_bytes(kDestination, size) == f.original);

    const std::uint32_t room = 1000;
    r = inflate_raw_deflate(memory(), kRamEnd - room, size, kSource);
    EXPECT_EQ(r.status, kInflateOutputFull);
    EXPECT_LE(r.produced, room);
    EXPECT_GT(r.produced, room - 259);
    EXPECT_TRUE(guest_bytes(kRamEnd - room, r.produced) ==
                Bytes(f.original.begin(), f.original.begin() + r.produced));
}

// --- hand-built streams --------------------------------------------------------------------------

// Bits least significant first; Huffman codes go most significant bit first.
class BitWriter {
public:
    void bits(std::uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) push((value >> i) & 1);
    }
    void code(std::uint32_t code, unsigned length) {
        for (unsigned i = length; i-- > 0;) push((code >> i) & 1);
    }
    void align() {
        while (used_ != 0) push(0);
    }
    void byte(std::uint8_t b) { bits(b, 8); }
    Bytes done() {
        align();
        return out_;
    }

    // Fixed-Huffman symbols.
    void fixed_litlen(unsigned symbol) {
        if (symbol < 144)
            code(0x30 + symbol, 8);
        else if (symbol < 256)
            code(0x190 + symbol - 144, 9);
        else if (symbol < 280)
            code(symbol - 256, 7);
        else
            code(0xC0 + symbol - 280, 8);
    }
    void fixed_distance(unsigned symbol) { code(symbol, 5); }

private:
    void push(unsigned bit) {
        if (used_ == 0) out_.push_back(0);
        out_.back() |= static_cast<std::uint8_t>(bit << used_);
        used_ = (used_ + 1) % 8;
    }
    Bytes out_;
    unsigned used_ = 0;
};

// Canonical codes of a set of lengths (RFC 1951, 3.2.2).
std::vector<std::uint32_t> canonical_codes(const std::vector<unsigned>& lengths) {
    unsigned count[16] = {};
    for (unsigned l : lengths) ++count[l];
    count[0] = 0;
    unsigned next[16] = {};
    unsigned code = 0;
    for (unsigned len = 1; len < 16; ++len) next[len] = code = (code + count[len - 1]) << 1;
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
    return codes;
}

// A dynamic block header whose code-length code gives every symbol 0-18 a 5-bit code equal to
// the symbol (incomplete, which is allowed). `sequence` is the code-length symbols with their
// extra bits as {symbol, extra}.
struct LengthSymbol {
    unsigned symbol;
    unsigned extra = 0;
};
void dynamic_header(BitWriter& w, bool final_block, unsigned hlit, unsigned hdist,
                    const std::vector<LengthSymbol>& sequence) {
    w.bits(final_block ? 1 : 0, 1);
    w.bits(2, 2);
    w.bits(hlit - 257, 5);
    w.bits(hdist - 1, 5);
    w.bits(19 - 4, 4);
    for (unsigned i = 0; i < 19; ++i) w.bits(5, 3);
    for (const LengthSymbol& s : sequence) {
        w.code(s.symbol, 5);
        if (s.symbol == 16) w.bits(s.extra, 2);
        if (s.symbol == 17) w.bits(s.extra, 3);
        if (s.symbol == 18) w.bits(s.extra, 7);
    }
}
std::vector<LengthSymbol> plain_lengths(const std::vector<unsigned>& lengths) {
    std::vector<LengthSymbol> out;
    for (unsigned l : lengths) out.push_back({l});
    return out;
}

Bytes stored_five(bool final_block = true) {
    BitWriter w;
    w.bits(final_block ? 1 : 0, 1);
    w.bits(0, 2);
    w.align();
    for (std::uint8_t b : {0x05, 0x00, 0xFA, 0xFF}) w.byte(b);
    for (char c : std::string("hello")) w.byte(static_cast<std::uint8_t>(c));
    return w.done();
}

Bytes fixed_block(const std::vector<unsigned>& litlen_symbols, bool end = true) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    for (unsigned s : litlen_symbols) w.fixed_litlen(s);
    if (end) w.fixed_litlen(256);
    return w.done();
}

// Literal 'a', then length symbol 257 (3) with distance symbol d.
Bytes literal_then_match(unsigned distance_symbol) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixed_litlen('a');
    w.fixed_litlen(257);
    w.fixed_distance(distance_symbol);
    w.fixed_litlen(256);
    return w.done();
}

// A literal/length set of 257 symbols in which only 'A' (length 1) and end-of-block (length 2)
// have codes: incomplete, yet usable.
Bytes incomplete_dynamic(bool with_end_of_block) {
    std::vector<unsigned> litlen(257, 0);
    litlen['A'] = 1;
    if (with_end_of_block) litlen[256] = 2;
    std::vector<unsigned> lengths = litlen;
    lengths.push_back(0);  // one distance code, unused
    BitWriter w;
    dynamic_header(w, true, 257, 1, plain_lengths(lengths));
    const auto codes = canonical_codes(litlen);
    w.code(codes['A'], 1);
    w.code(codes['A'], 1);
    if (with_end_of_block) w.code(codes[256], 2);
    return w.done();
}

struct EdgeCase {
    const char* name;
    Bytes stream;
    std::uint32_t capacity;
    std::uint8_t status;
    std::uint32_t produced;
    std::uint32_t consumed;  // ~0u: not checked
    std::string output;      // the bytes expected at the destination
};

std::vector<EdgeCase> edge_cases() {
    const unsigned none = ~0u;
    std::vector<EdgeCase> cases = {
        {"stored final block of 5 bytes", stored_five(), 100, kInflateDone, 5, 10, "hello"},
        {"stored block larger than capacity writes nothing", stored_five(), 4, kInflateOutputFull,
         0, 5, ""},
        {"empty final fixed block", fixed_block({}), 100, kInflateDone, 0, 2, ""},
        {"literals then end of block", fixed_block({'a', 'b', 0xFF}), 100, kInflateDone, 3, none,
         "ab\xFF"},
        {"literals past capacity", fixed_block({'a', 'b', 'c'}), 2, kInflateOutputFull, 2, none,
         "ab"},
        {"match reaching before the output", literal_then_match(1), 100, kInflateBadInput, 1, none,
         "a"},
        {"match at distance 1 repeats", literal_then_match(0), 100, kInflateDone, 4, none, "aaaa"},
        {"match longer than the room left", literal_then_match(0), 3, kInflateOutputFull, 1, none,
         "a"},
        {"literal/length symbol 286", fixed_block({'a', 286}), 100, kInflateBadInput, 1, none, "a"},
        {"distance symbol 30", literal_then_match(30), 100, kInflateBadInput, 1, none, "a"},
        {"incomplete literal/length code", incomplete_dynamic(true), 100, kInflateDone, 2, none,
         "AA"},
        {"no code for end of block", incomplete_dynamic(false), 100, kInflateBadInput, 0, none, ""},
    };

    {  // A non-final stored block followed by the final empty fixed block.
        Bytes s = stored_five(false);
        const Bytes tail = fixed_block({});
        s.insert(s.end(), tail.begin(), tail.end());
        cases.push_back({"stored then fixed", s, 100, kInflateDone, 5, 12, "hello"});
    }
    {  // LEN and NLEN that are not complements.
        Bytes s = stored_five();
        s[3] = 0xFE;
        cases.push_back({"stored LEN/NLEN mismatch", s, 100, kInflateBadInput, 0, none, ""});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(3, 2);
        cases.push_back({"block type 3", w.done(), 100, kInflateBadInput, 0, none, ""});
    }
    {  // HLIT = 287.
        BitWriter w;
        dynamic_header(w, true, 287, 1, {});
        cases.push_back({"287 literal/length codes", w.done(), 100, kInflateBadInput, 0, none, ""});
    }
    {  // Every code-length symbol of length 1: over-subscribed.
        BitWriter w;
        w.bits(5, 3);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(15, 4);
        for (int i = 0; i < 19; ++i) w.bits(1, 3);
        cases.push_back(
            {"over-subscribed code-length code", w.done(), 100, kInflateBadInput, 0, none, ""});
    }
    {
        BitWriter w;
        dynamic_header(w, true, 257, 1, {{16, 0}});
        cases.push_back(
            {"repeat with no previous length", w.done(), 100, kInflateBadInput, 0, none, ""});
    }
    {  // 258 lengths declared; 18 with 138 zeros twice overruns them.
        BitWriter w;
        dynamic_header(w, true, 257, 1, {{18, 127}, {18, 127}});
        cases.push_back(
            {"repeat past the declared codes", w.done(), 100, kInflateBadInput, 0, none, ""});
    }
    {  // Three literal codes of length 1: over-subscribed literal/length set.
        std::vector<unsigned> lengths(258, 0);
        lengths['a'] = lengths['b'] = lengths[256] = 1;
        BitWriter w;
        dynamic_header(w, true, 257, 1, plain_lengths(lengths));
        cases.push_back(
            {"over-subscribed literal/length code", w.done(), 100, kInflateBadInput, 0, none, ""});
    }
    {  // A literal and a match of 258 at distance 1: 259 copies.
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed_litlen('z');
        w.fixed_litlen(285);
        w.fixed_distance(0);
        w.fixed_litlen(256);
        cases.push_back({"match of 258 at distance 1", w.done(), 1000, kInflateDone, 259, none,
                         std::string(259, 'z')});
    }
    {  // Only the header of a fixed block: the input ends inside the first symbol.
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed_litlen('a');
        Bytes s = w.done();
        cases.push_back({"input ends inside a block", s, 100, kInflateBadInput, 1, none, "a"});
    }
    return cases;
}

TEST(InflateRules, EdgeCases) {
    for (const EdgeCase& c : edge_cases()) {
        SCOPED_TRACE(c.name);
        // The stream sits at the end of RAM, so nothing after it can be read.
        const std::uint32_t at = kRamEnd - static_cast<std::uint32_t>(c.stream.size());
        place(at, c.stream);
        fill_destination(kDestination, 1100);
        const RawDeflateResult r = inflate_raw_deflate(memory(), kDestination, c.capacity, at);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.produced, c.produced);
        if (c.consumed != ~0u) {
            EXPECT_EQ(r.consumed, c.consumed);
        }
        EXPECT_LE(r.consumed, c.stream.size());
        const Bytes written =
            guest_bytes(kDestination, static_cast<std::uint32_t>(c.output.size()));
        EXPECT_EQ(std::string(written.begin(), written.end()), c.output);
        EXPECT_EQ(memory().load8(kDestination + static_cast<std::uint32_t>(c.output.size())),
                  kFill);
    }
}

// The destination may run into unmapped memory: literals stop at the last mapped byte, a
// stored block that does not fit writes nothing.
TEST(InflateRules, DestinationRunningOutOfMappedMemory) {
    place(kSource, fixed_block({'a', 'b', 'c', 'd', 'e'}));
    RawDeflateResult r = inflate_raw_deflate(memory(), kRamEnd - 3, 100, kSource);
    EXPECT_EQ(r.status, kInflateOutputFull);
    EXPECT_EQ(r.produced, 3u);
    EXPECT_EQ(guest_bytes(kRamEnd - 3, 3), (Bytes{'a', 'b', 'c'}));

    place(kSource, stored_five());
    place(kRamEnd - 3, Bytes(3, kFill));
    r = inflate_raw_deflate(memory(), kRamEnd - 3, 100, kSource);
    EXPECT_EQ(r.status, kInflateOutputFull);
    EXPECT_EQ(r.produced, 0u);
    EXPECT_EQ(guest_bytes(kRamEnd - 3, 3), Bytes(3, kFill));

    // The scratchpad and VRAM are guest memory too, ending where their regions end.
    const std::uint32_t scratch_end = GuestMemory::kScratchpadBase + GuestMemory::kScratchpadSize;
    r = inflate_raw_deflate(memory(), scratch_end - 2, 100, kSource);
    EXPECT_EQ(r.status, kInflateOutputFull);
    place(kSource, fixed_block({'v', 'r'}));
    r = inflate_raw_deflate(memory(), GuestMemory::kVramBase + 16, 100, kSource);
    EXPECT_EQ(r.status, kInflateDone);
    EXPECT_EQ(memory().load8(GuestMemory::kVramBase + 17), 'r');

    // A source that is not mapped at all is input that ends at once.
    r = inflate_raw_deflate(memory(), kDestination, 100, 0x00000100);
    EXPECT_EQ(r.status, kInflateBadInput);
    EXPECT_EQ(r.consumed, 0u);
}

}  // namespace
}  // namespace quorvex
