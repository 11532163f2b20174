#pragma once
// "equipment-styles.txt": "TQEQUIPMENT 1", then groups of eight numbers (kind, id, page, x, y,
// width, height, colour) up to the first that does not read; line ends do not matter.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "game/equipment.h"

namespace varnel::tq::equipment {

using StyleMap = std::map<std::pair<std::uint32_t, std::uint32_t>, IconStyle>;  // (kind, id)

// Nothing for a wrong header; records outside their page or the known kinds and ids are dropped,
// and a later record of a piece replaces an earlier one.
std::optional<StyleMap> read_styles(std::string_view text);

}  // namespace varnel::tq::equipment
