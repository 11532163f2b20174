// The LAN discovery datagrams: the announcement's byte layout, its text cuts and clamps, and
// how readers take short, long and foreign datagrams.

#include "adhoc/discovery_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace dw = varnel::adhoc::discovery_wire;
using varnel::adhoc::Announcement;

const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

Announcement sample() {
    Announcement a;
    a.name = "Hunter's den";
    a.product = "ULUS10000";
    a.port = 27400;
    a.relay_port = 27401;
    a.players = 3;
    a.instance = 0x89ABCDEF;
    return a;
}

TEST(DiscoveryWire, AnnouncementLayout) {
    const std::string d = dw::encode(sample());
    ASSERT_EQ(d.size(), dw::announcement_size);
    std::string expected("QZAH\x01\x01", 6);
    expected += std::string("\x08\x6B\x09\x6B\x03\x00", 6);  // 27400, 27401, players, reserved
    expected += std::string("\xEF\xCD\xAB\x89", 4);
    expected += std::string("ULUS10000\0", 10);
    expected += "Hunter's den" + std::string(20, '\0');
    EXPECT_EQ(d, expected);
    EXPECT_EQ(dw::query(), std::string("QZAH\x01\x02", 6));
}

TEST(DiscoveryWire, NameAndProductCuts) {
    const std::string two_byte = "\xC3\xA9";  // one character, two bytes
    struct Case {
        std::string name;
        std::string sent;
    };
    const Case cases[] = {
        {std::string(40, 'n'), std::string(31, 'n')},
        {std::string(31, 'n'), std::string(31, 'n')},
        {std::string(30, 'n') + two_byte, std::string(30, 'n')},  // bytes 31 and 32 are one char
        {std::string(29, 'n') + two_byte + "x", std::string(29, 'n') + two_byte},
        {std::string(28, 'n') + "\xE2\x82\xAC" + "xx", std::string(28, 'n') + "\xE2\x82\xAC"},
        {std::string(29, 'n') + "\xE2\x82\xAC", std::string(29, 'n')},
        {"", ""},
    };
    for (const Case& c : cases) {
        Announcement a = sample();
        a.name = c.name;
        const std::string d = dw::encode(a);
        ASSERT_EQ(d.size(), dw::announcement_size);
        const auto back = dw::decode(bytes(d), d.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->announcement.name, c.sent) << c.name.size();
        EXPECT_EQ(d[57], '\0') << "the name field always ends in a zero";
    }
    Announcement a = sample();
    a.product = "ULUS10000-LONGER";
    const std::string d = dw::encode(a);
    EXPECT_EQ(dw::decode(bytes(d), d.size())->announcement.product, "ULUS10000");
}

TEST(DiscoveryWire, PlayerCountIsCappedAsUnsigned) {
    const struct {
        std::uint32_t players;
        std::uint32_t sent;
    } cases[] = {{0, 0}, {255, 255}, {256, 255}, {300, 255}, {0xFFFFFFFFu, 255}};
    for (const auto& c : cases) {
        Announcement a = sample();
        a.players = c.players;
        const std::string d = dw::encode(a);
        EXPECT_EQ(static_cast<unsigned char>(d[10]), c.sent) << c.players;
        EXPECT_EQ(dw::decode(bytes(d), d.size())->announcement.players, c.sent);
    }
}

TEST(DiscoveryWire, RoundTrip) {
    const Announcement a = sample();
    const std::string d = dw::encode(a);
    const auto back = dw::decode(bytes(d), d.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, dw::Type::announcement);
    const Announcement& b = back->announcement;
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.product, a.product);
    EXPECT_EQ(b.port, a.port);
    EXPECT_EQ(b.relay_port, a.relay_port);
    EXPECT_EQ(b.players, a.players);
    EXPECT_EQ(b.instance, a.instance);
}

TEST(DiscoveryWire, ShortLongAndForeignDatagrams) {
    const std::string good = dw::encode(sample());
    struct Case {
        const char* what;
        std::string datagram;
        bool taken;
    };
    std::string other_version = good;
    other_version[4] = 2;
    std::string other_type = good;
    other_type[5] = 3;
    std::string other_magic = good;
    other_magic[0] = 'X';
    const Case cases[] = {
        {"57 bytes", good.substr(0, 57), false}, {"58 bytes", good, true},
        {"60 bytes", good + "zz", true},         {"header only, type 1", good.substr(0, 6), false},
        {"5 bytes", good.substr(0, 5), false},   {"empty", "", false},
        {"version 2", other_version, false},     {"type 3", other_type, false},
        {"another magic", other_magic, false},
    };
    for (const Case& c : cases) {
        const auto d = dw::decode(bytes(c.datagram), c.datagram.size());
        EXPECT_EQ(d.has_value(), c.taken) << c.what;
        if (d) {
            EXPECT_EQ(d->announcement.name, "Hunter's den") << c.what;
        }
    }
    // A query is its header; anything after the header is ignored.
    for (const std::string& q : {dw::query(), dw::query() + "junk"}) {
        const auto d = dw::decode(bytes(q), q.size());
        ASSERT_TRUE(d);
        EXPECT_EQ(d->type, dw::Type::query);
    }
}

TEST(DiscoveryWire, TextsWithoutTerminatorAreReadToTheirFieldEnd) {
    std::string d = dw::encode(sample());
    d.replace(16, 10, std::string(10, 'P'));
    d.replace(26, 32, std::string(32, 'N'));
    const auto back = dw::decode(bytes(d), d.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->announcement.product, std::string(10, 'P'));
    EXPECT_EQ(back->announcement.name, std::string(32, 'N'));
}

}  // namespace
