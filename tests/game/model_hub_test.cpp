// The hub's draw-observer steps: the equipment-icon observer while pages are missing, and the
// model capture armed on the 45th stable frame of the slot selector and written by the next
// call, on a guest memory laid out as the title menu leaves it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "game/equipment.h"
#include "game/frame_hub.h"
#include "game/model.h"
#include "game/portraits.h"
#include "gpu/ge/draw_call.h"
#include "savedata/launcher_saves.h"
#include "tests/game/title_menu_fixture.h"
#include "tests/support/temp_folder.h"

namespace varnel::tq {
namespace {

namespace fs = std::filesystem;
using ObserverFunction = void (*)(const gpu::DrawCall&, const quorvex::GuestMemory&);

// A made-up appearance key; it becomes part of the model's file name.
const std::string kKey(64, 'c');

// A preview in which only index 1 is used. Messages and file names count slots from 1, so it
// appears there as slot 2.
SavePreview second_slot_used() {
    SavePreview preview;
    preview.state = SavePreview::ready;
    preview.slots[1].present = true;
    preview.slots[1].name = "Second";
    preview.slots[1].appearance = kKey;
    return preview;
}

// The smallest draw the capture accepts: corners (0, 0), (1, 0) and (0, 1), with ones on the
// diagonals of the world and view matrices so that the positions pass through unchanged.
gpu::DrawCall triangle() {
    gpu::DrawCall d;
    d.prim = gpu::PrimitiveType::triangles;
    for (float* m : {d.world, d.view}) m[0] = m[5] = m[10] = m[15] = 1.0f;
    d.vertices.resize(3);
    d.vertices[1].x = 1;
    d.vertices[2].y = 1;
    return d;
}

// Fixture that stands in for the renderer: it records which observer the hub asks for, and the
// tests call that observer themselves.
class ModelHub : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
        unsetenv("SKRQ_MODEL_PREVIEW");
        unsetenv("SKRQ_PORTRAIT_TRACE");
        savedata::set_memory_stick(data.path() / "ms0");
        equipment::reset_state();
        clear_model_capture();
        portrait_save_seen(second_slot_used());
        // Both portrait callbacks report success, so the portrait step passes without a picture
        // being made.
        set_portrait_capture(
            {[] { return true; }, [](std::uint32_t, const DrovanSummary&) { return true; }});
        // Keeps the latest observer and its texture flag for the tests to look at. The callback
        // captures `this`, so TearDown replaces it with an empty one.
        set_observer_installer([this](HubObserver observer, bool cpu_textures) {
            installed = std::move(observer);
            cpu = cpu_textures;
            ++installs;
        });
        guest.title_menu(1, 1, 0);
        // One frame runs with the last argument at 0 before it becomes 3, so the tests' counts of
        // stable frames begin right after SetUp.
        frames(1);
        guest.title_menu(1, 1, 3);
    }
    void TearDown() override {
        set_observer_installer({});
        set_portrait_capture({});
        portrait_save_seen(SavePreview{});
        clear_model_capture();
        equipment::reset_state();
        unsetenv("SKRQ_MODEL_PREVIEW");
        unsetenv("SKRQ_DATA_DIR");
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) portrait_camera_driver()->frame(guest.runtime);
    }
    // `target` gives null when the function is empty or holds another kind of callable, so the
    // pointer is checked before the two functions are compared.
    bool installed_is(ObserverFunction f) const {
        const ObserverFunction* target = installed.target<ObserverFunction>();
        return target != nullptr && *target == f;
    }
    // The model lies beside the portrait and differs from it only in the extension.
    fs::path model_file() const {
        fs::path p = portrait_path(1, kKey);
        p.replace_extension(".tqm");
        return p;
    }

    skrq_test::TempFolder data{"skrq-model-hub"};
    testing::GuestFixture guest;
    HubObserver installed;
    bool cpu = false;
    int installs = 0;
};

// Traces the whole sequence: 44 frames keep the icon observer, frame 45 arms the capture, the
// draws go in, and frame 46 writes the file and puts the icon observer back.
TEST_F(ModelHub, TheFortyFifthFrameArmsAndTheNextWritesTheModel) {
    ::testing::internal::CaptureStdout();
    frames(44);
    // While icon pages are missing the icon observer is in place, without CPU textures.
    EXPECT_TRUE(installed_is(equipment::observe));
    EXPECT_FALSE(cpu);
    frames(1);
    // An assertion that stops the test, because the observer is called next and calling an empty
    // one would throw.
    ASSERT_TRUE(installed_is(model_capture_observer));
    EXPECT_TRUE(cpu);
    // The renderer hands the frame's draws to the observer.
    installed(triangle(), guest.memory());
    installed(triangle(), guest.memory());
    frames(1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[portrait] captured slot=2 state=3\n[model] saved slot=2 meshes=1\n");
    EXPECT_EQ(model_file().filename().string(), "slot-2-" + kKey + ".tqm");
    model::Scene scene;
    ASSERT_TRUE(model::read(model_file(), scene));
    ASSERT_EQ(scene.meshes.size(), 1u);
    // Both triangles share one material, so they merge into a single mesh of 3 + 3 vertices.
    EXPECT_EQ(scene.meshes[0].vertices.size(), 6u);
    // Writing also empties the captured scene, so the next capture starts from nothing.
    EXPECT_TRUE(capture_scene().meshes.empty());
    EXPECT_TRUE(installed_is(equipment::observe));
}

TEST_F(ModelHub, ACursorMovedBeforeTheNextCallWritesNothing) {
    frames(45);
    installed(triangle(), guest.memory());
    // Frame 45 armed the capture for the second slot; now the cursor is on the first. The captured
    // draws no longer belong to the selected slot, so they are discarded and not saved.
    guest.title_menu(1, 0, 3);
    ::testing::internal::CaptureStdout();
    frames(1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fs::exists(model_file()));
    EXPECT_TRUE(capture_scene().meshes.empty());
}

TEST_F(ModelHub, SwitchedOffModelPreviewArmsNothing) {
    setenv("SKRQ_MODEL_PREVIEW", "0", 1);
    ::testing::internal::CaptureStdout();
    // 46 frames cover both the arming frame and the writing frame of the normal sequence.
    frames(46);
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(installed_is(model_capture_observer));
    EXPECT_FALSE(fs::exists(model_file()));
}

TEST_F(ModelHub, CompleteIconPagesLeaveNoObserver) {
    const fs::path folder = data.path() / "save-preview";
    fs::create_directories(folder);
    std::ofstream(folder / "equipment-icons.rgba", std::ios::binary) << std::string(262144, 'x');
    std::ofstream(folder / "equipment-icons-extra.rgba", std::ios::binary)
        << std::string(65536, 'x');
    // SetUp already ran a frame while the pages were missing, so the equipment state is reset to
    // make the hub look at the new files.
    equipment::reset_state();
    frames(2);
    // With nothing left to collect, the hub installs an empty function, which tests as false.
    EXPECT_FALSE(installed);
    EXPECT_TRUE(cpu);
}

}  // namespace
}  // namespace varnel::tq
