// The cheat rows of the in-game menu's Cheats tab and the launcher's Cheats page.
#include <SDL2/SDL.h>

#include <array>
#include <string>

#include "game/hooks/cheats.h"
#include "profile/game_profile.h"
#include "ui/hints.h"
#include "ui/interface_frame.h"
#include "ui/layer.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

namespace varnel::tq {

namespace {

constexpr ImU32 kParagraphColour = 0xFFF8F6F0;

// The index is the cheat's bit number, so the order must follow cheat_bits. Each label with
// "_help" added is the key of the row's help text.
constexpr std::array<const char*, 7> row_labels = {
    "launcher.cheats.unlimited_health", "launcher.cheats.unlimited_stamina",
    "launcher.cheats.one_hit_kills",    "launcher.cheats.max_money",
    "launcher.cheats.box_stacks",       "launcher.cheats.free_craft",
    "launcher.cheats.quest_complete",
};

// When the south button confirms, B cancels; otherwise the two swap and A cancels. pad_pressed
// holds one bit for each SDL button number.
bool cancel_pressed() {
    const auto button =
        ui::Layer::get().confirm_south() ? SDL_CONTROLLER_BUTTON_B : SDL_CONTROLLER_BUTTON_A;
    return ((ui::interface_frame().pad_pressed >> button) & 1u) != 0;
}

}  // namespace

void draw_cheat_rows() {
    // Runs on each frame but returns at once after the first. It must precede the rows, or they
    // would show and save flags from before the file was read.
    load_cheat_preferences();
    ui::section(ui::host_text::get("launcher.cheats.progression_testing"));
    ui::paragraph(ui::host_text::get("launcher.cheats.intro"), kParagraphColour);
    for (std::size_t bit = 0; bit < row_labels.size(); ++bit) {
        ui::RowOptions options;
        options.help = ui::host_text::get(std::string(row_labels[bit]) + "_help");
        const std::uint32_t mask = 1u << bit;
        if (ui::toggle_row(ui::host_text::cstr(row_labels[bit]), (cheats() & mask) != 0, options)) {
            // The XOR flips this row's bit alone: 0x09 with mask 0x08 becomes 0x01. The change is
            // saved at once, so there is no separate apply step.
            set_cheats(cheats() ^ mask);
            save_cheat_preferences();
        }
    }
    if (ui::button_row(ui::host_text::cstr("launcher.cheats.disable_all"), {}, 0xFFFFFFFF)) {
        set_cheats(0);
        save_cheat_preferences();
    }
    if (crafting_restart_required())
        ui::paragraph(ui::host_text::get("launcher.cheats.restart_required"), kParagraphColour);
    if (cheat_save_failed())
        ui::paragraph(ui::host_text::get("launcher.cheats.save_failed"), kParagraphColour);
}

bool cheats_page_frame(CheatsPage& page, bool back) {
    // Closing is handled before begin_panel, so a closed page draws nothing and leaves no panel
    // without its end_panel.
    if (back || cancel_pressed()) page.open = false;
    if (!page.open) return false;
    const char* subtitle = game().display_name ? game().display_name : "";
    ui::begin_panel("##tq_cheats", ui::host_text::get("launcher.cheats.title"), subtitle, false);
    ui::begin_content();
    // Only the first frame moves the focus; doing it on each frame would keep pulling the user
    // back to the first row.
    if (page.first) {
        ui::focus_next_row();
        page.first = false;
    }
    draw_cheat_rows();
    if (ui::button_row(ui::host_text::cstr("launcher.cheats.back"), {}, 0xFFFFFFFF))
        page.open = false;
    ui::begin_footer();
    const std::array<ui::Hint, 2> list = {{
        {ui::HintAction::confirm, ui::host_text::cstr("launcher.cheats.select")},
        {ui::HintAction::back, ui::host_text::cstr("launcher.cheats.back")},
    }};
    ui::hints(list);
    ui::end_panel();
    return true;
}

bool show_cheats_page() {
    ui::Layer& layer = ui::Layer::get();
    CheatsPage page;
    // A back request waits for the next page once this one has closed.
    return layer.run([&] { return cheats_page_frame(page, page.open && layer.take_back()); },
                     false);
}

}  // namespace varnel::tq
