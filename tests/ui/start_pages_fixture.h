#pragma once
// The screens shown before the game on the headless interface: the page loop plays a list of
// steps (keys, a focused item, the confirm input, back, a dropped file, a closed window) one per
// frame, the game profile is a copy the test fills with fakes, and every frame's shown rows are
// kept.

#include <imgui.h>
#include <imgui_internal.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "profile/game_profile.h"
#include "settings/settings.h"
#include "tests/ui/pages_fixture.h"
#include "ui/settings_rows.h"
#include "ui/start_services.h"

namespace varnel::ui::testing {

struct Step {
    std::vector<SDL_Scancode> keys = {};
    bool shift = false;
    // Focus `label` in the window whose name starts with `window`.
    const char* window = nullptr;
    const char* label = nullptr;
    bool activate = false;  // the confirm input, on the item focused in an earlier frame
    bool back = false;
    bool close = false;  // the window closes before this frame
    std::optional<std::filesystem::path> drop = {};
    std::function<void()> before = {};
};

class StartPagesFixture : public InterfaceFixture {
protected:
    void SetUp() override {
        InterfaceFixture::SetUp();
        static const settings::Settings loaded = settings::current();
        settings::current() = loaded;
        profile_ = GameProfile{};
        profile_.display_name = "Testgame";
        profile_.game_title = "Test Title";
        profile_.disc_id = "TEST-00001";
        profile_.home_screen = true;
        page_profile_override() = &profile_;
        shown_rows() = &rows_;

        StartServices& s = start_services();
        s = StartServices{};
        s.available = [this] { return available_; };
        s.has_dropped_file = [this] { return drop_.has_value(); };
        s.take_dropped_file = [this] { return std::exchange(drop_, std::nullopt); };
        s.open_folder = [this](const std::filesystem::path& folder) {
            opened_.push_back(folder);
            return true;
        };
        s.screenshot_folder = [] { return std::filesystem::path("/shots"); };
        s.settings_before_boot = [] { return true; };

        interface_host().run = [this](const std::function<bool()>& page, bool) {
            return play(page);
        };
    }

    void TearDown() override {
        start_services() = StartServices{};
        page_profile_override() = nullptr;
        shown_rows() = nullptr;
        InterfaceFixture::TearDown();
    }

    // Plays the steps one per frame; once they are used up, empty frames follow (a worker may
    // still be finishing) up to a bound that only a page that never ends reaches.
    bool play(const std::function<bool()>& page) {
        ++runs_;
        ImGuiIO& io = ImGui::GetIO();
        for (int i = 0; i < 20000; ++i) {
            Step step;
            if (!steps_.empty()) {
                step = std::move(steps_.front());
                steps_.pop_front();
            } else {
                std::this_thread::yield();
            }
            if (step.close) {
                window_closed_ = true;
                return false;
            }
            back_ = step.back;
            if (step.drop) drop_ = step.drop;
            if (step.before) step.before();
            io.NavInputs[ImGuiNavInput_Activate] = step.activate ? 1.0f : 0.0f;
            io.KeyShift = step.shift;
            rows_.clear();
            bool stays = true;
            frame(
                [&] {
                    if (step.label != nullptr) focus(step.window, step.label);
                    stays = page();
                },
                step.keys);
            io.NavInputs[ImGuiNavInput_Activate] = 0;
            io.KeyShift = false;
            ++frames_;
            if (!rows_.empty()) shown_ = rows_;
            if (!stays) return true;
        }
        return false;
    }

    // The window of this name, else the first whose name starts with it (a child window's name
    // ends in a hash).
    static ImGuiWindow* window_named(std::string_view prefix) {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name) == prefix) return w;
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).starts_with(prefix)) return w;
        return nullptr;
    }
    static ImGuiID id_in(std::string_view window, const char* label) {
        ImGuiWindow* w = window_named(window);
        return w != nullptr ? w->GetID(label) : 0;
    }
    static void focus(std::string_view window, const char* label) {
        ImGuiWindow* w = window_named(window);
        if (w == nullptr) return;
        ImGui::SetFocusID(w->GetID(label), w);
        GImGui->NavDisableHighlight = false;
    }

    // Focus, then press with the confirm input.
    void add_press(const char* window, const char* label) {
        steps_.push_back(Step{.window = window, .label = label});
        steps_.push_back(Step{.window = window, .label = label, .activate = true});
    }
    void add(Step step) { steps_.push_back(std::move(step)); }

    // The last frame that showed rows: the row or paragraph with this text.
    const ShownRow* shown(std::string_view text) const {
        for (const ShownRow& r : shown_)
            if (r.label == text) return &r;
        return nullptr;
    }
    bool shown_starting(std::string_view start) const {
        for (const ShownRow& r : shown_)
            if (r.label.starts_with(start)) return true;
        return false;
    }

    GameProfile profile_;
    bool available_ = true;
    std::optional<std::filesystem::path> drop_;
    std::vector<std::filesystem::path> opened_;
    std::deque<Step> steps_;
    std::vector<ShownRow> rows_;
    std::vector<ShownRow> shown_;
    int runs_ = 0;
    int frames_ = 0;
};

}  // namespace varnel::ui::testing
