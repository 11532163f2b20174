#pragma once
// Which enemies are large: the enemy ids (the species byte of an enemy object) that have a
// display name. Every large-enemy feature asks this one table. Pure; any thread.

#include <cstdint>

namespace varnel::tq::monster_hp {

// The NUL-terminated display name, or null when the id is not a large enemy.
const char* display_name(std::uint32_t id);

}  // namespace varnel::tq::monster_hp
