// Any datagram on the discovery port: the reader either drops it or hands back texts within
// their fields, and whatever it took encodes back into a datagram it reads the same way.

#include "adhoc/discovery_wire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace dw = varnel::adhoc::discovery_wire;
    const auto datagram = dw::decode(data, size);
    if (!datagram || datagram->type != dw::Type::announcement) return 0;
    const varnel::adhoc::Announcement& a = datagram->announcement;
    if (a.product.size() > dw::product_field || a.name.size() > dw::name_field) std::abort();
    const std::string again = dw::encode(a);
    const auto back =
        dw::decode(reinterpret_cast<const unsigned char*>(again.data()), again.size());
    if (!back || back->announcement.instance != a.instance || back->announcement.port != a.port ||
        back->announcement.players != a.players) {
        std::abort();
    }
    return 0;
}
