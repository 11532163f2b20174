// The client's identity from the environment, the stand-in for the settings store.

#include "adhoc/client.h"
#include "profile/env.h"

#include <cstdio>

namespace varnel::adhoc {
namespace {

// A locally administered address, so that it never names a real adapter.
constexpr Mac default_mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

std::optional<Mac> parse_mac(const std::string& text) {
    unsigned v[6];
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5], &tail) != 6) {
        return std::nullopt;
    }
    Mac mac;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<unsigned char>(v[i]);
    return mac;
}

}  // namespace

Identity identity_from_environment(std::string_view product) {
    Identity id;
    id.server = varnel::env("ADHOC_SERVER").value_or("");
    id.name = varnel::env("ADHOC_NAME").value_or("");
    if (id.name.empty()) id.name = "Player";
    id.mac = default_mac;
    if (auto text = varnel::env("ADHOC_MAC")) id.mac = parse_mac(*text).value_or(default_mac);
    id.product = std::string(product);
    return id;
}

}  // namespace varnel::adhoc
