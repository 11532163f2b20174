#pragma once
// The small panel in the top-right corner of the game picture with the ad hoc connection, the
// hosted session, the group and its members, links and streams, traffic and problems. The
// switch that shows it lives with the interface over the game (ui/network_overlay_switch.h).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "adhoc/client.h"

namespace varnel::ui::network {

// The panel's lines for a client snapshot; `hosted_players` is set while this program hosts.
std::vector<std::string> network_overlay_lines(const adhoc::Diagnostics& snapshot,
                                               std::optional<std::size_t> hosted_players);

// Draws the panel for this frame; between the interface frame's begin and end.
void draw_network_overlay();

}  // namespace varnel::ui::network
