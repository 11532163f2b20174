#pragma once
// Byte layouts of the ad hoc control protocol (matchmaking port) and the relay protocol (relay
// port), with the builders and readers both sides use. Integers are little-endian; texts are
// fixed-width, zero-padded fields that need no terminator when filled completely.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::adhoc {

using Mac = std::array<unsigned char, 6>;
inline constexpr Mac broadcast_mac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// "%02x:%02x:%02x:%02x:%02x:%02x", always 17 characters.
std::string format_mac(const Mac& mac);
// Six hexadecimal bytes separated by ':' as sscanf's "%x" reads each (blanks and a "0x" before
// one, text after the sixth), every one at most 255; nothing for a group address, which names no
// single player.
std::optional<Mac> parse_mac(const std::string& text);

inline constexpr std::uint16_t default_matchmaking_port = 27312;
// The matchmaking port + 1, or 27313 when that would wrap.
constexpr std::uint16_t relay_port_for(std::uint16_t port) {
    return port == 65535 ? std::uint16_t{27313} : static_cast<std::uint16_t>(port + 1);
}

namespace wire {
void put8(std::string& out, std::uint8_t value);
void put16(std::string& out, std::uint16_t value);
void put32(std::string& out, std::uint32_t value);
void put_mac(std::string& out, const Mac& mac);
// Exactly width bytes: the text's first width bytes, then zeros.
void put_fixed(std::string& out, std::string_view text, std::size_t width);

Mac get_mac(const unsigned char* p);
// The bytes up to the first zero, at most width of them.
std::string get_fixed(const unsigned char* p, std::size_t width);
}  // namespace wire

namespace ctl {

// Opcodes of both directions share numbers; the direction tells them apart.
enum class Opcode : std::uint8_t {
    ping = 0,
    // client to server
    login = 1,
    connect = 2,
    disconnect = 3,
    scan = 4,
    chat = 7,
    // server to client
    peer_joined = 2,
    peer_left = 3,
    scan_result = 4,
    scan_complete = 5,
    joined = 6,
    server_chat = 7,
};

inline constexpr std::size_t name_field = 128;
inline constexpr std::size_t name_limit = 127;
inline constexpr std::size_t group_field = 8;
inline constexpr std::size_t product_field = 9;
inline constexpr std::size_t chat_field = 64;
inline constexpr std::size_t chat_limit = 63;

inline constexpr std::size_t login_size = 144;
inline constexpr std::size_t connect_size = 9;
inline constexpr std::size_t client_chat_size = 65;
inline constexpr std::size_t peer_joined_size = 139;
inline constexpr std::size_t peer_left_size = 5;
inline constexpr std::size_t scan_result_size = 15;
inline constexpr std::size_t joined_size = 7;
inline constexpr std::size_t server_chat_size = 193;

std::string opcode_only(Opcode opcode);
std::string login(const Mac& mac, std::string_view name, std::string_view product);
std::string connect(std::string_view group);
std::string joined(const Mac& host);
std::string peer_joined(std::string_view name, const Mac& mac, std::uint32_t player_id);
std::string peer_left(std::uint32_t player_id);
std::string scan_result(std::string_view group, const Mac& host);
std::string chat_message(std::string_view text, std::string_view sender);

// Sizes including the opcode byte; 0 for an opcode the direction does not have.
std::size_t client_packet_size(std::uint8_t opcode);
std::size_t server_packet_size(std::uint8_t opcode);

// Readers: p points at the opcode of a message whose whole size is buffered.
struct Login {
    Mac mac{};
    std::string name;
    std::string product;
};
Login read_login(const unsigned char* p);
std::string read_connect(const unsigned char* p);
std::string read_client_chat(const unsigned char* p);

struct PeerJoined {
    std::string name;
    Mac mac{};
    std::uint32_t player_id = 0;
};
PeerJoined read_peer_joined(const unsigned char* p);
std::uint32_t read_peer_left(const unsigned char* p);

struct ScanResult {
    std::string group;
    Mac host{};
};
ScanResult read_scan_result(const unsigned char* p);
Mac read_joined(const unsigned char* p);

struct Chat {
    std::string text;
    std::string sender;
};
Chat read_server_chat(const unsigned char* p);

// Result of splitting a control stream into messages.
struct ReadResult {
    std::size_t consumed = 0;  // bytes of whole messages handed to the handler
    bool broken = false;       // an opcode without a size stopped the stream
    std::uint8_t bad_opcode = 0;
};

// Hands every complete message at the front of the buffer to handler(opcode, message) until a
// partial message, an unknown opcode, or a handler that returns false. A message is handed
// over only when all of its bytes are buffered, so no handler reads past the declared size.
template <class SizeOf, class Handler>
ReadResult read_messages(const unsigned char* data, std::size_t size, SizeOf size_of,
                         Handler&& handler) {
    ReadResult result;
    while (result.consumed < size) {
        const std::uint8_t opcode = data[result.consumed];
        const std::size_t length = size_of(opcode);
        if (length == 0) {
            result.broken = true;
            result.bad_opcode = opcode;
            break;
        }
        if (size - result.consumed < length) break;
        const unsigned char* message = data + result.consumed;
        result.consumed += length;
        if (!handler(opcode, message)) break;
    }
    return result;
}

}  // namespace ctl

namespace relay {

enum class InitType : std::uint32_t { datagram = 0, listen = 1, connect = 2, accept = 3 };

inline constexpr std::size_t address_size = 8;
inline constexpr std::size_t init_size = 24;
inline constexpr std::size_t pdp_header_size = 14;
inline constexpr std::size_t ptp_notice_size = 10;
inline constexpr std::size_t block_header_size = 4;
inline constexpr std::uint32_t max_datagram = 20480;
inline constexpr std::uint32_t max_block = 102400;

void put_address(std::string& out, const Mac& mac);
std::string init(InitType type, const Mac& own_mac, std::uint16_t own_port, const Mac& peer_mac,
                 std::uint16_t peer_port);
std::string pdp_header(const Mac& mac, std::uint16_t port, std::uint32_t length);
std::string ptp_notice(const Mac& mac, std::uint16_t port);

struct Init {
    std::uint32_t type = 0;  // raw: unknown types reach the reader too
    Mac own_mac{};
    std::uint16_t own_port = 0;
    Mac peer_mac{};
    std::uint16_t peer_port = 0;
};
Init read_init(const unsigned char* p);

// A datagram frame header, and the relay address and port of a stream notice.
struct Endpoint {
    Mac mac{};
    std::uint16_t port = 0;
};
struct PdpHeader {
    Mac mac{};
    std::uint16_t port = 0;
    std::uint32_t length = 0;
};
PdpHeader read_pdp_header(const unsigned char* p);
Endpoint read_ptp_notice(const unsigned char* p);

}  // namespace relay
}  // namespace varnel::adhoc
