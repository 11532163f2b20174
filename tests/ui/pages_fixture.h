#pragma once
// The settings pages on the headless interface: the data folder and environment are set before
// the settings load, the renderer is a face whose answers the test sets and whose setter calls
// it records, and each frame records the rows the page showed.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/data_folder.h"
#include "settings/settings.h"
#include "tests/ui/interface_fixture.h"
#include "ui/audio_page.h"
#include "ui/menu_shell.h"
#include "ui/settings_rows.h"
#include "ui/video_page.h"

namespace varnel::ui::testing {

// A fresh data folder for this test program, set before anything reads the settings.
inline std::filesystem::path pages_data_folder(const char* name) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         (std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ::setenv("SKRQ_DATA_DIR", folder.c_str(), 1);
    return folder;
}

class PagesFixture : public InterfaceFixture {
protected:
    void SetUp() override {
        InterfaceFixture::SetUp();
        // Tall enough that a whole page is on the screen: clipped rows cannot be pressed.
        ImGui::GetIO().DisplaySize = {1280, 4000};
        // The settings as loaded (defaults and the environment) at the start of every test.
        static const settings::Settings loaded = settings::current();
        settings::current() = loaded;
        VideoFace& v = video_face();
        v = VideoFace{};
        v.target_size = [this] { return target_; };
        v.supports_fill = [this] { return fill_; };
        v.supports_present_mode = [this](settings::PresentMode m) {
            return m != settings::PresentMode::mailbox || mailbox_;
        };
        v.display_refresh = [this] { return refresh_; };
        v.frame_rate_now = [this] { return now_rate_; };
        v.game_rate = [this] { return game_rate_; };
        v.largest_window_scale = [this] { return largest_scale_; };
        const auto log = [this](const char* name) {
            return [this, name](auto value) {
                calls_.push_back(std::string(name) + "=" +
                                 std::to_string(static_cast<long long>(value)));
            };
        };
        v.set_internal_scale = log("internal_scale");
        v.set_fullscreen = log("fullscreen");
        v.set_window_scale = log("window_scale");
        v.set_aspect = log("aspect");
        v.set_sharp_screen = log("sharp_screen");
        v.set_sharp_textures = log("sharp_textures");
        v.set_texture_pack = log("texture_pack");
        v.set_present_mode = log("present_mode");
        v.set_frame_rate = log("frame_rate");
        v.set_frame_rate_auto = log("frame_rate_auto");
        v.set_perf_overlay = log("perf_overlay");
        audio_face() = AudioFace{[this] { return audio_device_; },
                                 [this](float gain) { gains_.push_back(gain); }};
        shown_rows() = &rows_;
    }
    void TearDown() override {
        shown_rows() = nullptr;
        video_face() = VideoFace{};
        audio_face() = AudioFace{};
        InterfaceFixture::TearDown();
    }

    // One frame of `page` in a window; `focus` (a row's label) gets the focus first and takes a
    // left/right `step`.
    void page_frame(const std::function<void(MenuState&)>& page, const char* focus = nullptr,
                    int step = 0) {
        rows_.clear();
        frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1280, 4000});
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
            if (focus != nullptr) {
                if (focus_scope_ >= 0) ImGui::PushID(focus_scope_);
                const ImGuiID id = ImGui::GetID(focus);
                if (focus_scope_ >= 0) ImGui::PopID();
                ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
                GImGui->NavDisableHighlight = false;
                GImGui->NavInitRequest = false;  // a new window would focus its first row
                interface_frame().pad_left_right = step;
            }
            page(menu_);
            ImGui::End();
        });
        interface_frame().pad_left_right = 0;
    }

    // Focus `label`, then press it with the confirm input.
    void press(const std::function<void(MenuState&)>& page, const char* label) {
        page_frame(page, label);
        ImGuiIO& io = ImGui::GetIO();
        io.NavInputs[ImGuiNavInput_Activate] = 1;
        page_frame(page, label);
        io.NavInputs[ImGuiNavInput_Activate] = 0;
        page_frame(page);
    }

    const ShownRow* row(std::string_view label) const {
        for (const ShownRow& r : rows_)
            if (r.label == label && r.value != "section") return &r;
        return nullptr;
    }
    std::string value(std::string_view label) const {
        const ShownRow* r = row(label);
        return r ? r->value : "<no row>";
    }
    std::string note(std::string_view label) const {
        const ShownRow* r = row(label);
        return r ? (r->options.disabled ? "locked:" : "open:") + r->options.note : "<no row>";
    }
    static std::string saved(const char* key) {
        const auto map = install::read_settings_file(settings::store().directory());
        const auto found = map.find(key);
        return found == map.end() ? "<none>" : found->second;
    }

    int focus_scope_ = -1;  // the id scope of the focused row, or none
    MenuState menu_;
    std::vector<ShownRow> rows_;
    std::vector<std::string> calls_;
    std::pair<std::uint32_t, std::uint32_t> target_{960, 544};
    bool fill_ = false;
    bool mailbox_ = true;
    float refresh_ = 60;
    double now_rate_ = 60;
    double game_rate_ = 30;
    unsigned largest_scale_ = 4;
    bool audio_device_ = true;
    std::vector<float> gains_;
};

}  // namespace varnel::ui::testing
