// The modern camera's options page on the headless interface: a slider drag takes effect at once
// and reaches "launcher.ini" once, after its release; a failed save shows its message and a
// "Retry saving" button that saves again.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "game/hooks/camera_provider.h"
#include "settings/launcher_ini.h"
#include "tests/game/text_drawn.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/interface_fixture.h"

namespace varnel::tq::modern_camera {
namespace {

constexpr const char* key = "modern_camera.horizontal_sensitivity";

std::string written(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

class CameraPageTest : public ui::testing::InterfaceFixture {
protected:
    void SetUp() override {
        InterfaceFixture::SetUp();
        ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("SKRQ_DATA_DIR");
        set_controls(Controls{});
        InterfaceFixture::TearDown();
    }
    // One frame of the page in a plain window at the corner; `focus` gets the focus first.
    void page_frame(const char* focus = nullptr) {
        frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1280, 720});
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
            if (focus != nullptr) {
                ImGui::SetFocusID(ImGui::GetID(focus), ImGui::GetCurrentWindow());
                GImGui->NavDisableHighlight = false;
                GImGui->NavInitRequest = false;
            }
            draw_options_page();
            ImGui::End();
        });
    }
    // The first slider's frame: at the window's padding, 0.65 of the window wide, one line high.
    static ImVec2 on_first_slider(float fraction) {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float width = 1280 * 0.65f;
        return {style.WindowPadding.x + fraction * width,
                style.WindowPadding.y + style.FramePadding.y + ImGui::GetFontSize() / 2};
    }
    // Drags the first slider from `from` to `to` (fractions of its width) and releases it;
    // `during` is told after every frame the button was down.
    void drag(float from, float to, const std::function<void()>& during) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = on_first_slider(from);
        page_frame();
        io.MouseDown[0] = true;
        for (float at : {from, (from + to) / 2, to}) {
            io.MousePos = on_first_slider(at);
            page_frame();
            during();
        }
        io.MouseDown[0] = false;
        page_frame();
    }
    static std::optional<std::string> stored() { return launcher_ini::get(key); }

    skrq_test::TempFolder data;
};

TEST_F(CameraPageTest, ADragTakesEffectAtOnceAndIsWrittenOnceAfterRelease) {
    page_frame();
    ASSERT_FALSE(std::filesystem::exists(data / "launcher.ini"));
    float last = controls().horizontal_sensitivity;
    drag(0.2f, 0.8f, [&] {
        EXPECT_FALSE(std::filesystem::exists(data / "launcher.ini")) << "written while dragged";
        EXPECT_NE(controls().horizontal_sensitivity, last);
        last = controls().horizontal_sensitivity;
    });
    EXPECT_GT(last, 1.0f);
    ASSERT_EQ(stored(), written(last));
    EXPECT_EQ(read_options().horizontal_sensitivity, last);
    EXPECT_EQ(options_status(), "");

    // Nothing changed since: idle frames write nothing more.
    std::filesystem::remove(data / "launcher.ini");
    for (int i = 0; i < 3; ++i) page_frame();
    EXPECT_FALSE(std::filesystem::exists(data / "launcher.ini"));
}

TEST_F(CameraPageTest, AFailedSaveShowsItsMessageAndRetrySavesAgain) {
    const auto blocked = data / "not-a-folder";
    std::ofstream(blocked) << "x";
    ::setenv("SKRQ_DATA_DIR", blocked.c_str(), 1);
    page_frame();
    drag(0.8f, 0.3f, [] {});
    const float value = controls().horizontal_sensitivity;
    EXPECT_LT(value, 1.0f) << "the option applies for the session";
    EXPECT_EQ(options_status(),
              "Could not save all camera options. Changes apply for this session.");
    page_frame();
    EXPECT_TRUE(skrq_test::drew_text("Could not save all camera options."));
    EXPECT_TRUE(skrq_test::drew_text("Retry saving"));

    ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    page_frame("Retry saving");
    ImGui::GetIO().NavInputs[ImGuiNavInput_Activate] = 1;
    page_frame("Retry saving");
    ImGui::GetIO().NavInputs[ImGuiNavInput_Activate] = 0;
    // The press marks the options for saving; the save waits for the button to let go.
    page_frame();
    page_frame();
    EXPECT_EQ(options_status(), "");
    EXPECT_EQ(stored(), written(value));
    page_frame();
    EXPECT_FALSE(skrq_test::drew_text("Retry saving"));
}

}  // namespace
}  // namespace varnel::tq::modern_camera
