// The console's ad hoc data library (sceNetAdhoc): datagram and stream sockets over the client.
// The library keeps the ids the game holds, checks the guest's arguments, moves bytes between
// guest memory and the client, and blocks the calling guest thread on the virtual clock where
// the console would.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "adhoc/client.h"
#include "adhoc/guest_link.h"
#include "adhoc/guest_services.h"
#include "adhoc/guest_state.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"

namespace varnel {
namespace adhoc_guest {
namespace {

using quorvex::AllegrexContext;
using quorvex::hex32;
using Result = std::optional<std::uint32_t>;
using Poll = std::function<Result(bool timed_out)>;

constexpr const char* kModule = "sceNetAdhoc";
constexpr std::uint64_t kMaxDatagram = 10240;
constexpr std::uint32_t kStatEntrySize = 36;

// The client's stream states.
constexpr std::uint32_t kListening = 1;
constexpr std::uint32_t kConnecting = 2;
constexpr std::uint32_t kEstablished = 3;
constexpr std::uint32_t kRefused = 4;
constexpr std::uint32_t kDisconnected = 5;

std::uint32_t arg(const AllegrexContext& context, unsigned index) {
    return context.gpr[AllegrexContext::kA0 + index];
}

int handle_of(std::uint32_t id) { return static_cast<int>(id); }

std::uint32_t stream_error(std::uint32_t state) {
    if (state == kRefused) return code::refused;
    if (state == kDisconnected) return code::disconnected;
    return code::not_connected;
}

bool is_datagram(std::uint32_t id) { return adhoc_state().datagram_sockets.count(id) != 0; }
bool is_stream(std::uint32_t id) { return adhoc_state().stream_sockets.count(id) != 0; }
bool is_connected_stream(std::uint32_t id) {
    const auto& streams = adhoc_state().stream_sockets;
    const auto found = streams.find(id);
    return found != streams.end() && !found->second;
}

// The host bytes of a guest range, checked whole in 64 bits before anything is read or written;
// an unmapped range raises the guest-memory error instead of touching host memory.
std::uint8_t* guest_range(quorvex::GuestMemory& memory, std::uint32_t address, std::uint64_t size) {
    if (size == 0) return nullptr;
    std::uint8_t* bytes = memory.raw_pointer(address, size);
    if (bytes == nullptr)
        throw quorvex::Error("Guest memory access outside PSP RAM/EDRAM at " + hex32(address));
    return bytes;
}

// Blocks the calling guest thread until the poll yields a result.
void block(AllegrexContext& context, const char* name, unsigned count, std::uint32_t timeout,
           Poll poll) {
    if (adhoc::Client::tracing()) {
        std::string line = std::string(name) + "(" + format_args(context, count) + ") waits";
        if (timeout != 0) line += " up to " + std::to_string(timeout / 1000) + "ms";
        line += " ra=" + hex32(context.gpr[AllegrexContext::kRa]);
        trace_line(line);
    }
    const std::optional<std::uint64_t> limit =
        timeout != 0 ? std::optional<std::uint64_t>(timeout) : std::nullopt;
    kernel().wait_host(context, limit, [name, poll = std::move(poll)](bool timed_out) -> Result {
        const Result result = poll(timed_out);
        if (timed_out && result &&
            (*result == code::timed_out || *result == code::kernel_wait_timeout))
            adhoc::guest_link().note_timeout();
        if (result && adhoc::Client::tracing())
            trace_line(std::string(name) + " ends = " + hex32(*result) +
                       (timed_out ? " (timed out)" : ""));
        return result;
    });
}

Result nothing_or_timeout(bool timed_out) {
    return timed_out ? Result(code::timed_out) : std::nullopt;
}

// --- library -------------------------------------------------------------------------------

void adhoc_init(quorvex::Runtime&, AllegrexContext& context) {
    AdhocState& s = adhoc_state();
    if (s.adhoc_ready) return answer(context, "sceNetAdhocInit", 0, code::already_started);
    s.adhoc_ready = true;
    hook_events();
    answer(context, "sceNetAdhocInit", 0, 0);
}

void adhoc_term(quorvex::Runtime&, AllegrexContext& context) {
    AdhocState& s = adhoc_state();
    adhoc::GuestLink& link = adhoc::guest_link();
    for (const std::uint32_t id : s.datagram_sockets) link.pdp_close(handle_of(id));
    for (const auto& [id, listening] : s.stream_sockets) link.ptp_close(handle_of(id));
    s.datagram_sockets.clear();
    s.stream_sockets.clear();
    s.adhoc_ready = false;
    answer(context, "sceNetAdhocTerm", 0, 0);
}

// --- datagrams -----------------------------------------------------------------------------

void pdp_create(quorvex::Runtime&, AllegrexContext& context) {
    const char* name = "sceNetAdhocPdpCreate";
    AdhocState& s = adhoc_state();
    if (!s.adhoc_ready) return answer(context, name, 4, code::not_started);
    if (arg(context, 0) == 0) return answer(context, name, 4, code::invalid_address);
    if (arg(context, 2) == 0) return answer(context, name, 4, code::invalid_buffer_length);
    const adhoc::Mac mac = read_mac(arg(context, 0));
    if (mac != local_mac())
        return answer(context, name, 4, code::invalid_address,
                      adhoc::format_mac(mac) + " is not ours");
    const int handle =
        adhoc::guest_link().pdp_open(static_cast<std::uint16_t>(arg(context, 1)), arg(context, 2));
    if (handle <= 0) return answer(context, name, 4, code::socket_unavailable);
    s.datagram_sockets.insert(static_cast<std::uint32_t>(handle));
    answer(context, name, 4, static_cast<std::uint32_t>(handle));
}

void pdp_delete(quorvex::Runtime&, AllegrexContext& context) {
    const std::uint32_t id = arg(context, 0);
    if (!is_datagram(id)) return answer(context, "sceNetAdhocPdpDelete", 2, code::invalid_socket);
    adhoc::guest_link().pdp_close(handle_of(id));
    adhoc_state().datagram_sockets.erase(id);
    answer(context, "sceNetAdhocPdpDelete", 2, 0);
}

void pdp_send(quorvex::Runtime& runtime, AllegrexContext& context) {
    const char* name = "sceNetAdhocPdpSend";
    const std::uint32_t id = arg(context, 0);
    const std::uint32_t data = arg(context, 3);
    const std::uint32_t length = arg(context, 4);
    if (!is_datagram(id)) return answer(context, name, 7, code::invalid_socket);
    if (arg(context, 1) == 0) return answer(context, name, 7, code::invalid_address);
    if (length > kMaxDatagram || (length != 0 && data == 0))
        return answer(context, name, 7, code::invalid_data_length);
    const adhoc::Mac mac = read_mac(arg(context, 1));
    const std::uint8_t* bytes = guest_range(runtime.memory(), data, length);
    adhoc::guest_link().pdp_send(handle_of(id), mac, static_cast<std::uint16_t>(arg(context, 2)),
                                 bytes, length);
    // The trace text only while tracing: a send is on the game's per-frame path.
    answer(context, name, 7, 0,
           adhoc::Client::tracing() ? "to " + adhoc::format_mac(mac) : std::string());
}

struct PdpReceive {
    std::uint32_t id, mac_address, port_address, buffer, length_address;
};

Result try_receive_datagram(quorvex::GuestMemory& memory, const PdpReceive& call) {
    adhoc::GuestLink& link = adhoc::guest_link();
    const std::optional<std::uint64_t> size = link.pdp_peek(handle_of(call.id));
    if (!size) return std::nullopt;
    if (memory.load32(call.length_address) < *size) {
        memory.store32(call.length_address, static_cast<std::uint32_t>(*size));
        return code::datagram_too_large;
    }
    // The room is known to hold it: check the guest range before taking the datagram.
    std::uint8_t* destination = guest_range(memory, call.buffer, *size);
    const std::optional<adhoc::Datagram> datagram = link.pdp_receive(handle_of(call.id));
    if (!datagram) return std::nullopt;
    const std::uint64_t copied = std::min<std::uint64_t>(datagram->data.size(), *size);
    if (copied != 0) std::copy_n(datagram->data.data(), copied, destination);
    memory.store32(call.length_address, static_cast<std::uint32_t>(copied));
    if (call.mac_address != 0) write_mac(call.mac_address, datagram->mac);
    if (call.port_address != 0) memory.store16(call.port_address, datagram->port);
    return 0u;
}

void pdp_recv(quorvex::Runtime& runtime, AllegrexContext& context) {
    const char* name = "sceNetAdhocPdpRecv";
    const PdpReceive call{arg(context, 0), arg(context, 1), arg(context, 2), arg(context, 3),
                          arg(context, 4)};
    if (!is_datagram(call.id)) return answer(context, name, 7, code::invalid_socket);
    if (call.buffer == 0 || call.length_address == 0)
        return answer(context, name, 7, code::invalid_argument);
    quorvex::GuestMemory& memory = runtime.memory();
    if (const Result result = try_receive_datagram(memory, call))
        return answer(context, name, 7, *result);
    if (arg(context, 6) != 0) return answer(context, name, 7, code::would_block);
    block(context, name, 7, arg(context, 5), [&memory, call](bool timed_out) -> Result {
        if (!is_datagram(call.id)) return code::invalid_socket;
        if (const Result result = try_receive_datagram(memory, call)) return result;
        return nothing_or_timeout(timed_out);
    });
}

// --- streams -------------------------------------------------------------------------------

void ptp_open(quorvex::Runtime&, AllegrexContext& context) {
    const char* name = "sceNetAdhocPtpOpen";
    AdhocState& s = adhoc_state();
    if (!s.adhoc_ready) return answer(context, name, 8, code::not_started);
    if (arg(context, 0) == 0 || arg(context, 2) == 0)
        return answer(context, name, 8, code::invalid_address);
    const adhoc::Mac source = read_mac(arg(context, 0));
    const adhoc::Mac destination = read_mac(arg(context, 2));
    if (source != local_mac() || destination == adhoc::broadcast_mac || destination == local_mac())
        return answer(context, name, 8, code::invalid_address);
    if (arg(context, 4) == 0) return answer(context, name, 8, code::invalid_buffer_length);
    const int handle =
        adhoc::guest_link().ptp_open(static_cast<std::uint16_t>(arg(context, 1)), destination,
                                     static_cast<std::uint16_t>(arg(context, 3)), arg(context, 4),
                                     arg(context, 5), arg(context, 6));
    if (handle <= 0) return answer(context, name, 8, code::socket_unavailable);
    s.stream_sockets[static_cast<std::uint32_t>(handle)] = false;
    answer(context, name, 8, static_cast<std::uint32_t>(handle),
           "to " + adhoc::format_mac(destination));
}

void ptp_listen(quorvex::Runtime&, AllegrexContext& context) {
    const char* name = "sceNetAdhocPtpListen";
    AdhocState& s = adhoc_state();
    if (!s.adhoc_ready) return answer(context, name, 7, code::not_started);
    if (arg(context, 0) == 0 || read_mac(arg(context, 0)) != local_mac())
        return answer(context, name, 7, code::invalid_address);
    if (arg(context, 2) == 0) return answer(context, name, 7, code::invalid_buffer_length);
    const std::uint32_t backlog = arg(context, 5) != 0 ? arg(context, 5) : 1;
    const int handle = adhoc::guest_link().ptp_listen(static_cast<std::uint16_t>(arg(context, 1)),
                                                      arg(context, 2), backlog);
    if (handle <= 0) return answer(context, name, 7, code::socket_unavailable);
    s.stream_sockets[static_cast<std::uint32_t>(handle)] = true;
    answer(context, name, 7, static_cast<std::uint32_t>(handle));
}

Result connect_poll(std::uint32_t id, bool timed_out) {
    if (!is_connected_stream(id)) return code::invalid_socket;
    const std::uint32_t state = adhoc::guest_link().ptp_info(handle_of(id)).state;
    if (state == kConnecting) return nothing_or_timeout(timed_out);
    if (state == kEstablished) return 0u;
    return stream_error(state);
}

void ptp_connect(quorvex::Runtime&, AllegrexContext& context) {
    const char* name = "sceNetAdhocPtpConnect";
    const std::uint32_t id = arg(context, 0);
    if (!is_connected_stream(id)) return answer(context, name, 3, code::invalid_socket);
    const std::uint32_t state = adhoc::guest_link().ptp_info(handle_of(id)).state;
    if (state == kEstablished) return answer(context, name, 3, 0);
    if (state != kConnecting) return answer(context, name, 3, stream_error(state));
    if (arg(context, 2) != 0) return answer(context, name, 3, code::would_block);
    block(context, name, 3, arg(context, 1),
          [id](bool timed_out) { return connect_poll(id, timed_out); });
}

struct Accept {
    std::uint32_t id, mac_address, port_address;
};

Result try_accept(quorvex::GuestMemory& memory, const Accept& call, bool timed_out) {
    adhoc::GuestLink& link = adhoc::guest_link();
    const int handle = link.ptp_accept(handle_of(call.id));
    if (handle <= 0) return nothing_or_timeout(timed_out);
    const adhoc::StreamInfo info = link.ptp_info(handle);
    adhoc_state().stream_sockets[static_cast<std::uint32_t>(handle)] = false;
    if (call.mac_address != 0) write_mac(call.mac_address, info.peer_mac);
    if (call.port_address != 0) memory.store16(call.port_address, info.peer_port);
    return static_cast<std::uint32_t>(handle);
}

void ptp_accept(quorvex::Runtime& runtime, AllegrexContext& context) {
    const char* name = "sceNetAdhocPtpAccept";
    const Accept call{arg(context, 0), arg(context, 1), arg(context, 2)};
    const auto& streams = adhoc_state().stream_sockets;
    const auto found = streams.find(call.id);
    if (found == streams.end()) return answer(context, name, 5, code::invalid_socket);
    if (!found->second) return answer(context, name, 5, code::not_listening);
    quorvex::GuestMemory& memory = runtime.memory();
    if (const Result result = try_accept(memory, call, false))
        return answer(context, name, 5, *result);
    if (arg(context, 4) != 0) return answer(context, name, 5, code::would_block);
    block(context, name, 5, arg(context, 3), [&memory, call](bool timed_out) -> Result {
        if (!is_stream(call.id)) return code::invalid_socket;
        return try_accept(memory, call, timed_out);
    });
}

struct Transfer {
    std::uint32_t id, data, length_address;
};

Result try_send_stream(quorvex::GuestMemory& memory, const Transfer& call) {
    adhoc::GuestLink& link = adhoc::guest_link();
    const adhoc::StreamInfo info = link.ptp_info(handle_of(call.id));
    if (info.state != kEstablished) return stream_error(info.state);
    const std::uint32_t count = memory.load32(call.length_address);
    if (count == 0) return 0u;
    if (info.send_queued >= info.buffer_size) return std::nullopt;
    // The guest's count and buffer size alone bound n: no host copy is sized by it, and the
    // whole range is checked before the client reads it.
    const std::uint64_t n = std::min<std::uint64_t>(count, info.buffer_size - info.send_queued);
    const std::uint8_t* bytes = guest_range(memory, call.data, n);
    const std::uint64_t taken = link.ptp_send(handle_of(call.id), bytes, n);
    if (taken == 0) return std::nullopt;
    memory.store32(call.length_address, static_cast<std::uint32_t>(taken));
    return 0u;
}

Result try_receive_stream(quorvex::GuestMemory& memory, const Transfer& call) {
    adhoc::GuestLink& link = adhoc::guest_link();
    const adhoc::StreamInfo info = link.ptp_info(handle_of(call.id));
    const std::uint32_t room = memory.load32(call.length_address);
    if (info.waiting != 0) {
        const std::uint64_t n = std::min<std::uint64_t>(info.waiting, room);
        std::uint8_t* destination = guest_range(memory, call.data, n);
        const std::uint64_t copied =
            n != 0 ? link.ptp_receive(handle_of(call.id), destination, n) : 0;
        memory.store32(call.length_address, static_cast<std::uint32_t>(copied));
        return 0u;
    }
    if (info.state == kEstablished) return std::nullopt;
    return stream_error(info.state);
}

using TransferStep = Result (*)(quorvex::GuestMemory&, const Transfer&);

void stream_transfer(quorvex::Runtime& runtime, AllegrexContext& context, const char* name,
                     TransferStep step, bool receiving) {
    const Transfer call{arg(context, 0), arg(context, 1), arg(context, 2)};
    if (!is_connected_stream(call.id)) return answer(context, name, 5, code::invalid_socket);
    if (call.data == 0 || call.length_address == 0)
        return answer(context, name, 5, code::invalid_argument);
    quorvex::GuestMemory& memory = runtime.memory();
    const std::uint32_t asked = memory.load32(call.length_address);
    const auto text = [&memory, call, asked, receiving] {
        const std::string stored = std::to_string(memory.load32(call.length_address));
        return receiving ? "asked " + std::to_string(asked) + " got " + stored : "len " + stored;
    };
    if (const Result result = step(memory, call)) {
        const bool traced = *result == 0 && adhoc::Client::tracing();
        return answer(context, name, 5, *result, traced ? text() : std::string());
    }
    if (arg(context, 4) != 0) return answer(context, name, 5, code::would_block);
    block(context, name, 5, arg(context, 3), [&memory, call, step](bool timed_out) -> Result {
        if (!is_connected_stream(call.id)) return code::invalid_socket;
        if (const Result result = step(memory, call)) return result;
        return nothing_or_timeout(timed_out);
    });
}

void ptp_send(quorvex::Runtime& runtime, AllegrexContext& context) {
    stream_transfer(runtime, context, "sceNetAdhocPtpSend", &try_send_stream, false);
}

void ptp_recv(quorvex::Runtime& runtime, AllegrexContext& context) {
    stream_transfer(runtime, context, "sceNetAdhocPtpRecv", &try_receive_stream, true);
}

Result flush_poll(std::uint32_t id, bool timed_out) {
    if (!is_connected_stream(id)) return code::invalid_socket;
    const adhoc::StreamInfo info = adhoc::guest_link().ptp_info(handle_of(id));
    if (info.state != kEstablished) return stream_error(info.state);
    if (info.send_queued == 0) return 0u;
    return nothing_or_timeout(timed_out);
}

void ptp_flush(quorvex::Runtime&, AllegrexContext& context) {
    const char* name = "sceNetAdhocPtpFlush";
    const std::uint32_t id = arg(context, 0);
    if (!is_connected_stream(id)) return answer(context, name, 3, code::invalid_socket);
    if (const Result result = flush_poll(id, false)) return answer(context, name, 3, *result);
    if (arg(context, 2) != 0) return answer(context, name, 3, code::would_block);
    block(context, name, 3, arg(context, 1),
          [id](bool timed_out) { return flush_poll(id, timed_out); });
}

void ptp_close(quorvex::Runtime&, AllegrexContext& context) {
    const std::uint32_t id = arg(context, 0);
    if (!is_stream(id)) return answer(context, "sceNetAdhocPtpClose", 2, code::invalid_socket);
    adhoc::guest_link().ptp_close(handle_of(id));
    adhoc_state().stream_sockets.erase(id);
    answer(context, "sceNetAdhocPtpClose", 2, 0);
}

std::uint32_t stat_state(std::uint32_t state) {
    if (state == kListening) return 1;
    if (state == kConnecting) return 2;
    if (state == kEstablished) return 4;
    return 0;
}

void get_ptp_stat(quorvex::Runtime& runtime, AllegrexContext& context) {
    const char* name = "sceNetAdhocGetPtpStat";
    const std::uint32_t count_address = arg(context, 0);
    const std::uint32_t buffer = arg(context, 1);
    if (count_address == 0) return answer(context, name, 2, code::invalid_argument);
    quorvex::GuestMemory& memory = runtime.memory();
    const auto& streams = adhoc_state().stream_sockets;
    if (buffer == 0) {
        memory.store32(count_address, static_cast<std::uint32_t>(streams.size()) * kStatEntrySize);
        return answer(context, name, 2, 0);
    }
    const std::uint32_t capacity = memory.load32(count_address) / kStatEntrySize;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(streams.size(), capacity));
    adhoc::GuestLink& link = adhoc::guest_link();
    std::uint32_t i = 0;
    for (auto it = streams.begin(); i < n; ++it, ++i) {
        const auto& [id, listening] = *it;
        const adhoc::StreamInfo info = link.ptp_info(handle_of(id));
        std::uint8_t entry[kStatEntrySize] = {};
        const auto put32 = [&entry](std::size_t offset, std::uint32_t value) {
            std::memcpy(entry + offset, &value, 4);
        };
        const auto put16 = [&entry](std::size_t offset, std::uint16_t value) {
            std::memcpy(entry + offset, &value, 2);
        };
        const std::uint32_t address = buffer + i * kStatEntrySize;
        put32(0, i + 1 < n ? address + kStatEntrySize : 0);
        put32(4, id);
        std::memcpy(entry + 8, local_mac().data(), 6);
        std::memcpy(entry + 14, info.peer_mac.data(), 6);
        put16(20, info.local_port);
        put16(22, info.peer_port);
        put32(24, static_cast<std::uint32_t>(info.send_pending));
        put32(28, listening ? 0 : static_cast<std::uint32_t>(info.waiting));
        put32(32, stat_state(info.state));
        memory.copy_in(address, entry);
    }
    memory.store32(count_address, n * kStatEntrySize);
    answer(context, name, 2, 0, std::to_string(n) + " sockets");
}

}  // namespace
}  // namespace adhoc_guest

void register_pdp(HleRegistrar& registrar) {
    using namespace adhoc_guest;
    registrar.add(kModule, "sceNetAdhocInit", &adhoc_init);
    registrar.add(kModule, "sceNetAdhocTerm", &adhoc_term);
    registrar.add(kModule, "sceNetAdhocPdpCreate", &pdp_create);
    registrar.add(kModule, "sceNetAdhocPdpDelete", &pdp_delete);
    registrar.add(kModule, "sceNetAdhocPdpSend", &pdp_send);
    registrar.add(kModule, "sceNetAdhocPdpRecv", &pdp_recv);
}

void register_ptp(HleRegistrar& registrar) {
    using namespace adhoc_guest;
    registrar.add(kModule, "sceNetAdhocPtpOpen", &ptp_open);
    registrar.add(kModule, "sceNetAdhocPtpConnect", &ptp_connect);
    registrar.add(kModule, "sceNetAdhocPtpListen", &ptp_listen);
    registrar.add(kModule, "sceNetAdhocPtpAccept", &ptp_accept);
    registrar.add(kModule, "sceNetAdhocPtpSend", &ptp_send);
    registrar.add(kModule, "sceNetAdhocPtpRecv", &ptp_recv);
    registrar.add(kModule, "sceNetAdhocPtpFlush", &ptp_flush);
    registrar.add(kModule, "sceNetAdhocPtpClose", &ptp_close);
    registrar.add(kModule, "sceNetAdhocGetPtpStat", &get_ptp_stat);
}

}  // namespace varnel
