#pragma once
// Text mods: replacement strings for the game's string tables ("text/NNNN.txt"), a font map of
// the characters beyond ASCII and their glyph-cache cells ("font/map.txt"), and the interface
// texts of the mod's language ("text/host.txt"). The parsers, the text layer's state that the
// text hooks read, the one load of the enabled text mods and the interface-text provider.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/hooks/string_table.h"

namespace varnel::tq::text {

struct ParsedText {
    std::map<Key, std::string> entries;
    std::vector<std::string> messages;  // in line order
};

struct GlyphMap {
    std::map<std::uint32_t, std::uint32_t> glyphs;  // code point -> cell 96..131
    std::vector<std::string> messages;
};

// One enabled text mod as the mods hand it over, in load order, at most one per language.
struct EnabledTextMod {
    std::string id;
    std::string language;
    std::filesystem::path folder;
    std::filesystem::path text_folder;  // folder / "text"
    std::filesystem::path font_folder;  // folder / "font"
    std::filesystem::path host_text;    // text folder / "host.txt"
};

// The mods lie above the game layer: they install the list's source at start-up. Until then the
// list is empty.
using TextModSource = std::function<std::vector<EnabledTextMod>()>;
void set_text_mod_source(TextModSource source);
std::vector<EnabledTextMod> enabled_text_mods();

// The text layer's state, one per process. `translations` and `glyphs` are filled by the one
// load and read without the mutex afterwards; the rest grows while the game runs.
struct TextState {
    std::mutex mutex;
    std::map<std::uint32_t, std::map<Key, std::string>> translations;
    std::map<std::uint32_t, std::uint32_t> glyphs;
    std::unordered_map<std::string, std::string> originals_by_text;
    std::set<std::uint32_t> warned_entries;
    std::set<std::uint32_t> reported_characters;
    bool loaded = false;
};
TextState& text_state();

ParsedText parse_text(std::string_view text);
// False with the reason in `error`; `out` receives the decoded bytes.
bool decode_escapes(std::string_view text, std::string& out, std::string& error);
GlyphMap parse_font_map(std::string_view text);

// Reads the enabled text mods into the state, once per process (the game-load hook's last step).
void load_enabled_text_mods();

// The interface-text provider's list for a program folder: "lang"/language/"host.txt" beside the
// program (unless the language is "en"), then the host.txt of each text mod of that language.
// Records the language it chose as the effective one.
std::vector<std::filesystem::path> host_text_files(const std::filesystem::path& program_folder);

}  // namespace varnel::tq::text

namespace varnel::tq {
// Asks the interface texts to read their files again (after text mods were switched).
void reload_host_text();
}  // namespace varnel::tq
