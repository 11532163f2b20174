#pragma once
// The release notes of the running version: the comparison of version texts, the text scan that
// takes a string out of a release record, the notes cached by the update check and the notes file
// beside the program.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::tq::release_notes {

bool due(const std::optional<std::string>& last_seen, std::string_view current);
bool same_version(std::string_view a, std::string_view b);
std::string json_text(std::string_view document, std::string_view key);

std::optional<std::string> read_bundled(const std::filesystem::path& folder);
std::optional<std::string> read_cache(std::string_view current);
std::optional<std::string> read_cache_from(const std::filesystem::path& path,
                                           std::string_view current);
bool write_cache(std::string_view version, std::string_view notes);
bool write_cache_to(const std::filesystem::path& path, std::string_view version,
                    std::string_view notes);

}  // namespace varnel::tq::release_notes
