/*
 * Turns the text of a mod's manifest into a ModInfo and judges whether this build can use the
 * result. Small field readers locate a key, then read a string, number or list at that position; a
 * missing or mistyped value becomes a default instead of an error. Reading from a folder adds
 * fallbacks for id, name and type, while validation works on the filled struct alone, together
 * with the overlay registry and the game profile. Parsing therefore has to come before validation,
 * which reports the first problem it meets.
 */
#include "mods/mod_manifest.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "mods/mod_overlay.h"
#include "platform/numbers.h"
#include "profile/game_profile.h"
#include "settings/data_folder.h"

namespace varnel::tq::mods {

namespace {

// The order matters: type_rank returns the index, so "texture" ranks 0 and "audio" 5.
constexpr std::array<std::string_view, 6> known_types = {"texture", "text",    "camera",
                                                         "qol",     "overlay", "audio"};
// A subset of known_types. A word that is only in the first list, such as "audio", gets the
// message about this build instead of the one about an unknown type.
constexpr std::array<std::string_view, 5> supported_types = {"texture", "text", "overlay", "camera",
                                                             "qol"};
constexpr std::array<std::string_view, 3> capabilities = {"texture_pack", "text_hook", "font"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view word) {
    for (auto entry : set)
        if (entry == word) return true;
    return false;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A value that doesn't open with a quote, such as a number or null, reads as empty, the same as an
// absent key.
std::string string_field(std::string_view text, std::string_view key) {
    auto pos = find_json_value(text, key);
    if (!pos || text[*pos] != '"') return {};
    return read_json_string(text, *pos);
}

std::int32_t int_field(std::string_view text, std::string_view key, std::int32_t fallback) {
    auto pos = find_json_value(text, key);
    if (!pos) return fallback;
    std::size_t at = *pos;
    // Quoted numbers count too: "2" in quotes reads as 2. If the quote is the last character, the
    // substr below starts at the end and gives an empty view.
    if (text[at] == '"') ++at;
    // strtol's reading of at most 64 characters, up to a NUL.
    std::string_view rest = text.substr(at, 64);
    rest = rest.substr(0, rest.find('\0'));
    const std::optional<std::int64_t> number =
        platform::parse_signed(rest, platform::like_strtol, INT64_MIN, INT64_MAX);
    if (!number) return fallback;
    const std::int64_t value = *number;
    // Out-of-range numbers are clamped instead of wrapped: 3000000000 becomes 2147483647.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// Accepts a single string or an array, lower-cases the items and drops empty ones, so ["Font", 3,
// ""] gives just "font". Duplicates stay. Any other kind of value gives an empty list.
std::vector<std::string> list_field(std::string_view text, std::string_view key) {
    std::vector<std::string> list;
    auto add = [&](std::string value) {
        if (!value.empty()) list.push_back(ascii_lower(value));
    };
    auto pos = find_json_value(text, key);
    if (!pos) return list;
    std::size_t at = *pos;
    if (text[at] == '"') {
        add(read_json_string(text, at));
    } else if (text[at] == '[') {
        ++at;
        // read_json_string moves `at` past each item, and to the end of the text when an item is
        // unterminated, so the loop ends even without a closing bracket.
        while (at < text.size() && text[at] != ']') {
            if (text[at] == '"')
                add(read_json_string(text, at));
            else
                ++at;
        }
    }
    return list;
}

}  // namespace

// Works on the bytes A to Z alone, whatever the locale, and so leaves UTF-8 sequences intact.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string profile_game_id() {
    const char* id = varnel::game().game_id;
    return id ? id : "";
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// The search includes both quotes, so looking for id doesn't stop inside "game_id". A position
// that is returned lies inside the text, and the field readers index it without a check of their
// own.
std::optional<std::size_t> find_json_value(std::string_view text, std::string_view key) {
    std::string quoted;
    quoted.reserve(key.size() + 2);
    quoted += '"';
    quoted += key;
    quoted += '"';
    std::size_t at = text.find(quoted);
    if (at == std::string_view::npos) return std::nullopt;
    at = text.find(':', at + quoted.size());
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at >= text.size()) return std::nullopt;
    return at;
}

std::string read_json_string(std::string_view text, std::size_t& pos) {
    std::string out;
    std::size_t at = pos + 1;
    while (at < text.size()) {
        char c = text[at];
        if (c == '"') {
            pos = at + 1;
            return out;
        }
        if (c == '\\' && at + 1 < text.size()) {
            char next = text[at + 1];
            at += 2;
            if (next == 'n') {
                out += '\n';
            } else if (next == 't') {
                out += ' ';
            } else if (next == 'u') {
                out += '?';
                at += 4;
            } else {
                out += next;
            }
            continue;
        }
        out += c;
        ++at;
    }
    pos = text.size();
    return {};
}

void parse_manifest(std::string_view text, ModInfo& info) {
    info.manifest_read = true;
    info.id = string_field(text, "id");
    info.name = string_field(text, "name");
    info.version = string_field(text, "version");
    info.author = string_field(text, "author");
    info.description = string_field(text, "description");
    info.type = ascii_lower(string_field(text, "type"));
    // The plural is accepted as an alias, so that later code has to compare with "texture" alone.
    if (info.type == "textures") info.type = "texture";
    info.game_id = string_field(text, "game_id");
    info.language = string_field(text, "language");
    info.requires_list = list_field(text, "requires");
    info.conflicts = list_field(text, "conflicts");
    info.api_version = int_field(text, "api_version", 1);
    // Presence is kept apart from the value, because an absent key also yields 1 and validate has
    // to tell the two cases apart.
    info.has_api_version = find_json_value(text, "api_version").has_value();
    auto save = find_json_value(text, "affects_save");
    // Only a bare lower-case true counts; a quoted "true" starts with the quote and reads as
    // false.
    info.affects_save = save && text.substr(*save, 4) == "true";
    info.load_order = int_field(text, "load_order", 0);
}

// A missing manifest isn't an error here: manifest_read stays false, and the folder's name serves
// as id and name.
ModInfo read_manifest(const std::filesystem::path& folder) {
    ModInfo info;
    std::ifstream in(folder / "mod.json", std::ios::binary);
    if (in) {
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        parse_manifest(text, info);
    }
    std::string folder_name = install::path_to_utf8(folder.filename());
    if (info.id.empty()) info.id = folder_name;
    if (info.name.empty()) info.name = folder_name;
    std::error_code ec;
    // The marker file gives a type only to a mod whose manifest names none; a declared type wins.
    if (info.type.empty() && std::filesystem::exists(folder / ".type-textures", ec))
        info.type = "texture";
    return info;
}

bool uses_native_provider(std::string_view type) {
    return type == "overlay" || type == "camera" || type == "qol";
}

std::string type_label(const std::string& type) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> labels = {{
        {"texture", "Texture"},
        {"text", "Text"},
        {"camera", "Camera"},
        {"qol", "Quality-of-life"},
        {"overlay", "Overlay"},
        {"audio", "Audio"},
        {"", "Unknown"},
    }};
    // An unlisted word is returned unchanged, while an empty type matches the last row and shows
    // as "Unknown".
    for (auto [word, label] : labels)
        if (word == type) return std::string(label);
    return type;
}

int type_rank(std::string_view type) {
    for (std::size_t i = 0; i < known_types.size(); ++i)
        if (known_types[i] == type) return static_cast<int>(i);
    return 6;
}

// The checks run from the type to finer details and stop at the first failure. A mod without a
// type passes at once, so callers must look at an empty type themselves.
std::string validate(const ModInfo& info) {
    const std::string& type = info.type;
    if (type.empty()) return {};
    if (!contains(known_types, type))
        return "\"" + type + "\" isn't a mod type the launcher knows.";
    if (!contains(supported_types, type))
        return type_label(type) + " mods aren't supported in this build.";
    const bool native = uses_native_provider(type);
    if (native && !mod_overlay::supports(info.id))
        return "This mod needs a native provider that isn't included in this build: " + info.id +
               ".";
    if (info.api_version > mod_api_version)
        return "This mod needs a newer launcher (mod API " + std::to_string(info.api_version) +
               "; this build has " + std::to_string(mod_api_version) + ").";
    for (const auto& need : info.requires_list) {
        // The build's own capabilities satisfy any type; a provider's hooks count only for native
        // types, and only those of the provider registered under this mod's id.
        bool met = contains(capabilities, need) || (native && mod_overlay::has_hook(info.id, need));
        if (!met) return "This mod needs \"" + need + "\", which this build doesn't have.";
    }
    if (type != "texture") {
        // Gathers every absent field into one message, such as "version, author". Texture mods are
        // exempt and may come without a manifest.
        std::string missing;
        auto note = [&](bool absent, const char* field) {
            if (!absent) return;
            if (!missing.empty()) missing += ", ";
            missing += field;
        };
        // read_manifest fills an empty id from the folder's name, so an unread manifest has to
        // count as a missing id as well.
        note(!info.manifest_read || info.id.empty(), "id");
        note(info.name.empty(), "name");
        note(info.version.empty(), "version");
        note(info.author.empty(), "author");
        note(!info.has_api_version, "api_version");
        if (!missing.empty()) return "Its mod.json is missing " + missing + ".";
    }
    if (type == "text" && info.language.empty())
        return "This text mod's mod.json doesn't say its language (for example \"language\": "
               "\"pt-BR\").";
    const std::string profile_game = profile_game_id();
    if (!info.game_id.empty() && !equals_ignoring_case(info.game_id, profile_game))
        return "This mod is made for " + info.game_id + ", not " + profile_game + ".";
    return {};
}

}  // namespace varnel::tq::mods
