#pragma once
// Rules shared by the catalogue's source files; not for use outside the catalogue.

#include <filesystem>
#include <string>
#include <string_view>

#include "mods/catalog.h"

namespace varnel::tq::catalog {

// ASCII A-Z to a-z; other bytes unchanged.
std::string ascii_lower(std::string text);
// 1 to 128 letters, digits, ".", "_" or "-", and neither "." nor "..".
bool is_safe_name(std::string_view name);
// The entry's address is its source's release download of its file.
bool url_matches_release(const Entry& entry);
// Flushes `from`, renames it onto `to` (replacing it) and flushes the folder.
bool move_durably(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace varnel::tq::catalog
