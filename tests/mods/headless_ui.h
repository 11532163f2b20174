#pragma once
// A Dear ImGui context without a window: frames run with keyboard navigation on, so that pages
// can be driven by key presses.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "ui/interface_frame.h"

namespace skrq_test {

inline constexpr int key_down = 1, key_space = 2, key_up = 3;

class HeadlessUi {
public:
    HeadlessUi() : context_(ImGui::CreateContext()) {
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        io.KeyMap[ImGuiKey_DownArrow] = key_down;
        io.KeyMap[ImGuiKey_Space] = key_space;
        io.KeyMap[ImGuiKey_UpArrow] = key_up;
        io.DisplaySize = {1280, 720};
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        varnel::ui::interface_frame() = varnel::ui::InterfaceFrame{};
    }
    ~HeadlessUi() { ImGui::DestroyContext(context_); }
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    // Runs one frame inside a host window; true when the window of that name was drawn.
    bool frame(const std::function<void()>& draw, const char* window) {
        ImGui::NewFrame();
        ImGui::Begin("home");
        draw();
        ImGui::End();
        ImGui::Render();
        ImGuiWindow* found = ImGui::FindWindowByName(window);
        return found && found->LastFrameActive == ImGui::GetFrameCount();
    }

    // A key pressed in one frame and released in the next.
    void press(int key, const std::function<void()>& draw, const char* window) {
        ImGui::GetIO().KeysDown[key] = true;
        frame(draw, window);
        ImGui::GetIO().KeysDown[key] = false;
        frame(draw, window);
    }

private:
    ImGuiContext* context_;
};

}  // namespace skrq_test
