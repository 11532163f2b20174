#pragma once
// The bookkeeping of LAN discovery, apart from its sockets and thread: the heard hosts with
// their address and expiry rules, the parsing of typed query addresses, and the limit on
// answers to queries. Every rule takes the time as steady nanoseconds from the caller.

#include "adhoc/discovery.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnel::adhoc::discovery_state {

inline constexpr std::int64_t millisecond = 1000000;
inline constexpr std::int64_t second = 1000 * millisecond;
inline constexpr std::int64_t forget_after = 5 * second;
inline constexpr std::int64_t address_sticks_for = 3 * second;
// A flood of forged announcements must not grow the table without bound.
inline constexpr std::size_t max_heard_hosts = 1024;

struct Heard {
    Announcement announcement;
    std::string address;
    std::int64_t last_heard = 0;
};

class HeardHosts {
public:
    enum class Recorded { added, updated, ignored };
    // Takes an announcement heard from sender (dotted address) at now.
    Recorded record(const Announcement& announcement, const std::string& sender, std::int64_t now);
    // Forgets every host silent for more than 5 s; one exactly 5 s old stays.
    void forget_silent(std::int64_t now);
    // Sorted by name; the host with instance hide (the own one while announcing) left out.
    std::vector<FoundHost> list(std::int64_t now, std::optional<std::uint32_t> hide) const;
    std::size_t size() const { return hosts_.size(); }

private:
    std::map<std::uint32_t, Heard> hosts_;
};

// A typed address split into host and port: "host:port" with exactly one colon and a port
// from 1 to 65535; anything else is all host, on the default matchmaking port.
struct QueryTarget {
    std::string host;
    std::uint16_t port = 0;
};
QueryTarget split_query_address(std::string_view text);

// Answers to queries cost a 58-byte datagram for a 6-byte one, to whatever source address the
// query claims. Each source address gets a small burst and then one answer per half second,
// and all sources together at most 64 a second, so the port cannot be used to reflect traffic
// at someone else.
class AnswerLimiter {
public:
    static constexpr std::int64_t per_source_interval = 500 * millisecond;
    static constexpr int per_source_burst = 4;
    static constexpr std::int64_t overall_interval = second / 64;
    static constexpr int overall_burst = 64;
    static constexpr std::size_t max_sources = 1024;

    // Whether an answer to source (IPv4, network order) may go out at now; counts it if so.
    bool allow(std::uint32_t source, std::int64_t now);

private:
    // Time at which the bucket is empty again ("theoretical arrival time").
    struct Bucket {
        std::int64_t busy_until = 0;
    };
    static bool take(Bucket& bucket, std::int64_t now, std::int64_t interval, int burst);
    void prune(std::int64_t now);

    std::unordered_map<std::uint32_t, Bucket> sources_;
    Bucket overall_;
};

}  // namespace varnel::adhoc::discovery_state
