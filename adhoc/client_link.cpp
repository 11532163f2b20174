// The client's connection primitive and the way from a server text to addresses.

#include "adhoc/client_impl.h"
#include "platform/numbers.h"

#include <algorithm>

namespace varnel::adhoc {

HostPort split_host_port(const std::string& text) {
    HostPort out;
    out.host = text;
    std::string port_text;
    const std::size_t close = text.find(']');
    if (!text.empty() && text[0] == '[' && close != std::string::npos) {
        out.host = text.substr(1, close - 1);
        if (close + 1 < text.size() && text[close + 1] == ':') port_text = text.substr(close + 2);
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        const std::size_t colon = text.find(':');
        out.host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
    }
    // Leading digits only; the value saturates so that a huge number never wraps into range.
    const std::optional<std::uint64_t> value = platform::parse_unsigned(
        port_text, platform::NumberSyntax{.trailing_text = true, .saturate = true});
    if (value && *value >= 1 && *value <= 65535) out.port = static_cast<std::uint16_t>(*value);
    return out;
}

std::vector<platform::SocketAddress> resolve_server(const std::string& host, std::uint16_t port) {
    std::vector<platform::SocketAddress> list = platform::resolve_stream(host, port);
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a.family() == platform::AddressFamily::ipv4 &&
               b.family() != platform::AddressFamily::ipv4;
    });
    return list;
}

bool Link::connect(const platform::SocketAddress& address, std::int64_t now) {
    reset();
    socket = platform::open_tcp(address.family());
    if (socket == platform::invalid_socket || !platform::set_nonblocking(socket)) {
        fail();
        return false;
    }
    platform::set_no_delay(socket);
    platform::set_keep_alive(socket);
    connect_start = progress = now;
    if (!platform::connect_socket(socket, address)) {
        fail();
        return false;
    }
    // A non-blocking connect reports completion through the first writable event.
    return true;
}

void Link::service(std::uint8_t events, std::int64_t now) {
    if (!begin_exchange(events, now)) return;
    exchange(socket, nullptr);
    end_exchange(now);
}

void Link::flush(std::int64_t now) {
    if (has_socket() && connected) service(0, now);
}

bool Link::begin_exchange(std::uint8_t events, std::int64_t now) {
    if (!has_socket()) return false;
    if (!connected) {
        if ((events & (platform::poll_write | platform::poll_error | platform::poll_hang_up)) ==
            0) {
            if (now - connect_start > link_connect_timeout) fail();
            return false;
        }
        if (platform::pending_error(socket) != 0) {
            fail();
            return false;
        }
        connected = true;
        progress = now;
    }
    side.read =
        !stop_reading &&
        (events & (platform::poll_read | platform::poll_error | platform::poll_hang_up)) != 0;
    // New bytes go behind what is still unread, which the worker's side holds meanwhile.
    if (side.read) side.input.swap(receive);
    // The worker's side takes the whole queue once it has written what it took before: the
    // buffers change hands, nothing is copied.
    if (side.written == side.output.size() && !send.empty()) {
        side.output.clear();
        side.written = 0;
        side.output.swap(send);
        outgoing = side.output.size();
    }
    busy = side.read || outgoing > 0;
    if (!busy) progress = now;
    return busy;
}

void Link::exchange(platform::SocketHandle used, std::mutex* guard) {
    Exchange& x = side;
    x.wrote = x.ended = x.broken = false;
    if (x.read) {
        char buffer[link_read_size];
        for (std::size_t i = 0; i < link_reads_per_cycle; ++i) {
            const long n = platform::receive_now(used, buffer, sizeof(buffer));
            if (n > 0) {
                x.input.append(buffer, static_cast<std::size_t>(n));
                if (static_cast<std::size_t>(n) < sizeof(buffer)) break;
                continue;
            }
            if (n < 0 && platform::would_block(platform::socket_error())) break;
            x.ended = true;
            return;
        }
    }
    while (x.written < x.output.size()) {
        const std::size_t piece = std::min(x.output.size() - x.written, link_write_size);
        const long n = platform::send_bytes(used, x.output.data() + x.written, piece);
        if (n > 0) {
            x.written += static_cast<std::size_t>(n);
            x.wrote = true;
            // The guest may queue more while the rest is written; not after a reset. A guest
            // call that holds the mutex is not waited for: end_exchange tells it.
            std::unique_lock<std::mutex> lock;
            if (guard != nullptr) lock = std::unique_lock(*guard, std::try_to_lock);
            if (lock.owns_lock() && retired == platform::invalid_socket) {
                outgoing = x.output.size() - x.written;
            }
            continue;
        }
        if (n < 0 && platform::would_block(platform::socket_error())) break;
        x.broken = true;
        return;
    }
}

void Link::end_exchange(std::int64_t now) {
    busy = false;
    if (retired != platform::invalid_socket) {
        // Reset meanwhile: what was read or left unwritten goes with the old socket.
        platform::close_socket(retired);
        retired = platform::invalid_socket;
        side = Exchange{};
        return;
    }
    if (!side.input.empty()) {
        if (receive.empty()) {
            receive.swap(side.input);
        } else {
            receive.append(side.input);
        }
        side.input.clear();
    }
    outgoing = side.output.size() - side.written;
    if (side.wrote) progress = now;
    if (side.ended) {
        // End of stream or an error: what arrived before stays for the owner.
        std::string kept = std::move(receive);
        fail();
        receive = std::move(kept);
        return;
    }
    if (side.broken) {
        fail();
        return;
    }
    if (queued() == 0) {
        progress = now;
    } else if (now - progress > link_send_stall) {
        fail();
    }
}

void Link::fail() {
    reset();
    failed = true;
}

void Link::reset() {
    if (socket != platform::invalid_socket) {
        // The worker may be reading or writing it right now: it closes it when done.
        if (busy) {
            retired = socket;
        } else {
            platform::close_socket(socket);
        }
    }
    socket = platform::invalid_socket;
    receive.clear();
    send.clear();
    outgoing = 0;
    if (!busy) {
        side.output.clear();
        side.written = 0;
        side.input.clear();
    }
    connected = false;
    failed = false;
    stop_reading = false;
}

std::uint8_t Link::interest() const {
    if (!has_socket()) return 0;
    std::uint8_t events = 0;
    if (!connected || queued() > 0) events |= platform::poll_write;
    if (!stop_reading) events |= platform::poll_read;
    return events;
}

}  // namespace varnel::adhoc
