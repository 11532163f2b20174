#pragma once
// Typed HLE functions. A service is written as a plain C++ function over its guest arguments,
//
//     std::uint32_t sceKernelFoo(std::uint32_t id, varnel::GuestPtr<Info> info, std::int64_t when);
//
// and bound with bind_hle<&sceKernelFoo>() (or HleRegistrar::add<&sceKernelFoo>). The binder
// works out at compile time where each argument lies, reads and converts it on every call and
// answers the guest with the result. Nothing is allocated per call.
//
// Where the arguments lie: the console's calling convention (the EABI of its compiler).
// - Arguments fill the eight argument registers a0-a3, t0-t3 (registers 4 to 11) in order.
//   A 32-bit value takes one register.
// - A 64-bit value takes an aligned pair: it starts at the next even register (an odd one is
//   skipped and stays unused), the low word in the even register, the high word in the next.
// - The first argument that no longer fits, and every argument after it, lies on the guest
//   stack from sp + 0 upwards (there is no save area for the register arguments): 4 bytes for a
//   32-bit value, 8 bytes at the next 8-byte-aligned offset for a 64-bit one, low word first.
//   So a 64-bit value that would start at t3 goes to the stack, and t3 stays unused.
// - Results: a 32-bit value in v0; a 64-bit value with its low word in v0 and its high word
//   in v1.
//
// Parameter types:
// - std::uint32_t, std::int32_t and bool (non-zero is true): one word;
// - std::uint64_t and std::int64_t: two words as above;
// - GuestPtr<T>: one word, the guest address, read and written through the checked memory
//   accessors (an unmapped address raises the memory error there);
// - CheckedPtr<T>: a GuestPtr<T> that the binder looks at first: one that is not 0 and whose
//   record does not lie wholly in guest memory is refused before the function runs, and the
//   guest gets 0x800200D3 (an illegal address), as the console answers, and the run goes on.
//   Services that answer a bad pointer with a code of their own take a GuestPtr and check it;
// - quorvex::Runtime&, quorvex::AllegrexContext&, quorvex::GuestMemory&, Kernel& and a
//   service's per-run part (a RunPart of hle/kernel/run_parts.h): supplied by the binder,
//   taking no argument word.
// Result types: void (the function answers the guest itself: it finishes, blocks or waits),
// std::uint32_t, std::int32_t or bool (Kernel::finish), std::uint64_t or std::int64_t
// (Kernel::finish64), HleAnswer (Kernel::finish with its result; its detail goes to the trace).
//
// Which kernel: bind_hle<&f>(kernel) and the registrar (made with the kernel of its run) bind
// the function for that kernel, and the bound function hands it, its parts and its answers
// to that kernel alone. bind_hle<&f>() without a kernel reaches the current one (kernel()) on
// each call, for code that binds outside a run's registration.
//
// Tracing: a function bound with an HleTrace calls its hook once per call, after the function
// returned and before its answer, with the call's name, the argument registers as they were on
// entry, the result and the detail; so a typed service prints the per-call line a service's
// switch asks for (hle/kernel/hle_registrar.h: HleRegistrar::trace).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "hle/kernel/kernel.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"

namespace varnel {

// The number of argument registers, a0 to t3.
inline constexpr unsigned kHleRegisterArguments = 8;

// What one call reads its arguments from and answers to: the runtime, the live context and the
// kernel the function was bound for.
struct HleCallSite {
    quorvex::Runtime& runtime;
    quorvex::AllegrexContext& context;
    Kernel& kernel;
};

// A result with a text for the trace: the guest gets `result` as v0 (Kernel::finish), the
// trace line ends with `detail` when it is not empty. A call that waits on the console sets
// `waits`: it ends with Kernel::finish_after_wait instead.
struct HleAnswer {
    std::uint32_t result = 0;
    std::string detail{};
    bool waits = false;
};

// One call as a trace hook sees it.
struct HleTracedCall {
    std::string_view module;
    std::string_view name;
    // a0 to t3 as they were when the call began.
    const std::array<std::uint32_t, kHleRegisterArguments>& registers;
    // How many of those registers the function's arguments take (an odd one skipped before a
    // 64-bit pair counts too); arguments beyond t3 lie on the guest stack.
    unsigned argument_registers = 0;
    // The answer; none for a function that answers the guest itself (it may have blocked, so
    // the context may be another thread's by then).
    std::optional<std::uint64_t> result;
    std::string_view detail;
    const quorvex::AllegrexContext& context;
    Kernel& kernel;
};
using HleTraceHook = void (*)(const HleTracedCall& call);

// "name(0x..., 0x...) -> 0x..." with the first `shown` argument registers (all those the
// function takes when `shown` is none), the result as eight hex digits (sixteen for a 64-bit
// one above 32 bits; nothing after ")" for a function that answered itself), then " detail"
// when there is one: the line the services' per-call traces print after their tag.
std::string format_hle_call(const HleTracedCall& call, std::optional<unsigned> shown = {});

// Prints "tag line" (format_hle_call with `shown` registers) and an end of line to stderr.
void print_hle_call(std::string_view tag, const HleTracedCall& call, unsigned shown);

// The trace hook of a service whose per-call line begins with Tag and shows Shown argument
// registers, whatever the function takes.
template <const char* Tag, unsigned Shown>
void print_hle_call(const HleTracedCall& call) {
    print_hle_call(Tag, call, Shown);
}

// Those hooks by the number of registers shown, 0 to 8.
template <const char* Tag>
inline constexpr std::array<HleTraceHook, kHleRegisterArguments + 1> kHleCallPrinters = [
]<std::size_t... Shown>(std::index_sequence<Shown...>) {
    return std::array<HleTraceHook, kHleRegisterArguments + 1>{
        &print_hle_call<Tag, static_cast<unsigned>(Shown)>...};
}
(std::make_index_sequence<kHleRegisterArguments + 1>{});

// How a bound function is traced: the hook (null: not traced) and the names it is given.
struct HleTrace {
    HleTraceHook hook = nullptr;
    std::string module;
    std::string name;
};

// What the kernel refuses as an illegal address (0x800200D3): a range that starts in kernel
// space (the top bit set) or runs into it. A low address that is merely unmapped (NULL, 3) is
// not illegal: the call goes on and fails in its own way.
constexpr bool reaches_kernel_space(std::uint32_t address, std::uint32_t size) noexcept {
    return (address & 0x80000000u) != 0 ||
           std::uint64_t{address} + std::uint64_t{size} > std::uint64_t{0x80000000u};
}

// A guest pointer to a T (a trivially copyable little-endian record). It hands out no host
// pointer: loads and stores go through the guest memory's checked accessors, so an unmapped
// address raises the memory error there.
template <typename T>
class GuestPtr {
    static_assert(std::is_trivially_copyable_v<T>, "a guest record is copied byte by byte");

public:
    GuestPtr(quorvex::GuestMemory& memory, std::uint32_t address) noexcept
        : guest_memory(&memory), guest_address(address) {}

    std::uint32_t address() const noexcept { return guest_address; }
    // The memory the record lies in, for what reads more than one record (a text, a buffer).
    quorvex::GuestMemory& memory() const noexcept { return *guest_memory; }
    // The guest passes 0 for an output or option it leaves out.
    bool null() const noexcept { return guest_address == 0; }
    // Whether the whole record lies in guest memory.
    bool mapped() const noexcept { return guest_memory->contains(guest_address, sizeof(T)); }
    // Left out (0) or wholly in guest memory: what the binder lets through for a CheckedPtr.
    bool usable() const noexcept { return null() || mapped(); }
    // Whether the kernel refuses the record's address as illegal (see reaches_kernel_space).
    bool kernel_space() const noexcept {
        return reaches_kernel_space(guest_address, static_cast<std::uint32_t>(sizeof(T)));
    }
    explicit operator bool() const noexcept { return guest_address != 0; }

    T load() const {
        T value;
        guest_memory->copy_out(guest_address,
                               std::span(reinterpret_cast<std::uint8_t*>(&value), sizeof(T)));
        return value;
    }
    void store(const T& value) const {
        guest_memory->copy_in(guest_address,
                              std::span(reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)));
    }
    // The pointer to the element `count` records further on.
    GuestPtr at(std::uint32_t count) const noexcept {
        return GuestPtr(*guest_memory,
                        guest_address + count * static_cast<std::uint32_t>(sizeof(T)));
    }

private:
    quorvex::GuestMemory* guest_memory;
    std::uint32_t guest_address;
};

// A guest pointer that the binder refuses when its record lies outside guest memory.
template <typename T>
class CheckedPtr : public GuestPtr<T> {
public:
    using GuestPtr<T>::GuestPtr;
};

// Where one argument lies: an argument register, or an offset from the guest's sp.
struct HleArgumentLocation {
    bool on_stack = false;
    unsigned position = 0;  // register number, or byte offset from sp

    friend constexpr bool operator==(const HleArgumentLocation&,
                                     const HleArgumentLocation&) = default;
};

// How each parameter type is read: the argument words it takes (0 for what the binder
// supplies) and its value made from those words.
template <typename T>
struct HleArgument {
    static_assert(sizeof(T) == 0, "unsupported HLE parameter type");
};

template <>
struct HleArgument<std::uint32_t> {
    static constexpr unsigned words = 1;
    static std::uint32_t make(const HleCallSite&, std::uint64_t raw) {
        return static_cast<std::uint32_t>(raw);
    }
};
template <>
struct HleArgument<std::int32_t> {
    static constexpr unsigned words = 1;
    static std::int32_t make(const HleCallSite&, std::uint64_t raw) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
    }
};
template <>
struct HleArgument<bool> {
    static constexpr unsigned words = 1;
    static bool make(const HleCallSite&, std::uint64_t raw) {
        return static_cast<std::uint32_t>(raw) != 0;
    }
};
template <>
struct HleArgument<std::uint64_t> {
    static constexpr unsigned words = 2;
    static std::uint64_t make(const HleCallSite&, std::uint64_t raw) { return raw; }
};
template <>
struct HleArgument<std::int64_t> {
    static constexpr unsigned words = 2;
    static std::int64_t make(const HleCallSite&, std::uint64_t raw) {
        return static_cast<std::int64_t>(raw);
    }
};
template <typename T>
struct HleArgument<GuestPtr<T>> {
    static constexpr unsigned words = 1;
    static GuestPtr<T> make(const HleCallSite& site, std::uint64_t raw) {
        return GuestPtr<T>(site.runtime.memory(), static_cast<std::uint32_t>(raw));
    }
};
template <typename T>
struct HleArgument<CheckedPtr<T>> {
    static constexpr unsigned words = 1;
    static CheckedPtr<T> make(const HleCallSite& site, std::uint64_t raw) {
        return CheckedPtr<T>(site.runtime.memory(), static_cast<std::uint32_t>(raw));
    }
};
template <>
struct HleArgument<quorvex::Runtime> {
    static constexpr unsigned words = 0;
    static quorvex::Runtime& make(const HleCallSite& site, std::uint64_t) { return site.runtime; }
};
template <>
struct HleArgument<quorvex::AllegrexContext> {
    static constexpr unsigned words = 0;
    static quorvex::AllegrexContext& make(const HleCallSite& site, std::uint64_t) {
        return site.context;
    }
};
template <>
struct HleArgument<quorvex::GuestMemory> {
    static constexpr unsigned words = 0;
    static quorvex::GuestMemory& make(const HleCallSite& site, std::uint64_t) {
        return site.runtime.memory();
    }
};
template <>
struct HleArgument<Kernel> {
    static constexpr unsigned words = 0;
    static Kernel& make(const HleCallSite& site, std::uint64_t) { return site.kernel; }
};

// A service's per-run part (hle/kernel/run_parts.h), from the kernel's store.
template <typename T>
requires std::is_base_of_v<RunPart, T>
struct HleArgument<T> {
    static constexpr unsigned words = 0;
    static T& make(const HleCallSite& site, std::uint64_t) {
        return site.kernel.parts().template get<T>();
    }
};

template <typename T>
using HleArgumentOf = HleArgument<std::remove_cvref_t<T>>;

// The locations of a parameter list, by the rules at the top of this file. Parameters that
// take no word get a location that is never read.
template <typename... Params>
constexpr std::array<HleArgumentLocation, sizeof...(Params)> hle_argument_locations() {
    std::array<HleArgumentLocation, sizeof...(Params)> locations{};
    constexpr unsigned words[] = {HleArgumentOf<Params>::words..., 0};
    unsigned next_register = 0;  // 0 is a0, 8 means the registers are used up
    unsigned stack_offset = 0;
    for (std::size_t i = 0; i < sizeof...(Params); ++i) {
        const unsigned size = words[i];
        if (size == 0) continue;
        if (size == 2) next_register += next_register & 1;
        if (next_register + size <= kHleRegisterArguments) {
            locations[i] = {false, quorvex::AllegrexContext::kA0 + next_register};
            next_register += size;
            continue;
        }
        next_register = kHleRegisterArguments;
        if (size == 2) stack_offset = (stack_offset + 7) & ~7u;
        locations[i] = {true, stack_offset};
        stack_offset += 4 * size;
    }
    return locations;
}

// The argument words at a location: one, or a 64-bit pair with its low word first.
inline std::uint64_t read_hle_argument(quorvex::Runtime& runtime,
                                       const quorvex::AllegrexContext& context,
                                       HleArgumentLocation location, unsigned words) {
    if (words == 0) return 0;
    if (!location.on_stack) {
        const std::uint64_t low = context.gpr[location.position];
        return words == 1 ? low : low | std::uint64_t{context.gpr[location.position + 1]} << 32;
    }
    const quorvex::GuestMemory& memory = runtime.memory();
    const std::uint32_t address = context.gpr[quorvex::AllegrexContext::kSp] + location.position;
    const std::uint64_t low = memory.load32(address);
    return words == 1 ? low : low | std::uint64_t{memory.load32(address + 4)} << 32;
}

// What the guest gets for a guest pointer outside its memory.
inline constexpr std::uint32_t kHleIllegalAddress = 0x800200D3;

template <typename T>
bool hle_argument_valid(const T&) noexcept {
    return true;
}
template <typename T>
bool hle_argument_valid(const CheckedPtr<T>& pointer) noexcept {
    return pointer.usable();
}
// Whether no checked guest pointer among read arguments points outside guest memory.
template <typename Tuple>
bool hle_arguments_valid(const Tuple& arguments) noexcept {
    return std::apply([](const auto&... a) { return (hle_argument_valid(a) && ...); }, arguments);
}

// Answers the guest with a function's result.
template <typename Result>
void answer_hle(Kernel& kernel, quorvex::AllegrexContext& context, const Result& result) {
    if constexpr (std::is_same_v<Result, bool>) {
        kernel.finish(context, result ? 1u : 0u);
    } else if constexpr (std::is_same_v<Result, std::uint32_t> ||
                         std::is_same_v<Result, std::int32_t>) {
        kernel.finish(context, static_cast<std::uint32_t>(result));
    } else if constexpr (std::is_same_v<Result, std::uint64_t> ||
                         std::is_same_v<Result, std::int64_t>) {
        kernel.finish64(context, static_cast<std::uint64_t>(result));
    } else if constexpr (std::is_same_v<Result, HleAnswer>) {
        if (result.waits)
            kernel.finish_after_wait(context, result.result);
        else
            kernel.finish(context, result.result);
    } else {
        static_assert(sizeof(Result) == 0, "unsupported HLE result type");
    }
}
// The same for the current kernel. The forms without a kernel serve registrars made without one
// (code that binds outside a run's registration); a run's registrar always passes its kernel.
template <typename Result>
void answer_hle(quorvex::AllegrexContext& context, const Result& result) {
    answer_hle<Result>(kernel(), context, result);
}

// What a parameter is held as between reading and the call: a value for argument words, the
// reference itself for what the binder supplies.
template <typename T>
using HleHeld = std::conditional_t<HleArgumentOf<T>::words == 0, T, std::remove_cvref_t<T>>;

// The arguments of a parameter list, read as the binder reads them; also for code that looks
// at a call before passing it on, such as an HLE extension's wrapper.
template <typename... Params>
std::tuple<HleHeld<Params>...> read_hle_arguments(const HleCallSite& site) {
    [[maybe_unused]] static constexpr std::array<HleArgumentLocation, sizeof...(Params)> locations =
        hle_argument_locations<Params...>();
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::tuple<HleHeld<Params>...>{HleArgumentOf<Params>::make(
            site, read_hle_argument(site.runtime, site.context, locations[I],
                                    HleArgumentOf<Params>::words))...};
    }
    (std::index_sequence_for<Params...>{});
}
// The same, handing what the binder supplies from the current kernel.
template <typename... Params>
std::tuple<HleHeld<Params>...> read_hle_arguments(quorvex::Runtime& runtime,
                                                  quorvex::AllegrexContext& context) {
    return read_hle_arguments<Params...>(HleCallSite{runtime, context, kernel()});
}

// The argument registers a parameter list takes, a skipped odd one included.
template <typename... Params>
constexpr unsigned hle_argument_registers() {
    constexpr std::array<HleArgumentLocation, sizeof...(Params)> locations =
        hle_argument_locations<Params...>();
    constexpr unsigned words[] = {HleArgumentOf<Params>::words..., 0};
    unsigned used = 0;
    for (std::size_t i = 0; i < sizeof...(Params); ++i) {
        if (words[i] == 0 || locations[i].on_stack) continue;
        used = locations[i].position - quorvex::AllegrexContext::kA0 + words[i];
    }
    return used;
}

// Reads the arguments of Params, calls the function with them and answers with its result.
template <typename Result, typename... Params, typename Call>
void call_hle(Call&& call, const HleCallSite& site) {
    auto arguments = read_hle_arguments<Params...>(site);
    if (!hle_arguments_valid(arguments))
        return site.kernel.finish(site.context, kHleIllegalAddress);
    if constexpr (std::is_void_v<Result>) {
        std::apply(call, std::move(arguments));
    } else {
        answer_hle<Result>(site.kernel, site.context, std::apply(call, std::move(arguments)));
    }
}
template <typename Result, typename... Params, typename Call>
void call_hle(Call&& call, quorvex::Runtime& runtime, quorvex::AllegrexContext& context) {
    call_hle<Result, Params...>(call, HleCallSite{runtime, context, kernel()});
}

// The same with the trace's hook called between the function's return and its answer.
template <typename Result, typename... Params, typename Call>
void call_hle_traced(Call&& call, const HleCallSite& site, const HleTrace& trace) {
    std::array<std::uint32_t, kHleRegisterArguments> registers;
    for (unsigned i = 0; i < kHleRegisterArguments; ++i)
        registers[i] = site.context.gpr[quorvex::AllegrexContext::kA0 + i];
    HleTracedCall traced{.module = trace.module,
                         .name = trace.name,
                         .registers = registers,
                         .argument_registers = hle_argument_registers<Params...>(),
                         .result = std::nullopt,
                         .detail = {},
                         .context = site.context,
                         .kernel = site.kernel};
    auto arguments = read_hle_arguments<Params...>(site);
    if (!hle_arguments_valid(arguments)) {
        traced.result = kHleIllegalAddress;
        traced.detail = "illegal address";
        trace.hook(traced);
        return site.kernel.finish(site.context, kHleIllegalAddress);
    }
    if constexpr (std::is_void_v<Result>) {
        std::apply(call, std::move(arguments));
        trace.hook(traced);
    } else {
        const Result result = std::apply(call, std::move(arguments));
        if constexpr (std::is_same_v<Result, HleAnswer>) {
            traced.result = result.result;
            traced.detail = result.detail;
        } else if constexpr (std::is_same_v<Result, bool>) {
            traced.result = result ? 1u : 0u;
        } else if constexpr (sizeof(Result) == 4) {
            traced.result = static_cast<std::uint32_t>(result);
        } else {
            traced.result = static_cast<std::uint64_t>(result);
        }
        trace.hook(traced);
        answer_hle<Result>(site.kernel, site.context, result);
    }
}

namespace hle_binder_detail {

template <auto Function>
struct BoundFunction;

template <typename Result, typename... Params, Result (*Function)(Params...)>
struct BoundFunction<Function> {
    static void run(quorvex::Runtime& runtime, quorvex::AllegrexContext& context) {
        call_hle<Result, Params...>(Function, HleCallSite{runtime, context, kernel()});
    }
    static void run_for(Kernel& kernel, quorvex::Runtime& runtime,
                        quorvex::AllegrexContext& context) {
        call_hle<Result, Params...>(Function, HleCallSite{runtime, context, kernel});
    }
    static void run_traced(Kernel& kernel, const HleTrace& trace, quorvex::Runtime& runtime,
                           quorvex::AllegrexContext& context) {
        call_hle_traced<Result, Params...>(Function, HleCallSite{runtime, context, kernel}, trace);
    }
};

template <auto Function>
struct TranslatedEntry;

template <typename... Params, void (*Function)(Params...)>
struct TranslatedEntry<Function> {
    static void run(quorvex::CorpusRuntime& runtime, quorvex::AllegrexContext& context) {
        // The function table is only ever entered with the one runtime.
        call_hle<void, Params...>(
            Function, HleCallSite{static_cast<quorvex::Runtime&>(runtime), context, kernel()});
    }
};

template <typename Member>
struct CallableSignature;

template <typename Class, typename Result, typename... Params>
struct CallableSignature<Result (Class::*)(Params...)> {
    template <typename Callable>
    static void run(Callable& callable, const HleCallSite& site) {
        call_hle<Result, Params...>(callable, site);
    }
};
template <typename Class, typename Result, typename... Params>
struct CallableSignature<Result (Class::*)(Params...) const>
    : CallableSignature<Result (Class::*)(Params...)> {};

}  // namespace hle_binder_detail

// The HLE function of a typed function known at compile time, for the current kernel.
template <auto Function>
quorvex::HleFunction bind_hle() {
    return &hle_binder_detail::BoundFunction<Function>::run;
}

// The same bound for `kernel`: the function holds only the kernel's address, which fits in
// the HleFunction itself, so binding allocates nothing and a call reaches no global.
template <auto Function>
quorvex::HleFunction bind_hle(Kernel& kernel) {
    return [bound = &kernel](quorvex::Runtime& runtime, quorvex::AllegrexContext& context) {
        hle_binder_detail::BoundFunction<Function>::run_for(*bound, runtime, context);
    };
}

// The same traced by `trace` when it has a hook.
template <auto Function>
quorvex::HleFunction bind_hle(Kernel& kernel, HleTrace trace) {
    if (trace.hook == nullptr) return bind_hle<Function>(kernel);
    return [bound = &kernel, trace = std::move(trace)](quorvex::Runtime& runtime,
                                                       quorvex::AllegrexContext& context) {
        hle_binder_detail::BoundFunction<Function>::run_traced(*bound, trace, runtime, context);
    };
}

// The same traced, for the current kernel.
template <auto Function>
quorvex::HleFunction bind_hle(HleTrace trace) {
    if (trace.hook == nullptr) return bind_hle<Function>();
    return [trace = std::move(trace)](quorvex::Runtime& runtime,
                                      quorvex::AllegrexContext& context) {
        hle_binder_detail::BoundFunction<Function>::run_traced(kernel(), trace, runtime, context);
    };
}

// A typed function as an entry of the runtime's function table, the form translated code
// has: for host functions that guest code reaches at fixed addresses, such as the kernel's
// pseudo functions. They answer the guest themselves, so they return nothing.
template <auto Function>
constexpr quorvex::TranslatedFunction bind_translated() noexcept {
    return &hle_binder_detail::TranslatedEntry<Function>::run;
}

// The HLE function of a typed function object (a lambda, possibly with captures), for the
// current kernel; it is copied with the HleFunction.
template <typename Callable>
quorvex::HleFunction bind_hle(Callable callable) {
    using Signature = hle_binder_detail::CallableSignature<decltype(&Callable::operator())>;
    return [callable = std::move(callable)](quorvex::Runtime& runtime,
                                            quorvex::AllegrexContext& context) mutable {
        Signature::run(callable, HleCallSite{runtime, context, kernel()});
    };
}

// The same bound for `kernel`.
template <typename Callable>
quorvex::HleFunction bind_hle(Kernel& kernel, Callable callable) {
    using Signature = hle_binder_detail::CallableSignature<decltype(&Callable::operator())>;
    return [bound = &kernel, callable = std::move(callable)](
               quorvex::Runtime& runtime, quorvex::AllegrexContext& context) mutable {
        Signature::run(callable, HleCallSite{runtime, context, *bound});
    };
}

}  // namespace varnel
