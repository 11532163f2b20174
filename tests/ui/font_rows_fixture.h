/*
 * Gives the font tests a Dear ImGui context that is built and destroyed around each test, while
 * the data folder is set once for the suite. A test calls frame with a drawing function, usually
 * page, which shows the open font list or else the rows. focus and activate act on items of the
 * "page" window by label, so that window must have been drawn in an earlier frame. Preview images
 * go to stubs, so no graphics device is needed.
 */
#pragma once
// The font rows' page on a headless Dear ImGui context, with a data folder of its own and a
// stand-in preview image.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "fonts/font_settings.h"
#include "settings/settings.h"
#include "ui/font_rows.h"
#include "ui/interface_frame.h"

namespace varnel::ui {

// Slots in io.KeysDown, tied to Dear ImGui's keys through KeyMap in SetUp.
inline constexpr int kRight = 1, kSpace = 2;

struct Rows : ::testing::Test {
    static void SetUpTestSuite() {
        const auto data =
            std::filesystem::temp_directory_path() / ("skrq-font-rows-" + std::to_string(getpid()));
        std::filesystem::create_directories(data);
        ::setenv("SKRQ_DATA_DIR", data.c_str(), 1);
    }
    void SetUp() override {
        // The font setting outlives a test, so one left by an earlier test is cleared.
        if (settings::current().font != "") fonts::set_font_setting("");
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {1280, 720};
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        io.KeyMap[ImGuiKey_RightArrow] = kRight;
        io.KeyMap[ImGuiKey_Space] = kSpace;
        unsigned char* pixels;
        int w, h;
        // Asking for the pixels builds the font atlas, without which NewFrame asserts.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        interface_frame() = InterfaceFrame{};
        preview_image_seams().create = [](int, int) { return ImTextureID(&texture); };
        preview_image_seams().upload = [](ImTextureID, const std::uint32_t*) {};
    }
    void TearDown() override { ImGui::DestroyContext(); }
    // Only its address is used, as a non-null texture id.
    static inline int texture = 0;

    void frame(const std::function<void()>& draw) {
        ImGui::NewFrame();
        reset_frame_help();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        draw();
        ImGui::End();
        ImGui::Render();
    }
    static void page() {
        if (!font_list(false)) font_rows();
    }
    static ImGuiID id(const char* name) { return ImGui::FindWindowByName("page")->GetID(name); }
    void focus(const char* name) {
        ImGui::SetFocusID(id(name), ImGui::FindWindowByName("page"));
        GImGui->NavDisableHighlight = false;
    }
    // Pressed for one frame and released in the next, so a later call counts as a new press.
    void activate(const char* name) {
        focus(name);
        ImGui::GetIO().NavInputs[ImGuiNavInput_Activate] = 1;
        frame(page);
        ImGui::GetIO().NavInputs[ImGuiNavInput_Activate] = 0;
        frame(page);
    }
};

}  // namespace varnel::ui
