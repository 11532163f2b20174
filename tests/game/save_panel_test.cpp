// The launcher's save panel and art on a headless ImGui context: the texts, positions and
// colours drawn come from the text recorder, the file-status queries through a counting seam,
// and the preview from files written in a memory-stick folder of the test's own.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "game/direct_load.h"
#include "game/panel_text.h"
#include "game/preview_file.h"
#include "game/save_panel.h"
#include "game/steady_clock.h"
#include "gpu/texpack/png_codec.h"
#include "platform/sha256.h"
#include "profile/editions.h"
#include "savedata/launcher_saves.h"
#include "tests/support/temp_folder.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

namespace varnel::tq {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEmDash = "\xE2\x80\x94";
constexpr ImU32 kDim = IM_COL32(161, 180, 191, 255);
constexpr ImU32 kBright = IM_COL32(240, 246, 248, 255);
constexpr ImU32 kAccent = IM_COL32(170, 232, 145, 255);

const std::string kKey0 = "7527798068febf0d3f2736cd6428d129a451a1f3148894cd45ba909c30ca6fdd";
const std::string kKey2 = "0c30234da906a8dc6ee26c6a5f5eb572c9aa8afff7456027ed76a887074b06ee";

// Slot 0 with details, slot 1 with a 63-character key (read as none), slot 2 without details.
std::string preview_text(const std::string& name0 = "Kestrel") {
    return "TQPREVIEW 1\nstamp 132223104000000000\n"
           "slot 0 1 5 99999 3725 " +
           name0 +
           "\n"
           "slot 1 1 1 0 0 Uma\n"
           "slot 2 1 9 7 360000 Ed\n"
           "appearance 0 " +
           kKey0 +
           "\n"
           "appearance 1 " +
           kKey2.substr(1) +
           "\n"
           "appearance 2 " +
           kKey2 +
           "\n"
           "details 0 120 340\n"
           "gear 0 0 1 5 258\n";
}

class SavePanel : public ::testing::Test {
public:
    void SetUp() override {
        setenv("SKRQ_DATA_DIR", (folder / "data").c_str(), 1);
        unsetenv("SKRQ_DISABLE_DIRECT_LOAD");
        savedata::set_memory_stick(root);
        set_steady_clock([this] { return now; });
        direct_load::set_clock([this] { return now; });
        PanelSeams seams;
        seams.write_time = [this](const fs::path& path) -> std::optional<std::int64_t> {
            ++queries;
            std::error_code ec;
            const auto time = fs::last_write_time(path, ec);
            if (ec) return std::nullopt;
            return time.time_since_epoch().count();
        };
        set_panel_seams(seams);
        set_text_recorder([this](const DrawnText& t) { texts.push_back(t); });

        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {1280, 720};
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k + 1;
    }
    void TearDown() override {
        ImGui::DestroyContext(context);
        direct_load::reset_request();
        set_text_recorder({});
        set_panel_seams({});
        set_steady_clock({});
        direct_load::set_clock({});
        unsetenv("SKRQ_DISABLE_DIRECT_LOAD");
        unsetenv("SKRQ_DATA_DIR");
    }
    void place_save(const std::string& preview) {
        const fs::path save = root / "PSP/SAVEDATA/QDKX58273/KLDRSAV.BIN";
        fs::create_directories(save.parent_path());
        std::ofstream(save, std::ios::binary) << "save";
        fs::last_write_time(save, std::chrono::file_clock::from_sys(
                                      std::chrono::sys_seconds{std::chrono::seconds{1577836800}}));
        fs::create_directories(preview_file(root).parent_path());
        std::ofstream(preview_file(root), std::ios::binary | std::ios::trunc) << preview;
    }
    // One frame of the panel in a window covering the display.
    void frame(bool refresh = false, float w = 900, float h = 540) {
        texts.clear();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("home", nullptr, ImGuiWindowFlags_NoDecoration);
        ui::begin_load_nav();
        draw_save_preview(40, 60, w, h, refresh);
        ui::end_load_nav();
        ImGui::End();
        ImGui::Render();
    }
    const DrawnText* find(const std::string& text, int nth = 0) const {
        for (const DrawnText& t : texts)
            if (t.text == text && nth-- == 0) return &t;
        return nullptr;
    }
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const DrawnText& t : texts) out.push_back(t.text);
        return out;
    }

    skrq_test::TempFolder folder{"skrq-save-panel"};
    fs::path root = folder / "game" / "ms0";
    std::int64_t now = 5'000'000'000;
    int queries = 0;
    std::vector<DrawnText> texts;
    ImGuiContext* context = nullptr;
};

TEST_F(SavePanel, EachStateShowsItsCards) {
    const struct {
        const char* name;
        std::function<void(SavePanel&)> set_up;
        std::vector<std::string> expected;
    } cases[] = {
        {"no save",
         [](SavePanel&) {},
         {"SAVE SLOT 1", "No drovan saved", "SAVE SLOT 2", "No drovan saved", "SAVE SLOT 3",
          "No drovan saved"}},
        {"pending",
         [](SavePanel& t) {
             t.place_save("");
             fs::remove(preview_file(t.root));
         },
         {"SAVE SLOT 1", "Preview pending", "Updates when you play", "SAVE SLOT 2",
          "Preview pending", "Updates when you play", "SAVE SLOT 3", "Preview pending",
          "Updates when you play"}},
        {"unavailable",
         [](SavePanel& t) { t.place_save("TQPREVIEW 1\nstamp 132223104000000000\nslot x\n"); },
         {"SAVE SLOT 1", "Preview unavailable", "Check the Saves menu", "SAVE SLOT 2",
          "Preview unavailable", "Check the Saves menu", "SAVE SLOT 3", "Preview unavailable",
          "Check the Saves menu"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder / "game");
        c.set_up(*this);
        frame(true);
        EXPECT_EQ(shown(), c.expected) << c.name;
    }
    // Layout: F = min(540 / 18, 0.85 × 13) with the default font, padding 0.8 F, three cards.
    const float F = std::min(540.0f / 18, 0.85f * ImGui::GetFontSize());
    const float p = 0.8f * F, c = (900 - 2 * p) / 3;
    const DrawnText* title = find("SAVE SLOT 2");
    ASSERT_TRUE(title);
    EXPECT_FLOAT_EQ(title->x, 40 + c + p + p);
    EXPECT_FLOAT_EQ(title->y, 60 + p);
    EXPECT_FLOAT_EQ(title->size, F);
    EXPECT_EQ(title->colour, kDim);
    const DrawnText* message = find("Preview unavailable");
    ASSERT_TRUE(message);
    EXPECT_FLOAT_EQ(message->y, 60 + p + 1.6f * 1.35f * F);
    EXPECT_EQ(message->colour, kBright);
}

TEST_F(SavePanel, SlotCardsShowFactsAndGear) {
    place_save(preview_text());
    frame(true);
    const struct {
        std::string text;
        ImU32 colour;
    } expected[] = {
        {"Kestrel", kAccent},
        {"Drovan Rank  5", kDim},
        {"99999 Orlen", kBright},
        {"120 Tolvik Points", kBright},
        {"340 Guild Points", kBright},
        {"Weapon", kDim},
        {"Ed", kAccent},
        {"Drovan Rank  9", kDim},
    };
    for (const auto& e : expected) {
        const DrawnText* t = find(e.text);
        ASSERT_TRUE(t) << e.text;
        EXPECT_EQ(t->colour, e.colour) << e.text;
    }
    // Slot 2 has no details: dashes for both point rows and every gear name.
    EXPECT_TRUE(find(std::string(kEmDash) + " Tolvik Points"));
    EXPECT_TRUE(find(std::string(kEmDash) + " Guild Points"));
    int dashes = 0;
    for (const DrawnText& t : texts) dashes += t.text == kEmDash;
    EXPECT_EQ(dashes, 6 * 2 + 5);  // slots 1 and 2, and slot 0's five absent pieces
    // Slot 0's weapon has a name from the cache or its number.
    EXPECT_TRUE(find("#258"));
}

// The facts beside the portrait are set at the size of the card's other text as the interface
// grows, in a column wide enough for them; a name too long for the widest column is set smaller
// so that it still fits.
TEST_F(SavePanel, FactsGrowWithTheCardAndFitTheirColumn) {
    const struct {
        const char* name;
        float font_scale;
        std::string drovan;
        bool fits;
    } cases[] = {
        {"default font", 1.0f, "Kestrel", true},
        {"twice the font", 2.0f, "Kestrel", true},
        {"a long name", 2.0f, "Kestrel of the Long Northern Ridge", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImGui::GetIO().FontGlobalScale = c.font_scale;
        place_save(preview_text(c.drovan));
        frame(true, 1200);
        frame(true, 1200);
        const float F = std::min(540.0f / 18, 0.85f * ImGui::GetFontSize());
        const float p = 0.8f * F, inner = (1200 - 2 * p) / 3 - 2 * p;
        for (const std::string& fact :
             {c.drovan, std::string("Drovan Rank  5"), std::string("120 Tolvik Points")}) {
            const DrawnText* t = find(fact);
            ASSERT_TRUE(t) << fact;
            const float width =
                ImGui::GetFont()
                    ->CalcTextSizeA(t->size, std::numeric_limits<float>::max(), 0.0f, fact.c_str())
                    .x;
            EXPECT_LE(width, 0.6f * inner) << fact;
            if (c.fits || fact != c.drovan) {
                EXPECT_FLOAT_EQ(t->size, 0.8f * F) << fact;
            }
        }
        if (c.fits) {
            EXPECT_FLOAT_EQ(find(c.drovan)->size, 0.8f * F);
        } else {
            EXPECT_LT(find(c.drovan)->size, 0.8f * F);
        }
    }
    ImGui::GetIO().FontGlobalScale = 1.0f;
}

TEST_F(SavePanel, FilesAreCheckedAtMostOnceASecondUnlessRefreshed) {
    place_save(preview_text());
    frame(true);
    EXPECT_EQ(queries, 2);
    for (int n = 0; n < 9; ++n) {
        now += 100'000'000;
        frame();
    }
    EXPECT_EQ(queries, 2);
    now += 100'000'000;
    frame();
    EXPECT_EQ(queries, 4);
    // Zero size still refreshes.
    now += 1'000'000'000;
    frame(false, 0, 540);
    EXPECT_EQ(queries, 6);
    EXPECT_TRUE(texts.empty());
    // Refresh reads at once and cancels a pending request.
    direct_load::request(0, DrovanSummary{true, "Kestrel", 0, 0, 0, kKey0});
    ASSERT_TRUE(direct_load::pending());
    frame(true);
    EXPECT_EQ(queries, 8);
    EXPECT_FALSE(direct_load::pending());
}

TEST_F(SavePanel, LoadButtonsAndNavigation) {
    place_save(preview_text());
    frame(true);
    // Slots 0 and 2 have keys; slot 1's key was not 64 characters: disabled, not navigable.
    EXPECT_EQ(ui::loads_shown(), 0b101u);
    // The facts start 3.9 F below the inner top with loading on, 1.8 F with it off.
    const float F = std::min(540.0f / 18, 0.85f * ImGui::GetFontSize());
    const float p = 0.8f * F;
    ASSERT_TRUE(find("Kestrel"));
    const float ts = find("Kestrel")->size;
    EXPECT_FLOAT_EQ(find("Kestrel")->y, 60 + p + 3.9f * F + 0.2f * ts);
    setenv("SKRQ_DISABLE_DIRECT_LOAD", "1", 1);
    frame(true);
    EXPECT_FLOAT_EQ(find("Kestrel")->y, 60 + p + 1.8f * F + 0.2f * ts);
    EXPECT_EQ(ui::loads_shown(), 0u);
}

// A direct load walks the game's title menus: the built-in sample installed in the data folder
// has none, so its slots offer no Load (and a request for one is dropped); another executable
// is offered it.
TEST_F(SavePanel, LoadIsOfferedOnlyWhereTheGameHasItsMenus) {
    const fs::path sample = SKRQ_SAMPLE_ELF;
    const bool sample_is_fixture = find_variant(platform::sha256_file(sample)) != nullptr;
    const struct {
        const char* name;
        bool sample;
        std::uint32_t loads;
    } cases[] = {
        {"the sample", true, 0u},
        {"another executable", false, 0b101u},
    };
    place_save(preview_text());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sample && !sample_is_fixture) continue;  // the build names another fixture edition
        const fs::path eboot = folder / "data" / "EBOOT.ELF";
        fs::create_directories(eboot.parent_path());
        if (c.sample)
            fs::copy_file(sample, eboot, fs::copy_options::overwrite_existing);
        else
            std::ofstream(eboot, std::ios::binary | std::ios::trunc) << "not the sample";
        frame(true);
        EXPECT_EQ(ui::loads_shown(), c.loads);
        direct_load::request(0, DrovanSummary{true, "Kestrel", 0, 0, 0, kKey0});
        EXPECT_EQ(direct_load::pending(), c.loads != 0);
        direct_load::reset_request();
    }
}

TEST_F(SavePanel, LoadRequestsOnlyWhatTheFreshReadConfirms) {
    const auto press = [&] {
        // Inside slot 0's button, 1.6 F below the card's inner top and 1.8 F high.
        const float F = std::min(540.0f / 18, 0.85f * ImGui::GetFontSize());
        const float p = 0.8f * F;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = {40 + p + 10, 60 + p + 2.5f * F};
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    };
    place_save(preview_text());
    frame(true);
    press();
    ASSERT_TRUE(direct_load::pending());
    direct_load::reset_request();
    // The save changed on disk since the card was read: the press does nothing.
    place_save(preview_text("Other"));
    press();
    EXPECT_FALSE(direct_load::pending());
}

// --- art ----------------------------------------------------------------------------------------

class LauncherArt : public SavePanel {};

TEST_F(LauncherArt, WithoutALogoTheCreditLineStillShows) {
    fs::create_directories(folder / "data");
    std::ofstream(folder / "data" / "launcher.ini") << "launcher.credit_line=Made by the testers\n";
    PanelSeams seams;
    seams.texture_id = [](std::uint64_t t) { return reinterpret_cast<void*>(std::uintptr_t(t)); };
    seams.art = [](int image) -> std::span<const std::uint8_t> {
        static const std::uint8_t broken[] = {1, 2, 3};
        return image == 1 ? std::span<const std::uint8_t>(broken) : std::span<const std::uint8_t>();
    };
    set_panel_seams(seams);
    bool drawn = true;
    ImGui::NewFrame();
    drawn = draw_launcher_logo(10, 20, 300, 200);
    ImGui::EndFrame();
    EXPECT_FALSE(drawn);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Made by the testers");
    EXPECT_EQ(texts[0].colour, kDim);
    EXPECT_FLOAT_EQ(texts[0].x, 10.0f);
}

// Without a credit line in the launcher's settings the interface's own shows, in its language.
TEST_F(LauncherArt, TheDefaultCreditLineFollowsTheLanguage) {
    const fs::path file = folder / "pt-BR.txt";
    std::ofstream(file) << "launcher.home.credit_line=Feito pelos testes\n";
    ui::host_text::set_provider([file] {
        return ui::host_text::language_setting() == "pt-BR" ? std::vector<fs::path>{file}
                                                            : std::vector<fs::path>{};
    });
    ui::host_text::set_language("pt-BR");
    PanelSeams seams;
    seams.texture_id = [](std::uint64_t t) { return reinterpret_cast<void*>(std::uintptr_t(t)); };
    seams.art = [](int) { return std::span<const std::uint8_t>(); };
    set_panel_seams(seams);
    ImGui::NewFrame();
    draw_launcher_logo(10, 20, 300, 200);
    ImGui::EndFrame();
    ui::host_text::set_provider(nullptr);
    ui::host_text::set_language("auto");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Feito pelos testes");
}

TEST_F(LauncherArt, TheEmbeddedImagesDecodeInTheirSizes) {
    PanelSeams seams;
    seams.texture_id = [](std::uint64_t t) { return reinterpret_cast<void*>(std::uintptr_t(t)); };
    set_panel_seams(seams);
    ImGui::NewFrame();
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    draw_launcher_background();
    // Fill, then the 1672 × 941 picture covering 1280 × 720: scale max(1280/1672, 720/941).
    const ImDrawVert* v = list->VtxBuffer.Data + list->VtxBuffer.Size - 4;
    const float s = std::max(1280.0f / 1672, 720.0f / 941);
    EXPECT_NEAR(v[2].pos.x - v[0].pos.x, 1672 * s, 0.01);
    EXPECT_NEAR(v[2].pos.y - v[0].pos.y, 941 * s, 0.01);
    // The logo of 1536 × 1024 fitted into 300 × 200 below the credit line.
    const bool drawn = draw_launcher_logo(0, 0, 300, 400);
    v = list->VtxBuffer.Data + list->VtxBuffer.Size - 4;
    EXPECT_TRUE(drawn);
    EXPECT_NEAR((v[2].pos.x - v[0].pos.x) / (v[2].pos.y - v[0].pos.y), 1.5, 0.001);
    ImGui::EndFrame();
}

// The art is drawn, not placeholder blocks: the background changes along its rows (a glow and
// ridges, not bands), and the logo and badge are shaded shapes with soft edges.
TEST(LauncherArtImages, AreShadedPicturesNotFlatShapes) {
    static const std::uint8_t background[] = {
#include "game/launcher_background.inc"
    };
    static const std::uint8_t logo[] = {
#include "game/launcher_logo.inc"
    };
    static const std::uint8_t badge[] = {
#include "game/launcher_badge.inc"
    };
    struct Case {
        const char* name;
        std::span<const std::uint8_t> png;
        bool transparent;
    };
    const Case cases[] = {
        {"background", background, false}, {"logo", logo, true}, {"badge", badge, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gpu::DecodedImage image;
        std::string reason;
        ASSERT_TRUE(gpu::decode_png(c.png, image, reason)) << reason;
        std::set<std::uint32_t> colours;
        std::size_t soft = 0, rows_with_change = 0;
        for (std::uint32_t y = 0; y < image.height; ++y) {
            bool changes = false;
            for (std::uint32_t x = 0; x < image.width; ++x) {
                const std::uint8_t* p = &image.rgba[(std::size_t{y} * image.width + x) * 4];
                if (p[3] > 0 && p[3] < 255) ++soft;
                if (p[3] == 255) colours.insert(std::uint32_t(p[0]) << 16 | p[1] << 8 | p[2]);
                changes = changes || (x > 0 && std::memcmp(p, p - 4, 4) != 0);
            }
            rows_with_change += changes;
        }
        EXPECT_GT(colours.size(), 100u);
        EXPECT_GT(rows_with_change, image.height / 2);
        if (c.transparent) {
            EXPECT_GT(soft, 1000u);
        }
    }
}

}  // namespace
}  // namespace varnel::tq
