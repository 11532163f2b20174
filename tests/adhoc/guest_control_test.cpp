// The control library, the small sceNet answers and the netconf dialog as the guest sees them:
// registers in, v0, guest memory and queued handler calls out.

#include <gtest/gtest.h>

#include <memory>

#include "adhoc/log.h"
#include "app/system/guest_system.h"
#include "guest_fixture.h"
#include "runtime/base/error.h"

namespace adhoc_guest_test {
namespace {

// The address is never executed. Interrupts are off in the fixture, so a handler call stays queued
// and delivered() only reads back its address and arguments.
constexpr std::uint32_t kHandler = 0x08804100;

// Adds the two calls that nearly every control test starts with. Tests that need a server call
// server_on() before init(), because the server is handed to the link when the library starts.
class ControlTest : public GuestAdhocTest {
protected:
    // The null third argument means no product record is given. ASSERT_EQ inside a helper leaves
    // only the helper, so a test goes on after a failed init().
    void init() { ASSERT_EQ(ctl("sceNetAdhocctlInit", {0x2000, 0x30, 0}), 0u); }
    // The answer is the new handler's id, counted from 1, or an error code. The argument comes
    // back in a2 of each call made to that handler.
    std::uint32_t add_handler(std::uint32_t address, std::uint32_t argument) {
        return ctl("sceNetAdhocctlAddHandler", {address, argument});
    }
};

// --- binding ---------------------------------------------------------------------------------

TEST(AdhocBindingTest, MissingNameStopsStartUpAndOptionalNamesAreLeftOut) {
    // Builds a runtime whose NID table lacks the given names, binds both service groups and
    // returns how many functions were bound. The names are compared as string_view, by content and
    // not by pointer.
    const auto bind_without = [](std::initializer_list<std::string_view> left_out) {
        quorvex::Runtime runtime(32u << 20);
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table) {
            const bool skip = std::find(left_out.begin(), left_out.end(),
                                        std::string_view(row.name)) != left_out.end();
            if (!skip) runtime.nids().add(row.module, row.nid, row.name);
        }
        // Start-up binds for the run's kernel; no guest system is needed to count the names.
        varnel::Kernel kernel;
        varnel::HleRegistrar registrar(runtime, kernel);
        varnel::register_net_offline(registrar);
        varnel::register_adhoc(registrar);
        return registrar.bound_count();
    };
    // The full count is measured and not written down as a number, so adding a function to the
    // services does not break this test.
    const std::size_t all = bind_without({});
    // Each optional name that is missing must lower the count by exactly one and must not throw.
    EXPECT_EQ(bind_without({"sceNetAdhocDiscoverRequestSuspend", "sceNetApctlConnect",
                            "sceNetApctlGetState"}),
              all - 3);
    // A required name has to stop binding with an exception. FAIL() is reached only when nothing
    // was thrown, and the message must name both module and function so that the missing row can
    // be found.
    try {
        bind_without({"sceNetAdhocPtpFlush"});
        FAIL() << "start-up went on without sceNetAdhocPtpFlush";
    } catch (const quorvex::Error& error) {
        EXPECT_STREQ(error.what(),
                     "Unknown HLE function sceNetAdhoc::sceNetAdhocPtpFlush (missing from "
                     "configs/nids.csv)");
    }
}

// --- handlers and initialisation -----------------------------------------------------------

TEST_F(ControlTest, HandlerIdsAreNeverReusedAndAFifthIsRefused) {
    // Four handlers fill the table. The refused fifth must not use up an id, which the 5 handed
    // out below confirms.
    for (std::uint32_t id = 1; id <= 4; ++id) EXPECT_EQ(add_handler(kHandler, id), id);
    EXPECT_EQ(add_handler(kHandler, 9), 0x80410B12u);
    // Removing id 2 frees a place but not the number: a second removal no longer finds it, and the
    // next handler gets 5.
    EXPECT_EQ(ctl("sceNetAdhocctlDelHandler", {2}), 0u);
    EXPECT_EQ(ctl("sceNetAdhocctlDelHandler", {2}), 0x80410B06u);
    EXPECT_EQ(add_handler(kHandler, 5), 5u);
    // Handlers 1, 3, 4 and 5 are live here, so the table is full again. The answer is still the
    // one for a null address, which shows that the address is checked before the space.
    EXPECT_EQ(add_handler(0, 5), 0x80410B04u);
    // Term forgets the handlers but not the counter.
    EXPECT_EQ(ctl("sceNetAdhocctlTerm"), 0u);
    // Had the refused null handler taken a number, this would be 7.
    EXPECT_EQ(add_handler(kHandler, 1), 6u);
}

// The product code is read four bytes into the record. The second call is refused as already
// initialised and must not reach the link, so there is still one start and it carries the first
// code.
TEST_F(ControlTest, InitKeepsTheFirstProductCode) {
    put_text(kData + 4, "ABCD12345");
    EXPECT_EQ(ctl("sceNetAdhocctlInit", {0, 0, kData}), 0u);
    put_text(kData + 4, "ZZZZ99999");
    EXPECT_EQ(ctl("sceNetAdhocctlInit", {0, 0, kData}), 0x80410B07u);
    // An ASSERT, because the lines below index starts[0] and would read past an empty vector.
    ASSERT_EQ(link.starts.size(), 1u);
    EXPECT_EQ(link.starts[0].product, "ABCD12345");
    EXPECT_EQ(link.starts[0].mac, kOurMac);
    EXPECT_EQ(link.starts[0].name, "Hunter");
    EXPECT_EQ(link.starts[0].server, "");  // ad hoc play off
}

// A code of five characters where nine are expected is not an error. Init succeeds and the link is
// started with the code from the profile.
TEST_F(ControlTest, ShortOrMissingProductRecordKeepsTheProfileCode) {
    put_text(kData + 4, "SHORT");
    EXPECT_EQ(ctl("sceNetAdhocctlInit", {0, 0, kData}), 0u);
    ASSERT_EQ(link.starts.size(), 1u);
    EXPECT_EQ(link.starts[0].product, "QDKX58273");
}

// The arguments are usable ones, so the only reason left to refuse is the missing Init. The checks
// on the link after the loop make sure that a refused call has no side effect, such as a join or a
// scan that was started anyway.
TEST_F(ControlTest, CallsBeforeInitAnswerNotInitialised) {
    put_text(kData, "TEST");
    const std::uint32_t count = kData + 0x100, buffer = kData + 0x200;
    // Row has to stay an aggregate. Brace initialisation in place keeps each list's backing array
    // alive as long as rows; with a constructor, or with rows copied into a container, the lists
    // would point at arrays that are gone.
    struct Row {
        const char* name;
        std::initializer_list<std::uint32_t> arguments;
    };
    const Row rows[] = {
        {"sceNetAdhocctlCreate", {kData}},
        {"sceNetAdhocctlConnect", {kData}},
        {"sceNetAdhocctlJoin", {kData}},
        {"sceNetAdhocctlDisconnect", {}},
        {"sceNetAdhocctlScan", {}},
        {"sceNetAdhocctlGetScanInfo", {count, buffer}},
        {"sceNetAdhocctlGetPeerList", {count, 0}},
        {"sceNetAdhocctlGetNameByAddr", {kData, buffer}},
    };
    for (const Row& row : rows) EXPECT_EQ(ctl(row.name, row.arguments), 0x80410B08u) << row.name;
    EXPECT_TRUE(link.joins.empty());
    EXPECT_EQ(link.scans, 0);
}

// init() comes first, since otherwise the not-initialised answer could hide the argument check.
// GetScanInfo with a null buffer is missing from the table on purpose of its meaning: that call is
// valid and asks for the size needed.
TEST_F(ControlTest, NullArgumentsAnswerInvalidArgument) {
    init();
    const std::uint32_t buffer = kData + 0x200;
    struct Row {
        const char* name;
        std::initializer_list<std::uint32_t> arguments;
    };
    const Row rows[] = {
        {"sceNetAdhocctlCreate", {0}},
        {"sceNetAdhocctlConnect", {0}},
        {"sceNetAdhocctlJoin", {0}},
        {"sceNetAdhocctlGetScanInfo", {0, buffer}},
        {"sceNetAdhocctlGetPeerList", {0, 0}},
        {"sceNetAdhocctlGetNameByAddr", {0, buffer}},
        {"sceNetAdhocctlGetNameByAddr", {kData, 0}},
    };
    for (const Row& row : rows) EXPECT_EQ(ctl(row.name, row.arguments), 0x80410B04u) << row.name;
}

// --- group requests and events ---------------------------------------------------------------

TEST_F(ControlTest, ConnectWithoutServerQueuesTheErrorToEveryHandler) {
    init();
    add_handler(kHandler, 0x11);
    add_handler(kHandler + 0x40, 0x22);
    put_text(kData, "TEST");
    adhoc_test_log_mark();
    EXPECT_EQ(ctl("sceNetAdhocctlConnect", {kData}), 0u);
    EXPECT_TRUE(link.joins.empty());
    const std::vector<Delivered> expected = {{kHandler, 0, 0x80410B05, 0x11, 0},
                                             {kHandler + 0x40, 0, 0x80410B05, 0x22, 0}};
    EXPECT_EQ(delivered(), expected);
    EXPECT_TRUE(logged("[adhoc] no server is set up (menu: Network); joining fails"));
}

// Join takes a scan entry, whose name field is the eight bytes at offset 8. The joined event must
// wait in the link until the next vertical blank and then arrive as event 1 with no error.
TEST_F(ControlTest, JoinedReachesTheHandlersAtTheFirstVblank) {
    server_on();
    init();
    add_handler(kHandler, 7);
    put_text(kData + 8, "TESTGRP8");  // eight characters, no terminator in the scan entry
    // put_text ended the name with a zero at offset 16. Overwriting it means that a read past the
    // eight bytes would give "TESTGRP8X" and fail the check on joins.
    memory().store8(kData + 16, 'X');
    EXPECT_EQ(ctl("sceNetAdhocctlJoin", {kData}), 0u);
    ASSERT_EQ(link.joins, std::vector<std::string>{"TESTGRP8"});
    EXPECT_EQ(link.starts.back().server, "192.0.2.7");
    link.events.push_back(adhoc::CtlEvent::joined);
    // Nothing has asked the link for its events yet, so an event that shows up here was queued too
    // early.
    EXPECT_TRUE(delivered().empty());
    vblank();
    EXPECT_EQ(delivered(), (std::vector<Delivered>{{kHandler, 1, 0, 7, 0}}));
}

// One vertical blank takes the whole batch and keeps its order. The client's events turn into
// guest events 3, 0 and 2. An error that comes while no join was asked for carries 0x80410B0E,
// unlike the 0x80410B05 of an error during a dialog's join.
TEST_F(ControlTest, ClientErrorsBecomeJoinOrScanFailures) {
    init();
    add_handler(kHandler, 1);
    link.events = {adhoc::CtlEvent::scan_complete, adhoc::CtlEvent::error,
                   adhoc::CtlEvent::disconnected};
    vblank();
    EXPECT_EQ(delivered(), (std::vector<Delivered>{{kHandler, 3, 0, 1, 0},
                                                   {kHandler, 0, 0x80410B0E, 1, 0},
                                                   {kHandler, 2, 0, 1, 0}}));
}

// The link is told to leave both times, hence two leaves, but the guest hears event 2 only when it
// was in a group. No vblank() is called: Disconnect itself takes the waiting client events, so
// scan completion (3) is queued ahead of the disconnect (2).
TEST_F(ControlTest, DisconnectDeliversEventTwoAfterQueuedEventsOnlyInAGroup) {
    init();
    add_handler(kHandler, 3);
    EXPECT_EQ(ctl("sceNetAdhocctlDisconnect"), 0u);
    EXPECT_TRUE(delivered().empty());
    link.grouped = true;
    link.events = {adhoc::CtlEvent::scan_complete};
    EXPECT_EQ(ctl("sceNetAdhocctlDisconnect"), 0u);
    EXPECT_EQ(link.leaves, 2);
    EXPECT_EQ(delivered(),
              (std::vector<Delivered>{{kHandler, 3, 0, 3, 0}, {kHandler, 2, 0, 3, 0}}));
}

// The first vblank() takes the event from the link while nobody listens. It is not kept for later,
// so the handler added afterwards sees nothing at the second one.
TEST_F(ControlTest, EventsWithoutHandlersAreLost) {
    init();
    link.events = {adhoc::CtlEvent::joined};
    vblank();
    add_handler(kHandler, 1);
    vblank();
    EXPECT_TRUE(delivered().empty());
}

// --- lists -------------------------------------------------------------------------------------

TEST_F(ControlTest, ScanInfoWritesWholeEntriesThatFit) {
    init();
    // The first name fills its eight bytes and leaves no room for a terminator. The addresses
    // differ in their last byte only.
    for (int i = 0; i < 5; ++i)
        link.groups.push_back({i == 0 ? "EIGHTCHR" : "G" + std::to_string(i),
                               {0x02, 0, 0, 0, 0, static_cast<unsigned char>(i)}});
    const std::uint32_t count = kData, buffer = kData + 0x100;
    EXPECT_EQ(ctl("sceNetAdhocctlGetScanInfo", {count, 0}), 0u);
    EXPECT_EQ(memory().load32(count), 140u);

    // The filler covers three entries, so a write beyond the two that fit becomes visible at
    // offset 56.
    for (std::uint32_t i = 0; i < 28 * 3; ++i) memory().store8(buffer + i, 0xCC);
    memory().store32(count, 60);
    EXPECT_EQ(ctl("sceNetAdhocctlGetScanInfo", {count, buffer}), 0u);
    EXPECT_EQ(memory().load32(count), 56u);
    // Entries are chained by guest address: the first word of an entry points to the next one, and
    // zero ends the chain.
    EXPECT_EQ(memory().load32(buffer), buffer + 28);
    EXPECT_EQ(memory().load32(buffer + 4), 1u);
    EXPECT_EQ(get_text(buffer + 8, 8), "EIGHTCHR");
    EXPECT_EQ(memory().load8(buffer + 16), 0x02);  // BSSID right after the name
    EXPECT_EQ(memory().load32(buffer + 24), 1u);
    EXPECT_EQ(memory().load32(buffer + 28), 0u);  // the second entry is the last
    // The second entry starts at 28 and its name field 8 bytes later, at 36.
    EXPECT_EQ(get_text(buffer + 36, 8), "G1");
    EXPECT_EQ(memory().load8(buffer + 56), 0xCC);  // a third entry is not written
}

// Outside a group the incoming size of 1000 must be replaced by 0, so that a game does not walk a
// buffer nobody filled. With one member an entry takes 152 bytes: link word, 128 bytes of name at
// 4, address at 132 and a time at 144.
TEST_F(ControlTest, PeerListStoresZeroOutsideAGroupAndWritesMembersInside) {
    init();
    const std::uint32_t count = kData, buffer = kData + 0x100;
    memory().store32(count, 1000);
    EXPECT_EQ(ctl("sceNetAdhocctlGetPeerList", {count, buffer}), 0u);
    EXPECT_EQ(memory().load32(count), 0u);

    link.members = {{kPeerMac, "Other", 0}};
    vblank();
    memory().store32(count, 152);
    EXPECT_EQ(ctl("sceNetAdhocctlGetPeerList", {count, buffer}), 0u);
    EXPECT_EQ(memory().load32(count), 152u);
    EXPECT_EQ(memory().load32(buffer), 0u);
    EXPECT_EQ(get_text(buffer + 4, 128), "Other");
    EXPECT_EQ(get_mac(buffer + 132), kPeerMac);
    // The scripted peer carries 0 as its last value, yet the entry holds the low 32 bits of the
    // kernel clock. vblank() moved that clock on, so the two cannot be confused.
    EXPECT_EQ(memory().load32(buffer + 144), static_cast<std::uint32_t>(kernel.now_us()));
}

// This player's own address is answered from the nickname setting, without being in the member
// list. An address nobody has gives 0x80410B06. When two members share an address the later one
// wins, and the call sees the changed list without a vertical blank in between.
TEST_F(ControlTest, NameByAddrKnowsThisPlayerAndTheMembers) {
    init();
    const std::uint32_t mac = kData, name = kData + 0x100;
    put_mac(mac, kOurMac);
    EXPECT_EQ(ctl("sceNetAdhocctlGetNameByAddr", {mac, name}), 0u);
    EXPECT_EQ(get_text(name, 128), "Hunter");
    put_mac(mac, kPeerMac);
    EXPECT_EQ(ctl("sceNetAdhocctlGetNameByAddr", {mac, name}), 0x80410B06u);
    link.members = {{kPeerMac, "First", 0}, {kPeerMac, "Later", 0}};
    EXPECT_EQ(ctl("sceNetAdhocctlGetNameByAddr", {mac, name}), 0u);
    EXPECT_EQ(get_text(name, 128), "Later");
}

// --- sceNet, sceWlanDrv, discover ----------------------------------------------------------------

TEST_F(ControlTest, EtherAddressesAndTheirText) {
    // The pattern makes sure that the address is really written. A null destination, as in the
    // next call, is accepted with 0.
    memory().store32(kData, 0xCCCCCCCC);
    EXPECT_EQ(call("sceNet", "sceNetGetLocalEtherAddr", {0}), 0u);
    EXPECT_EQ(call("sceWlanDrv", "sceWlanGetEtherAddr", {kData}), 0u);
    EXPECT_EQ(get_mac(kData), kOurMac);

    const adhoc::Mac bytes{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    put_mac(kData, bytes);
    // The destination starts without any zero byte, so the terminator at index 17 must come from
    // the call. Six bytes give 6 * 2 digits and 5 colons, 17 characters, in lower case.
    for (std::uint32_t i = 0; i < 20; ++i) memory().store8(kData + 0x40 + i, 0xFF);
    EXPECT_EQ(call("sceNet", "sceNetEtherNtostr", {kData, kData + 0x40}), 0u);
    EXPECT_EQ(get_text(kData + 0x40, 20), "0a:1b:2c:3d:4e:5f");
    EXPECT_EQ(memory().load8(kData + 0x40 + 17), 0);
    EXPECT_EQ(call("sceNet", "sceNetEtherNtostr", {0, kData}), 0x80410711u);
    EXPECT_EQ(call("sceNet", "sceNetEtherNtostr", {kData, 0}), 0x80410711u);
}

// The setting is changed between two calls with no restart, so the switch answer has to be read
// from the settings at each call. The discover status goes from 0 to 2 on start, with a null
// parameter accepted, and back to 0 on stop.
TEST_F(ControlTest, SwitchStateFollowsTheAdhocSettingAndDiscoverWalks) {
    EXPECT_EQ(call("sceWlanDrv", "sceWlanGetSwitchState"), 0u);
    varnel::settings::current().adhoc = true;
    EXPECT_EQ(call("sceWlanDrv", "sceWlanGetSwitchState"), 1u);
    const char* module = "sceNetAdhocDiscover";
    EXPECT_EQ(call(module, "sceNetAdhocDiscoverGetStatus"), 0u);
    EXPECT_EQ(call(module, "sceNetAdhocDiscoverInitStart", {0}), 0u);
    EXPECT_EQ(call(module, "sceNetAdhocDiscoverGetStatus"), 2u);
    EXPECT_EQ(call(module, "sceNetAdhocDiscoverStop"), 0u);
    EXPECT_EQ(call(module, "sceNetAdhocDiscoverGetStatus"), 0u);
}

// --- netconf -------------------------------------------------------------------------------------

class NetconfTest : public ControlTest {
protected:
    static constexpr std::uint32_t kParams = kData + 0x400;
    static constexpr std::uint32_t kAdhocParams = kData + 0x500;

    // Not a plain query: a poll answers the current state and may step to the next. An extra call,
    // for instance inside a failure message, would shift every check after it.
    std::uint32_t status() { return call("sceUtility", "sceUtilityNetconfGetStatus"); }
    std::uint32_t result() { return memory().load32(kParams + 28); }
    // Fills the fields the dialog uses: result at 28, action at 48 and the address of the group
    // block at 52, which is zero without a group. The result starts as 0xEEEEEEEE, so a test can
    // tell "not written" from the results 0 and 1.
    std::uint32_t start(std::uint32_t action, const char* group) {
        memory().store32(kParams + 28, 0xEEEEEEEE);
        memory().store32(kParams + 48, action);
        memory().store32(kParams + 52, group != nullptr ? kAdhocParams : 0);
        if (group != nullptr) {
            put_text(kAdhocParams, group);
            // Stored after the name, because a name of eight characters would put its terminator
            // on this word.
            memory().store32(kAdhocParams + 8, 5000);
        }
        return call("sceUtility", "sceUtilityNetconfInitStart", {kParams});
    }
};

// Without a group the dialog needs no outside event: the polls answer 1, 2, 3 and then stay at 3
// until the shutdown. After that 4 is answered once and then 0. A start while it runs and a
// shutdown while it is closed both give 0x80110001.
TEST_F(NetconfTest, PlainDialogRunsItsCourseWithResultOne) {
    EXPECT_EQ(start(0, nullptr), 0u);
    EXPECT_EQ(start(0, nullptr), 0x80110001u);
    std::vector<std::uint32_t> walk;
    for (int i = 0; i < 4; ++i) walk.push_back(status());
    EXPECT_EQ(walk, (std::vector<std::uint32_t>{1, 2, 3, 3}));
    EXPECT_EQ(result(), 1u);
    EXPECT_EQ(call("sceUtility", "sceUtilityNetconfShutdownStart"), 0u);
    EXPECT_EQ(status(), 4u);
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(call("sceUtility", "sceUtilityNetconfShutdownStart"), 0x80110001u);
    EXPECT_EQ(call("sceUtility", "sceUtilityNetconfInitStart", {0}), 0x80410711u);
}

// The control library is not even started here. The dialog still walks through its usual states,
// so a game's polling loop ends normally and finds the failure in the result.
TEST_F(NetconfTest, JoinWithoutServerFailsAtOnce) {
    adhoc_test_log_mark();
    EXPECT_EQ(start(2, "TEST"), 0u);
    std::vector<std::uint32_t> walk;
    for (int i = 0; i < 4; ++i) walk.push_back(status());
    EXPECT_EQ(walk, (std::vector<std::uint32_t>{1, 2, 3, 3}));
    EXPECT_EQ(result(), 0x80410B05u);
    EXPECT_TRUE(link.joins.empty());
    EXPECT_TRUE(
        logged("[adhoc] no session to join and no server is set up (menu: Network); the "
               "connection fails"));
}

// The disconnected event is already waiting when the dialog starts. It must not reach the handler
// as event 2, where a game could take it for the end of its new group; the only delivery expected
// is the join.
TEST_F(NetconfTest, JoinHoldsTheDialogUntilJoinedAndDropsEarlierEvents) {
    server_on();
    init();
    add_handler(kHandler, 4);
    link.events = {adhoc::CtlEvent::disconnected};  // caused by the identity change
    EXPECT_EQ(start(2, "TEST"), 0u);
    EXPECT_EQ(link.joins, std::vector<std::string>{"TEST"});
    EXPECT_EQ(status(), 1u);
    // Repeated polls show that the state depends on the client and not on a count: the plain
    // dialog would be at 3 by the second of these.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(status(), 2u);
    link.events = {adhoc::CtlEvent::joined};
    EXPECT_EQ(status(), 2u);  // the poll that learns of the join still answers visible
    EXPECT_EQ(status(), 3u);
    EXPECT_EQ(result(), 0u);
    // No vblank() was needed, since the poll took the event from the link and queued the handler
    // call.
    EXPECT_EQ(delivered(), (std::vector<Delivered>{{kHandler, 1, 0, 4, 0}}));
}

// While the dialog waits, a client error is reported as 0x80410B05 both in the result and to the
// handler. As with a join, the poll that learns of it still answers 2 and the next one 3.
TEST_F(NetconfTest, ClientErrorDuringJoinEndsTheDialogWithNoServer) {
    server_on();
    init();
    add_handler(kHandler, 4);
    EXPECT_EQ(start(2, "TEST"), 0u);
    EXPECT_EQ(status(), 1u);
    link.events = {adhoc::CtlEvent::error};
    EXPECT_EQ(status(), 2u);
    EXPECT_EQ(status(), 3u);
    EXPECT_EQ(result(), 0x80410B05u);
    EXPECT_EQ(delivered(), (std::vector<Delivered>{{kHandler, 0, 0x80410B05, 4, 0}}));
}

// Closing the dialog before the client has answered must also give up the join, or the player
// could end up in a group after leaving the dialog. That is the one leave counted here.
TEST_F(NetconfTest, ShutdownCancelsAWaitingJoin) {
    server_on();
    init();
    EXPECT_EQ(start(2, "TEST"), 0u);
    status();
    EXPECT_EQ(call("sceUtility", "sceUtilityNetconfShutdownStart"), 0u);
    EXPECT_EQ(link.leaves, 1);
    EXPECT_EQ(status(), 4u);
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(result(), 0xEEEEEEEEu);  // never written
}

// --- host-side questions -----------------------------------------------------------------------

TEST_F(ControlTest, ApplySettingsRestartsOnlyWhenItShould) {
    // Even the forced form does nothing before Init.
    varnel::adhoc_apply_settings(true);
    EXPECT_TRUE(link.starts.empty());  // the game has not started the control library
    server_on();
    init();
    link.state = adhoc::ServerState::online;
    // With the server online and the settings unchanged, false leaves the connection alone and
    // true restarts it: one start from init(), then two.
    varnel::adhoc_apply_settings(false);
    EXPECT_EQ(link.starts.size(), 1u);
    varnel::adhoc_apply_settings(true);
    EXPECT_EQ(link.starts.size(), 2u);
    // Turning ad hoc play off restarts the link even with false. The server setting still holds
    // its text, but the new identity is given an empty server.
    varnel::settings::current().adhoc = false;
    varnel::adhoc_apply_settings(false);
    ASSERT_EQ(link.starts.size(), 3u);
    EXPECT_EQ(link.starts.back().server, "");
}

// Two separate questions: whether the game has started the libraries, and whether the client is
// joining or in a group. Either state of the link is enough for a session, and init() alone is
// not.
TEST_F(ControlTest, NetworkingAndSessionFeedTheFastLoadingGuard) {
    EXPECT_FALSE(varnel::adhoc_networking_on(kernel));
    EXPECT_FALSE(varnel::adhoc_session_active());
    init();
    EXPECT_TRUE(varnel::adhoc_networking_on(kernel));
    EXPECT_FALSE(varnel::adhoc_session_active());
    link.joining = true;
    EXPECT_TRUE(varnel::adhoc_session_active());
    link.joining = false;
    link.grouped = true;
    EXPECT_TRUE(varnel::adhoc_session_active());
    EXPECT_EQ(ctl("sceNetAdhocctlTerm"), 0u);
    EXPECT_EQ(link.stops, 1);
    EXPECT_FALSE(varnel::adhoc_networking_on(kernel));
}

// --- traces
// ---------------------------------------------------------------------------------------

// While tracing, each answer's line shows the call's own argument registers: as many as the
// function takes. Every call here answers at once without reading guest memory (nothing is
// started, no id is a socket).
TEST_F(ControlTest, TraceLinesShowEachCallsArgumentRegisters) {
    struct Case {
        const char* module;
        const char* name;
        unsigned arguments;
    };
    // All cases run in one guest, so their order counts. sceNetAdhocInit stands near the end,
    // after the socket calls, which therefore find their library not started.
    const Case cases[] = {
        {"sceNet", "sceNetInit", 5},
        {"sceNet", "sceNetTerm", 0},
        {"sceNet", "sceNetFreeThreadinfo", 1},
        {"sceWlanDrv", "sceWlanGetSwitchState", 0},
        {"sceNetAdhocDiscover", "sceNetAdhocDiscoverInitStart", 1},
        {"sceNetAdhocDiscover", "sceNetAdhocDiscoverUpdate", 0},
        {"sceNetAdhocDiscover", "sceNetAdhocDiscoverGetStatus", 0},
        {"sceNetAdhocDiscover", "sceNetAdhocDiscoverStop", 0},
        {"sceNetAdhocDiscover", "sceNetAdhocDiscoverTerm", 0},
        {"sceNetAdhocctl", "sceNetAdhocctlAddHandler", 2},
        {"sceNetAdhocctl", "sceNetAdhocctlDelHandler", 1},
        {"sceNetAdhocctl", "sceNetAdhocctlScan", 0},
        {"sceNetAdhocctl", "sceNetAdhocctlGetScanInfo", 2},
        {"sceNetAdhocctl", "sceNetAdhocctlGetPeerList", 2},
        {"sceNetAdhocctl", "sceNetAdhocctlGetNameByAddr", 2},
        {"sceNetAdhocctl", "sceNetAdhocctlCreate", 1},
        {"sceNetAdhocctl", "sceNetAdhocctlConnect", 1},
        {"sceNetAdhocctl", "sceNetAdhocctlJoin", 1},
        {"sceNetAdhocctl", "sceNetAdhocctlDisconnect", 0},
        {"sceNetAdhocctl", "sceNetAdhocctlTerm", 0},
        {"sceNetAdhoc", "sceNetAdhocPdpCreate", 4},
        {"sceNetAdhoc", "sceNetAdhocPdpDelete", 2},
        {"sceNetAdhoc", "sceNetAdhocPdpSend", 7},
        {"sceNetAdhoc", "sceNetAdhocPdpRecv", 7},
        {"sceNetAdhoc", "sceNetAdhocPtpOpen", 8},
        {"sceNetAdhoc", "sceNetAdhocPtpListen", 7},
        {"sceNetAdhoc", "sceNetAdhocPtpConnect", 3},
        {"sceNetAdhoc", "sceNetAdhocPtpAccept", 5},
        {"sceNetAdhoc", "sceNetAdhocPtpSend", 5},
        {"sceNetAdhoc", "sceNetAdhocPtpRecv", 5},
        {"sceNetAdhoc", "sceNetAdhocPtpFlush", 3},
        {"sceNetAdhoc", "sceNetAdhocPtpClose", 2},
        {"sceUtility", "sceUtilityNetconfShutdownStart", 0},
        {"sceNetAdhoc", "sceNetAdhocInit", 0},
        {"sceNetAdhoc", "sceNetAdhocTerm", 0},
    };
    // Each trace line ends with the return address, so it gets a value that can be recognised.
    cpu().gpr[AllegrexContext::kRa] = 0x08804444;
    adhoc::Client::set_tracing(true);
    // The checks in this loop are EXPECTs because an early return would skip the line that turns
    // tracing off again for the tests that follow.
    for (const Case& c : cases) {
        adhoc_test_log_mark();
        // All eight registers get a different value. A function with 3 arguments must show 11, 12
        // and 13 in hexadecimal and stop there, so a wrong count or a shifted register changes the
        // text.
        const std::uint32_t result = call(c.module, c.name, {11, 12, 13, 14, 15, 16, 17, 18});
        std::string line = std::string("[adhoc] ") + c.name + "(";
        for (unsigned i = 0; i < c.arguments; ++i)
            line += (i != 0 ? ", " : "") + quorvex::hex32(11 + i);
        line += ") = " + quorvex::hex32(result) + " ra=0x08804444";
        EXPECT_TRUE(logged_containing(line)) << line;
    }
    adhoc::Client::set_tracing(false);
}

// --- runs ----------------------------------------------------------------------------------------

// One guest run with the services bound, outside the fixture, so that a test can end it and
// start another in the same process.
struct GuestRun {
    // Declared before the registrar, so it is destroyed after it. The registrar is optional
    // because it can only be built once the names are in the runtime's table.
    varnel::GuestSystem system{32u << 20};
    std::optional<varnel::HleRegistrar> registrar;

    GuestRun() {
        quorvex::Runtime& runtime = system.runtime();
        system.kernel().install(runtime, varnel::testing::kGp, varnel::testing::kImageEnd);
        system.kernel().start_loader_thread(runtime.cpu(), varnel::testing::kEntry);
        // Has to come before the two register calls below: binding looks the names up and throws
        // when a required one is missing.
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        registrar.emplace(runtime);
        varnel::register_net_offline(*registrar);
        varnel::register_adhoc(*registrar);
        // Keeps handler calls in the queue, so they do not start on the context the test uses for
        // its calls.
        system.kernel().set_interrupts_enabled(false);
    }

    // Clears the eight argument registers first, so that nothing is left over from the previous
    // call, and returns v0. At most eight arguments fit. An unknown name answers 0 but also
    // records a failure, so it cannot pass for success.
    std::uint32_t call(std::string_view module, std::string_view name,
                       std::initializer_list<std::uint32_t> arguments = {}) {
        quorvex::Runtime& runtime = system.runtime();
        AllegrexContext& context = runtime.cpu();
        for (unsigned i = 0; i < 8; ++i) context.gpr[AllegrexContext::kA0 + i] = 0;
        unsigned index = 0;
        for (const std::uint32_t value : arguments)
            context.gpr[AllegrexContext::kA0 + index++] = value;
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            if (module == row.module && name == row.name) {
                runtime.invoke_import(module, row.nid, context);
                return context.gpr[AllegrexContext::kV0];
            }
        ADD_FAILURE() << "no NID for " << name;
        return 0;
    }
};

// What the guest set up in one run is gone in the next: the libraries are not started, the
// handler ids and socket ids count from the start again, and the dialog is closed.
TEST(AdhocRunTest, ASecondRunStartsFromNothing) {
    // Declared before both runs so that it outlives them.
    FakeLink link;
    adhoc::set_guest_link(&link);
    // The settings belong to the process and not to a run. Without the fixture's constructor this
    // test has to set the one it relies on itself.
    varnel::settings::current().adhoc = false;
    auto first = std::make_unique<GuestRun>();
    ASSERT_EQ(first->call("sceNetAdhocctl", "sceNetAdhocctlInit", {0x2000, 0x30, 0}), 0u);
    EXPECT_EQ(first->call("sceNetAdhocctl", "sceNetAdhocctlAddHandler", {kHandler, 1}), 1u);
    EXPECT_EQ(first->call("sceNetAdhocctl", "sceNetAdhocctlAddHandler", {kHandler, 2}), 2u);
    ASSERT_EQ(first->call("sceNetAdhoc", "sceNetAdhocInit"), 0u);
    // Two sockets and two handlers are made so that a counter surviving into the next run would
    // show as 3 and not as 1.
    EXPECT_EQ(first->call("sceNetInet", "sceNetInetSocket"), 1u);
    EXPECT_EQ(first->call("sceNetInet", "sceNetInetSocket"), 2u);
    EXPECT_EQ(first->call("sceNetAdhocDiscover", "sceNetAdhocDiscoverInitStart", {0}), 0u);
    EXPECT_EQ(first->call("sceNetAdhocDiscover", "sceNetAdhocDiscoverGetStatus"), 2u);
    EXPECT_TRUE(varnel::adhoc_networking_on(first->system.kernel()));
    // Ends the run completely before the next is built; the check below confirms that no running
    // kernel can be found.
    first.reset();

    // Between runs there is no run to ask, and the host's questions start nothing.
    ASSERT_EQ(varnel::RunningKernel::find(), nullptr);
    // true forces a restart within a run, so it is the stronger test here. The count is compared
    // with itself because the first run has already started the link.
    const std::size_t starts = link.starts.size();
    varnel::adhoc_apply_settings(true);
    EXPECT_EQ(link.starts.size(), starts);

    GuestRun second;
    EXPECT_FALSE(varnel::adhoc_networking_on(second.system.kernel()));
    EXPECT_EQ(second.call("sceNetAdhocDiscover", "sceNetAdhocDiscoverGetStatus"), 0u);
    // The first run started this library, but the second has not, so the call is refused as not
    // initialised.
    EXPECT_EQ(second.call("sceNetAdhoc", "sceNetAdhocPdpCreate", {0, 0, 0, 0}), 0x80410712u);
    EXPECT_EQ(second.call("sceNetAdhocctl", "sceNetAdhocctlInit", {0x2000, 0x30, 0}), 0u);
    // Within one run even Term keeps the id counter going. Only a new run brings it back to 1.
    EXPECT_EQ(second.call("sceNetAdhocctl", "sceNetAdhocctlAddHandler", {kHandler, 1}), 1u);
    EXPECT_EQ(second.call("sceNetInet", "sceNetInetSocket"), 1u);
    adhoc::set_guest_link(nullptr);
}

}  // namespace
}  // namespace adhoc_guest_test
