// The FPU's rounding modes, flush bit and control registers as the console has them: a guest C
// program under the interpreter against an expected output, and the path of translated code
// (a registered function using the helpers it calls, through the dispatch loop and an import).

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/cpu/fpu.h"
#include "runtime/cpu/fpu_mode.h"
#include "runtime/dispatch_hooks.h"
#include "runtime/runtime.h"
#include "tests/runtime/cpu/interpreter_support.h"

namespace quorvex::interp_test {
namespace {

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string guest_text(GuestMemory& memory, std::uint32_t address) {
    std::string text;
    for (std::uint32_t at = address; text.size() < 8192; ++at) {
        const auto c = static_cast<char>(memory.load8(at));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

// What the console gives for 1/3, by the mode in fcr31 bits 0-1.
constexpr std::uint32_t kThird[4] = {0x3EAAAAABu, 0x3EAAAAAAu, 0x3EAAAAABu, 0x3EAAAAAAu};

// Operands through volatile objects, so that the compiler folds nothing in its own mode.
volatile float g_one = 1.0f;
volatile float g_three = 3.0f;
volatile std::uint32_t g_big_word = 16777217u;
volatile std::uint32_t g_negative_min = 0x80800000u;

std::uint32_t host_third() { return float_bits(g_one / g_three); }

TEST(FpuModes, GuestProgramPrintsWhatTheConsolePrints) {
    GuestMachine machine;
    const Elf32Image image = Elf32Image::from_file(FPU_MODES_ELF);
    machine.load(image);
    const auto result = machine.call(*image.symbol_address("fpu_modes"), {});
    ASSERT_TRUE(result.ok) << result.failure;
    EXPECT_EQ(guest_text(machine.memory(), static_cast<std::uint32_t>(result.value)),
              read_file(FPU_MODES_EXPECTED));
    // The mode of the guest's last ctc1 stays in its context, not in the host's own state.
    EXPECT_EQ(machine.cpu().fcr31, 3u);
    EXPECT_EQ(host_third(), kThird[0]);
}

// The translated-code side: a function registered at a guest address, as a translated one is,
// that sets the mode by ctc1, divides with the FPU helper, calls an import and divides again.
constexpr std::uint32_t kEntry = 0x08900000;
constexpr std::uint32_t kStub = 0x08900100;
constexpr std::uint32_t kAfter = 0x08900200;
constexpr std::uint32_t kTestNid = 0x1234ABCD;

struct Seen {
    std::uint32_t in_import = 0;
    std::uint32_t mode_of_next_thread = 0;
};
Seen g_seen;

void translated_entry(CorpusRuntime& runtime, AllegrexContext& c) {
    fpu_write_fcr31(c, c.gpr[4]);
    c.fpr[1] = float_bits(fpu_div_s(bits_float(c.fpr[10]), bits_float(c.fpr[11])));
    c.fpr[2] = float_bits(bits_float(c.fpr[10]) / bits_float(c.fpr[11]));  // inline host code
    c.fpr[3] = float_bits(fpu_cvt_s_w(g_big_word));
    c.gpr[31] = kAfter;
    c.pc = kStub;
    (void)runtime;
}

void translated_after(CorpusRuntime& runtime, AllegrexContext& c) {
    c.fpr[4] = float_bits(fpu_div_s(bits_float(c.fpr[10]), bits_float(c.fpr[11])));
    static_cast<Runtime&>(runtime).stop("done");
}

TEST(FpuModes, TranslatedCodeRunsInTheGuestModeAndImportsInTheHostOne) {
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        Runtime runtime(0x2000000);
        runtime.register_function(kEntry, &translated_entry, "entry");
        runtime.register_function(kAfter, &translated_after, "after");
        runtime.register_hle("FpuTestModule", kTestNid, [mode](Runtime&, AllegrexContext& c) {
            g_seen.in_import = host_third();
            // As a thread switch inside the call would: the thread that goes on has mode 3 - m.
            c.fcr31 = 3 - mode;
            c.pc = c.gpr[31];
        });
        ASSERT_TRUE(runtime.register_import_stub(kStub, "FpuTestModule", kTestNid));
        AllegrexContext& c = runtime.cpu();
        c.gpr[4] = mode;
        c.fpr[10] = float_bits(1.0f);
        c.fpr[11] = float_bits(3.0f);
        runtime.run(kEntry, 100);
        EXPECT_EQ(runtime.stop_reason(), "done") << "mode " << mode;
        EXPECT_EQ(c.fpr[1], kThird[mode]) << "helper, mode " << mode;
        EXPECT_EQ(c.fpr[2], kThird[mode]) << "inline division, mode " << mode;
        EXPECT_EQ(c.fpr[3], mode == 2 ? 0x4B800001u : 0x4B800000u) << "cvt.s.w, mode " << mode;
        EXPECT_EQ(g_seen.in_import, kThird[0]) << "the import runs in the host's mode " << mode;
        EXPECT_EQ(c.fpr[4], kThird[3 - mode]) << "after the import, mode " << 3 - mode;
        EXPECT_EQ(host_third(), kThird[0]) << "the run leaves the host its mode " << mode;
    }
}

// The dispatch loop keeps the guest's mode from one step to the next, while the host hooks it
// calls between guest code run in the host's mode.
std::uint32_t g_hook_third[4];
void note_pre_dispatch(Runtime&, AllegrexContext&, std::uint32_t, std::int32_t) {
    g_hook_third[0] = host_third();
}
void note_post_dispatch(Runtime&, AllegrexContext&, std::uint32_t, std::int32_t) {
    g_hook_third[1] = host_third();
}
void note_heartbeat(std::uint64_t, std::uint32_t) { g_hook_third[2] = host_third(); }
void note_post_import(Runtime&, AllegrexContext&) { g_hook_third[3] = host_third(); }

void set_mode_entry(CorpusRuntime&, AllegrexContext& c) {
    fpu_write_fcr31(c, 1);
    c.gpr[31] = kAfter;
    c.pc = kStub;
}

TEST(FpuModes, HostHooksBetweenDispatchesRunInTheHostMode) {
    Runtime runtime(0x2000000);
    runtime.register_function(kEntry, &set_mode_entry, "entry");
    runtime.register_function(kAfter, &translated_after, "after");
    runtime.register_hle("FpuTestModule", kTestNid,
                         [](Runtime&, AllegrexContext& c) { c.pc = c.gpr[31]; });
    ASSERT_TRUE(runtime.register_import_stub(kStub, "FpuTestModule", kTestNid));
    set_runtime_pre_dispatch_hook(runtime, &note_pre_dispatch);
    set_runtime_post_dispatch_hook(runtime, &note_post_dispatch);
    set_runtime_heartbeat_hook(runtime, &note_heartbeat, 1);
    set_runtime_post_import_hook(runtime, &note_post_import);
    AllegrexContext& c = runtime.cpu();
    c.fpr[10] = float_bits(1.0f);
    c.fpr[11] = float_bits(3.0f);
    for (std::uint32_t& seen : g_hook_third) seen = 0;
    runtime.run(kEntry, 100);
    EXPECT_EQ(runtime.stop_reason(), "done");
    EXPECT_EQ(c.fpr[4], kThird[1]) << "the mode set by one dispatch holds in the next";
    const char* const hooks[] = {"pre-dispatch", "post-dispatch", "heartbeat", "post-import"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(g_hook_third[i], kThird[0]) << hooks[i];
}

TEST(FpuModes, FlushBitFlushesTinyResultsAndOperandsOnlyInGuestCode) {
    const float tiny = bits_float(0x00400000u);
    AllegrexContext c;
    fpu_write_fcr31(c, 0x01000000u);  // from host code: the host's state stays
    volatile float host_tiny = tiny;
    EXPECT_EQ(float_bits(host_tiny * 2.0f), 0x00800000u);
    {
        const GuestFpuMode guest(c);
        EXPECT_EQ(float_bits(fpu_mul_s(host_tiny, 2.0f)), 0u);
        EXPECT_EQ(float_bits(fpu_mul_s(bits_float(g_negative_min), 0.5f)), 0x80000000u);
        fpu_write_fcr31(c, 0);  // a guest ctc1 applies at once
        EXPECT_EQ(float_bits(fpu_mul_s(host_tiny, 2.0f)), 0x00800000u);
        fpu_write_fcr31(c, 0x01000000u);
        {
            const HostFpuMode host(c);
            EXPECT_EQ(float_bits(host_tiny * 2.0f), 0x00800000u);
        }
        EXPECT_EQ(float_bits(fpu_mul_s(host_tiny, 2.0f)), 0u);
    }
    EXPECT_EQ(float_bits(host_tiny * 2.0f), 0x00800000u);
}

TEST(FpuControl, ControlRegistersReadAsTheConsolesAndOnlyFcr31IsWritten) {
    const struct {
        unsigned fs;
        std::uint32_t reads;  // with fcr31 = 0x00800001
        bool written;         // by ctc1 of 0xFFFFFFFF
    } rows[] = {
        {0, 0x00003351u, false}, {1, 0, false},  {25, 0, false},          {26, 0, false},
        {28, 0, false},          {30, 0, false}, {31, 0x00800001u, true},
    };
    for (const auto& row : rows) {
        AllegrexContext c;
        c.fcr31 = 0x00800001u;
        c.gpr[6] = 0xDEAD;
        execute_fpu_cfc1(c, 0x44400000u | (6u << 16) | (row.fs << 11));
        EXPECT_EQ(c.gpr[6], row.reads) << "cfc1 $" << row.fs;
        c.gpr[5] = 0xFFFFFFFFu;
        execute_fpu_ctc1(c, 0x44C00000u | (5u << 16) | (row.fs << 11));
        EXPECT_EQ(c.fcr31, row.written ? 0x0181FFFFu : 0x00800001u) << "ctc1 $" << row.fs;
        // cfc1 into r0 keeps r0 at zero.
        execute_fpu_cfc1(c, 0x44400000u | (row.fs << 11));
        EXPECT_EQ(c.gpr[0], 0u);
    }
}

}  // namespace
}  // namespace quorvex::interp_test
