// The display-list interpreter: flow control, stops, state commands and the call-depth bound.

#include <gtest/gtest.h>

#include <vector>

#include "gpu/ge/ge_state.h"
#include "runtime/base/error.h"
#include "tests/gpu/ge/ge_builder.h"

namespace {

using namespace ge_test;
using varnel::gpu::DrawCall;
using varnel::gpu::GeState;

// Gives each test its own guest memory and interpreter and records what a list causes: the draw
// sink fills draws, the signal sink fills signals, and execute sets reached_end. A test writes
// command words with a ListBuilder, calls run, then compares the returned address, the records and
// the state left in ge. Since ge lives for the whole test, a later run starts from the registers
// and call stack of the earlier one; tests that need initial values make a GeState of their own.
class Execute : public ::testing::Test {
protected:
    std::unique_ptr<quorvex::GuestMemory> memory = make_memory();
    GeState ge;
    std::vector<DrawCall> draws;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> signals;
    bool reached_end = false;

    void SetUp() override {
        // The record is a copy, because the sink gets only a reference to the draw and the tests
        // look at it after the run.
        ge.set_draw_sink([this](const DrawCall& d) { draws.push_back(d); });
        ge.set_signal_sink(
            [this](std::uint32_t code, std::uint32_t at) { signals.emplace_back(code, at); });
        write_float_positions(*memory, kVerticesAt, 16);
    }
    // Returns the address where execution stopped. A stall of 0 means no stall address, so the
    // list runs on until END, the command limit or unmapped memory.
    std::uint32_t run(std::uint32_t from = kListAt, std::uint32_t stall = 0) {
        return ge.execute(*memory, from, stall, reached_end);
    }
};

TEST_F(Execute, DrawListEndsOrStallsBeforeThePrim) {
    ListBuilder list(*memory);
    list.vertex_type(kFloatPosition).vertex_address(kVerticesAt);
    // The address of the PRIM word itself: as a stall address it is exclusive, so the state
    // commands before it run and the draw does not.
    const std::uint32_t prim_at = list.here();
    list.prim(3, 3).end();

    EXPECT_EQ(run(), list.here());
    EXPECT_TRUE(reached_end);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertices.size(), 3u);
    EXPECT_EQ(draws[0].vertex_address, kVerticesAt);

    // A second interpreter, so that nothing set by the first run can help this one. reached_end is
    // still true from that run, which shows that execute also clears it when it stalls.
    GeState fresh;
    std::size_t fresh_draws = 0;
    fresh.set_draw_sink([&](const DrawCall&) { ++fresh_draws; });
    EXPECT_EQ(fresh.execute(*memory, kListAt, prim_at, reached_end), prim_at);
    EXPECT_FALSE(reached_end);
    EXPECT_EQ(fresh_draws, 0u);
}

TEST_F(Execute, JumpUsesBaseAndOriginAndDropsTheLowBits) {
    // The list runs from the scratchpad, so base plus origin still lands in RAM.
    const std::uint32_t list_at = quorvex::GuestMemory::kScratchpadBase;
    ListBuilder list(*memory, list_at);
    list.base(0x080000);
    const std::uint32_t origin_at = list.here();
    list.origin().jump(0x100003);
    // The base supplies the high bits, the origin is added to the sum, and the mask drops the two
    // low bits: 0x08100003 + 0x00010004 = 0x08110007, which becomes 0x08110004.
    const std::uint32_t target = ((0x100003u | 0x08000000u) + origin_at) & 0x0FFFFFFCu;
    ASSERT_EQ(target, 0x08110004u);
    ListBuilder(*memory, target).end();
    EXPECT_EQ(run(list_at), target + 4);
    EXPECT_TRUE(reached_end);
    // The offset is the address of the origin command itself, not of the word behind it. The base
    // argument 0x080000 is held shifted left by 8, as 0x08000000.
    EXPECT_EQ(ge.offset, origin_at);
    EXPECT_EQ(ge.base, 0x08000000u);
}

// With nothing to pop, ret acts as a no-op: the END in the second word is still reached, so the
// run stops at kListAt + 8.
TEST_F(Execute, RetOnAnEmptyStackContinues) {
    ListBuilder list(*memory);
    list.ret().end();
    EXPECT_EQ(run(), kListAt + 8);
    EXPECT_TRUE(reached_end);
}

TEST_F(Execute, SignalCallPushesBehindTheEndAndRetReturnsThere) {
    const std::uint32_t sub = 0x08140000;
    ListBuilder list(*memory);
    // Behaviour 0x11: target = (0x814 << 16) | 0x0000 from the END's low bits.
    list.signal((0x11 << 16) | ((sub >> 16) & 0xFFF)).cmd(GeCommand::end, sub & 0xFFFC);
    // The END that belongs to the signal does not stop the list; it only carries the low half of
    // the target. The return address is the word behind it, where a second END stops the run.
    const std::uint32_t behind = list.here();
    list.end();
    ListBuilder(*memory, sub).cmd(GeCommand::blend_fix_a, 0x123).ret();
    EXPECT_EQ(run(), behind + 4);
    EXPECT_TRUE(reached_end);
    // The subroutine's only effect, which proves that the call was taken and not just skipped over
    // on the way to the second END.
    EXPECT_EQ(ge.blend.fix_a, 0x123u);
    EXPECT_TRUE(ge.call_stack.empty());
}

TEST_F(Execute, FinishAndSignalReportAndContinue) {
    ListBuilder list(*memory);
    list.signal(0x0005AB).finish(0x1234);
    const std::uint32_t after_finish = list.here();
    list.end();
    EXPECT_EQ(run(), after_finish + 4);
    ASSERT_EQ(signals.size(), 2u);
    // The address reported is the one behind the command. A finish has 0x10000 set above its
    // 16-bit argument, so 0x1234 arrives as 0x11234 and differs from a signal with the same
    // argument.
    EXPECT_EQ(signals[0], std::make_pair(0x5ABu, kListAt + 4));
    EXPECT_EQ(signals[1], std::make_pair(0x11234u, after_finish));
}

TEST_F(Execute, WorldUploadFillsTheAffineLayoutAndDropsA13thValue) {
    ListBuilder list(*memory);
    list.world({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 99}).end();
    run();
    // Each group of three values is followed by a constant, 0, 0, 0 and then 1, so value n counted
    // from zero lands at n + n / 3: the last one, n = 11, goes to element 14.
    const float expected[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ge.world[i], expected[i]) << i;
    // The index counts the dropped value too, so it can stand at 13, past the twelve values that
    // are stored.
    EXPECT_EQ(ge.world_index, 13u);
}

TEST_F(Execute, StateCommandTable) {
    struct Case {
        GeCommand command;
        std::uint32_t argument;
        std::uint32_t (*read)(const GeState&);
        std::uint32_t expected;
    };
    // Each row sends one argument and reads one value derived from it. The CLUT load counts blocks
    // of 32 bytes (0x40 gives 2048, 3 gives 96), the CLUT mode keeps the whole word with its
    // command number on top, the clear flags come from bit 8 upwards (0x701 gives 7), and the
    // scissor's y sits above bit 10.
    const Case cases[] = {
        {GeCommand::clut_load, 0x40, [](const GeState& g) { return g.texture.clut_loaded_bytes; },
         2048},
        {GeCommand::clut_load, 0x00, [](const GeState& g) { return g.texture.clut_loaded_bytes; },
         0},
        {GeCommand::clut_load, 0x03,
         [](const GeState& g) { return g.texture.clut_max_loaded_bytes; }, 96},
        {GeCommand::frame_buffer_width, 0x000200, [](const GeState& g) { return g.target.stride; },
         512},
        {GeCommand::clut_mode, 0x00FF07, [](const GeState& g) { return g.texture.clut_mode; },
         0xC500FF07},
        {GeCommand::depth_mask, 0x1, [](const GeState& g) { return std::uint32_t(g.depth.write); },
         0},
        {GeCommand::clear_mode, 0x000701, [](const GeState& g) { return g.clear_flags; }, 7},
        {GeCommand::material_alpha, 0x80, [](const GeState& g) { return g.material_ambient; },
         0x80FFFFFF},
        {GeCommand::scissor_end, (100 << 10) | 200,
         [](const GeState& g) { return g.viewport.scissor_y2; }, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(varnel::gpu::ge_mnemonic(c.command));
        // A fresh state for each row, so that no row sees values left by the one before.
        GeState g;
        ListBuilder list(*memory);
        list.cmd(c.command, c.argument).end();
        g.execute(*memory, kListAt, 0, reached_end);
        EXPECT_EQ(c.read(g), c.expected);
        // The raw register keeps the argument unchanged, whatever was derived from it.
        EXPECT_EQ(g.reg(c.command), c.argument);
    }
}

// Each numbered light command reaches its own light and component: the rows of a family follow
// light by light (x, y, z or ambient, diffuse, specular for the three-row ones).
TEST_F(Execute, LightCommandsReachTheirLightAndComponent) {
    using varnel::gpu::LightState;
    struct Family {
        GeCommand first;
        std::uint32_t per_light;
        std::uint32_t argument;
        float (*read)(const LightState&, std::uint32_t component);
        float expected;
    };
    constexpr std::uint32_t two = 0x400000;  // 2.0 as a 24-bit float
    // The type row packs two fields into one number: 0x201 has kind 1 in the low bits and type 2
    // from bit 8, read back as 1 * 10 + 2 = 12.
    const Family families[] = {
        {GeCommand::light0_enable, 1, 1,
         [](const LightState& l, std::uint32_t) { return float(l.enabled); }, 1},
        {GeCommand::light0_type, 1, 0x201,
         [](const LightState& l, std::uint32_t) { return float(l.kind * 10 + l.type); }, 12},
        {GeCommand::light0_position_x, 3, two,
         [](const LightState& l, std::uint32_t c) { return l.position[c]; }, 2},
        {GeCommand::light0_direction_x, 3, two,
         [](const LightState& l, std::uint32_t c) { return l.direction[c]; }, 2},
        {GeCommand::light0_attenuation_constant, 3, two,
         [](const LightState& l, std::uint32_t c) { return l.attenuation[c]; }, 2},
        {GeCommand::light0_spot_exponent, 1, two,
         [](const LightState& l, std::uint32_t) { return l.spot_exponent; }, 2},
        {GeCommand::light0_spot_cutoff, 1, two,
         [](const LightState& l, std::uint32_t) { return l.spot_cutoff; }, 2},
        {GeCommand::light0_ambient, 3, 0x123456,
         [](const LightState& l, std::uint32_t c) {
             const std::uint32_t colours[3] = {l.ambient, l.diffuse, l.specular};
             // The colour 0x123456 is below 2^24, so a float holds it exactly and the comparison
             // loses nothing.
             return float(colours[c]);
         },
         float(0x123456)},
    };
    for (const Family& f : families) {
        for (std::uint32_t row = 0; row < 4 * f.per_light; ++row) {
            // Relies on the commands of a family having consecutive numbers, starting at the first
            // one of light 0.
            const auto command = static_cast<GeCommand>(varnel::gpu::ge_number(f.first) + row);
            SCOPED_TRACE(varnel::gpu::ge_mnemonic(command));
            GeState g;
            const GeState fresh;
            ListBuilder(*memory).cmd(command, f.argument).end();
            g.execute(*memory, kListAt, 0, reached_end);
            // For a family of three, row 7 is light 7 / 3 = 2 and component 7 % 3 = 1, its y.
            const std::uint32_t light = row / f.per_light, component = row % f.per_light;
            for (std::uint32_t l = 0; l < 4; ++l) {
                for (std::uint32_t c = 0; c < f.per_light; ++c) {
                    // Every other slot must still equal the untouched state, so a command that
                    // also writes a neighbouring light or component fails here.
                    const float want = l == light && c == component
                                           ? f.expected
                                           : f.read(fresh.lights.lights[l], c);
                    EXPECT_EQ(f.read(g.lights.lights[l], c), want) << l << ' ' << c;
                }
            }
        }
    }
}

// Without a RAM address in the argument, the target is placed at the start of video memory,
// 0x04000000, instead of at guest address zero.
TEST_F(Execute, FrameBufferPointerZeroLandsInVram) {
    ListBuilder list(*memory);
    list.cmd(GeCommand::frame_buffer, 0).cmd(GeCommand::frame_buffer_width, 0x000200).end();
    run();
    EXPECT_EQ(ge.target.address, 0x04000000u);
    EXPECT_EQ(ge.target.stride, 512u);
}

TEST_F(Execute, CommandLimitStopsAtTheLastNoOp) {
    // One no-op more than a run may execute: the run must stop in front of the last one, which is
    // still valid memory, so only the limit can have ended it.
    const std::uint32_t n = GeState::kCommandLimit + 1;
    for (std::uint32_t i = 0; i < n; ++i) memory->store32(kListAt + 4 * i, 0);
    EXPECT_EQ(run(), kListAt + 4 * (n - 1));
    EXPECT_FALSE(reached_end);
}

TEST_F(Execute, UnmappedMemoryStopsAndALaterRunResumesThere) {
    const std::uint32_t last = kRam + kRamSize - 8;
    ListBuilder list(*memory, last);
    list.cmd(GeCommand::blend_fix_a, 1).cmd(GeCommand::blend_fix_b, 2);
    EXPECT_EQ(run(last), kRam + kRamSize);
    EXPECT_FALSE(reached_end);
    // The second word, the last one in RAM, was executed before the run stopped at the first
    // address behind RAM.
    EXPECT_EQ(ge.blend.fix_b, 2u);
    // Nothing maps there later in this memory, so the resumed run stops at once.
    EXPECT_EQ(run(kRam + kRamSize), kRam + kRamSize);
    // A list that jumps into unmapped memory resumes in the same way from where it stopped.
    ListBuilder jumper(*memory);
    jumper.base(0x000000).jump(0x000000);
    // The returned address is the unmapped one, here 0, so a caller that passes it back in resumes
    // at the same place.
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(run(0), 0u);
}

TEST_F(Execute, GenerationCountersStartAtOneAndMoveOnlyOnTheirCommands) {
    EXPECT_EQ(ge.lighting_generation, 1u);
    EXPECT_EQ(ge.material_generation, 1u);
    struct Case {
        GeCommand command;
        int lighting, material;
    };
    // Rows give the expected steps of the two counters. The last row sends a no-op, which shows
    // that the END closing each list moves neither.
    const Case cases[] = {{GeCommand::light0_enable, 1, 0},
                          {GeCommand::light0_type, 1, 0},
                          {GeCommand::light0_position_x, 1, 0},
                          {GeCommand::light0_attenuation_constant, 1, 0},
                          {GeCommand::light0_ambient, 1, 0},
                          {GeCommand::ambient_color, 1, 0},
                          {GeCommand::ambient_alpha, 1, 0},
                          {GeCommand::fog_far, 1, 0},
                          {GeCommand::fog_color, 1, 0},
                          {GeCommand::material_update, 0, 1},
                          {GeCommand::material_ambient, 0, 1},
                          {GeCommand::material_alpha, 0, 1},
                          {GeCommand::specular_power, 0, 1},
                          {GeCommand::light_mode, 0, 1},
                          {GeCommand::reverse_normals, 0, 1},
                          {GeCommand::lighting_enable, 0, 0},
                          {GeCommand::texture_enable, 0, 0},
                          {GeCommand::blend_fix_a, 0, 0},
                          {GeCommand::nop, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(varnel::gpu::ge_mnemonic(c.command));
        // Taken before each run, because ge is shared by all rows and the counters keep growing.
        const auto lighting = ge.lighting_generation, material = ge.material_generation;
        ListBuilder(*memory).cmd(c.command, 1).end();
        run();
        EXPECT_EQ(ge.lighting_generation, lighting + c.lighting);
        EXPECT_EQ(ge.material_generation, material + c.material);
    }
    ListBuilder list(*memory);
    list.vertex_type(kFloatPosition).vertex_address(kVerticesAt).prim(3, 3).end();
    run();
    ASSERT_EQ(draws.size(), 1u);
    // A draw carries the counters as they stood when it was made, and drawing moves neither of
    // them.
    EXPECT_EQ(draws[0].lighting_generation, ge.lighting_generation);
    EXPECT_EQ(draws[0].material_generation, ge.material_generation);
}

TEST_F(Execute, BlockTransferReadsTheStoredRegisters) {
    std::vector<varnel::gpu::BlockTransfer> transfers;
    // The sink refers to a local vector while ge belongs to the fixture, so no list may run once
    // this test body has ended.
    ge.set_transfer_sink([&](const varnel::gpu::BlockTransfer& t) { transfers.push_back(t); });
    ListBuilder list(*memory);
    list.cmd(GeCommand::transfer_source, 0x100000)
        .cmd(GeCommand::transfer_source_width, 0x080200)
        .cmd(GeCommand::transfer_destination, 0x000000)
        .cmd(GeCommand::transfer_destination_width, 0x000100);
    // The start command comes last, since the transfer is built from the registers stored before
    // it. Positions hold x in the low 10 bits and y above; sizes are stored less one, so 31 and 15
    // mean 32 by 16.
    list.cmd(GeCommand::transfer_source_position, (2 << 10) | 1)
        .cmd(GeCommand::transfer_destination_position, 0)
        .cmd(GeCommand::transfer_size, (15 << 10) | 31)
        .cmd(GeCommand::transfer_start, 1)
        .end();
    run();
    ASSERT_EQ(transfers.size(), 1u);
    const auto& t = transfers[0];
    // Bits 16 and up of the width register supply the top byte of the address: 0x08 over 0x100000
    // gives 0x08100000. With none, the destination falls in video memory.
    EXPECT_EQ(t.src_address, 0x08100000u);
    EXPECT_EQ(t.src_stride, 0x200u);
    EXPECT_EQ(t.dst_address, 0x04000000u);
    EXPECT_EQ(t.src_x, 1u);
    EXPECT_EQ(t.src_y, 2u);
    EXPECT_EQ(t.width, 32u);
    EXPECT_EQ(t.height, 16u);
    EXPECT_EQ(t.bytes_per_pixel, 4u);
}

// A list that calls without returning must not grow the stack without bound, run after run.
TEST_F(Execute, CallDepthIsBoundedAndTheStackSurvivesRuns) {
    ListBuilder list(*memory);
    list.base(0x080000).call(kListAt & 0xFFFFFF);  // calls itself forever
    // The capture spans both runs, so a second report from the second run would be seen as well.
    testing::internal::CaptureStderr();
    run();
    run();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ge.call_stack.size(), GeState::kCallDepthLimit);
    // Checked first, because with no report at all both searches below would give npos and compare
    // equal.
    EXPECT_NE(log.find("[ge]"), std::string::npos);
    EXPECT_EQ(log.find("[ge]"), log.rfind("[ge]"));  // reported once

    // Overwrites only the first word of the list; the old call still stands behind it. The popped
    // address lies behind that call, so it is not executed again and the depth stays one lower.
    ListBuilder returns(*memory);
    returns.ret();
    run();  // pops one and continues behind the call
    EXPECT_EQ(ge.call_stack.size(), GeState::kCallDepthLimit - 1);
}

TEST_F(Execute, MemoryErrorInsideADrawLeavesExecute) {
    // Indices in RAM, vertices reaching past the end of RAM: the range check refuses the draw.
    ListBuilder list(*memory);
    list.vertex_type(kFloatPosition).vertex_address(kRam + kRamSize - 12).prim(3, 3).end();
    // The refused draw does not end the list: the run goes on to END and returns the address
    // behind it, with no draw recorded and the vertex address left as it was.
    EXPECT_EQ(run(), list.here());
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(ge.vertex_address, kRam + kRamSize - 12);
}

}  // namespace
