// The overlay frame around a small module with a full window and a short one, driven against a
// host table that records every call: registration, block dispatch, register jumps, calls,
// exits and reports.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/module.h"

namespace {

using quorvex::AllegrexContext;
using quorvex::AotFastView;
using quorvex::CorpusRuntime;
using varnel::overlay::Frame;
using varnel::overlay::UnitDispatch;
using varnel::overlay::UnitWindow;

using Ctx = quorvex::AllegrexContext;
// Drives Frame, UnitWindow and UnitDispatch with a hand-written module, Probe, whose two unit
// functions play the part of translated guest code. A test sets the guest pc and calls a window's
// trampoline, which enters the matching unit; the unit resolves the pc to a block, runs it and
// leaves a new pc in the context. Whatever the frame asks of its host goes through kTable to
// callbacks that append to the global g_host, where the tests look for it. That state must be
// reset before each test, and the tests that change how a callee behaves set it before
// dispatching.
enum : unsigned { v0 = Ctx::kV0, v1 = Ctx::kV1, a0 = Ctx::kA0, a1 = Ctx::kA1, ra = Ctx::kRa };

// The size spans two windows: 0x4000 bytes, or 4096 words, from 0x08A00000, then 0x100 bytes, or
// 64 words, from 0x08A04000. The short second window lets the tests tell a window's own size from
// the full one.
struct Probe {
    static constexpr std::uint32_t load_address = 0x08A00000;
    static constexpr std::uint32_t guest_size = 0x4100;  // a full window and 64 words
    static constexpr std::uint32_t hashed_length = 0x40;
    static constexpr std::uint64_t hash = 0x0123456789ABCDEFull;
    static constexpr char module_name[] = "probe_task";
    static constexpr char file_stem[] = "ovl08A00000_probe_task_0123456789ABCDEF";

    // Only declared here; each window needs its own specialisation below, so a larger guest_size
    // that adds a window also needs another unit.
    template <std::uint32_t K>
    static void unit(CorpusRuntime& runtime, AllegrexContext& context, std::uint16_t block,
                     const AotFastView& view);
};

using W0 = UnitWindow<Probe, 0>;
using W1 = UnitWindow<Probe, 1>;
// Lies 1 MiB below the load address, so it belongs to neither window.
constexpr std::uint32_t kOutside = 0x08900000;

// Window 0: each block is one guest word with the behaviour named in its comment; the words
// from block 11 on are nops that run to the end of the window.
template <>
void Probe::unit<0>(CorpusRuntime& runtime, AllegrexContext& context, std::uint16_t block,
                    const AotFastView& view) {
    UnitDispatch<W0> unit(context, block);
    std::uint32_t* r = context.gpr;
    // resolve is asked again after each jump that stays in the window, since `continue` inside the
    // switch returns to this condition. It gives false for an entry that is no block, and the unit
    // then returns without running anything.
    while (unit.resolve(runtime)) {
        switch (unit.block()) {
        case 1:  // addiu v0, v0, 1; jr a0
            // Counts the passes through the block, which is how the tests see how many jumps were
            // taken. A false answer from jump_register means the pc already holds the target and
            // the unit must return.
            r[v0] += 1;
            if (unit.jump_register(r[a0])) continue;
            return;
        case 2:  // jalr a1 (delay slot: nop)
            // The return address must be in place before the call, because the callee finds its
            // way back through it. Block 1 is at 0x08A00000, so the call is at 0x08A00004, its
            // delay slot at 0x08A00008 and the return address is 0x08A0000C.
            r[ra] = W0::address_of(4);
            if (!UnitDispatch<W0>::call(runtime, context, view, r[a1], r[ra])) return;
            // Goes past block 3, since the delay slot belongs to the call and must not run again
            // on return. Block 3 still has a case because a dispatch may enter at any word.
            goto block_4;
        case 3:  // the delay slot
            [[fallthrough]];
        case 4:  // addiu v1, zero, 0x77, then the end of the window
        block_4:
            r[v1] = 0x77;
            unit.leave_window();
            return;
        case 6:  // j kOutside
            UnitDispatch<W0>::exit_to(runtime, context, view, kOutside);
            return;
        case 7:  // break
            UnitDispatch<W0>::unsupported(runtime, W0::address_of(7), 0x0000000D,
                                          "guest break trap");
            return;
        case 8:  // add v0, v0, v0 that overflowed
            UnitDispatch<W0>::overflow(runtime, W0::address_of(8), 0x00421020);
            return;
        case 9:  // an extra instruction, then addiu v1, zero, 0x99
            // Unlike the two reports above, this one does not end the unit: the host carries out
            // the instruction and the block goes on.
            varnel::overlay::execute_extra_instruction(runtime, context, W0::address_of(9),
                                                       0x7C000000);
            r[v1] = 0x99;
            unit.leave_window();
            return;
        // Covers the nops: running them changes nothing but the pc, so going straight to the
        // window's end has the same effect.
        default: unit.leave_window(); return;
        }
    }
}

// Window 1, the short one: nops to its end.
template <>
void Probe::unit<1>(CorpusRuntime& runtime, AllegrexContext& context, std::uint16_t block,
                    const AotFastView&) {
    // No switch is needed because every block here behaves alike. When resolve refuses the entry,
    // the pc must stay as it was, so leave_window is not called.
    UnitDispatch<W1> unit(context, block);
    if (unit.resolve(runtime)) unit.leave_window();
}

// --- a host table that records -------------------------------------------------------------

struct Registration {
    std::uint32_t address;
    quorvex::TranslatedFunction function;
    std::string name;
};
// Shared by three of the callbacks; only `unsupported` is given a reason to store.
struct Report {
    std::uint32_t pc;
    std::uint32_t word;
    std::string reason;
};

// The defaults describe an ordinary call: the callee succeeds and comes back to the return
// address.
struct Host {
    std::vector<Registration> registrations;
    std::vector<Report> unsupported;
    std::vector<Report> overflows;
    std::vector<Report> extra;
    std::vector<std::uint32_t> chained_calls;  // pc at each call
    bool chained_result = true;
    std::uint32_t chained_leaves_pc = 0;  // 0: the callee returns to ra
};
// Global because the host callbacks receive no pointer through which a test could pass its own
// recorder.
Host g_host;

// Plays the callee. The pc is recorded first, as the entry address, and then overwritten with the
// place where the callee leaves off.
bool chained_call(CorpusRuntime&, AllegrexContext& context, const AotFastView* view) {
    EXPECT_NE(view, nullptr);
    g_host.chained_calls.push_back(context.pc);
    context.pc = g_host.chained_leaves_pc != 0 ? g_host.chained_leaves_pc : context.gpr[ra];
    return g_host.chained_result;
}
void unsupported(CorpusRuntime&, std::uint32_t pc, std::uint32_t word, const char* reason) {
    g_host.unsupported.push_back({pc, word, reason});
}
void overflow(CorpusRuntime&, std::uint32_t pc, std::uint32_t word) {
    g_host.overflows.push_back({pc, word, ""});
}
void extra(CorpusRuntime&, AllegrexContext&, std::uint32_t pc, std::uint32_t word) {
    g_host.extra.push_back({pc, word, ""});
}
void register_function(CorpusRuntime&, std::uint32_t address, quorvex::TranslatedFunction function,
                       const char* name) {
    g_host.registrations.push_back({address, function, name});
}

// Built once by a lambda called on the spot, so the table can be const while its slots are filled
// by name. All recording goes to g_host, so tests can share it.
const quorvex::CorpusHostApi kTable = [] {
    quorvex::CorpusHostApi table{};
    table.version = 1;
    table.invoke_chained_call = chained_call;
    table.unsupported = unsupported;
    table.arithmetic_overflow = overflow;
    table.execute_extra_instruction = extra;
    table.register_function = register_function;
    return table;
}();

class OverlayFrame : public testing::Test {
protected:
    OverlayFrame() {
        // gtest makes a new fixture for each test, but g_host outlives them, so records and callee
        // settings from the test before are cleared here.
        g_host = Host{};
        runtime.host_api = &kTable;
    }
    // Dispatches pc to the trampoline registered for it, as the dispatcher would.
    void dispatch(std::uint32_t pc) {
        // The trampoline is given no block number; it works from the pc, which must therefore be
        // set first.
        context.pc = pc;
        trampoline_for(pc)(runtime, context);
    }
    // Compares with the start of window 1 only, so it is meaningful just for addresses inside the
    // module.
    static quorvex::TranslatedFunction trampoline_for(std::uint32_t pc) {
        return pc < W1::begin ? &Frame<Probe>::trampoline<0> : &Frame<Probe>::trampoline<1>;
    }

    CorpusRuntime runtime;
    AllegrexContext context;
};

TEST_F(OverlayFrame, RecordDescribesTheModule) {
    const varnel::OverlayInfo& info = Frame<Probe>::info;
    EXPECT_EQ(info.version, 2u);
    EXPECT_EQ(info.load_address, 0x08A00000u);
    EXPECT_EQ(info.guest_size, 0x4100u);
    EXPECT_EQ(info.hashed_length, 0x40u);
    EXPECT_EQ(info.hash, 0x0123456789ABCDEFull);
    EXPECT_STREQ(info.module_name, "probe_task");
    // The remainder counts as a window of its own: 0x4100 bytes are one full window and 0x100
    // bytes more.
    EXPECT_EQ(Frame<Probe>::windows, 2u);
    EXPECT_EQ(W1::size, 0x100u);
    EXPECT_EQ(W1::end, 0x08A04100u);
}

TEST_F(OverlayFrame, RegistersEveryWordOnceToItsWindowInAddressOrderAndAgainWhenAsked) {
    Frame<Probe>::register_all(runtime);
    // One registration per word makes 4160: the first 4096 go to window 0 and the last 64 to
    // window 1. Together with the address check below, this rules out gaps, repeats and a
    // different order.
    ASSERT_EQ(g_host.registrations.size(), 0x4100u / 4);
    for (std::size_t i = 0; i < g_host.registrations.size(); ++i) {
        const Registration& r = g_host.registrations[i];
        ASSERT_EQ(r.address, Probe::load_address + 4 * i);
        const bool first = r.address < W1::begin;
        ASSERT_EQ(r.function, trampoline_for(r.address));
        ASSERT_EQ(r.name, std::string("recomp_unit_ovl08A00000_probe_task_0123456789ABCDEF_unit_") +
                              (first ? "0000" : "0001"));
    }
    // Must be a copy, because the second registration appends to the same vector.
    const std::vector<Registration> once = g_host.registrations;
    Frame<Probe>::register_all(runtime);
    ASSERT_EQ(g_host.registrations.size(), 2 * once.size());
    for (std::size_t i = 0; i < once.size(); ++i) {
        EXPECT_EQ(g_host.registrations[once.size() + i].address, once[i].address);
        EXPECT_EQ(g_host.registrations[once.size() + i].name, once[i].name);
    }
}

TEST_F(OverlayFrame, EntriesThatAreNoBlockOfTheWindowAreReportedWithThePcUnchanged) {
    const std::uint32_t cases[] = {
        W0::begin + 2,  // not a word
        W0::begin - 4,  // before the window
        W1::begin,      // the next window's first word, given to window 0's trampoline
    };
    for (const std::uint32_t pc : cases) {
        g_host.unsupported.clear();
        context.pc = pc;
        // Calls the trampoline directly, as dispatch would send the third address to window 1,
        // where it is a proper entry.
        Frame<Probe>::trampoline<0>(runtime, context);
        ASSERT_EQ(g_host.unsupported.size(), 1u) << std::hex << pc;
        EXPECT_EQ(g_host.unsupported[0].pc, pc);
        EXPECT_EQ(g_host.unsupported[0].word, 0u);
        EXPECT_EQ(g_host.unsupported[0].reason, "invalid internal function entry");
        EXPECT_EQ(context.pc, pc);
    }
    // The short window refuses offsets at or beyond its own size.
    context.pc = W1::end;
    Frame<Probe>::trampoline<1>(runtime, context);
    // Two, because the report from the last pass of the loop is still there.
    EXPECT_EQ(g_host.unsupported.size(), 2u);
    EXPECT_EQ(context.pc, W1::end);
}

TEST_F(OverlayFrame, FallingThroughTheLastBlockLeavesAtTheWindowEnd) {
    // The end of window 0 is also the start of window 1, so a dispatcher that goes on from this pc
    // enters the next window.
    dispatch(W0::address_of(100));
    EXPECT_EQ(context.pc, W0::end);
    dispatch(W1::begin + 0x80);
    EXPECT_EQ(context.pc, Probe::load_address + Probe::guest_size);
    EXPECT_TRUE(g_host.unsupported.empty());
}

TEST_F(OverlayFrame, RegisterJumpsStayInTheCallUntilTheLimitOrALeavingTarget) {
    // Without a limit this jump would never come back. The first 2047 jumps stay inside the unit;
    // the last one returns with the pc on the target, from where the loop can be entered again.
    context.gpr[a0] = W0::begin;  // jumps back to itself
    dispatch(W0::begin);
    EXPECT_EQ(context.gpr[v0], 2048u);  // the 2048th jump returns
    EXPECT_EQ(context.pc, W0::begin);

    context.gpr[v0] = 0;
    context.gpr[a0] = W0::address_of(4);  // a jump to another block of the window
    dispatch(W0::begin);
    EXPECT_EQ(context.gpr[v0], 1u);
    EXPECT_EQ(context.gpr[v1], 0x77u);
    EXPECT_EQ(context.pc, W0::end);

    context.gpr[v0] = 0;
    context.gpr[a0] = kOutside;
    // A target outside the window is only left in the pc; the last check of this test shows that
    // no chained call was made for it.
    dispatch(W0::begin);
    EXPECT_EQ(context.gpr[v0], 1u);
    EXPECT_EQ(context.pc, kOutside);

    context.gpr[a0] = W0::begin + 1;  // no block: back to the dispatcher, not reported
    dispatch(W0::begin);
    EXPECT_EQ(context.pc, W0::begin + 1);
    EXPECT_TRUE(g_host.unsupported.empty());
    EXPECT_TRUE(g_host.chained_calls.empty());
}

TEST_F(OverlayFrame, CallsContinueOnlyWhenTheCalleeReturnsToTheReturnAddress) {
    struct Case {
        const char* name;
        bool result;
        std::uint32_t leaves_pc;
        bool continues;
        std::uint32_t pc_after;
    };
    // Going on takes both a true result and a pc equal to the return address. In the second case
    // the pc is right but the result is false; in the third it is the other way round, and neither
    // reaches block 4.
    const Case cases[] = {
        {"returns", true, 0, true, W0::end},
        {"unwound", false, 0, false, W0::address_of(4)},
        {"switched thread", true, 0x08B00000, false, 0x08B00000},
        {"unwound elsewhere", false, 0x08B00000, false, 0x08B00000},
    };
    for (const Case& c : cases) {
        g_host.chained_calls.clear();
        g_host.chained_result = c.result;
        g_host.chained_leaves_pc = c.leaves_pc;
        // Cleared because an earlier case that went on has left 0x77 here, which would look like
        // another continuation.
        context.gpr[v1] = 0;
        context.gpr[a1] = 0x08C00000;
        dispatch(W0::address_of(2));
        ASSERT_EQ(g_host.chained_calls.size(), 1u) << c.name;
        EXPECT_EQ(g_host.chained_calls[0], 0x08C00000u) << c.name;
        EXPECT_EQ(context.gpr[ra], W0::address_of(4)) << c.name;
        EXPECT_EQ(context.gpr[v1], c.continues ? 0x77u : 0u) << c.name;
        EXPECT_EQ(context.pc, c.pc_after) << c.name;
    }
}

TEST_F(OverlayFrame, ExitsAndReportsGoThroughTheirHostSlots) {
    // An exit is made as a chained call too; this setting stops the recorder from sending the pc
    // to whatever ra holds.
    g_host.chained_leaves_pc = kOutside;
    dispatch(W0::address_of(6));
    ASSERT_EQ(g_host.chained_calls.size(), 1u);
    EXPECT_EQ(g_host.chained_calls[0], kOutside);

    dispatch(W0::address_of(7));
    ASSERT_EQ(g_host.unsupported.size(), 1u);
    EXPECT_EQ(g_host.unsupported[0].pc, W0::address_of(7));
    EXPECT_EQ(g_host.unsupported[0].word, 0x0000000Du);
    EXPECT_EQ(g_host.unsupported[0].reason, "guest break trap");

    dispatch(W0::address_of(8));
    ASSERT_EQ(g_host.overflows.size(), 1u);
    EXPECT_EQ(g_host.overflows[0].pc, W0::address_of(8));
    EXPECT_EQ(g_host.overflows[0].word, 0x00421020u);

    dispatch(W0::address_of(9));
    ASSERT_EQ(g_host.extra.size(), 1u);
    EXPECT_EQ(g_host.extra[0].pc, W0::address_of(9));
    EXPECT_EQ(context.gpr[v1], 0x99u);  // the code went on after the extra instruction
    EXPECT_EQ(context.pc, W0::end);
}

}  // namespace

// Stands outside the unnamed namespace because it supplies the two exported functions that the
// test below calls by their global names.
VARNEL_OVERLAY_MODULE(Probe)

namespace {

TEST(OverlayExports, RecordIsTheSameBeforeAndAfterRegistration) {
    const varnel::OverlayInfo* before = varnel_overlay_info();
    // Compares addresses, not contents: the export must hand out the frame's own record, and
    // registering must not replace it.
    EXPECT_EQ(before, &Frame<Probe>::info);
    // This test does not use the fixture, so it resets the recorder and attaches the host table
    // itself.
    g_host = Host{};
    CorpusRuntime runtime;
    runtime.host_api = &kTable;
    varnel_register_overlay(runtime);
    EXPECT_EQ(g_host.registrations.size(), 0x4100u / 4);
    EXPECT_EQ(varnel_overlay_info(), before);
}

}  // namespace
