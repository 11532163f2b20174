#pragma once
// The gathering points and carving spots of the player's quest area, as the game keeps them: the
// area table that maps the player's area to its list of 24-byte gathering-point records, and the
// 20 carving records. Shared by the marker over the player and the map's markers.

#include <cstdint>
#include <optional>

namespace quorvex {
struct AotFastView;
}

namespace varnel::tq::gathering {

inline constexpr std::uint32_t kPlayerBound = 0x017FF96A;
inline constexpr std::uint32_t kPlayerDataBound = 0x017950EF;
inline constexpr std::uint32_t kQuestObjectBound = 0x017FFF9C;
inline constexpr std::uint32_t kCarvingPointer = 0x09A4F1A0;
inline constexpr std::uint32_t kCarvingBound = 0x017FFD7C;
inline constexpr std::uint32_t kCarvingCount = 20;
inline constexpr std::uint32_t kRecordBound = 0x017FFFE8;
inline constexpr std::uint32_t kRecordSize = 24;
inline constexpr std::uint32_t kListRecords = 256;

// A gathering-point record (x = -1.0 ends a list).
struct Point {
    float x = 0, y = 0, z = 0, radius = 0;
    std::uint16_t id = 0;
    std::uint16_t remaining = 0;
    std::int16_t type = 0;
};
Point read_point(const quorvex::AotFastView& view, std::uint32_t record);

// A carving record; its position is at +4.
struct Carving {
    float x = 0, y = 0, z = 0, radius = 0;
    std::uint16_t slot = 0;  // 0xFFFF: empty
    std::uint16_t remaining = 0;
    std::uint16_t state = 0;  // 2: can be carved
    std::uint16_t area = 0;
};
Carving read_carving(const quorvex::AotFastView& view, std::uint32_t record);

// The area table of the quest map: area ids, the offset of each area's list from the base.
struct AreaTable {
    std::uint32_t count = 0;
    std::uint32_t ids = 0;      // u16 per area
    std::uint32_t offsets = 0;  // u32 per area
    std::uint32_t base = 0;
    std::uint16_t id(const quorvex::AotFastView& view, std::uint32_t i) const;
    std::uint32_t offset(const quorvex::AotFastView& view, std::uint32_t i) const;
};
// Nothing unless player data and the quest object are good and the table passes its checks.
std::optional<AreaTable> area_table(const quorvex::AotFastView& view);

// The record list of the player's area `area`, or 0 for none.
std::uint32_t area_list(const quorvex::AotFastView& view, std::uint16_t area);

bool record_ok(std::uint32_t record);
bool finite(float value);

}  // namespace varnel::tq::gathering
