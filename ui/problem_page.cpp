// The problem page: a problem with the installed game that start-up found, shown in the game
// window with "Set up again" and "Quit", or "Quit" alone.

#include <imgui.h>

#include <algorithm>

#include "ui/hints.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/setup_screens.h"
#include "ui/start_services.h"
#include "ui/widgets.h"

namespace varnel::ui {
namespace {

constexpr ImU32 kText = 0xFFF8F6F0;

float unit() { return interface_frame().unit; }

}  // namespace

int show_problem(const std::string& title, const std::string& text, bool offer_setup) {
    // Nothing can be drawn without the start services, so the caller gets an answer of its own
    // here, distinct from the player choosing to quit.
    if (!start::available()) return static_cast<int>(ProblemAnswer::not_shown);
    host::set_interactive(true);
    // 0 keeps the loop going. With set-up on offer, 1 means set up again and 2 means quit; without
    // it, 1 means quit.
    int answer = 0;
    bool focus_first = true;
    const bool ran = start::run([&] {
        // Back is taken before the panel begins, so leaving here skips no matching end_panel().
        if (host::take_back()) {
            answer = offer_setup ? 2 : 1;
            return false;
        }
        start::begin_panel("##problem", title, "");
        begin_content();
        ImGui::Dummy({1, 0.5f * unit()});
        start::paragraph(text, kText);
        ImGui::Dummy({1, 0.8f * unit()});
        if (offer_setup) {
            answer = choice_buttons("Set up again", "Quit", focus_first);
        } else {
            if (focus_first) focus_next_row();
            const float width = std::min(ImGui::GetContentRegionAvail().x, 13 * unit());
            if (big_button("Quit", width, true, false, 0, false)) answer = 1;
        }
        // Focus is placed on the first frame alone; doing it each frame would pull it back from
        // wherever the player moved it.
        focus_first = false;
        begin_footer();
        const Hint list[] = {{HintAction::confirm, "Select"}, {HintAction::back, "Quit"}};
        hints(list);
        end_panel();
        return answer == 0;
    });
    host::set_interactive(false);
    // An answer of 1 means set-up only if that was offered, and a loop that did not run counts as
    // quit.
    const bool set_up = ran && offer_setup && answer == 1;
    return static_cast<int>(set_up ? ProblemAnswer::set_up_again : ProblemAnswer::quit);
}

}  // namespace varnel::ui
