#pragma once
// The frame around an overlay module's translated code: the record and the two exports, the
// registration of every guest word, one trampoline per unit window and the block dispatch that
// every unit entry starts with, and the stubs through which translated code calls the runtime.
//
// A module is a type that names its identity and defines its unit entries:
//
//     struct Module {
//         static constexpr std::uint32_t load_address = ..., guest_size = ..., hashed_length = ...;
//         static constexpr std::uint64_t hash = ...;
//         static constexpr char module_name[] = "...";
//         static constexpr char file_stem[] = "ovl..._..._...";  // the file name without suffix
//         template <std::uint32_t K>
//         static void unit(quorvex::CorpusRuntime&, quorvex::AllegrexContext&, std::uint16_t block,
//                          const quorvex::AotFastView&);
//     };
//     VARNEL_OVERLAY_MODULE(Module)
//
// Each unit entry begins with a UnitDispatch of its window and loops over its block switch.
// Nothing here holds mutable state: all guest state is in the context and in guest memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "overlay/overlay_info.h"
#include "runtime/cpu/context.h"
#include "runtime/host_api.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"

namespace varnel::overlay {

using quorvex::AllegrexContext;
using quorvex::AotFastView;
using quorvex::CorpusRuntime;

inline constexpr std::uint32_t kUnitWindowBytes = 0x4000;
// Register jumps that one unit entry follows inside its window; the last one returns.
inline constexpr std::uint32_t kMaxRegisterJumps = 2048;

template <class Module>
inline constexpr std::uint32_t window_count = static_cast<std::uint32_t>(
    (std::uint64_t{Module::guest_size} + kUnitWindowBytes - 1) / kUnitWindowBytes);

// Word i of a window is block i + 1: the translator starts a block at every word.
template <std::uint32_t Blocks>
inline constexpr auto kBlockTable = [] {
    std::array<std::uint16_t, Blocks> table{};
    for (std::uint32_t i = 0; i < Blocks; ++i) table[i] = static_cast<std::uint16_t>(i + 1);
    return table;
}();

// "recomp_unit_" + file stem + "_unit_" + the window number in four digits, NUL-terminated.
template <class Module, std::uint32_t K>
constexpr auto make_unit_name() {
    constexpr char prefix[] = "recomp_unit_";
    constexpr char middle[] = "_unit_";
    constexpr std::size_t stem = sizeof(Module::file_stem) - 1;
    std::array<char, sizeof(prefix) - 1 + stem + sizeof(middle) - 1 + 4 + 1> name{};
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < sizeof(prefix); ++i) name[at++] = prefix[i];
    for (std::size_t i = 0; i < stem; ++i) name[at++] = Module::file_stem[i];
    for (std::size_t i = 0; i + 1 < sizeof(middle); ++i) name[at++] = middle[i];
    static_assert(K < 10000, "window numbers have four digits");
    name[at++] = static_cast<char>('0' + K / 1000);
    name[at++] = static_cast<char>('0' + K / 100 % 10);
    name[at++] = static_cast<char>('0' + K / 10 % 10);
    name[at++] = static_cast<char>('0' + K % 10);
    name[at] = '\0';
    return name;
}

// Window K of a module: [begin, end), its blocks and its unit name.
template <class Module, std::uint32_t K>
struct UnitWindow {
    static_assert(K < window_count<Module>);
    static constexpr std::uint32_t index = K;
    static constexpr std::uint32_t begin = Module::load_address + K * kUnitWindowBytes;
    static constexpr std::uint32_t size =
        Module::guest_size - K * kUnitWindowBytes < kUnitWindowBytes
            ? Module::guest_size - K * kUnitWindowBytes
            : kUnitWindowBytes;
    static constexpr std::uint32_t end = begin + size;
    static constexpr std::uint32_t blocks = size / 4;
    static constexpr const std::array<std::uint16_t, blocks>& block_table = kBlockTable<blocks>;
    static constexpr auto name = make_unit_name<Module, K>();

    static constexpr std::uint32_t address_of(std::uint16_t block) {
        return begin + (std::uint32_t{block} - 1) * 4;
    }
};

// --- host-table stubs ------------------------------------------------------------------------
// Each reads the table from the runtime object's first word and calls the slot with the
// arguments unchanged; only the stubs a module's code uses are instantiated.

// Slot 10: an instruction of the extra set.
inline void execute_extra_instruction(CorpusRuntime& runtime, AllegrexContext& context,
                                      std::uint32_t pc, std::uint32_t word) {
    runtime.host_api->execute_extra_instruction(runtime, context, pc, word);
}

// The dispatch that every unit entry of window W starts with, and the ways out of it.
template <class W>
class UnitDispatch {
public:
    UnitDispatch(AllegrexContext& context, std::uint16_t block) noexcept
        : context_(context), target_(context.pc), block_(block) {}

    // Finds the block for the target. False when the entry must return: the entry point was no
    // block of the window (reported), or a register jump left the window (pc is the target).
    bool resolve(CorpusRuntime& runtime) {
        if (block_ == 0) {
            const std::uint32_t offset = target_ - W::begin;
            if (offset < W::size && (offset & 3) == 0) block_ = W::block_table[offset >> 2];
        }
        if (block_ != 0 && block_ <= W::blocks) [[likely]]
            return true;
        if (jumps_ == 0)
            runtime.unsupported(context_.pc, 0, "invalid internal function entry");
        else
            context_.pc = target_;
        return false;
    }

    std::uint16_t block() const noexcept { return block_; }

    // jr, after its delay slot: true to go on at the target through resolve; false when the
    // jump limit is reached, with the target in pc.
    bool jump_register(std::uint32_t target) noexcept {
        if (++jumps_ >= kMaxRegisterJumps) {
            context_.pc = target;
            return false;
        }
        target_ = target;
        block_ = 0;
        return true;
    }

    // Falling through the last block: the next window's trampoline takes over.
    void leave_window() noexcept { context_.pc = W::end; }

    // jal or jalr, after ra and the delay slot: true to go on with the block after the call.
    static bool call(CorpusRuntime& runtime, AllegrexContext& context, const AotFastView& view,
                     std::uint32_t callee, std::uint32_t return_address) {
        context.pc = callee;
        if (!runtime.invoke_chained_call(context, &view)) return false;
        return context.pc == return_address;
    }

    // A jump or branch out of the unit; the entry returns afterwards.
    static void exit_to(CorpusRuntime& runtime, AllegrexContext& context, const AotFastView& view,
                        std::uint32_t target) {
        context.pc = target;
        runtime.invoke_chained_call(context, &view);
    }

    // An instruction the translator did not lower; the entry returns afterwards.
    static void unsupported(CorpusRuntime& runtime, std::uint32_t pc, std::uint32_t word,
                            const char* reason) {
        runtime.unsupported(pc, word, reason);
    }

    // A trapping add or subtract that overflowed; the entry returns afterwards.
    static void overflow(CorpusRuntime& runtime, std::uint32_t pc, std::uint32_t word) {
        runtime.arithmetic_overflow(pc, word);
    }

private:
    AllegrexContext& context_;
    std::uint32_t target_;
    std::uint16_t block_;
    std::uint32_t jumps_ = 0;
};

// The fixed part of a module: its record, trampolines and registration.
template <class Module>
struct Frame {
    static constexpr std::uint32_t windows = window_count<Module>;
    static_assert(Module::guest_size % 0x80 == 0, "guest sizes are multiples of 0x80");
    static_assert(Module::hashed_length % 4 == 0, "the hashed length is a whole number of words");
    static_assert(std::uint64_t{Module::hashed_length} + 64 <= Module::guest_size,
                  "the module registers at least its header and its hashed bytes");

    static constexpr OverlayInfo info{kOverlayInfoVersion, Module::load_address,
                                      Module::guest_size,  Module::hashed_length,
                                      Module::hash,        Module::module_name};

    template <std::uint32_t K>
    static void trampoline(CorpusRuntime& runtime, AllegrexContext& context) {
        const AotFastView view = runtime.aot_fast_view();
        Module::template unit<K>(runtime, context, 0, view);
    }

    // Every word of every window, in ascending address order, to its window's trampoline.
    static void register_all(CorpusRuntime& runtime) {
        register_windows(runtime, std::make_integer_sequence<std::uint32_t, windows>{});
    }

private:
    template <std::uint32_t... K>
    static void register_windows(CorpusRuntime& runtime,
                                 std::integer_sequence<std::uint32_t, K...>) {
        (register_window<K>(runtime), ...);
    }
    template <std::uint32_t K>
    static void register_window(CorpusRuntime& runtime) {
        using W = UnitWindow<Module, K>;
        for (std::uint32_t address = W::begin; address != W::end; address += 4)
            runtime.register_function(address, &trampoline<K>, W::name.data());
    }
};

}  // namespace varnel::overlay

// The two exports of a module library; the library exports nothing else.
#define VARNEL_OVERLAY_MODULE(Module)                                               \
    extern "C" __attribute__((visibility("default"))) const ::varnel::OverlayInfo*  \
    varnel_overlay_info() {                                                         \
        return &::varnel::overlay::Frame<Module>::info;                             \
    }                                                                               \
    extern "C" __attribute__((visibility("default"))) void varnel_register_overlay( \
        ::quorvex::CorpusRuntime& runtime) {                                        \
        ::varnel::overlay::Frame<Module>::register_all(runtime);                    \
    }
