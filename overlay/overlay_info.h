#pragma once
// The record every overlay library exports: which guest bytes it was translated from, and the
// names of its two exports. Its layout is the interface between the main program and the
// libraries, so it is fixed to the byte.

#include <cstddef>
#include <cstdint>

namespace quorvex {
struct CorpusRuntime;
}

namespace varnel {

inline constexpr std::uint32_t kOverlayInfoVersion = 2;

struct OverlayInfo {
    std::uint32_t version;        // kOverlayInfoVersion
    std::uint32_t load_address;   // first byte of the module's 64-byte guest overlay header
    std::uint32_t guest_size;     // bytes from load_address that the library registers
    std::uint32_t hashed_length;  // bytes after the header that the image hash covers
    std::uint64_t hash;           // FNV-1a 64 over 64 + hashed_length bytes from load_address
    const char* module_name;      // the guest module's name, in the library's static data
};

static_assert(sizeof(OverlayInfo) == 32);
static_assert(offsetof(OverlayInfo, version) == 0 && offsetof(OverlayInfo, load_address) == 4 &&
              offsetof(OverlayInfo, guest_size) == 8 &&
              offsetof(OverlayInfo, hashed_length) == 12 && offsetof(OverlayInfo, hash) == 16 &&
              offsetof(OverlayInfo, module_name) == 24);

inline constexpr const char* kOverlayInfoExport = "varnel_overlay_info";
inline constexpr const char* kRegisterOverlayExport = "varnel_register_overlay";

using OverlayInfoFunction = const OverlayInfo* (*)();
using RegisterOverlayFunction = void (*)(quorvex::CorpusRuntime& runtime);

}  // namespace varnel
