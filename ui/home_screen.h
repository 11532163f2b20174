#pragma once
// The home screen shown before the game boots: a navigation list on the left, the Play button
// and the game layer's save panel on the right, the language flags at the bottom. `show_home`
// (setup_screens.h) runs it; this header gives what tests and benchmarks see of one frame.

#include <imgui.h>

#include <vector>

namespace varnel::ui {

enum class HomeAction {
    none = 0,
    play = 1,
    settings = 2,
    mods = 3,
    cheats = 4,
    saves = 5,
    game_data = 6,
    screenshots = 7,
    whats_new = 8,
    report_bug = 9,
    quit = 10,
};

struct HomeButton {
    HomeAction action = HomeAction::none;
    ImVec2 min;
    ImVec2 max;
};

// What one frame of the home page drew, recorded while `home_frame_view()` points at one.
struct HomeFrameView {
    std::vector<HomeButton> navigation;  // in the order drawn
    float pitch = 0;
    HomeButton play;
    ImVec2 english_min, english_max;
    ImVec2 portuguese_min, portuguese_max;
    bool title = false;
};
HomeFrameView*& home_frame_view();

// Draws one flag into the rectangle: 0 English, 1 Brazilian.
void draw_flag(ImDrawList* list, ImVec2 min, ImVec2 max, int flag);

}  // namespace varnel::ui
