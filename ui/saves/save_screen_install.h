#pragma once
// Hands the save screens' functions to the interface (`varnel::ui::save_screen_hooks`) and the
// memory-stick folder to the System page. The program calls it once at start-up, before any page
// is drawn; calling it again changes nothing.

#include <chrono>
#include <functional>

namespace varnel::ui::saves {

void install_save_screen();

// What the screens ask of the machine; an empty member takes the real step.
struct SavesFace {
    std::function<std::chrono::system_clock::time_point()> now;
};
SavesFace& saves_face();

}  // namespace varnel::ui::saves
