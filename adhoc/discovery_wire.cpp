/*
 * Turns announcements and queries into datagram bytes and back. encode and decode must agree on
 * every offset: the fields encode appends in order are read by decode at fixed positions, so a
 * change to one needs the same change in the other.
 */
#include "adhoc/discovery_wire.h"

#include "adhoc/wire.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>

namespace varnel::adhoc::discovery_wire {
namespace {

constexpr char magic[4] = {'Q', 'Z', 'A', 'H'};
constexpr std::uint8_t version = 1;

void put_header(std::string& out, Type type) {
    out.append(magic, sizeof(magic));
    wire::put8(out, version);
    wire::put8(out, static_cast<std::uint8_t>(type));
}

}  // namespace

std::string_view cut_utf8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[cut] is the first byte dropped; while it is a continuation byte, the cut lies inside a
    // character and moves back. A two-byte character at bytes 30 and 31 with limit 31 gives a cut
    // at 30.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::string encode(const Announcement& a) {
    std::string out;
    out.reserve(announcement_size);
    put_header(out, Type::announcement);
    wire::put16(out, a.port);
    wire::put16(out, a.relay_port);
    // The count has one byte on the wire, so 300 players go out as 255.
    wire::put8(out, static_cast<std::uint8_t>(std::min<std::uint32_t>(a.players, 255)));
    wire::put8(out, 0);
    wire::put32(out, a.instance);
    wire::put_fixed(out, std::string_view(a.product).substr(0, product_limit), product_field);
    wire::put_fixed(out, cut_utf8(a.name, name_limit), name_field);
    return out;
}

std::string query() {
    std::string out;
    put_header(out, Type::query);
    return out;
}

std::optional<Datagram> decode(const unsigned char* p, std::size_t size) {
    if (size < header_size || std::memcmp(p, magic, sizeof(magic)) != 0 || p[4] != version) {
        return std::nullopt;
    }
    Datagram d;
    if (p[5] == static_cast<std::uint8_t>(Type::query)) {
        d.type = Type::query;
        return d;
    }
    // A longer announcement is accepted and its extra bytes ignored; a shorter one would be read
    // past its end.
    if (p[5] != static_cast<std::uint8_t>(Type::announcement) || size < announcement_size) {
        return std::nullopt;
    }
    d.type = Type::announcement;
    Announcement& a = d.announcement;
    a.port = platform::load_le16(p + 6);
    a.relay_port = platform::load_le16(p + 8);
    a.players = p[10];
    a.instance = platform::load_le32(p + 12);
    a.product = wire::get_fixed(p + 16, product_field);
    a.name = wire::get_fixed(p + 26, name_field);
    return d;
}

}  // namespace varnel::adhoc::discovery_wire
