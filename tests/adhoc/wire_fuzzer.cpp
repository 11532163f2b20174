// Feeds arbitrary bytes to the message readers and to the server's handling of control and
// relay input, split into chunks as TCP may deliver them.

#include "harness.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace adhoc_test;
namespace ctl = varnel::adhoc::ctl;
namespace relay = varnel::adhoc::relay;

void read_all_server_messages(const unsigned char* data, std::size_t size) {
    ctl::read_messages(data, size, ctl::server_packet_size,
                       [](std::uint8_t opcode, const unsigned char* m) {
                           switch (opcode) {
                           case 2: ctl::read_peer_joined(m); break;
                           case 3: ctl::read_peer_left(m); break;
                           case 4: ctl::read_scan_result(m); break;
                           case 6: ctl::read_joined(m); break;
                           case 7: ctl::read_server_chat(m); break;
                           default: break;
                           }
                           return true;
                       });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    read_all_server_messages(data, size);
    if (size >= relay::init_size) relay::read_init(data);
    if (size >= relay::pdp_header_size) relay::read_pdp_header(data);
    if (size >= relay::ptp_notice_size) relay::read_ptp_notice(data);
    if (size < 2) return 0;

    // The first byte picks the chunk size; the rest goes to one connection of a server in
    // which two players share a group and have datagram and stream links open.
    static const varnel::adhoc::Mac a{2, 0, 0, 0, 0, 0x0a};
    static const varnel::adhoc::Mac b{2, 0, 0, 0, 0, 0x0b};
    Harness h;
    auto& pa = h.login(a, "a", "10.0.0.1");
    auto& pb = h.login(b, "b", "10.0.0.2");
    h.feed(pa, ctl::connect("G"));
    h.feed(pb, ctl::connect("G"));
    auto& da = h.add_relay("10.0.0.1");
    h.feed(da, relay::init(relay::InitType::datagram, a, 1, {}, 0));
    auto& db = h.add_relay("10.0.0.2");
    h.feed(db, relay::init(relay::InitType::datagram, b, 1, {}, 0));
    auto& listen = h.add_relay("10.0.0.2");
    h.feed(listen, relay::init(relay::InitType::listen, b, 2, {}, 0));
    auto& connect = h.add_relay("10.0.0.1");
    h.feed(connect, relay::init(relay::InitType::connect, a, 3, b, 2));
    auto& accept = h.add_relay("10.0.0.2");
    h.feed(accept, relay::init(relay::InitType::accept, b, 2, a, 3));

    const std::size_t chunk = 1 + data[0] % 64;
    // Connections are looked up by id for every chunk: the removal pass may free them.
    const int fresh_player = h.add_player("10.0.0.9").id;
    const int fresh_relay = h.add_relay("10.0.0.1").id;
    const int player_targets[] = {fresh_player, pa.id};
    const int relay_targets[] = {fresh_relay, da.id, connect.id};
    const int target = data[1] % 5;
    for (std::size_t offset = 2; offset < size; offset += chunk) {
        const std::size_t n = std::min(chunk, size - offset);
        const std::string piece(reinterpret_cast<const char*>(data + offset), n);
        if (target < 2) {
            const auto it = h.s.players.find(player_targets[target]);
            if (it == h.s.players.end()) break;
            h.feed(it->second, piece);
        } else {
            const auto it = h.s.relays.find(relay_targets[target - 2]);
            if (it == h.s.relays.end()) break;
            h.feed(it->second, piece);
        }
        h.s.now += 100000000;
        h.s.expire_players();
        h.s.expire_relays();
        h.s.remove_closed_players();
        h.s.remove_closed_relays();
    }
    return 0;
}
