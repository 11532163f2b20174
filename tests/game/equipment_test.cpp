// Equipment names and icons on a real guest memory with the game's tables laid out, cache files
// in a data folder of the test's own, and a headless ImGui context for the icon drawing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "game/equipment.h"
#include "game/hooks/string_table.h"
#include "game/steady_clock.h"
#include "gpu/ge/draw_call.h"
#include "tests/mods/headless_ui.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace eq = varnel::tq::equipment;
namespace fs = std::filesystem;
using varnel::tq::EquippedItem;

// Feeds hand-made name tables, guest tables and texture pages to the equipment code and checks
// what comes out: cache files under save-preview, the names given for items, and the vertices
// added to an ImGui list. The equipment code keeps state between calls, so the base fixture resets
// it before and after each case and also replaces the data folder and the clock. One derived
// fixture adds page fingerprints and a decode counter for capturing icon pages; the other adds a
// texture seam and ready page files for drawing. Names and styles come from a catalogue call or a
// prepared file, and a later change to a file shows only after about a second of the clock in use.
constexpr const char* kEmDash = "\xE2\x80\x94";

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string read_text(const fs::path& path) {
    const auto bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

// A name table with `count` sections; the named sections get their strings (index 0 absent).
std::vector<std::uint8_t> name_table(
    std::uint32_t count,
    const std::vector<std::pair<std::uint32_t, std::vector<std::string>>>& named) {
    varnel::tq::text::StringTable table;
    // Every section starts with one absent string, so the first real string lands at index 1,
    // where piece 1 looks for it. Section numbers in `named` must be below `count`, because the
    // loop indexes without a check.
    table.sections.assign(count, {std::nullopt});
    for (const auto& [section, strings] : named) {
        table.sections[section] = {std::nullopt};
        for (const auto& s : strings) table.sections[section].push_back(s);
    }
    // The result is dereferenced unchecked, so this helper may only be given tables that
    // write_table accepts.
    return *varnel::tq::text::write_table(table, 1u << 20);
}

// Section 15 names armour kind 0, section 7 armour kind 1 and section 3 weapon kind 5; the Names
// case relies on this mapping. The other sections hold no strings, which is how kind 6 comes to be
// named by number.
std::vector<std::uint8_t> main_table() {
    return name_table(16, {{15, {"Iron Helm", "Bone Helm"}},
                           {7, {"Wrapped Mail"}},
                           {3, {"Old Blade", "Long Blade"}}});
}

// The game's tables: armour kind 0 piece 1 and weapon kind 5 piece 2 have icons; armour kind 0
// piece 2 has a colour index out of range; weapon kind 5 piece 1 a weapon type out of range;
// armour kind 1 has a record pointer near 2^32, whose records wrap to low addresses in 32 bits.
void lay_out_tables(skrq_test::GuestFixture& g) {
    // Armour records are 40 bytes apart with the colour index at byte 5; the record pointers are
    // consecutive words, one per armour kind.
    g.put32(0x08978594, 0x09000000);      // armour kind 0 records
    // For piece 1 the colour index is at 0xFFFFFFF0 + 45, which is 0x1D once cut to 32 bits.
    g.put32(0x08978598, 0xFFFFFFF0);      // armour kind 1 records
    g.put8(0x09000000 + 40 * 1 + 5, 2);   // kind 0 piece 1: colour index 2
    g.put8(0x09000000 + 40 * 2 + 5, 10);  // kind 0 piece 2: colour index 10
    g.put8(0x0893AFCC + 0, 3);            // kind 0 icon number 3
    g.put8(0x0893B02C + 2, 4);            // colour 2 → palette 4
    // Palette entries are four bytes each, so entry 4 lies 16 bytes in.
    g.put32(0x0893AFEC + 16, 0x00F88040);
    // Icon regions are 12-byte records of halfwords: x, y, width, height, page. Icon 3 is
    // therefore the 20 by 40 region at (16, 32).
    g.put16(0x089392C8 + 12 * 3 + 0, 16).put16(0x089392C8 + 12 * 3 + 2, 32);
    g.put16(0x089392C8 + 12 * 3 + 4, 20).put16(0x089392C8 + 12 * 3 + 6, 40);
    g.put16(0x089392C8 + 12 * 3 + 8, 0x7000);  // page 0: only the low 12 bits count

    g.put16(0x0895A0EC + 24 * 1, 2048);  // kind 5 piece 1: type out of range
    // Weapon records are 24 bytes, with the type in the first halfword and the colour index at
    // byte 2. A weapon reaches its icon in two more steps: type 7 gives class 4, and class 4 gives
    // icon 5.
    g.put16(0x0895A0EC + 24 * 2, 7);     // kind 5 piece 2: type 7
    g.put8(0x0895A0EC + 24 * 2 + 2, 1);  // colour index 1
    g.put8(0x089785A8 + 7, 4);           // type 7 → class 4
    g.put16(0x0893AFA0 + 2 * 4, 5);      // class 4 → icon 5
    g.put8(0x0893B02C + 1, 0);           // colour 1 → palette 0
    // The top byte is zero here, yet the style line expected for this weapon ends in 4294967295,
    // or 0xFFFFFFFF: the tint is stored fully opaque.
    g.put32(0x0893AFEC, 0x00FFFFFF);
    // x 100 plus width 28 is 128, exactly the side of page 1, so this region touches the edge and
    // must still be accepted.
    g.put16(0x089392C8 + 12 * 5 + 0, 100).put16(0x089392C8 + 12 * 5 + 2, 0);
    g.put16(0x089392C8 + 12 * 5 + 4, 28).put16(0x089392C8 + 12 * 5 + 6, 28);
    g.put16(0x089392C8 + 12 * 5 + 8, 1);
}

// 64-bit FNV-1a: exclusive-or first, then multiply. It has to agree with the hash the equipment
// code takes of a decoded page, or the fingerprints given through the seams would match nothing.
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

class Equipment : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before any equipment call, so that cache paths resolve inside this case's own
        // folder.
        setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
        // The clock reads `now` through this fixture, so TearDown has to take it away before the
        // fixture is destroyed.
        varnel::tq::set_steady_clock([this] { return now; });
        eq::set_seams({});
        eq::reset_state();
        lay_out_tables(guest);
    }
    void TearDown() override {
        eq::reset_state();
        eq::set_seams({});
        varnel::tq::set_steady_clock({});
        unsetenv("SKRQ_DATA_DIR");
    }
    fs::path cache(const char* name) const { return data.path() / "save-preview" / name; }

    skrq_test::TempFolder data{"skrq-equipment"};
    skrq_test::GuestFixture guest;
    // Nanoseconds: adding 1'000'000'000 moves the clock on by one second.
    std::int64_t now = 1'000'000'000;
};

TEST_F(Equipment, CataloguesNamesAndStylesOncePerRun) {
    const auto table = main_table();
    testing::internal::CaptureStdout();
    eq::catalogue_seen(table, guest.view());
    // This second table is valid but different; the file must still equal the first one, and only
    // one message may be printed.
    eq::catalogue_seen(name_table(16, {{15, {"Other"}}}), guest.view());
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(read_file(cache("equipment-names.bin")), table);
    EXPECT_EQ(read_text(cache("equipment-styles.txt")),
              read_text(fs::path(TEST_SOURCE_DIR) / "equipment_styles.golden"));
    EXPECT_EQ(out, "[equipment-preview] cached equipment names\n");
    // A leftover .tmp file would mean that a finished write had not been moved to its final name.
    EXPECT_FALSE(fs::exists(cache("equipment-names.bin.tmp")));
    EXPECT_FALSE(fs::exists(cache("equipment-styles.txt.tmp")));
}

TEST_F(Equipment, NotATableOrTooLargeIsNotCached) {
    eq::catalogue_seen(std::vector<std::uint8_t>(3, 0xFF), guest.view());
    std::vector<std::uint8_t> huge = main_table();
    // One byte over 4 MiB, although the data still begins with a proper table.
    huge.resize((4u << 20) + 1);
    eq::catalogue_seen(huge, guest.view());
    EXPECT_FALSE(fs::exists(cache("equipment-names.bin")));
    // A later good load still caches.
    testing::internal::CaptureStdout();
    eq::catalogue_seen(main_table(), guest.view());
    testing::internal::GetCapturedStdout();
    // A refused load must not use up the one catalogue allowed per run.
    EXPECT_TRUE(fs::exists(cache("equipment-names.bin")));
}

TEST_F(Equipment, MissingSectionsGiveNumberNamesAndNoStyles) {
    // Eight sections: armour kinds 0, 2, 3 and 4 have none.
    testing::internal::CaptureStdout();
    eq::catalogue_seen(name_table(8, {{7, {"Wrapped Mail"}}, {3, {"Old Blade", "Long Blade"}}}),
                       guest.view());
    testing::internal::GetCapturedStdout();
    // Only the weapon is left: kind 5, piece 2, page 1, region (100, 0) of 28 by 28, white. The
    // guest tables do hold an icon for armour kind 0 piece 1, but without a name section it gets
    // no line.
    EXPECT_EQ(read_text(cache("equipment-styles.txt")),
              "TQEQUIPMENT 1\n5 2 1 100 0 28 28 4294967295\n");
    EXPECT_EQ(eq::name({true, 0, 1}), "#1");
    EXPECT_EQ(eq::name({true, 5, 2}), "Long Blade");
}

TEST_F(Equipment, Names) {
    // Before any table: numbers, and dashes for no piece or an unknown kind.
    EXPECT_EQ(eq::name({true, 6, 3}), "#3");
    testing::internal::CaptureStdout();
    eq::catalogue_seen(main_table(), guest.view());
    testing::internal::GetCapturedStdout();
    // The lookup before the table was cached has already checked for names, so a full second must
    // pass before the next check is due.
    now += 1'000'000'000;
    // The edges: kind 7 is past the last known kind, 6; id 3 is past the two names of section 15;
    // id 0 meets the absent string at index 0. An unknown kind gives a dash, while a known kind
    // without a name gives the number.
    const struct {
        EquippedItem item;
        std::string expected;
    } cases[] = {
        {{false, 0, 1}, kEmDash},       {{true, 7, 1}, kEmDash}, {{true, 0, 1}, "Iron Helm"},
        {{true, 0, 2}, "Bone Helm"},    {{true, 0, 3}, "#3"},    {{true, 5, 1}, "Old Blade"},
        {{true, 1, 1}, "Wrapped Mail"}, {{true, 6, 1}, "#1"},    {{true, 0, 0}, "#0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eq::name(c.item), c.expected) << c.item.kind << " " << c.item.id;
}

TEST_F(Equipment, NamesRefreshAtMostOnceASecond) {
    testing::internal::CaptureStdout();
    eq::catalogue_seen(main_table(), guest.view());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(eq::name({true, 0, 1}), "Iron Helm");
    const auto other = name_table(16, {{15, {"Gold Helm"}}});
    std::ofstream(cache("equipment-names.bin"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(other.data()), std::streamsize(other.size()));
    // The rewrite may come so soon that both versions carry the same file time; moving it five
    // seconds ahead makes the change certain to show.
    fs::last_write_time(
        cache("equipment-names.bin"),
        fs::last_write_time(cache("equipment-names.bin")) + std::chrono::seconds(5));
    // Half a second after the last read the old name must hold, even though the file has already
    // changed.
    now += 500'000'000;
    EXPECT_EQ(eq::name({true, 0, 1}), "Iron Helm");
    // Now exactly one second has passed, so the limit is inclusive.
    now += 500'000'000;
    EXPECT_EQ(eq::name({true, 0, 1}), "Gold Helm");
}

// --- icon pages ---------------------------------------------------------------------------------

constexpr std::uint32_t kTexels = 0x08400000;

// Builds a draw that meets every condition for an icon page when `side` is 256 or 128; cases then
// spoil single fields or vary the address to get a new key.
varnel::gpu::DrawCall icon_draw(std::uint32_t side, std::uint32_t address = kTexels) {
    varnel::gpu::DrawCall draw;
    draw.through = true;
    draw.texture.enabled = true;
    draw.texture.address = address;
    draw.texture.buffer_width = side;
    draw.texture.width = static_cast<std::uint16_t>(side);
    draw.texture.height = static_cast<std::uint16_t>(side);
    draw.texture.format = 3;  // 8888
    return draw;
}

// Each byte is the low eight bits of i * 7 + i / 1024. A row of the 256 page is 1024 bytes and
// 1024 * 7 is a multiple of 256, so without the second term all its rows would be equal; with it,
// byte 1024 is 1 where byte 0 is 0.
std::vector<std::uint8_t> page_pattern(std::uint32_t side) {
    std::vector<std::uint8_t> bytes(std::size_t{side} * side * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 1024);
    return bytes;
}

class EquipmentIcons : public Equipment {
protected:
    void SetUp() override {
        // The base SetUp clears the seams, so it has to run before this fixture installs its own.
        Equipment::SetUp();
        page0 = page_pattern(256);
        page1 = page_pattern(128);
        eq::Seams seams;
        seams.decoded = [this] { ++decodes; };
        // Makes the two patterns count as the game's pages; index 0 is the 256 page and index 1
        // the 128 page.
        seams.page_fingerprints = {fnv1a(page0), fnv1a(page1)};
        eq::set_seams(seams);
    }
    std::vector<std::uint8_t> page0, page1;
    int decodes = 0;
};

TEST_F(EquipmentIcons, GamePagesAreWrittenOnce) {
    EXPECT_TRUE(eq::needs_icons());
    guest.put_bytes(kTexels, page0);
    testing::internal::CaptureStdout();
    eq::observe(icon_draw(256), guest.memory);
    eq::observe(icon_draw(256), guest.memory);
    // Page 1 goes to the same address as page 0; the draw still counts as new because its size
    // differs.
    guest.put_bytes(kTexels, page1);
    eq::observe(icon_draw(128), guest.memory);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(cache("equipment-icons.rgba")), page0);
    EXPECT_EQ(read_file(cache("equipment-icons-extra.rgba")), page1);
    EXPECT_EQ(out,
              "[equipment-preview] cached original equipment icons page 0\n"
              "[equipment-preview] cached original equipment icons page 1\n");
    // Three draws but two decodes: the repeated page 0 draw is turned away before decoding.
    EXPECT_EQ(decodes, 2);
    EXPECT_FALSE(eq::needs_icons());
    EXPECT_FALSE(fs::exists(cache("equipment-icons.rgba.tmp")));
}

TEST_F(EquipmentIcons, OtherDrawsAreRejectedBeforeDecoding) {
    // The genuine page is in memory, so a draw that slipped past the checks would be decoded and
    // counted.
    guest.put_bytes(kTexels, page0);
    // Each copy breaks one condition: not in through mode, texturing off, not square, then a side
    // too small and a side too large.
    std::vector<varnel::gpu::DrawCall> draws(5, icon_draw(256));
    draws[0].through = false;
    draws[1].texture.enabled = false;
    draws[2].texture.height = 128;
    draws[3] = icon_draw(64);
    draws[4] = icon_draw(512);
    for (const auto& draw : draws) eq::observe(draw, guest.memory);
    EXPECT_EQ(decodes, 0);
    EXPECT_FALSE(fs::exists(cache("equipment-icons.rgba")));
}

TEST_F(EquipmentIcons, ADifferentTextureIsDecodedOnceAndNeverWritten) {
    std::vector<std::uint8_t> near = page0;
    // A single flipped bit is enough: every FNV-1a step is reversible, so two inputs of equal
    // length that differ in one byte cannot share a hash.
    near[1000] ^= 1;
    guest.put_bytes(kTexels, near);
    eq::observe(icon_draw(256), guest.memory);
    eq::observe(icon_draw(256), guest.memory);
    // The second draw has the same key as one already examined, so it costs no decode even though
    // the first did not match.
    EXPECT_EQ(decodes, 1);
    EXPECT_FALSE(fs::exists(cache("equipment-icons.rgba")));
    EXPECT_TRUE(eq::needs_icons());
}

TEST_F(EquipmentIcons, TheExaminedSetEmptiesAt8192Keys) {
    // Distinct keys by address; none is the game's page.
    for (std::uint32_t n = 0; n < 8192; ++n)
        eq::observe(icon_draw(128, kTexels + 4 * n), guest.memory);
    eq::observe(icon_draw(128, kTexels), guest.memory);  // still examined
    // The set now holds 8192 keys and the repeated first key was found in it, so the count has not
    // moved.
    EXPECT_EQ(decodes, 8192);
    eq::observe(icon_draw(128, kTexels + 4 * 8192), guest.memory);  // empties the set first
    eq::observe(icon_draw(128, kTexels), guest.memory);             // examined again
    // One decode for the new key that emptied the set and one for the first key, forgotten with
    // the rest: 8192 + 2.
    EXPECT_EQ(decodes, 8194);
}

TEST_F(EquipmentIcons, ShortPageFileIsMissing) {
    fs::create_directories(data.path() / "save-preview");
    // A full page 0 is 256 * 256 * 4 = 262144 bytes; this one lacks its last byte.
    std::ofstream(cache("equipment-icons.rgba"), std::ios::binary)
        .write(reinterpret_cast<const char*>(page0.data()), 262143);
    std::ofstream(cache("equipment-icons-extra.rgba"), std::ios::binary)
        .write(reinterpret_cast<const char*>(page1.data()), std::streamsize(page1.size()));
    EXPECT_TRUE(eq::needs_icons());
    // Page 1 counts as captured: its draws are not even decoded.
    guest.put_bytes(kTexels, page1);
    eq::observe(icon_draw(128), guest.memory);
    EXPECT_EQ(decodes, 0);
}

// --- drawing ------------------------------------------------------------------------------------

struct DrawnImage {
    ImVec2 min, max, uv_min, uv_max;
    ImU32 colour;
    ImTextureID texture;
};

class EquipmentDrawing : public Equipment {
protected:
    void SetUp() override {
        Equipment::SetUp();
        eq::Seams seams;
        // Stands in for the renderer: the handle itself becomes the ImGui texture id, so drawing
        // needs no GPU.
        seams.texture_id = [](std::uint64_t texture) {
            return reinterpret_cast<void*>(static_cast<std::uintptr_t>(texture));
        };
        eq::set_seams(seams);
        fs::create_directories(data.path() / "save-preview");
        // The exact sizes of complete pages, 256 * 256 * 4 and 128 * 128 * 4 bytes. The cases look
        // at vertices, not pixels, so the content is mere filler.
        write_page("equipment-icons.rgba", 262144);
        write_page("equipment-icons-extra.rgba", 65536);
    }
    void write_page(const char* name, std::size_t size) {
        std::ofstream(cache(name), std::ios::binary | std::ios::trunc)
            .write(std::string(size, '\x40').data(), std::streamsize(size));
    }
    void write_styles(const std::string& text) {
        std::ofstream(cache("equipment-styles.txt"), std::ios::binary | std::ios::trunc) << text;
    }
    // One frame that draws the item's icon on a list of its own; the image drawn, if any.
    std::optional<DrawnImage> draw(const EquippedItem& item, float size = 30.0f) {
        std::optional<DrawnImage> drawn;
        ImGui::NewFrame();
        ImDrawList* list = ImGui::GetForegroundDrawList();
        // The icon is recognised by what it adds to the list, so the size is taken just before the
        // call.
        const int before = list->VtxBuffer.Size;
        eq::draw_icon(item, 10.0f, 20.0f, size, list);
        // One image is a quad of four vertices, of which 0 is the top left corner and 2 the bottom
        // right. Any other growth is reported as nothing drawn.
        if (list->VtxBuffer.Size == before + 4) {
            const ImDrawVert* v = list->VtxBuffer.Data + before;
            drawn = DrawnImage{v[0].pos, v[2].pos, v[0].uv,
                               v[2].uv,  v[0].col, list->_CmdHeader.TextureId};
        }
        ImGui::EndFrame();
        return drawn;
    }
    // Takes effect at the next NewFrame and stays in force, so every later draw moves ImGui's time
    // by this much until it is changed.
    void advance(float seconds) { ImGui::GetIO().DeltaTime = seconds; }

    skrq_test::HeadlessUi ui;
};

TEST_F(EquipmentDrawing, IconIsTheTintedRegionSizeHigh) {
    write_styles("TQEQUIPMENT 1\n0 1 0 16 32 20 40 4282483711\n");
    const auto image = draw({true, 0, 1});
    ASSERT_TRUE(image);
    EXPECT_FLOAT_EQ(image->min.x, 10.0f);
    EXPECT_FLOAT_EQ(image->min.y, 20.0f);
    EXPECT_FLOAT_EQ(image->max.x, 25.0f);  // 20 × 30 / 40
    EXPECT_FLOAT_EQ(image->max.y, 50.0f);
    EXPECT_FLOAT_EQ(image->uv_min.x, 16.0f / 256);
    EXPECT_FLOAT_EQ(image->uv_min.y, 32.0f / 256);
    EXPECT_FLOAT_EQ(image->uv_max.x, 36.0f / 256);
    EXPECT_FLOAT_EQ(image->uv_max.y, 72.0f / 256);
    // The tint reaches the vertices unchanged, as the decimal form of 0xFF4183FF.
    EXPECT_EQ(image->colour, 4282483711u);
    EXPECT_FALSE(draw({false, 0, 1}));
    EXPECT_FALSE(draw({true, 0, 1}, 0.0f));
}

TEST_F(EquipmentDrawing, StyleLinesOutsideTheirPageAreDropped) {
    write_styles(
        "TQEQUIPMENT 1\n"
        "0 1 0 0 0 65 10 4294967295\n"     // too wide
        "0 2 0 200 0 57 10 4294967295\n"   // x + width = 257 on page 0
        "0 3 1 100 0 29 10 4294967295\n"   // x + width = 129 on page 1
        "0 4 0 200 0 56 10 4294967295\n"   // fits page 0
        "0 5 1 100 0 28 10 4294967295\n"   // fits page 1
        "7 1 0 0 0 8 8 4294967295\n"       // unknown kind
        "0 1501 0 0 0 8 8 4294967295\n");  // id too large
    const struct {
        EquippedItem item;
        bool drawn;
    } cases[] = {{{true, 0, 1}, false},   {{true, 0, 2}, false}, {{true, 0, 3}, false},
                 {{true, 0, 4}, true},    {{true, 0, 5}, true},  {{true, 7, 1}, false},
                 {{true, 0, 1501}, false}};
    // One bad line does not spoil the file: ids 4 and 5 come after three dropped lines and still
    // draw.
    for (const auto& c : cases) EXPECT_EQ(draw(c.item).has_value(), c.drawn) << c.item.id;
}

TEST_F(EquipmentDrawing, AWrongVersionKeepsTheOldStyles) {
    write_styles("TQEQUIPMENT 1\n0 1 0 0 0 8 8 4294967295\n");
    EXPECT_TRUE(draw({true, 0, 1}));
    write_styles("TQEQUIPMENT 2\n0 2 0 0 0 8 8 4294967295\n");
    advance(1.5f);
    // The result is ignored because this is the frame on which the file is read again; the checks
    // follow on later frames.
    draw({true, 0, 1});
    EXPECT_TRUE(draw({true, 0, 1}));
    EXPECT_FALSE(draw({true, 0, 2}));
    // A good file replaces the map as a whole.
    write_styles("TQEQUIPMENT 1\n0 2 0 0 0 8 8 4294967295\n");
    advance(1.5f);
    draw({true, 0, 2});
    // A small step keeps the two checks from setting off another reload.
    advance(0.01f);
    // Item 1 is missing from the new file, so it must vanish rather than be merged with the new
    // entries.
    EXPECT_FALSE(draw({true, 0, 1}));
    EXPECT_TRUE(draw({true, 0, 2}));
}

TEST_F(EquipmentDrawing, ShortPageFileIsNotLoaded) {
    write_page("equipment-icons.rgba", 262143);
    write_styles("TQEQUIPMENT 1\n0 1 0 0 0 8 8 4294967295\n5 2 1 0 0 8 8 4294967295\n");
    EXPECT_FALSE(draw({true, 0, 1}));
    // Page 1 is whole and loads on its own; a short page 0 holds back only the icons that lie on
    // it.
    EXPECT_TRUE(draw({true, 5, 2}));
    // Completed later: loaded at the next attempt, a second on.
    write_page("equipment-icons.rgba", 262144);
    // The file is whole again, but hardly any time has passed since the failed attempt, so it is
    // not tried yet.
    EXPECT_FALSE(draw({true, 0, 1}));
    advance(1.5f);
    // Gives the loader its frame for the retry; whether the icon shows is checked on the next one.
    draw({true, 0, 1});
    EXPECT_TRUE(draw({true, 0, 1}));
}

}  // namespace
