// The client's identity from the environment, the stand-in for the settings store.

#include "adhoc/client.h"
#include "profile/env.h"

namespace varnel::adhoc {
namespace {

// A locally administered address, so that it never names a real adapter.
constexpr Mac default_mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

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
