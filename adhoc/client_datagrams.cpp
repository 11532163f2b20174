// The game's datagram sockets over relay links, and the relay-link helpers that streams share.

#include "adhoc/client_impl.h"
#include "adhoc/log.h"
#include "platform/byte_order.h"

#include <cstring>

namespace varnel::adhoc {
namespace {

// Carries each game datagram socket over its own relay link, as a byte stream of header and
// payload frames. pdp_send appends frames to the link's send buffer and wakes the worker;
// read_relay_datagrams cuts incoming bytes back into datagrams, which pdp_receive hands out.
// maintain_datagrams opens links once the server has confirmed the group, retries failed ones and
// removes closed sockets. Losing the group closes the links but keeps the sockets, so the game's
// handles stay valid.
constexpr std::uint16_t first_ephemeral_port = 32768;
constexpr std::uint16_t last_ephemeral_port = 65534;
constexpr std::uint64_t max_send_datagram = 10240;
// 524288 bytes per socket, tested before a frame is added, so the frame that crosses the limit is
// still accepted.
constexpr std::size_t send_queue_limit = 0x80000;
// How long a link must last before its retry delay is forgotten.
constexpr std::int64_t stable_link = 3000 * ns_per_ms;

}  // namespace

// Creates only the table entry, so it works outside a group too; maintain_datagrams opens the link
// later. Port 0 asks for a free one, and a returned handle of 0 means failure.
int Client::pdp_open(std::uint16_t port, std::uint64_t buffer_size) {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    if (port == 0) {
        port = c.ephemeral_port(false);
        if (port == 0) return 0;
    }
    if (c.port_taken(port, false)) return 0;
    const int handle = c.next_handle++;
    Impl::PdpSocket& socket = c.pdp_sockets[handle];
    socket.port = port;
    // A size of 0 becomes 1, so the buffer limit is never zero.
    socket.buffer_size = std::max<std::uint64_t>(buffer_size, 1);
    log_trace("pdp " + std::to_string(handle) + " open port " + std::to_string(port));
    return handle;
}

void Client::pdp_close(int handle) {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    auto it = c.pdp_sockets.find(handle);
    if (it == c.pdp_sockets.end()) return;
    // The entry stays until maintain_datagrams erases it, but its port can be reused at once
    // because closing sockets are skipped in the port checks.
    it->second.closing = true;
    log_trace("pdp " + std::to_string(handle) + " close");
}

// Returns false only for an unknown or closing handle. Datagrams that cannot be sent are counted
// as dropped and still return true, as a datagram lost on the way would.
bool Client::pdp_send(int handle, const Mac& mac, std::uint16_t port, const void* data,
                      std::uint64_t length) {
    Impl& c = impl();
    std::unique_lock lock(c.mutex);
    auto it = c.pdp_sockets.find(handle);
    if (it == c.pdp_sockets.end() || it->second.closing) return false;
    Impl::PdpSocket& socket = it->second;
    if (!socket.link.has_socket() || !c.group_confirmed) {
        log_trace("pdp " + std::to_string(handle) + " not linked; datagram to " + format_mac(mac) +
                  " dropped");
        ++c.dropped;
        return true;
    }
    if (length > max_send_datagram) {
        ++c.dropped;
        return true;
    }
    // The relay gets one addressed frame per known peer; with an empty peer table nothing is sent.
    if (mac == broadcast_mac) {
        for (const auto& [peer, entry] : c.peer_table) {
            c.queue_frame(handle, socket, peer, port, data, length);
        }
    } else {
        c.queue_frame(handle, socket, mac, port, data, length);
    }
    // The datagram leaves now, not at the worker's next poll time-out; woken after the unlock,
    // the worker does not wait for the mutex at once.
    const bool queued = !socket.link.send.empty();
    lock.unlock();
    if (queued) c.wake_worker();
    return true;
}

// Adds one frame, header and payload together, so the stream stays in step. Counters go up per
// frame: a 100-byte broadcast to three peers adds 3 packets and 300 bytes.
void Client::Impl::queue_frame(int handle, PdpSocket& socket, const Mac& to, std::uint16_t port,
                               const void* data, std::uint64_t length) {
    if (socket.link.queued() > send_queue_limit) {
        log_trace("pdp " + std::to_string(handle) + " send queue full; datagram dropped");
        ++dropped;
        return;
    }
    ++packets_out;
    bytes_out += length;
    socket.link.send += relay::pdp_header(to, port, static_cast<std::uint32_t>(length));
    socket.link.send.append(static_cast<const char*>(data), static_cast<std::size_t>(length));
    log_trace("relay > pdp " + std::to_string(handle) + " to " + format_mac(to) + " port " +
              std::to_string(port) + " size " + std::to_string(length));
}

std::optional<Datagram> Client::pdp_receive(int handle) {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    auto it = c.pdp_sockets.find(handle);
    if (it == c.pdp_sockets.end() || it->second.received.empty()) return std::nullopt;
    Impl::PdpSocket& socket = it->second;
    Datagram d = std::move(socket.received.front());
    socket.received.pop_front();
    // Gives the space back, so that read_relay_datagrams can accept new datagrams for this socket.
    socket.received_bytes -= d.data.size();
    return d;
}

// Gives the size of the next datagram without removing it. An empty datagram yields 0, which
// differs from no value, meaning nothing is waiting.
std::optional<std::uint64_t> Client::pdp_peek(int handle) {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    auto it = c.pdp_sockets.find(handle);
    if (it == c.pdp_sockets.end() || it->second.received.empty()) return std::nullopt;
    return it->second.received.front().data.size();
}

std::uint64_t Client::pdp_waiting_bytes(int handle) {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    auto it = c.pdp_sockets.find(handle);
    return it == c.pdp_sockets.end() ? 0 : it->second.received_bytes;
}

// Cuts the received bytes into datagrams, however the network split them. A header whose payload
// is incomplete is kept in socket.partial: with the header and 60 bytes of a 100-byte payload, the
// header is consumed, the 60 bytes stay buffered, and the next call continues at the payload.
void Client::Impl::read_relay_datagrams(int handle, PdpSocket& socket) {
    Link& link = socket.link;
    const auto* data = reinterpret_cast<const unsigned char*>(link.receive.data());
    const std::size_t size = link.receive.size();
    std::size_t offset = 0;
    for (;;) {
        if (!socket.partial) {
            if (size - offset < relay::pdp_header_size) break;
            const unsigned char* h = data + offset;
            Datagram d;
            d.mac = wire::get_mac(h);
            d.port = platform::load_le16(h + 8);
            socket.partial_length = platform::load_le32(h + 10);
            socket.partial = std::move(d);
            offset += relay::pdp_header_size;
        }
        // Checked before waiting for the payload, so a huge length is refused at once instead of
        // letting the buffer grow towards it.
        if (socket.partial_length > relay::max_datagram) {
            log_event("the relay sent an oversized datagram; reconnecting the socket");
            socket.partial.reset();
            link.fail();
            return;
        }
        if (size - offset < socket.partial_length) break;
        Datagram d = std::move(*socket.partial);
        socket.partial.reset();
        const std::size_t length = static_cast<std::size_t>(socket.partial_length);
        d.data.assign(reinterpret_cast<const char*>(data + offset), length);
        offset += length;
        log_trace("relay < pdp " + std::to_string(handle) + " from " + format_mac(d.mac) +
                  " port " + std::to_string(d.port) + " size " + std::to_string(length));
        // Counted before the buffer check, so a datagram dropped below appears in both packets_in
        // and dropped, and its sender still counts as heard.
        ++packets_in;
        bytes_in += length;
        heard[d.mac] = now();
        // With a 1000-byte buffer and 900 bytes waiting, 100 more fit and 101 are dropped. The
        // payload was already skipped, so reading goes on at the next header.
        if (socket.received_bytes + length > socket.buffer_size) {
            log_trace("pdp " + std::to_string(handle) + " buffer full; datagram dropped");
            ++dropped;
            continue;
        }
        socket.received_bytes += length;
        socket.received.push_back(std::move(d));
    }
    // Erased once at the end, because data points into this buffer throughout the loop.
    link.receive.erase(0, offset);
}

void Client::Impl::maintain_datagrams(std::int64_t t) {
    for (auto it = pdp_sockets.begin(); it != pdp_sockets.end();) {
        const int handle = it->first;
        PdpSocket& socket = it->second;
        if (socket.closing) {
            it = pdp_sockets.erase(it);  // the link's destructor closes its socket
            continue;
        }
        if (socket.link.failed) {
            socket.link.failed = false;
            // Whole datagrams that arrived before the link closed are delivered first; the reset
            // then discards the rest along with any half-read frame.
            read_relay_datagrams(handle, socket);
            socket.link.reset();
            socket.partial.reset();
            // The delay starts at the initial value and doubles up to the maximum while links keep
            // failing.
            socket.retry_ms = socket.retry_ms == 0
                                  ? socket.retry_initial_ms
                                  : std::min(socket.retry_ms * 2, socket.retry_max_ms);
            socket.next_open = t + static_cast<std::int64_t>(socket.retry_ms) * ns_per_ms;
            log_trace("pdp " + std::to_string(handle) + " relay link closed; retry in " +
                      std::to_string(socket.retry_ms) + " ms");
        }
        // Waits for group_confirmed rather than in_group_flag, so no link is opened during the
        // rejoin window before the server has confirmed the group again.
        if (!socket.link.has_socket() && group_confirmed && current_address &&
            t >= socket.next_open) {
            open_relay_link(
                socket.link,
                relay::init(relay::InitType::datagram, identity.mac, socket.port, Mac{}, 0),
                "pdp " + format_mac(identity.mac) + " port " + std::to_string(socket.port), t);
        }
        // A link that has just connected proves little: a relay that accepts and soon closes keeps
        // the delay growing. Only after more than three seconds does the next failure start from
        // the initial delay.
        if (socket.link.connected && socket.link.receive.empty() &&
            t - socket.link.connect_start > stable_link) {
            socket.retry_ms = 0;
        }
        ++it;
    }
}

bool Client::Impl::open_relay_link(Link& link, const std::string& init,
                                   const std::string& description, std::int64_t t) {
    if (!link.connect(relay_address(), t)) return false;
    // Assigned, not appended, so the init message is the first thing sent on the new link, ahead
    // of any frame.
    link.send = init;
    log_trace("relay > init " + description);
    return true;
}

// The relay is reached at the control server's address with only the port changed; before any
// address has been chosen the result is a default one.
platform::SocketAddress Client::Impl::relay_address() const {
    return current_address ? current_address->with_port(relay_port) : platform::SocketAddress{};
}

// Returns the lowest free port in the range, or 0 when all are in use. For streams, every socket
// that is not closing counts, whatever its kind.
std::uint16_t Client::Impl::ephemeral_port(bool stream) const {
    for (std::uint32_t port = first_ephemeral_port; port <= last_ephemeral_port; ++port) {
        bool used = false;
        if (stream) {
            for (const auto& [handle, s] : ptp_sockets) {
                if (!s.closing && s.local_port == port) used = true;
            }
        } else {
            for (const auto& [handle, s] : pdp_sockets) {
                if (!s.closing && s.port == port) used = true;
            }
        }
        if (!used) return static_cast<std::uint16_t>(port);
    }
    return 0;
}

// Among streams only listeners conflict, so a listener may take a port that another kind of stream
// is using. Datagram and stream ports are checked separately and may be equal.
bool Client::Impl::port_taken(std::uint16_t port, bool stream) const {
    if (stream) {
        for (const auto& [handle, s] : ptp_sockets) {
            if (!s.closing && s.kind == StreamKind::listen && s.local_port == port) return true;
        }
        return false;
    }
    for (const auto& [handle, s] : pdp_sockets) {
        if (!s.closing && s.port == port) return true;
    }
    return false;
}

// Cuts the relay links but removes no socket. Datagram sockets get a new link from
// maintain_datagrams when the group is confirmed again.
void Client::Impl::close_relay_links(bool streams) {
    for (auto& [handle, socket] : pdp_sockets) {
        socket.link.reset();
        // A new link starts at a frame boundary, so a header left from the old one would be
        // matched with the wrong bytes.
        socket.partial.reset();
    }
    if (!streams) return;
    for (auto& [handle, socket] : ptp_sockets) {
        socket.link.reset();
        if (socket.kind == StreamKind::listen) {
            // A listener stays usable, but the connections waiting on it belonged to the lost
            // group.
            socket.backlog.clear();
            continue;
        }
        // The state records how the stream ended: an established one becomes disconnected, and one
        // still connecting becomes refused. Streams in other states keep theirs.
        if (socket.state == StreamState::established) {
            socket.state = StreamState::disconnected;
            log_trace("stream " + std::to_string(handle) + " lost with the group");
        } else if (socket.state == StreamState::connecting) {
            socket.state = StreamState::refused;
        }
    }
}

}  // namespace varnel::adhoc
