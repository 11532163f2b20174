/*
 * Converts text between UTF-16 units in guest memory and UTF-8 strings on the host. Reading
 * collects units from memory up to an end and hands them to the UTF-8 conversion. Writing encodes
 * the whole text first and stores it only once its full size is known to fit. The functions share
 * no state, so calls can come in any order.
 */
#include "utility/utf16_text.h"

#include <algorithm>

#include "platform/utf8.h"
#include "runtime/memory/memory.h"

namespace varnel {
namespace {

using platform::append_utf8;

bool high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The next code point of lenient UTF-8 from `at`, which moves past it. The lead byte gives the
// sequence's length; following bytes add their low six bits unchecked.
std::uint32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<std::uint8_t>(text[at++]);
    std::uint32_t code_point = 0;
    std::size_t following = 0;
    // ASCII and stray continuation bytes (0x80 to 0xBF) both come back as their own value, so
    // every call consumes at least one byte and callers' loops end.
    if (lead < 0xC0) {
        return lead;
    } else if (lead < 0xE0) {
        code_point = lead & 0x1F;
        following = 1;
    } else if (lead < 0xF0) {
        code_point = lead & 0x0F;
        following = 2;
    } else {
        code_point = lead & 0x07;
        following = 3;
    }
    // For E2 82 AC the lead gives 2, then 0x82, then 0x20AC. If the text ends after 82, the result
    // is 0x82.
    for (; following > 0 && at < text.size(); --following)
        code_point = code_point << 6 | (static_cast<std::uint8_t>(text[at++]) & 0x3F);
    return code_point;
}

}  // namespace

std::string utf16_to_utf8(std::span<const std::uint16_t> units) {
    std::string out;
    for (std::size_t i = 0; i < units.size() && units[i] != 0; ++i) {
        std::uint32_t code_point = units[i];
        // The bound check comes before the look at the next unit, so a high surrogate in last
        // place is passed on alone.
        if (high_surrogate(code_point) && i + 1 < units.size() && low_surrogate(units[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        append_utf8(out, code_point);
    }
    return out;
}

std::vector<std::uint16_t> utf8_to_utf16(std::string_view text, std::uint32_t capacity) {
    std::vector<std::uint16_t> units;
    if (capacity == 0) return units;
    // One unit stays reserved for the NUL; the return above keeps this from wrapping at capacity
    // 0.
    const std::uint64_t room = capacity - 1;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::uint32_t code_point = next_code_point(text, at);
        const std::size_t needed = code_point > 0xFFFF ? 2 : 1;
        // Stops at the first character that does not fit, even if a later one would. With capacity
        // 3, an "a" followed by a surrogate pair yields only "a" and the NUL.
        if (units.size() + needed > room) break;
        if (needed == 2) {
            const std::uint32_t offset = code_point - 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (offset >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (offset & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(code_point));
        }
    }
    units.push_back(0);
    return units;
}

std::string read_utf16(const quorvex::GuestMemory& memory, std::uint32_t address,
                       std::uint32_t max_units) {
    if (address == 0) return {};
    std::vector<std::uint16_t> units;
    const std::uint32_t limit = std::min(max_units, kMaxGuestTextUnits);
    for (std::uint32_t i = 0; i < limit; ++i) {
        // A text that runs out of guest memory ends there, as at a NUL.
        if (!memory.contains(address + 2 * i, 2)) break;
        const std::uint16_t unit = memory.load16(address + 2 * i);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return utf16_to_utf8(units);
}

void write_utf16(quorvex::GuestMemory& memory, std::uint32_t address, std::string_view text,
                 std::uint32_t capacity) {
    if (address == 0 || capacity == 0) return;
    const std::vector<std::uint16_t> units = utf8_to_utf16(text, capacity);
    // An output outside guest memory takes nothing rather than part of the text.
    if (!memory.contains(address, 2 * std::uint64_t{units.size()})) return;
    for (std::size_t i = 0; i < units.size(); ++i)
        memory.store16(address + static_cast<std::uint32_t>(2 * i), units[i]);
}

}  // namespace varnel
