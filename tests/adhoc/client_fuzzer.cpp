// Feeds arbitrary bytes to the client's readers of server input: the control link, a datagram
// link and a stream link (listening or connected), split into chunks as TCP may deliver them.
// Every buffer stays within what was fed and what the socket's limits allow.

#include "adhoc/client_impl.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

namespace adhoc = varnel::adhoc;
using Impl = adhoc::Client::Impl;

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

// Each input logs its protocol errors, joins and peers: printed, a run's output would grow by
// megabytes a second. The lines are still recorded, so logging itself is exercised.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    adhoc::Client::set_printing(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::int64_t time = 1000000000;
    Impl c{Impl::Options{[&] { return time; },
                         [](const std::string&, std::uint16_t) {
                             return std::vector<varnel::platform::SocketAddress>{};
                         },
                         false}};
    c.identity = adhoc::Identity{"h", "me", {2, 0, 0, 0, 0, 1}, "ULUS10000"};
    c.logged_in = true;
    c.wanted_group = "G";
    c.scan_wanted = true;
    const std::size_t chunk = 1 + data[0] % 64;
    const int target = data[1] % 4;
    const int pdp = c.pdp_open(0, 1 + data[1] * 97u);
    const int listener = c.ptp_listen(0, 100, data[1] % 3);
    const int stream = c.ptp_open(0, {2, 0, 0, 0, 0, 2}, 1, 50000, 0, 0);
    auto& d = c.pdp_sockets.at(pdp);
    auto& l = c.ptp_sockets.at(listener);
    auto& s = c.ptp_sockets.at(stream);
    std::size_t fed = 0;
    for (std::size_t offset = 2; offset < size; offset += chunk) {
        const std::size_t n = std::min(chunk, size - offset);
        const char* piece = reinterpret_cast<const char*>(data + offset);
        fed += n;
        switch (target) {
        case 0:
            c.ctl.receive.append(piece, n);
            c.handle_ctl_input();
            check(c.ctl.receive.size() < 193);  // never more than one partial message
            break;
        case 1:
            d.link.receive.append(piece, n);
            c.read_relay_datagrams(pdp, d);
            check(d.link.receive.size() <= fed);
            check(d.received_bytes <= d.buffer_size);
            check(!d.partial || d.partial_length <= varnel::adhoc::relay::max_datagram);
            break;
        case 2:
            l.link.receive.append(piece, n);
            c.read_relay_stream(listener, l);
            check(l.link.receive.size() < varnel::adhoc::relay::ptp_notice_size);
            check(l.backlog.size() <= std::max<std::uint64_t>(l.backlog_limit, 1));
            break;
        default:
            s.link.receive.append(piece, n);
            c.read_relay_stream(stream, s);
            check(s.link.receive.size() <=
                  varnel::adhoc::relay::max_block + varnel::adhoc::relay::block_header_size);
            check(s.receive_buffer.size() <= fed);
            break;
        }
        time += 100000000;
        c.maintain_datagrams(time);
        c.maintain_streams(time);
    }
    return 0;
}
