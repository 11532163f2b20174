// Any bytes as a string-table entry: the reader never reads outside them, and a table it accepts
// writes back into bytes that read as the same table.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "game/hooks/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnel::tq::text;
    std::string reason;
    const auto table = read_table(std::span<const std::uint8_t>(data, size), &reason);
    if (!table) {
        if (reason.empty()) std::abort();
        return 0;
    }
    const auto bytes = write_table(*table, std::uint64_t{1} << 26);
    if (!bytes) std::abort();
    const auto back = read_table(*bytes);
    if (!back || back->sections != table->sections || back->table_offset != table->table_offset)
        std::abort();
    return 0;
}
