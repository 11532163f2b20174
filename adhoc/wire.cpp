/*
 * Turns control and relay messages into byte strings and back. Builders append fields in order to
 * a std::string, while readers pick the same fields out of a raw pointer at fixed offsets, so a
 * change to a field's width or position must be made in the builder, the reader and the size
 * constants together. The readers check no lengths: a caller first has the whole message buffered,
 * which for control messages it learns from the two size lookups. Nothing here keeps state between
 * calls.
 */
#include "adhoc/wire.h"

#include "platform/byte_order.h"

#include <cstdio>

namespace varnel::adhoc {

std::string format_mac(const Mac& mac) {
    // 17 characters plus the terminator snprintf writes; the returned string leaves the terminator
    // out.
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return std::string(text, 17);
}

std::optional<Mac> parse_mac(const std::string& text) {
    unsigned value[6];
    // A count below 6 means a part was missing or not hexadecimal, and the later values were never
    // written.
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &value[0], &value[1], &value[2], &value[3],
                    &value[4], &value[5]) != 6)
        return std::nullopt;
    Mac mac{};
    for (int i = 0; i < 6; ++i) {
        // Checked before narrowing, since the cast would turn 100 (hex) into 0 and accept it.
        if (value[i] > 255) return std::nullopt;
        mac[i] = static_cast<unsigned char>(value[i]);
    }
    // The lowest bit of the first byte marks a group address, so 01:... and the broadcast address
    // are refused while 02:... passes.
    if ((mac[0] & 1) != 0) return std::nullopt;
    return mac;
}

namespace wire {

void put8(std::string& out, std::uint8_t value) { out.push_back(static_cast<char>(value)); }

void put16(std::string& out, std::uint16_t value) {
    char bytes[2];
    platform::store_le16(bytes, value);
    out.append(bytes, sizeof(bytes));
}

void put32(std::string& out, std::uint32_t value) {
    char bytes[4];
    platform::store_le32(bytes, value);
    out.append(bytes, sizeof(bytes));
}

void put_mac(std::string& out, const Mac& mac) {
    out.append(reinterpret_cast<const char*>(mac.data()), mac.size());
}

void put_fixed(std::string& out, std::string_view text, std::size_t width) {
    // Longer text is cut without notice. With width 8, "ABC" gives 3 bytes and 5 zeros.
    const std::size_t used = text.size() < width ? text.size() : width;
    out.append(text.data(), used);
    out.append(width - used, '\0');
}

Mac get_mac(const unsigned char* p) { return Mac{p[0], p[1], p[2], p[3], p[4], p[5]}; }

std::string get_fixed(const unsigned char* p, std::size_t width) {
    // The width bound matters for a completely filled field, which has no zero to stop at.
    std::size_t length = 0;
    while (length < width && p[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(p), length);
}

}  // namespace wire

namespace ctl {
namespace {

// A limit beyond the end is fine: substr from 0 then returns the whole text.
std::string_view cut(std::string_view text, std::size_t limit) { return text.substr(0, limit); }

// The size is only reserved, not padded to; the fields appended afterwards must add up to it.
std::string begin(Opcode opcode, std::size_t size) {
    std::string out;
    out.reserve(size);
    wire::put8(out, static_cast<std::uint8_t>(opcode));
    return out;
}

// Sizes by opcode, 0 where the direction has no message.
constexpr std::size_t client_sizes[8] = {1, login_size, connect_size, 1, 1, 0, 0, client_chat_size};
// Indexed by the opcode's number, so the order of entries is part of the protocol. A zero makes
// read_messages stop the stream as broken.
constexpr std::size_t server_sizes[8] = {
    1, 0, peer_joined_size, peer_left_size, scan_result_size, 1, joined_size, server_chat_size};

}  // namespace

std::string opcode_only(Opcode opcode) { return begin(opcode, 1); }

std::string login(const Mac& mac, std::string_view name, std::string_view product) {
    std::string out = begin(Opcode::login, login_size);
    wire::put_mac(out, mac);
    // Cutting to 127 leaves at least one zero in the 128-byte field; the product below may fill
    // all 9 of its bytes.
    wire::put_fixed(out, cut(name, name_limit), name_field);
    wire::put_fixed(out, cut(product, product_field), product_field);
    return out;
}

std::string connect(std::string_view group) {
    std::string out = begin(Opcode::connect, connect_size);
    wire::put_fixed(out, group, group_field);
    return out;
}

std::string joined(const Mac& host) {
    std::string out = begin(Opcode::joined, joined_size);
    wire::put_mac(out, host);
    return out;
}

std::string peer_joined(std::string_view name, const Mac& mac, std::uint32_t player_id) {
    std::string out = begin(Opcode::peer_joined, peer_joined_size);
    wire::put_fixed(out, cut(name, name_limit), name_field);
    wire::put_mac(out, mac);
    wire::put32(out, player_id);
    return out;
}

std::string peer_left(std::uint32_t player_id) {
    std::string out = begin(Opcode::peer_left, peer_left_size);
    wire::put32(out, player_id);
    return out;
}

std::string scan_result(std::string_view group, const Mac& host) {
    std::string out = begin(Opcode::scan_result, scan_result_size);
    wire::put_fixed(out, group, group_field);
    wire::put_mac(out, host);
    return out;
}

std::string chat_message(std::string_view text, std::string_view sender) {
    std::string out = begin(Opcode::server_chat, server_chat_size);
    wire::put_fixed(out, cut(text, chat_limit), chat_field);
    wire::put_fixed(out, cut(sender, name_limit), name_field);
    return out;
}

std::size_t client_packet_size(std::uint8_t opcode) {
    // The opcode comes from received data, so it is bounded before it indexes the table.
    return opcode < 8 ? client_sizes[opcode] : 0;
}

std::size_t server_packet_size(std::uint8_t opcode) {
    return opcode < 8 ? server_sizes[opcode] : 0;
}

// Offsets follow from the widths before them: opcode 1, address 6, name 128, so the name starts at
// 7 and the product at 135, ending at 144.
Login read_login(const unsigned char* p) {
    return Login{wire::get_mac(p + 1), wire::get_fixed(p + 7, name_field),
                 wire::get_fixed(p + 135, product_field)};
}

std::string read_connect(const unsigned char* p) { return wire::get_fixed(p + 1, group_field); }

std::string read_client_chat(const unsigned char* p) { return wire::get_fixed(p + 1, chat_field); }

// 1 + 128 puts the address at 129, and its 6 bytes put the id at 135.
PeerJoined read_peer_joined(const unsigned char* p) {
    return PeerJoined{wire::get_fixed(p + 1, name_field), wire::get_mac(p + 129),
                      platform::load_le32(p + 135)};
}

std::uint32_t read_peer_left(const unsigned char* p) { return platform::load_le32(p + 1); }

ScanResult read_scan_result(const unsigned char* p) {
    return ScanResult{wire::get_fixed(p + 1, group_field), wire::get_mac(p + 9)};
}

Mac read_joined(const unsigned char* p) { return wire::get_mac(p + 1); }

Chat read_server_chat(const unsigned char* p) {
    // The sender follows the opcode and the 64-byte text, hence 65.
    return Chat{wire::get_fixed(p + 1, chat_field), wire::get_fixed(p + 65, name_field)};
}

}  // namespace ctl

namespace relay {

// Pads the 6-byte address with two zero bytes to address_size; the relay readers skip them.
void put_address(std::string& out, const Mac& mac) {
    wire::put_mac(out, mac);
    wire::put16(out, 0);
}

std::string init(InitType type, const Mac& own_mac, std::uint16_t own_port, const Mac& peer_mac,
                 std::uint16_t peer_port) {
    std::string out;
    out.reserve(init_size);
    wire::put32(out, static_cast<std::uint32_t>(type));
    put_address(out, own_mac);
    wire::put16(out, own_port);
    put_address(out, peer_mac);
    wire::put16(out, peer_port);
    return out;
}

std::string pdp_header(const Mac& mac, std::uint16_t port, std::uint32_t length) {
    std::string out;
    out.reserve(pdp_header_size);
    put_address(out, mac);
    wire::put16(out, port);
    wire::put32(out, length);
    return out;
}

std::string ptp_notice(const Mac& mac, std::uint16_t port) {
    std::string out;
    out.reserve(ptp_notice_size);
    put_address(out, mac);
    wire::put16(out, port);
    return out;
}

Init read_init(const unsigned char* p) {
    // With 8-byte addresses the fields start at 0, 4, 12, 14 and 22, for 24 bytes in all. The type
    // is not checked against InitType here, so the caller must handle other values.
    return Init{platform::load_le32(p), wire::get_mac(p + 4), platform::load_le16(p + 12),
                wire::get_mac(p + 14), platform::load_le16(p + 22)};
}

PdpHeader read_pdp_header(const unsigned char* p) {
    // The port sits at 8, after the padded address, and the length at 10. The length is returned
    // as received, not compared with max_datagram.
    return PdpHeader{wire::get_mac(p), platform::load_le16(p + 8), platform::load_le32(p + 10)};
}

Endpoint read_ptp_notice(const unsigned char* p) {
    return Endpoint{wire::get_mac(p), platform::load_le16(p + 8)};
}

}  // namespace relay
}  // namespace varnel::adhoc
