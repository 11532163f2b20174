// Overlay file names and guest overlay headers from any bytes: the parser, the header reader
// and the index hash must neither crash nor read outside guest memory.

#include <cstddef>
#include <cstdint>
#include <string>

#include "overlay/support/overlay_image.h"
#include "runtime/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    (void)varnel::parse_overlay_file_name(name);
    (void)varnel::is_library_file(name);

    static quorvex::GuestMemory memory(0x2000000);
    // The bytes go to the end of RAM, so claimed lengths run off the mapped range.
    constexpr std::uint32_t kRamEnd = 0x0A000000;
    const std::size_t placed = size < 256 ? size : 256;
    const std::uint32_t slot = kRamEnd - 256;
    memory.zero(slot, 256);
    memory.copy_in(slot, {data, placed});
    memory.store32(slot + 8, slot);
    if (const auto header = varnel::read_overlay_header(memory, slot))
        (void)varnel::overlay_index_hash(memory, slot, *header);
    return 0;
}
