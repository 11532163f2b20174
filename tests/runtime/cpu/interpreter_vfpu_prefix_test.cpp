// Random VFPU prefixes and operands: prefix instructions followed by an operation, run by the
// interpreter from their encodings, must leave exactly the bits that the vector unit's direct
// calls (what translated code uses) leave from the same state.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/cpu/vfpu/vfpu.h"
#include "tests/runtime/cpu/interpreter_support.h"

namespace quorvex::interp_test {
namespace {

// Xorshift generator with a fixed seed, so a failing trial comes back with the same operands on
// the next run. The state must start nonzero: three xor-shifts of 0 give 0 again, and the sequence
// would stay there.
class Random {
public:
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }

    // Mostly ordinary floats, sometimes zeros, infinities, NaNs and denormals.
    std::uint32_t float_bits() {
        static constexpr std::uint32_t specials[] = {0x00000000, 0x80000000, 0x7F800000,
                                                     0xFF800000, 0x7FC00000, 0xFFC00001,
                                                     0x00000001, 0x3F800000, 0xBF800000};
        if (below(8) == 0) return specials[below(sizeof specials / sizeof specials[0])];
        // The remainder is made signed before 1000 is taken off, otherwise small draws would wrap
        // to huge unsigned values. A remainder of 250 with divisor 4 gives -750 / 4 = -187.5.
        const auto value = static_cast<float>(static_cast<std::int32_t>(next() % 2001) - 1000) /
                           static_cast<float>(1 + below(64));
        return std::bit_cast<std::uint32_t>(value);
    }

private:
    std::uint32_t state = 0x9E3779B9;
};

// Splits n - 1 over two separate bits, its high bit at 15 and its low bit at 7: one lane gives 0,
// two 0x80, three 0x8000 and four 0x8080. n must be 1 to 4; 0 would wrap and flood the upper bits
// of the instruction word.
constexpr std::uint32_t size_bits(unsigned n) {
    const unsigned code = n - 1;
    return ((code >> 1) << 15) | ((code & 1u) << 7);
}

// One row of the comparison: encode builds the word the interpreter decodes, and direct performs
// the same operation by a plain call. Both receive the same four numbers, so a field that one of
// them masks or reinterprets has to be treated alike in the other.
struct Operation {
    const char* name;
    std::vector<unsigned> lane_counts;
    // The encoding for registers vd, vs, vt and lane count n.
    std::function<std::uint32_t(unsigned vd, unsigned vs, unsigned vt, unsigned n)> encode;
    std::function<void(AllegrexContext&, unsigned vd, unsigned vs, unsigned vt, unsigned n)> direct;
};

// Registers have to be below 128: an eighth bit in vd or vs would land on bit 7 or 15, which
// size_bits uses, and one in vt would land on op3.
std::uint32_t vector_op(std::uint32_t opcode, std::uint32_t op3, unsigned vd, unsigned vs,
                        unsigned vt, unsigned n) {
    return (opcode << 26) | (op3 << 23) | (vt << 16) | (vs << 8) | vd | size_bits(n);
}
std::uint32_t vfpu4_op(std::uint32_t fmt, std::uint32_t rt, unsigned vd, unsigned vs, unsigned n) {
    return (52u << 26) | (fmt << 21) | (rt << 16) | (vs << 8) | vd | size_bits(n);
}

// The table is a function-local static, built on the first call and returned by reference, so the
// repeated calls in the trial loop don't rebuild it. A row that names all keeps its own copy of
// the list.
const std::vector<Operation>& operations() {
    const std::vector<unsigned> all = {1, 2, 3, 4};
    static const std::vector<Operation> table = {
        {"vadd", all,
         [](auto vd, auto vs, auto vt, auto n) { return vector_op(24, 0, vd, vs, vt, n); },
         [](auto& c, auto vd, auto vs, auto vt, auto n) {
             execute_vfpu_binary(c, vd, vs, vt, n, VfpuBinary::add);
         }},
        {"vsub", all,
         [](auto vd, auto vs, auto vt, auto n) { return vector_op(24, 1, vd, vs, vt, n); },
         [](auto& c, auto vd, auto vs, auto vt, auto n) {
             execute_vfpu_binary(c, vd, vs, vt, n, VfpuBinary::sub);
         }},
        {"vdiv", all,
         [](auto vd, auto vs, auto vt, auto n) { return vector_op(24, 7, vd, vs, vt, n); },
         [](auto& c, auto vd, auto vs, auto vt, auto n) {
             execute_vfpu_binary(c, vd, vs, vt, n, VfpuBinary::div);
         }},
        {"vmul", all,
         [](auto vd, auto vs, auto vt, auto n) { return vector_op(25, 0, vd, vs, vt, n); },
         [](auto& c, auto vd, auto vs, auto vt, auto n) {
             execute_vfpu_binary(c, vd, vs, vt, n, VfpuBinary::mul);
         }},
        {"vdot", all,
         [](auto vd, auto vs, auto vt, auto n) { return vector_op(25, 1, vd, vs, vt, n); },
         [](auto& c, auto vd, auto vs, auto vt, auto n) { execute_vfpu_vdot(c, vd, vs, vt, n); }},
        {"vscl", all,
         [](auto vd, auto vs, auto vt, auto n) { return vector_op(25, 2, vd, vs, vt, n); },
         [](auto& c, auto vd, auto vs, auto vt, auto n) { execute_vfpu_vscl(c, vd, vs, vt, n); }},
        {"vhdp", all,
         [](auto vd, auto vs, auto vt, auto n) { return vector_op(25, 4, vd, vs, vt, n); },
         [](auto& c, auto vd, auto vs, auto vt, auto n) { execute_vfpu_vhdp(c, vd, vs, vt, n); }},
        {"vmin", all,
         [](auto vd, auto vs, auto vt, auto n) { return vector_op(27, 2, vd, vs, vt, n); },
         [](auto& c, auto vd, auto vs, auto vt, auto n) {
             execute_vfpu_vminmax(c, vd, vs, vt, n, false);
         }},
        {"vmax", all,
         [](auto vd, auto vs, auto vt, auto n) { return vector_op(27, 3, vd, vs, vt, n); },
         [](auto& c, auto vd, auto vs, auto vt, auto n) {
             execute_vfpu_vminmax(c, vd, vs, vt, n, true);
         }},
        {"vslt", all,
         [](auto vd, auto vs, auto vt, auto n) { return vector_op(27, 7, vd, vs, vt, n); },
         [](auto& c, auto vd, auto vs, auto vt, auto n) {
             execute_vfpu_compare3(c, vd, vs, vt, n, 7);
         }},
        // vd carries the condition for vcmp (bits 0-3).
        {"vcmp", all,
         [](auto vd, auto vs, auto vt, auto n) { return vector_op(27, 0, vd & 15u, vs, vt, n); },
         [](auto& c, auto vd, auto vs, auto vt, auto n) {
             // vd is drawn from 0 to 127, so both sides cut it to four bits; without the same mask
             // here the direct call would get a condition the word doesn't hold. No destination
             // register is passed, as the result goes to the condition bits.
             execute_vfpu_vcmp(c, vs, vt, n, vd & 15u);
         }},
        // vt carries the condition (bits 16-18) and the move-on-false bit (19) for vcmov.
        {"vcmov", all,
         [](auto vd, auto vs, auto vt, auto n) { return vfpu4_op(21, vt & 15u, vd, vs, n); },
         [](auto& c, auto vd, auto vs, auto vt, auto n) {
             // A vt of 13 (binary 1101) gives condition 5 with move-on-false set; encode puts the
             // same four bits at 16 to 19.
             execute_vfpu_vcmov(c, vd, vs, n, vt & 7u, (vt & 8u) != 0);
         }},
        {"vmov", all, [](auto vd, auto vs, auto, auto n) { return vfpu4_op(0, 0, vd, vs, n); },
         [](auto& c, auto vd, auto vs, auto, auto n) {
             execute_vfpu_unary(c, vd, vs, n, VfpuUnary::vmov);
         }},
        {"vneg", all, [](auto vd, auto vs, auto, auto n) { return vfpu4_op(0, 2, vd, vs, n); },
         [](auto& c, auto vd, auto vs, auto, auto n) {
             execute_vfpu_unary(c, vd, vs, n, VfpuUnary::vneg);
         }},
        {"vsat1", all, [](auto vd, auto vs, auto, auto n) { return vfpu4_op(0, 5, vd, vs, n); },
         [](auto& c, auto vd, auto vs, auto, auto n) {
             execute_vfpu_unary(c, vd, vs, n, VfpuUnary::vsat1);
         }},
        {"vrcp", all, [](auto vd, auto vs, auto, auto n) { return vfpu4_op(0, 16, vd, vs, n); },
         [](auto& c, auto vd, auto vs, auto, auto n) {
             execute_vfpu_unary(c, vd, vs, n, VfpuUnary::vrcp);
         }},
        {"vfad", all, [](auto vd, auto vs, auto, auto n) { return vfpu4_op(2, 6, vd, vs, n); },
         [](auto& c, auto vd, auto vs, auto, auto n) {
             execute_vfpu_horizontal(c, vd, vs, n, false);
         }},
        {"vavg", all, [](auto vd, auto vs, auto, auto n) { return vfpu4_op(2, 7, vd, vs, n); },
         [](auto& c, auto vd, auto vs, auto, auto n) {
             execute_vfpu_horizontal(c, vd, vs, n, true);
         }},
        {"vocp", all, [](auto vd, auto vs, auto, auto n) { return vfpu4_op(2, 4, vd, vs, n); },
         [](auto& c, auto vd, auto vs, auto, auto n) { execute_vfpu_vocp(c, vd, vs, n); }},
        {"vcrsp/vqmul",
         {3, 4},
         [](auto vd, auto vs, auto vt, auto n) {
             // vt sits directly below the operation number at bit 21, so only five bits fit. A
             // register such as 40 would otherwise set bit 21 and turn 20 into another operation.
             return (60u << 26) | (20u << 21) | ((vt & 0x1Fu) << 16) | (vs << 8) | vd |
                    size_bits(n);
         },
         [](auto& c, auto vd, auto vs, auto vt, auto n) {
             execute_vfpu_cross_quat(c, vd, vs, vt & 0x1Fu, n);
         }},
        {"vmmov",
         {2, 3, 4},
         [](auto vd, auto vs, auto, auto n) {
             return (60u << 26) | (28u << 21) | (vs << 8) | vd | size_bits(n);
         },
         [](auto& c, auto vd, auto vs, auto, auto n) { execute_vfpu_vmmov(c, vd, vs, n); }},
    };
    return table;
}

TEST(InterpreterVfpuPrefixes, InterpreterAndDirectCallsGiveTheSameBits) {
    GuestMachine machine;
    Random random;
    int mismatches = 0;
    // Stops after five differing trials so that one broken operation doesn't bury the log under
    // thousands of reports.
    for (int trial = 0; trial < 6000 && mismatches < 5; ++trial) {
        const Operation& op =
            operations()[random.below(static_cast<std::uint32_t>(operations().size()))];
        const unsigned n =
            op.lane_counts[random.below(static_cast<std::uint32_t>(op.lane_counts.size()))];
        // Registers are drawn independently, so sources and destination may overlap; the two paths
        // must then agree on the order of reading and writing as well.
        const unsigned vd = random.below(128), vs = random.below(128), vt = random.below(128);
        const std::uint32_t pfxs = random.next() & 0xFFFFF, pfxt = random.next() & 0xFFFFF;
        const std::uint32_t pfxd = random.next() & 0xFFF;

        machine.reset_context();
        AllegrexContext& c = machine.cpu();
        for (std::uint32_t& lane : c.vpr) lane = random.float_bits();
        c.vfpu_ctrl[AllegrexContext::kCc] = random.next() & 0x3F;
        // The copy is taken after the registers and condition bits are filled and before anything
        // runs, so both paths start from one state.
        AllegrexContext direct = c;

        // Three prefix instructions and the operation make exactly four steps, which matches the
        // budget of 4. The exit by budget_exhausted therefore means that the operation ran and
        // nothing after it did.
        machine.place(
            {0xDC000000u | pfxs, 0xDD000000u | pfxt, 0xDE000000u | pfxd, op.encode(vd, vs, vt, n)});
        ASSERT_EQ(interpret_allegrex(machine.runtime(), c, 4), InterpreterExit::budget_exhausted)
            << op.name << ": " << machine.runtime().stop_reason();

        direct.vfpu_ctrl[AllegrexContext::kPfxs] = pfxs;
        direct.vfpu_ctrl[AllegrexContext::kPfxt] = pfxt;
        direct.vfpu_ctrl[AllegrexContext::kPfxd] = pfxd;
        op.direct(direct, vd, vs, vt, n);

        // Bytes are compared because a float comparison would call equal NaNs different and -0 and
        // +0 the same. Including the control registers also checks what each path leaves in the
        // prefixes and condition bits.
        const bool same = std::memcmp(c.vpr, direct.vpr, sizeof c.vpr) == 0 &&
                          std::memcmp(c.vfpu_ctrl, direct.vfpu_ctrl, sizeof c.vfpu_ctrl) == 0;
        if (!same) ++mismatches;
        EXPECT_TRUE(same) << op.name << " n=" << n << " vd=" << vd << " vs=" << vs << " vt=" << vt
                          << std::hex << " pfxs=" << pfxs << " pfxt=" << pfxt << " pfxd=" << pfxd;
    }
}

}  // namespace
}  // namespace quorvex::interp_test
