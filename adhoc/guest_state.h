#pragma once
// The per-run record shared by the guest ad hoc services, the guest structures they read and
// write, and the way every call of theirs answers and traces. Main thread only.

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "adhoc/wire.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/run_parts.h"
#include "runtime/cpu/context.h"
#include "utility/dialog_lifecycle.h"

namespace varnel::adhoc_guest {

struct Handler {
    std::uint32_t address = 0;
    std::uint32_t argument = 0;
};

// What the guest sees of ad hoc play: copied whole when a run starts its services afresh.
struct AdhocRecord {
    bool adhoc_ready = false;
    bool control_ready = false;
    std::string product;
    std::map<std::uint32_t, Handler> handlers;
    std::uint32_t next_handler_id = 1;
    std::set<std::uint32_t> datagram_sockets;
    std::map<std::uint32_t, bool> stream_sockets;  // id -> listening
    DialogLifecycle netconf;
    std::uint32_t netconf_params = 0;
    bool netconf_join_waiting = false;
    std::uint32_t netconf_result = 0;
    bool events_hooked = false;
    std::uint32_t discover_status = 0;
};

// The record of the run, owned by its kernel; it starts with the game's product code.
struct AdhocState : RunPart, AdhocRecord {
    AdhocState();
    // Back to the record of a fresh run.
    void reset();
};

// The record of the current run.
AdhocState& adhoc_state(Kernel& kernel);

// Error codes of the two libraries and the dialog.
namespace code {
inline constexpr std::uint32_t invalid_socket = 0x80410701;
inline constexpr std::uint32_t invalid_address = 0x80410702;
inline constexpr std::uint32_t invalid_buffer_length = 0x80410704;
inline constexpr std::uint32_t invalid_data_length = 0x80410705;
inline constexpr std::uint32_t datagram_too_large = 0x80400706;
inline constexpr std::uint32_t would_block = 0x80410709;
inline constexpr std::uint32_t socket_unavailable = 0x8041070A;
inline constexpr std::uint32_t not_connected = 0x8041070B;
inline constexpr std::uint32_t disconnected = 0x8041070C;
inline constexpr std::uint32_t not_listening = 0x8040070E;
inline constexpr std::uint32_t invalid_argument = 0x80410711;
inline constexpr std::uint32_t not_started = 0x80410712;
inline constexpr std::uint32_t already_started = 0x80410713;
inline constexpr std::uint32_t timed_out = 0x80410715;
inline constexpr std::uint32_t refused = 0x80410718;
inline constexpr std::uint32_t kernel_wait_timeout = 0x800201A8;

inline constexpr std::uint32_t ctl_invalid_argument = 0x80410B04;
inline constexpr std::uint32_t ctl_no_server = 0x80410B05;
inline constexpr std::uint32_t ctl_not_found = 0x80410B06;
inline constexpr std::uint32_t ctl_already_initialised = 0x80410B07;
inline constexpr std::uint32_t ctl_not_initialised = 0x80410B08;
inline constexpr std::uint32_t ctl_join_failed = 0x80410B0E;
inline constexpr std::uint32_t ctl_too_many_handlers = 0x80410B12;

inline constexpr std::uint32_t dialog_busy = 0x80110001;
}  // namespace code

// The guest's argument registers a0-a3, t0-t3 as hex words joined by ", ".
std::string format_args(const quorvex::AllegrexContext& context, unsigned count);
// "[adhoc] " + text + thread and virtual time, logged and printed; only while tracing.
void trace_line(Kernel& kernel, std::string_view text);
// Traces the call (while tracing) and finishes it with the result in v0; `waits`: as a call that
// waits on the console (Kernel::finish_after_wait).
void answer(Kernel& kernel, quorvex::AllegrexContext& context, std::string_view name,
            unsigned count, std::uint32_t result, std::string_view text = {}, bool waits = false);

// The per-call trace of the ad hoc services while the client's trace switch is on: name,
// argument registers, result, detail and return address. A call that answers the guest itself
// (it may block) traces itself.
void trace_call(const HleTracedCall& call);

// While it lives, the typed functions added to the module are traced by trace_call; then the
// module's earlier hook is back.
class TracedModule {
public:
    TracedModule(HleRegistrar& registrar, std::string_view module)
        : target(registrar), traced(module), before(registrar.trace_hook(module)) {
        target.trace(traced, &trace_call);
    }
    ~TracedModule() { target.trace(traced, before); }
    TracedModule(const TracedModule&) = delete;
    TracedModule& operator=(const TracedModule&) = delete;

private:
    HleRegistrar& target;
    std::string traced;
    HleTraceHook before;
};

// Starts or restarts the client with the current identity.
void start_client(const AdhocState& s);
const adhoc::Mac& local_mac();
// Ends a waiting netconf join with the result.
void finish_netconf(Kernel& kernel, AdhocState& s, std::uint32_t result);

// Control events: the vblank hook and the hand-over to the game's handlers.
void hook_events(Kernel& kernel, AdhocState& s);
void pump_control_events(Kernel& kernel, AdhocState& s);
void deliver_event(Kernel& kernel, const AdhocState& s, std::uint32_t event, std::uint32_t error);

// "network.adhoc" is on and a server address is set up.
bool server_set_up();

// A fixed-size text field of a guest record, ending early at a zero byte.
template <std::size_t Size>
std::string field_text(const char (&field)[Size]) {
    return std::string(field, strnlen(field, Size));
}

}  // namespace varnel::adhoc_guest

namespace varnel::adhoc_guest {
// Forgets the settled MAC, so the next use settles one from the settings again.
void forget_local_mac();
}  // namespace varnel::adhoc_guest
