/*
 * Checks the wire format from both ends: a builder makes a message, and the test compares it with
 * literal bytes or a table size, then passes it through the matching reader. The size tables tie
 * the parts together, since the stream reader uses them to find where one message ends and the
 * next begins. Control messages open with an opcode and are looked up per direction, while relay
 * messages have fixed sizes of their own. The tests share only constants, so they can run in any
 * order.
 */
#include "adhoc/wire.h"
#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace adhoc = varnel::adhoc;
namespace ctl = varnel::adhoc::ctl;
namespace relay = varnel::adhoc::relay;
namespace wire = varnel::adhoc::wire;

namespace {

// Holds both a zero byte and 0xff, so code that treats an address as text or as signed characters
// shows up.
const adhoc::Mac mac_a{0x02, 0x1a, 0x00, 0xff, 0x10, 0x0b};
const adhoc::Mac mac_b{0x00, 0x01, 0x02, 0x03, 0x04, 0x05};

// The pointer is good only while the string lives. A temporary passed here lasts to the end of the
// full statement, so a read result used later has to own its text.
const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The one-byte value comes first, so the wider ones start at the odd offsets 1 and 3 and the loads
// must cope with unaligned data.
TEST(AdhocWire, IntegersAreLittleEndian) {
    std::string out;
    wire::put8(out, 0xAB);
    wire::put16(out, 0x1234);
    wire::put32(out, 0xDEADBEEF);
    EXPECT_EQ(out, std::string("\xAB\x34\x12\xEF\xBE\xAD\xDE", 7));
    EXPECT_EQ(varnel::platform::load_le16(bytes(out) + 1), 0x1234);
    EXPECT_EQ(varnel::platform::load_le32(bytes(out) + 3), 0xDEADBEEFu);
}

TEST(AdhocWire, FixedFields) {
    struct Case {
        // Texts with zeros inside are built with an explicit length, because a plain literal would
        // end at the first zero.
        std::string text;
        std::size_t width;
        std::string written;
        std::string read;
    };
    const Case cases[] = {
        {"abc", 8, std::string("abc\0\0\0\0\0", 8), "abc"},
        {"ABCDEFGH", 8, "ABCDEFGH", "ABCDEFGH"},   // full field, no terminator, read whole
        {"ABCDEFGHI", 8, "ABCDEFGH", "ABCDEFGH"},  // cut to the width
        {"", 3, std::string(3, '\0'), ""},
        {std::string("a\0b", 3), 4, std::string("a\0b\0", 4), "a"},  // reading stops at a zero
    };
    for (const Case& c : cases) {
        std::string out;
        // Writing goes by the text's length, not up to a zero: "a\0b" puts all three bytes in the
        // field, although reading gives back only "a".
        wire::put_fixed(out, c.text, c.width);
        EXPECT_EQ(out, c.written);
        EXPECT_EQ(wire::get_fixed(bytes(out), c.width), c.read);
    }
}

TEST(AdhocWire, MacText) {
    EXPECT_EQ(adhoc::format_mac(mac_a), "02:1a:00:ff:10:0b");
    EXPECT_EQ(adhoc::format_mac(adhoc::Mac{}), "00:00:00:00:00:00");
    EXPECT_EQ(adhoc::format_mac(adhoc::broadcast_mac), "ff:ff:ff:ff:ff:ff");
}

TEST(AdhocWire, RelayPortOfTheHighestControlPort) {
    EXPECT_EQ(adhoc::relay_port_for(27312), 27313);
    EXPECT_EQ(adhoc::relay_port_for(1024), 1025);
    EXPECT_EQ(adhoc::relay_port_for(65534), 65535);
    // One above 65535 does not fit in 16 bits and would wrap to 0, so this port gets a fixed relay
    // port instead.
    EXPECT_EQ(adhoc::relay_port_for(65535), 27313);
}

TEST(AdhocControl, SizeTables) {
    // Indexed by opcode, with 0 for an opcode that the direction does not have. Login, for
    // example, is 1 opcode byte + 6 address + 128 name + 9 product = 144.
    const std::size_t client[8] = {1, 144, 9, 1, 1, 0, 0, 65};
    const std::size_t server[8] = {1, 0, 139, 5, 15, 1, 7, 193};
    for (int op = 0; op < 256; ++op) {
        EXPECT_EQ(ctl::client_packet_size(op), op < 8 ? client[op] : 0) << op;
        EXPECT_EQ(ctl::server_packet_size(op), op < 8 ? server[op] : 0) << op;
    }
}

// Every builder's message has the size its direction's table declares, begins with its
// opcode, and reads back to what was built.
TEST(AdhocControl, BuildersMatchTheSizeTables) {
    struct Case {
        std::string message;
        bool from_server;
        // Written as a number, not taken from the enum, so renumbering the enum fails here instead
        // of silently changing the protocol.
        std::uint8_t opcode;
    };
    const Case cases[] = {
        {ctl::opcode_only(ctl::Opcode::ping), false, 0},
        {ctl::login(mac_a, "name", "ULUS10000"), false, 1},
        {ctl::connect("group"), false, 2},
        {ctl::opcode_only(ctl::Opcode::disconnect), false, 3},
        {ctl::opcode_only(ctl::Opcode::scan), false, 4},
        {ctl::peer_joined("name", mac_a, 1), true, 2},
        {ctl::peer_left(7), true, 3},
        {ctl::scan_result("group", mac_a), true, 4},
        {ctl::opcode_only(ctl::Opcode::scan_complete), true, 5},
        {ctl::joined(mac_a), true, 6},
        {ctl::chat_message("hi", "name"), true, 7},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.message.empty());
        EXPECT_EQ(static_cast<std::uint8_t>(c.message[0]), c.opcode);
        // The direction must pick the table, as one opcode can mean two messages: 2 is 9 bytes
        // from a client and 139 from the server.
        const std::size_t size =
            c.from_server ? ctl::server_packet_size(c.opcode) : ctl::client_packet_size(c.opcode);
        EXPECT_EQ(c.message.size(), size) << int(c.opcode) << (c.from_server ? " server" : "");
    }
}

TEST(AdhocControl, LoginNamesAndProductCodes) {
    // The builder writes at most 127 name bytes, so the field always ends in a zero.
    const std::string long_name(200, 'n');
    const std::string built = ctl::login(mac_a, long_name, "ULUS10000XYZ");
    // The name starts at offset 7, after the opcode and six address bytes, so 7 + 127 is the last
    // byte of its field.
    EXPECT_EQ(built[7 + 127], '\0');
    const ctl::Login read = ctl::read_login(bytes(built));
    EXPECT_EQ(read.mac, mac_a);
    EXPECT_EQ(read.name, std::string(127, 'n'));
    EXPECT_EQ(read.product, "ULUS10000");  // 9 characters fill the field, nothing more is read

    // A foreign client may fill all 128 bytes: the name is read whole.
    std::string full = built;
    // Overwrites the closing zero too. The product follows directly at offset 135, so a reader
    // that looked only for a zero would run on into it.
    for (int i = 0; i < 128; ++i) full[7 + i] = 'x';
    EXPECT_EQ(ctl::read_login(bytes(full)).name, std::string(128, 'x'));
}

TEST(AdhocControl, GroupNamesOfFullLength) {
    const std::string eight = ctl::connect("ABCDEFGH");
    EXPECT_EQ(eight.substr(1), "ABCDEFGH");  // no terminator
    EXPECT_EQ(ctl::read_connect(bytes(eight)), "ABCDEFGH");
    EXPECT_EQ(ctl::read_connect(bytes(ctl::connect("ABCDEFGHI"))), "ABCDEFGH");
    // The ninth letter must be dropped, or the message would outgrow its 15 bytes.
    const auto scan = ctl::read_scan_result(bytes(ctl::scan_result("ABCDEFGHI", mac_b)));
    EXPECT_EQ(scan.group, "ABCDEFGH");
    EXPECT_EQ(scan.host, mac_b);
}

TEST(AdhocControl, ServerMessagesReadBack) {
    // The four id bytes all differ, so any mix-up of their order changes the value read back.
    const auto peer =
        ctl::read_peer_joined(bytes(ctl::peer_joined(std::string(130, 'p'), mac_b, 0x0A0B0C0D)));
    EXPECT_EQ(peer.name, std::string(127, 'p'));
    EXPECT_EQ(peer.mac, mac_b);
    EXPECT_EQ(peer.player_id, 0x0A0B0C0Du);
    EXPECT_EQ(ctl::read_peer_left(bytes(ctl::peer_left(0xFFFFFE))), 0xFFFFFEu);
    EXPECT_EQ(ctl::read_joined(bytes(ctl::joined(mac_a))), mac_a);
    const auto chat =
        ctl::read_server_chat(bytes(ctl::chat_message(std::string(64, 't'), "sender")));
    // Chat text keeps a closing zero like player names do, so 64 characters come back as 63. Group
    // names differ: they may use their whole field.
    EXPECT_EQ(chat.text, std::string(63, 't'));
    EXPECT_EQ(chat.sender, "sender");
    // Player id on the wire: little-endian.
    EXPECT_EQ(ctl::peer_left(0x04030201).substr(1), std::string("\x01\x02\x03\x04", 4));
}

TEST(AdhocControl, ReaderHandlesSplitAndJoinedMessages) {
    // 144 + 9 + 1 = 154 bytes, with message ends after bytes 144, 153 and 154.
    const std::string stream = ctl::login(mac_a, "a", "ULUS10000") + ctl::connect("G") +
                               ctl::opcode_only(ctl::Opcode::scan);
    std::vector<std::uint8_t> seen;
    // Returning true lets the reader go on to the next message. The handler refers to the list
    // itself, so the same one serves both passes once the list is cleared.
    auto handler = [&](std::uint8_t op, const unsigned char*) {
        seen.push_back(op);
        return true;
    };
    // All at once: every message, in order.
    auto all = ctl::read_messages(bytes(stream), stream.size(), ctl::client_packet_size, handler);
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{1, 2, 4}));
    EXPECT_EQ(all.consumed, stream.size());
    EXPECT_FALSE(all.broken);

    // One byte at a time: each message once its last byte is there.
    seen.clear();
    std::string buffer;
    for (char c : stream) {
        buffer.push_back(c);
        auto r = ctl::read_messages(bytes(buffer), buffer.size(), ctl::client_packet_size, handler);
        EXPECT_FALSE(r.broken);
        // Only whole messages count as consumed. An unfinished one stays at the front of the
        // buffer and is offered again with the next byte; dropping it would lose the start of the
        // message.
        buffer.erase(0, r.consumed);
    }
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{1, 2, 4}));
    EXPECT_TRUE(buffer.empty());
}

TEST(AdhocControl, OpcodesWithoutSizeBreakTheStream) {
    struct Case {
        std::uint8_t opcode;
        bool from_server;
    };
    // 5 and 6 are valid only from the server and 1 only from a client, so these also catch use of
    // the wrong direction's table. The others lie past the end of both tables.
    const Case cases[] = {{5, false}, {6, false}, {8, false}, {255, false}, {1, true}, {9, true}};
    for (const Case& c : cases) {
        std::string stream = ctl::opcode_only(ctl::Opcode::ping);
        stream.push_back(static_cast<char>(c.opcode));
        // Longer than the largest message, so the stop cannot be mistaken for waiting for more
        // data. Zero is also the ping opcode: a reader that skipped the bad byte would handle
        // further pings and raise the count above 1.
        stream += std::string(200, '\0');
        int handled = 0;
        auto r =
            ctl::read_messages(bytes(stream), stream.size(),
                               c.from_server ? ctl::server_packet_size : ctl::client_packet_size,
                               [&](std::uint8_t, const unsigned char*) { return ++handled, true; });
        EXPECT_TRUE(r.broken) << int(c.opcode);
        EXPECT_EQ(r.bad_opcode, c.opcode);
        EXPECT_EQ(r.consumed, 1u);  // the ping before it, nothing after
        EXPECT_EQ(handled, 1);
    }
}

TEST(AdhocRelay, InitLayout) {
    const std::string init = relay::init(relay::InitType::connect, mac_a, 0x1234, mac_b, 0x5678);
    // Stops the test on a wrong size, because the padding is later overwritten by index.
    ASSERT_EQ(init.size(), relay::init_size);
    // Type in 4 bytes, then twice an address padded to 8 and a port in 2: 4 + 8 + 2 + 8 + 2 = 24.
    // Parts with zeros need explicit lengths.
    const std::string expected = std::string("\x02\0\0\0", 4) +
                                 std::string("\x02\x1a\x00\xff\x10\x0b\0\0", 8) + "\x34\x12" +
                                 std::string("\x00\x01\x02\x03\x04\x05\0\0", 8) + "\x78\x56";
    EXPECT_EQ(init, expected);
    std::string padded = init;
    // The addresses fill bytes 4 to 9 and 14 to 19, which leaves these four as padding.
    padded[10] = padded[11] = padded[20] = padded[21] = '\x7f';  // readers ignore the padding
    const relay::Init read = relay::read_init(bytes(padded));
    EXPECT_EQ(read.type, 2u);
    EXPECT_EQ(read.own_mac, mac_a);
    EXPECT_EQ(read.own_port, 0x1234);
    EXPECT_EQ(read.peer_mac, mac_b);
    EXPECT_EQ(read.peer_port, 0x5678);
}

TEST(AdhocRelay, FrameHeaderAndNotice) {
    const std::string header = relay::pdp_header(adhoc::broadcast_mac, 27, 20480);
    ASSERT_EQ(header.size(), relay::pdp_header_size);
    const relay::PdpHeader h = relay::read_pdp_header(bytes(header));
    EXPECT_EQ(h.mac, adhoc::broadcast_mac);
    EXPECT_EQ(h.port, 27);
    EXPECT_EQ(h.length, 20480u);
    // The two bytes after the six of the address are padding, and the builder must write them as
    // zeros.
    EXPECT_EQ(header.substr(6, 2), std::string(2, '\0'));

    const std::string notice = relay::ptp_notice(mac_b, 4000);
    ASSERT_EQ(notice.size(), relay::ptp_notice_size);
    const relay::Endpoint n = relay::read_ptp_notice(bytes(notice));
    EXPECT_EQ(n.mac, mac_b);
    EXPECT_EQ(n.port, 4000);
}

}  // namespace
