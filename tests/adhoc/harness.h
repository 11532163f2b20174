/*
 * Lets a test play the clients of a server: it registers connections directly, feeds them bytes
 * and reads back the queued replies. Input is handled before feed returns, so no thread or waiting
 * is involved. Players and relays share one id counter and the server's clock value.
 */
#pragma once
// Drives the server's connection handling directly, without sockets or its thread: messages
// go into a connection's receive buffer and come out of the others' send buffers.

#include "adhoc/server_impl.h"

#include <string>
#include <vector>

namespace adhoc_test {

namespace adhoc = varnel::adhoc;

// Text that does not parse becomes address 0 with the same port.
inline varnel::platform::SocketAddress address_of(const char* host, std::uint16_t port = 40000) {
    using varnel::platform::SocketAddress;
    return SocketAddress::from_text(host, port).value_or(SocketAddress::ipv4_address(0, port));
}

struct Harness {
    std::int64_t time = 1000000000;
    // The clock reads the member through this, so a test advances time by changing it; a copied
    // harness would still read the original's.
    adhoc::Server::Impl s{[this] { return time; }};

    Harness() { s.now = time; }

    adhoc::PlayerConnection& add_player(const char* host = "127.0.0.1") {
        const int id = s.next_connection_id++;
        adhoc::PlayerConnection& p = s.players[id];
        p.id = id;
        p.address = address_of(host);
        p.host = p.address.host();
        // Stamped from s.now, not from time, so the two must agree beforehand.
        p.accepted_at = p.last_heard = s.now;
        return p;
    }

    adhoc::RelayConnection& add_relay(const char* host = "127.0.0.1") {
        const int id = s.next_connection_id++;
        adhoc::RelayConnection& r = s.relays[id];
        r.id = id;
        r.address = address_of(host);
        r.host = r.address.host();
        r.accepted_at = r.last_heard = s.now;
        return r;
    }

    void feed(adhoc::PlayerConnection& p, const std::string& data) {
        p.receive += data;
        // Data is appended, so a packet may arrive in pieces. For a closing player it is stored
        // but not handled.
        if (!p.closing) s.handle_control_input(p);
    }

    void feed(adhoc::RelayConnection& r, const std::string& data) {
        r.receive += data;
        s.handle_relay_input();
    }

    adhoc::PlayerConnection& login(const adhoc::Mac& mac, const std::string& name,
                                   const char* host = "127.0.0.1",
                                   const std::string& code = "ULUS10000") {
        adhoc::PlayerConnection& p = add_player(host);
        feed(p, adhoc::ctl::login(mac, name, code));
        return p;
    }

    // Splits and clears what the server queued for a player.
    static std::vector<std::string> take(adhoc::PlayerConnection& p) {
        std::vector<std::string> out;
        std::size_t offset = 0;
        while (offset < p.send.size()) {
            // The first byte decides the packet's length. An unknown or incomplete packet ends the
            // split, and the clear below drops it.
            const std::size_t n =
                adhoc::ctl::server_packet_size(static_cast<std::uint8_t>(p.send[offset]));
            if (n == 0 || offset + n > p.send.size()) break;
            out.push_back(p.send.substr(offset, n));
            offset += n;
        }
        p.send.clear();
        return out;
    }

    // Empties the queue through take, so a second call returns nothing new.
    static std::vector<int> opcodes(adhoc::PlayerConnection& p) {
        std::vector<int> out;
        for (const auto& m : take(p)) out.push_back(static_cast<unsigned char>(m[0]));
        return out;
    }
};

}  // namespace adhoc_test
