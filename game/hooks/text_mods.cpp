/*
 * Turns the files of the enabled text mods into the data the game hooks and the interface use.
 * load_enabled_text_mods asks the installed source for the mods once and fills text_state() with
 * translations by entry number and cells by character; where two mods supply the same thing, the
 * earlier one wins. The parsers do not stop at a bad line: they note it with its number and go on.
 * Interface texts take a separate path, in which a provider registered at start-up calls
 * host_text_files to choose a language and list its files.
 */
#include "game/hooks/text_mods.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/numbers.h"
#include "platform/paths.h"
#include "uibase/text/host_text.h"

namespace varnel::tq::text {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBomMessage = "file starts with a UTF-8 BOM (ignored; save without BOM)";

struct SourceSlot {
    std::mutex mutex;
    TextModSource source;
};
SourceSlot& source_slot() {
    // Process-wide: set once by the mod loader as the program starts.
    static SourceSlot slot;
    return slot;
}

bool blank(char c) { return c == ' ' || c == '\t'; }
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // The negative result marks a character that is no hex digit; decode_code tests for it before
    // it combines two digits.
    return -1;
}

// A carriage return is removed at the end only, so files with CRLF line ends parse like those with
// LF.
std::string_view trim(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && (blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::string line_message(std::size_t line, std::string_view reason) {
    return "line " + std::to_string(line) + ": " + std::string(reason);
}

// Calls `each(number, line)` for every line; the BOM message goes first.
template <typename Each>
void for_each_line(std::string_view text, std::vector<std::string>& messages, Each each) {
    // The mark has to go before the first line is cut, or its three bytes would become part of
    // that line's key or character.
    if (text.starts_with(kBom)) {
        text.remove_prefix(kBom.size());
        messages.emplace_back(kBomMessage);
    }
    std::size_t number = 1;
    while (true) {
        const std::size_t end = text.find('\n');
        each(number, text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
        ++number;
    }
}

// Digits only, fitting in 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    const std::optional<std::uint64_t> value = platform::parse_unsigned(text, {}, 0xFFFFFFFF);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<Key> parse_key(std::string_view text) {
    // Splits at the first dot: "0.12" becomes section 0, string 12, while "0.1.2" fails because
    // "1.2" is not a plain number.
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const auto section = parse_u32(text.substr(0, dot));
    const auto string = parse_u32(text.substr(dot + 1));
    if (!section || !string) return std::nullopt;
    return Key{*section, *string};
}

// A code {L:argument}; false with the reason.
bool decode_code(char letter, std::string_view argument, std::string& out, std::string& error) {
    if (letter == 'c' || letter == 'v') {
        // The limit of 99 keeps the number to two digits, so the result is four or three
        // characters and fits the buffer: {c:5} gives ~C05 and {v:3} gives %03.
        const std::optional<std::uint64_t> value = platform::parse_unsigned(argument, {}, 99);
        if (!value) {
            error = std::string("{") + letter + ":N} needs 0..99";
            return false;
        }
        char text[8];
        std::snprintf(text, sizeof text, letter == 'c' ? "~C%02u" : "%%%02u",
                      static_cast<unsigned>(*value));
        out += text;
        return true;
    }
    if (letter == 'x') {
        if (argument.size() != 2 || hex_value(argument[0]) < 0 || hex_value(argument[1]) < 0) {
            error = "{x:HH} needs two hex digits";
            return false;
        }
        // Two digits make one raw byte: {x:1F} gives 1 * 16 + 15 = 31. A zero byte passes here and
        // is refused later by parse_text.
        out += static_cast<char>(hex_value(argument[0]) * 16 + hex_value(argument[1]));
        return true;
    }
    error = std::string("unknown code {") + letter + ":";
    return false;
}

// One UTF-8 character at the front: its code point and length.
std::optional<std::pair<std::uint32_t, std::size_t>> utf8_character(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Read as unsigned, since char may be signed and the range tests below would then fail for
    // bytes from 0x80 up.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) return std::pair{std::uint32_t{lead}, std::size_t{1}};
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // Tested before the loop, so a character cut off at the end of the text is refused instead of
    // being read past its end.
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // Each following byte adds six bits. For C3 A9 the lead gives 3, and 3 * 64 + 0x29 = 0xE9,
        // with length 2.
        code = code << 6 | (next & 0x3F);
    }
    return std::pair{code, length};
}

// Holds the typed character and the written U+ code separately, so that parse_font_map can compare
// them.
struct FontLine {
    std::uint32_t character;
    std::uint32_t code;
    std::uint64_t cell;
};

// <char>=<blanks>U+<hex> <blanks>cell=<decimal>, already trimmed.
std::optional<FontLine> parse_font_line(std::string_view line) {
    // The character is taken off before the equals sign is looked for, so the equals sign itself
    // can also be mapped.
    const auto character = utf8_character(line);
    if (!character) return std::nullopt;
    line.remove_prefix(character->second);
    if (line.empty() || line.front() != '=') return std::nullopt;
    line.remove_prefix(1);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    if (!line.starts_with("U+")) return std::nullopt;
    line.remove_prefix(2);
    constexpr platform::NumberSyntax hex{.base = platform::NumberBase::hexadecimal};
    const std::optional<platform::NumberPrefix> code =
        platform::parse_unsigned_prefix(line, hex, 0xFFFFFFFF);
    if (!code) return std::nullopt;
    line.remove_prefix(code->length);
    // The first separator after the code must be a space; further blanks may be tabs.
    if (line.empty() || line.front() != ' ') return std::nullopt;
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    if (!line.starts_with("cell=")) return std::nullopt;
    line.remove_prefix(5);
    // Larger cells read as the largest.
    const std::optional<std::uint64_t> cell =
        platform::parse_unsigned(line, platform::NumberSyntax{.saturate = true});
    if (!cell) return std::nullopt;
    // The cap of 1048576 is far outside 96..131, so an oversized cell number gets the range
    // message in parse_font_map, not the one about the line's form.
    return FontLine{character->first, static_cast<std::uint32_t>(code->value),
                    std::min<std::uint64_t>(*cell, 1u << 20)};
}

std::string read_file(const fs::path& path) {
    // Binary mode leaves line ends as they are in the file. A file that cannot be opened reads as
    // empty text.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool regular_file(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// The folder's regular files by name; a failing status or step is raised.
std::vector<fs::path> regular_files(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) throw fs::filesystem_error("directory_iterator::directory_iterator", folder, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw fs::filesystem_error("directory_iterator::operator++", folder, ec);
        const fs::file_status status = it->status(ec);
        if (ec) throw fs::filesystem_error("directory_entry::status", it->path(), ec);
        if (fs::is_regular_file(status)) files.push_back(it->path());
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops without
    // reaching its own check; the error is caught here instead.
    if (ec) throw fs::filesystem_error("directory_iterator::operator++", folder, ec);
    // A fixed order makes the lines of a load the same on every file system.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    return files;
}

// "NNNN.txt": the entry number.
std::optional<std::uint32_t> entry_number(const fs::path& file) {
    const std::string stem = file.stem().string();
    const std::optional<std::uint64_t> number = platform::parse_unsigned(stem);
    // The name must have four digits and the extension exactly .txt: 0019.txt is entry 19, while
    // 19.txt and host.txt give nothing. Four digits also make the cast below lossless.
    if (stem.size() != 4 || !number || file.extension() != ".txt") return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

void load_text_folder(TextState& state, const EnabledTextMod& mod) {
    std::error_code ec;
    if (mod.text_folder.empty() || !fs::is_directory(mod.text_folder, ec)) return;
    for (const fs::path& file : regular_files(mod.text_folder)) {
        const std::string name = file.filename().string();
        const auto entry = entry_number(file);
        if (!entry) {
            if (name != "host.txt")
                std::printf(
                    "[tq-text] %s: warning: text\\%s ignored; entry files are named NNNN.txt "
                    "(e.g. 0019.txt)\n",
                    mod.id.c_str(), name.c_str());
            continue;
        }
        if (state.translations.contains(*entry)) continue;  // an earlier mod supplied it
        ParsedText parsed = parse_text(read_file(file));
        for (const std::string& message : parsed.messages)
            std::printf("[tq-text] %s %s: %s\n", mod.id.c_str(), name.c_str(), message.c_str());
        std::printf("[tq-text] %s: entry %u, %zu lines\n", mod.id.c_str(), *entry,
                    parsed.entries.size());
        // An entry without usable lines is not stored, so a later mod can still supply it.
        if (parsed.entries.empty()) {
            std::printf(
                "[tq-text] %s: warning: text\\%s has no usable <section>.<string>=<text> lines; "
                "entry %u stays English\n",
                mod.id.c_str(), name.c_str(), *entry);
            continue;
        }
        state.translations.emplace(*entry, std::move(parsed.entries));
    }
}

void load_font_map(TextState& state, const EnabledTextMod& mod) {
    if (mod.font_folder.empty()) return;
    const fs::path map = mod.font_folder / "map.txt";
    if (!regular_file(map)) return;
    const GlyphMap parsed = parse_font_map(read_file(map));
    for (const std::string& message : parsed.messages)
        std::printf("[tq-text] %s font\\map.txt: %s\n", mod.id.c_str(), message.c_str());
    // try_emplace keeps the cell of the earlier mod when a later one maps the same character.
    for (const auto& [code, cell] : parsed.glyphs) state.glyphs.try_emplace(code, cell);
}

std::string normalised_language(std::string_view tag) {
    const auto is = [&](char a, char b) {
        // Setting bit 0x20 turns ASCII capitals into small letters. Only the first two characters
        // count, so "PT", "pt_PT" and "pt-BR" all become pt-BR; a tag that starts with neither
        // pair is returned unchanged.
        return tag.size() >= 2 && (tag[0] | 0x20) == a && (tag[1] | 0x20) == b;
    };
    if (is('p', 't')) return "pt-BR";
    if (is('e', 'n')) return "en";
    return std::string(tag);
}

// The initialiser runs for its side effect: it registers the provider during static
// initialisation, without a call from elsewhere. The value itself carries no information.
const bool provider_installed = [] {
    ui::host_text::set_provider(
        [] { return host_text_files(platform::own_executable_path().parent_path()); });
    return true;
}();

}  // namespace

void set_text_mod_source(TextModSource source) {
    SourceSlot& slot = source_slot();
    std::lock_guard lock(slot.mutex);
    slot.source = std::move(source);
}

std::vector<EnabledTextMod> enabled_text_mods() {
    TextModSource source;
    {
        SourceSlot& slot = source_slot();
        std::lock_guard lock(slot.mutex);
        // The source is copied under the lock and called after it is released, so it may take its
        // time or call set_text_mod_source without a deadlock.
        source = slot.source;
    }
    return source ? source() : std::vector<EnabledTextMod>{};
}

TextState& text_state() {
    // Process-wide: the enabled mods' texts, loaded from host files once.
    static TextState state;
    return state;
}

bool decode_escapes(std::string_view text, std::string& out, std::string& error) {
    // Earlier content is dropped first. After a failure out holds the part decoded so far, so
    // callers must look at the result before using it.
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            if (i + 1 == text.size()) {
                error = "lone \\ at end";
                return false;
            }
            const char next = text[++i];
            if (next == '\\' || next == '{') {
                out += next;
            } else if (next == 'n') {
                out += '\n';
            } else {
                error = std::string("unknown escape \\") + next;
                return false;
            }
        } else if (c == '{') {
            const std::size_t close = text.find('}', i + 1);
            // Asks for a letter and a colon before the closing brace. In "{c:5}" the brace is at
            // 4, the letter at 1 and the argument "5" at 3; "{}" and "{x}" are refused here, while
            // "{c:}" goes on with an empty argument and fails in decode_code.
            if (close == std::string_view::npos || close <= i + 2 || text[i + 2] != ':') {
                error = "bad {..} code";
                return false;
            }
            if (!decode_code(text[i + 1], text.substr(i + 3, close - i - 3), out, error))
                return false;
            // Stops on the closing brace, and the loop's own step then moves past it.
            i = close;
        } else {
            out += c;
        }
    }
    return true;
}

ParsedText parse_text(std::string_view text) {
    ParsedText parsed;
    for_each_line(text, parsed.messages, [&](std::size_t number, std::string_view line) {
        // Only the line end is removed from the text. Blanks around the key are trimmed, but those
        // after the equals sign belong to the translation and are kept.
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string_view trimmed = trim(line);
        if (trimmed.empty() || trimmed.front() == '#') return;
        // The first equals sign ends the key, so "0.12=a=b" sets string 0.12 to "a=b".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            parsed.messages.push_back(line_message(number, "no '='"));
            return;
        }
        const auto key = parse_key(trim(line.substr(0, equals)));
        if (!key) {
            parsed.messages.push_back(
                line_message(number, "index must be <section>.<string>, e.g. 0.12"));
            return;
        }
        std::string decoded, error;
        if (!decode_escapes(line.substr(equals + 1), decoded, error)) {
            parsed.messages.push_back(line_message(number, error));
            return;
        }
        // original_text looks translations up by C string, which ends at the first zero byte, so a
        // text containing one could not be found again.
        if (decoded.find('\0') != std::string::npos) {
            parsed.messages.push_back(line_message(number, "{x:00} is not allowed"));
            return;
        }
        if (!parsed.entries.try_emplace(*key, std::move(decoded)).second)
            parsed.messages.push_back(line_message(number, "duplicate index (first kept)"));
    });
    return parsed;
}

GlyphMap parse_font_map(std::string_view text) {
    GlyphMap map;
    for_each_line(text, map.messages, [&](std::size_t number, std::string_view line) {
        line = trim(line);
        if (line.empty() || line.front() == '#') return;
        const auto parsed = parse_font_line(line);
        if (!parsed) {
            map.messages.push_back(line_message(number, "expected <char>=U+XXXX cell=N"));
        } else if (parsed->character != parsed->code) {
            // The code repeats the character as a cross-check: é with U+00E8 is refused, since é
            // is U+00E9.
            map.messages.push_back(line_message(number, "character and U+ code differ"));
        } else if (parsed->cell < 96 || parsed->cell > 131) {
            map.messages.push_back(line_message(number, "cell must be 96..131"));
        } else if (!map.glyphs.try_emplace(parsed->code, static_cast<std::uint32_t>(parsed->cell))
                        .second) {
            map.messages.push_back(line_message(number, "duplicate character"));
        }
    });
    return map;
}

void load_enabled_text_mods() {
    TextState& state = text_state();
    // Held for the whole load, including the call to the mods' source, so that source must not use
    // anything that locks this mutex, such as original_text.
    std::lock_guard lock(state.mutex);
    if (state.loaded) return;
    state.loaded = true;
    for (const EnabledTextMod& mod : enabled_text_mods()) {
        load_text_folder(state, mod);
        load_font_map(state, mod);
    }
    std::fflush(stdout);
}

std::vector<fs::path> host_text_files(const fs::path& program_folder) {
    (void)provider_installed;
    const std::vector<EnabledTextMod> mods = enabled_text_mods();
    std::string language = ui::host_text::language_setting();
    // Only these two settings fix the language. With another value the first mod that names a
    // language decides, and if none does, the system language is used.
    if (language != "en" && language != "pt-BR") {
        language.clear();
        for (const EnabledTextMod& mod : mods)
            if (!mod.language.empty()) {
                language = normalised_language(mod.language);
                break;
            }
        if (language.empty()) language = ui::host_text::system_language();
    }
    // Recorded before the files are looked up, so the language is set even when the returned list
    // is empty.
    ui::host_text::set_effective_language(language);

    std::vector<fs::path> files;
    if (language != "en") {
        fs::path built_in = program_folder / "lang" / language / "host.txt";
        if (regular_file(built_in)) files.push_back(std::move(built_in));
    }
    // Mod files follow the built-in one in load order. A mod without a language is taken for every
    // language, and one without a host.txt is passed over.
    for (const EnabledTextMod& mod : mods)
        if ((mod.language.empty() || normalised_language(mod.language) == language) &&
            regular_file(mod.host_text))
            files.push_back(mod.host_text);
    return files;
}

}  // namespace varnel::tq::text

namespace varnel::tq {
// Concerns the interface texts only; translations and glyphs in text_state() stay as the one load
// left them.
void reload_host_text() { ui::host_text::reload(); }
}  // namespace varnel::tq
