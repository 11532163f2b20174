#pragma once
// The guest's physical address space (RAM, VRAM with its mirrors, scratchpad) and the fast
// view through which translated code reads and writes RAM inline.
//
// Every address is first folded onto its physical form (address & 0x1FFFFFFF), so the cached,
// uncached and kernel aliases all reach the same bytes. The general accessors handle every
// region and throw quorvex::Error on unmapped bytes; the aot_ accessors go straight to RAM
// with one unsigned comparison and hand everything else to the slow paths.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_order.h"

namespace quorvex {

static_assert(std::endian::native == std::endian::little,
              "guest memory is little-endian and is read with host loads");

// A fresh anonymous mapping of `bytes` (zero-filled by the system), and its release.
void* allocate_zero_pages(std::size_t bytes);
void release_zero_pages(void* pointer, std::size_t bytes) noexcept;

// Guest bytes taken straight from fresh anonymous pages, which the system hands out zeroed: a
// guest memory of 32 or 64 MiB starts without a pass that writes every byte, and the pages the
// guest never touches are never made. No per-byte construction or destruction either (a vector
// would run one, which instrumented builds cannot drop, over every byte of every memory made).
class GuestBytes {
public:
    GuestBytes() noexcept = default;
    explicit GuestBytes(std::size_t size)
        : data_(static_cast<std::uint8_t*>(allocate_zero_pages(size))), size_(size) {}
    GuestBytes(GuestBytes&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    GuestBytes& operator=(GuestBytes&& other) noexcept {
        if (this != &other) {
            release_zero_pages(data_, size_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    GuestBytes(const GuestBytes&) = delete;
    GuestBytes& operator=(const GuestBytes&) = delete;
    ~GuestBytes() { release_zero_pages(data_, size_); }

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::uint8_t& operator[](std::size_t index) noexcept { return data_[index]; }
    const std::uint8_t& operator[](std::size_t index) const noexcept { return data_[index]; }
    friend bool operator==(const GuestBytes& a, const GuestBytes& b) noexcept {
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
    }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Slow paths of a fast view: plain functions taking the view's owner and the guest address
// exactly as the access gave it. The slot order is part of the contract with translated code.
struct AotSlowPaths {
    std::uint8_t (*load8)(void* owner, std::uint32_t address);
    std::uint16_t (*load16)(void* owner, std::uint32_t address);
    std::uint32_t (*load32)(void* owner, std::uint32_t address);
    void (*store8)(void* owner, std::uint32_t address, std::uint8_t value);
    void (*store16)(void* owner, std::uint32_t address, std::uint16_t value);
    void (*store32)(void* owner, std::uint32_t address, std::uint32_t value);
};

// A plain value that owns nothing: the RAM base, the highest RAM offset at which a 1-, 2- or
// 4-byte access still lies wholly in RAM, and the slow-path table for everything else. Its
// field order and widths are part of the contract with translated code in other libraries.
struct AotFastView {
    void* owner = nullptr;
    const AotSlowPaths* slow_paths = nullptr;
    std::uint8_t* ram = nullptr;
    std::uint32_t fast_limit8 = 0;
    std::uint32_t fast_limit16 = 0;
    std::uint32_t fast_limit32 = 0;
    bool slow_stores = false;

    constexpr AotFastView() noexcept = default;
    constexpr AotFastView(void* owner_, const AotSlowPaths* slow_paths_, std::uint8_t* ram_,
                          std::uint32_t limit8, std::uint32_t limit16, std::uint32_t limit32,
                          bool slow_stores_) noexcept
        : owner(owner_),
          slow_paths(slow_paths_),
          ram(ram_),
          fast_limit8(limit8),
          fast_limit16(limit16),
          fast_limit32(limit32),
          slow_stores(slow_stores_) {}

    // A constant view still writes guest memory: it only points at it.
    std::uint8_t aot_load8(std::uint32_t address) const {
        const std::uint32_t off = ram_offset_of_fast(address);
        if (off <= fast_limit8) [[likely]]
            return ram[off];
        return slow_paths->load8(owner, address);
    }
    std::uint16_t aot_load16(std::uint32_t address) const {
        const std::uint32_t off = ram_offset_of_fast(address);
        if (off <= fast_limit16) [[likely]]
            return read_le16(ram + off);
        return slow_paths->load16(owner, address);
    }
    std::uint32_t aot_load32(std::uint32_t address) const {
        const std::uint32_t off = ram_offset_of_fast(address);
        if (off <= fast_limit32) [[likely]]
            return read_le32(ram + off);
        return slow_paths->load32(owner, address);
    }
    void aot_store8(std::uint32_t address, std::uint8_t value) const {
        const std::uint32_t off = ram_offset_of_fast(address);
        if (!slow_stores && off <= fast_limit8) [[likely]] {
            ram[off] = value;
            return;
        }
        slow_paths->store8(owner, address, value);
    }
    void aot_store16(std::uint32_t address, std::uint16_t value) const {
        const std::uint32_t off = ram_offset_of_fast(address);
        if (!slow_stores && off <= fast_limit16) [[likely]] {
            write_le16(ram + off, value);
            return;
        }
        slow_paths->store16(owner, address, value);
    }
    void aot_store32(std::uint32_t address, std::uint32_t value) const {
        const std::uint32_t off = ram_offset_of_fast(address);
        if (!slow_stores && off <= fast_limit32) [[likely]] {
            write_le32(ram + off, value);
            return;
        }
        slow_paths->store32(owner, address, value);
    }

    // Little-endian values at host addresses of any alignment.
    static std::uint16_t read_le16(const std::uint8_t* p) noexcept {
        return varnel::platform::load_le16(p);
    }
    static std::uint32_t read_le32(const std::uint8_t* p) noexcept {
        return varnel::platform::load_le32(p);
    }
    static void write_le16(std::uint8_t* p, std::uint16_t value) noexcept {
        varnel::platform::store_le16(p, value);
    }
    static void write_le32(std::uint8_t* p, std::uint32_t value) noexcept {
        varnel::platform::store_le32(p, value);
    }

private:
    // Addresses below RAM wrap to huge offsets, so one comparison covers both ends.
    static constexpr std::uint32_t ram_offset_of_fast(std::uint32_t address) noexcept {
        return (address & 0x1FFFFFFFu) - 0x08000000u;
    }
};

// Who made a store, for the write watch's report line.
struct WriteWatchLabel {
    std::int32_t uid = -1;
    const char* name = "";
    std::uint32_t pc = 0;
};
// Asked for the label of each reported store; `user` is what was installed with it.
using WriteWatchLabeller = WriteWatchLabel (*)(void* user);
// Told of a write that touched a RAM line marked as holding pre-decoded code. A size of 0 says
// the memory reports to this listener no more: it is being destroyed, or another listener
// took its place.
using CodeWriteListener = void (*)(void* user, std::uint32_t address, std::uint32_t size);

class GuestMemory {
public:
    static constexpr std::uint32_t kRamBase = 0x08000000;
    static constexpr std::uint32_t kVramBase = 0x04000000;
    static constexpr std::uint32_t kVramSize = 0x200000;         // 2 MiB, mirrored four times
    static constexpr std::uint32_t kVramWindowEnd = 0x04800000;  // end of the 8 MiB window
    static constexpr std::uint32_t kScratchpadBase = 0x00010000;
    static constexpr std::uint32_t kScratchpadSize = 0x4000;
    static constexpr std::uint32_t kVramBufferSize = kVramSize + kScratchpadSize;

    // The two backing buffers: VRAM (followed by the scratchpad) and RAM.
    enum class Region : std::uint8_t { vram, ram };
    struct ResolvedAddress {
        Region region;
        std::uint64_t offset;
    };

    // Only 32 MiB and 64 MiB exist on the console. The write watch (QUORVEX_WATCH_WRITE,
    // QUORVEX_WATCH_WRITE_SIZE) and the VRAM read trace (QUORVEX_TRACE_VRAM_READS) are read
    // here, once per memory.
    explicit GuestMemory(std::uint32_t ram_size);
    // Tells the code-write listener, if any, that the memory is going.
    ~GuestMemory();
    // Views and raw pointers point into this object's buffers: it never moves.
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;

    static constexpr std::uint32_t canonical(std::uint32_t address) noexcept {
        return address & 0x1FFFFFFFu;
    }

    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(ram_buffer.size()); }
    std::uint32_t vram_size() const noexcept { return kVramSize; }
    const GuestBytes& bytes() const noexcept { return ram_buffer; }
    const GuestBytes& vram_bytes() const noexcept { return vram_buffer; }

    // True when [address, address + size) lies in one mapped region (a range inside the VRAM
    // window may cross mirror boundaries). A size of 0 is mapped at a region's very end too.
    bool contains(std::uint32_t address, std::uint64_t size) const noexcept;
    // Host address of the range when it lies wholly within one region's backing bytes, else
    // null. Never throws.
    std::uint8_t* raw_pointer(std::uint32_t address, std::uint64_t size) noexcept;
    const std::uint8_t* raw_pointer(std::uint32_t address, std::uint64_t size) const noexcept;

    // General accessors: every region, VRAM mirrors wrap, unmapped bytes throw.
    std::uint8_t load8(std::uint32_t address) const;
    std::uint16_t load16(std::uint32_t address) const;
    std::uint32_t load32(std::uint32_t address) const;
    void store8(std::uint32_t address, std::uint8_t value);
    void store16(std::uint32_t address, std::uint16_t value);
    void store32(std::uint32_t address, std::uint32_t value);

    // lwl, lwr, swl, swr (little-endian) on the general accessors.
    std::uint32_t load_word_left(std::uint32_t address, std::uint32_t reg) const;
    std::uint32_t load_word_right(std::uint32_t address, std::uint32_t reg) const;
    void store_word_left(std::uint32_t address, std::uint32_t reg);
    void store_word_right(std::uint32_t address, std::uint32_t reg);

    // Fast accessors: RAM directly, everything else through the slow paths.
    std::uint8_t aot_load8(std::uint32_t address) const { return fast.aot_load8(address); }
    std::uint16_t aot_load16(std::uint32_t address) const { return fast.aot_load16(address); }
    std::uint32_t aot_load32(std::uint32_t address) const { return fast.aot_load32(address); }
    void aot_store8(std::uint32_t address, std::uint8_t value) {
        fast.aot_store8(address, value);
        note_code_write(address, 1);
    }
    void aot_store16(std::uint32_t address, std::uint16_t value) {
        fast.aot_store16(address, value);
        note_code_write(address, 2);
    }
    void aot_store32(std::uint32_t address, std::uint32_t value) {
        fast.aot_store32(address, value);
        note_code_write(address, 4);
    }

    // lwl, lwr, swl, swr on the fast path.
    std::uint32_t aot_load_word_left(std::uint32_t address, std::uint32_t reg);
    std::uint32_t aot_load_word_right(std::uint32_t address, std::uint32_t reg);
    void aot_store_word_left(std::uint32_t address, std::uint32_t reg);
    void aot_store_word_right(std::uint32_t address, std::uint32_t reg);

    // An LZ77 back-reference: the result of copying byte by byte from source upwards, so an
    // overlapping match repeats its pattern. The source must lie below the destination.
    void aot_copy_lz_match(std::uint32_t destination, std::uint32_t source, std::uint32_t length);

    AotFastView aot_fast_view() const noexcept { return fast; }

    // Bulk moves: the whole range is checked before anything moves.
    void copy_in(std::uint32_t address, std::span<const std::uint8_t> bytes);
    void copy_out(std::uint32_t address, std::span<std::uint8_t> buffer) const;
    void zero(std::uint32_t address, std::uint64_t size);

    // What read_c_string does when max_length bytes pass without a NUL.
    enum class CStringLimit {
        unterminated_error,  // the text must end before the limit: quorvex::Error
        cut,                 // the text is the max_length bytes read
    };
    // The bytes from the address up to the first NUL. Unmapped bytes raise the memory error
    // of load8; by default the NUL must come within max_length bytes.
    std::string read_c_string(std::uint32_t address, std::uint64_t max_length,
                              CStringLimit at_limit = CStringLimit::unterminated_error) const;

    // The guest's sync instruction: a full, sequentially consistent fence.
    static void memory_barrier() noexcept;

    static const AotSlowPaths kAotSlowPaths;

    // Moves the write watch (armed only when QUORVEX_WATCH_WRITE held an address at
    // construction); a size of 0 watches 4 bytes.
    void set_write_watch(std::uint32_t address, std::uint32_t size);
    // Labels the watch's report lines; without one they show no thread (uid -1) and pc 0.
    void set_write_labeller(WriteWatchLabeller labeller, void* user) noexcept;

    // Code lines: 64-byte lines of RAM whose bytes someone keeps in decoded form. Every write
    // through this object that touches a marked line is reported to the listener after it lands;
    // any other write costs one byte test. Translated code's inline view stores are not seen.
    // Lines this small keep data that merely shares a page with code out of the reports.
    static constexpr unsigned kCodeLineShift = 6;
    void set_code_write_listener(CodeWriteListener listener, void* user) noexcept;
    // Marks or clears every line that [ram_offset, ram_offset + size) touches (size at least 1).
    void mark_code(std::uint32_t ram_offset, std::uint32_t size, bool holds_code) noexcept;
    // The marks, one byte per line of RAM and a spare zero after them, for callers that test
    // a store inline; the table stays where it is for the memory's life.
    const std::uint8_t* code_line_marks() const noexcept { return code_lines.data(); }
    // Reports [address, address + size) when it touches a marked line (size 1 to 4).
    void note_code_write(std::uint32_t address, std::uint32_t size) {
        const std::uint32_t off = ram_offset_of(address);
        if (off >= size_bytes) return;
        // The table has a spare zero entry past the end, so a write at RAM's last bytes can look
        // at the line after them.
        if ((code_lines[off >> kCodeLineShift] | code_lines[(off + size - 1) >> kCodeLineShift]) !=
            0) [[unlikely]]
            report_code_write(address, size);
    }
    // The same for a range of any length.
    void note_code_range_write(std::uint32_t address, std::uint64_t size);

private:
    static constexpr unsigned kVramTraceBuckets = 32;
    struct WriteWatch {
        bool armed = false;
        std::uint32_t address = 0;
        std::uint32_t size = 4;
        WriteWatchLabeller labeller = nullptr;
        void* labeller_user = nullptr;
    };
    struct VramReadTrace {
        bool enabled = false;
        std::uint64_t reads[kVramTraceBuckets] = {};
        std::int64_t reported_ns[kVramTraceBuckets] = {};
    };

    void report_code_write(std::uint32_t address, std::uint32_t size);
    void report_write(const char* op, std::uint32_t address, std::uint64_t size,
                      std::uint64_t old_value, std::uint64_t new_value) const;
    void count_vram_read(std::uint32_t canonical_address);

    ResolvedAddress resolve(std::uint32_t address, std::uint64_t size) const;
    GuestBytes& region_bytes(Region region) noexcept;
    const GuestBytes& region_bytes(Region region) const noexcept;
    static constexpr std::uint32_t vram_offset(std::uint32_t canonical_address) noexcept {
        return canonical_address >= kVramBase ? (canonical_address & (kVramSize - 1))
                                              : canonical_address + 0x1F0000u;
    }
    static constexpr std::uint32_t ram_offset_of(std::uint32_t address) noexcept {
        return canonical(address) - kRamBase;
    }
    // Host bytes of an access of `size` bytes at a canonical address when it lies wholly within
    // its region's extent, else null.
    std::uint8_t* direct(std::uint32_t canonical_address, std::uint32_t size) noexcept;
    const std::uint8_t* direct(std::uint32_t canonical_address, std::uint32_t size) const noexcept;

    std::uint32_t aot_read_aligned(std::uint32_t address);
    void aot_write_aligned(std::uint32_t address, std::uint32_t word);

    std::uint8_t aot_load8_slow(std::uint32_t address);
    std::uint16_t aot_load16_slow(std::uint32_t address);
    std::uint32_t aot_load32_slow(std::uint32_t address);
    void aot_store8_slow(std::uint32_t address, std::uint8_t value);
    void aot_store16_slow(std::uint32_t address, std::uint16_t value);
    void aot_store32_slow(std::uint32_t address, std::uint32_t value);

    template <typename T>
    T load_slow(std::uint32_t address);
    template <typename T>
    void store_slow(std::uint32_t address, T value);
    template <typename T>
    T load_general(std::uint32_t address) const;
    template <typename T>
    void store_general(std::uint32_t address, T value);

    static std::uint16_t read_le16(const std::uint8_t* p) noexcept {
        return AotFastView::read_le16(p);
    }
    static std::uint32_t read_le32(const std::uint8_t* p) noexcept {
        return AotFastView::read_le32(p);
    }
    static void write_le16(std::uint8_t* p, std::uint16_t v) noexcept {
        AotFastView::write_le16(p, v);
    }
    static void write_le32(std::uint8_t* p, std::uint32_t v) noexcept {
        AotFastView::write_le32(p, v);
    }

    GuestBytes vram_buffer;
    GuestBytes ram_buffer;
    // The fast RAM base, the three limits and slow_stores, kept as the view this object hands
    // out so that its own aot_ accessors behave exactly like translated code's.
    AotFastView fast;
    WriteWatch watch;
    VramReadTrace vram_trace;
    std::uint32_t size_bytes = 0;
    std::vector<std::uint8_t> code_lines;  // one per RAM line, and a spare 0 at the end
    CodeWriteListener code_listener = nullptr;
    void* code_listener_user = nullptr;
};

}  // namespace quorvex
