// Save portraits: names, the capture from a presented frame (a BMP written by a capture seam),
// the choice of the file to show, and the viewer on a headless ImGui context with the texture
// ids and model renderings seen through seams.

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game/model.h"
#include "game/panel_text.h"
#include "game/portraits.h"
#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/bmp.h"
#include "savedata/launcher_saves.h"
#include "tests/support/temp_folder.h"

namespace varnel::tq {
namespace {

namespace fs = std::filesystem;

// A valid key: 64 lower-case hexadecimal characters, with digits as well as letters. The bad keys
// below are made from it by one change each.
const std::string kKey = std::string(60, 'a') + "09ef";

// A file that cannot be opened gives an empty vector, which then fails in the decoder's check and
// not here.
std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Makes the file and its folder when they are missing, then moves its write time into the past.
// The content of an existing file is kept.
void touch(const fs::path& path, int seconds_ago) {
    fs::create_directories(path.parent_path());
    if (!fs::exists(path)) std::ofstream(path) << "x";
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

class Portraits : public ::testing::Test {
protected:
    // The memory stick is set inside the temporary folder, so that no test touches real saves. The
    // variable is cleared because a value from the caller's environment would otherwise reach the
    // tests.
    void SetUp() override {
        savedata::set_memory_stick(data.path() / "ms0");
        unsetenv("SKRQ_MODEL_PREVIEW");
    }
    // The seams outlive a test, and those of the viewer tests hold a pointer to their fixture, so
    // they are emptied before the fixture goes away.
    void TearDown() override {
        set_portrait_seams({});
        unsetenv("SKRQ_MODEL_PREVIEW");
    }
    skrq_test::TempFolder data{"skrq-portraits"};
};

TEST_F(Portraits, KeysAndPaths) {
    EXPECT_TRUE(portrait_file::valid_key(kKey));
    const struct {
        const char* name;
        std::string key;
    } bad[] = {{"63 characters", kKey.substr(1)},
               {"65 characters", kKey + "a"},
               {"upper case", "A" + kKey.substr(1)},
               {"not hex", "g" + kKey.substr(1)},
               {"empty", ""}};
    for (const auto& c : bad) {
        EXPECT_FALSE(portrait_file::valid_key(c.key)) << c.name;
        // A bad key yields an empty path, both for the file to write and for the file to show, so
        // a caller has to check for empty before using it.
        EXPECT_TRUE(portrait_path(0, c.key).empty()) << c.name;
        EXPECT_TRUE(portrait_file::choose(portrait_folder(), 0, c.key, true).empty()) << c.name;
    }
    // Slots count from 0, and 3 is already out of range. File names count from 1, so slot 2 is
    // written as "slot-3-".
    EXPECT_TRUE(portrait_path(3, kKey).empty());
    const fs::path path = portrait_path(2, kKey);
    EXPECT_EQ(path.filename().string(), "slot-3-" + kKey + ".png");
    EXPECT_EQ(path.parent_path().filename(), "portraits");
}

// A 480 × 272 frame whose pixels tell their own position.
std::vector<std::uint32_t> frame_pixels(std::uint32_t w, std::uint32_t h) {
    // Red holds the column, green the row and blue a constant 7, with full alpha. Only the low
    // eight bits of a position fit, so column 300 reads as 44 and positions 256 apart look the
    // same.
    std::vector<std::uint32_t> pixels(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            pixels[std::size_t{y} * w + x] = 0xFF000000u | 7u << 16 | (y & 255) << 8 | (x & 255);
    return pixels;
}

TEST_F(Portraits, CaptureCropsTheFrame) {
    PortraitSeams seams;
    // Plays the renderer's part: it writes the whole frame as a BMP to the path it is handed and
    // returns whether that worked.
    seams.capture_frame = [](const std::string& path) {
        const auto pixels = frame_pixels(480, 272);
        return gpu::write_bmp(path, pixels.data(), 480, 272, false);
    };
    set_portrait_seams(seams);
    const fs::path path = portrait_path(0, kKey);
    ASSERT_TRUE(capture_portrait(path));
    gpu::DecodedImage image;
    std::string reason;
    ASSERT_TRUE(gpu::decode_png(read_file(path), image, reason)) << reason;
    EXPECT_EQ(image.width, 211u);
    EXPECT_EQ(image.height, 155u);
    // Packs the four bytes in the order frame_pixels uses, red lowest, so that values can be
    // compared directly.
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = image.rgba.data() + (std::size_t{y} * image.width + x) * 4;
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
               std::uint32_t{p[3]} << 24;
    };
    // The crop starts at (249, 51); above frame row 84 and from frame column 393 it is clear.
    EXPECT_EQ(pixel(0, 0), 0xFF070000u | 51u << 8 | 249u);
    // These three pixels pin the corner of the clear area: 249 + 143 is frame column 392 and 249 +
    // 144 is 393, while 51 + 32 is frame row 83 and 51 + 33 is 84. Only column 393 in row 83 is
    // clear.
    EXPECT_EQ(pixel(143, 32) >> 24, 255u);
    EXPECT_EQ(pixel(144, 32) >> 24, 0u);
    EXPECT_EQ(pixel(144, 33) >> 24, 255u);
    EXPECT_EQ(pixel(210, 0) >> 24, 0u);
    // The intermediate files next to the portrait must be gone once the capture has succeeded.
    for (const char* left : {".capture.bmp", ".tmp"}) {
        fs::path p = path;
        p += left;
        EXPECT_FALSE(fs::exists(p)) << left;
    }
}

// The frame has to be exactly 480 × 272, so one column or one row less is refused. The third case
// starts with the BMP signature but has no header behind it, and in the last the seam itself
// reports failure without writing a file.
TEST_F(Portraits, RefusedCapturesLeaveNothing) {
    const struct {
        const char* name;
        std::function<bool(const std::string&)> capture;
    } cases[] = {
        {"479 wide",
         [](const std::string& path) {
             const auto pixels = frame_pixels(479, 272);
             return gpu::write_bmp(path, pixels.data(), 479, 272, false);
         }},
        {"271 high",
         [](const std::string& path) {
             const auto pixels = frame_pixels(480, 271);
             return gpu::write_bmp(path, pixels.data(), 480, 271, false);
         }},
        {"not a picture", [](const std::string& path) { return !!(std::ofstream(path) << "BMx"); }},
        {"refused by the renderer", [](const std::string&) { return false; }},
    };
    for (const auto& c : cases) {
        set_portrait_seams({c.capture, {}, {}});
        const fs::path path = portrait_path(1, kKey);
        EXPECT_FALSE(capture_portrait(path)) << c.name;
        // is_empty throws on a missing path, so the folder has to exist even after a refused
        // capture, with neither a portrait nor an intermediate file in it.
        EXPECT_TRUE(fs::is_empty(path.parent_path())) << c.name;
    }
}

TEST_F(Portraits, ChoosesTheFileToShow) {
    const fs::path f = data / "portraits";
    // Two more valid keys, standing for other appearances saved in the same slot.
    const std::string other = std::string(64, 'b'), third = std::string(64, 'd');
    // Takes the number as it stands in the file name, one more than the slot passed to choose:
    // name(1, ...) belongs to slot 0.
    const auto name = [](int slot, const std::string& key, const char* extension) {
        return "slot-" + std::to_string(slot) + "-" + key + extension;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> files;  // name, seconds ago
        bool models;
        std::string expected;
    };
    // A file with the exact key comes before those with other keys, and there the model wins even
    // when it is 45 seconds older. Among other keys the newest counts. In the malformed case each
    // file to be skipped is 1 second old against 100 for the expected one, so any that slipped
    // through would be chosen. Files of another slot are no fallback either, as the last case
    // shows.
    const Case cases[] = {
        {"the model first",
         {{name(1, kKey, ".png"), 5}, {name(1, kKey, ".tqm"), 50}},
         true,
         name(1, kKey, ".tqm")},
        {"models off",
         {{name(1, kKey, ".png"), 5}, {name(1, kKey, ".tqm"), 5}},
         false,
         name(1, kKey, ".png")},
        {"newest other key",
         {{name(1, other, ".png"), 50}, {name(1, third, ".png"), 5}},
         true,
         name(1, third, ".png")},
        {"equal times: the model",
         {{name(1, other, ".png"), 9}, {name(1, third, ".tqm"), 9}},
         true,
         name(1, third, ".tqm")},
        {"equal times, models off",
         {{name(1, other, ".png"), 9}, {name(1, third, ".tqm"), 9}},
         false,
         name(1, other, ".png")},
        {"malformed names skipped",
         {{name(1, other, ".png"), 100},
          {name(2, third, ".png"), 1},
          {name(1, "D" + third.substr(1), ".png"), 1},
          {name(1, third.substr(1), ".png"), 1},
          {name(1, third, ".jpg"), 1},
          {"slot-1-" + third + "x.png", 1}},
         true,
         name(1, other, ".png")},
        {"nothing", {{name(2, kKey, ".png"), 1}}, true, ""},
    };
    for (const Case& c : cases) {
        // Files left from the case before would compete with the new ones; touch makes the folder
        // again.
        fs::remove_all(f);
        for (const auto& [file, age] : c.files) touch(f / file, age);
        const fs::path chosen = portrait_file::choose(f, 0, kKey, c.models);
        EXPECT_EQ(chosen.filename().string(), c.expected) << c.name;
    }
    fs::remove_all(f);
    fs::create_directories(f / name(1, other, ".png"));  // a folder is no file
    EXPECT_TRUE(portrait_file::choose(f, 0, kKey, true).empty());
    // A missing folder gives an empty path and must not throw.
    EXPECT_TRUE(portrait_file::choose(data / "missing", 0, kKey, true).empty());
}

// --- the viewer ---------------------------------------------------------------------------------

struct Rendering {
    std::uint32_t slot, width, height;
    float yaw;
};

// Adds a windowless ImGui context to the portrait fixture and records what the viewer asks for:
// model renderings through a seam and drawn texts through the text recorder.
class PortraitView : public Portraits {
protected:
    void SetUp() override {
        Portraits::SetUp();
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {1280, 720};
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        unsigned char* pixels;
        int w, h;
        // Builds the font atlas, which NewFrame needs when no renderer backend is there to do it.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        PortraitSeams seams;
        seams.rendered = [this](std::uint32_t slot, std::uint32_t w, std::uint32_t h, float yaw,
                                const std::vector<std::uint32_t>&) {
            renderings.push_back({slot, w, h, yaw});
        };
        // Passes the texture number on as the ImGui id. The font atlas id is left at null here,
        // which lets frame tell a portrait's draw command from plain fills.
        seams.texture_id = [](std::uint64_t texture) {
            return reinterpret_cast<void*>(static_cast<std::uintptr_t>(texture));
        };
        set_portrait_seams(seams);
        set_text_recorder([this](const DrawnText& t) { texts.push_back(t.text); });
        summary.present = true;
        summary.appearance = kKey;
        // The picture test writes with a plain ofstream, which does not create folders.
        fs::create_directories(portrait_folder());
    }
    // The text recorder and the seams both hold this fixture. The recorder is dropped here and the
    // seams in the base TearDown, which therefore has to be called as well.
    void TearDown() override {
        set_text_recorder({});
        ImGui::DestroyContext(context);
        Portraits::TearDown();
    }
    // One frame drawing slot 0 into the rectangle; the last image drawn on the background list.
    std::optional<std::pair<ImVec2, ImVec2>> frame(float x, float y, float w, float h) {
        // Texts are those of the latest frame only, whereas renderings pile up over the whole
        // test.
        texts.clear();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("home", nullptr, ImGuiWindowFlags_NoDecoration);
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        // Vertices already on the list are not the portrait's, so only growth beyond this count is
        // looked at.
        const int before = list->VtxBuffer.Size;
        draw_save_portrait(0, summary, x, y, w, h);
        std::optional<std::pair<ImVec2, ImVec2>> image;
        // The panel fill comes first; an image is the last four vertices with a texture.
        bool textured = false;
        for (const ImDrawCmd& command : list->CmdBuffer)
            textured = textured ||
                       (command.ElemCount > 0 && command.TextureId != ImGui::GetIO().Fonts->TexID);
        if (list->VtxBuffer.Size - before >= 4 && textured) {
            // ImGui stores a rectangle's corners clockwise from the top left, so vertices 0 and 2
            // are the top-left and bottom-right ones.
            const ImDrawVert* v = list->VtxBuffer.Data + list->VtxBuffer.Size - 4;
            image = std::make_pair(v[0].pos, v[2].pos);
        }
        ImGui::End();
        ImGui::Render();
        return image;
    }
    // Writes a one-triangle model for slot 0 under the summary's key. Another height gives another
    // shape, so a second call really changes the file.
    void write_model(float height) {
        model::Mesh mesh;
        model::Vertex a, b, c;
        b.x = 1;
        c.y = height;
        mesh.vertices = {a, b, c};
        fs::path path = portrait_folder() / ("slot-1-" + kKey + ".tqm");
        ASSERT_TRUE(model::write(path, model::Scene{{mesh}}));
        // Each write is dated one more second ahead, so two writes in quick succession still
        // differ in time whatever the file system's resolution.
        fs::last_write_time(path,
                            fs::file_time_type::clock::now() + std::chrono::seconds(++written));
    }

    ImGuiContext* context = nullptr;
    DrovanSummary summary;
    std::vector<Rendering> renderings;
    std::vector<std::string> texts;
    int written = 0;
};

TEST_F(PortraitView, ATallNarrowPanelRendersAt64By768AndFits) {
    write_model(1);
    const auto image = frame(100, 50, 20, 500);
    ASSERT_EQ(renderings.size(), 1u);
    EXPECT_EQ(renderings[0].width, 64u);
    EXPECT_EQ(renderings[0].height, 768u);
    // Scaled by min(500 / 768, 20 / 64) and centred.
    ASSERT_TRUE(image);
    // The smaller factor is 20 / 64 = 0.3125, so the 64 × 768 image becomes 20 × 240. It fills the
    // width and leaves (500 - 240) / 2 = 130 above and below.
    EXPECT_FLOAT_EQ(image->first.x, 100.0f);
    EXPECT_FLOAT_EQ(image->second.x, 120.0f);
    EXPECT_FLOAT_EQ(image->first.y, 50.0f + 130.0f);
    EXPECT_FLOAT_EQ(image->second.y, 50.0f + 370.0f);
    // Unchanged yaw and size: no new rendering.
    frame(100, 50, 20, 500);
    EXPECT_EQ(renderings.size(), 1u);
}

TEST_F(PortraitView, DraggingOneHundredPixelsTurns1Point2Radians) {
    write_model(1);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = {150, 150};
    // The order of frames matters: one with the pointer resting on the panel, one in which the
    // button goes down, and one in which the pointer has moved. A press and a move in the same
    // frame would leave no drag distance to measure.
    frame(100, 100, 200, 200);
    io.MouseDown[0] = true;
    frame(100, 100, 200, 200);
    io.MousePos = {250, 150};
    frame(100, 100, 200, 200);
    io.MouseDown[0] = false;
    // The first frame renders and so does the move; the press alone does not. 100 pixels at 0.012
    // radians each make 1.2.
    ASSERT_EQ(renderings.size(), 2u);
    EXPECT_FLOAT_EQ(renderings[1].yaw, 1.2f);
}

TEST_F(PortraitView, ARewrittenFileReloads) {
    write_model(1);
    frame(0, 0, 100, 100);
    frame(0, 0, 100, 100);
    // The second frame reuses the first rendering. Only the rewritten file leads to another one,
    // although size and yaw stay the same.
    EXPECT_EQ(renderings.size(), 1u);
    write_model(2);
    frame(0, 0, 100, 100);
    EXPECT_EQ(renderings.size(), 2u);
}

TEST_F(PortraitView, PicturesAndPlaceholders) {
    // A 8 × 4 portrait is drawn scaled to fit.
    std::vector<std::uint8_t> rgba(8 * 4 * 4, 200);
    const auto png = gpu::encode_png(rgba.data(), 8, 4);
    const fs::path path = portrait_folder() / ("slot-1-" + kKey + ".png");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    auto image = frame(0, 0, 80, 80);
    ASSERT_TRUE(image);
    // The scale is min(80 / 8, 80 / 4) = 10, which gives 80 × 40 and keeps the proportions.
    EXPECT_FLOAT_EQ(image->second.x - image->first.x, 80.0f);
    EXPECT_FLOAT_EQ(image->second.y - image->first.y, 40.0f);
    EXPECT_TRUE(texts.empty());

    // A header declaring 50000 × 50000 is refused before decoding: the placeholder.
    auto huge = png;
    // 50000 is 0xC350, stored with the high byte first as PNG does. Width and height lie at bytes
    // 16 and 20, after the 8-byte signature and the length and type of the first chunk.
    const std::uint8_t side[4] = {0x00, 0x00, 0xC3, 0x50};
    std::copy(side, side + 4, huge.begin() + 16);
    std::copy(side, side + 4, huge.begin() + 20);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(huge.data()), std::streamsize(huge.size()));
    // Dates the file ahead so that it differs in time from the picture already shown, which must
    // not stay on screen.
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(5));
    EXPECT_FALSE(frame(0, 0, 80, 80));
    EXPECT_EQ(texts, (std::vector<std::string>{"Preview after character select"}));

    // No valid key: the placeholder.
    summary.appearance = kKey.substr(1);
    // The key is now 63 characters long. Texts are cleared for each frame, so the single entry is
    // this frame's placeholder.
    EXPECT_FALSE(frame(0, 0, 80, 80));
    EXPECT_EQ(texts.size(), 1u);
}

}  // namespace
}  // namespace varnel::tq
