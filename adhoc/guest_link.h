#pragma once
// What the guest-facing ad hoc services ask of the client. The program talks to the one
// varnel::adhoc::Client; tests put a scripted link in its place to set up exact client states
// (a 300-byte datagram waiting, a stream that ended with 10 bytes left) without a network.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adhoc/client.h"

namespace varnel::adhoc {

class GuestLink {
public:
    virtual ~GuestLink() = default;

    virtual void start(const Identity& identity) = 0;
    virtual void stop() = 0;
    virtual void join(const std::string& group) = 0;
    virtual void leave() = 0;
    virtual void scan() = 0;
    virtual std::vector<GroupInfo> scan_results() = 0;
    virtual std::vector<Peer> peers() = 0;
    virtual bool in_group() = 0;
    virtual ServerState server_state() = 0;
    virtual std::vector<CtlEvent> take_events() = 0;
    virtual void note_timeout() = 0;
    // A join under way or the rejoin window after a lost server.
    virtual bool joining_or_rejoining() = 0;

    virtual int pdp_open(std::uint16_t port, std::uint64_t buffer_size) = 0;
    virtual void pdp_close(int handle) = 0;
    virtual void pdp_send(int handle, const Mac& mac, std::uint16_t port, const void* data,
                          std::uint64_t length) = 0;
    virtual std::optional<std::uint64_t> pdp_peek(int handle) = 0;
    virtual std::optional<Datagram> pdp_receive(int handle) = 0;

    virtual int ptp_open(std::uint16_t local_port, const Mac& peer_mac, std::uint16_t peer_port,
                         std::uint64_t buffer_size, std::uint64_t retry_interval_us,
                         std::uint32_t retry_count) = 0;
    virtual int ptp_listen(std::uint16_t port, std::uint64_t buffer_size,
                           std::uint64_t backlog) = 0;
    virtual int ptp_accept(int listening_handle) = 0;
    virtual StreamInfo ptp_info(int handle) = 0;
    virtual std::uint64_t ptp_send(int handle, const void* data, std::uint64_t length) = 0;
    virtual std::uint64_t ptp_receive(int handle, void* destination, std::uint64_t capacity) = 0;
    virtual void ptp_close(int handle) = 0;
};

// The link in use: the process's client unless one was set.
GuestLink& guest_link();
// Replaces the link (null: back to the client); the caller keeps it alive while set.
void set_guest_link(GuestLink* link);
// Whether the guest services have started the client in this process.
bool guest_link_started();
void mark_guest_link_started();

}  // namespace varnel::adhoc
