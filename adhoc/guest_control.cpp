// The console's ad hoc control library (sceNetAdhocctl): the game's product code and event
// handlers, group requests, scans and the member lists. Every call answers at once; what
// happens later reaches the game's handlers as queued interrupt calls, handed over once per
// vblank.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "adhoc/client.h"
#include "adhoc/guest_link.h"
#include "adhoc/guest_services.h"
#include "adhoc/guest_state.h"
#include "adhoc/hosting.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"
#include "settings/settings.h"

namespace varnel {
namespace adhoc_guest {
namespace {

using quorvex::hex32;

constexpr const char* kModule = "sceNetAdhocctl";
constexpr std::size_t kMaxHandlers = 4;

// These numbers reach the game's handlers as their first argument, so they are part of the guest
// interface and must not be renumbered.
enum Event : std::uint32_t {
    event_error = 0,
    event_connected = 1,
    event_disconnected = 2,
    event_scan_complete = 3
};

// The game's record handed to Init: its product type and nine-character product code.
struct ProductRecord {
    std::uint32_t type;
    char code[9];
    char padding[3];
};
// The records are copied to and from guest memory byte for byte, so the size checks pin the
// layout: here 4 + 9 + 3 = 16.
static_assert(sizeof(ProductRecord) == 16);

// A group name as Create and Connect take it.
struct GroupName {
    char text[8];
};
static_assert(sizeof(GroupName) == 8);

// One entry of the scan list; Join takes one of these.
struct ScanEntry {
    // Guest address of the following entry, 0 in the last one; write_list fills it.
    std::uint32_t next;
    std::uint32_t channel;
    char group[8];
    unsigned char host[6];
    char padding[2];
    std::uint32_t mode;
};
static_assert(sizeof(ScanEntry) == 28);

// One entry of the member list.
struct PeerEntry {
    std::uint32_t next;
    char nickname[128];
    unsigned char mac[6];
    // Puts the 8-byte time on its alignment: 132 + 6 + 6 = 144.
    char padding[6];
    std::uint64_t last_receive_us;
};
static_assert(sizeof(PeerEntry) == 152);
static_assert(offsetof(PeerEntry, mac) == 132 && offsetof(PeerEntry, last_receive_us) == 144);

// A player's name as GetNameByAddr writes it.
struct Nickname {
    char text[128];
};
static_assert(sizeof(Nickname) == 128);

HleAnswer sceNetAdhocctlInit(Kernel& kernel, std::uint32_t, std::uint32_t,
                             GuestPtr<ProductRecord> record, AdhocState& s) {
    // A second Init without a Term between is refused and leaves the running client as it is.
    if (s.control_ready) return {code::ctl_already_initialised};
    if (record) {
        std::string product = field_text(record.load().code);
        // Only a code of exactly nine characters replaces the game's default product; a shorter
        // one is ignored without an error.
        if (product.size() == 9) s.product = std::move(product);
    }
    s.control_ready = true;
    hook_events(kernel, s);
    start_client(s);
    return {0, "product " + s.product};
}

// Answers 0 even when never initialised. The vblank hook stays in place and events_hooked stays
// set, so a later Init adds no second one; until then events find no handlers.
HleAnswer sceNetAdhocctlTerm(AdhocState& s) {
    if (s.control_ready) adhoc::guest_link().stop();
    s.control_ready = false;
    s.handlers.clear();
    return {0};
}

HleAnswer sceNetAdhocctlAddHandler(std::uint32_t address, std::uint32_t argument, AdhocState& s) {
    if (address == 0) return {code::ctl_invalid_argument};
    if (s.handlers.size() >= kMaxHandlers) return {code::ctl_too_many_handlers};
    // The counter does not go back on delete or Term, so a stale id does not hit a newer handler.
    const std::uint32_t id = s.next_handler_id++;
    s.handlers[id] = Handler{address, argument};
    return {id};
}

HleAnswer sceNetAdhocctlDelHandler(std::uint32_t id, AdhocState& s) {
    return {s.handlers.erase(id) != 0 ? 0 : code::ctl_not_found};
}

// Create, Connect and Join: all ask the client to join the group of the name, which the
// server creates when it does not exist.
HleAnswer request_group(Kernel& kernel, AdhocState& s, const char* name, const std::string& group) {
    log_once(std::string("adhocctl-") + name,
             std::string("[adhoc] ") + name + " (UNVERIFIED: no game traced yet)");
    // The call itself still answers 0: the game learns of the failure through its handlers, as it
    // would for a join that fails later.
    if (!server_set_up()) {
        adhoc::Client::log("[adhoc] no server is set up (menu: Network); joining fails", true);
        deliver_event(kernel, s, event_error, code::ctl_no_server);
        return {0, "group \"" + group + "\", no server"};
    }
    // Runs before each join, so the client has the current server, name, MAC and product when it
    // is asked for the group.
    start_client(s);
    adhoc::guest_link().join(group);
    return {0, "group \"" + group + "\""};
}

// Shared checks of the three group calls. The pointer is tested first, so a null one before Init
// answers the argument error, not the missing initialisation.
template <typename Record>
HleAnswer group_request(Kernel& kernel, const char* name, GuestPtr<Record> record, AdhocState& s) {
    if (record.null()) return {code::ctl_invalid_argument};
    if (!s.control_ready) return {code::ctl_not_initialised};
    const Record loaded = record.load();
    // The name sits in a different member of each record type; the choice must be made at compile
    // time, as the other branch would not compile.
    if constexpr (std::is_same_v<Record, ScanEntry>)
        return request_group(kernel, s, name, field_text(loaded.group));
    else
        return request_group(kernel, s, name, field_text(loaded.text));
}

HleAnswer sceNetAdhocctlCreate(Kernel& kernel, GuestPtr<GroupName> group, AdhocState& s) {
    return group_request(kernel, "sceNetAdhocctlCreate", group, s);
}
HleAnswer sceNetAdhocctlConnect(Kernel& kernel, GuestPtr<GroupName> group, AdhocState& s) {
    return group_request(kernel, "sceNetAdhocctlConnect", group, s);
}
HleAnswer sceNetAdhocctlJoin(Kernel& kernel, GuestPtr<ScanEntry> entry, AdhocState& s) {
    return group_request(kernel, "sceNetAdhocctlJoin", entry, s);
}

HleAnswer sceNetAdhocctlDisconnect(Kernel& kernel, AdhocState& s) {
    if (!s.control_ready) return {code::ctl_not_initialised};
    adhoc::GuestLink& link = adhoc::guest_link();
    // Must be read before leave, after which the link may no longer say so.
    const bool was_in_group = link.in_group();
    link.leave();
    // Hands over events that were already waiting first, so the game sees an earlier join or scan
    // result before the disconnect.
    pump_control_events(kernel, s);
    if (was_in_group) deliver_event(kernel, s, event_disconnected, 0);
    return {0};
}

HleAnswer sceNetAdhocctlScan(AdhocState& s) {
    if (!s.control_ready) return {code::ctl_not_initialised};
    // Only starts the scan; its end reaches the handlers later as event_scan_complete, and
    // GetScanInfo then reads the groups.
    adhoc::guest_link().scan();
    return {0};
}

// The common walk of both lists: whole entries that fit, each pointing at the next. The
// count word holds the buffer's size in bytes and gets the size written.
template <typename Entry, typename Item, typename Fill>
HleAnswer write_list(GuestPtr<std::uint32_t> size, GuestPtr<Entry> buffer, const char* noun,
                     const std::vector<Item>& items, Fill fill) {
    constexpr auto kEntrySize = static_cast<std::uint32_t>(sizeof(Entry));
    // A null buffer asks for the size needed, so a game can allocate and call again: two peers
    // give 2 * 152 = 304 bytes.
    if (buffer.null()) {
        const auto count = static_cast<std::uint32_t>(items.size());
        size.store(count * kEntrySize);
        return {0, std::to_string(count) + noun};
    }
    // Rounds down to whole entries. With 400 bytes and three peers, 400 / 152 = 2 entries are
    // written and the size word becomes 304; the third is dropped without an error.
    const std::uint32_t capacity = size.load() / kEntrySize;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(items.size(), capacity));
    for (std::uint32_t i = 0; i < n; ++i) {
        // Starts zeroed, so padding and unfilled text reach the game as zeros.
        Entry entry{};
        // The chain ends at the last entry written, not the last item, so a cut list does not
        // point past the buffer.
        entry.next = i + 1 < n ? buffer.at(i + 1).address() : 0;
        fill(entry, items[i]);
        buffer.at(i).store(entry);
    }
    size.store(n * kEntrySize);
    return {0, std::to_string(n) + noun};
}

HleAnswer sceNetAdhocctlGetScanInfo(GuestPtr<std::uint32_t> size, GuestPtr<ScanEntry> buffer,
                                    AdhocState& s) {
    if (!s.control_ready) return {code::ctl_not_initialised};
    if (size.null()) return {code::ctl_invalid_argument};
    return write_list(size, buffer, " groups", adhoc::guest_link().scan_results(),
                      [](ScanEntry& entry, const adhoc::GroupInfo& group) {
                          entry.channel = 1;
                          // A name of eight characters fills the field with no NUL after it; a
                          // shorter one is followed by zeros.
                          std::memcpy(entry.group, group.name.data(),
                                      std::min<std::size_t>(group.name.size(), 8));
                          std::memcpy(entry.host, group.host.data(), 6);
                          entry.mode = 1;
                      });
}

HleAnswer sceNetAdhocctlGetPeerList(GuestPtr<std::uint32_t> size, GuestPtr<PeerEntry> buffer,
                                    Kernel& kernel, AdhocState& s) {
    // Runs ahead of the checks, so events waiting at this moment are queued even if the call then
    // answers an error.
    pump_control_events(kernel, s);
    if (!s.control_ready) return {code::ctl_not_initialised};
    if (size.null()) return {code::ctl_invalid_argument};
    const std::uint64_t now = kernel.now_us();
    return write_list(size, buffer, " peers", adhoc::guest_link().peers(),
                      [now](PeerEntry& entry, const adhoc::Peer& peer) {
                          // Stopping at 127 keeps the last byte zero, so the game always finds a
                          // NUL.
                          std::memcpy(entry.nickname, peer.name.data(),
                                      std::min<std::size_t>(peer.name.size(), 127));
                          std::memcpy(entry.mac, peer.mac.data(), 6);
                          // The time of this call, the same for each peer, not the time a peer was
                          // really heard.
                          entry.last_receive_us = now;
                      });
}

HleAnswer sceNetAdhocctlGetNameByAddr(GuestPtr<adhoc::Mac> mac_in, GuestPtr<Nickname> name_out,
                                      AdhocState& s) {
    if (!s.control_ready) return {code::ctl_not_initialised};
    if (mac_in.null() || name_out.null()) return {code::ctl_invalid_argument};
    log_once("adhocctl-getnamebyaddr",
             "[adhoc] sceNetAdhocctlGetNameByAddr (UNVERIFIED: no game traced yet)");
    const adhoc::Mac mac = mac_in.load();
    std::optional<std::string> found;
    if (mac == local_mac()) found = adhoc_player_name();
    // Runs through the whole list, so a later match replaces an earlier one, the player's own name
    // included.
    for (const adhoc::Peer& peer : adhoc::guest_link().peers())
        if (peer.mac == mac) found = peer.name;
    const std::string text = adhoc::format_mac(mac);
    if (!found) return {code::ctl_not_found, text};
    // Only the name and its NUL: the rest of the field is the game's.
    write_cstring(name_out.memory(), name_out.address(), *found, sizeof(Nickname));
    return {0, text + " " + *found};
}

}  // namespace

// Adds the pump once, however often the control library is initialised. The hook looks the record
// up at each vblank instead of holding a reference to s.
void hook_events(Kernel& kernel, AdhocState& s) {
    if (s.events_hooked) return;
    s.events_hooked = true;
    // The hook belongs to this run's kernel, as the record does.
    kernel.add_vblank_hook([&kernel] { pump_control_events(kernel, adhoc_state(kernel)); });
}

// Turns the link's waiting events into handler calls, in the order taken. Besides the vblank hook,
// Disconnect and GetPeerList call it to catch up at once. A join also completes a waiting netconf
// dialogue with 0.
void pump_control_events(Kernel& kernel, AdhocState& s) {
    for (const adhoc::CtlEvent event : adhoc::guest_link().take_events()) {
        switch (event) {
        case adhoc::CtlEvent::joined:
            deliver_event(kernel, s, event_connected, 0);
            finish_netconf(kernel, s, 0);
            break;
        case adhoc::CtlEvent::disconnected: deliver_event(kernel, s, event_disconnected, 0); break;
        case adhoc::CtlEvent::scan_complete:
            deliver_event(kernel, s, event_scan_complete, 0);
            break;
        case adhoc::CtlEvent::error:
            // One client error has two meanings for the game: while netconf waits for a join, both
            // it and the handlers get the no-server code; otherwise the handlers get the
            // join-failed code.
            if (s.netconf_join_waiting) {
                finish_netconf(kernel, s, code::ctl_no_server);
                deliver_event(kernel, s, event_error, code::ctl_no_server);
            } else {
                deliver_event(kernel, s, event_error, code::ctl_join_failed);
            }
            break;
        }
    }
}

// Queues one interrupt call per registered handler and returns before they run. With no handlers
// the event is lost, not kept for one added later.
void deliver_event(Kernel& kernel, const AdhocState& s, std::uint32_t event, std::uint32_t error) {
    for (const auto& [id, handler] : s.handlers) {
        if (adhoc::Client::tracing())
            trace_line(kernel, "handler " + std::to_string(id) + " at " + hex32(handler.address) +
                                   " gets event " + std::to_string(event) + " error " +
                                   hex32(error));
        InterruptCall call;
        call.handler = handler.address;
        call.arguments = {event, error, handler.argument, 0, 0, 0, 0, 0};
        // Four arguments are passed: the event, the error, the value given to AddHandler, and a
        // zero.
        call.count = 4;
        kernel.queue_interrupt(std::move(call));
    }
}

}  // namespace adhoc_guest

void register_adhocctl(HleRegistrar& registrar) {
    using namespace adhoc_guest;
    const TracedModule traced(registrar, kModule);
    registrar.add<&sceNetAdhocctlInit>(kModule, "sceNetAdhocctlInit");
    registrar.add<&sceNetAdhocctlTerm>(kModule, "sceNetAdhocctlTerm");
    registrar.add<&sceNetAdhocctlAddHandler>(kModule, "sceNetAdhocctlAddHandler");
    registrar.add<&sceNetAdhocctlDelHandler>(kModule, "sceNetAdhocctlDelHandler");
    registrar.add<&sceNetAdhocctlScan>(kModule, "sceNetAdhocctlScan");
    registrar.add<&sceNetAdhocctlGetScanInfo>(kModule, "sceNetAdhocctlGetScanInfo");
    registrar.add<&sceNetAdhocctlDisconnect>(kModule, "sceNetAdhocctlDisconnect");
    registrar.add<&sceNetAdhocctlCreate>(kModule, "sceNetAdhocctlCreate");
    registrar.add<&sceNetAdhocctlConnect>(kModule, "sceNetAdhocctlConnect");
    registrar.add<&sceNetAdhocctlJoin>(kModule, "sceNetAdhocctlJoin");
    registrar.add<&sceNetAdhocctlGetNameByAddr>(kModule, "sceNetAdhocctlGetNameByAddr");
    registrar.add<&sceNetAdhocctlGetPeerList>(kModule, "sceNetAdhocctlGetPeerList");
}

}  // namespace varnel
