/*
 * Backs the guest's RAM, VRAM and scratchpad with two host buffers and carries out loads, stores,
 * bulk moves and string reads on them by guest address. The general accessors resolve an address,
 * throw when it is unmapped and report stores to the write watch. The aot_ functions try the host
 * buffer first and fall back to the general ones for ranges that cross an edge, for unmapped
 * addresses and, on stores, while slow_stores is set. Writes end with a note_code_ call, through
 * which the code listener learns of changes to lines set by mark_code.
 */
#include "runtime/memory/memory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sys/mman.h>

#include "runtime/base/error.h"

namespace quorvex {

// Anonymous private mappings read as zero, so no fill is needed. A size of 0 yields null, because
// mmap refuses an empty mapping. The caller must pass the same size to release_zero_pages.
void* allocate_zero_pages(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    void* pages =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return pages;
}

void release_zero_pages(void* pointer, std::size_t bytes) noexcept {
    if (pointer != nullptr) ::munmap(pointer, bytes);
}

namespace {

constexpr std::uint32_t kRamSize32 = 0x2000000;
constexpr std::uint32_t kRamSize64 = 0x4000000;

[[noreturn]] void throw_unmapped(std::uint32_t address) {
    throw Error("Guest memory access outside PSP RAM/EDRAM at " + hex32(address));
}

// The merges of lwl, lwr, swl and swr: w is the aligned guest word, s the byte shift.
constexpr std::uint32_t merge_load_left(std::uint32_t w, std::uint32_t reg, unsigned s) noexcept {
    // For byte 1 of a word, s = 8: w 0x44332211 and reg 0xAABBCCDD give 0x22110000 | 0x0000CCDD =
    // 0x2211CCDD. At s = 24 the whole word is loaded and the mask is 0.
    return (w << (24 - s)) | (reg & (0x00FFFFFFu >> s));
}
constexpr std::uint32_t merge_load_right(std::uint32_t w, std::uint32_t reg, unsigned s) noexcept {
    // With the same values and s = 8 the result is 0x00443322 | 0xAA000000 = 0xAA443322; at s = 0
    // the mask shifts out entirely and w is taken whole.
    return (w >> s) | (reg & (0xFFFFFF00u << (24 - s)));
}
constexpr std::uint32_t merge_store_left(std::uint32_t w, std::uint32_t reg, unsigned s) noexcept {
    // With the same values the word becomes 0x0000AABB | 0x44330000 = 0x4433AABB: the upper half
    // of the register lands in bytes 0 and 1.
    return (reg >> (24 - s)) | (w & (0xFFFFFF00u << s));
}
constexpr std::uint32_t merge_store_right(std::uint32_t w, std::uint32_t reg, unsigned s) noexcept {
    // Here the word becomes 0xBBCCDD00 | 0x11 = 0xBBCCDD11: the byte below the address is kept.
    return (reg << s) | (w & (0x00FFFFFFu >> (24 - s)));
}
constexpr unsigned byte_shift(std::uint32_t address) noexcept { return (address & 3u) * 8u; }

// --- write watch and VRAM read trace ----------------------------------------------------------

constexpr std::int64_t kVramReportInterval = 1'000'000'000;  // ns

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool in_vram_window(std::uint32_t canonical_address) {
    return canonical_address >= GuestMemory::kVramBase &&
           canonical_address < GuestMemory::kVramWindowEnd;
}

template <typename T>
T read_le(const std::uint8_t* p) noexcept {
    // Copying through memcpy permits any alignment. The bytes are taken in host order, which
    // matches the guest's on a little-endian host.
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
template <typename T>
void write_le(std::uint8_t* p, T value) noexcept {
    std::memcpy(p, &value, sizeof value);
}

template <typename T>
constexpr const char* store_op_name() {
    if constexpr (sizeof(T) == 1) return "store8";
    if constexpr (sizeof(T) == 2) return "store16";
    return "store32";
}

}  // namespace

// --- construction and layout ----------------------------------------------------------------

const AotSlowPaths GuestMemory::kAotSlowPaths = {
    [](void* owner, std::uint32_t address) {
        // The lambdas capture nothing, so they convert to plain function pointers; owner is the
        // GuestMemory that the constructor passes to the view along with this table.
        return static_cast<GuestMemory*>(owner)->aot_load8_slow(address);
    },
    [](void* owner, std::uint32_t address) {
        return static_cast<GuestMemory*>(owner)->aot_load16_slow(address);
    },
    [](void* owner, std::uint32_t address) {
        return static_cast<GuestMemory*>(owner)->aot_load32_slow(address);
    },
    [](void* owner, std::uint32_t address, std::uint8_t value) {
        static_cast<GuestMemory*>(owner)->aot_store8_slow(address, value);
    },
    [](void* owner, std::uint32_t address, std::uint16_t value) {
        static_cast<GuestMemory*>(owner)->aot_store16_slow(address, value);
    },
    [](void* owner, std::uint32_t address, std::uint32_t value) {
        static_cast<GuestMemory*>(owner)->aot_store32_slow(address, value);
    },
};

GuestMemory::GuestMemory(std::uint32_t ram_size) {
    if (ram_size != kRamSize32 && ram_size != kRamSize64)
        throw Error("PSP RAM size must be 32 MiB or 64 MiB");
    // Fresh pages are zero: no fill pass (see GuestBytes).
    vram_buffer = GuestBytes(kVramBufferSize);
    ram_buffer = GuestBytes(ram_size);
    // Any text arms the slow stores; only a number arms the report.
    const char* watch_text = std::getenv("QUORVEX_WATCH_WRITE");
    // The three limits are the last offsets at which 1, 2 and 4 bytes still fit, so one unsigned
    // comparison tests an access. The view holds this and the RAM pointer, so it is of use only
    // while this object lives at the same address.
    fast = AotFastView(this, &kAotSlowPaths, ram_buffer.data(), ram_size - 1, ram_size - 2,
                       ram_size - 4, watch_text != nullptr);
    std::uint32_t value = 0;
    if (watch_text != nullptr && parse_c_unsigned(watch_text, value)) {
        watch.armed = true;
        watch.address = value;
        std::uint32_t size = 0;
        if (const char* size_text = std::getenv("QUORVEX_WATCH_WRITE_SIZE");
            size_text != nullptr && parse_c_unsigned(size_text, size) && size != 0)
            watch.size = size;
    }
    vram_trace.enabled = std::getenv("QUORVEX_TRACE_VRAM_READS") != nullptr;
    size_bytes = ram_size;
    code_lines.assign((ram_size >> kCodeLineShift) + 1, 0);
}

GuestMemory::~GuestMemory() {
    // Size 0 is no write: it tells the listener that this memory will report nothing more to its
    // user pointer.
    if (code_listener != nullptr) code_listener(code_listener_user, 0, 0);
}

void GuestMemory::set_code_write_listener(CodeWriteListener listener, void* user) noexcept {
    // The old user is told that it is being replaced, but not when the same user registers again
    // or the listener is removed.
    if (code_listener != nullptr && listener != nullptr && code_listener_user != user)
        code_listener(code_listener_user, 0, 0);
    code_listener = listener;
    code_listener_user = user;
    // With nobody to tell, the marks go too; a listener set later must have its code marked again.
    if (listener == nullptr) std::fill(code_lines.begin(), code_lines.end(), 0);
}

void GuestMemory::mark_code(std::uint32_t ram_offset, std::uint32_t size,
                            bool holds_code) noexcept {
    if (size == 0 || ram_offset >= size_bytes) return;
    // The sum is formed in 64 bits, so a large size cannot wrap, and the range is cut at the end
    // of RAM. last is inclusive.
    const std::uint64_t last =
        std::min<std::uint64_t>(std::uint64_t{ram_offset} + size, size_bytes) - 1;
    // Marks are per line: a range that touches part of a line sets or clears the mark of all of
    // it.
    for (std::uint64_t line = ram_offset >> kCodeLineShift; line <= last >> kCodeLineShift; ++line)
        code_lines[line] = holds_code ? 1 : 0;
}

void GuestMemory::report_code_write(std::uint32_t address, std::uint32_t size) {
    if (code_listener != nullptr) code_listener(code_listener_user, address, size);
}

void GuestMemory::note_code_range_write(std::uint32_t address, std::uint64_t size) {
    const std::uint64_t off = ram_offset_of(address);
    if (size == 0 || off >= size_bytes) return;
    const std::uint64_t end = std::min<std::uint64_t>(off + size, size_bytes);
    // Large writes (pictures, file reads) cross thousands of lines: look at eight at a time.
    const std::uint8_t* line = code_lines.data() + (off >> kCodeLineShift);
    const std::uint8_t* const last = code_lines.data() + ((end - 1) >> kCodeLineShift);
    bool holds_code = false;
    // A step of eight needs line to line + 7 to lie before last; the byte loop does the rest. For
    // 20 unmarked lines the steps cover 16 and the byte loop 4. memcpy allows the unaligned read.
    for (; !holds_code && last - line >= 8; line += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, line, sizeof eight);
        holds_code = eight != 0;
    }
    for (; !holds_code && line <= last; ++line) holds_code = *line != 0;
    // The report names the whole write, cut at the end of RAM, and not just the marked lines.
    if (holds_code) report_code_write(address, static_cast<std::uint32_t>(end - off));
}

void GuestMemory::report_write(const char* op, std::uint32_t address, std::uint64_t size,
                               std::uint64_t old_value, std::uint64_t new_value) const {
    if (!watch.armed || size == 0) return;
    const std::uint64_t begin = canonical(address);
    const std::uint64_t watched = canonical(watch.address);
    // Half-open ranges overlap unless one ends at or before the start of the other. For 4 bytes
    // watched at 0x100, a write at 0x103 is reported and one at 0x104 is not.
    if (begin >= watched + watch.size || watched >= begin + size) return;
    const WriteWatchLabel label =
        watch.labeller != nullptr ? watch.labeller(watch.labeller_user) : WriteWatchLabel{};
    std::fprintf(stderr,
                 "[watch-write] uid=%" PRId32 " name=%s pc=%s op=%s address=%s size=%" PRIu64
                 " old=0x%" PRIx64 " new=0x%" PRIx64 "\n",
                 label.uid, label.name, hex32(label.pc).c_str(), op, hex32(address).c_str(), size,
                 old_value, new_value);
}

void GuestMemory::count_vram_read(std::uint32_t canonical_address) {
    if (!vram_trace.enabled) return;
    const unsigned bucket = (canonical_address >> 16) & (kVramTraceBuckets - 1);
    ++vram_trace.reads[bucket];
    const std::int64_t now = now_ns();
    // Reads are counted in between and printed by the first read of the bucket after the interval,
    // so a count still running when the reads stop is not printed.
    if (now - vram_trace.reported_ns[bucket] < kVramReportInterval) return;
    const std::uint32_t begin = kVramBase + bucket * 0x10000u;
    std::fprintf(stdout, "[vram] guest reads 0x%" PRIx32 "-0x%" PRIx32 ": %" PRIu64 " loads\n",
                 begin, begin + 0x10000u, vram_trace.reads[bucket]);
    vram_trace.reported_ns[bucket] = now;
    vram_trace.reads[bucket] = 0;
}

GuestBytes& GuestMemory::region_bytes(Region region) noexcept {
    return region == Region::vram ? vram_buffer : ram_buffer;
}
const GuestBytes& GuestMemory::region_bytes(Region region) const noexcept {
    return region == Region::vram ? vram_buffer : ram_buffer;
}

// True when the whole range lies in one region. Size 0 also passes right at a region's end, where
// no byte could be read, so a caller that needs a byte must ask for at least 1.
bool GuestMemory::contains(std::uint32_t address, std::uint64_t size) const noexcept {
    const std::uint64_t a = canonical(address);
    const std::uint64_t end = a + size;
    if (a >= kScratchpadBase && end <= kScratchpadBase + kScratchpadSize) return true;
    if (a >= kVramBase && end <= kVramWindowEnd) return true;  // may cross mirrors
    return a >= kRamBase && end <= std::uint64_t{kRamBase} + ram_buffer.size();
}

GuestMemory::ResolvedAddress GuestMemory::resolve(std::uint32_t address, std::uint64_t size) const {
    if (!contains(address, size)) throw_unmapped(address);
    const std::uint32_t c = canonical(address);
    // Scratchpad bytes share the VRAM buffer, so whatever is mapped below RAM gets that region.
    // The offset is that of the first byte; a longer range may still cross a mirror boundary, so
    // it need not be contiguous from there.
    if (c < kRamBase) return {Region::vram, vram_offset(c)};
    return {Region::ram, c - kRamBase};
}

const std::uint8_t* GuestMemory::direct(std::uint32_t c, std::uint32_t size) const noexcept {
    return raw_pointer(c, size);
}
std::uint8_t* GuestMemory::direct(std::uint32_t c, std::uint32_t size) noexcept {
    return raw_pointer(c, size);
}

// Null unless the range is contiguous in host memory, which is stricter than contains: a range
// across the end of a VRAM mirror is mapped but gets null, and the accessors then go byte by byte.
const std::uint8_t* GuestMemory::raw_pointer(std::uint32_t address,
                                             std::uint64_t size) const noexcept {
    const std::uint32_t c = canonical(address);
    if (c >= kRamBase) {
        const std::uint64_t offset = c - kRamBase;
        return offset + size <= ram_buffer.size() ? ram_buffer.data() + offset : nullptr;
    }
    if (in_vram_window(c)) {
        const std::uint64_t offset = c & (kVramSize - 1);
        return offset + size <= kVramSize ? vram_buffer.data() + offset : nullptr;
    }
    if (c >= kScratchpadBase && std::uint64_t{c} - kScratchpadBase + size <= kScratchpadSize)
        return vram_buffer.data() + vram_offset(c);
    return nullptr;
}
std::uint8_t* GuestMemory::raw_pointer(std::uint32_t address, std::uint64_t size) noexcept {
    return const_cast<std::uint8_t*>(std::as_const(*this).raw_pointer(address, size));
}

// --- general accessors ------------------------------------------------------------------------

template <typename T>
T GuestMemory::load_general(std::uint32_t address) const {
    if (const std::uint8_t* p = direct(canonical(address), sizeof(T))) return read_le<T>(p);
    // Crosses a region edge: each byte resolves by itself, so VRAM mirrors wrap and the first
    // unmapped byte names itself in the error.
    std::uint32_t value = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) value |= std::uint32_t{load8(address + i)} << (8 * i);
    return static_cast<T>(value);
}

template <typename T>
void GuestMemory::store_general(std::uint32_t address, T value) {
    const T old_value = load_general<T>(address);  // throws before anything is written
    report_write(store_op_name<T>(), address, sizeof(T), old_value, value);
    if (std::uint8_t* p = direct(canonical(address), sizeof(T))) {
        write_le<T>(p, value);
    } else {
        for (unsigned i = 0; i < sizeof(T); ++i) {
            const ResolvedAddress place = resolve(address + i, 1);
            region_bytes(place.region)[place.offset] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    // Comes after the write, so the listener finds the new bytes in memory.
    note_code_write(address, sizeof(T));
}

std::uint8_t GuestMemory::load8(std::uint32_t address) const {
    const ResolvedAddress place = resolve(address, 1);
    return region_bytes(place.region)[place.offset];
}
std::uint16_t GuestMemory::load16(std::uint32_t address) const {
    return load_general<std::uint16_t>(address);
}
std::uint32_t GuestMemory::load32(std::uint32_t address) const {
    return load_general<std::uint32_t>(address);
}

void GuestMemory::store8(std::uint32_t address, std::uint8_t value) {
    const ResolvedAddress place = resolve(address, 1);
    std::uint8_t& byte = region_bytes(place.region)[place.offset];
    report_write("store8", address, 1, byte, value);
    byte = value;
    note_code_write(address, 1);
}
void GuestMemory::store16(std::uint32_t address, std::uint16_t value) {
    store_general(address, value);
}
void GuestMemory::store32(std::uint32_t address, std::uint32_t value) {
    store_general(address, value);
}

// An unaligned load is a pair of these. For a word at 0x1001, load_word_right at 0x1001 fills the
// low three bytes and load_word_left at 0x1004 the top one; each keeps the rest of reg.
std::uint32_t GuestMemory::load_word_left(std::uint32_t address, std::uint32_t reg) const {
    return merge_load_left(load32(address & ~3u), reg, byte_shift(address));
}
std::uint32_t GuestMemory::load_word_right(std::uint32_t address, std::uint32_t reg) const {
    return merge_load_right(load32(address & ~3u), reg, byte_shift(address));
}
// Rewrites the whole aligned word, so the write watch sees 4 bytes at the aligned address even
// when one byte changes.
void GuestMemory::store_word_left(std::uint32_t address, std::uint32_t reg) {
    const std::uint32_t aligned = address & ~3u;
    store32(aligned, merge_store_left(load32(aligned), reg, byte_shift(address)));
}
void GuestMemory::store_word_right(std::uint32_t address, std::uint32_t reg) {
    const std::uint32_t aligned = address & ~3u;
    store32(aligned, merge_store_right(load32(aligned), reg, byte_shift(address)));
}

// --- fast path: unaligned words and slow paths ---------------------------------------------------

namespace {

// Offset of the aligned word holding `address`; huge for anything below RAM.
constexpr std::uint32_t aligned_ram_offset(std::uint32_t address) noexcept {
    // The mask drops the segment bits and the byte offset. Unsigned subtraction wraps for
    // addresses below RAM, so the callers' single comparison with fast_limit32 rejects both sides.
    return (address & 0x1FFFFFFCu) - GuestMemory::kRamBase;
}

}  // namespace

// The aligned word holding `address`, read and written the way the fast accessors would.
std::uint32_t GuestMemory::aot_read_aligned(std::uint32_t address) {
    const std::uint32_t off = aligned_ram_offset(address);
    return off <= fast.fast_limit32 ? read_le32(fast.ram + off) : aot_load32_slow(address & ~3u);
}
void GuestMemory::aot_write_aligned(std::uint32_t address, std::uint32_t word) {
    const std::uint32_t off = aligned_ram_offset(address);
    // Unlike the read, a direct write also needs slow_stores clear, because it bypasses
    // report_write.
    if (off <= fast.fast_limit32 && !fast.slow_stores) {
        write_le32(fast.ram + off, word);
        note_code_write(address & ~3u, 4);
    } else {
        aot_store32_slow(address & ~3u, word);
    }
}

std::uint32_t GuestMemory::aot_load_word_left(std::uint32_t address, std::uint32_t reg) {
    return merge_load_left(aot_read_aligned(address), reg, byte_shift(address));
}
std::uint32_t GuestMemory::aot_load_word_right(std::uint32_t address, std::uint32_t reg) {
    return merge_load_right(aot_read_aligned(address), reg, byte_shift(address));
}
void GuestMemory::aot_store_word_left(std::uint32_t address, std::uint32_t reg) {
    aot_write_aligned(address,
                      merge_store_left(aot_read_aligned(address), reg, byte_shift(address)));
}
void GuestMemory::aot_store_word_right(std::uint32_t address, std::uint32_t reg) {
    aot_write_aligned(address,
                      merge_store_right(aot_read_aligned(address), reg, byte_shift(address)));
}

template <typename T>
T GuestMemory::load_slow(std::uint32_t address) {
    const std::uint32_t c = canonical(address);
    if (in_vram_window(c)) count_vram_read(c);
    if (const std::uint8_t* p = direct(c, sizeof(T))) return read_le<T>(p);
    return load_general<T>(address);
}

template <typename T>
void GuestMemory::store_slow(std::uint32_t address, T value) {
    // A direct write skips report_write, so it is allowed only while the slow stores are off.
    // Addresses without a direct pointer go on to the general store, which writes byte by byte or
    // throws.
    if (!fast.slow_stores) {
        if (std::uint8_t* p = direct(canonical(address), sizeof(T))) {
            write_le<T>(p, value);
            note_code_write(address, sizeof(T));
            return;
        }
    }
    if constexpr (sizeof(T) == 1)
        store8(address, value);
    else
        store_general<T>(address, value);
}

std::uint8_t GuestMemory::aot_load8_slow(std::uint32_t address) {
    return load_slow<std::uint8_t>(address);
}
std::uint16_t GuestMemory::aot_load16_slow(std::uint32_t address) {
    return load_slow<std::uint16_t>(address);
}
std::uint32_t GuestMemory::aot_load32_slow(std::uint32_t address) {
    return load_slow<std::uint32_t>(address);
}
void GuestMemory::aot_store8_slow(std::uint32_t address, std::uint8_t value) {
    store_slow(address, value);
}
void GuestMemory::aot_store16_slow(std::uint32_t address, std::uint16_t value) {
    store_slow(address, value);
}
void GuestMemory::aot_store32_slow(std::uint32_t address, std::uint32_t value) {
    store_slow(address, value);
}

// --- LZ back-references ------------------------------------------------------------------------

void GuestMemory::aot_copy_lz_match(std::uint32_t destination, std::uint32_t source,
                                    std::uint32_t length) {
    if (length == 0) return;
    if (canonical(source) >= canonical(destination))
        throw Error("Invalid forward LZ match from " + hex32(source) + " to " + hex32(destination));
    if (!fast.slow_stores) {
        // resolve throws for an unmapped part of either range before a byte is written.
        const ResolvedAddress to = resolve(destination, length);
        const ResolvedAddress from = resolve(source, length);
        std::uint8_t* out = direct(canonical(destination), length);
        const std::uint8_t* in = direct(canonical(source), length);
        // A lower guest address may lie behind a higher one in host memory when a VRAM mirror
        // boundary lies between, so the host pointers are compared too. The doubling below needs
        // in before out.
        if (out != nullptr && in != nullptr && to.region == from.region && in < out) {
            // The pattern of distance d repeats: copy d bytes, then double what is written.
            const std::uint64_t distance = static_cast<std::uint64_t>(out - in);
            // Distance 3 and length 10 copy 3, 3 and 4 bytes. A chunk is no longer than what is
            // already written, so the memcpy ranges do not overlap, and each later copy starts at
            // out, where the pattern begins.
            std::uint64_t written = std::min<std::uint64_t>(length, distance);
            std::memcpy(out, in, written);
            while (written < length) {
                const std::uint64_t chunk = std::min<std::uint64_t>(length - written, written);
                std::memcpy(out + written, out, chunk);
                written += chunk;
            }
            note_code_range_write(destination, length);
            return;
        }
    }
    // Ascending order matters: with a distance shorter than the length, later bytes are read from
    // those just written. Each store goes through aot_store8, so the watch can see it.
    for (std::uint32_t i = 0; i < length; ++i) aot_store8(destination + i, aot_load8(source + i));
}

// --- bulk moves and strings --------------------------------------------------------------------

namespace {

// Bytes from a canonical address to the end of its region's extent (the address is mapped).
std::uint64_t extent_left(std::uint32_t c, std::uint64_t ram_size) {
    if (c >= GuestMemory::kRamBase) return ram_size - (c - GuestMemory::kRamBase);
    if (c >= GuestMemory::kVramBase)
        return GuestMemory::kVramSize - (c & (GuestMemory::kVramSize - 1));
    return GuestMemory::kScratchpadBase + GuestMemory::kScratchpadSize - c;
}

// Walks a mapped range in pieces that each lie within one region's extent (a range in the
// VRAM window that crosses a mirror boundary continues at VRAM offset 0).
template <typename Memory, typename Move>
void for_each_chunk(Memory& memory, std::uint32_t address, std::uint64_t size, Move move) {
    std::uint64_t done = 0;
    while (done < size) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(done);
        // At least 1 for a mapped address, so the loop advances, and within one extent, so
        // raw_pointer is not null. For size 0 move is not called at all, and no null pointer
        // reaches memcpy.
        const std::uint64_t chunk =
            std::min(size - done, extent_left(GuestMemory::canonical(at), memory.size()));
        move(memory.raw_pointer(at, chunk), done, chunk);
        done += chunk;
    }
}

}  // namespace

void GuestMemory::copy_in(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    if (!contains(address, bytes.size())) throw_unmapped(address);
    // The old and new values of a bulk write are given as 0; the range and op are what the report
    // shows.
    report_write("copy_in", address, bytes.size(), 0, 0);
    for_each_chunk(*this, address, bytes.size(),
                   [&](std::uint8_t* to, std::uint64_t done, std::uint64_t chunk) {
                       std::memcpy(to, bytes.data() + done, chunk);
                   });
    note_code_range_write(address, bytes.size());
}

void GuestMemory::copy_out(std::uint32_t address, std::span<std::uint8_t> buffer) const {
    if (!contains(address, buffer.size())) throw_unmapped(address);
    for_each_chunk(*this, address, buffer.size(),
                   [&](const std::uint8_t* from, std::uint64_t done, std::uint64_t chunk) {
                       std::memcpy(buffer.data() + done, from, chunk);
                   });
}

void GuestMemory::zero(std::uint32_t address, std::uint64_t size) {
    if (!contains(address, size)) throw_unmapped(address);
    report_write("zero", address, size, 0, 0);
    for_each_chunk(*this, address, size, [](std::uint8_t* to, std::uint64_t, std::uint64_t chunk) {
        std::memset(to, 0, chunk);
    });
    note_code_range_write(address, size);
}

std::string GuestMemory::read_c_string(std::uint32_t address, std::uint64_t max_length,
                                       CStringLimit at_limit) const {
    std::string text;
    // The terminator must come within max_length bytes: with a limit of 4, abc passes, while abcd
    // is cut or throws. Bytes behind the terminator are not touched, so a string may end right at
    // the edge of mapped memory.
    for (std::uint64_t i = 0; i < max_length; ++i) {
        const std::uint8_t byte = load8(address + static_cast<std::uint32_t>(i));
        if (byte == 0) return text;
        text.push_back(static_cast<char>(byte));
    }
    if (at_limit == CStringLimit::cut) return text;
    throw Error("Unterminated guest string at " + hex32(address));
}

void GuestMemory::memory_barrier() noexcept { std::atomic_thread_fence(std::memory_order_seq_cst); }

// --- write watch control -----------------------------------------------------------------------

void GuestMemory::set_write_labeller(WriteWatchLabeller labeller, void* user) noexcept {
    watch.labeller = labeller;
    watch.labeller_user = user;
}

void GuestMemory::set_write_watch(std::uint32_t address, std::uint32_t size) {
    // Arming is not possible here, because slow_stores is set in the constructor and copied into
    // views such as the one Inflater keeps; without it direct stores would pass the watch unseen.
    if (!watch.armed) {
        std::fprintf(stderr,
                     "[watch-write] not armed at start-up, so 0x%" PRIx32
                     " cannot be watched; set QUORVEX_WATCH_WRITE to any address to arm it\n",
                     address);
        return;
    }
    watch.address = address;
    watch.size = size == 0 ? 4 : size;
    std::fprintf(stderr, "[watch-write] now watching 0x%" PRIx32 " for %" PRIu32 " bytes\n",
                 address, watch.size);
}

}  // namespace quorvex
