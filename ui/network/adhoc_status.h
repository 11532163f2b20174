#pragma once
// The short texts the Network page, its Play together section and the network overlay show for
// the ad hoc client's state: the connection and group lines, counts, durations, byte counts and
// traffic. Stateless; called every drawn frame.

#include <cstdint>
#include <string>

#include "adhoc/client.h"

namespace varnel::ui::network {

// The four traffic counters in this order.
struct Traffic {
    std::uint64_t packets_in = 0;
    std::uint64_t packets_out = 0;
    std::uint64_t bytes_in = 0;
    std::uint64_t bytes_out = 0;
};

std::string adhoc_status_line(const adhoc::Diagnostics& snapshot);
std::string adhoc_group_line(const adhoc::Diagnostics& snapshot);
std::string players_text(std::uint64_t count);
std::string duration_text(std::uint64_t ms);
std::string byte_count_text(std::uint64_t bytes);
std::string traffic_text(const Traffic& traffic);

Traffic per_second(const adhoc::Diagnostics& snapshot);
Traffic since_start(const adhoc::Diagnostics& snapshot);

}  // namespace varnel::ui::network
