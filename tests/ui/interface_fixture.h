/*
 * Runs interface code frame by frame with no window, renderer or gamepad. A test sets the fields
 * that stand for input, passes its drawing code to frame(), and then reads back the fields that
 * the interface wrote or inspects focus and vertex colours. The interface reaches those fields
 * through callbacks in the global host, which SetUp installs and TearDown clears. Time moves only
 * when frame() advances it, so results do not depend on the speed of the machine.
 */
#pragma once
// A headless Dear ImGui context with the keys the interface reads, and an interface face whose
// layer, renderer and clock are plain fields the test sets and reads.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <SDL_scancode.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/interface_frame.h"
#include "ui/interface_host.h"

namespace varnel::ui::testing {

constexpr std::int64_t kMs = 1'000'000;

class InterfaceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {1280, 720};
        io.DeltaTime = 1.0f / 60;
        // Without a file name ImGui neither loads nor saves window settings, so no layout passes
        // from one test to another.
        io.IniFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        const std::pair<ImGuiKey, SDL_Scancode> keys[] = {
            {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
            {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT},
            {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
            {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},
            {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
            {ImGuiKey_Space, SDL_SCANCODE_SPACE},
            {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
            {ImGuiKey_Delete, SDL_SCANCODE_DELETE},
            {ImGuiKey_Home, SDL_SCANCODE_HOME},
            {ImGuiKey_End, SDL_SCANCODE_END},
            {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
            {ImGuiKey_Tab, SDL_SCANCODE_TAB},
            {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE}};
        // From here on KeysDown is indexed by SDL scancode, which is what lets frame() take
        // scancodes directly.
        for (const auto& [key, code] : keys) io.KeyMap[key] = code;
        unsigned char* pixels;
        int w, h;
        // This call builds the font atlas, which ImGui requires before the first NewFrame; the
        // pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        interface_frame() = InterfaceFrame{};

        InterfaceHost& face = interface_host();
        face = InterfaceHost{};
        face.attached = [this] { return attached_; };
        face.set_interactive = [this](bool on) { interactive_ = on; };
        // Reading a back request also clears it, so setting back_ once delivers one request. The
        // menu toggle works the same way.
        face.take_back = [this] { return std::exchange(back_, false); };
        face.take_menu_toggle = [this] { return std::exchange(menu_toggle_, false); };
        face.confirm_south = [this] { return confirm_south_; };
        face.gamepad_armed = [this] { return armed_; };
        face.input_device = [this] { return device_; };
        face.window_closed = [this] { return window_closed_; };
        face.pad_pressed = [this] { return pad_pressed_; };
        face.pad_repeated = [this] { return pad_pressed_; };
        face.clock = [this] { return now_; };
        face.hold_frame = [this](bool on) { held_ = on; };
        face.set_game_input = [this](bool on) { game_input_ = on; };
    }

    void TearDown() override {
        // The callbacks capture this fixture, so they must leave the global host before the object
        // is destroyed.
        interface_host() = InterfaceHost{};
        ImGui::DestroyContext();
    }

    // One interface frame: `keys` down (pressed this frame) and `text` typed, then `draw`.
    void frame(const std::function<void()>& draw, std::vector<SDL_Scancode> keys = {},
               std::string_view text = {}) {
        ImGuiIO& io = ImGui::GetIO();
        // Keys do not carry over between calls. A key passed in two frames running counts as held,
        // and a new press needs a frame without it in between.
        for (bool& down : io.KeysDown) down = false;
        for (const SDL_Scancode key : keys) io.KeysDown[key] = true;
        if (!text.empty()) io.AddInputCharactersUTF8(std::string(text).c_str());
        ImGui::NewFrame();
        reset_frame_help();
        draw();
        ImGui::Render();
        // Cleared after drawing, so pad buttons set before the call are seen by exactly one frame.
        pad_pressed_ = 0;
        now_ += 16 * kMs;
    }

    // The id of `label` as an item of the window whose name starts with `window`.
    static ImGuiID item_id(std::string_view window, const char* label) {
        // The first window whose name matches wins, and 0 means that none did. The label is hashed
        // from the window's own id, so an item drawn under a pushed id will not match.
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).starts_with(window)) return w->GetID(label);
        return 0;
    }
    static ImGuiID focus_id() { return GImGui->NavId; }

    // Every vertex colour drawn in the last frame.
    static bool drew_colour(ImU32 colour) {
        // Draw data exists only after a Render, so call frame() first. The comparison covers alpha
        // as well as the colour channels.
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
                if (v.col == colour) return true;
        return false;
    }

    bool attached_ = true;
    bool interactive_ = false;
    bool back_ = false;
    bool menu_toggle_ = false;
    bool confirm_south_ = true;
    bool armed_ = true;
    InputDevice device_ = InputDevice::keyboard;
    bool window_closed_ = false;
    std::uint32_t pad_pressed_ = 0;
    std::int64_t now_ = 1000 * kMs;
    bool held_ = false;
    bool game_input_ = true;
};

}  // namespace varnel::ui::testing
