// The console's ad hoc data library (sceNetAdhoc): datagram and stream sockets over the client.
// The library keeps the ids the game holds, checks the guest's arguments, moves bytes between
// guest memory and the client, and blocks the calling guest thread on the virtual clock where
// the console would.

#include <algorithm>
#include <cstddef>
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
// The bound is inclusive: a send of 10240 bytes passes and one of 10241 is answered with
// invalid_data_length.
constexpr std::uint64_t kMaxDatagram = 10240;

// The client's stream states.
constexpr std::uint32_t kListening = 1;
constexpr std::uint32_t kConnecting = 2;
constexpr std::uint32_t kEstablished = 3;
constexpr std::uint32_t kRefused = 4;
constexpr std::uint32_t kDisconnected = 5;

// The id the game holds is the client's handle itself. Only positive handles are ever recorded, so
// the cast to unsigned and back loses nothing, and callers check the id against the socket tables
// before they convert it.
int handle_of(std::uint32_t id) { return static_cast<int>(id); }

// Names the reason a stream in this state cannot serve a call. Any state other than refused or
// disconnected falls through to not_connected, so a send on a stream that is still connecting
// fails at once instead of waiting for the connection.
std::uint32_t stream_error(std::uint32_t state) {
    if (state == kRefused) return code::refused;
    if (state == kDisconnected) return code::disconnected;
    return code::not_connected;
}

bool is_datagram(const AdhocState& s, std::uint32_t id) {
    return s.datagram_sockets.count(id) != 0;
}
bool is_stream(const AdhocState& s, std::uint32_t id) { return s.stream_sockets.count(id) != 0; }
// Tells the kind of socket, not its state. The map's value is true for a listening socket and
// false for an opened or accepted one, so a stream that is still connecting, or has already been
// refused, passes here and callers must still look at ptp_info.
bool is_connected_stream(const AdhocState& s, std::uint32_t id) {
    const auto found = s.stream_sockets.find(id);
    return found != s.stream_sockets.end() && !found->second;
}

// The host bytes of a guest range, checked whole in 64 bits before anything is read or written;
// an unmapped range raises the guest-memory error instead of touching host memory.
std::uint8_t* guest_range(GuestPtr<std::uint8_t> start, std::uint64_t size) {
    // An empty range is accepted whatever its address, even null, and gives a null pointer.
    // Callers must therefore not touch the result when the size is 0.
    if (size == 0) return nullptr;
    std::uint8_t* bytes = start.memory().raw_pointer(start.address(), size);
    if (bytes == nullptr)
        throw quorvex::Error("Guest memory access outside PSP RAM/EDRAM at " +
                             hex32(start.address()));
    return bytes;
}

// Blocks the calling guest thread until the poll yields a result.
void block(Kernel& kernel, AllegrexContext& context, const char* name, unsigned count,
           std::uint32_t timeout, Poll poll) {
    // The count is the number of guest arguments to show, for example 7 for a datagram receive and
    // 3 for a connect. The timeout is in microseconds, so 1500000 is traced as 1500ms and anything
    // below 1000 as 0ms.
    if (adhoc::Client::tracing()) {
        std::string line = std::string(name) + "(" + format_args(context, count) + ") waits";
        if (timeout != 0) line += " up to " + std::to_string(timeout / 1000) + "ms";
        line += " ra=" + hex32(context.gpr[AllegrexContext::kRa]);
        trace_line(kernel, line);
    }
    // A timeout of 0 from the game means to wait without limit, so it becomes an empty limit
    // rather than a limit of zero length.
    const std::optional<std::uint64_t> limit =
        timeout != 0 ? std::optional<std::uint64_t>(timeout) : std::nullopt;
    // The name is kept as a bare pointer for as long as the poll can run, so callers must pass a
    // string that outlives the wait; they all pass literals.
    kernel.wait_host(context, limit,
                     [&kernel, name, poll = std::move(poll)](bool timed_out) -> Result {
                         // The poll also runs on the pass that reports the timeout, and may still
                         // succeed there: data that has arrived by then wins over the timeout.
                         // That is why note_timeout is called only when the result itself is a
                         // timeout code.
                         const Result result = poll(timed_out);
                         if (timed_out && result &&
                             (*result == code::timed_out || *result == code::kernel_wait_timeout))
                             adhoc::guest_link().note_timeout();
                         if (result && adhoc::Client::tracing())
                             trace_line(kernel, std::string(name) + " ends = " + hex32(*result) +
                                                    (timed_out ? " (timed out)" : ""));
                         return result;
                     });
}

// The last step of a poll that found nothing to do: an empty result keeps the guest thread
// waiting, and timed_out ends the wait once the limit has passed.
Result nothing_or_timeout(bool timed_out) {
    return timed_out ? Result(code::timed_out) : std::nullopt;
}

// --- library -------------------------------------------------------------------------------

HleAnswer sceNetAdhocInit(Kernel& kernel, AdhocState& s) {
    // A second start without a sceNetAdhocTerm between them is refused and leaves the open sockets
    // as they are.
    if (s.adhoc_ready) return {code::already_started};
    s.adhoc_ready = true;
    hook_events(kernel, s);
    return {0};
}

// Closes whatever the game left open. The handles must be closed before the tables are cleared,
// because the tables are the only record of them here. A thread still blocked on one of these
// sockets finds its id gone at its next poll and ends with invalid_socket. Calling this when the
// library is not started also answers 0.
HleAnswer sceNetAdhocTerm(AdhocState& s) {
    adhoc::GuestLink& link = adhoc::guest_link();
    for (const std::uint32_t id : s.datagram_sockets) link.pdp_close(handle_of(id));
    for (const auto& [id, listening] : s.stream_sockets) link.ptp_close(handle_of(id));
    s.datagram_sockets.clear();
    s.stream_sockets.clear();
    s.adhoc_ready = false;
    return {0};
}

// --- datagrams -----------------------------------------------------------------------------

HleAnswer sceNetAdhocPdpCreate(GuestPtr<adhoc::Mac> mac_in, std::uint32_t port,
                               std::uint32_t buffer_size, std::uint32_t, AdhocState& s) {
    // The order of the checks decides which error the game sees when several arguments are bad:
    // library state first, then the null address, then the buffer size, and the address value
    // last.
    if (!s.adhoc_ready) return {code::not_started};
    if (mac_in.null()) return {code::invalid_address};
    if (buffer_size == 0) return {code::invalid_buffer_length};
    const adhoc::Mac mac = mac_in.load();
    // A socket can be bound only to this console's own address, so the game must pass the same
    // address that local_mac gives.
    if (mac != local_mac()) return {code::invalid_address, adhoc::format_mac(mac) + " is not ours"};
    // Only the low 16 bits of the port word count: 0x12345 opens port 0x2345.
    const int handle = adhoc::guest_link().pdp_open(static_cast<std::uint16_t>(port), buffer_size);
    if (handle <= 0) return {code::socket_unavailable};
    // Recording the handle is what makes the id valid for the other datagram calls and lets
    // sceNetAdhocTerm close it.
    s.datagram_sockets.insert(static_cast<std::uint32_t>(handle));
    return {static_cast<std::uint32_t>(handle)};
}

// Erasing the id also ends a receive that another guest thread has blocked on this socket, since
// its poll looks the id up again each time.
HleAnswer sceNetAdhocPdpDelete(std::uint32_t id, std::uint32_t, AdhocState& s) {
    if (!is_datagram(s, id)) return {code::invalid_socket};
    adhoc::guest_link().pdp_close(handle_of(id));
    s.datagram_sockets.erase(id);
    return {0};
}

HleAnswer sceNetAdhocPdpSend(std::uint32_t id, GuestPtr<adhoc::Mac> mac_in, std::uint32_t port,
                             GuestPtr<std::uint8_t> data, std::uint32_t length, std::uint32_t,
                             std::uint32_t, AdhocState& s) {
    if (!is_datagram(s, id)) return {code::invalid_socket};
    if (mac_in.null()) return {code::invalid_address};
    // An empty datagram is allowed, and its data pointer may then be null. A null pointer with a
    // nonzero length is reported as a bad length, not as a bad address.
    if (length > kMaxDatagram || (length != 0 && data.null())) return {code::invalid_data_length};
    const adhoc::Mac mac = mac_in.load();
    const std::uint8_t* bytes = guest_range(data, length);
    // The client reports no outcome for a datagram, so the game gets 0 once the arguments are
    // good, whether or not the datagram reaches anyone. With length 0 the bytes pointer is null.
    adhoc::guest_link().pdp_send(handle_of(id), mac, static_cast<std::uint16_t>(port), bytes,
                                 length);
    // The trace text only while tracing: a send is on the game's per-frame path.
    return {0, adhoc::Client::tracing() ? "to " + adhoc::format_mac(mac) : std::string()};
}

// The arguments of one receive, kept by value so that the blocking poll can repeat the same
// attempt later. The length word is read as the room in the buffer and written back as the size.
// The sender's address and port may be null and are then not reported; the buffer and length may
// not.
struct PdpReceive {
    std::uint32_t id;
    GuestPtr<adhoc::Mac> mac;
    GuestPtr<std::uint16_t> port;
    GuestPtr<std::uint8_t> buffer;
    GuestPtr<std::uint32_t> length;
};

// One attempt to take a datagram. An empty result means nothing is waiting; a present one ends the
// call, even when its value is 0, because callers test for presence and not for the value.
Result try_receive_datagram(const PdpReceive& call) {
    adhoc::GuestLink& link = adhoc::guest_link();
    const std::optional<std::uint64_t> size = link.pdp_peek(handle_of(call.id));
    if (!size) return std::nullopt;
    // Looking at the size first leaves a datagram that does not fit with the client. With 300
    // bytes waiting and room for 100, the length word becomes 300 and the game gets
    // datagram_too_large; a second call with room for 300 can then take it.
    if (call.length.load() < *size) {
        call.length.store(static_cast<std::uint32_t>(*size));
        return code::datagram_too_large;
    }
    // The room is known to hold it: check the guest range before taking the datagram.
    std::uint8_t* destination = guest_range(call.buffer, *size);
    const std::optional<adhoc::Datagram> datagram = link.pdp_receive(handle_of(call.id));
    // A datagram seen by the peek but no longer there is treated as nothing waiting, so a blocking
    // call goes on waiting.
    if (!datagram) return std::nullopt;
    // The guest range was checked for the peeked size only, so the copy must never exceed it,
    // whatever size the datagram taken has.
    const std::uint64_t copied = std::min<std::uint64_t>(datagram->data.size(), *size);
    // For an empty datagram the destination is null, so the copy is skipped. The call still
    // succeeds, with length 0 and the sender filled in.
    if (copied != 0) std::copy_n(datagram->data.data(), copied, destination);
    call.length.store(static_cast<std::uint32_t>(copied));
    if (call.mac) call.mac.store(datagram->mac);
    if (call.port) call.port.store(datagram->port);
    return 0u;
}

void sceNetAdhocPdpRecv(Kernel& kernel, AllegrexContext& context, std::uint32_t id,
                        GuestPtr<adhoc::Mac> mac, GuestPtr<std::uint16_t> port,
                        GuestPtr<std::uint8_t> buffer, GuestPtr<std::uint32_t> length,
                        std::uint32_t timeout, bool nonblocking, AdhocState& s) {
    const char* name = "sceNetAdhocPdpRecv";
    const PdpReceive call{id, mac, port, buffer, length};
    if (!is_datagram(s, call.id)) return answer(kernel, context, name, 7, code::invalid_socket);
    if (call.buffer.null() || call.length.null())
        return answer(kernel, context, name, 7, code::invalid_argument);
    // The attempt comes before the nonblocking test so that a nonblocking call also gets a
    // datagram that is already waiting; would_block means the attempt found none.
    if (const Result result = try_receive_datagram(call))
        return answer(kernel, context, name, 7, *result);
    if (nonblocking) return answer(kernel, context, name, 7, code::would_block);
    block(kernel, context, name, 7, timeout, [&kernel, call](bool timed_out) -> Result {
        // Another guest thread may have deleted the socket or ended the library during the wait,
        // so the state is fetched and the id checked afresh before the client is asked about it.
        if (!is_datagram(adhoc_state(kernel), call.id)) return code::invalid_socket;
        if (const Result result = try_receive_datagram(call)) return result;
        return nothing_or_timeout(timed_out);
    });
}

// --- streams -------------------------------------------------------------------------------

HleAnswer sceNetAdhocPtpOpen(GuestPtr<adhoc::Mac> source_in, std::uint32_t source_port,
                             GuestPtr<adhoc::Mac> destination_in, std::uint32_t destination_port,
                             std::uint32_t buffer_size, std::uint32_t retry_interval,
                             std::uint32_t retry_count, std::uint32_t, AdhocState& s) {
    if (!s.adhoc_ready) return {code::not_started};
    if (source_in.null() || destination_in.null()) return {code::invalid_address};
    const adhoc::Mac source = source_in.load();
    const adhoc::Mac destination = destination_in.load();
    // The source must be this console and the destination must be a single other one: a stream to
    // the broadcast address or to ourselves is refused before the client is asked.
    if (source != local_mac() || destination == adhoc::broadcast_mac || destination == local_mac())
        return {code::invalid_address};
    if (buffer_size == 0) return {code::invalid_buffer_length};
    const int handle = adhoc::guest_link().ptp_open(
        static_cast<std::uint16_t>(source_port), destination,
        static_cast<std::uint16_t>(destination_port), buffer_size, retry_interval, retry_count);
    if (handle <= 0) return {code::socket_unavailable};
    // False marks a stream that carries data. It enters the table while its connection may still
    // be under way; sceNetAdhocPtpConnect is how the game waits for the outcome.
    s.stream_sockets[static_cast<std::uint32_t>(handle)] = false;
    return {static_cast<std::uint32_t>(handle), "to " + adhoc::format_mac(destination)};
}

HleAnswer sceNetAdhocPtpListen(GuestPtr<adhoc::Mac> source, std::uint32_t port,
                               std::uint32_t buffer_size, std::uint32_t, std::uint32_t,
                               std::uint32_t backlog_in, std::uint32_t, AdhocState& s) {
    if (!s.adhoc_ready) return {code::not_started};
    // The null test must stay first, since it keeps the load from running on a null pointer. Both
    // cases give the same error.
    if (source.null() || source.load() != local_mac()) return {code::invalid_address};
    if (buffer_size == 0) return {code::invalid_buffer_length};
    // A backlog of 0 is raised to 1, so that the client is never asked for a listener with no room
    // for a pending connection.
    const std::uint32_t backlog = backlog_in != 0 ? backlog_in : 1;
    const int handle =
        adhoc::guest_link().ptp_listen(static_cast<std::uint16_t>(port), buffer_size, backlog);
    if (handle <= 0) return {code::socket_unavailable};
    // True marks a listening socket: accept requires it, while connect, send, receive and flush
    // reject it with invalid_socket.
    s.stream_sockets[static_cast<std::uint32_t>(handle)] = true;
    return {static_cast<std::uint32_t>(handle)};
}

// Only the connecting state keeps the wait going. An established stream ends it with 0, and a
// refused or disconnected one ends it at once with its own error, without using up the timeout.
Result connect_poll(Kernel& kernel, std::uint32_t id, bool timed_out) {
    if (!is_connected_stream(adhoc_state(kernel), id)) return code::invalid_socket;
    const std::uint32_t state = adhoc::guest_link().ptp_info(handle_of(id)).state;
    if (state == kConnecting) return nothing_or_timeout(timed_out);
    if (state == kEstablished) return 0u;
    return stream_error(state);
}

// Does not start a connection: sceNetAdhocPtpOpen has already asked the client for it, and this
// call only watches the stream's state. Calling it again on an established stream answers 0.
void sceNetAdhocPtpConnect(Kernel& kernel, AllegrexContext& context, std::uint32_t id,
                           std::uint32_t timeout, bool nonblocking, AdhocState& s) {
    const char* name = "sceNetAdhocPtpConnect";
    if (!is_connected_stream(s, id)) return answer(kernel, context, name, 3, code::invalid_socket);
    const std::uint32_t state = adhoc::guest_link().ptp_info(handle_of(id)).state;
    if (state == kEstablished) return answer(kernel, context, name, 3, 0);
    if (state != kConnecting) return answer(kernel, context, name, 3, stream_error(state));
    if (nonblocking) return answer(kernel, context, name, 3, code::would_block);
    block(kernel, context, name, 3, timeout,
          [&kernel, id](bool timed_out) { return connect_poll(kernel, id, timed_out); });
}

struct Accept {
    std::uint32_t id;
    GuestPtr<adhoc::Mac> mac;
    GuestPtr<std::uint16_t> port;
};

// A handle of 0 or below means no connection is pending. Otherwise the new stream gets its own
// entry, marked as carrying data, and the listening socket stays open for further accepts. The
// result is the new id, so success here is a positive number and not 0.
Result try_accept(AdhocState& s, const Accept& call, bool timed_out) {
    adhoc::GuestLink& link = adhoc::guest_link();
    const int handle = link.ptp_accept(handle_of(call.id));
    if (handle <= 0) return nothing_or_timeout(timed_out);
    const adhoc::StreamInfo info = link.ptp_info(handle);
    s.stream_sockets[static_cast<std::uint32_t>(handle)] = false;
    if (call.mac) call.mac.store(info.peer_mac);
    if (call.port) call.port.store(info.peer_port);
    return static_cast<std::uint32_t>(handle);
}

void sceNetAdhocPtpAccept(Kernel& kernel, AllegrexContext& context, std::uint32_t id,
                          GuestPtr<adhoc::Mac> mac, GuestPtr<std::uint16_t> port,
                          std::uint32_t timeout, bool nonblocking, AdhocState& s) {
    const char* name = "sceNetAdhocPtpAccept";
    const Accept call{id, mac, port};
    const auto found = s.stream_sockets.find(call.id);
    if (found == s.stream_sockets.end())
        return answer(kernel, context, name, 5, code::invalid_socket);
    // An id that exists but does not listen gets its own error, which is why the table is searched
    // directly here instead of through is_connected_stream.
    if (!found->second) return answer(kernel, context, name, 5, code::not_listening);
    if (const Result result = try_accept(s, call, false))
        return answer(kernel, context, name, 5, *result);
    if (nonblocking) return answer(kernel, context, name, 5, code::would_block);
    block(kernel, context, name, 5, timeout, [&kernel, call](bool timed_out) -> Result {
        AdhocState& now = adhoc_state(kernel);
        if (!is_stream(now, call.id)) return code::invalid_socket;
        return try_accept(now, call, timed_out);
    });
}

// The arguments of one stream send or receive. The length word goes both ways: the game's count on
// entry, the number of bytes actually moved on success.
struct Transfer {
    std::uint32_t id;
    GuestPtr<std::uint8_t> data;
    GuestPtr<std::uint32_t> length;
};

// One attempt to queue bytes, which may take only part of them. With a buffer of 8192, 8000 bytes
// queued and a count of 500, n is 192; if the client takes them all, the length word becomes 192
// and the call succeeds. The game must send the remaining 308 itself.
Result try_send_stream(const Transfer& call) {
    adhoc::GuestLink& link = adhoc::guest_link();
    const adhoc::StreamInfo info = link.ptp_info(handle_of(call.id));
    // The state is checked before the count, so even an empty send on a stream that is not
    // established reports an error.
    if (info.state != kEstablished) return stream_error(info.state);
    const std::uint32_t count = call.length.load();
    if (count == 0) return 0u;
    // A full buffer means waiting for room. The test also keeps the unsigned subtraction below
    // from wrapping round.
    if (info.send_queued >= info.buffer_size) return std::nullopt;
    // The guest's count and buffer size alone bound n: no host copy is sized by it, and the
    // whole range is checked before the client reads it.
    const std::uint64_t n = std::min<std::uint64_t>(count, info.buffer_size - info.send_queued);
    const std::uint8_t* bytes = guest_range(call.data, n);
    const std::uint64_t taken = link.ptp_send(handle_of(call.id), bytes, n);
    // When the client takes nothing the length word is left alone, because the next poll reads the
    // game's count from it again.
    if (taken == 0) return std::nullopt;
    call.length.store(static_cast<std::uint32_t>(taken));
    return 0u;
}

// Waiting bytes are handed over before the state is considered. A stream that ended with 10 bytes
// left still delivers them: with room for 4 the first call gets 4, and the stream's error appears
// only once nothing is waiting.
Result try_receive_stream(const Transfer& call) {
    adhoc::GuestLink& link = adhoc::guest_link();
    const adhoc::StreamInfo info = link.ptp_info(handle_of(call.id));
    const std::uint32_t room = call.length.load();
    if (info.waiting != 0) {
        // With bytes waiting but no room, n is 0: nothing is taken from the client, the length
        // word becomes 0 and the call succeeds at once instead of blocking.
        const std::uint64_t n = std::min<std::uint64_t>(info.waiting, room);
        std::uint8_t* destination = guest_range(call.data, n);
        const std::uint64_t copied =
            n != 0 ? link.ptp_receive(handle_of(call.id), destination, n) : 0;
        call.length.store(static_cast<std::uint32_t>(copied));
        return 0u;
    }
    // Nothing waiting on an established stream is the only case that waits; in any other state the
    // call ends with an error.
    if (info.state == kEstablished) return std::nullopt;
    return stream_error(info.state);
}

using TransferStep = Result (*)(const Transfer&);

// The common course of stream send and receive: check the arguments, try the step once, then
// answer would_block or repeat the step until it gives a result or the time runs out. The step
// alone decides what counts as finished.
void stream_transfer(Kernel& kernel, AllegrexContext& context, const char* name,
                     const Transfer& call, std::uint32_t timeout, bool nonblocking,
                     const AdhocState& s, TransferStep step, bool receiving) {
    if (!is_connected_stream(s, call.id))
        return answer(kernel, context, name, 5, code::invalid_socket);
    if (call.data.null() || call.length.null())
        return answer(kernel, context, name, 5, code::invalid_argument);
    // The count must be read before the step runs, because a successful step overwrites the same
    // word with the number of bytes moved.
    const std::uint32_t asked = call.length.load();
    const auto text = [call, asked, receiving] {
        const std::string stored = std::to_string(call.length.load());
        return receiving ? "asked " + std::to_string(asked) + " got " + stored : "len " + stored;
    };
    if (const Result result = step(call)) {
        const bool traced = *result == 0 && adhoc::Client::tracing();
        return answer(kernel, context, name, 5, *result, traced ? text() : std::string());
    }
    if (nonblocking) return answer(kernel, context, name, 5, code::would_block);
    // The call is captured by value because the callers pass a temporary that ends with their own
    // statement.
    block(kernel, context, name, 5, timeout, [&kernel, call, step](bool timed_out) -> Result {
        if (!is_connected_stream(adhoc_state(kernel), call.id)) return code::invalid_socket;
        if (const Result result = step(call)) return result;
        return nothing_or_timeout(timed_out);
    });
}

void sceNetAdhocPtpSend(Kernel& kernel, AllegrexContext& context, std::uint32_t id,
                        GuestPtr<std::uint8_t> data, GuestPtr<std::uint32_t> length,
                        std::uint32_t timeout, bool nonblocking, AdhocState& s) {
    stream_transfer(kernel, context, "sceNetAdhocPtpSend", Transfer{id, data, length}, timeout,
                    nonblocking, s, &try_send_stream, false);
}

void sceNetAdhocPtpRecv(Kernel& kernel, AllegrexContext& context, std::uint32_t id,
                        GuestPtr<std::uint8_t> data, GuestPtr<std::uint32_t> length,
                        std::uint32_t timeout, bool nonblocking, AdhocState& s) {
    stream_transfer(kernel, context, "sceNetAdhocPtpRecv", Transfer{id, data, length}, timeout,
                    nonblocking, s, &try_receive_stream, true);
}

// The stream is flushed when the client reports no bytes queued to send. If the stream leaves the
// established state first, the flush ends with that state's error, even with bytes still queued.
Result flush_poll(Kernel& kernel, std::uint32_t id, bool timed_out) {
    if (!is_connected_stream(adhoc_state(kernel), id)) return code::invalid_socket;
    const adhoc::StreamInfo info = adhoc::guest_link().ptp_info(handle_of(id));
    if (info.state != kEstablished) return stream_error(info.state);
    if (info.send_queued == 0) return 0u;
    return nothing_or_timeout(timed_out);
}

void sceNetAdhocPtpFlush(Kernel& kernel, AllegrexContext& context, std::uint32_t id,
                         std::uint32_t timeout, bool nonblocking, AdhocState& s) {
    const char* name = "sceNetAdhocPtpFlush";
    if (!is_connected_stream(s, id)) return answer(kernel, context, name, 3, code::invalid_socket);
    // Passing false for the timeout makes an empty result mean only that bytes are still queued,
    // so the same check serves the first look and the later polls.
    if (const Result result = flush_poll(kernel, id, false))
        return answer(kernel, context, name, 3, *result);
    if (nonblocking) return answer(kernel, context, name, 3, code::would_block);
    block(kernel, context, name, 3, timeout,
          [&kernel, id](bool timed_out) { return flush_poll(kernel, id, timed_out); });
}

// Takes listening and data-carrying sockets alike. Closing a listener leaves the entries of the
// streams accepted from it in the table; each needs its own close.
HleAnswer sceNetAdhocPtpClose(std::uint32_t id, std::uint32_t, AdhocState& s) {
    if (!is_stream(s, id)) return {code::invalid_socket};
    adhoc::guest_link().ptp_close(handle_of(id));
    s.stream_sockets.erase(id);
    return {0};
}

// One entry of the stream list.
struct PtpStatEntry {
    // The guest address of the following entry, or 0 in the last one, so the game can walk the
    // array as a linked list.
    std::uint32_t next;
    std::uint32_t id;
    unsigned char local_mac[6];
    unsigned char peer_mac[6];
    std::uint16_t local_port;
    std::uint16_t peer_port;
    std::uint32_t sent;
    std::uint32_t received;
    std::uint32_t state;
};
// The entry is copied to guest memory as it stands, so its layout must not shift. Two words and
// two 6-byte addresses put local_port at 20, the ports end at 24, and three more words make 36
// with no padding.
static_assert(sizeof(PtpStatEntry) == 36);
static_assert(offsetof(PtpStatEntry, local_port) == 20 && offsetof(PtpStatEntry, state) == 32);

// The numbers the game sees differ from the client's: established is 3 in the client but 4 here,
// and refused and disconnected streams both show as 0.
std::uint32_t stat_state(std::uint32_t state) {
    if (state == kListening) return 1;
    if (state == kConnecting) return 2;
    if (state == kEstablished) return 4;
    return 0;
}

HleAnswer sceNetAdhocGetPtpStat(GuestPtr<std::uint32_t> size, GuestPtr<PtpStatEntry> buffer,
                                AdhocState& s) {
    constexpr auto kEntrySize = static_cast<std::uint32_t>(sizeof(PtpStatEntry));
    if (size.null()) return {code::invalid_argument};
    const auto& streams = s.stream_sockets;
    // Without a buffer the call only reports the bytes needed for the whole list: three streams
    // give 108.
    if (buffer.null()) {
        size.store(static_cast<std::uint32_t>(streams.size()) * kEntrySize);
        return {0};
    }
    // Only whole entries are written. A size of 100 holds two entries of 36 bytes, so of three
    // streams the first two are listed and the size word becomes 72.
    const std::uint32_t capacity = size.load() / kEntrySize;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(streams.size(), capacity));
    adhoc::GuestLink& link = adhoc::guest_link();
    std::uint32_t i = 0;
    // The loop is bounded by i alone. This cannot run past the end of the map, because n is at
    // most the number of streams.
    for (auto it = streams.begin(); i < n; ++it, ++i) {
        const auto& [id, listening] = *it;
        const adhoc::StreamInfo info = link.ptp_info(handle_of(id));
        PtpStatEntry entry{};
        // The link depends on n, the number of entries written, and not on the number of streams,
        // so a shortened list still ends in 0. For three entries at 0x1000 the links are 0x1024,
        // 0x1048 and 0.
        entry.next = i + 1 < n ? buffer.at(i + 1).address() : 0;
        entry.id = id;
        std::memcpy(entry.local_mac, local_mac().data(), 6);
        std::memcpy(entry.peer_mac, info.peer_mac.data(), 6);
        entry.local_port = info.local_port;
        entry.peer_port = info.peer_port;
        entry.sent = static_cast<std::uint32_t>(info.send_pending);
        entry.received = listening ? 0 : static_cast<std::uint32_t>(info.waiting);
        entry.state = stat_state(info.state);
        buffer.at(i).store(entry);
    }
    size.store(n * kEntrySize);
    return {0, std::to_string(n) + " sockets"};
}

}  // namespace
}  // namespace adhoc_guest

// Binds the library's start and end along with the datagram calls. The stream calls depend on them
// too, since opening or listening fails until sceNetAdhocInit has run.
void register_pdp(HleRegistrar& registrar) {
    using namespace adhoc_guest;
    const TracedModule traced(registrar, kModule);
    registrar.add<&sceNetAdhocInit>(kModule, "sceNetAdhocInit");
    registrar.add<&sceNetAdhocTerm>(kModule, "sceNetAdhocTerm");
    registrar.add<&sceNetAdhocPdpCreate>(kModule, "sceNetAdhocPdpCreate");
    registrar.add<&sceNetAdhocPdpDelete>(kModule, "sceNetAdhocPdpDelete");
    registrar.add<&sceNetAdhocPdpSend>(kModule, "sceNetAdhocPdpSend");
    registrar.add<&sceNetAdhocPdpRecv>(kModule, "sceNetAdhocPdpRecv");
}

// Adds the stream functions under the same guest module name as register_pdp.
void register_ptp(HleRegistrar& registrar) {
    using namespace adhoc_guest;
    const TracedModule traced(registrar, kModule);
    registrar.add<&sceNetAdhocPtpOpen>(kModule, "sceNetAdhocPtpOpen");
    registrar.add<&sceNetAdhocPtpConnect>(kModule, "sceNetAdhocPtpConnect");
    registrar.add<&sceNetAdhocPtpListen>(kModule, "sceNetAdhocPtpListen");
    registrar.add<&sceNetAdhocPtpAccept>(kModule, "sceNetAdhocPtpAccept");
    registrar.add<&sceNetAdhocPtpSend>(kModule, "sceNetAdhocPtpSend");
    registrar.add<&sceNetAdhocPtpRecv>(kModule, "sceNetAdhocPtpRecv");
    registrar.add<&sceNetAdhocPtpFlush>(kModule, "sceNetAdhocPtpFlush");
    registrar.add<&sceNetAdhocPtpClose>(kModule, "sceNetAdhocPtpClose");
    registrar.add<&sceNetAdhocGetPtpStat>(kModule, "sceNetAdhocGetPtpStat");
}

}  // namespace varnel
