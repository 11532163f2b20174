// The console's network-configuration dialog (sceUtilityNetconf). Nothing is shown: a request
// to join an ad hoc group keeps the dialog visible until the client reports the outcome, and
// every other request runs its course at once.

#include <cstddef>
#include <string>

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

constexpr std::uint32_t kJoinAction = 2;
constexpr std::uint32_t kNoResult = 1;

// The head of the dialog's parameter block: the common utility words, then the request.
struct NetconfParams {
    std::uint32_t size;
    std::uint32_t common[6];
    std::uint32_t result;
    std::uint32_t reserved[4];
    std::uint32_t action;
    std::uint32_t adhoc_params;
};
static_assert(sizeof(NetconfParams) == 56);
static_assert(offsetof(NetconfParams, result) == 28 && offsetof(NetconfParams, action) == 48);

// The ad hoc part of a join request.
struct NetconfAdhoc {
    char group[8];
    std::uint32_t timeout;
};
static_assert(sizeof(NetconfAdhoc) == 12);

// The result word of the block: written alone, the rest of the block is the game's.
GuestPtr<std::uint32_t> result_word(quorvex::GuestMemory& memory, std::uint32_t params) {
    return GuestPtr<std::uint32_t>(memory, params + offsetof(NetconfParams, result));
}

std::uint32_t poll_netconf(Kernel& kernel, quorvex::GuestMemory& memory, AdhocState& s) {
    pump_control_events(kernel, s);
    if (s.netconf_join_waiting && s.netconf.status == DialogLifecycle::kVisible)
        return DialogLifecycle::kVisible;
    if (s.netconf.status == DialogLifecycle::kQuit && s.netconf_params != 0)
        result_word(memory, s.netconf_params).store(s.netconf_result);
    return s.netconf.poll();
}

HleAnswer sceUtilityNetconfInitStart(Kernel& kernel, quorvex::GuestMemory& memory,
                                     GuestPtr<NetconfParams> params, AdhocState& s) {
    if (params.null()) return {code::invalid_argument};
    if (s.netconf.status != DialogLifecycle::kNone) return {code::dialog_busy};
    s.netconf_params = params.address();
    s.netconf.start();
    s.netconf_result = kNoResult;
    s.netconf_join_waiting = false;
    const NetconfParams request = params.load();
    std::string text = "action " + std::to_string(request.action);
    if (request.action == kJoinAction && request.adhoc_params != 0) {
        const NetconfAdhoc adhoc_request =
            GuestPtr<NetconfAdhoc>(memory, request.adhoc_params).load();
        const std::string group = field_text(adhoc_request.group);
        text += " group \"" + group + "\" timeout " + std::to_string(adhoc_request.timeout);
        hook_events(kernel, s);
        if (!server_set_up()) {
            s.netconf_result = code::ctl_no_server;
            adhoc::Client::log(
                "[adhoc] no session to join and no server is set up (menu: Network); the "
                "connection fails",
                true);
        } else {
            start_client(s);
            // Events of the identity change before the request are not the game's business.
            adhoc::guest_link().take_events();
            s.netconf_join_waiting = true;
            adhoc::guest_link().join(group);
        }
    }
    return {0, text, true};
}

// Update and GetStatus are polled every frame: traced only while no join waits. An update while
// the dialog works waits on the console, as the other utility dialogs' updates do.
void sceUtilityNetconfUpdate(Kernel& kernel, AllegrexContext& context, quorvex::GuestMemory& memory,
                             std::uint32_t, AdhocState& s) {
    const bool working = s.netconf.working();
    poll_netconf(kernel, memory, s);
    if (s.netconf_join_waiting || !adhoc::Client::tracing())
        return working ? kernel.finish_after_wait(context, 0) : kernel.finish(context, 0);
    answer(kernel, context, "sceUtilityNetconfUpdate", 1, 0, {}, working);
}

void sceUtilityNetconfGetStatus(Kernel& kernel, AllegrexContext& context,
                                quorvex::GuestMemory& memory, AdhocState& s) {
    const std::uint32_t status = poll_netconf(kernel, memory, s);
    if (s.netconf_join_waiting) return kernel.finish(context, status);
    answer(kernel, context, "sceUtilityNetconfGetStatus", 0, status);
}

HleAnswer sceUtilityNetconfShutdownStart(AdhocState& s) {
    if (s.netconf.status == DialogLifecycle::kNone) return {code::dialog_busy};
    if (s.netconf_join_waiting) {
        s.netconf_join_waiting = false;
        adhoc::guest_link().leave();
    }
    s.netconf.shutdown();
    return {0};
}

}  // namespace

void finish_netconf(Kernel& kernel, AdhocState& s, std::uint32_t result) {
    if (!s.netconf_join_waiting) return;
    s.netconf_join_waiting = false;
    s.netconf_result = result;
    trace_line(kernel, "netconf finished, result " + hex32(result));
}

}  // namespace adhoc_guest

void register_netconf(HleRegistrar& registrar) {
    using namespace adhoc_guest;
    // Only the dialog's own functions: the module is shared with the other utility dialogs.
    const TracedModule traced(registrar, "sceUtility");
    registrar.add<&sceUtilityNetconfInitStart>("sceUtility", "sceUtilityNetconfInitStart");
    registrar.add<&sceUtilityNetconfUpdate>("sceUtility", "sceUtilityNetconfUpdate");
    registrar.add<&sceUtilityNetconfGetStatus>("sceUtility", "sceUtilityNetconfGetStatus");
    registrar.add<&sceUtilityNetconfShutdownStart>("sceUtility", "sceUtilityNetconfShutdownStart");
}

}  // namespace varnel
