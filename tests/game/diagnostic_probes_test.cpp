// The game's probes in the diagnostic loop, run by Runtime::run over dummy functions
// registered at the game's guest addresses and over synthetic guest memory laid out as the
// game lays out its structures.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/diagnostic_probes.h"
#include "runtime/runtime.h"
#include "tests/runtime/diagnostics/diagnostics_support.h"

namespace varnel::tq {
namespace {

using namespace quorvex;
using namespace quorvex::diagnostics_test;

// The diagnostic loop's fixture with the game's probes added for the case's lifetime.
class Diagnostics : public DiagnosticsFixture {
protected:
    DiagnosticProbes probes{runtime};
};

// --- the game's probes ----------------------------------------------------------------------

TEST_F(Diagnostics, HeapDiagnosticWalksTheFreeList) {
    setenv("QUORVEX_HEAP_DIAG", "", 1);
    memory().store32(0x08BADEF8, 0xCAFE0001);
    memory().zero(0x08BC6500, 0x140);
    memory().store32(0x08BC6508, 0x08C00000);  // first free block
    memory().store32(0x08C00000, 0x40);        // size
    memory().store32(0x08C00008, 0);           // prev
    memory().store32(0x08C0000C, 0x08C00100);  // next
    memory().store32(0x08C00100, 0x20);
    memory().store32(0x08C00108, 0x08C00000);
    memory().store32(0x08C0010C, 0x00000200);  // next points into unmapped memory
    const std::string out = run({0x089345B0, 0x08900200}, 2);
    EXPECT_EQ(lines_with(out, "[heapdiag] callback")[0],
              "[heapdiag] callback entered manager=0x08BC6500 global=0xCAFE0001");
    const auto rows = lines_with(out, "[heapdiag] 0x");
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[0], "[heapdiag] 0x08BC6500 0x00000000 0x00000000 0x08C00000 0x00000000");
    EXPECT_EQ(lines_with(out, "[heapdiag-free]"),
              (std::vector<std::string>{
                  "[heapdiag-free] index=0 block=0x08C00000 size=0x00000040 prev=0x00000000"
                  " next=0x08C00100 end=0x08C00040",
                  "[heapdiag-free] index=1 block=0x08C00100 size=0x00000020 prev=0x08C00000"
                  " next=0x00000200 end=0x08C00120",
                  "[heapdiag-free] invalid=0x00000200"}));
}

TEST_F(Diagnostics, RequestAllocatorLine) {
    setenv("QUORVEX_REQUEST_ALLOC_DIAG", "", 1);
    const std::uint32_t gp = 0x08D00000, manager = 0x08D10000, request = 0x08D20000;
    memory().store32(gp + 5908, manager);
    memory().store32(manager + 6900, 0x11111111);
    memory().store32(manager + 6908, 0x22222222);
    const std::uint32_t fields[13] = {0xA, 0xB, 100, 0, 0x08E00000, 16,        84,
                                      16,  0,   0,   0, 0,          0x08956258};
    for (std::uint32_t i = 0; i < 13; ++i) memory().store32(request + 4 * i, fields[i]);
    cpu().gpr[28] = gp;
    cpu().gpr[2] = request;
    const std::string out = run({0x08939114, 0x08900300}, 2);
    const auto line = lines_with(out, "[reqalloc]");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0], "[reqalloc] pc=0x08939114 uid=7 gen=" +
                           std::to_string(runtime_thread_switch_generation()) +
                           " v0=0x08D20000 a0=0x00000000 a1=0x00000000 a2=0x00000000"
                           " a3=0x00000000 t0=0x00000000 t1=0x00000000 s0=0x00000000"
                           " s1=0x00000000 s2=0x00000000 sp=0x00000000 ra=0x00000000"
                           " manager=0x08D10000 free_head=0x11111111 active_head=0x22222222"
                           " req=0x08D20000 prev=0x0000000A next=0x0000000B size=100"
                           " source=0x08E00000 offset=16 remaining=84 progressed=16"
                           " callback=0x08956258");
}

// The manager's active word, changed by the functions that run.
void advance_stream(Runtime& runtime, std::uint32_t pc) {
    if (pc == 0x08900404) runtime.memory().store32(0x08E91200 + 628, 0x08E00000);
}

TEST_F(Diagnostics, WorldStreamTransitionsAndTheCallbackStop) {
    setenv("QUORVEX_WORLD_STREAM_DIAG", "", 1);
    memory().store32(0x08E91200 + 628, 0);
    memory().store32(0x08E00000 + 16, 0x09000000);
    memory().store32(0x08E00000 + 20, 2048);
    g_effect = advance_stream;
    // The first observation only remembers; the change at 0x08900404 is a transition.
    std::string out = run({0x08900400, 0x08900404, 0x08955E7C, 0x08900408}, 4);
    const auto transitions = lines_with(out, "[worlddiag-transition]");
    ASSERT_EQ(transitions.size(), 1u) << out;
    EXPECT_EQ(transitions[0],
              "[worlddiag-transition] dispatch_pc=0x08900404 uid_before=7 uid_after=7"
              " manager=0x08E91200 active=0x00000000->0x08E00000 next_pc=0x08955E7C"
              " source=0x09000000 offset=2048 remaining=0 progressed=0 callback=0x00000000");
    EXPECT_EQ(lines_with(out, "[worlddiag-after]"),
              std::vector<std::string>{"[worlddiag-after] dispatch_pc=0x08955E7C uid_before=7"
                                       " uid_after=7 manager=0x08E91200 active_after=0x08E00000"
                                       " next_pc=0x08900408"});
    // Before the call at 0x08955E7C the manager is s1, here unset (0): no manager part.
    EXPECT_EQ(lines_with(out, "[worlddiag] "),
              std::vector<std::string>{"[worlddiag] pc=0x08955E7C uid=7 a0=0x00000000"
                                       " a1=0x00000000 ra=0x00000000"});

    setenv("QUORVEX_WORLD_STREAM_STOP_AT_CALLBACK", "", 1);
    out = run({0x08900400, 0x089563C0, 0x08900408}, 10);
    EXPECT_EQ(g_calls, 1u);  // the callback itself never ran
    EXPECT_EQ(runtime.stop_reason(), "World-stream diagnostic stop at callback 0x089563C0");
}

// Opening a file clears a0, so the seek that follows has a null object.
void clear_a0_after_open(Runtime& runtime, std::uint32_t pc) {
    if (pc == 0x08938F04) runtime.cpu().gpr[4] = 0;
}

TEST_F(Diagnostics, FileObjectLinesAndTheNullStop) {
    setenv("QUORVEX_FILE_OBJECT_DIAG", "", 1);
    setenv("QUORVEX_FILE_OBJECT_STOP_ON_NULL", "", 1);
    const std::string path = "disc0:/DATA.BIN";
    memory().copy_in(0x08400000, std::vector<std::uint8_t>(path.begin(), path.end() + 1));
    cpu().gpr[4] = 0x08400000;
    g_effect = clear_a0_after_open;
    const std::string out = run({0x08938F04, 0x08938F7C, 0x08900500}, 10);
    EXPECT_EQ(g_calls, 1u);
    EXPECT_EQ(runtime.stop_reason(), "File-object diagnostic stop before null seek at 0x08938F7C");
    const auto lines = lines_with(out, "[fileobj]");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "[fileobj] pc=0x08938F04 uid=7 name=worker v0=0x00000000 a0=0x08400000"
              " a1=0x00000000 a2=0x00000000 a3=0x00000000 s0=0x00000000"
              " s1=0x00000000 sp=0x00000000 ra=0x00000000 path=\"disc0:/DATA.BIN\"");
    // The seek pc with its object (a0) null: printed, then stopped before it runs.
    EXPECT_EQ(lines[1].rfind("[fileobj] pc=0x08938F7C uid=7 name=worker", 0), 0u);
}

}  // namespace
}  // namespace varnel::tq
