#pragma once
// The Play together part of the Network page: host a session in this program (its addresses
// as copy buttons, its players with their halls), or join one found on the local network, typed
// by address or joined before. Drawn every frame the page shows; main thread only.

#include <string>
#include <string_view>

namespace varnel::ui::network {

// The first characters of the guest game's hall group names on the ad hoc server; a hall's
// group is this prefix and the hall number, counted from 0, in three digits.
inline constexpr std::string_view hall_prefix = "HALL_";

// "Hall 05" for the prefix and "004", "not in a hall" without a group, else the name itself.
std::string hall_text(const std::string* group);

void play_together_section();

// The section's state: the last copied address and the Address field.
std::string& copied_address();
std::string& join_address_text();

}  // namespace varnel::ui::network
