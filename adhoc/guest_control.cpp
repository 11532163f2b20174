// The console's ad hoc control library (sceNetAdhocctl): the game's product code and event
// handlers, group requests, scans and the member lists. Every call answers at once; what
// happens later reaches the game's handlers as queued interrupt calls, handed over once per
// vblank.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "adhoc/client.h"
#include "adhoc/guest_link.h"
#include "adhoc/guest_services.h"
#include "adhoc/guest_state.h"
#include "adhoc/hosting.h"
#include "settings/settings.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"

namespace varnel {
namespace adhoc_guest {
namespace {

using quorvex::AllegrexContext;
using quorvex::hex32;

constexpr const char* kModule = "sceNetAdhocctl";
constexpr std::size_t kMaxHandlers = 4;
constexpr std::uint32_t kScanEntrySize = 28;
constexpr std::uint32_t kPeerEntrySize = 152;

enum Event : std::uint32_t {
    event_error = 0,
    event_connected = 1,
    event_disconnected = 2,
    event_scan_complete = 3
};

std::uint32_t arg(const AllegrexContext& context, unsigned index) {
    return context.gpr[AllegrexContext::kA0 + index];
}

void ctl_init(quorvex::Runtime& runtime, AllegrexContext& context) {
    AdhocState& s = adhoc_state();
    if (s.control_ready) {
        answer(context, "sceNetAdhocctlInit", 3, code::ctl_already_initialised);
        return;
    }
    if (const std::uint32_t record = arg(context, 2); record != 0) {
        std::string code = read_cstring(runtime.memory(), record + 4, 9);
        if (code.size() == 9) s.product = std::move(code);
    }
    s.control_ready = true;
    hook_events();
    start_client();
    answer(context, "sceNetAdhocctlInit", 3, 0, "product " + s.product);
}

void ctl_term(quorvex::Runtime&, AllegrexContext& context) {
    AdhocState& s = adhoc_state();
    if (s.control_ready) adhoc::guest_link().stop();
    s.control_ready = false;
    s.handlers.clear();
    answer(context, "sceNetAdhocctlTerm", 0, 0);
}

void ctl_add_handler(quorvex::Runtime&, AllegrexContext& context) {
    AdhocState& s = adhoc_state();
    const std::uint32_t address = arg(context, 0);
    if (address == 0) {
        answer(context, "sceNetAdhocctlAddHandler", 2, code::ctl_invalid_argument);
        return;
    }
    if (s.handlers.size() >= kMaxHandlers) {
        answer(context, "sceNetAdhocctlAddHandler", 2, code::ctl_too_many_handlers);
        return;
    }
    const std::uint32_t id = s.next_handler_id++;
    s.handlers[id] = Handler{address, arg(context, 1)};
    answer(context, "sceNetAdhocctlAddHandler", 2, id);
}

void ctl_del_handler(quorvex::Runtime&, AllegrexContext& context) {
    const bool removed = adhoc_state().handlers.erase(arg(context, 0)) != 0;
    answer(context, "sceNetAdhocctlDelHandler", 1, removed ? 0 : code::ctl_not_found);
}

// Create, Connect and Join: all ask the client to join the group of the name, which the
// server creates when it does not exist.
void request_group(AllegrexContext& context, const char* name, std::uint32_t name_offset) {
    const std::uint32_t address = arg(context, 0);
    if (address == 0) {
        answer(context, name, 1, code::ctl_invalid_argument);
        return;
    }
    if (!adhoc_state().control_ready) {
        answer(context, name, 1, code::ctl_not_initialised);
        return;
    }
    const std::string group = read_name(address + name_offset, 8);
    log_once(std::string("adhocctl-") + name,
             std::string("[adhoc] ") + name + " (UNVERIFIED: no game traced yet)");
    if (!server_set_up()) {
        adhoc::Client::log("[adhoc] no server is set up (menu: Network); joining fails", true);
        deliver_event(event_error, code::ctl_no_server);
        answer(context, name, 1, 0, "group \"" + group + "\", no server");
        return;
    }
    start_client();
    adhoc::guest_link().join(group);
    answer(context, name, 1, 0, "group \"" + group + "\"");
}

void ctl_disconnect(quorvex::Runtime&, AllegrexContext& context) {
    if (!adhoc_state().control_ready) {
        answer(context, "sceNetAdhocctlDisconnect", 0, code::ctl_not_initialised);
        return;
    }
    adhoc::GuestLink& link = adhoc::guest_link();
    const bool was_in_group = link.in_group();
    link.leave();
    pump_control_events();
    if (was_in_group) deliver_event(event_disconnected, 0);
    answer(context, "sceNetAdhocctlDisconnect", 0, 0);
}

void ctl_scan(quorvex::Runtime&, AllegrexContext& context) {
    if (!adhoc_state().control_ready) {
        answer(context, "sceNetAdhocctlScan", 0, code::ctl_not_initialised);
        return;
    }
    adhoc::guest_link().scan();
    answer(context, "sceNetAdhocctlScan", 0, 0);
}

// The common walk of both lists: whole entries that fit, each pointing at the next.
template <typename Item, typename Write>
void write_list(quorvex::Runtime& runtime, AllegrexContext& context, const char* name,
                const char* noun, const std::vector<Item>& items, std::uint32_t entry_size,
                Write write) {
    quorvex::GuestMemory& memory = runtime.memory();
    const std::uint32_t count_address = arg(context, 0);
    const std::uint32_t buffer = arg(context, 1);
    if (buffer == 0) {
        const auto count = static_cast<std::uint32_t>(items.size());
        memory.store32(count_address, count * entry_size);
        answer(context, name, 2, 0, std::to_string(count) + noun);
        return;
    }
    const std::uint32_t capacity = memory.load32(count_address) / entry_size;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(items.size(), capacity));
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t entry = buffer + i * entry_size;
        std::vector<std::uint8_t> bytes(entry_size, 0);
        const std::uint32_t next = i + 1 < n ? entry + entry_size : 0;
        std::memcpy(bytes.data(), &next, 4);
        write(bytes.data(), items[i]);
        memory.copy_in(entry, bytes);
    }
    memory.store32(count_address, n * entry_size);
    answer(context, name, 2, 0, std::to_string(n) + noun);
}

void ctl_get_scan_info(quorvex::Runtime& runtime, AllegrexContext& context) {
    const char* name = "sceNetAdhocctlGetScanInfo";
    if (!adhoc_state().control_ready) return answer(context, name, 2, code::ctl_not_initialised);
    if (arg(context, 0) == 0) return answer(context, name, 2, code::ctl_invalid_argument);
    write_list(runtime, context, name, " groups", adhoc::guest_link().scan_results(),
               kScanEntrySize, [](std::uint8_t* entry, const adhoc::GroupInfo& group) {
                   const std::uint32_t one = 1;
                   std::memcpy(entry + 4, &one, 4);
                   std::memcpy(entry + 8, group.name.data(),
                               std::min<std::size_t>(group.name.size(), 8));
                   std::memcpy(entry + 16, group.host.data(), 6);
                   std::memcpy(entry + 24, &one, 4);
               });
}

void ctl_get_peer_list(quorvex::Runtime& runtime, AllegrexContext& context) {
    const char* name = "sceNetAdhocctlGetPeerList";
    pump_control_events();
    if (!adhoc_state().control_ready) return answer(context, name, 2, code::ctl_not_initialised);
    if (arg(context, 0) == 0) return answer(context, name, 2, code::ctl_invalid_argument);
    const std::uint64_t now = kernel().now_us();
    write_list(runtime, context, name, " peers", adhoc::guest_link().peers(), kPeerEntrySize,
               [now](std::uint8_t* entry, const adhoc::Peer& peer) {
                   std::memcpy(entry + 4, peer.name.data(),
                               std::min<std::size_t>(peer.name.size(), 127));
                   std::memcpy(entry + 132, peer.mac.data(), 6);
                   std::memcpy(entry + 144, &now, 8);
               });
}

void ctl_get_name_by_addr(quorvex::Runtime& runtime, AllegrexContext& context) {
    const char* name = "sceNetAdhocctlGetNameByAddr";
    if (!adhoc_state().control_ready) return answer(context, name, 2, code::ctl_not_initialised);
    if (arg(context, 0) == 0 || arg(context, 1) == 0)
        return answer(context, name, 2, code::ctl_invalid_argument);
    log_once("adhocctl-getnamebyaddr",
             "[adhoc] sceNetAdhocctlGetNameByAddr (UNVERIFIED: no game traced yet)");
    const adhoc::Mac mac = read_mac(arg(context, 0));
    std::optional<std::string> found;
    if (mac == local_mac()) found = adhoc_player_name();
    for (const adhoc::Peer& peer : adhoc::guest_link().peers())
        if (peer.mac == mac) found = peer.name;
    const std::string text = adhoc::format_mac(mac);
    if (!found) return answer(context, name, 2, code::ctl_not_found, text);
    write_cstring(runtime.memory(), arg(context, 1), *found, 128);
    answer(context, name, 2, 0, text + " " + *found);
}

}  // namespace

void hook_events() {
    AdhocState& s = adhoc_state();
    if (s.events_hooked) return;
    s.events_hooked = true;
    kernel().add_vblank_hook([] { pump_control_events(); });
}

void pump_control_events() {
    for (const adhoc::CtlEvent event : adhoc::guest_link().take_events()) {
        switch (event) {
        case adhoc::CtlEvent::joined:
            deliver_event(event_connected, 0);
            finish_netconf(0);
            break;
        case adhoc::CtlEvent::disconnected: deliver_event(event_disconnected, 0); break;
        case adhoc::CtlEvent::scan_complete: deliver_event(event_scan_complete, 0); break;
        case adhoc::CtlEvent::error:
            if (adhoc_state().netconf_join_waiting) {
                finish_netconf(code::ctl_no_server);
                deliver_event(event_error, code::ctl_no_server);
            } else {
                deliver_event(event_error, code::ctl_join_failed);
            }
            break;
        }
    }
}

void deliver_event(std::uint32_t event, std::uint32_t error) {
    for (const auto& [id, handler] : adhoc_state().handlers) {
        if (adhoc::Client::tracing())
            trace_line("handler " + std::to_string(id) + " at " + hex32(handler.address) +
                       " gets event " + std::to_string(event) + " error " + hex32(error));
        InterruptCall call;
        call.handler = handler.address;
        call.arguments = {event, error, handler.argument, 0, 0, 0, 0, 0};
        call.count = 4;
        kernel().queue_interrupt(std::move(call));
    }
}

}  // namespace adhoc_guest

void register_adhocctl(HleRegistrar& registrar) {
    using adhoc_guest::request_group;
    using quorvex::AllegrexContext;
    registrar.add(adhoc_guest::kModule, "sceNetAdhocctlInit", &adhoc_guest::ctl_init);
    registrar.add(adhoc_guest::kModule, "sceNetAdhocctlTerm", &adhoc_guest::ctl_term);
    registrar.add(adhoc_guest::kModule, "sceNetAdhocctlAddHandler", &adhoc_guest::ctl_add_handler);
    registrar.add(adhoc_guest::kModule, "sceNetAdhocctlDelHandler", &adhoc_guest::ctl_del_handler);
    registrar.add(adhoc_guest::kModule, "sceNetAdhocctlScan", &adhoc_guest::ctl_scan);
    registrar.add(adhoc_guest::kModule, "sceNetAdhocctlGetScanInfo",
                  &adhoc_guest::ctl_get_scan_info);
    registrar.add(adhoc_guest::kModule, "sceNetAdhocctlDisconnect", &adhoc_guest::ctl_disconnect);
    registrar.add(adhoc_guest::kModule, "sceNetAdhocctlCreate",
                  [](quorvex::Runtime&, AllegrexContext& context) {
                      request_group(context, "sceNetAdhocctlCreate", 0);
                  });
    registrar.add(adhoc_guest::kModule, "sceNetAdhocctlConnect",
                  [](quorvex::Runtime&, AllegrexContext& context) {
                      request_group(context, "sceNetAdhocctlConnect", 0);
                  });
    registrar.add(adhoc_guest::kModule, "sceNetAdhocctlJoin",
                  [](quorvex::Runtime&, AllegrexContext& context) {
                      request_group(context, "sceNetAdhocctlJoin", 8);
                  });
    registrar.add(adhoc_guest::kModule, "sceNetAdhocctlGetNameByAddr",
                  &adhoc_guest::ctl_get_name_by_addr);
    registrar.add(adhoc_guest::kModule, "sceNetAdhocctlGetPeerList",
                  &adhoc_guest::ctl_get_peer_list);
}

}  // namespace varnel
