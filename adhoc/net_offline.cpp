// Internet-side network services answered as a console without a network: socket calls that
// would need one fail with a BSD error number, transfers and resolutions with the console's
// error code, and the web-browser dialog runs from init to quit without showing anything.

#include "adhoc/net_offline.h"

#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "runtime/runtime.h"
#include "utility/dialog_lifecycle.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;

constexpr std::uint32_t kFailed = 0xFFFFFFFF;
constexpr std::uint32_t kApctlNoNetwork = 0x80410a04;
constexpr std::uint32_t kResolverFailed = 0x80410408;
constexpr std::uint32_t kHttpNoNetwork = 0x80431100;
constexpr std::uint32_t kDialogBusy = 0x80110001;
constexpr std::uint32_t kPspErrorBase = 0x80410000;

// BSD error numbers of the console's network stack.
constexpr std::uint32_t kWouldBlock = 35;
constexpr std::uint32_t kNetUnreachable = 51;
constexpr std::uint32_t kNotConnected = 57;

struct OfflineState {
    std::uint32_t errno_value = 0;
    std::uint32_t socket_id = 1;
    std::uint32_t handler_id = 1;
    std::uint32_t resolver_id = 1;
    std::uint32_t http_id = 1;
    DialogLifecycle html_viewer;
    std::set<std::string> noted;
};

OfflineState& offline() {
    static OfflineState instance;
    return instance;
}

std::uint32_t arg(const AllegrexContext& context, unsigned index) {
    return context.gpr[AllegrexContext::kA0 + index];
}

void note_offline_call(const std::string& name) {
    if (!offline().noted.insert(name).second) return;
    std::cerr << "[net] " << name
              << " (UNVERIFIED: no game traced yet; answered as a PSP with no network)\n";
}

// What one handler does before it answers: the answer from the call's registers and memory.
using Body = std::uint32_t (*)(quorvex::Runtime&, const AllegrexContext&);

struct OfflineFunction {
    const char* module;
    const char* name;
    Body body;
    bool noted = true;
    bool optional = false;  // bound only when the NID table knows it
};

std::uint32_t zero(quorvex::Runtime&, const AllegrexContext&) { return 0; }

template <std::uint32_t Value>
std::uint32_t constant(quorvex::Runtime&, const AllegrexContext&) {
    return Value;
}

template <std::uint32_t Errno>
std::uint32_t fails_with(quorvex::Runtime&, const AllegrexContext&) {
    offline().errno_value = Errno;
    return kFailed;
}

std::uint32_t next_socket(quorvex::Runtime&, const AllegrexContext&) {
    return offline().socket_id++;
}
std::uint32_t next_handler(quorvex::Runtime&, const AllegrexContext&) {
    return offline().handler_id++;
}
std::uint32_t next_http(quorvex::Runtime&, const AllegrexContext&) { return offline().http_id++; }

std::uint32_t get_errno(quorvex::Runtime&, const AllegrexContext&) { return offline().errno_value; }

std::uint32_t get_psp_error(quorvex::Runtime&, const AllegrexContext&) {
    const std::uint32_t value = offline().errno_value;
    return value == 0 ? 0 : (kPspErrorBase | value);
}

void store_if(quorvex::Runtime& runtime, std::uint32_t address, std::uint32_t value) {
    if (address != 0) runtime.memory().store32(address, value);
}

std::uint32_t get_sockopt(quorvex::Runtime& runtime, const AllegrexContext& context) {
    store_if(runtime, arg(context, 3), 0);
    store_if(runtime, arg(context, 4), 4);
    return 0;
}

std::uint32_t get_sockname(quorvex::Runtime& runtime, const AllegrexContext& context) {
    if (const std::uint32_t address = arg(context, 1); address != 0) {
        std::uint8_t bytes[16] = {16, 2};  // length, AF_INET, then a zero port and address
        runtime.memory().copy_in(address, bytes);
    }
    store_if(runtime, arg(context, 2), 16);
    return 0;
}

std::uint32_t inet_addr(quorvex::Runtime& runtime, const AllegrexContext& context) {
    const std::string text = read_cstring(runtime.memory(), arg(context, 0), 64);
    unsigned part[4];
    char extra = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &part[0], &part[1], &part[2], &part[3],
                    &extra) != 4)
        return kFailed;
    std::uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        if (part[i] > 255) return kFailed;
        address |= part[i] << (8 * i);
    }
    return address;
}

std::uint32_t inet_ntop(quorvex::Runtime& runtime, const AllegrexContext& context) {
    quorvex::GuestMemory& memory = runtime.memory();
    const std::uint32_t value = memory.load32(arg(context, 1));
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", value & 0xFF, (value >> 8) & 0xFF,
                  (value >> 16) & 0xFF, value >> 24);
    const std::string written(text);
    if (arg(context, 0) != 2 || arg(context, 3) <= written.size()) return 0;
    write_cstring(memory, arg(context, 2), written, arg(context, 3));
    return arg(context, 2);
}

std::uint32_t apctl_get_state(quorvex::Runtime& runtime, const AllegrexContext& context) {
    store_if(runtime, arg(context, 0), 0);
    return 0;
}

std::uint32_t resolver_create(quorvex::Runtime& runtime, const AllegrexContext& context) {
    if (arg(context, 0) != 0) store_if(runtime, arg(context, 0), offline().resolver_id++);
    return 0;
}

std::uint32_t http_network_error(quorvex::Runtime& runtime, const AllegrexContext& context) {
    store_if(runtime, arg(context, 1), kHttpNoNetwork);
    return 0;
}

std::uint32_t https_ssl_error(quorvex::Runtime& runtime, const AllegrexContext& context) {
    store_if(runtime, arg(context, 1), 0);
    store_if(runtime, arg(context, 2), 0);
    return 0;
}

std::uint32_t html_init_start(quorvex::Runtime& runtime, const AllegrexContext& context) {
    DialogLifecycle& dialog = offline().html_viewer;
    if (dialog.status != DialogLifecycle::kNone) return kDialogBusy;
    store_if(runtime, arg(context, 0) != 0 ? arg(context, 0) + 28 : 0, 0);
    dialog.start();
    return 0;
}

std::uint32_t html_update(quorvex::Runtime&, const AllegrexContext&) {
    offline().html_viewer.poll();
    return 0;
}

std::uint32_t html_get_status(quorvex::Runtime&, const AllegrexContext&) {
    return offline().html_viewer.poll();
}

std::uint32_t html_shutdown_start(quorvex::Runtime&, const AllegrexContext&) {
    offline().html_viewer.shutdown();
    return 0;
}

constexpr const char* kInet = "sceNetInet";
constexpr const char* kApctl = "sceNetApctl";
constexpr const char* kResolver = "sceNetResolver";
constexpr const char* kHttp = "sceHttp";

// Bound in this order, module by module.
const std::vector<OfflineFunction>& offline_functions() {
    static const std::vector<OfflineFunction> table = {
        {kInet, "sceNetInetInit", &zero},
        {kInet, "sceNetInetTerm", &zero},
        {kInet, "sceNetInetSocket", &next_socket},
        {kInet, "sceNetInetBind", &zero},
        {kInet, "sceNetInetListen", &zero},
        {kInet, "sceNetInetClose", &zero},
        {kInet, "sceNetInetCloseWithRST", &zero},
        {kInet, "sceNetInetSetsockopt", &zero},
        {kInet, "sceNetInetShutdown", &zero},
        {kInet, "sceNetInetConnect", &fails_with<kNetUnreachable>},
        {kInet, "sceNetInetSend", &fails_with<kNotConnected>},
        {kInet, "sceNetInetSendto", &fails_with<kNetUnreachable>},
        {kInet, "sceNetInetRecv", &fails_with<kNotConnected>},
        {kInet, "sceNetInetRecvfrom", &fails_with<kWouldBlock>},
        {kInet, "sceNetInetAccept", &fails_with<kWouldBlock>},
        {kInet, "sceNetInetGetpeername", &fails_with<kNotConnected>},
        {kInet, "sceNetInetGetsockopt", &get_sockopt},
        {kInet, "sceNetInetGetsockname", &get_sockname},
        {kInet, "sceNetInetSelect", &zero},
        {kInet, "sceNetInetGetErrno", &get_errno, false},
        {kInet, "sceNetInetGetPspError", &get_psp_error},
        {kInet, "sceNetInetGetTcpcbstat", &zero},
        {kInet, "sceNetInetInetAddr", &inet_addr},
        {kInet, "sceNetInetInetNtop", &inet_ntop},
        {kApctl, "sceNetApctlInit", &zero},
        {kApctl, "sceNetApctlTerm", &zero},
        {kApctl, "sceNetApctlDelHandler", &zero},
        {kApctl, "sceNetApctlDisconnect", &zero},
        {kApctl, "sceNetApctlAddHandler", &next_handler},
        {kApctl, "sceNetApctlGetInfo", &constant<kApctlNoNetwork>},
        {kApctl, "sceNetApctlConnect", &constant<kApctlNoNetwork>, true, true},
        {kApctl, "sceNetApctlGetState", &apctl_get_state, true, true},
        {kResolver, "sceNetResolverInit", &zero},
        {kResolver, "sceNetResolverTerm", &zero},
        {kResolver, "sceNetResolverDelete", &zero},
        {kResolver, "sceNetResolverCreate", &resolver_create},
        {kResolver, "sceNetResolverStartNtoA", &constant<kResolverFailed>},
        {kHttp, "sceHttpInit", &zero},
        {kHttp, "sceHttpEnd", &zero},
        {kHttp, "sceHttpsInit", &zero},
        {kHttp, "sceHttpsEnd", &zero},
        {kHttp, "sceHttpsLoadDefaultCert", &zero},
        {kHttp, "sceHttpSetMallocFunction", &zero},
        {kHttp, "sceHttpSaveSystemCookie", &zero},
        {kHttp, "sceHttpLoadSystemCookie", &zero},
        {kHttp, "sceHttpSetRecvTimeOut", &zero},
        {kHttp, "sceHttpSetSendTimeOut", &zero},
        {kHttp, "sceHttpSetConnectTimeOut", &zero},
        {kHttp, "sceHttpDisableCookie", &zero},
        {kHttp, "sceHttpDisableCache", &zero},
        {kHttp, "sceHttpDisableAuth", &zero},
        {kHttp, "sceHttpAddExtraHeader", &zero},
        {kHttp, "sceHttpSetRedirectCallback", &zero},
        {kHttp, "sceHttpAbortRequest", &zero},
        {kHttp, "sceHttpDeleteTemplate", &zero},
        {kHttp, "sceHttpDeleteConnection", &zero},
        {kHttp, "sceHttpDeleteRequest", &zero},
        {kHttp, "sceHttpCreateTemplate", &next_http},
        {kHttp, "sceHttpCreateConnectionWithURL", &next_http},
        {kHttp, "sceHttpCreateRequestWithURL", &next_http},
        {kHttp, "sceHttpSendRequest", &constant<kHttpNoNetwork>},
        {kHttp, "sceHttpReadData", &constant<kHttpNoNetwork>},
        {kHttp, "sceHttpGetStatusCode", &constant<kHttpNoNetwork>},
        {kHttp, "sceHttpGetContentLength", &constant<kHttpNoNetwork>},
        {kHttp, "sceHttpGetAllHeader", &constant<kHttpNoNetwork>},
        {kHttp, "sceHttpGetNetworkPspError", &http_network_error},
        {kHttp, "sceHttpsGetSslError", &https_ssl_error},
        {"sceSsl", "sceSslInit", &zero},
        {"sceSsl", "sceSslEnd", &zero},
        {"sceUtility", "sceUtilityLoadNetModule", &zero},
        {"sceUtility", "sceUtilityUnloadNetModule", &zero},
        {"sceUtility", "sceUtilityHtmlViewerInitStart", &html_init_start},
        {"sceUtility", "sceUtilityHtmlViewerUpdate", &html_update, false},
        {"sceUtility", "sceUtilityHtmlViewerGetStatus", &html_get_status, false},
        {"sceUtility", "sceUtilityHtmlViewerShutdownStart", &html_shutdown_start, false},
    };
    return table;
}

}  // namespace

void register_net_offline(HleRegistrar& registrar) {
    for (const OfflineFunction& function : offline_functions()) {
        quorvex::HleFunction handler = [function](quorvex::Runtime& runtime,
                                                  AllegrexContext& context) {
            if (function.noted) note_offline_call(function.name);
            kernel().finish(context, function.body(runtime, context));
        };
        if (function.optional)
            registrar.try_add(function.module, function.name, std::move(handler));
        else
            registrar.add(function.module, function.name, std::move(handler));
    }
}

}  // namespace varnel
