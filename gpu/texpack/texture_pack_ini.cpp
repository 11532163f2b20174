// The "textures.ini" reader: options, entries, hash ranges, filters and reduce-hash ranges.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "gpu/texpack/texture_pack_state.h"
#include "gpu/texpack/texture_pack_text.h"
#include "platform/float_numbers.h"

namespace varnel::gpu {
namespace {

// The value none covers both the lines before the first header and those under an unknown header;
// load_ini skips them.
enum class Section { none, options, hashes, hash_ranges, filtering, reduce_hash_ranges };

template <typename T>
struct Named {
    std::string_view name;
    T value;
};

constexpr std::array<Named<Section>, 5> kSections = {{
    {"options", Section::options},
    {"hashes", Section::hashes},
    {"hashranges", Section::hash_ranges},
    {"filtering", Section::filtering},
    {"reducehashranges", Section::reduce_hash_ranges},
}};

constexpr std::array<Named<ReplacementFilter>, 3> kFilters = {{
    {"nearest", ReplacementFilter::nearest},
    {"linear", ReplacementFilter::linear},
    {"auto", ReplacementFilter::automatic},
}};

// Returns a pointer into the constant table, or null for an unknown name. The comparison is exact
// and the tables are lower case, so callers lower-case the name first.
template <typename T, std::size_t N>
const T* named(const std::array<Named<T>, N>& table, std::string_view name) {
    for (const Named<T>& entry : table) {
        if (entry.name == name) return &entry.value;
    }
    return nullptr;
}

void warn(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Expects a trimmed line. Only the first character counts, so a "#" or ";" further along stays
// part of the value.
bool is_comment(std::string_view line) {
    return line.empty() || line.front() == '#' || line.front() == ';';
}

// "[name]" → name up to the first "]" (or the end), lower-cased, not trimmed.
std::string section_text(std::string_view line) {
    // The caller has already seen the leading "[". "[Hashes] x" gives "hashes", while "[ hashes ]"
    // keeps its spaces and so matches no section.
    std::string_view name = line.substr(1);
    if (const std::size_t close = name.find(']'); close != std::string_view::npos) {
        name = name.substr(0, close);
    }
    return lowercase(name);
}

// A decimal floating-point number read from the start of the text; no number reads as 0.
float leading_float(std::string_view text) {
    constexpr platform::FloatSyntax syntax{.plus_sign = true, .trailing_text = true};
    const std::optional<float> value = platform::parse_float(text, syntax);
    // A value that is not a number becomes 0 as well, which reduce_hash_range then drops, so
    // neither case reaches the table.
    if (!value || std::isnan(*value)) return 0.0f;
    return *value;
}

// Applies single lines straight to the pack's own tables through references, so it must not
// outlive the load_ini call that made it. Nothing is rolled back: when a line fails, the ones
// before it stay applied.
struct IniReader {
    TexturePackOptions& options;
    TexturePackEntries& entries;
    TexturePackFilters& filters;
    std::string file_name;
    bool lenient;
    std::string& error;
    bool hash_stated = false;

    // False ends the read with the error set.
    bool option(std::string_view key, std::string_view value) {
        // The only option that can end the read. A wrong hash would make every computed key miss,
        // whereas an unknown option name falls through the tests below and is ignored.
        if (key == "hash") {
            const std::string hash = lowercase(value);
            if (hash == "xxh64" || hash == "xxh32") {
                options.xxh64 = hash == "xxh64";
                hash_stated = true;
                return true;
            }
            // A game's extra file may leave the hash blank; the choice already made by
            // "textures.ini" then stands.
            if (value.empty() && lenient) return true;
            error = "textures.ini: hash = " + std::string(value) +
                    " is not supported (xxh64 and xxh32 are)";
            return false;
        }
        if (key == "ignoreaddress") options.ignore_address = parse_ini_bool(value);
        if (key == "reducehash") options.reduce_hash = parse_ini_bool(value);
        if (key == "ignoremipmap") options.ignore_mipmap = parse_ini_bool(value);
        if (key == "skiplastdxt1blocks128x64") parse_unsigned(value, 10, options.skip_dxt1_128x64);
        if (key == "skiplastdxt1blocks128x128")
            parse_unsigned(value, 10, options.skip_dxt1_128x128);
        return true;
    }

    void hash_entry(std::size_t line_number, std::string_view key_text, std::string_view value) {
        TexturePackKey key;
        std::uint32_t mip = 0;
        if (!parse_texture_pack_key(key_text, key, mip)) {
            warn("[texpack] " + file_name + ":" + std::to_string(line_number) +
                 ": not a texture key: " + std::string(key_text) + "\n");
            return;
        }
        // Entries for other mip levels are valid but unused, so they are dropped without a
        // warning.
        if (mip != 0) return;
        std::string name(value);
        // Done before the path check, so that the check sees the same spelling that is stored.
        std::replace(name.begin(), name.end(), '\\', '/');
        if (names_outside_pack(name)) {
            warn("[texpack] ignoring a path outside the pack: " + std::string(value) + "\n");
            return;
        }
        // Plain assignment: the last line for a key wins, which lets a game's file, read second,
        // override "textures.ini".
        entries[key] = std::move(name);
    }

    // Takes "address,width,height = hashed width,hashed height", with the address in hex and the
    // rest in decimal. For example "0x08800000,512,512 = 480,272" limits that texture's hash to
    // its top left 480x272 texels.
    void hash_range(std::string_view key_text, std::string_view value) {
        const std::vector<std::string> key = split_list(key_text, ',');
        const std::vector<std::string> size = split_list(value, ',');
        std::uint32_t address = 0, width = 0, height = 0, hashed_width = 0, hashed_height = 0;
        bool taken = key.size() == 3 && size.size() == 2;
        if (taken) {
            std::string_view address_text = key[0];
            if (address_text.starts_with("0x") || address_text.starts_with("0X")) {
                address_text.remove_prefix(2);
            }
            taken = parse_unsigned(address_text, 16, address) &&
                    parse_unsigned(key[1], 10, width) && parse_unsigned(key[2], 10, height) &&
                    parse_unsigned(size[0], 10, hashed_width) &&
                    parse_unsigned(size[1], 10, hashed_height);
        }
        // A zero size would make the "rows minus one" in the key computation wrap around, and a
        // size above the texture's would hash bytes beyond it.
        taken = taken && hashed_width != 0 && hashed_height != 0 && hashed_width <= width &&
                hashed_height <= height;
        if (!taken) {
            warn("[texpack] ignoring hash range " + std::string(key_text) + " = " +
                 std::string(value) + "\n");
            return;
        }
        // Must stay in step with range_key in compute_texture_pack_key. The example above is
        // stored under 0x0880000002000200. The lookup masks the address with 0x0FFFFFF0, so a
        // stored address with other bits set is never matched.
        const std::uint64_t range =
            (std::uint64_t{address} << 32) | (std::uint64_t{width} << 16) | height;
        options.hash_ranges[range] = {hashed_width, hashed_height};
    }

    void filter(std::string_view key_text, std::string_view value) {
        TexturePackKey key;
        std::uint32_t mip = 0;
        if (!parse_texture_pack_key(key_text, key, mip)) return;
        // An unknown filter name changes nothing, so a filter set earlier for the same key stays.
        if (const ReplacementFilter* filter = named(kFilters, lowercase(value)))
            filters[key] = *filter;
    }

    // Takes "width,height = fraction", with the size being the hashed area rather than the full
    // texture. "512,272 = 0.5" is stored under 0x02000110 and used only while reduce_hash is on.
    // Fractions outside 0 to 1 are stored as they are and clamped when a key is computed.
    void reduce_hash_range(std::string_view key_text, std::string_view value) {
        const std::vector<std::string> size = split_list(key_text, ',');
        std::uint32_t width = 0, height = 0;
        if (size.size() != 2 || !parse_unsigned(size[0], 10, width) ||
            !parse_unsigned(size[1], 10, height)) {
            return;
        }
        const float fraction = leading_float(value);
        if (fraction == 0.0f) return;
        options.reduce_hash_ranges[(width << 16) | height] = fraction;
    }
};

}  // namespace

// Hands over each line without its line feed; a carriage return is left in. False means the file
// could not be opened or read. A callback that stops early still gives true, so a caller that
// needs to know must record it. The view is valid only during the call, because the buffer behind
// it is reused.
bool read_lines(const std::filesystem::path& file,
                const std::function<bool(std::string_view)>& on_line) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return false;
    std::string line;
    std::array<char, 16384> buffer;
    bool stopped = false;
    std::size_t got = 0;
    while (!stopped && (got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
        std::string_view chunk(buffer.data(), got);
        while (!chunk.empty()) {
            const std::size_t lf = chunk.find('\n');
            if (lf == std::string_view::npos) {
                // The chunk ended in mid-line. The part is kept and the next chunk is appended to
                // it, so a line may be longer than the 16384-byte buffer.
                line.append(chunk);
                break;
            }
            line.append(chunk.substr(0, lf));
            chunk.remove_prefix(lf + 1);
            if (!on_line(line)) {
                stopped = true;
                break;
            }
            line.clear();
        }
    }
    // The error flag has to be read before the stream is closed. On a failure the unfinished line
    // is not handed over, so a truncated line is never taken for a whole one.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return false;
    // The last line may lack a line feed. Its result can be ignored, as there is nothing left to
    // stop.
    if (!stopped && !line.empty()) on_line(line);
    return true;
}

// Called strictly for "textures.ini" and then leniently for the running game's files, adding to
// the same tables. Lenient means that the file need not state a hash.
bool TexturePack::load_ini(const std::filesystem::path& file, bool lenient, std::string& error) {
    IniReader reader{impl_->options,           impl_->entries, impl_->filters,
                     file.filename().string(), lenient,        error};
    Section section = Section::none;
    std::size_t line_number = 0;
    bool failed = false;
    const bool readable = read_lines(file, [&](std::string_view raw) {
        // Counted before comments and blank lines are skipped, so the number in a warning matches
        // the file.
        ++line_number;
        const std::string_view line = trim(raw);
        if (is_comment(line)) return true;
        if (line.front() == '[') {
            const Section* known = named(kSections, section_text(line));
            // An unknown header has to reset the section, or its lines would be read as part of
            // the one before.
            section = known ? *known : Section::none;
            return true;
        }
        // Splits at the first "=", so the value may contain more of them.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return true;
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        switch (section) {
        case Section::none: break;
        case Section::options:
            if (!reader.option(lowercase(key), value)) {
                failed = true;
                return false;
            }
            break;
        case Section::hashes: reader.hash_entry(line_number, key, value); break;
        case Section::hash_ranges: reader.hash_range(key, value); break;
        case Section::filtering: reader.filter(key, value); break;
        case Section::reduce_hash_ranges: reader.reduce_hash_range(key, value); break;
        }
        return true;
    });
    // Tested first because the reader has already set a precise error, and read_lines reports such
    // a stop as a success.
    if (failed) return false;
    if (!readable) {
        error = "cannot read " + file.string();
        return false;
    }
    // Keys match only under the hash they were made with, so the main file must name it instead of
    // relying on the default.
    if (!lenient && !reader.hash_stated) {
        error = "textures.ini: [options] does not say which hash the pack uses";
        return false;
    }
    return true;
}

// Appends the lines in file order, duplicates included. The whole trimmed line must be "[games]"
// in any case, so text after the bracket keeps the section from being recognised.
bool read_games_section(const std::filesystem::path& ini, std::vector<GamesLine>& lines) {
    bool in_games = false;
    return read_lines(ini, [&](std::string_view raw) {
        const std::string_view line = trim(raw);
        if (is_comment(line)) return true;
        if (line.front() == '[') {
            in_games = lowercase(line) == "[games]";
            return true;
        }
        const std::size_t equals = line.find('=');
        if (in_games && equals != std::string_view::npos) {
            lines.push_back({std::string(trim(line.substr(0, equals))),
                             std::string(trim(line.substr(equals + 1)))});
        }
        return true;
    });
}

// An unreadable file and one without a games section both give an empty list.
std::vector<std::string> texture_pack_games(const std::filesystem::path& ini) {
    std::vector<GamesLine> lines;
    if (!read_games_section(ini, lines)) return {};
    std::vector<std::string> games;
    games.reserve(lines.size());
    for (GamesLine& line : lines) games.push_back(std::move(line.key));
    return games;
}

}  // namespace varnel::gpu
