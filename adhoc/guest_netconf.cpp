// The console's network-configuration dialog (sceUtilityNetconf). Nothing is shown: a request
// to join an ad hoc group keeps the dialog visible until the client reports the outcome, and
// every other request runs its course at once.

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

constexpr std::uint32_t kResultOffset = 28;
constexpr std::uint32_t kActionOffset = 48;
constexpr std::uint32_t kAdhocParamsOffset = 52;
constexpr std::uint32_t kTimeoutOffset = 8;
constexpr std::uint32_t kJoinAction = 2;
constexpr std::uint32_t kNoResult = 1;

std::uint32_t poll_netconf(quorvex::GuestMemory& memory) {
    pump_control_events();
    AdhocState& s = adhoc_state();
    if (s.netconf_join_waiting && s.netconf.status == DialogLifecycle::kVisible)
        return DialogLifecycle::kVisible;
    if (s.netconf.status == DialogLifecycle::kQuit && s.netconf_params != 0)
        memory.store32(s.netconf_params + kResultOffset, s.netconf_result);
    return s.netconf.poll();
}

void netconf_init_start(quorvex::Runtime& runtime, AllegrexContext& context) {
    const char* name = "sceUtilityNetconfInitStart";
    AdhocState& s = adhoc_state();
    const std::uint32_t params = context.gpr[AllegrexContext::kA0];
    if (params == 0) return answer(context, name, 1, code::invalid_argument);
    if (s.netconf.status != DialogLifecycle::kNone)
        return answer(context, name, 1, code::dialog_busy);
    s.netconf_params = params;
    s.netconf.start();
    s.netconf_result = kNoResult;
    s.netconf_join_waiting = false;
    quorvex::GuestMemory& memory = runtime.memory();
    const std::uint32_t action = memory.load32(params + kActionOffset);
    const std::uint32_t adhoc_params = memory.load32(params + kAdhocParamsOffset);
    std::string text = "action " + std::to_string(action);
    if (action == kJoinAction && adhoc_params != 0) {
        const std::string group = read_name(adhoc_params, 8);
        text += " group \"" + group + "\" timeout " +
                std::to_string(memory.load32(adhoc_params + kTimeoutOffset));
        hook_events();
        if (!server_set_up()) {
            s.netconf_result = code::ctl_no_server;
            adhoc::Client::log(
                "[adhoc] no session to join and no server is set up (menu: Network); the "
                "connection fails",
                true);
        } else {
            start_client();
            // Events of the identity change before the request are not the game's business.
            adhoc::guest_link().take_events();
            s.netconf_join_waiting = true;
            adhoc::guest_link().join(group);
        }
    }
    answer(context, name, 1, 0, text);
}

void netconf_update(quorvex::Runtime& runtime, AllegrexContext& context) {
    poll_netconf(runtime.memory());
    if (adhoc_state().netconf_join_waiting || !adhoc::Client::tracing())
        return kernel().finish(context, 0);
    answer(context, "sceUtilityNetconfUpdate", 1, 0);
}

void netconf_get_status(quorvex::Runtime& runtime, AllegrexContext& context) {
    const std::uint32_t status = poll_netconf(runtime.memory());
    if (adhoc_state().netconf_join_waiting) return kernel().finish(context, status);
    answer(context, "sceUtilityNetconfGetStatus", 0, status);
}

void netconf_shutdown_start(quorvex::Runtime&, AllegrexContext& context) {
    const char* name = "sceUtilityNetconfShutdownStart";
    AdhocState& s = adhoc_state();
    if (s.netconf.status == DialogLifecycle::kNone)
        return answer(context, name, 0, code::dialog_busy);
    if (s.netconf_join_waiting) {
        s.netconf_join_waiting = false;
        adhoc::guest_link().leave();
    }
    s.netconf.shutdown();
    answer(context, name, 0, 0);
}

}  // namespace

void finish_netconf(std::uint32_t result) {
    AdhocState& s = adhoc_state();
    if (!s.netconf_join_waiting) return;
    s.netconf_join_waiting = false;
    s.netconf_result = result;
    trace_line("netconf finished, result " + hex32(result));
}

}  // namespace adhoc_guest

void register_netconf(HleRegistrar& registrar) {
    using namespace adhoc_guest;
    registrar.add("sceUtility", "sceUtilityNetconfInitStart", &netconf_init_start);
    registrar.add("sceUtility", "sceUtilityNetconfUpdate", &netconf_update);
    registrar.add("sceUtility", "sceUtilityNetconfGetStatus", &netconf_get_status);
    registrar.add("sceUtility", "sceUtilityNetconfShutdownStart", &netconf_shutdown_start);
}

}  // namespace varnel
