// Manifests read by the key locator, the validation steps with their texts, the enabled list, and
// the scan of a real mods folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mods/installed_mods.h"
#include "mods/mod_manifest.h"
#include "mods/mod_overlay.h"
#include "profile/game_profile.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using varnel::tq::mods::InstalledMod;
using varnel::tq::mods::ModInfo;

void noop_activate(const fs::path&) {}
void noop() {}
bool never() { return false; }

// Both tests that need the provider call this, possibly in one process, and a second registration
// under the same id is refused. The static local runs the lambda once and keeps its answer, so
// later calls see the first result. ASSERT_TRUE returns from this helper only, not from the test
// that called it.
void register_test_camera() {
    static const bool once = [] {
        varnel::tq::mod_overlay::Provider p;
        p.id = "test-camera";
        // The "provider hook and capability" case of the validation test asks for exactly this
        // hook.
        p.hooks = {"camera_aim"};
        p.activate = noop_activate;
        p.deactivate = noop;
        p.visible = never;
        p.draw = noop;
        return varnel::tq::mod_overlay::register_provider(std::move(p));
    }();
    ASSERT_TRUE(once);
}

// Starts from a fresh ModInfo, so a field that the text doesn't set shows its default.
ModInfo parse(std::string_view text) {
    ModInfo info;
    varnel::tq::mods::parse_manifest(text, info);
    return info;
}

TEST(ModManifest, KeyLocatorReadsFirstOccurrencesAndLooseValues) {
    struct Case {
        const char* what;
        const char* text;
        std::function<void(const ModInfo&)> check;
    };
    const Case cases[] = {
        {"quoted api version", R"({"api_version": "3"})",
         [](const ModInfo& m) {
             EXPECT_EQ(m.api_version, 3);
             EXPECT_TRUE(m.has_api_version);
         }},
        {"api version 2.5 and no digits", R"({"api_version": 2.5, "load_order": x})",
         [](const ModInfo& m) {
             // Reading stops at the first character that isn't a digit, so 2.5 gives 2, and x,
             // with no digit at all, leaves 0.
             EXPECT_EQ(m.api_version, 2);
             EXPECT_EQ(m.load_order, 0);
         }},
        {"no api version", R"({"id": "a"})",
         [](const ModInfo& m) {
             // A missing version reads as 1, the same as a stated 1. Only has_api_version tells
             // the two apart, and validate needs that to name api_version among the missing
             // fields.
             EXPECT_EQ(m.api_version, 1);
             EXPECT_FALSE(m.has_api_version);
             EXPECT_TRUE(m.manifest_read);
         }},
        {"numeric version", R"({"version": 2})",
         [](const ModInfo& m) { EXPECT_EQ(m.version, ""); }},
        {"affects save forms", R"({"affects_save": "true"})",
         [](const ModInfo& m) { EXPECT_FALSE(m.affects_save); }},
        {"affects save bare", "{\"affects_save\":\n\ttrue}",
         [](const ModInfo& m) { EXPECT_TRUE(m.affects_save); }},
        {"affects save capital", R"({"affects_save": True})",
         [](const ModInfo& m) { EXPECT_FALSE(m.affects_save); }},
        {"single requires string", R"({"requires": "TEXT_HOOK"})",
         [](const ModInfo& m) {
             // A bare string counts as a list of one, and entries are lower-cased to match the
             // capability names.
             EXPECT_EQ(m.requires_list, std::vector<std::string>{"text_hook"});
         }},
        {"requires list with junk", R"({"requires": ["A", 3, "c]", "", [ "b" ], "d"], "x": "e"})",
         [](const ModInfo& m) {
             // Traced through: "A" is lower-cased, 3 is skipped as it isn't a string, the bracket
             // inside "c]" doesn't end the list, and "" is dropped. The inner [ opens no level of
             // its own, so the ] after "b" ends the whole list and "d" isn't read.
             EXPECT_EQ(m.requires_list, (std::vector<std::string>{"a", "c]", "b"}));
         }},
        {"escapes", R"({"name": "a\tb\u00e9c\"d\\e\nf"})",
         [](const ModInfo& m) { EXPECT_EQ(m.name, "a b?c\"d\\e\nf"); }},
        {"earlier nested id wins", R"({"meta": {"id": "inner"}, "id": "outer"})",
         [](const ModInfo& m) { EXPECT_EQ(m.id, "inner"); }},
        {"key as a value", R"({"tag": "name", "count": 5, "name": "y"})",
         [](const ModInfo& m) { EXPECT_EQ(m.name, ""); }},
        {"unterminated string", R"({"author": "abc)",
         [](const ModInfo& m) { EXPECT_EQ(m.author, ""); }},
        {"type lower-cased, textures", R"({"type": "TEXTURES"})",
         [](const ModInfo& m) { EXPECT_EQ(m.type, "texture"); }},
        {"language as written", R"({"language": "pt-BR"})",
         [](const ModInfo& m) { EXPECT_EQ(m.language, "pt-BR"); }},
        {"key at the end", R"({"id":)", [](const ModInfo& m) { EXPECT_EQ(m.id, ""); }},
        {"empty text", "",
         [](const ModInfo& m) {
             // The flag says that a text was parsed, not that it held anything.
             EXPECT_TRUE(m.manifest_read);
             EXPECT_EQ(m.api_version, 1);
         }},
    };
    for (const auto& c : cases) {
        // The checks run inside lambdas, so the trace puts the case's name on each failure.
        SCOPED_TRACE(c.what);
        c.check(parse(c.text));
    }
}

TEST(ModManifest, ValidateStepsInOrder) {
    // Has to come before the cases: the base manifest is a camera mod, which needs a native
    // provider with its id. Without it, cases that expect an empty text would get the "native
    // provider" one.
    register_test_camera();
    // game_id may be null, and building a std::string from a null pointer is undefined.
    const std::string game = varnel::game().game_id ? varnel::game().game_id : "";
    // A manifest that passes every step when its type is "camera". Each case then changes what it
    // is about, so the expected text comes from that edit. api_version keeps its default of 1, the
    // version this build has.
    auto full = [](std::string type) {
        ModInfo m;
        m.manifest_read = true;
        m.id = "test-camera";
        m.name = "N";
        m.version = "1";
        m.author = "A";
        m.has_api_version = true;
        m.type = std::move(type);
        return m;
    };
    struct Case {
        const char* what;
        std::function<void(ModInfo&)> edit;
        std::string expected;
    };
    // An empty type is no problem to validate; the folder scan reports it with a text of its own.
    // With manifest_read false, the text names only id, although the other fields are filled in.
    const std::vector<Case> cases = {
        {"no type", [](ModInfo& m) { m.type.clear(); }, ""},
        {"unknown type", [](ModInfo& m) { m.type = "skins"; },
         "\"skins\" isn't a mod type the launcher knows."},
        {"unsupported type", [](ModInfo& m) { m.type = "audio"; },
         "Audio mods aren't supported in this build."},
        {"no provider", [](ModInfo& m) { m.id = "nope"; },
         "This mod needs a native provider that isn't included in this build: nope."},
        {"newer api", [](ModInfo& m) { m.api_version = 3; },
         "This mod needs a newer launcher (mod API 3; this build has 1)."},
        {"provider hook and capability",
         [](ModInfo& m) {
             // camera_aim is met by the hooks of the registered provider, which is looked up by
             // the mod's id.
             m.requires_list = {"camera_aim", "font", "overlay_draw"};
         },
         ""},
        {"missing capability",
         [](ModInfo& m) {
             // The text names gpu_magic and not font, which comes first in the list, so the check
             // passes met entries and reports the unmet one.
             m.requires_list = {"font", "gpu_magic"};
         },
         "This mod needs \"gpu_magic\", which this build doesn't have."},
        {"provider hooks only for native types",
         [](ModInfo& m) {
             // The id still belongs to a registered provider that has this hook, but a text mod
             // gets no use of it. The language is set so that the missing-language text can't take
             // the place of the expected one.
             m.type = "text";
             m.language = "de";
             m.requires_list = {"camera_aim"};
         },
         "This mod needs \"camera_aim\", which this build doesn't have."},
        {"text hook satisfied for text",
         [](ModInfo& m) {
             m.type = "text";
             m.language = "de";
             m.requires_list = {"text_hook"};
         },
         ""},
        {"missing fields",
         [](ModInfo& m) {
             // All the missing fields go into one text, in a fixed order. api_version still holds
             // 1 here; the cleared flag is what makes it count as missing.
             m.version.clear();
             m.author.clear();
             m.has_api_version = false;
         },
         "Its mod.json is missing version, author, api_version."},
        {"no manifest", [](ModInfo& m) { m.manifest_read = false; }, "Its mod.json is missing id."},
        {"texture needs no fields",
         [](ModInfo& m) {
             // Replaces the whole base manifest, so id, name, version and author are gone too. A
             // texture pack may come without a mod.json, so none of them is demanded.
             m = ModInfo{};
             m.type = "texture";
         },
         ""},
        {"text without language", [](ModInfo& m) { m.type = "text"; },
         "This text mod's mod.json doesn't say its language (for example \"language\": "
         "\"pt-BR\")."},
        {"other game", [](ModInfo& m) { m.game_id = "ZZZZ00000"; },
         "This mod is made for ZZZZ00000, not " + game + "."},
        {"same game other case",
         [game](ModInfo& m) { m.game_id = varnel::tq::mods::ascii_lower(game); }, ""},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so an edit can't leak into the next one.
        ModInfo m = full("camera");
        c.edit(m);
        EXPECT_EQ(varnel::tq::mods::validate(m), c.expected) << c.what;
    }
}

TEST(ModManifest, LabelsAndRanks) {
    using varnel::tq::mods::type_label;
    using varnel::tq::mods::type_rank;
    EXPECT_EQ(type_label("qol"), "Quality-of-life");
    EXPECT_EQ(type_label(""), "Unknown");
    // An unknown type is shown as written, while an empty one gets a word of its own.
    EXPECT_EQ(type_label("skins"), "skins");
    EXPECT_EQ(type_rank("texture"), 0);
    EXPECT_EQ(type_rank("audio"), 5);
    // Unknown types rank behind the known ones, which puts them at the end of the installed list.
    EXPECT_EQ(type_rank("skins"), 6);
}

TEST(EnabledList, ReadsTrimmedFirstOccurrencesAndRewritesThroughATemporaryFile) {
    using varnel::tq::mods::parse_enabled_list;
    using V = std::vector<std::string>;
    struct Case {
        std::string text;
        V expected;
    };
    // Trailing spaces and carriage returns go before duplicates are compared, so "a " repeats "a"
    // and is dropped. A leading space is kept, which makes " x" a different entry from "x".
    const Case cases[] = {
        {"a\r\na \r\nb\r\n", {"a", "b"}},
        {"\n\n  \r\nc", {"c"}},
        {" x\n", {" x"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_enabled_list(c.text), c.expected) << c.text;

    skrq_test::TempFolder folder("mods-enabled");
    const fs::path file = folder / "mods" / "enabled.txt";
    // Nothing here has made the mods folder, so the write must create it as well.
    ASSERT_TRUE(varnel::tq::mods::write_enabled_list_to(file, {"a", "b"}));
    // Binary mode shows the bytes as stored; a text read on Windows would turn \r\n into \n and
    // hide a difference.
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "a\nb\n");

    // A folder where the temporary file goes: the write fails and the old list stays whole.
    fs::create_directories(folder / "mods" / "enabled.txt.tmp");
    EXPECT_FALSE(varnel::tq::mods::write_enabled_list_to(file, {"c"}));
    EXPECT_EQ(varnel::tq::mods::read_enabled_list_from(file), (V{"a", "b"}));
}

class InstalledScan : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each one scans a folder of its own.
    skrq_test::TempFolder root{"mods-scan"};

    void manifest(const std::string& folder, const std::string& text) {
        root.write(folder + "/mod.json", text);
    }
    // The name is the id plus " name", so a text that shows a name can be told from one that shows
    // an id. extra is pasted in after the type and must bring its own leading comma.
    static std::string full(const std::string& id, const std::string& type,
                            const std::string& extra = "") {
        return "{\"id\": \"" + id + "\", \"name\": \"" + id +
               " name\", \"version\": \"1\", \"author\": \"a\", \"api_version\": 1, \"type\": \"" +
               type + "\"" + extra + "}";
    }
    // The pointer leads into the vector passed in, so it holds only while that vector lives
    // unchanged. An id that isn't listed gives null.
    const InstalledMod* find(const std::vector<InstalledMod>& mods, const std::string& id) {
        for (const auto& m : mods)
            if (m.id == id) return &m;
        return nullptr;
    }
};

TEST_F(InstalledScan, ListsFoldersWithTheirProblemsNoticesAndOrder) {
    register_test_camera();
    const std::string ini = "[options]\nhash = xxh64\n[hashes]\n1 = a.png\n";
    // The marker file alone makes this a texture mod, as it has no mod.json.
    root.write("bare-pack/.type-textures", "");
    root.write("bare-pack/deep/one/textures.ini", ini);
    root.write("bare-pack/deep/one/a.png", "png");
    // Neither manifest nor marker: the folder is still listed, with a problem.
    root.write("plain/readme.txt", "");
    // Has a complete manifest and yet must stay out of the list, as must the plain file below.
    root.write(".incoming-x/mod.json", full("x", "qol"));
    root.write("file-mod", "");
    // The manifest's id differs from the folder name on purpose: the mod is listed as test-camera
    // but shown as "other-id name". The conflict is declared on this side only and in other letter
    // case, yet both mods get the notice.
    manifest("test-camera", full("other-id", "camera", ", \"conflicts\": [\"Txt-De\"]"));
    manifest("txt-de", full("txt-de", "text", ", \"language\": \"de\", \"affects_save\": true"));
    root.write("txt-de/text/host.txt", "x");
    manifest("font-only", full("font-only", "text", ", \"language\": \"fr\""));
    // The font folder without a text folder picks the font-specific problem text.
    fs::create_directories(root / "font-only" / "font");
    manifest("zz-camera", full("test-camera", "camera"));
    manifest("skins", full("skins", "skins"));
    // "gone" has no folder but keeps its place in the count, so txt-de is at position 1 and
    // test-camera at 2.
    root.write("enabled.txt", "gone\ntxt-de\ntest-camera\n");

    const auto mods = varnel::tq::mods::installed_in(root.path());
    std::vector<std::string> order;
    for (const auto& m : mods) order.push_back(m.id);
    // The type's rank weighs more than being enabled: bare-pack is off and still comes first.
    // Within a type the enabled mod leads, so txt-de stands before font-only despite the alphabet.
    EXPECT_EQ(order, (std::vector<std::string>{"bare-pack", "txt-de", "font-only", "test-camera",
                                               "zz-camera", "plain", "skins"}));

    const InstalledMod* pack = find(mods, "bare-pack");
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->type, "texture");
    // With no manifest to give a name, the folder name serves.
    EXPECT_EQ(pack->name, "bare-pack");
    EXPECT_EQ(pack->problem, "");
    // The content folder is the one that holds textures.ini, here two levels down, not the mod's
    // own folder.
    EXPECT_EQ(pack->content_folder, root / "bare-pack" / "deep" / "one");

    const InstalledMod* text = find(mods, "txt-de");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->enabled);
    EXPECT_EQ(text->position, 1);
    EXPECT_EQ(text->content_folder, root / "txt-de" / "text");
    EXPECT_EQ(text->notices,
              (std::vector<std::string>{
                  "Conflicts with other-id name, which is also on.",
                  "Changes your save. Your save is backed up before the game starts with it."}));

    const InstalledMod* camera = find(mods, "test-camera");
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->position, 2);
    EXPECT_EQ(camera->problem, "");
    EXPECT_EQ(camera->notices,
              std::vector<std::string>{"Conflicts with txt-de name, which is also on."});

    // The folder name is the id, so a manifest naming a real provider does not help.
    EXPECT_EQ(find(mods, "zz-camera")->problem,
              "This mod needs a native provider that isn't included in this build: zz-camera.");
    EXPECT_EQ(find(mods, "plain")->problem, "The launcher can't tell what kind of mod this is.");
    EXPECT_EQ(find(mods, "font-only")->problem,
              "This text mod only has a font\\ folder. Text mods need a text\\ folder with at "
              "least one file (a text\\host.txt on its own is enough).");
    EXPECT_EQ(find(mods, "skins")->problem, "\"skins\" isn't a mod type the launcher knows.");
}

TEST_F(InstalledScan, MissingFolderAndTextureModWithoutPack) {
    // A mods folder that doesn't exist counts as having no mods, not as an error.
    EXPECT_TRUE(varnel::tq::mods::installed_in(root / "absent").empty());
    // The marker settles the type, but with no textures.ini below it there is no pack to use.
    root.write("empty-pack/.type-textures", "");
    const auto mods = varnel::tq::mods::installed_in(root.path());
    // Stops the test before mods[0] is read from an empty list.
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods[0].problem, "No texture pack found in it.");
    // The check takes any folder and doesn't look at the mod's type. With neither text nor font
    // folder it gives the general text, not the font one.
    EXPECT_EQ(varnel::tq::mods::check_text_folder(root / "empty-pack"),
              "This text mod has no files in a text\\ folder.");
}

}  // namespace
