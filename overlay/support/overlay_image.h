#pragma once
// The guest side of overlay modules: the 64-byte overlay header the game leaves at the start
// of a slot, the FNV-1a hashes that identify overlay bytes, and the file names under which
// overlay libraries are delivered.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace quorvex {
class GuestMemory;
}

namespace varnel {

inline constexpr std::uint32_t kOverlayHeaderSize = 64;
inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// FNV-1a 64-bit, one byte at a time, continuing from `state`.
constexpr std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes,
                                std::uint64_t state = kFnvOffsetBasis) noexcept {
    for (const std::uint8_t byte : bytes) state = (state ^ byte) * kFnvPrime;
    return state;
}

struct OverlayHeader {
    std::string module_name;
    std::uint32_t hashed_length = 0;
    std::uint32_t total_length = 0;  // 64 + hashed + tail, wrapping at 32 bits
};

// Fills `out` from the address up with the general byte load; unmapped bytes raise the guest
// memory error.
void read_guest_bytes(const quorvex::GuestMemory& memory, std::uint32_t address,
                      std::span<std::uint8_t> out);

// The header at a slot when its magic is "MWo3" and it names the slot as its load address.
std::optional<OverlayHeader> read_overlay_header(const quorvex::GuestMemory& memory,
                                                 std::uint32_t slot);

// The hash of `length` guest bytes from the address: in place when they lie in one region,
// else byte by byte (which raises the guest memory error on an unmapped byte).
std::uint64_t guest_range_hash(const quorvex::GuestMemory& memory, std::uint32_t address,
                               std::uint64_t length);

// The hash of the 64 header bytes at the address.
std::uint64_t overlay_header_hash(const quorvex::GuestMemory& memory, std::uint32_t address);

// The hash that a slot's library must carry in its file name: the header and its hashed bytes,
// only when they lie in one mapped region.
std::optional<std::uint64_t> overlay_index_hash(const quorvex::GuestMemory& memory,
                                                std::uint32_t slot, const OverlayHeader& header);

// The load address and hash in an overlay library's file name: "ovl" or "libovl", 8 hex
// digits, "_", the module name, "_", 16 hex digits; the extension is not looked at.
struct OverlayFileName {
    std::uint32_t load_address = 0;
    std::uint64_t hash = 0;
};
std::optional<OverlayFileName> parse_overlay_file_name(const std::filesystem::path& path);

// The extensions of loadable libraries, letter case included: ".so", ".dylib", ".dll".
bool is_library_file(const std::filesystem::path& path);

}  // namespace varnel
