// Equipment names and icons: the capture side (catalogue_seen, observe, needs_icons) writes the
// cache files while the game runs; the drawing side (name, draw_icon) reads them back at most
// once a second each.

#include "game/equipment.h"

#include <imgui.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_set>
#include <utility>
#include <vector>

#include "game/equipment_styles.h"
#include "game/hooks/string_table.h"
#include "game/steady_clock.h"
#include "gpu/ge/draw_call.h"
#include "gpu/ge/texture_decode.h"
#include "gpu/vulkan/renderer.h"
#include "platform/byte_order.h"
#include "platform/file_ops.h"
#include "runtime/memory/memory.h"
#include "settings/data_folder.h"

namespace varnel::tq::equipment {
namespace {

namespace fs = std::filesystem;

// Bounds both the table accepted for caching and the file read back, so a table that was cached is
// not too large to load.
constexpr std::uint64_t kMaxTableBytes = 4u << 20;
// Room for a full file: a line takes at most 36 bytes, so 7 kinds of 1500 ids need about 378,000.
constexpr std::uint64_t kMaxStylesBytes = 524288;
constexpr std::uint32_t kMaxId = 1500;
constexpr std::uint32_t kKinds = 7;
constexpr std::size_t kMaxExamined = 8192;
constexpr std::int64_t kSecondNs = 1'000'000'000;
constexpr const char* kEmDash = "\xE2\x80\x94";

// Guest addresses of the game's tables, walked by icon_style. kArmourPointers holds one 32-bit
// pointer for each kind from 0 to 4; the two weapon tables hold the records themselves.
constexpr std::uint32_t kArmourPointers = 0x08978594;
constexpr std::uint32_t kArmourIcons = 0x0893AFCC;
constexpr std::uint32_t kWeapon5Records = 0x0895A0EC;
constexpr std::uint32_t kWeapon6Records = 0x08960CBC;
constexpr std::uint32_t kWeaponClasses = 0x089785A8;
constexpr std::uint32_t kClassIcons = 0x0893AFA0;
constexpr std::uint32_t kPaletteIndices = 0x0893B02C;
constexpr std::uint32_t kPaletteColours = 0x0893AFEC;
constexpr std::uint32_t kIconRecords = 0x089392C8;
constexpr std::uint64_t kRamStart = 0x08000000;
constexpr std::uint64_t kGameStart = 0x08800000;
constexpr std::uint64_t kGameEnd = 0x0A000000;

// Name section of each kind.
constexpr std::uint32_t kSections[kKinds] = {15, 7, 9, 11, 13, 3, 5};
constexpr std::uint32_t kPageSide[2] = {256, 128};
constexpr const char* kPageFiles[2] = {"equipment-icons.rgba", "equipment-icons-extra.rgba"};

std::uint64_t page_bytes(std::uint32_t page) {
    return std::uint64_t{kPageSide[page]} * kPageSide[page] * 4;
}

// Apart from the seams, the capture side uses the flags and the examined keys, and the drawing
// side uses the rest. The two meet through the files, so drawing also works when nothing was
// captured in this run.
struct State {
    Seams seams;
    bool names_cached = false;
    bool page_captured[2] = {false, false};
    bool pages_checked = false;
    std::unordered_set<std::uint64_t> examined;
    // name
    fs::path names_path;
    std::optional<fs::file_time_type> names_time;
    std::optional<text::StringTable> names;
    std::int64_t names_next_check = 0;
    bool names_checked_once = false;
    // draw_icon
    StyleMap styles;
    double styles_next_reload = -1.0;
    bool styles_loaded_once = false;
    std::uint64_t page_texture[2] = {0, 0};
    double page_next_try[2] = {-1.0, -1.0};
    bool page_tried[2] = {false, false};
};

State& state() {
    // Process-wide: a cache of the equipment files and icons on the host, for every run.
    static State s;
    return s;
}

// Nothing when the data folder cannot be determined; callers then skip their file work rather than
// let the exception reach a frame.
std::optional<fs::path> equipment_folder() {
    try {
        return install::user_data_directory() / "save-preview";
    } catch (...) {
        return std::nullopt;
    }
}

// Reads that never leave guest RAM: addresses are taken in 64 bits, so a pointer near 2^32 plus
// an offset cannot wrap back into range.
class Reader {
public:
    explicit Reader(const quorvex::AotFastView& view) : view_(view) {}

    // The last byte read, not just the first, must be within fast_limit8: a 4-byte read passes at
    // offset limit - 3 and fails at limit - 2.
    bool inside(std::uint64_t address, std::uint32_t size) const {
        if (view_.ram == nullptr || address < kRamStart) return false;
        const std::uint64_t offset = address - kRamStart;
        return offset + size - 1 <= view_.fast_limit8;
    }
    std::optional<std::uint32_t> u8(std::uint64_t address) const {
        if (!inside(address, 1)) return {};
        return view_.ram[address - kRamStart];
    }
    std::optional<std::uint32_t> u16(std::uint64_t address) const {
        if (!inside(address, 2)) return {};
        const std::uint8_t* p = view_.ram + (address - kRamStart);
        return platform::load_le16(p);
    }
    std::optional<std::uint32_t> u32(std::uint64_t address) const {
        if (!inside(address, 4)) return {};
        const std::uint8_t* p = view_.ram + (address - kRamStart);
        return platform::load_le32(p);
    }

private:
    const quorvex::AotFastView& view_;
};

// Widens five bits to eight by scaling, so 31 becomes 255 and 16 becomes 131.
std::uint32_t channel(std::uint32_t word, unsigned shift) {
    return ((word >> shift) & 31u) * 255u / 31u;
}

// Follows the game's tables from a piece to its icon number and colour index, then from those to a
// page rectangle and a tint. Each value read is range-checked before it indexes the next table,
// and one bad step gives no style.
std::optional<IconStyle> icon_style(const EquippedItem& item, const quorvex::AotFastView& view) {
    if (!item.present || item.id == 0 || item.id > kMaxId || item.kind >= kKinds) return {};
    const Reader read(view);
    std::optional<std::uint32_t> colour_index;
    std::optional<std::uint32_t> icon;
    if (item.kind <= 4) {
        const auto pointer = read.u32(kArmourPointers + 4u * item.kind);
        if (!pointer || *pointer < kGameStart) return {};
        // Armour records are 40 bytes: id 10 starts 400 bytes past the pointer and has its colour
        // index at byte 405. The 64-bit sum keeps a high pointer from wrapping below kGameEnd.
        const std::uint64_t record = std::uint64_t{*pointer} + 40ull * item.id;
        if (record + 40 > kGameEnd) return {};
        colour_index = read.u8(record + 5);
        icon = read.u8(kArmourIcons + item.kind);
    } else {
        // Weapon records start with a 16-bit type and have the colour index at byte 2; the type
        // gives a class, and the class gives the icon number.
        const std::uint64_t record =
            item.kind == 5 ? kWeapon5Records + 24ull * item.id : kWeapon6Records + 28ull * item.id;
        colour_index = read.u8(record + 2);
        const auto type = read.u16(record);
        if (!type || *type >= 2048) return {};
        const auto weapon_class = read.u8(kWeaponClasses + *type);
        if (!weapon_class || *weapon_class > 10) return {};
        icon = read.u16(kClassIcons + 2u * *weapon_class);
    }
    // Ten colour indices lead to sixteen palette words; the 64 bytes at kPaletteColours end
    // exactly where kPaletteIndices begins.
    if (!colour_index || !icon || *colour_index > 9 || *icon >= 512) return {};
    const auto palette = read.u8(kPaletteIndices + *colour_index);
    if (!palette || *palette >= 16) return {};
    const auto word = read.u32(kPaletteColours + 4u * *palette);
    if (!word) return {};
    // A 12-byte icon record: x, y, width, height and page, 16 bits each.
    const std::uint64_t at = kIconRecords + 12ull * *icon;
    const auto page = read.u16(at + 8);
    const auto x = read.u16(at);
    const auto y = read.u16(at + 2);
    const auto width = read.u16(at + 4);
    const auto height = read.u16(at + 6);
    if (!page || !x || !y || !width || !height) return {};
    const std::uint32_t sheet = *page & 0xFFFu;
    if (sheet > 1 || *width == 0 || *height == 0) return {};
    const std::uint32_t side = kPageSide[sheet];
    // The rectangle must end inside its page: x 250 with width 8 reaches 258 and is refused on
    // page 0.
    if (*x + *width > side || *y + *height > side) return {};
    IconStyle style;
    style.sheet = sheet;
    style.x = *x;
    style.y = *y;
    style.width = *width;
    style.height = *height;
    // Takes the upper five bits of each 8-bit channel, red highest in the game's word, and puts
    // red lowest as ImGui expects: 0x00F80000 becomes 0xFF0000FF.
    style.colour =
        channel(*word, 19) | channel(*word, 11) << 8 | channel(*word, 3) << 16 | 0xFF000000u;
    return style;
}

bool write_cache_file(const fs::path& file, std::span<const std::uint8_t> bytes) {
    return !platform::replace_file(file, bytes);
}

bool style_acceptable(std::uint32_t kind, std::uint32_t id, const IconStyle& s) {
    if (kind >= kKinds || id > kMaxId || s.sheet > 1) return false;
    if (s.width < 1 || s.width > 64 || s.height < 1 || s.height > 64) return false;
    // Summed in 64 bits, because x = 4294967295 with width 1 would wrap to 0 in 32 bits and pass.
    const std::uint64_t side = kPageSide[s.sheet];
    return std::uint64_t{s.x} + s.width <= side && std::uint64_t{s.y} + s.height <= side;
}

void refresh_names() {
    State& s = state();
    const auto folder = equipment_folder();
    const fs::path path = folder ? *folder / "equipment-names.bin" : fs::path();
    const std::int64_t now = steady_now_ns();
    // A changed folder skips the one-second wait and drops the old table, so names from another
    // folder are not shown.
    const bool moved = !s.names_checked_once || path != s.names_path;
    if (!moved && now < s.names_next_check) return;
    s.names_checked_once = true;
    s.names_next_check = now + kSecondNs;
    if (moved) {
        s.names.reset();
        s.names_time.reset();
        s.names_path = path;
    }
    if (path.empty()) return;
    std::error_code ec;
    const fs::file_time_type time = fs::last_write_time(path, ec);
    // A missing file leaves the loaded table in use, and an unchanged time saves parsing it again.
    if (ec || (s.names_time && *s.names_time == time)) return;
    // Stored before the read, so a file that cannot be read or parsed is left alone until its time
    // changes.
    s.names_time = time;
    const auto bytes = platform::read_whole_file(path, kMaxTableBytes);
    if (!bytes) return;
    s.names = text::read_table(*bytes);
}

// Unlike the names, the styles are read again at each due check without looking at the file's
// time. A failed read or a wrong header keeps the previous map.
void reload_styles(double now) {
    State& s = state();
    if (s.styles_loaded_once && now < s.styles_next_reload) return;
    s.styles_loaded_once = true;
    s.styles_next_reload = now + 1.0;
    const auto folder = equipment_folder();
    if (!folder) return;
    const auto bytes = platform::read_whole_file(*folder / "equipment-styles.txt", kMaxStylesBytes);
    if (!bytes) return;
    auto styles =
        read_styles(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (styles) s.styles = std::move(*styles);
}

// Turns a cached page into a UI texture. Once registered it stays until reset_state, while a
// missing or incomplete file is tried again a second later.
void load_page(std::uint32_t page, double now) {
    State& s = state();
    if (s.page_texture[page] != 0) return;
    if (s.page_tried[page] && now < s.page_next_try[page]) return;
    s.page_tried[page] = true;
    s.page_next_try[page] = now + 1.0;
    const auto folder = equipment_folder();
    if (!folder) return;
    const auto bytes = platform::read_whole_file(*folder / kPageFiles[page], page_bytes(page));
    if (!bytes || bytes->size() != page_bytes(page)) return;
    std::vector<std::uint32_t> texels(bytes->size() / 4);
    for (std::size_t i = 0; i < texels.size(); ++i)
        texels[i] = platform::load_le32(bytes->data() + 4 * i);
    s.page_texture[page] =
        gpu::register_ui_texture(kPageSide[page], kPageSide[page], std::move(texels));
}

// Hashes the low byte of each texel first, the order of the cache file, so the result does not
// depend on the host's byte order.
std::uint64_t fnv1a(const std::vector<std::uint32_t>& texels) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::uint32_t t : texels)
        for (unsigned b = 0; b < 4; ++b) {
            hash ^= (t >> (8 * b)) & 0xFFu;
            hash *= 0x100000001b3ull;
        }
    return hash;
}

}  // namespace

std::optional<StyleMap> read_styles(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string magic;
    unsigned version = 0;
    if (!(in >> magic) || magic != "TQEQUIPMENT" || !(in >> version) || version != 1) return {};
    StyleMap styles;
    std::uint32_t kind = 0, id = 0;
    IconStyle style;
    // The body runs when all eight numbers were read, so an incomplete last group is dropped; an
    // unacceptable record is skipped and reading goes on.
    while (in >> kind >> id >> style.sheet >> style.x >> style.y >> style.width >> style.height >>
           style.colour) {
        if (style_acceptable(kind, id, style)) styles[{kind, id}] = style;
    }
    return styles;
}

void catalogue_seen(std::span<const std::uint8_t> table, const quorvex::AotFastView& view) {
    State& s = state();
    if (s.names_cached || table.size() > kMaxTableBytes) return;
    // Parsed before anything is written, so bytes that are not a table cannot replace a good cache
    // file.
    const auto parsed = text::read_table(table);
    if (!parsed) return;
    const auto folder = equipment_folder();
    if (!folder) return;
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return;
    s.names_cached = write_cache_file(*folder / "equipment-names.bin", table);
    if (!s.names_cached) return;

    std::string styles = "TQEQUIPMENT 1\n";
    for (std::uint32_t kind = 0; kind < kKinds; ++kind) {
        if (kSections[kind] >= parsed->sections.size()) continue;
        const std::size_t count = parsed->sections[kSections[kind]].size();
        // Entry 0 is skipped, as icon_style takes id 0 for no piece.
        for (std::uint32_t id = 1; id < count && id <= kMaxId; ++id) {
            const auto style = icon_style({true, kind, id}, view);
            if (!style) continue;
            char line[128];
            // Eight 32-bit numbers of up to ten digits, with separators, need 88 characters plus
            // the terminator, so the line is not cut.
            std::snprintf(line, sizeof line, "%u %u %u %u %u %u %u %u\n", kind, id, style->sheet,
                          style->x, style->y, style->width, style->height, style->colour);
            styles += line;
        }
    }
    // Overwrites the flag of the names write: if the styles cannot be written, the next call does
    // both files again.
    s.names_cached = write_cache_file(
        *folder / "equipment-styles.txt",
        std::span(reinterpret_cast<const std::uint8_t*>(styles.data()), styles.size()));
    if (s.names_cached) std::printf("[equipment-preview] cached equipment names\n");
}

// Recognises an icon page by its decoded contents. Cheap tests on the draw come first, then the
// texture key, so that decoding and hashing are done for few draws.
void observe(const gpu::DrawCall& draw, const quorvex::GuestMemory& memory) {
    const gpu::TextureState& texture = draw.texture;
    if (!draw.through || !texture.enabled || texture.width != texture.height) return;
    std::uint32_t page = 0;
    if (texture.width == 256)
        page = 0;
    else if (texture.width == 128)
        page = 1;
    else
        return;
    State& s = state();
    if (s.page_captured[page]) return;
    std::uint64_t key = 0;
    try {
        key = gpu::texture_key(memory, texture);
    } catch (...) {
        return;
    }
    if (s.examined.count(key) != 0) return;
    // Emptying the set bounds its memory; the price is that some textures get decoded once more.
    if (s.examined.size() >= kMaxExamined) s.examined.clear();
    // Entered before decoding, so a texture that fails or does not match is not decoded on every
    // draw.
    s.examined.insert(key);

    std::vector<std::uint32_t> texels;
    if (s.seams.decoded) s.seams.decoded();
    try {
        if (!gpu::decode_texture(memory, texture, texels)) return;
    } catch (...) {
        return;
    }
    if (texels.size() != std::size_t{kPageSide[page]} * kPageSide[page]) return;
    if (fnv1a(texels) != s.seams.page_fingerprints[page]) return;

    const auto folder = equipment_folder();
    if (!folder) return;
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return;
    std::vector<std::uint8_t> bytes(texels.size() * 4);
    for (std::size_t i = 0; i < texels.size(); ++i)
        for (unsigned b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<std::uint8_t>(texels[i] >> (8 * b));
    s.page_captured[page] = write_cache_file(*folder / kPageFiles[page], bytes);
    if (s.page_captured[page])
        std::printf("[equipment-preview] cached original equipment icons page %u\n", page);
}

bool needs_icons() {
    State& s = state();
    if (!s.pages_checked) {
        s.pages_checked = true;
        if (const auto folder = equipment_folder())
            for (std::uint32_t page = 0; page < 2; ++page) {
                std::error_code ec;
                const std::uintmax_t size = fs::file_size(*folder / kPageFiles[page], ec);
                // A file from an earlier run counts by its size alone; after this first look,
                // observe sets the flags.
                if (!ec && size == page_bytes(page)) s.page_captured[page] = true;
            }
    }
    return !(s.page_captured[0] && s.page_captured[1]);
}

std::string name(const EquippedItem& item) {
    if (!item.present) return kEmDash;
    refresh_names();
    if (item.kind >= kKinds) return kEmDash;
    const State& s = state();
    if (s.names) {
        const std::uint32_t section = kSections[item.kind];
        if (section < s.names->sections.size() && item.id < s.names->sections[section].size()) {
            const auto& text = s.names->sections[section][item.id];
            if (text) return *text;
        }
    }
    // Reached without a table, or with an id outside its section or an entry without text: id 12
    // shows as "#12".
    return "#" + std::to_string(item.id);
}

void draw_icon(const EquippedItem& item, float px, float py, float size, ImDrawList* list) {
    // Written as a negation so that a NaN size is refused too.
    if (!item.present || !(size > 0.0f)) return;
    const double now = ImGui::GetTime();
    reload_styles(now);
    State& s = state();
    const auto found = s.styles.find({item.kind, item.id});
    if (found == s.styles.end()) return;
    const IconStyle& style = found->second;
    load_page(style.sheet, now);
    const std::uint64_t texture = s.page_texture[style.sheet];
    if (texture == 0) return;
    void* id = s.seams.texture_id ? s.seams.texture_id(texture) : gpu::ui_texture_id(texture);
    if (id == nullptr) return;
    const float side = static_cast<float>(kPageSide[style.sheet]);
    // The longer side gets `size`, keeping the proportions: a 32 × 16 icon at size 64 is scaled by
    // 2 to 64 × 32.
    const float scale = size / static_cast<float>(std::max(style.width, style.height));
    ImDrawList* target = list != nullptr ? list : ImGui::GetBackgroundDrawList();
    // Texture coordinates are fractions of the page: x 64 and width 32 on page 0 run from 0.25 to
    // 0.375.
    target->AddImage(id, {px, py},
                     {px + static_cast<float>(style.width) * scale,
                      py + static_cast<float>(style.height) * scale},
                     {static_cast<float>(style.x) / side, static_cast<float>(style.y) / side},
                     {static_cast<float>(style.x + style.width) / side,
                      static_cast<float>(style.y + style.height) / side},
                     style.colour);
}

void set_seams(Seams seams) { state().seams = std::move(seams); }

void reset_state() {
    State& s = state();
    // Retired first, because the new State loses the handles.
    for (const std::uint64_t texture : s.page_texture)
        if (texture != 0) gpu::retire_ui_texture(texture);
    // The seams outlive the reset, so a test's replacements stay in force.
    Seams seams = std::move(s.seams);
    s = State{};
    s.seams = std::move(seams);
}

}  // namespace varnel::tq::equipment
