#pragma once
// Hand-written translated units for the dispatch tests and benchmarks. They follow the
// translated-code contract the way generated code does: registration through the host table's
// register slots, a trampoline per unit that enters its block entry with block 0, guest calls
// through invoke_chained_direct or slot 1 that continue only when the call returned true at the
// return address, and guest state (stack, saved registers) kept in guest memory.

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/cpu/context.h"
#include "runtime/runtime.h"

namespace quorvex::dispatch_test {

using Ctx = AllegrexContext;
enum Reg : std::uint32_t {
    v0 = Ctx::kV0,
    a0 = Ctx::kA0,
    a1 = Ctx::kA1,
    sp = Ctx::kSp,
    ra = Ctx::kRa
};

inline constexpr std::uint32_t kUnitBase = 0x08804000;
inline constexpr std::uint32_t kUnitSize = 0x4000;
constexpr std::uint32_t unit_address(std::uint32_t unit) { return kUnitBase + unit * kUnitSize; }

// Where a top-level guest call returns: a registered host function that stops the run.
inline constexpr std::uint32_t kExit = 0x08FFFF00;
inline constexpr char kExitReason[] = "guest returned";
inline constexpr std::uint32_t kStackTop = 0x09F00000;

inline void exit_function(CorpusRuntime& runtime, AllegrexContext&) {
    RuntimeCorpusHost::host(runtime).stop(kExitReason);
}

inline std::string unit_name(std::uint32_t unit) {
    char text[40];
    std::snprintf(text, sizeof text, "recomp_unit_recomp_unit_%04u", unit);
    return text;
}

// What the units saw, for the tests to check.
struct Probe {
    std::uint32_t deepest = 0;        // highest chain_depth seen inside a unit block
    std::uint32_t refused = 0;        // nested calls that came back false
    std::uint32_t refused_pc = 0;     // the context pc after the last refused call
    std::uint32_t refused_depth = 0;  // the depth at which it was refused
    std::uint32_t continuations = 0;  // blocks entered after a call returned
};
inline Probe g_probe;

inline void note_depth(const CorpusRuntime& runtime) {
    if (runtime.chain_depth > g_probe.deepest) g_probe.deepest = runtime.chain_depth;
}
inline void note_refused(const CorpusRuntime& runtime, const AllegrexContext& context) {
    ++g_probe.refused;
    g_probe.refused_pc = context.pc;
    g_probe.refused_depth = runtime.chain_depth;
}

enum class CallForm { direct, slot };

// sum(n) = n + sum(n - 1), sum(0) = 0, as a translator would emit it for
//   F+0x00: addiu sp,-8; sw ra,4(sp); sw a0,0(sp); beq a0,zero,base; addiu a0,-1; jal F; nop
//   F+0x18: lw a0,0(sp); addu v0,v0,a0; lw ra,4(sp); jr ra; addiu sp,8
//   base:   (v0 = 0) lw ra,4(sp); jr ra; addiu sp,8
template <CallForm Form, std::uint32_t Unit>
void sum_entry(CorpusRuntime& runtime, AllegrexContext& c, std::uint16_t block,
               const AotFastView& view) {
    constexpr std::uint32_t F = unit_address(Unit);
    constexpr std::uint32_t kAfterCall = F + 0x18;
    if (block == 0) {
        const std::uint32_t pc = GuestMemory::canonical(c.pc);
        block = pc == F ? 1 : pc == kAfterCall ? 2 : 0;
        if (block == 0) {
            runtime.unsupported(c.pc, 0, "invalid internal function entry");
            return;
        }
    }
    note_depth(runtime);
    if (block == 1) {
        c.gpr[sp] -= 8;
        view.aot_store32(c.gpr[sp] + 4, c.gpr[ra]);
        view.aot_store32(c.gpr[sp], c.gpr[a0]);
        if (c.gpr[a0] == 0) {
            c.gpr[v0] = 0;
            c.gpr[ra] = view.aot_load32(c.gpr[sp] + 4);
            c.gpr[sp] += 8;
            c.pc = c.gpr[ra];
            return;
        }
        c.gpr[a0] -= 1;
        c.gpr[ra] = kAfterCall;
        bool returned;
        if constexpr (Form == CallForm::direct) {
            returned = runtime.invoke_chained_direct<&sum_entry<Form, Unit>, Unit, 1, F>(c, &view);
        } else {
            c.pc = F;
            returned = runtime.invoke_chained_call(c, &view);
        }
        if (!returned) note_refused(runtime, c);
        if (!returned || c.pc != kAfterCall) return;
        ++g_probe.continuations;
    }
    c.gpr[a0] = view.aot_load32(c.gpr[sp]);
    c.gpr[v0] += c.gpr[a0];
    c.gpr[ra] = view.aot_load32(c.gpr[sp] + 4);
    c.gpr[sp] += 8;
    c.pc = c.gpr[ra];
}

// A unit's trampoline: its block entry with block 0 and a fresh copy of the runtime's view.
template <UnitBlockEntry Entry>
void trampoline(CorpusRuntime& runtime, AllegrexContext& context) {
    const AotFastView view = runtime.memory().aot_fast_view();
    Entry(runtime, context, 0, view);
}

// Registers a unit the way generated registration code does: the unit, then every word
// address of its code, all through the host table.
template <UnitBlockEntry Entry>
void register_unit(CorpusRuntime& runtime, std::uint32_t unit, std::uint32_t code_bytes) {
    const std::uint32_t base = unit_address(unit);
    runtime.register_generated_unit(unit, base, kUnitSize, &trampoline<Entry>, Entry);
    const std::string name = unit_name(unit);
    for (std::uint32_t at = base; at < base + code_bytes; at += 4)
        runtime.register_function(at, &trampoline<Entry>, name.c_str());
}

template <CallForm Form, std::uint32_t Unit>
void register_sum_unit(CorpusRuntime& runtime) {
    register_unit<&sum_entry<Form, Unit>>(runtime, Unit, 0x30);
}

// Sets up a top-level guest call: a0, a return address that stops the run, a fresh stack.
inline void prepare_call(Runtime& runtime, std::uint32_t argument) {
    AllegrexContext& c = runtime.cpu();
    c.gpr[a0] = argument;
    c.gpr[ra] = kExit;
    c.gpr[sp] = kStackTop;
    if (!runtime.has_function(kExit)) runtime.register_function(kExit, &exit_function, "exit");
}

}  // namespace quorvex::dispatch_test
