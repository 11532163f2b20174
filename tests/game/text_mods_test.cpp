// Text mods: the entry-file, escape and font-map parsers with their exact messages, the one load
// of the enabled text mods from real folders (its lines against a golden file) and the
// interface-text provider's language and file list.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/hooks/text_mods.h"
#include "tests/game/text_support.h"
#include "tests/support/temp_folder.h"
#include "uibase/text/host_text.h"

namespace varnel::tq::text {
namespace {

namespace fs = std::filesystem;

using text_test::reset_text_state;

// Parser tests run tables of small inputs and compare the parsed values and the messages together,
// so a rejected line must both leave no value and say why. The loading tests build real mod
// folders in a temporary directory and hand them over through a replaceable mod source. That
// source and the loaded text state are shared by the process, so each test that sets them puts
// them back before it ends.
const std::string kIndexReason = "line 1: index must be <section>.<string>, e.g. 0.12";

TEST(TextMods, EntryFileLines) {
    struct Case {
        std::string input;
        std::map<Key, std::string> entries;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"0.12=Hello", {{{0, 12}, "Hello"}}, {}},
        {" \t0.12 \t=Hello", {{{0, 12}, "Hello"}}, {}},
        {"0.12= Hello ", {{{0, 12}, " Hello "}}, {}},
        {"0.12=Hello\r", {{{0, 12}, "Hello"}}, {}},
        {"4294967295.7=max", {{{4294967295u, 7}, "max"}}, {}},
        {"# 0.1=comment\n   \n\t# also\n", {}, {}},
        {"no equals here", {}, {"line 1: no '='"}},
        {"a.12=x", {}, {kIndexReason}},
        {"0=x", {}, {kIndexReason}},
        {"0.-1=x", {}, {kIndexReason}},
        {"0.4294967296=x", {}, {kIndexReason}},
        {"0 .1=x", {}, {kIndexReason}},
        {"+0.1=x", {}, {kIndexReason}},
        {"0.1=a\\{b", {{{0, 1}, "a{b"}}, {}},
        {"0.1=a\\nb\\\\", {{{0, 1}, "a\nb\\"}}, {}},
        {"0.1={c:5}", {{{0, 1}, "~C05"}}, {}},
        {"0.1={c:99}{v:7}", {{{0, 1}, "~C99%07"}}, {}},
        {"0.1={v:100}", {}, {"line 1: {v:N} needs 0..99"}},
        {"0.1={c:}", {}, {"line 1: {c:N} needs 0..99"}},
        {"0.1={x:41}{x:e9}", {{{0, 1}, "A\xE9"}}, {}},
        {"0.1={x:4}", {}, {"line 1: {x:HH} needs two hex digits"}},
        {"0.1={x:00}", {}, {"line 1: {x:00} is not allowed"}},
        {"0.1={q:1}", {}, {"line 1: unknown code {q:"}},
        {"0.1={c5}", {}, {"line 1: bad {..} code"}},
        {"0.1={c:5", {}, {"line 1: bad {..} code"}},
        {"0.1={}", {}, {"line 1: bad {..} code"}},
        {"0.1=end\\", {}, {"line 1: lone \\ at end"}},
        {"0.1=\\t", {}, {"line 1: unknown escape \\t"}},
        {"0.1=a\n0.1=b\n0.2=c",
         {{{0, 1}, "a"}, {{0, 2}, "c"}},
         {"line 2: duplicate index (first kept)"}},
        {"\xEF\xBB\xBF"
         "0.1=a\nbad",
         {{{0, 1}, "a"}},
         {"file starts with a UTF-8 BOM (ignored; save without BOM)", "line 2: no '='"}},
    };
    for (const Case& c : cases) {
        const ParsedText parsed = parse_text(c.input);
        EXPECT_EQ(parsed.entries, c.entries) << c.input;
        EXPECT_EQ(parsed.messages, c.messages) << c.input;
    }
}

TEST(TextMods, FontMapLines) {
    // One message serves all lines of the wrong form, including those whose character is not
    // exactly one valid UTF-8 character: a lone 0xC3, the byte 0xFF, or a second 0xA9 after a
    // complete character.
    const std::string shape = "line 1: expected <char>=U+XXXX cell=N";
    struct Case {
        std::string input;
        std::map<std::uint32_t, std::uint32_t> glyphs;
        std::vector<std::string> messages;
    };
    // The character before '=' is decoded and must match the U+ code: bytes E2 82 AC give 0x20AC.
    // Hex digits may be lower case, but the U may not, and blanks before "cell" must be spaces,
    // not a tab. Cells run from 96 to 131 inclusive, so 95 and 132 are refused. As with entry
    // files, the first of two duplicates stays.
    const Case cases[] = {
        {"\xC3\xA9=U+00E9 cell=96", {{0xE9, 96}}, {}},
        {"  \xC3\xA9= U+00e9  cell=131 \r", {{0xE9, 131}}, {}},
        {"\xE2\x82\xAC=U+20AC cell=100", {{0x20AC, 100}}, {}},
        {"\xC3\xA9=U+00E8 cell=96", {}, {"line 1: character and U+ code differ"}},
        {"\xC3\xA9=U+00E9 cell=132", {}, {"line 1: cell must be 96..131"}},
        {"\xC3\xA9=U+00E9 cell=95", {}, {"line 1: cell must be 96..131"}},
        {"\xC3\xA9=U+00E9cell=96", {}, {shape}},
        {"\xC3\xA9=U+00E9\tcell=96", {}, {shape}},
        {"\xC3\xA9=u+00E9 cell=96", {}, {shape}},
        {"\xC3\xA9=U+ cell=96", {}, {shape}},
        {"\xC3\xA9=U+00E9 cell=", {}, {shape}},
        {"\xC3\xA9=U+00E9 cell=9x", {}, {shape}},
        {"\xFF=U+00FF cell=96", {}, {shape}},
        {"\xC3=U+00C3 cell=96", {}, {shape}},
        {"\xC3\xA9\xA9=U+00E9 cell=96", {}, {shape}},
        {"# \xC3\xA9=U+00E8\n\n", {}, {}},
        {"\xC3\xA9=U+00E9 cell=96\n\xC3\xA9=U+00E9 cell=97",
         {{0xE9, 96}},
         {"line 2: duplicate character"}},
    };
    for (const Case& c : cases) {
        const GlyphMap map = parse_font_map(c.input);
        EXPECT_EQ(map.glyphs, c.glyphs) << c.input;
        EXPECT_EQ(map.messages, c.messages) << c.input;
    }
}

// Builds the paths without touching the disk, so a mod can also point at a folder that does not
// exist.
EnabledTextMod mod_in(const fs::path& folder, const std::string& id, const std::string& language) {
    return {id, language, folder, folder / "text", folder / "font", folder / "text" / "host.txt"};
}

TEST(TextMods, LoadReadsTheEnabledModsOnceFirstModWinning) {
    // The load happens once per process, so a load done by an earlier test has to be forgotten
    // here, or the source below might never be asked.
    reset_text_state();
    const skrq_test::TempFolder root("text-mods");
    // Within one file the first "0.2" wins, so "Escudo" stays and "twice" is dropped.
    root.write("m1/text/0019.txt", "\xEF\xBB\xBF# names\n0.1=Espada\n0.2=Escudo\n0.2=twice\n");
    root.write("m1/text/0020.txt", "nothing usable\n");
    // This file and the next ones up to the 0030.txt.d folder are not four digits followed by
    // ".txt", so they add no entry. The folder checks that a similar name on a directory does no
    // harm.
    root.write("m1/text/19.txt", "0.1=x\n");
    root.write("m1/text/0019.TXT.bak", "0.1=x\n");
    root.write("m1/text/notes.txt", "notes\n");
    root.write("m1/text/host.txt", "launcher.x=y\n");
    fs::create_directories(root / "m1" / "text" / "0030.txt.d");
    root.write("m1/font/map.txt", "\xC3\xA9=U+00E9 cell=96\n\xC3\xA8=U+00E8 cell=200\n");
    root.write("m2/text/0019.txt", "0.1=Epee\n");
    root.write("m2/text/0021.txt", "1.0=Deux\n");
    // Priority goes by valid lines, not by files: the first mod's cell 96 for U+00E9 beats cell
    // 100 here, but its cell 200 for U+00E8 was out of range, so this mod's 101 is used.
    root.write("m2/font/map.txt", "\xC3\xA9=U+00E9 cell=100\n\xC3\xA8=U+00E8 cell=101\n");
    const std::vector<EnabledTextMod> mods = {mod_in(root / "m1", "m1", "PT"),
                                              mod_in(root / "m2", "m2", "fr"),
                                              mod_in(root / "missing", "m3", "de")};
    int asked = 0;
    // The source counts its calls, and two loads must ask it once. It captures local variables by
    // reference, so it has to be removed before the test returns.
    set_text_mod_source([&] {
        ++asked;
        return mods;
    });

    testing::internal::CaptureStdout();
    load_enabled_text_mods();
    load_enabled_text_mods();
    const std::string output = testing::internal::GetCapturedStdout();
    set_text_mod_source(nullptr);

    const auto golden = text_test::read_bytes(fs::path(SKRQ_SOURCE_DIR) / "tests" / "game" /
                                              "text_mods_load.golden");
    // All captured output is compared, not just tagged lines, so the order of the messages is
    // fixed too.
    EXPECT_EQ(output, std::string(golden.begin(), golden.end()));
    EXPECT_EQ(asked, 1);

    TextState& state = text_state();
    EXPECT_TRUE(state.loaded);
    using Texts = std::map<Key, std::string>;
    // Entry 20 is absent, not present with an empty map, because its file had no usable line. The
    // second mod loses "0.1" of entry 19 to "Espada" but still adds entry 21.
    EXPECT_EQ(state.translations,
              (std::map<std::uint32_t, Texts>{{19, {{{0, 1}, "Espada"}, {{0, 2}, "Escudo"}}},
                                              {21, {{{1, 0}, "Deux"}}}}));
    EXPECT_EQ(state.glyphs, (std::map<std::uint32_t, std::uint32_t>{{0xE9, 96}, {0xE8, 101}}));
    reset_text_state();
}

TEST(TextMods, ProviderChoosesTheLanguageAndItsFiles) {
    const skrq_test::TempFolder root("text-provider");
    const fs::path program = root / "program";
    const fs::path built_in = root.write("program/lang/pt-BR/host.txt", "");
    const EnabledTextMod pt = mod_in(root / "pt", "pt", "PT");
    const EnabledTextMod any = mod_in(root / "any", "any", "");
    const EnabledTextMod fr = mod_in(root / "fr", "fr", "fr-FR");
    for (const auto* mod : {&pt, &any, &fr})
        root.write(fs::relative(mod->host_text, root.path()).string(), "");

    struct Case {
        const char* setting;
        std::vector<EnabledTextMod> mods;
        const char* language;
        std::vector<fs::path> files;
    };
    // With "auto" the first mod that names a language decides: in the second case the mod without
    // one is passed over, and fr-FR wins over the later pt. "PT" is matched to "pt-BR". Files are
    // the built-in one first, then mods of that language and mods without a language, in mod
    // order. A fixed setting such as "en" leaves out mods of other languages.
    const Case cases[] = {
        {"auto", {pt, any}, "pt-BR", {built_in, pt.host_text, any.host_text}},
        {"auto", {any, fr, pt}, "fr-FR", {any.host_text, fr.host_text}},
        {"en", {pt, any}, "en", {any.host_text}},
        {"pt-BR", {fr, pt}, "pt-BR", {built_in, pt.host_text}},
    };
    for (const Case& c : cases) {
        ui::host_text::set_language(c.setting);
        set_text_mod_source([&c] { return c.mods; });
        EXPECT_EQ(host_text_files(program), c.files) << c.setting << " " << c.language;
        EXPECT_EQ(ui::host_text::effective_language(), c.language) << c.setting;
    }
    // With the built-in file gone, the language is still chosen but its path is no longer listed,
    // leaving the mod's file alone.
    fs::remove(built_in);
    ui::host_text::set_language("auto");
    set_text_mod_source([&] { return std::vector<EnabledTextMod>{pt}; });
    EXPECT_EQ(host_text_files(program), std::vector<fs::path>{pt.host_text});

    // The provider installed at start-up reads the mod's host.txt over the built-in texts.
    const std::string id = ui::host_text::defaults().front().id;
    root.write("pt/text/host.txt", id + "=Texto do mod\n");
    reload_host_text();
    EXPECT_EQ(ui::host_text::get(id), "Texto do mod");
    // Without the source a reload has to drop the mod's text again. This also releases the lambda
    // that refers to the local mod, and leaves the interface texts without it for later tests.
    set_text_mod_source(nullptr);
    reload_host_text();
    EXPECT_NE(ui::host_text::get(id), "Texto do mod");
}

}  // namespace
}  // namespace varnel::tq::text
