// The game's stream sockets over relay links: listening, connecting, accepting and the blocks.

#include "adhoc/client_impl.h"
#include "adhoc/log.h"
#include "platform/byte_order.h"

#include <cstring>

namespace varnel::adhoc {
namespace {

// Keeps the guest's stream sockets in one table keyed by handle, which the guest's calls and the
// worker share under the client mutex. The calls here create entries, queue or take bytes and set
// flags, while maintain_streams, run early in a worker cycle, opens, retries and drops the relay
// links to match. What a link receives is parsed by read_relay_stream: one notice and then
// length-prefixed blocks, or for a listener a run of notices that fill its backlog. ptp_accept
// turns a backlog entry into a new stream, whose own link the worker opens afterwards.
constexpr std::size_t send_block = 51200;
// Shared by ptp_accept and maintain_streams, so both drop a waiting request at the same age. The
// comparison is strict: a request exactly 4500 ms old can still be accepted.
constexpr std::int64_t request_lifetime = 4500 * ns_per_ms;
constexpr std::uint64_t min_retry_interval_us = 100000;

std::string h(int handle) { return std::to_string(handle); }

}  // namespace

// Records the wish to connect and returns at once in state connecting. The worker opens the link
// when a group is confirmed and a server address is known, so the guest learns the outcome by
// asking ptp_info. Handles count up from 1, which leaves 0 to mean failure, here when
// ephemeral_port gives no port.
int Client::ptp_open(std::uint16_t local_port, const Mac& peer_mac, std::uint16_t peer_port,
                     std::uint64_t buffer_size, std::uint64_t retry_interval_us,
                     std::uint32_t retry_count) {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    if (local_port == 0) {
        local_port = c.ephemeral_port(true);
        if (local_port == 0) return 0;
    }
    const int handle = c.next_handle++;
    Impl::PtpSocket& s = c.ptp_sockets[handle];
    s.kind = StreamKind::open;
    s.state = StreamState::connecting;
    s.local_port = local_port;
    s.peer_mac = peer_mac;
    s.peer_port = peer_port;
    // A size of 0 would leave ptp_send without room for good and make maintain_streams stop
    // reading even with an empty buffer, hence at least 1.
    s.buffer_size = std::max<std::uint64_t>(buffer_size, 1);
    s.retry_interval_us = retry_interval_us;
    s.retries_left = retry_count;
    log_trace("ptp " + h(handle) + " open " + std::to_string(local_port) + " -> " +
              format_mac(peer_mac) + " port " + std::to_string(peer_port));
    return handle;
}

// The socket counts as listening from the start, before its relay link exists; requests can arrive
// once the worker has opened that link. A port already taken gives 0 and uses up no handle.
int Client::ptp_listen(std::uint16_t port, std::uint64_t buffer_size, std::uint64_t backlog) {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    if (port == 0) {
        port = c.ephemeral_port(true);
        if (port == 0) return 0;
    }
    if (c.port_taken(port, true)) return 0;
    const int handle = c.next_handle++;
    Impl::PtpSocket& s = c.ptp_sockets[handle];
    s.kind = StreamKind::listen;
    s.state = StreamState::listening;
    s.local_port = port;
    s.buffer_size = std::max<std::uint64_t>(buffer_size, 1);
    s.backlog_limit = backlog;
    log_trace("ptp " + h(handle) + " listen port " + std::to_string(port));
    return handle;
}

// Takes the oldest request still alive and makes a stream of it, or returns 0 when there is none.
// It needs a server address, since the worker will have to open a second relay link for the
// accepted stream.
int Client::ptp_accept(int listening_handle) {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    auto it = c.ptp_sockets.find(listening_handle);
    if (it == c.ptp_sockets.end() || it->second.kind != StreamKind::listen || !c.current_address) {
        return 0;
    }
    Impl::PtpSocket& listener = it->second;
    const std::int64_t t = c.now();
    // Requests are queued in order of arrival, so the stale ones are at the front and the loop can
    // end at the first fresh one.
    while (!listener.backlog.empty() && t - listener.backlog.front().time > request_lifetime) {
        listener.backlog.pop_front();
    }
    if (listener.backlog.empty()) return 0;
    const Impl::StreamRequest request = listener.backlog.front();
    listener.backlog.pop_front();
    const int handle = c.next_handle++;
    // Inserting into a std::map leaves references to its other elements valid, so listener may
    // still be read below.
    Impl::PtpSocket& s = c.ptp_sockets[handle];
    s.kind = StreamKind::accepted;
    // Established from the guest's view at once, yet ptp_send takes nothing until the worker has
    // acted on accept_pending and the link has a socket.
    s.state = StreamState::established;
    s.local_port = listener.local_port;
    s.peer_mac = request.mac;
    s.peer_port = request.port;
    s.buffer_size = listener.buffer_size;
    s.accept_pending = true;
    log_event("accepted a stream from " + format_mac(request.mac));
    return handle;
}

// Queues as much of the data as fits and returns that count, which may be less than length; the
// guest has to offer the rest again. 0 means an unknown handle, a stream not established, no link
// or no room.
std::uint64_t Client::ptp_send(int handle, const void* data, std::uint64_t length) {
    Impl& c = impl();
    std::unique_lock lock(c.mutex);
    auto it = c.ptp_sockets.find(handle);
    if (it == c.ptp_sockets.end()) return 0;
    Impl::PtpSocket& s = it->second;
    if (s.state != StreamState::established || !s.link.has_socket()) return 0;
    const std::uint64_t queued = s.link.queued();
    // Compared before subtracting, because the queue can be longer than buffer_size: the room
    // counts payload, while the queue also holds block headers. With a buffer of 100000 and an
    // empty queue, 100000 bytes go in as two blocks with 4-byte headers, 100008 in the queue, and
    // the next call finds no room.
    const std::uint64_t room = queued >= s.buffer_size ? 0 : s.buffer_size - queued;
    const std::uint64_t n = std::min(room, length);
    if (n == 0) return 0;
    const char* bytes = static_cast<const char*>(data);
    // Splits the data into blocks, a length before each: 120000 bytes become 51200, 51200 and
    // 17600. Whole blocks enter the queue under one lock, so headers and data cannot be mixed with
    // another call's.
    for (std::uint64_t offset = 0; offset < n;) {
        const std::size_t block =
            static_cast<std::size_t>(std::min<std::uint64_t>(send_block, n - offset));
        wire::put32(s.link.send, static_cast<std::uint32_t>(block));
        s.link.send.append(bytes + offset, block);
        offset += block;
    }
    s.bytes_sent += n;
    c.bytes_out += n;
    ++c.packets_out;
    log_trace("relay > ptp " + h(handle) + " data " + std::to_string(n));
    // Woken after the unlock, the worker does not wait for the mutex at once.
    lock.unlock();
    c.wake_worker();
    return n;
}

// Hands over bytes the worker has already unpacked, without looking at the stream's state, so what
// arrived before a disconnect can still be read afterwards.
std::uint64_t Client::ptp_receive(int handle, void* destination, std::uint64_t capacity) {
    Impl& c = impl();
    std::unique_lock lock(c.mutex);
    auto it = c.ptp_sockets.find(handle);
    if (it == c.ptp_sockets.end()) return 0;
    std::string& buffer = it->second.receive_buffer;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), capacity));
    if (n > 0) std::memcpy(destination, buffer.data(), n);
    buffer.erase(0, n);
    // A full buffer stopped the worker reading this stream: there is room again.
    Link& link = it->second.link;
    // While stop_reading is set the worker does not poll the link for input. It is cleared here
    // and the worker woken, or reading would resume no sooner than the worker's next cycle.
    if (n > 0 && link.stop_reading && buffer.size() < it->second.buffer_size) {
        link.stop_reading = false;
        lock.unlock();
        c.wake_worker();
    }
    return n;
}

// Marks the entry and leaves its removal to maintain_streams. Erasing it here could destroy a link
// whose socket the worker is using outside the mutex.
void Client::ptp_close(int handle) {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    auto it = c.ptp_sockets.find(handle);
    if (it == c.ptp_sockets.end()) return;
    it->second.closing = true;
    log_trace("ptp " + h(handle) + " close");
}

// A socket being closed counts as gone at once, though its entry stays in the table until the
// worker removes it.
bool Client::ptp_exists(int handle) {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    auto it = c.ptp_sockets.find(handle);
    return it != c.ptp_sockets.end() && !it->second.closing;
}

std::vector<int> Client::ptp_handles() {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    std::vector<int> out;
    for (const auto& [handle, s] : c.ptp_sockets) {
        if (!s.closing) out.push_back(handle);
    }
    return out;
}

StreamInfo Client::ptp_info(int handle) {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    StreamInfo info;
    auto it = c.ptp_sockets.find(handle);
    if (it == c.ptp_sockets.end()) return info;
    const Impl::PtpSocket& s = it->second;
    info.state = static_cast<std::uint32_t>(s.state);
    info.local_port = s.local_port;
    info.peer_mac = s.peer_mac;
    info.peer_port = s.peer_port;
    // For a listener this counts requests, for other streams the bytes ready to be received.
    info.waiting = s.kind == StreamKind::listen ? s.backlog.size() : s.receive_buffer.size();
    info.send_queued = s.link.queued();
    // Stays 0 until the TCP connection is up; after that one header is taken off, so 104 queued
    // bytes are reported as 100.
    info.send_pending =
        s.link.connected && info.send_queued > relay::block_header_size ? info.send_queued - 4 : 0;
    info.buffer_size = s.buffer_size;
    info.bytes_sent = s.bytes_sent;
    info.bytes_received = s.bytes_received;
    return info;
}

// Consumes whole notices and blocks from the front of the link's input and leaves an incomplete
// tail for the next call. Expects the mutex held.
void Client::Impl::read_relay_stream(int handle, PtpSocket& s) {
    Link& link = s.link;
    const auto* data = reinterpret_cast<const unsigned char*>(link.receive.data());
    const std::size_t size = link.receive.size();
    std::size_t offset = 0;
    const std::int64_t t = now();
    if (s.kind == StreamKind::listen) {
        while (size - offset >= relay::ptp_notice_size) {
            const relay::Endpoint e = relay::read_ptp_notice(data + offset);
            offset += relay::ptp_notice_size;
            log_trace("relay < ptp " + h(handle) + " connection request from " + format_mac(e.mac) +
                      " port " + std::to_string(e.port));
            // A full backlog drops the notice, though its bytes are consumed all the same. A limit
            // of 0 still lets one request wait.
            if (s.backlog.size() < std::max<std::uint64_t>(s.backlog_limit, 1)) {
                s.backlog.push_back(StreamRequest{e.mac, e.port, t});
            }
        }
        link.receive.erase(0, offset);
        return;
    }
    // A connecting or accepted stream gets one notice ahead of its blocks. Until it is there in
    // full nothing is consumed, since its first bytes would otherwise be taken for a block length.
    if (!s.notice_seen) {
        if (size < relay::ptp_notice_size) return;
        s.notice_seen = true;
        const relay::Endpoint e = relay::read_ptp_notice(data);
        offset += relay::ptp_notice_size;
        log_trace("relay < ptp " + h(handle) + " established with " + format_mac(e.mac) + " port " +
                  std::to_string(e.port));
        // Only an opened stream changes state here; an accepted one has been established since
        // ptp_accept.
        if (s.state == StreamState::connecting) {
            s.state = StreamState::established;
            log_event("stream to " + format_mac(s.peer_mac) + " established");
        }
    }
    while (size - offset >= relay::block_header_size) {
        const std::uint32_t n = platform::load_le32(data + offset);
        // Checked before waiting for the payload, as a bad length would otherwise have the input
        // grow while waiting for it. fail() empties link.receive and leaves data dangling, so the
        // function must return at once. Blocks unpacked earlier stay readable, and
        // maintain_streams later marks the stream disconnected.
        if (n > relay::max_block) {
            log_event("the relay sent an oversized stream block; closing the stream");
            link.fail();
            return;
        }
        // The loop condition guarantees a full header, so the subtraction cannot wrap. With 10
        // bytes left and a length of 8, only 6 payload bytes are there: all 10 stay until more
        // arrives.
        if (size - offset - relay::block_header_size < n) break;
        s.receive_buffer.append(
            reinterpret_cast<const char*>(data + offset + relay::block_header_size), n);
        s.bytes_received += n;
        bytes_in += n;
        ++packets_in;
        heard[s.peer_mac] = t;
        offset += relay::block_header_size + n;
        log_trace("relay < ptp " + h(handle) + " data " + std::to_string(n));
    }
    link.receive.erase(0, offset);
}

// Parses what end_exchange kept in receive before reset() throws it away. This may turn a
// connecting stream into an established one, so callers look at the state again afterwards.
void Client::Impl::lose_stream_link(int handle, PtpSocket& s) {
    s.link.failed = false;
    read_relay_stream(handle, s);
    s.link.reset();
}

// Brings each socket's link in line with its state, once per worker cycle with the mutex held. No
// exchange is under way at this point, which is what makes it the place to erase entries.
void Client::Impl::maintain_streams(std::int64_t t) {
    for (auto it = ptp_sockets.begin(); it != ptp_sockets.end();) {
        const int handle = it->first;
        PtpSocket& s = it->second;
        if (s.closing) {
            it = ptp_sockets.erase(it);  // the link's destructor closes its socket
            continue;
        }
        if (s.kind == StreamKind::open && s.state == StreamState::connecting) {
            if (s.link.failed) {
                lose_stream_link(handle, s);
                if (s.state == StreamState::connecting) {
                    // retries_left does not count the first attempt: with 2 the stream tries three
                    // times before it is refused.
                    if (s.retries_left == 0) {
                        log_trace("ptp " + h(handle) + " refused");
                        s.state = StreamState::refused;
                    } else {
                        --s.retries_left;
                        const std::uint64_t wait_us =
                            std::max(s.retry_interval_us, min_retry_interval_us);
                        // Microseconds to nanoseconds, after the floor: an interval of 20000 us is
                        // raised to 100000 us, a wait of 100 ms.
                        s.next_open = t + static_cast<std::int64_t>(wait_us) * 1000;
                        log_trace("ptp " + h(handle) + " not accepted; retrying");
                    }
                } else if (s.state == StreamState::established) {
                    // The notice arrived just before the loss: an established stream lost.
                    log_event("stream to " + format_mac(s.peer_mac) + " closed");
                    s.state = StreamState::disconnected;
                }
            }
            // Without a confirmed group or an address the stream simply stays connecting and uses
            // up no retries. next_open starts at 0, so the first attempt does not wait.
            if (s.state == StreamState::connecting && !s.link.has_socket() && group_confirmed &&
                current_address && t >= s.next_open) {
                s.notice_seen = false;
                open_relay_link(s.link,
                                relay::init(relay::InitType::connect, identity.mac, s.local_port,
                                            s.peer_mac, s.peer_port),
                                "ptp connect " + std::to_string(s.local_port) + " -> " +
                                    format_mac(s.peer_mac) + " port " + std::to_string(s.peer_port),
                                t);
            }
        } else if (s.kind != StreamKind::listen) {
            if (s.accept_pending) {
                // Cleared before the attempt, so an accepted stream tries its link once; if no
                // socket comes of it, the stream ends as disconnected.
                s.accept_pending = false;
                if (current_address) {
                    s.notice_seen = false;
                    open_relay_link(s.link,
                                    relay::init(relay::InitType::accept, identity.mac, s.local_port,
                                                s.peer_mac, s.peer_port),
                                    "ptp accept " + std::to_string(s.local_port) + " <- " +
                                        format_mac(s.peer_mac) + " port " +
                                        std::to_string(s.peer_port),
                                    t);
                }
                if (!s.link.has_socket()) {
                    s.link.failed = false;
                    s.state = StreamState::disconnected;
                }
            }
            if (s.link.failed) {
                lose_stream_link(handle, s);
                // A stream already refused or disconnected keeps that state.
                if (s.state == StreamState::established) {
                    log_event("stream to " + format_mac(s.peer_mac) + " closed");
                    s.state = StreamState::disconnected;
                }
            }
        } else {
            if (s.link.failed) {
                lose_stream_link(handle, s);
                // Doubles the wait at each loss up to the maximum: by default 250, 500, 1000,
                // 2000, then 4000 ms. The backlog is left alone, so requests received before the
                // loss can still be accepted.
                s.retry_ms =
                    s.retry_ms == 0 ? s.retry_initial_ms : std::min(s.retry_ms * 2, s.retry_max_ms);
                s.next_open = t + static_cast<std::int64_t>(s.retry_ms) * ns_per_ms;
                log_trace("ptp " + h(handle) + " listen link closed; retry in " +
                          std::to_string(s.retry_ms) + " ms");
            }
            if (!s.link.has_socket() && group_confirmed && current_address && t >= s.next_open) {
                open_relay_link(
                    s.link,
                    relay::init(relay::InitType::listen, identity.mac, s.local_port, Mac{}, 0),
                    "ptp listen port " + std::to_string(s.local_port), t);
            }
            // Also expired here, so that the counts shown by ptp_info and publish do not keep
            // requests the guest never accepted.
            while (!s.backlog.empty() && t - s.backlog.front().time > request_lifetime) {
                s.backlog.pop_front();
            }
        }
        if (s.link.has_socket()) {
            // buffer_size is a threshold, not a hard cap: one exchange may read 8 times 65536
            // bytes before the next check here. A listener keeps reading, since its input is
            // requests and not stream data.
            s.link.stop_reading =
                s.kind != StreamKind::listen && s.receive_buffer.size() >= s.buffer_size;
        }
        ++it;
    }
}

}  // namespace varnel::adhoc
