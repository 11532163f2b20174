#pragma once
// The save screens on the headless interface, over real temporary folders: a memory stick with
// saves written by the save store (unprotected), a home folder for the in-window picker, a
// fixed local time zone and clock, and a copy of the game profile whose hooks a test may set.
// Each frame draws what a caller draws: the save screen, else the Saves rows.

#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "profile/game_profile.h"
#include "savedata/launcher_saves.h"
#include "savedata/save_store.h"
#include "tests/savedata/support.h"
#include "tests/ui/pages_fixture.h"
#include "ui/save_screen.h"
#include "ui/saves/save_screen_install.h"
#include "ui/saves/save_screen_state.h"
#include "ui/settings_rows.h"

namespace varnel::ui::testing {

namespace fs = std::filesystem;
using saves::Stage;

inline constexpr const char* kMain = "QDKX58273";
inline constexpr const char* kData = "QDKX58273DAT";

// 2026-09-19 19:05:12 in the fixed zone.
inline std::chrono::system_clock::time_point fixed_time(int extra_seconds = 0) {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 8;
    tm.tm_mday = 19;
    tm.tm_hour = 19;
    tm.tm_min = 5;
    tm.tm_sec = 12;
    return std::chrono::system_clock::from_time_t(::timegm(&tm)) +
           std::chrono::seconds(extra_seconds);
}

class SaveScreenFixture : public PagesFixture {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        PagesFixture::SetUp();
        ::setenv("SKRQ_INTERNAL_FILE_BROWSER", "1", 1);
        ::setenv("HOME", (folder_ / "home").c_str(), 1);
        // No opener: opening a folder creates it and says it cannot show it.
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (folder_ / "bin").c_str(), 1);
        ::unsetenv("FLATPAK_ID");
        fs::create_directories(folder_ / "home");
        fs::create_directories(folder_ / "bin");
        fs::create_directories(stick());
        savedata::set_memory_stick(stick());
        saves::install_save_screen();
        saves::save_screen_state() = saves::SaveScreenState{};
        saves::last_picked_folder().clear();
        saves::saves_face().now = [this] { return now_time_; };
        profile_ = game();
        page_profile_override() = &profile_;
    }
    void TearDown() override {
        saves::save_screen_state() = saves::SaveScreenState{};
        saves::last_picked_folder().clear();
        saves::saves_face() = saves::SavesFace{};
        page_profile_override() = nullptr;
        savedata::set_memory_stick({});
        ::setenv("PATH", old_path_.c_str(), 1);
        PagesFixture::TearDown();
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    fs::path stick() const { return folder_ / "ms0"; }
    fs::path live(const char* name = kMain) const { return stick() / "PSP" / "SAVEDATA" / name; }
    static saves::SaveScreenState& state() { return saves::save_screen_state(); }

    // A save of this game written by the store under `root`'s PSP/SAVEDATA; `fill` sets the data.
    fs::path write_save(const fs::path& root, const char* folder_name, char fill = 'A',
                        std::size_t size = 300) {
        const std::string name = folder_name;
        const std::string prefix = name.substr(0, 9);
        savedata::SaveFiles files{prefix, name.substr(9), "KLDRSAV.BIN", std::nullopt};
        savedata::SaveContents contents;
        contents.data = Bytes(size, static_cast<std::uint8_t>(fill));
        contents.title = "Title";
        std::string error;
        EXPECT_TRUE(savedata::write_save(root, files, contents, error)) << error;
        return savedata::save_folder(root, files);
    }

    // One frame as a caller draws it.
    void screen_frame(bool back = false) {
        page_frame([&](MenuState&) { draw(back); });
    }
    void draw(bool back) {
        drew_screen_ = save_screen(back);
        if (!drew_screen_) save_rows(pre_boot_, focus_first_);
    }
    // Focus the row `label` of the caller's page and activate it.
    void press(const std::string& label) {
        PagesFixture::press([this](MenuState&) { draw(false); }, label.c_str());
    }
    void back() { screen_frame(true); }

    // The in-window picker's list.
    static ImGuiWindow* entries_window() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string(w->Name).find("/entries_") != std::string::npos) return w;
        return nullptr;
    }
    static ImGuiID picker_row(const char* id, int index = -1) {
        ImGuiWindow* child = entries_window();
        if (child == nullptr) return 0;
        ImGuiID seed = child->ID;
        if (index >= 0) seed = ImHashData(&index, sizeof index, seed);
        return ImHashStr(id, 0, seed);
    }
    void activate_picker_row(ImGuiID id) {
        frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1280, 4000});
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetFocusID(id, entries_window());
            GImGui->NavDisableHighlight = false;
            draw(false);
            ImGui::End();
        });
        ImGuiIO& io = ImGui::GetIO();
        io.NavInputs[ImGuiNavInput_Activate] = 1;
        rows_.clear();
        screen_frame();
        io.NavInputs[ImGuiNavInput_Activate] = 0;
    }
    // With a picker open: goes to `folder` and chooses it there.
    void choose(const fs::path& folder) {
        saves::last_picked_folder() = folder;
        state().browser.reset();  // reopened in `folder` in the next frame
        screen_frame();
        screen_frame();
        activate_picker_row(picker_row("##choose"));
        screen_frame();
    }
    // Back in the picker climbs to the parent folder and leaves at the root.
    void cancel_picker() {
        const Stage stage = state().stage;
        for (int i = 0; i < 64 && state().stage == stage; ++i) screen_frame(true);
    }

    std::vector<std::string> paragraphs() const {
        std::vector<std::string> out;
        for (const ShownRow& r : rows_)
            if (r.value == "paragraph") out.push_back(r.label);
        return out;
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const ShownRow& r : rows_)
            if (r.value != "paragraph" && r.value != "section") out.push_back(r.label);
        return out;
    }
    // The id of a row of the caller's page.
    static ImGuiID page_row(const std::string& label) { return item_id("page", label.c_str()); }

    const fs::path folder_ = pages_data_folder("skrq-save-screens");
    std::string old_path_;
    GameProfile profile_;
    std::chrono::system_clock::time_point now_time_ = fixed_time();
    bool pre_boot_ = false;
    bool focus_first_ = false;
    bool drew_screen_ = false;
    std::optional<savedata_test::ScopedKeyStore> keys_{std::in_place,
                                                       savedata_test::generated_key_set(5)};
};

// Every path below `root` with the bytes of each file.
inline std::set<std::string> tree(const fs::path& root) { return savedata_test::listing(root); }

// The two folders hold the same files with the same bytes (diff named in full: the fixture points
// PATH at a folder of its own).
inline bool same_tree(const fs::path& a, const fs::path& b) {
    const std::string command =
        "/usr/bin/diff -r '" + a.string() + "' '" + b.string() + "' >/dev/null";
    return std::system(command.c_str()) == 0;
}

}  // namespace varnel::ui::testing
