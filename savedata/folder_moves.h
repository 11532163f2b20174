#pragma once
// Moves and path tests that the save backups, exports and imports share. Renames go through the
// platform's replaceable file operations, so tests can make one of them fail.

#include <filesystem>
#include <string>
#include <system_error>

namespace varnel::savedata {

// Renames `from` to `to` only when nothing stands at `to`: a plain rename would silently replace
// an empty folder there. The file-exists condition when something does.
std::error_code move_without_replacing(const std::filesystem::path& from,
                                       const std::filesystem::path& to);
// Renames `from` to `to` through the replaceable operations, replacing what the system replaces.
std::error_code move_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// True when `path` is `folder` or lies below it, after resolving links and "..", for paths that
// need not exist yet.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The path as UTF-8, ": " and the error's message.
std::string path_error_text(const std::filesystem::path& path, std::error_code error);

}  // namespace varnel::savedata
