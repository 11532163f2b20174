// Internet-side network services answered as a console without a network: socket calls that
// would need one fail with a BSD error number, transfers and resolutions with the console's
// error code, and the web-browser dialog runs from init to quit without showing anything.

#include "adhoc/net_offline.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/run_parts.h"
#include "platform/log_once.h"
#include "runtime/runtime.h"
#include "utility/dialog_lifecycle.h"

namespace varnel {
namespace {

// The guest reads this as -1, the usual failure result of a BSD socket call.
constexpr std::uint32_t kFailed = 0xFFFFFFFF;
constexpr std::uint32_t kApctlNoNetwork = 0x80410a04;
constexpr std::uint32_t kResolverFailed = 0x80410408;
constexpr std::uint32_t kHttpNoNetwork = 0x80431100;
constexpr std::uint32_t kHttpSendFailed = 0x80410402;
constexpr std::uint32_t kHttpNoContentLength = 0x80431065;
constexpr std::uint32_t kConnectionIds = 0x01000000;
constexpr std::uint32_t kRequestIds = 0x02000000;
constexpr std::uint32_t kDialogBusy = 0x80110001;
constexpr std::uint32_t kPspErrorBase = 0x80410000;

// BSD error numbers of the console's network stack.
constexpr std::uint32_t kWouldBlock = 35;
constexpr std::uint32_t kNetUnreachable = 51;
constexpr std::uint32_t kNotConnected = 57;

// What the guest has seen of the offline services in this run.
struct OfflineState : RunPart {
    // Written by fails_with alone. Successful calls and reads of the number leave it standing, so
    // it tells of the last failure, not of the last call.
    std::uint32_t errno_value = 0;
    // Ids are handed out in rising order from 1 and not taken back on close or delete; no table of
    // open objects stands behind them.
    std::uint32_t socket_id = 1;
    std::uint32_t handler_id = 1;
    std::uint32_t resolver_id = 1;
    // Templates, connections and requests count from 1 each, the kind in the top byte.
    std::uint32_t templates = 0;
    std::uint32_t connections = 0;
    std::uint32_t requests = 0;
    DialogLifecycle html_viewer;
};

// Said once per process, as the other notes of untraced calls are.
void note_offline_call(std::string_view name) {
    const std::string text(name);
    // The key holds the function's name, so each function gets its own note instead of the first
    // one silencing the rest.
    log_once(
        "net-offline-" + text,
        "[net] " + text + " (UNVERIFIED: no game traced yet; answered as a PSP with no network)");
}

// A guest word that an output pointer stands for; 0 leaves the output out.
void store_if(GuestPtr<std::uint32_t> out, std::uint32_t value) {
    if (out) out.store(value);
}

// Takes no parameters, so one function can answer calls of different signatures; their arguments
// are ignored.
std::uint32_t zero() { return 0; }

// The modules are part of the program, but the console's loader makes the caller wait, when
// loading and unloading alike, and the other ready threads run meanwhile.
HleAnswer load_module() { return {0, {}, true}; }

// The code is a template parameter because add takes its function as one too: each code becomes a
// separate function that needs no state.
template <std::uint32_t Value>
std::uint32_t constant() {
    return Value;
}

// The number is left for the two error getters. After a failed connect the guest gets 0xFFFFFFFF,
// then 51 from sceNetInetGetErrno and 0x80410033 from sceNetInetGetPspError.
template <std::uint32_t Errno>
std::uint32_t fails_with(OfflineState& s) {
    s.errno_value = Errno;
    return kFailed;
}

std::uint32_t next_socket(OfflineState& s) { return s.socket_id++; }
std::uint32_t next_handler(OfflineState& s) { return s.handler_id++; }
std::uint32_t next_template(OfflineState& s) { return ++s.templates; }
// The first connection is 0x01000001 and the first request 0x02000001, while the first template is
// plain 1, so the three kinds do not collide before a count outgrows its low 24 bits.
std::uint32_t next_connection(OfflineState& s) { return kConnectionIds | ++s.connections; }
std::uint32_t next_request(OfflineState& s) { return kRequestIds | ++s.requests; }

std::uint32_t sceNetInetGetErrno(OfflineState& s) { return s.errno_value; }

// No failure stays 0 instead of becoming the bare base code; would-block, 35, becomes 0x80410023.
std::uint32_t sceNetInetGetPspError(OfflineState& s) {
    return s.errno_value == 0 ? 0 : (kPspErrorBase | s.errno_value);
}

// Whatever the socket, level and option, the answer is a four-byte zero. The size is written as an
// output, and its incoming value is not read.
std::uint32_t sceNetInetGetsockopt(std::uint32_t, std::uint32_t, std::uint32_t,
                                   CheckedPtr<std::uint32_t> value,
                                   CheckedPtr<std::uint32_t> size) {
    store_if(value, 0);
    store_if(size, 4);
    return 0;
}

// An IPv4 socket address: length, family, port and address.
struct SocketAddress {
    std::uint8_t length;
    std::uint8_t family;
    std::uint16_t port;
    std::uint32_t address;
    std::uint8_t zero[8];
};
// The struct is stored into guest memory whole, so its layout must match the guest's byte for
// byte: 1 + 1 + 2 + 4 + 8 with no padding.
static_assert(sizeof(SocketAddress) == 16);

std::uint32_t sceNetInetGetsockname(std::uint32_t, CheckedPtr<SocketAddress> name,
                                    CheckedPtr<std::uint32_t> size) {
    if (name) name.store(SocketAddress{16, 2, 0, 0, {}});  // AF_INET, a zero port and address
    store_if(size, 16);
    return 0;
}

// Accepts exactly four decimal numbers. Failure is told by the result alone; errno_value is not
// touched.
std::uint32_t sceNetInetInetAddr(GuestPtr<char> text_address) {
    if (!text_address.mapped()) return kFailed;
    const std::string text = read_cstring(text_address.memory(), text_address.address(), 64);
    unsigned part[4];
    char extra = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &part[0], &part[1], &part[2], &part[3],
                    &extra) != 4)
        return kFailed;
    std::uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        // Checked before the shift, since a larger number would spill into the next one's byte:
        // 256 in first place would set the lowest bit of the second.
        if (part[i] > 255) return kFailed;
        address |= part[i] << (8 * i);
    }
    return address;
}

std::uint32_t sceNetInetInetNtop(std::uint32_t family, CheckedPtr<std::uint32_t> source,
                                 GuestPtr<char> destination, std::uint32_t size) {
    if (source.null()) return 0;
    const std::uint32_t value = source.load();
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", value & 0xFF, (value >> 8) & 0xFF,
                  (value >> 16) & 0xFF, value >> 24);
    const std::string written(text);
    quorvex::GuestMemory& memory = destination.memory();
    if (family != 2 || size <= written.size() || !memory.contains(destination.address(), size))
        return 0;
    write_cstring(memory, destination.address(), written, size);
    return destination.address();
}

// In step with sceNetApctlConnect, which fails on each call: the state does not leave 0.
std::uint32_t sceNetApctlGetState(CheckedPtr<std::uint32_t> state) {
    store_if(state, 0);
    return 0;
}

std::uint32_t sceNetResolverCreate(CheckedPtr<std::uint32_t> id, OfflineState& s) {
    // A null pointer uses up no id and still answers 0. A resolver that is created has no use
    // beyond its id, as sceNetResolverStartNtoA fails for all of them.
    if (id) id.store(s.resolver_id++);
    return 0;
}

// The query itself succeeds; the network error travels through the pointer.
std::uint32_t sceHttpGetNetworkPspError(std::uint32_t, CheckedPtr<std::uint32_t> error) {
    store_if(error, kHttpNoNetwork);
    return 0;
}

std::uint32_t sceHttpsGetSslError(std::uint32_t, CheckedPtr<std::uint32_t> error,
                                  CheckedPtr<std::uint32_t> detail) {
    store_if(error, 0);
    store_if(detail, 0);
    return 0;
}

// The head of the dialog's parameter block, as far as its result word.
struct HtmlViewerParams {
    std::uint32_t size;
    std::uint32_t common[6];
    std::uint32_t result;
};
static_assert(sizeof(HtmlViewerParams) == 32);

// A start is accepted only from kNone. A second one while the dialog is still up answers busy and
// leaves the parameter block untouched.
std::uint32_t sceUtilityHtmlViewerInitStart(quorvex::GuestMemory& memory,
                                            CheckedPtr<HtmlViewerParams> params, OfflineState& s) {
    DialogLifecycle& dialog = s.html_viewer;
    if (dialog.status != DialogLifecycle::kNone) return kDialogBusy;
    // Writes the result word alone, through its offset, so the fields the game filled in stay as
    // they are. A block at 0x08800000 gets its zero at 0x0880001C.
    if (params)
        GuestPtr<std::uint32_t>(memory, params.address() + offsetof(HtmlViewerParams, result))
            .store(0);
    dialog.start();
    return 0;
}

// Polls the lifecycle just as sceUtilityHtmlViewerGetStatus does, but drops the status and answers
// 0.
std::uint32_t sceUtilityHtmlViewerUpdate(OfflineState& s) {
    s.html_viewer.poll();
    return 0;
}

std::uint32_t sceUtilityHtmlViewerGetStatus(OfflineState& s) { return s.html_viewer.poll(); }

// Answers 0 whatever the dialog's status; what a shutdown does to it is left to DialogLifecycle.
std::uint32_t sceUtilityHtmlViewerShutdownStart(OfflineState& s) {
    s.html_viewer.shutdown();
    return 0;
}

constexpr const char* kInet = "sceNetInet";
constexpr const char* kApctl = "sceNetApctl";
constexpr const char* kResolver = "sceNetResolver";
constexpr const char* kHttp = "sceHttp";

// Quiet functions are bound without the note and keep the module's current hook. noted_if_known
// notes as well, but binds through try_add instead of add.
enum class Binding { noted, quiet, noted_if_known };

void note_call(const HleTracedCall& call) { note_offline_call(call.name); }

// Binds a typed function; a noted one says once that the game uses it, through the binder's
// per-call hook.
template <auto Function>
void add(HleRegistrar& registrar, const char* module, const char* name,
         Binding binding = Binding::noted) {
    // The hook belongs to the module, not the function, so the earlier one is saved here and put
    // back after binding. Otherwise functions that other services add to the same module later,
    // such as "sceUtility", would be noted as offline calls too.
    const HleTraceHook before = registrar.trace_hook(module);
    if (binding != Binding::quiet) registrar.trace(module, &note_call);
    if (binding == Binding::noted_if_known)
        registrar.try_add<Function>(module, name);
    else
        registrar.add<Function>(module, name);
    registrar.trace(module, before);
}

}  // namespace

// Bound in this order, module by module.
void register_net_offline(HleRegistrar& registrar) {
    HleRegistrar& r = registrar;
    add<&zero>(r, kInet, "sceNetInetInit");
    add<&zero>(r, kInet, "sceNetInetTerm");
    // Creating, binding and listening succeed, so a game gets through its socket set-up and meets
    // the missing network at connect, send or receive.
    add<&next_socket>(r, kInet, "sceNetInetSocket");
    add<&zero>(r, kInet, "sceNetInetBind");
    add<&zero>(r, kInet, "sceNetInetListen");
    add<&zero>(r, kInet, "sceNetInetClose");
    add<&zero>(r, kInet, "sceNetInetCloseWithRST");
    add<&zero>(r, kInet, "sceNetInetSetsockopt");
    add<&zero>(r, kInet, "sceNetInetShutdown");
    add<&fails_with<kNetUnreachable>>(r, kInet, "sceNetInetConnect");
    // Connecting cannot succeed here, so the calls that need a peer say not connected, while
    // sending to an address says unreachable.
    add<&fails_with<kNotConnected>>(r, kInet, "sceNetInetSend");
    add<&fails_with<kNetUnreachable>>(r, kInet, "sceNetInetSendto");
    add<&fails_with<kNotConnected>>(r, kInet, "sceNetInetRecv");
    // Would-block tells the game that nothing has arrived yet, so receiving and accepting look
    // idle, not broken.
    add<&fails_with<kWouldBlock>>(r, kInet, "sceNetInetRecvfrom");
    add<&fails_with<kWouldBlock>>(r, kInet, "sceNetInetAccept");
    add<&fails_with<kNotConnected>>(r, kInet, "sceNetInetGetpeername");
    add<&sceNetInetGetsockopt>(r, kInet, "sceNetInetGetsockopt");
    add<&sceNetInetGetsockname>(r, kInet, "sceNetInetGetsockname");
    // Zero is a count here: no socket is ready, which agrees with the would-block answers above.
    add<&zero>(r, kInet, "sceNetInetSelect");
    add<&sceNetInetGetErrno>(r, kInet, "sceNetInetGetErrno", Binding::quiet);
    add<&sceNetInetGetPspError>(r, kInet, "sceNetInetGetPspError");
    add<&zero>(r, kInet, "sceNetInetGetTcpcbstat");
    add<&sceNetInetInetAddr>(r, kInet, "sceNetInetInetAddr");
    add<&sceNetInetInetNtop>(r, kInet, "sceNetInetInetNtop");
    add<&zero>(r, kApctl, "sceNetApctlInit");
    add<&zero>(r, kApctl, "sceNetApctlTerm");
    add<&zero>(r, kApctl, "sceNetApctlDelHandler");
    add<&zero>(r, kApctl, "sceNetApctlDisconnect");
    // The handler's address is not kept, so nothing here calls it back; the game just gets an id
    // it can pass to the delete call.
    add<&next_handler>(r, kApctl, "sceNetApctlAddHandler");
    add<&constant<kApctlNoNetwork>>(r, kApctl, "sceNetApctlGetInfo");
    add<&constant<kApctlNoNetwork>>(r, kApctl, "sceNetApctlConnect", Binding::noted_if_known);
    add<&sceNetApctlGetState>(r, kApctl, "sceNetApctlGetState", Binding::noted_if_known);
    add<&zero>(r, kResolver, "sceNetResolverInit");
    add<&zero>(r, kResolver, "sceNetResolverTerm");
    add<&zero>(r, kResolver, "sceNetResolverDelete");
    add<&sceNetResolverCreate>(r, kResolver, "sceNetResolverCreate");
    add<&constant<kResolverFailed>>(r, kResolver, "sceNetResolverStartNtoA");
    add<&zero>(r, kHttp, "sceHttpInit");
    add<&zero>(r, kHttp, "sceHttpEnd");
    add<&zero>(r, kHttp, "sceHttpsInit");
    add<&zero>(r, kHttp, "sceHttpsEnd");
    add<&zero>(r, kHttp, "sceHttpsLoadDefaultCert");
    add<&zero>(r, kHttp, "sceHttpSetMallocFunction");
    add<&zero>(r, kHttp, "sceHttpSaveSystemCookie");
    add<&zero>(r, kHttp, "sceHttpLoadSystemCookie");
    add<&zero>(r, kHttp, "sceHttpSetRecvTimeOut");
    add<&zero>(r, kHttp, "sceHttpSetSendTimeOut");
    add<&zero>(r, kHttp, "sceHttpSetConnectTimeOut");
    add<&zero>(r, kHttp, "sceHttpDisableCookie");
    add<&zero>(r, kHttp, "sceHttpDisableCache");
    add<&zero>(r, kHttp, "sceHttpDisableAuth");
    add<&zero>(r, kHttp, "sceHttpAddExtraHeader");
    add<&zero>(r, kHttp, "sceHttpSetRedirectCallback");
    add<&zero>(r, kHttp, "sceHttpAbortRequest");
    // The delete calls answer 0 for any id, known or not, as ids are not tracked.
    add<&zero>(r, kHttp, "sceHttpDeleteTemplate");
    add<&zero>(r, kHttp, "sceHttpDeleteConnection");
    add<&zero>(r, kHttp, "sceHttpDeleteRequest");
    add<&next_template>(r, kHttp, "sceHttpCreateTemplate");
    add<&next_connection>(r, kHttp, "sceHttpCreateConnectionWithURL");
    add<&next_request>(r, kHttp, "sceHttpCreateRequestWithURL");
    // The HTTP set-up and the create calls above succeed; sending is the first step of a request
    // that fails. The read and status calls below fail by themselves, without checking whether a
    // send was tried.
    add<&constant<kHttpSendFailed>>(r, kHttp, "sceHttpSendRequest");
    add<&constant<kHttpNoNetwork>>(r, kHttp, "sceHttpReadData");
    add<&constant<kHttpNoNetwork>>(r, kHttp, "sceHttpGetStatusCode");
    add<&constant<kHttpNoContentLength>>(r, kHttp, "sceHttpGetContentLength");
    add<&constant<kHttpNoNetwork>>(r, kHttp, "sceHttpGetAllHeader");
    add<&sceHttpGetNetworkPspError>(r, kHttp, "sceHttpGetNetworkPspError");
    add<&sceHttpsGetSslError>(r, kHttp, "sceHttpsGetSslError");
    add<&zero>(r, "sceSsl", "sceSslInit");
    add<&zero>(r, "sceSsl", "sceSslEnd");
    add<&load_module>(r, "sceUtility", "sceUtilityLoadNetModule");
    add<&load_module>(r, "sceUtility", "sceUtilityUnloadNetModule");
    add<&sceUtilityHtmlViewerInitStart>(r, "sceUtility", "sceUtilityHtmlViewerInitStart");
    // Quiet, as are the two below: sceUtilityHtmlViewerInitStart has already noted that the game
    // uses the dialog.
    add<&sceUtilityHtmlViewerUpdate>(r, "sceUtility", "sceUtilityHtmlViewerUpdate", Binding::quiet);
    add<&sceUtilityHtmlViewerGetStatus>(r, "sceUtility", "sceUtilityHtmlViewerGetStatus",
                                        Binding::quiet);
    add<&sceUtilityHtmlViewerShutdownStart>(r, "sceUtility", "sceUtilityHtmlViewerShutdownStart",
                                            Binding::quiet);
}

}  // namespace varnel
