#pragma once
// The switch of the network status overlay over the game, and the function that draws it (set
// by the network screens, which sit above the ad hoc services). Main thread only.

#include <functional>

namespace varnel::ui {

// Starts from SKRQ_ADHOC_OVERLAY (unset, empty or "0": off; anything else: on); never saved.
bool& network_overlay_enabled();
// Empty until the network screens are installed.
std::function<void()>& network_overlay_drawer();

}  // namespace varnel::ui
