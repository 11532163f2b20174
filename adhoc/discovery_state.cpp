/*
 * Keeps the hosts heard on the LAN in a table keyed by announcement instance, splits typed query
 * addresses, and rations answers to queries. No clock is read here: ages are plain differences
 * between the caller's now values, so these must share one clock. Silent hosts leave the table
 * only when forget_silent runs; until then list still shows them. The answer limit charges a
 * bucket per source and one shared by all sources, and an answer goes out only when both have
 * room.
 */
#include "adhoc/discovery_state.h"

#include "adhoc/wire.h"
#include "platform/numbers.h"

#include <algorithm>

namespace varnel::adhoc::discovery_state {

HeardHosts::Recorded HeardHosts::record(const Announcement& announcement, const std::string& sender,
                                        std::int64_t now) {
    auto it = hosts_.find(announcement.instance);
    const bool added = it == hosts_.end();
    if (added) {
        // A full table turns away new instances only; hosts already in it are still updated.
        if (hosts_.size() >= max_heard_hosts) return Recorded::ignored;
        it = hosts_.emplace(announcement.instance, Heard{}).first;
        it->second.address = sender;
    } else if (now - it->second.last_heard > address_sticks_for) {
        // A host heard again soon keeps its address, so one heard over two networks does not
        // flip between them; after a silence it takes the new one.
        it->second.address = sender;
    }
    it->second.announcement = announcement;
    it->second.last_heard = now;
    return added ? Recorded::added : Recorded::updated;
}

void HeardHosts::forget_silent(std::int64_t now) {
    std::erase_if(
        hosts_, [now](const auto& entry) { return now - entry.second.last_heard > forget_after; });
}

std::vector<FoundHost> HeardHosts::list(std::int64_t now, std::optional<std::uint32_t> hide) const {
    std::vector<FoundHost> out;
    out.reserve(hosts_.size());
    for (const auto& [instance, heard] : hosts_) {
        if (hide && *hide == instance) continue;
        out.push_back(
            FoundHost{heard.announcement, heard.address, (now - heard.last_heard) / millisecond});
    }
    std::sort(out.begin(), out.end(),
              [](const FoundHost& x, const FoundHost& y) { return x.name < y.name; });
    return out;
}

QueryTarget split_query_address(std::string_view text) {
    QueryTarget target{std::string(text), default_matchmaking_port};
    const std::size_t colon = text.find(':');
    // No colon, or more than one as in "fe80::1", leaves the whole text as the host on the default
    // port.
    if (colon == std::string_view::npos || colon != text.rfind(':')) return target;
    target.host = std::string(text.substr(0, colon));
    const std::string_view digits = text.substr(colon + 1);
    // The number the text starts with; a port out of range falls back to the default.
    const std::optional<std::uint64_t> port =
        platform::parse_unsigned(digits, {.trailing_text = true}, 65535);
    if (port && *port >= 1) target.port = static_cast<std::uint16_t>(*port);
    return target;
}

// With a 500 ms interval and a burst of 4, an idle bucket passes four calls at the same now (500
// up to 2000 ms) and refuses the fifth (2500 > 2000). One more fits for each 500 ms that passes.
bool AnswerLimiter::take(Bucket& bucket, std::int64_t now, std::int64_t interval, int burst) {
    const std::int64_t start = std::max(bucket.busy_until, now);
    if (start + interval - now > burst * interval) return false;
    bucket.busy_until = start + interval;
    return true;
}

void AnswerLimiter::prune(std::int64_t now) {
    // A bucket no longer busy acts like a new one, since take starts from the later of busy_until
    // and now, so dropping it loses nothing.
    std::erase_if(sources_, [now](const auto& entry) { return entry.second.busy_until <= now; });
}

bool AnswerLimiter::allow(std::uint32_t source, std::int64_t now) {
    const auto it = sources_.find(source);
    const bool known = it != sources_.end();
    // Works on a copy, so a refusal further down does not charge the source.
    Bucket bucket = known ? it->second : Bucket{};
    if (!take(bucket, now, per_source_interval, per_source_burst)) return false;
    if (!known) {
        if (sources_.size() >= max_sources) prune(now);
        // Still full: every known source is busy, which only a flood does; a new one waits.
        if (sources_.size() >= max_sources) return false;
    }
    // Comes last because it charges the shared bucket at once; a refusal after it would waste a
    // slot.
    if (!take(overall_, now, overall_interval, overall_burst)) return false;
    if (known) {
        it->second = bucket;
    } else {
        sources_.emplace(source, bucket);
    }
    return true;
}

}  // namespace varnel::adhoc::discovery_state
