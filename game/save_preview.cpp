/*
 * Turns a scrambled main save into the three-slot summary the launcher shows. decode_save_preview
 * unscrambles the data once and reads each slot at fixed offsets from its block. A bad status,
 * name or rank in one slot rejects the whole preview, so callers get either a full result or an
 * unavailable one with empty slots.
 */
#include "game/save_preview.h"

#include <cstdio>

#include "platform/byte_order.h"
#include "platform/sha256.h"

namespace varnel::tq {

namespace {

constexpr std::size_t name_units = 8;
// This and the offsets below count from the start of a slot's block. The furthest field ends at
// 0x69254, inside the 0x6B100 step between blocks.
constexpr std::size_t status_offset = 0x12;
constexpr std::size_t appearance_size = 104;
constexpr std::size_t play_time_offset = 0x3FC8;
constexpr std::size_t rank_offset = 0x401C;
constexpr std::size_t village_points_offset = 0x69248;
constexpr std::size_t guild_points_offset = 0x6924C;
constexpr std::size_t money_offset = 0x69250;
// The equipment entries in `gear` order; the save keeps the feet right after the weapon.
constexpr std::size_t gear_offsets[6] = {0x20, 0x38, 0x44, 0x50, 0x5C, 0x2C};

// Does no range check: decode_name passes only values up to 0x10FFFF and no surrogates. U+20AC
// becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// At most eight UTF-16LE units up to the first zero unit; what cannot be shown becomes U+FFFD.
std::string decode_name(std::span<const std::uint8_t> units) {
    auto unit = [&](std::size_t i) -> std::uint32_t {
        return platform::load_le16(units.data() + 2 * i);
    };
    std::string name;
    for (std::size_t i = 0; i < name_units; ++i) {
        const std::uint32_t u = unit(i);
        if (u == 0) break;
        std::uint32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate in the eighth unit has no partner to read; zero fails the test
            // below and gives U+FFFD.
            const std::uint32_t low = i + 1 < name_units ? unit(i + 1) : 0;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the low unit is skipped.
                cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                // The unit after a lone high surrogate is not consumed; the next pass decodes it
                // on its own.
                cp = 0xFFFD;
            }
        } else if ((u >= 0xDC00 && u <= 0xDFFF) || u < 0x20 || u == 0x7F) {
            cp = 0xFFFD;
        }
        append_utf8(name, cp);
    }
    return name;
}

}  // namespace

SavePreview decode_save_preview(std::span<const std::uint8_t> data, const SaveTable& table) {
    const std::optional<std::vector<std::uint8_t>> plain = decode_save_data(data, table);
    if (!plain) return {};
    const std::span<const std::uint8_t> d(*plain);
    SavePreview preview;
    for (unsigned k = 0; k < 3; ++k) {
        const std::size_t b = slot_block(k);
        const std::uint8_t status = d[b + status_offset];
        // 0 is an empty slot, 1 and 2 are used ones; a higher value discards the slots already
        // read too.
        if (status > 2) return {};
        if (status == 0) continue;
        DrovanSummary& slot = preview.slots[k];
        slot.name = decode_name(d.subspan(b, 2 * name_units));
        if (slot.name.empty()) return {};
        slot.present = true;
        slot.play_seconds = platform::load_le32(d.data() + b + play_time_offset);
        slot.money = platform::load_le32(d.data() + b + money_offset);
        slot.village_points = platform::load_le32(d.data() + b + village_points_offset);
        slot.guild_points = platform::load_le32(d.data() + b + guild_points_offset);
        slot.details = true;
        for (std::size_t g = 0; g < 6; ++g) {
            const std::size_t e = b + gear_offsets[g];
            // An entry is a presence byte, a kind byte and a 16-bit id.
            slot.gear[g] = {d[e] != 0, d[e + 1], platform::load_le16(d.data() + e + 2)};
        }
        const std::uint8_t rank = d[b + rank_offset];
        if (rank > 8) return {};
        // Stored as 0-8, shown as 1-9.
        slot.rank = rank + 1u;
        // The hashed bytes include the name and the gear entries, so a change of equipment changes
        // the value.
        slot.appearance = platform::sha256_bytes(d.subspan(b, appearance_size));
    }
    // Set last: the default state is `unavailable`.
    preview.state = SavePreview::ready;
    return preview;
}

std::string format_play_time(std::uint32_t seconds) {
    char text[32];
    // 3725 seconds gives "1:02:05".
    std::snprintf(text, sizeof text, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

}  // namespace varnel::tq
