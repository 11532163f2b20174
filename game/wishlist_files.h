#pragma once
// The wishlist's files and names: the mutex that guards all wishlist state of the process, the
// key that names a save's pin file, loading and persisting that file, and item names (those the
// window hands over and those of the equipment-names file).

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "game/wishlist_list.h"

namespace quorvex {
struct AotFastView;
}

namespace varnel::tq::wishlist {

// Plain and not recursive: operations that hold it call only the List and the helpers below
// marked "mutex held", never another operation that takes it.
std::mutex& wishlist_mutex();

// 16 lower-case hex digits from the first 16 bytes of the character record of the player state
// block at `block` and the save slot; nothing when those bytes are all zero or unreadable.
std::optional<std::string> pin_file_key(const quorvex::AotFastView& view, std::uint32_t block,
                                        std::uint32_t slot);

enum class PinFileOutcome { absent, too_large, invalid, loaded };

// Mutex held. Reads folder/<key>.txt into the list (left as it is unless the file is valid); a
// damaged file is kept, copied once beside as ".invalid" and reported.
PinFileOutcome load_pin_file(const std::filesystem::path& path, List& list);
// Mutex held. Rewrites folder/<key>.txt through "<key>.txt.tmp"; a failed move keeps the old
// file and is reported with the system error.
void persist(const std::filesystem::path& folder, const std::string& key, const List& list);

// The display name of an item: a name handed over for it, else its text in the equipment-names
// file, else "#" and the id.
std::string item_name(std::uint32_t id);
// Stores a name for ids 1..2047; others are ignored.
void item_name(std::uint32_t id, std::string name);
// Mutex held: a name handed over for the id, if any.
const std::string* known_name(std::uint32_t id);

}  // namespace varnel::tq::wishlist
