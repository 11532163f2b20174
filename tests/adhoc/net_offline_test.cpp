// The internet-side services answered as a console without a network: answers, error numbers,
// the guest memory they write, the web-browser dialog and the once-only notes.

#include <gtest/gtest.h>

#include "guest_fixture.h"

namespace adhoc_guest_test {
namespace {

// Calls the network services by module and name, as a guest program would, and checks the returned
// value together with what lands in guest memory at kData. Failing socket calls return 0xFFFFFFFF
// and leave their reason in a last-error value that a later call reads, so the order of calls
// within a case matters. Ids and the dialog's status also carry over from call to call, and the
// expected numbers follow from the calls made before them.
class OfflineTest : public GuestAdhocTest {
protected:
    std::uint32_t inet(std::string_view name, std::initializer_list<std::uint32_t> a = {}) {
        return call("sceNetInet", name, a);
    }
};

// Process-wide and never reset: this case runs first in its process.
TEST_F(OfflineTest, ErrnoStartsAtZeroAndFollowsTheLastFailure) {
    EXPECT_EQ(inet("sceNetInetGetErrno"), 0u);
    EXPECT_EQ(inet("sceNetInetGetPspError"), 0u);
    // The failure is reported in two forms: plain 35, and the same number in the low bits of
    // 0x80410023, since 0x23 is 35.
    EXPECT_EQ(inet("sceNetInetRecvfrom", {1, kData, 16, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(inet("sceNetInetGetErrno"), 35u);
    EXPECT_EQ(inet("sceNetInetGetPspError"), 0x80410023u);
    // Neighbouring rows have different errors, and the first differs from the 35 left by the call
    // above, so a call that failed to set its own error would show up. Keep that when adding rows.
    const std::pair<const char*, std::uint32_t> failures[] = {
        {"sceNetInetConnect", 51}, {"sceNetInetSend", 57},   {"sceNetInetSendto", 51},
        {"sceNetInetRecv", 57},    {"sceNetInetAccept", 35}, {"sceNetInetGetpeername", 57},
    };
    for (const auto& [name, error] : failures) {
        EXPECT_EQ(inet(name), 0xFFFFFFFFu) << name;
        EXPECT_EQ(inet("sceNetInetGetErrno"), error) << name;
    }
    // A successful call leaves the last error alone.
    EXPECT_EQ(inet("sceNetInetBind"), 0u);
    // The 57 comes from the last row of the table, sceNetInetGetpeername, so reordering the rows
    // can change this value.
    EXPECT_EQ(inet("sceNetInetGetErrno"), 57u);
}

TEST_F(OfflineTest, ConstantAnswers) {
    struct Row {
        const char* module;
        const char* name;
        std::uint32_t expected;
    };
    const Row rows[] = {
        {"sceNetInet", "sceNetInetInit", 0},
        {"sceNetInet", "sceNetInetSelect", 0},
        {"sceNetInet", "sceNetInetGetTcpcbstat", 0},
        {"sceNetApctl", "sceNetApctlInit", 0},
        {"sceNetApctl", "sceNetApctlGetInfo", 0x80410a04},
        {"sceNetApctl", "sceNetApctlConnect", 0x80410a04},
        {"sceNetResolver", "sceNetResolverStartNtoA", 0x80410408},
        {"sceHttp", "sceHttpInit", 0},
        {"sceHttp", "sceHttpsLoadDefaultCert", 0},
        {"sceHttp", "sceHttpSendRequest", 0x80410402},
        {"sceHttp", "sceHttpGetContentLength", 0x80431065},
        {"sceHttp", "sceHttpReadData", 0x80431100},
        {"sceHttp", "sceHttpGetStatusCode", 0x80431100},
        {"sceSsl", "sceSslInit", 0},
        {"sceUtility", "sceUtilityLoadNetModule", 0},
    };
    for (const Row& row : rows) EXPECT_EQ(call(row.module, row.name), row.expected) << row.name;
}

TEST_F(OfflineTest, CountersRiseAndSurviveInitAndTerm) {
    EXPECT_EQ(inet("sceNetInetSocket"), 1u);
    EXPECT_EQ(inet("sceNetInetTerm"), 0u);
    EXPECT_EQ(inet("sceNetInetInit"), 0u);
    EXPECT_EQ(inet("sceNetInetSocket"), 2u);
    // The same handler added twice gets two ids; equal arguments are not merged.
    EXPECT_EQ(call("sceNetApctl", "sceNetApctlAddHandler", {kData, 0}), 1u);
    EXPECT_EQ(call("sceNetApctl", "sceNetApctlAddHandler", {kData, 0}), 2u);
    // Each kind counts on its own, its kind in the top byte.
    EXPECT_EQ(call("sceHttp", "sceHttpCreateTemplate"), 1u);
    EXPECT_EQ(call("sceHttp", "sceHttpCreateConnectionWithURL"), 0x01000001u);
    // The top byte is 2 for requests and 1 for connections; templates have 0 there, so their ids
    // read as plain 1 and 2.
    EXPECT_EQ(call("sceHttp", "sceHttpCreateRequestWithURL"), 0x02000001u);
    EXPECT_EQ(call("sceHttp", "sceHttpCreateRequestWithURL"), 0x02000002u);
    EXPECT_EQ(call("sceHttp", "sceHttpCreateTemplate"), 2u);
    // The resolver's return value is 0 in both calls; the id itself goes to the address passed in.
    EXPECT_EQ(call("sceNetResolver", "sceNetResolverCreate", {0}), 0u);
    EXPECT_EQ(call("sceNetResolver", "sceNetResolverCreate", {kData}), 0u);
    EXPECT_EQ(memory().load32(kData), 1u);  // the call without an address used no id
}

TEST_F(OfflineTest, OutputsAreWrittenOnlyAtNonZeroAddresses) {
    // The filler makes written zeros visible: a byte the call skipped would still read 0xCC.
    for (std::uint32_t i = 0; i < 32; ++i) memory().store8(kData + i, 0xCC);
    EXPECT_EQ(inet("sceNetInetGetsockopt", {1, 0xFFFF, 4, kData, kData + 4}), 0u);
    EXPECT_EQ(memory().load32(kData), 0u);
    EXPECT_EQ(memory().load32(kData + 4), 4u);
    // The length word at kData + 4 held 4 from the call before and must become 16. The 16 address
    // bytes fill kData + 8 to kData + 23, inside the filled range.
    EXPECT_EQ(inet("sceNetInetGetsockname", {1, kData + 8, kData + 4}), 0u);
    EXPECT_EQ(memory().load8(kData + 8), 16);
    EXPECT_EQ(memory().load8(kData + 9), 2);
    for (std::uint32_t i = 2; i < 16; ++i) EXPECT_EQ(memory().load8(kData + 8 + i), 0) << i;
    EXPECT_EQ(memory().load32(kData + 4), 16u);
    EXPECT_EQ(inet("sceNetInetGetsockname", {1, 0, 0}), 0u);
    // The word is already 0 from the getsockopt call, so without a new value the check below would
    // pass even if nothing were written.
    memory().store32(kData, 7);
    EXPECT_EQ(call("sceNetApctl", "sceNetApctlGetState", {kData}), 0u);
    EXPECT_EQ(memory().load32(kData), 0u);
    EXPECT_EQ(call("sceHttp", "sceHttpGetNetworkPspError", {1, kData}), 0u);
    EXPECT_EQ(memory().load32(kData), 0x80431100u);
    memory().store32(kData, 7);
    memory().store32(kData + 4, 7);
    EXPECT_EQ(call("sceHttp", "sceHttpsGetSslError", {1, kData, kData + 4}), 0u);
    // The OR of the two words is 0 only when both were cleared.
    EXPECT_EQ(memory().load32(kData) | memory().load32(kData + 4), 0u);
}

TEST_F(OfflineTest, InetAddrTakesExactlyFourDecimalBytes) {
    const std::pair<const char*, std::uint32_t> rows[] = {
        {"192.168.0.1", 0x0100A8C0},     {"10.0.0.1", 0x0100000A}, {"192.168.0.1x", 0xFFFFFFFF},
        {"256.1.1.1", 0xFFFFFFFF},       {"1.2.3", 0xFFFFFFFF},    {"", 0xFFFFFFFF},
        {"255.255.255.255", 0xFFFFFFFF}, {"0.0.0.0", 0},
    };
    for (const auto& [text, expected] : rows) {
        put_text(kData, text);
        EXPECT_EQ(inet("sceNetInetInetAddr", {kData}), expected) << text;
    }
}

TEST_F(OfflineTest, InetNtopNeedsRoomForTheTextAndItsZero) {
    const std::uint32_t source = kData, text = kData + 0x10;
    memory().store32(source, 0x0100A8C0);
    for (std::uint32_t i = 0; i < 16; ++i) memory().store8(text + i, 0xCC);
    EXPECT_EQ(inet("sceNetInetInetNtop", {2, source, text, 11}), 0u);
    EXPECT_EQ(memory().load8(text), 0xCC);
    // With 64 bytes there is ample room, so the refusal comes from the first argument, 23 instead
    // of 2.
    EXPECT_EQ(inet("sceNetInetInetNtop", {23, source, text, 64}), 0u);
    EXPECT_EQ(inet("sceNetInetInetNtop", {2, source, text, 12}), text);
    EXPECT_EQ(get_text(text, 16), "192.168.0.1");
}

TEST_F(OfflineTest, HtmlViewerRunsFromInitToQuitAtOnce) {
    const char* module = "sceUtility";
    // Starting the dialog must overwrite this marker with 0.
    memory().store32(kData + 28, 0xEEEEEEEE);
    EXPECT_EQ(call(module, "sceUtilityHtmlViewerInitStart", {kData}), 0u);
    EXPECT_EQ(memory().load32(kData + 28), 0u);
    EXPECT_EQ(call(module, "sceUtilityHtmlViewerInitStart", {kData}), 0x80110001u);
    std::vector<std::uint32_t> walk;
    // Each status query moves the dialog on by one step until it reaches 3, where it stays until
    // shutdown is requested. The refused second start did not disturb this walk, which still
    // begins at 1.
    for (int i = 0; i < 4; ++i) walk.push_back(call(module, "sceUtilityHtmlViewerGetStatus"));
    EXPECT_EQ(walk, (std::vector<std::uint32_t>{1, 2, 3, 3}));
    EXPECT_EQ(call(module, "sceUtilityHtmlViewerShutdownStart"), 0u);
    EXPECT_EQ(call(module, "sceUtilityHtmlViewerGetStatus"), 4u);
    EXPECT_EQ(call(module, "sceUtilityHtmlViewerGetStatus"), 0u);
    // After shutdown, 4 is reported once and then 0; from there a new start is accepted, here even
    // with a zero address.
    EXPECT_EQ(call(module, "sceUtilityHtmlViewerInitStart", {0}), 0u);
}

TEST_F(OfflineTest, EachNoteIsPrintedOnce) {
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        inet("sceNetInetShutdown");
        inet("sceNetInetGetErrno");
    }
    const std::string printed = ::testing::internal::GetCapturedStderr();
    const std::string note =
        "[net] sceNetInetShutdown (UNVERIFIED: no game traced yet; answered as a PSP with no "
        "network)\n";
    // Comparing the whole output shows both that the shutdown note came once in three calls and
    // that sceNetInetGetErrno printed nothing.
    EXPECT_EQ(printed, note);
}

}  // namespace
}  // namespace adhoc_guest_test
