// The translation of overlay "sum_task" (sum_task.S) in the overlay frame, written by hand the
// way the translator lowers it: every word is a block, blocks fall through in address order.

#include "overlay/module.h"
#include "overlay_identity.h"
#include "runtime/cpu/fpu.h"

namespace {

using varnel::overlay::UnitDispatch;
using varnel::overlay::UnitWindow;

struct SumTask : ModuleIdentity {
    template <std::uint32_t K>
    static void unit(quorvex::CorpusRuntime& runtime, quorvex::AllegrexContext& context,
                     std::uint16_t block, const quorvex::AotFastView& memory);
};

using Registers = quorvex::AllegrexContext;
constexpr unsigned v0 = Registers::kV0, a0 = Registers::kA0, a1 = Registers::kA1,
                   a2 = Registers::kA2, t0 = Registers::kT0, ra = Registers::kRa;

template <>
void SumTask::unit<0>(quorvex::CorpusRuntime& runtime, quorvex::AllegrexContext& context,
                      std::uint16_t block, const quorvex::AotFastView& memory) {
    using W = UnitWindow<SumTask, 0>;
    UnitDispatch<W> unit(context, block);
    std::uint32_t* r = context.gpr;
    while (unit.resolve(runtime)) {
        switch (unit.block()) {
        case 17:  // move v0, zero
            r[v0] = 0;
            [[fallthrough]];
        case 18: {  // beq a1, zero, 2f; nop
            if (r[a1] == 0) goto block_25;
            goto block_20;
        }
        case 19:  // the delay slot's nop
            [[fallthrough]];
        case 20:  // 1: lw t0, 0(a0)
        block_20:
            r[t0] = memory.aot_load32(r[a0]);
            [[fallthrough]];
        case 21:  // addiu a1, a1, -1
            r[a1] -= 1;
            [[fallthrough]];
        case 22:  // addu v0, v0, t0
            r[v0] += r[t0];
            [[fallthrough]];
        case 23: {  // bne a1, zero, 1b; addiu a0, a0, 4
            const bool taken = r[a1] != 0;
            r[a0] += 4;
            if (taken) goto block_20;
            goto block_25;
        }
        case 24:  // the delay slot's addiu a0, a0, 4
            r[a0] += 4;
            [[fallthrough]];
        case 25:  // 2: sw v0, 0(a2)
        block_25:
            memory.aot_store32(r[a2], r[v0]);
            [[fallthrough]];
        case 26:  // mtc1 v0, f0
            context.fpr[0] = r[v0];
            [[fallthrough]];
        case 27:  // cvt.s.w f0, f0
            quorvex::set_fpu_reg(context, 0, quorvex::fpu_cvt_s_w(context.fpr[0]));
            [[fallthrough]];
        case 28:  // add.s f0, f0, f0
            quorvex::set_fpu_reg(
                context, 0,
                quorvex::fpu_add_s(quorvex::fpu_reg(context, 0), quorvex::fpu_reg(context, 0)));
            [[fallthrough]];
        case 29:  // swc1 f0, 4(a2)
            memory.aot_store32(r[a2] + 4, context.fpr[0]);
            [[fallthrough]];
        case 30: {  // jr ra; nop
            if (unit.jump_register(r[ra])) continue;
            return;
        }
        case 31:
        case 32:  // nop (the delay slot, then the tail)
            unit.leave_window();
            return;
        default: {  // the overlay header: data, never run by the game
            const std::uint32_t pc = W::address_of(unit.block());
            UnitDispatch<W>::unsupported(runtime, pc, memory.aot_load32(pc),
                                         "unknown not lowered yet");
            return;
        }
        }
    }
}

}  // namespace

VARNEL_OVERLAY_MODULE(SumTask)
