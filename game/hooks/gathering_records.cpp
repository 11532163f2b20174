/*
 * Copies gathering points and carving spots out of guest memory into plain structs. To find an
 * area's points, area_list takes a newly read AreaTable from area_table, searches the id array for
 * the area and adds the offset at the same index to the base. The result is a guest address for
 * read_point. Neither read_point nor read_carving checks its address, so the caller must do that
 * first, for instance with record_ok.
 */
#include "game/hooks/gathering_records.h"

#include <bit>
#include <cmath>

#include "game/hooks/guest_floats.h"
#include "game/hooks/guest_layout.h"
#include "game/hooks/hook_conventions.h"
#include "runtime/memory/memory.h"

namespace varnel::tq::gathering {

namespace {

constexpr std::uint32_t kAreaTables = 0x09CE4808;
constexpr std::uint32_t kAreaIndex = 0x6AF10;
constexpr std::uint32_t kBaseBound = 0x017FFFFC;

// Comparing size with the room left avoids the 32-bit wrap of address + size; the tests before it
// keep the subtraction from going below zero.
bool in_ram(std::uint32_t address, std::uint32_t size) {
    return address >= kMainRamStart && address <= kMainRamEnd && size <= kMainRamEnd - address;
}

}  // namespace

bool finite(float value) { return std::isfinite(value); }

bool record_ok(std::uint32_t record) { return pointer_ok(record, kRecordBound); }

Point read_point(const quorvex::AotFastView& view, std::uint32_t record) {
    Point p;
    p.x = load_float(view, record);
    p.y = load_float(view, record + 4);
    p.z = load_float(view, record + 8);
    p.radius = load_float(view, record + 12);
    p.id = view.aot_load16(record + 16);
    p.remaining = view.aot_load16(record + 18);
    // The cast keeps the sign, so a stored 0xFFFF reads as -1.
    p.type = static_cast<std::int16_t>(view.aot_load16(record + 20));
    return p;
}

Carving read_carving(const quorvex::AotFastView& view, std::uint32_t record) {
    Carving c;
    c.x = load_float(view, record + 4);
    c.y = load_float(view, record + 8);
    c.z = load_float(view, record + 12);
    c.radius = load_float(view, record + 16);
    c.slot = view.aot_load16(record + 20);
    c.remaining = view.aot_load16(record + 22);
    c.state = view.aot_load16(record + 24);
    c.area = view.aot_load16(record + 28);
    return c;
}

std::uint16_t AreaTable::id(const quorvex::AotFastView& view, std::uint32_t i) const {
    return view.aot_load16(ids + 2 * i);
}

std::uint32_t AreaTable::offset(const quorvex::AotFastView& view, std::uint32_t i) const {
    return view.aot_load32(offsets + 4 * i);
}

std::optional<AreaTable> area_table(const quorvex::AotFastView& view) {
    const std::uint32_t data = view.aot_load32(layout::player_state_pointer);
    const std::uint32_t quest = view.aot_load32(layout::quest_pointer);
    if (!pointer_ok(data, kPlayerDataBound) || !pointer_ok(quest, kQuestObjectBound))
        return std::nullopt;
    const std::uint32_t index = view.aot_load8(data + kAreaIndex);
    AreaTable t;
    // Entries are 8 bytes, the count and then the id array's address: index 3 reads 0x09CE4820 and
    // 0x09CE4824.
    t.count = view.aot_load32(kAreaTables + 8 * index);
    t.ids = view.aot_load32(kAreaTables + 8 * index + 4);
    // The cap bounds the search in area_list and keeps the byte sizes below at 1024 or less, so
    // they cannot overflow.
    if (t.count < 1 || t.count > 256) return std::nullopt;
    if ((t.ids & 1u) != 0 || !in_ram(t.ids, 2 * t.count)) return std::nullopt;
    t.offsets = view.aot_load32(quest + 0x60);
    if ((t.offsets & 3u) != 0 || !in_ram(t.offsets, 4 * t.count)) return std::nullopt;
    t.base = view.aot_load32(quest + 0x50);
    if (!pointer_ok(t.base, kBaseBound)) return std::nullopt;
    return t;
}

std::uint32_t area_list(const quorvex::AotFastView& view, std::uint16_t area) {
    const std::optional<AreaTable> t = area_table(view);
    if (!t) return 0;
    for (std::uint32_t i = 0; i < t->count; ++i) {
        if (t->id(view, i) != area) continue;
        const std::uint32_t offset = t->offset(view, i);
        // The first matching id decides: with an offset of zero or above 32 MiB the answer is 0,
        // and a later duplicate is not tried.
        if (offset < 1 || offset > 0x02000000) return 0;
        const std::uint32_t list = t->base + offset;
        return record_ok(list) ? list : 0;
    }
    return 0;
}

}  // namespace varnel::tq::gathering
