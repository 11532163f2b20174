/*
 * Runs guest network calls against a client that exists only in memory. A test's call() looks up
 * the NID, fills the argument registers and enters the bound service, which talks to FakeLink; the
 * answer comes back in v0 and in guest memory. FakeLink records what it is asked and answers from
 * public fields that the test sets. Client events reach the guest when a service takes them, for
 * example after vblank(), and handler calls then wait in the kernel until delivered() empties the
 * queue. The settings and the link pointer are shared by the whole process, so the constructor
 * sets them and the destructor detaches the link.
 */
#pragma once
// A guest system with the ad hoc and offline network services bound from the real NID table,
// over a scripted client link: tests set up the client's state directly and call the guest
// functions by name with their argument registers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "adhoc/guest_link.h"
#include "adhoc/guest_services.h"
#include "adhoc/guest_state.h"
#include "adhoc/log.h"
#include "adhoc/net_offline.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "runtime/nid_registry.h"
#include "settings/settings.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace adhoc_guest_test {

namespace adhoc = varnel::adhoc;
using quorvex::AllegrexContext;

// Two different addresses, both starting with 0x02, the mark of a locally administered unicast
// address.
inline constexpr adhoc::Mac kOurMac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
inline constexpr adhoc::Mac kPeerMac{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

struct FakeStream {
    // Its waiting count is overwritten by ptp_info(), so a test fills the string below and not the
    // number.
    adhoc::StreamInfo info;
    std::string waiting;  // received bytes not yet taken
    std::string sent;
    std::uint64_t accept_limit = ~0ull;  // most bytes one ptp_send takes
};

// Requests are recorded and have no further effect: join() neither sets joining or grouped nor
// produces an event. A test plays the server's part by changing these fields itself.
class FakeLink final : public adhoc::GuestLink {
public:
    std::vector<adhoc::Identity> starts;
    std::vector<std::string> joins;
    int stops = 0, leaves = 0, scans = 0, timeouts = 0;
    std::vector<adhoc::GroupInfo> groups;
    std::vector<adhoc::Peer> members;
    bool grouped = false;
    bool joining = false;
    adhoc::ServerState state = adhoc::ServerState::off;
    std::vector<adhoc::CtlEvent> events;

    // One counter serves datagram sockets and streams, so a handle is unique across both and an
    // entry in closed is unambiguous. It starts at 1 because 0 means refused, or nothing to
    // accept.
    int next_handle = 1;
    bool refuse = false;
    // Keyed by handle. A test puts datagrams here to let them arrive.
    std::map<int, std::deque<adhoc::Datagram>> inbox;
    struct Sent {
        int handle;
        adhoc::Mac mac;
        std::uint16_t port;
        std::string data;
    };
    std::vector<Sent> sent;
    std::vector<int> closed;
    std::map<int, FakeStream> streams;
    std::map<int, std::deque<int>> pending_accepts;
    std::uint64_t last_backlog = 0;

    void start(const adhoc::Identity& identity) override { starts.push_back(identity); }
    void stop() override { ++stops; }
    void join(const std::string& group) override { joins.push_back(group); }
    void leave() override { ++leaves; }
    void scan() override { ++scans; }
    std::vector<adhoc::GroupInfo> scan_results() override { return groups; }
    std::vector<adhoc::Peer> peers() override { return members; }
    bool in_group() override { return grouped; }
    adhoc::ServerState server_state() override { return state; }
    // Empties the list while returning it, so each event is handed over once.
    std::vector<adhoc::CtlEvent> take_events() override { return std::exchange(events, {}); }
    void note_timeout() override { ++timeouts; }
    bool joining_or_rejoining() override { return joining; }

    int pdp_open(std::uint16_t, std::uint64_t) override { return refuse ? 0 : next_handle++; }
    void pdp_close(int handle) override { closed.push_back(handle); }
    void pdp_send(int handle, const adhoc::Mac& mac, std::uint16_t port, const void* data,
                  std::uint64_t length) override {
        // Copies the bytes with their length, since the guest may reuse its buffer and the data
        // may contain zeros.
        sent.push_back({handle, mac, port, std::string(static_cast<const char*>(data), length)});
    }
    // No value means that nothing is waiting, while 0 means an empty datagram is. Indexing creates
    // a queue for an unknown handle, so asking about one answers "nothing".
    std::optional<std::uint64_t> pdp_peek(int handle) override {
        auto& queue = inbox[handle];
        if (queue.empty()) return std::nullopt;
        return queue.front().data.size();
    }
    std::optional<adhoc::Datagram> pdp_receive(int handle) override {
        auto& queue = inbox[handle];
        if (queue.empty()) return std::nullopt;
        // Copied before pop_front(), which destroys the element the queue's front refers to.
        adhoc::Datagram datagram = queue.front();
        queue.pop_front();
        return datagram;
    }

    int ptp_open(std::uint16_t local_port, const adhoc::Mac& peer_mac, std::uint16_t peer_port,
                 std::uint64_t buffer_size, std::uint64_t, std::uint32_t) override {
        if (refuse) return 0;
        FakeStream& stream = streams[next_handle];
        // The stream stays in state 2 until the test changes it; no connection completes by
        // itself.
        stream.info.state = 2;
        stream.info.local_port = local_port;
        stream.info.peer_mac = peer_mac;
        stream.info.peer_port = peer_port;
        stream.info.buffer_size = buffer_size;
        return next_handle++;
    }
    // Listening streams are kept in state 1. The backlog is not part of the stream's info, so the
    // last one is kept separately for tests to check.
    int ptp_listen(std::uint16_t port, std::uint64_t buffer_size, std::uint64_t backlog) override {
        if (refuse) return 0;
        last_backlog = backlog;
        FakeStream& stream = streams[next_handle];
        stream.info.state = 1;
        stream.info.local_port = port;
        stream.info.buffer_size = buffer_size;
        return next_handle++;
    }
    int ptp_accept(int listening) override {
        // Connections are handed out in the order incoming() queued them, and an empty queue
        // answers 0.
        auto& queue = pending_accepts[listening];
        if (queue.empty()) return 0;
        const int handle = queue.front();
        queue.pop_front();
        return handle;
    }
    adhoc::StreamInfo ptp_info(int handle) override {
        FakeStream& stream = streams[handle];
        stream.info.waiting = stream.waiting.size();
        return stream.info;
    }
    std::uint64_t ptp_send(int handle, const void* data, std::uint64_t length) override {
        FakeStream& stream = streams[handle];
        // Lets a test force a partial send: with a limit of 3, a send of 10 bytes stores 3 and
        // returns 3, and the caller must keep the other 7.
        const std::uint64_t taken = std::min(length, stream.accept_limit);
        stream.sent.append(static_cast<const char*>(data), taken);
        return taken;
    }
    std::uint64_t ptp_receive(int handle, void* destination, std::uint64_t capacity) override {
        FakeStream& stream = streams[handle];
        // Takes what is there up to the capacity and leaves the rest: with "HELLO" waiting and
        // room for 3, "HEL" is copied and "LO" stays.
        const std::uint64_t n = std::min<std::uint64_t>(capacity, stream.waiting.size());
        std::memcpy(destination, stream.waiting.data(), n);
        stream.waiting.erase(0, n);
        return n;
    }
    void ptp_close(int handle) override { closed.push_back(handle); }

    // An established stream made by the far side, handed out by the next accept.
    int incoming(int listening, const adhoc::Mac& peer, std::uint16_t port) {
        // State 3 from the start, unlike a stream from ptp_open(). The handle is returned so that
        // the test can fill the stream's waiting bytes before or after it is accepted.
        FakeStream& stream = streams[next_handle];
        stream.info.state = 3;
        stream.info.peer_mac = peer;
        stream.info.peer_port = port;
        pending_accepts[listening].push_back(next_handle);
        return next_handle++;
    }
};

class GuestAdhocTest : public varnel::testing::KernelTest {
protected:
    static constexpr std::uint32_t kData = 0x09000000;  // scratch guest memory for arguments

    GuestAdhocTest() {
        // The names must be in the table before the services bind, because a missing required name
        // throws.
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        // One object for the whole process: ad hoc play and the server are set back here in case
        // an earlier test turned them on.
        varnel::settings::Settings& user = varnel::settings::current();
        user.mac = adhoc::format_mac(kOurMac);
        user.adhoc = false;
        user.server.clear();
        user.nickname = "Hunter";
        varnel::adhoc_guest::forget_local_mac();
        registrar.emplace(runtime);
        varnel::register_net_offline(*registrar);
        varnel::register_adhoc(*registrar);
        adhoc::set_guest_link(&link);
        boot();
        // Handler calls stay queued for delivered() instead of starting on the live context.
        kernel.set_interrupts_enabled(false);
    }
    // The link is a member and dies with the fixture, so the global pointer is cleared first.
    ~GuestAdhocTest() override { adhoc::set_guest_link(nullptr); }

    // To be called before the guest's Init, which passes the server on to the link.
    static void server_on() {
        varnel::settings::current().adhoc = true;
        varnel::settings::current().server = "192.0.2.7";
    }

    std::uint32_t nid_of(std::string_view module, std::string_view name) {
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            if (module == row.module && name == row.name) return row.nid;
        ADD_FAILURE() << "no NID for " << name;
        return 0;
    }

    // Calls the guest function with a0 upwards set; v0 of the calling thread after the call.
    std::uint32_t call(std::string_view module, std::string_view name,
                       std::initializer_list<std::uint32_t> arguments = {}) {
        AllegrexContext& context = cpu();
        unsigned index = 0;
        // Arguments a test leaves out are zero and not leftovers of the previous call. There is
        // room for eight.
        for (unsigned i = 0; i < 8; ++i) context.gpr[AllegrexContext::kA0 + i] = 0;
        for (const std::uint32_t value : arguments)
            context.gpr[AllegrexContext::kA0 + index++] = value;
        // A function that forgets to set its answer shows up as this value and not as the last
        // call's result.
        context.gpr[AllegrexContext::kV0] = 0xDEADBEEF;
        runtime.invoke_import(module, nid_of(module, name), context);
        return context.gpr[AllegrexContext::kV0];
    }
    std::uint32_t ctl(std::string_view name, std::initializer_list<std::uint32_t> arguments = {}) {
        return call("sceNetAdhocctl", name, arguments);
    }
    std::uint32_t net(std::string_view name, std::initializer_list<std::uint32_t> arguments = {}) {
        return call("sceNetAdhoc", name, arguments);
    }

    quorvex::GuestMemory& memory() { return runtime.memory(); }
    // Writes one byte more than the text, the terminator. Eight characters at offset 8 therefore
    // also change offset 16.
    void put_text(std::uint32_t address, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            memory().store8(address + static_cast<std::uint32_t>(i),
                            static_cast<std::uint8_t>(text[i]));
        memory().store8(address + static_cast<std::uint32_t>(text.size()), 0);
    }
    void put_mac(std::uint32_t address, const adhoc::Mac& mac) {
        for (int i = 0; i < 6; ++i) memory().store8(address + i, mac[i]);
    }
    adhoc::Mac get_mac(std::uint32_t address) {
        adhoc::Mac mac{};
        for (int i = 0; i < 6; ++i) mac[i] = memory().load8(address + i);
        return mac;
    }
    // The limit matters for fields that are full to the last byte and have no terminator.
    std::string get_text(std::uint32_t address, std::uint32_t max) {
        return varnel::read_cstring(memory(), address, max);
    }

    // A queued handler call: handler address and a0-a3.
    struct Delivered {
        // Tests build these by position, so the order of the fields must stay as it is.
        std::uint32_t handler, event, error, argument, a3;
        friend bool operator==(const Delivered&, const Delivered&) = default;
    };
    // Takes the queued calls out one by one without running any handler. Each is loaded into a
    // scratch context, so the calling thread's registers stay untouched. Returning through the
    // stub ends the call so that the next can begin. The queue is empty afterwards: a second
    // delivered() shows only what came since.
    std::vector<Delivered> delivered() {
        std::vector<Delivered> out;
        AllegrexContext scratch;
        while (kernel.begin_pending_interrupt(scratch)) {
            out.push_back({scratch.pc, scratch.gpr[AllegrexContext::kA0],
                           scratch.gpr[AllegrexContext::kA1], scratch.gpr[AllegrexContext::kA2],
                           scratch.gpr[AllegrexContext::kA3]});
            kernel.interrupt_return_stub(scratch);
        }
        return out;
    }

    // Ad hoc log lines from the mark on, without their time stamps.
    void adhoc_test_log_mark() { log_mark = adhoc::log_lines().size(); }
    // Compares the whole line after the 13 characters of the stamp. Shorter lines are skipped, as
    // substr() throws when it starts past the end.
    bool logged(const std::string& text) const {
        const std::vector<std::string> lines = adhoc::log_lines();
        for (std::size_t i = log_mark; i < lines.size(); ++i)
            if (lines[i].size() > 13 && lines[i].substr(13) == text) return true;
        return false;
    }
    bool logged_containing(const std::string& text) const {
        const std::vector<std::string> lines = adhoc::log_lines();
        for (std::size_t i = log_mark; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return true;
        return false;
    }

    // Moves the clock to the next blank and not by a fixed step: with 4 blanks counted, the target
    // is 5 periods. The timers have to run afterwards, since they are what makes the services look
    // for client events.
    void vblank() {
        kernel.advance_clock((kernel.vblank_count() + 1) * varnel::kVblankPeriodUs);
        kernel.process_timers();
    }

    std::optional<varnel::HleRegistrar> registrar;
    // Stays 0 until a test sets a mark, and the search then covers the whole log, earlier tests'
    // lines included.
    std::size_t log_mark = 0;
    FakeLink link;
};

}  // namespace adhoc_guest_test
