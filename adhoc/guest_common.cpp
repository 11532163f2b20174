// The common ground of the guest ad hoc services: their record, answers and traces, the
// player's network identity and the start of the client with it, and the small sceNet,
// sceWlanDrv and sceNetAdhocDiscover answers.

#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "adhoc/client.h"
#include "adhoc/guest_link.h"
#include "adhoc/guest_services.h"
#include "adhoc/guest_state.h"
#include "adhoc/hosting.h"
#include "hle/kernel/fast_loading.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "profile/game_profile.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"
#include "settings/settings.h"

namespace varnel {
namespace adhoc {
namespace {

// Forwards to the process's client.
class ClientLink final : public GuestLink {
public:
    void start(const Identity& identity) override { client().start(identity); }
    void stop() override { client().stop(); }
    void join(const std::string& group) override { client().join(group); }
    void leave() override { client().leave(); }
    void scan() override { client().scan(); }
    std::vector<GroupInfo> scan_results() override { return client().scan_results(); }
    std::vector<Peer> peers() override { return client().peers(); }
    bool in_group() override { return client().in_group(); }
    ServerState server_state() override { return client().server_state(); }
    std::vector<CtlEvent> take_events() override { return client().take_events(); }
    void note_timeout() override { client().note_timeout(); }
    // Both conditions come from one diagnostics snapshot: a join under way, or a group that was
    // lost and has a time for it.
    bool joining_or_rejoining() override {
        const Diagnostics diagnostics = client().diagnostics();
        return diagnostics.joining.has_value() || diagnostics.group_lost_ms.has_value();
    }
    int pdp_open(std::uint16_t port, std::uint64_t buffer_size) override {
        return client().pdp_open(port, buffer_size);
    }
    void pdp_close(int handle) override { client().pdp_close(handle); }
    void pdp_send(int handle, const Mac& mac, std::uint16_t port, const void* data,
                  std::uint64_t length) override {
        client().pdp_send(handle, mac, port, data, length);
    }
    std::optional<std::uint64_t> pdp_peek(int handle) override { return client().pdp_peek(handle); }
    std::optional<Datagram> pdp_receive(int handle) override {
        return client().pdp_receive(handle);
    }
    int ptp_open(std::uint16_t local_port, const Mac& peer_mac, std::uint16_t peer_port,
                 std::uint64_t buffer_size, std::uint64_t retry_interval_us,
                 std::uint32_t retry_count) override {
        return client().ptp_open(local_port, peer_mac, peer_port, buffer_size, retry_interval_us,
                                 retry_count);
    }
    int ptp_listen(std::uint16_t port, std::uint64_t buffer_size, std::uint64_t backlog) override {
        return client().ptp_listen(port, buffer_size, backlog);
    }
    int ptp_accept(int listening_handle) override { return client().ptp_accept(listening_handle); }
    StreamInfo ptp_info(int handle) override { return client().ptp_info(handle); }
    std::uint64_t ptp_send(int handle, const void* data, std::uint64_t length) override {
        return client().ptp_send(handle, data, length);
    }
    std::uint64_t ptp_receive(int handle, void* destination, std::uint64_t capacity) override {
        return client().ptp_receive(handle, destination, capacity);
    }
    void ptp_close(int handle) override { client().ptp_close(handle); }

private:
    static Client& client() { return Client::get(); }
};

// The client is the process's (a worker thread per program), so the seam in front of it is too.
GuestLink* replaced_link = nullptr;
// Goes from false to true once and is not cleared by anything here, not even by stopping the link.
bool link_started = false;

}  // namespace

GuestLink& guest_link() {
    // Holds nothing of its own: it only forwards to the process's client.
    static ClientLink client_link;
    // The replacement is looked up on each call, so a change shows at the next guest_link call,
    // while a reference taken earlier still names the old link.
    return replaced_link != nullptr ? *replaced_link : client_link;
}

// The pointer is not owned: the link must live until another one, or null for the process's
// client, is set.
void set_guest_link(GuestLink* link) { replaced_link = link; }

bool guest_link_started() { return link_started; }

void mark_guest_link_started() { link_started = true; }

}  // namespace adhoc

namespace adhoc_guest {
namespace {

using quorvex::AllegrexContext;
using quorvex::hex32;

struct SettledMac {
    // Tells an address not chosen yet from one that is; the bytes alone start as zeros and do not
    // say.
    bool settled = false;
    adhoc::Mac mac{};
};

SettledMac& settled_mac() {
    // Settled once per process and written to the settings: every run plays as the same MAC.
    static SettledMac instance;
    return instance;
}

// The settings store belongs to the main thread; other threads read the copy it took last.
struct NameCopy {
    // Guards the three fields below; each reader and writer takes it.
    std::mutex mutex;
    std::string name;
    bool owned = false;
    std::thread::id owner;
};

NameCopy& name_copy() {
    // A cache of the settings, which are the process's, for threads other than their owner.
    static NameCopy instance;
    return instance;
}

std::string product_default() {
    // A game without a code gives an empty product, because a std::string must not be built from a
    // null pointer.
    const char* code = game().adhoc_game_id;
    return code != nullptr ? code : "";
}

adhoc::Mac generated_mac() {
    std::random_device source;
    adhoc::Mac mac{};
    for (unsigned char& byte : mac) byte = static_cast<unsigned char>(source() & 0xFF);
    // Clears the multicast bit and sets the locally administered bit, so the address is a valid
    // single-station one outside the manufacturers' ranges. A random 0xFF becomes 0xFE, and 0x01
    // becomes 0x02.
    mac[0] = static_cast<unsigned char>((mac[0] & 0xFE) | 0x02);
    if (mac[1] == 0) mac[1] = 1;
    return mac;
}

// The first non-empty choice wins: the nickname, the user's name, the game's display name, then
// empty text. It reads the settings directly, so it is for the thread that owns them; others go
// through adhoc_player_name.
std::string current_player_name() {
    const settings::Settings& user = settings::current();
    std::string name = !user.nickname.empty()           ? user.nickname
                       : !user.name.empty()             ? user.name
                       : game().display_name != nullptr ? game().display_name
                                                        : "";
    // Leaves room for the NUL in the 128-byte name fields the control library writes to the game.
    if (name.size() > 127) name.resize(127);
    return name;
}

}  // namespace

AdhocState::AdhocState() { product = product_default(); }

// The cast assigns only the AdhocRecord base, so whatever AdhocState declares itself keeps its
// value. The product is then set again, as the constructor does, which also drops a code the game
// handed to Init.
void AdhocState::reset() {
    static_cast<AdhocRecord&>(*this) = AdhocRecord{};
    product = product_default();
}

// The record is held in the kernel's parts, so each run has its own and a reference to it must not
// outlive that kernel.
AdhocState& adhoc_state(Kernel& kernel) { return kernel.parts().get<AdhocState>(); }

std::string format_args(const AllegrexContext& context, unsigned count) {
    std::string text;
    // Reads at most eight consecutive registers from kA0; a larger count is cut rather than
    // running on into unrelated registers.
    for (unsigned i = 0; i < count && i < 8; ++i) {
        if (i != 0) text += ", ";
        text += hex32(context.gpr[AllegrexContext::kA0 + i]);
    }
    return text;
}

void trace_line(Kernel& k, std::string_view text) {
    if (!adhoc::Client::tracing()) return;
    // With no current thread the caller is taken to be an interrupt, so the null must be handled
    // before the name is read. The time is cut to whole milliseconds: 1999 us shows as 1 ms.
    const Thread* thread = k.current_thread();
    std::string line = "[adhoc] ";
    line += text;
    line += " thread=";
    line += thread != nullptr ? thread->name : std::string("interrupt");
    line += " t=" + std::to_string(k.now_us() / 1000) + "ms";
    adhoc::Client::log(line, true);
}

// Traces a call and completes it. The line is built before the context is handed to the kernel,
// and waits picks the way of finishing, so a service ends its call through this function once and
// does not finish it again.
void answer(Kernel& kernel, AllegrexContext& context, std::string_view name, unsigned count,
            std::uint32_t result, std::string_view text, bool waits) {
    if (adhoc::Client::tracing()) {
        std::string line(name);
        line += "(" + format_args(context, count) + ") = " + hex32(result);
        if (!text.empty()) {
            line += ' ';
            line += text;
        }
        line += " ra=" + hex32(context.gpr[AllegrexContext::kRa]);
        trace_line(kernel, line);
    }
    if (waits) return kernel.finish_after_wait(context, result);
    kernel.finish(context, result);
}

void trace_call(const HleTracedCall& call) {
    // A call without a result leaves no line. Testing for tracing here also spares the text
    // building on the usual path.
    if (!call.result || !adhoc::Client::tracing()) return;
    std::string line(call.name);
    line += "(";
    for (unsigned i = 0; i < call.argument_registers && i < kHleRegisterArguments; ++i) {
        if (i != 0) line += ", ";
        line += hex32(call.registers[i]);
    }
    line += ") = " + hex32(static_cast<std::uint32_t>(*call.result));
    if (!call.detail.empty()) {
        line += ' ';
        line += call.detail;
    }
    line += " ra=" + hex32(call.context.gpr[AllegrexContext::kRa]);
    trace_line(call.kernel, line);
}

// Settles the address on first use: the one in the settings if it parses, otherwise a random one
// that is also saved. Later calls return the settled one even if the settings change, until
// forget_local_mac. The reference names process-wide storage that forget_local_mac overwrites in
// place, and nothing here locks it.
const adhoc::Mac& local_mac() {
    SettledMac& settled = settled_mac();
    if (settled.settled) return settled.mac;
    settings::Settings& user = settings::current();
    // Text that does not parse counts as no address, so a new one is generated and replaces it in
    // the settings unless an override is in force.
    if (const std::optional<adhoc::Mac> stored = adhoc::parse_mac(user.mac)) {
        settled.mac = *stored;
        settled.settled = true;
        return settled.mac;
    }
    settled.mac = generated_mac();
    settled.settled = true;
    // An override is never written back: the file keeps its own value.
    if (settings::overridden_by("network.mac").empty()) {
        user.mac = adhoc::format_mac(settled.mac);
        settings::save();
    }
    return settled.mac;
}

// The next local_mac call reads the settings again. An address generated under an override was
// never saved, so a different random one may follow.
void forget_local_mac() { settled_mac() = SettledMac{}; }

bool server_set_up() { return settings::current().adhoc && !adhoc_server_address().empty(); }

// Gathers the identity afresh from the settings and the record at each call, so a repeated start
// carries changed names and servers to the client. With ad hoc switched off the server is left
// empty, the same state server_set_up reports as not set up.
void start_client(const AdhocState& s) {
    adhoc::Identity identity;
    identity.server = settings::current().adhoc ? adhoc_server_address() : std::string();
    identity.name = adhoc_player_name();
    identity.mac = local_mac();
    identity.product = s.product;
    // Set before the start, so adhoc_session_active does not skip a link that is already being
    // started.
    adhoc::mark_guest_link_started();
    adhoc::guest_link().start(identity);
}

}  // namespace adhoc_guest

using adhoc_guest::AdhocState;
using quorvex::AllegrexContext;

namespace {

// The run's record if its services have made one.
const AdhocState* run_record(const Kernel* run) {
    return run != nullptr ? run->parts().find<AdhocState>() : nullptr;
}

}  // namespace

// Callable from any thread. Only the owning thread reads the settings and refreshes the copy; the
// others get the name as of the owner's last call. Without an owner the first caller becomes it,
// so the settings thread must come first, which register_adhoc sees to by claiming ownership.
std::string adhoc_player_name() {
    adhoc_guest::NameCopy& copy = adhoc_guest::name_copy();
    std::lock_guard lock(copy.mutex);
    if (!copy.owned) {
        copy.owned = true;
        copy.owner = std::this_thread::get_id();
    }
    if (copy.owner == std::this_thread::get_id()) copy.name = adhoc_guest::current_player_name();
    return copy.name;
}

// True while either of the record's two ready flags is set. A run whose services have made no
// record counts as off, and asking does not create one.
bool adhoc_networking_on(const Kernel& run) {
    const AdhocState* s = run_record(&run);
    return s != nullptr && (s->control_ready || s->adhoc_ready);
}

bool adhoc_session_active() {
    // Hosting counts by itself, even when the game has never started the client.
    if (adhoc_hosting()) return true;
    // A client the guest never started is in no group; asking would start its worker.
    if (!adhoc::guest_link_started()) return false;
    adhoc::GuestLink& link = adhoc::guest_link();
    // A group being joined, or lost and awaiting a rejoin, counts as active too, so a short loss
    // of connection does not end the session.
    return link.in_group() || link.joining_or_rejoining();
}

// Brings a running client in line with changed settings. Before the game's control library is
// initialised only the name copy is refreshed, since Init starts the client with the current
// settings anyway.
void adhoc_apply_settings(bool force) {
    adhoc_player_name();  // the copy other threads read follows the settings
    // The interface changes the settings between guest calls: the run may be absent.
    const AdhocState* s = run_record(RunningKernel::find());
    if (s == nullptr || !s->control_ready) return;
    // Starts the client again in three cases: no server is set up any more, so the client must be
    // given the empty one; the caller insists; or the link is off although a server exists.
    // Otherwise the link is left alone. The order matters little to the result, but the link is
    // asked for its state only when the first two do not decide.
    if (!adhoc_guest::server_set_up() || force ||
        adhoc::guest_link().server_state() == adhoc::ServerState::off)
        adhoc_guest::start_client(*s);
}

namespace {

using adhoc_guest::code::invalid_argument;

// The text form of a MAC address: "xx:xx:xx:xx:xx:xx" and its NUL.
struct MacText {
    char text[18];
};
// The type is the size limit for writing to the game, so it must be 17 characters and a NUL with
// no padding.
static_assert(sizeof(MacText) == 18);

HleAnswer net_ether_address(varnel::GuestPtr<adhoc::Mac> mac_out) {
    const adhoc::Mac& mac = adhoc_guest::local_mac();
    // A null pointer is no error here: nothing is stored, and the call still answers 0 with the
    // address in its trace text.
    if (mac_out) mac_out.store(mac);
    return {0, adhoc::format_mac(mac)};
}

HleAnswer sceNetInit(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    return {0};
}
HleAnswer sceNetTerm() { return {0}; }
HleAnswer sceNetFreeThreadinfo(std::uint32_t) { return {0}; }
HleAnswer sceNetGetLocalEtherAddr(varnel::GuestPtr<adhoc::Mac> mac) {
    return net_ether_address(mac);
}
HleAnswer sceWlanGetEtherAddr(varnel::GuestPtr<adhoc::Mac> mac) { return net_ether_address(mac); }
// The console's wireless switch follows the ad hoc setting: 1 when it is on, 0 when off.
HleAnswer sceWlanGetSwitchState() { return {settings::current().adhoc ? 1u : 0u}; }

std::uint32_t sceNetAdhocDiscoverRequestSuspend() {
    log_once("adhoc-discover-suspend",
             "[adhoc] sceNetAdhocDiscoverRequestSuspend (UNVERIFIED: no game traced yet)");
    return 0;
}

HleAnswer sceNetEtherNtostr(quorvex::GuestMemory& memory, varnel::GuestPtr<adhoc::Mac> mac,
                            varnel::GuestPtr<MacText> text_out) {
    // Unlike the address getters above, either null pointer is refused, before anything is logged
    // or read.
    if (mac.null() || text_out.null()) return {invalid_argument};
    log_once("net-ether-ntostr", "[adhoc] sceNetEtherNtostr (UNVERIFIED: no game traced yet)");
    const std::string text = adhoc::format_mac(mac.load());
    write_cstring(memory, text_out.address(), text, sizeof(MacText));
    return {0, text};
}

HleAnswer sceNetAdhocDiscoverInitStart(std::uint32_t, AdhocState& s) {
    // The status changes at once and Update does nothing, so a game that polls GetStatus reads 2
    // from its first poll until Stop or Term puts back 0.
    s.discover_status = 2;
    return {0};
}
HleAnswer sceNetAdhocDiscoverUpdate() { return {0}; }
HleAnswer sceNetAdhocDiscoverGetStatus(AdhocState& s) { return {s.discover_status}; }
HleAnswer sceNetAdhocDiscoverStop(AdhocState& s) {
    s.discover_status = 0;
    return {0};
}
HleAnswer sceNetAdhocDiscoverTerm(AdhocState& s) {
    s.discover_status = 0;
    return {0};
}

}  // namespace

void register_net(HleRegistrar& registrar) {
    const adhoc_guest::TracedModule net(registrar, "sceNet");
    const adhoc_guest::TracedModule wlan(registrar, "sceWlanDrv");
    registrar.add<&sceNetInit>("sceNet", "sceNetInit");
    registrar.add<&sceNetTerm>("sceNet", "sceNetTerm");
    registrar.add<&sceNetFreeThreadinfo>("sceNet", "sceNetFreeThreadinfo");
    registrar.add<&sceNetGetLocalEtherAddr>("sceNet", "sceNetGetLocalEtherAddr");
    // Belongs to another module than the rest here and goes through try_add; the other calls of
    // that module are added in register_discover.
    registrar.try_add<&sceNetAdhocDiscoverRequestSuspend>("sceNetAdhocDiscover",
                                                          "sceNetAdhocDiscoverRequestSuspend");
    registrar.add<&sceNetEtherNtostr>("sceNet", "sceNetEtherNtostr");
    registrar.add<&sceWlanGetEtherAddr>("sceWlanDrv", "sceWlanGetEtherAddr");
    registrar.add<&sceWlanGetSwitchState>("sceWlanDrv", "sceWlanGetSwitchState");
}

void register_discover(HleRegistrar& registrar) {
    constexpr const char* kModule = "sceNetAdhocDiscover";
    const adhoc_guest::TracedModule traced(registrar, kModule);
    registrar.add<&sceNetAdhocDiscoverInitStart>(kModule, "sceNetAdhocDiscoverInitStart");
    registrar.add<&sceNetAdhocDiscoverUpdate>(kModule, "sceNetAdhocDiscoverUpdate");
    registrar.add<&sceNetAdhocDiscoverGetStatus>(kModule, "sceNetAdhocDiscoverGetStatus");
    registrar.add<&sceNetAdhocDiscoverStop>(kModule, "sceNetAdhocDiscoverStop");
    registrar.add<&sceNetAdhocDiscoverTerm>(kModule, "sceNetAdhocDiscoverTerm");
}

void register_adhoc(HleRegistrar& registrar) {
    // A run's record starts fresh with its kernel; registering again in the same run restarts it.
    Kernel& run = registrar.target_kernel();
    // The reset comes before any service is registered, so the new registration does not start
    // with handlers or ready flags of the last one. On a first registration there is no record and
    // nothing to do.
    if (AdhocState* const s = run.parts().find<AdhocState>()) s->reset();
    {
        // Start-up runs on the thread that owns the settings.
        adhoc_guest::NameCopy& copy = adhoc_guest::name_copy();
        std::lock_guard lock(copy.mutex);
        // Overrides an earlier owner: a thread that happened to ask for the name first would
        // otherwise keep the right to read the settings.
        copy.owned = true;
        copy.owner = std::this_thread::get_id();
    }
    // Fills the copy for other threads. It must stay outside the block above, because it locks the
    // same mutex, which is not recursive.
    adhoc_player_name();
    register_net(registrar);
    register_adhocctl(registrar);
    register_pdp(registrar);
    register_ptp(registrar);
    register_discover(registrar);
    register_netconf(registrar);
    // The guard lives in the run's parts, so the kernel it refers to outlives it.
    fast_loading::set_adhoc_guard(
        run, [&run] { return adhoc_networking_on(run) || adhoc_session_active(); });
}

}  // namespace varnel
