// The typed HLE binder: where arguments are read from (registers, aligned pairs, the guest
// stack), how they are converted, how results reach v0 and v1, guest pointers through the
// checked accessors, and binding by name through the registrar.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/system/guest_system.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/run_parts.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;
using C = AllegrexContext;
using quorvex::Runtime;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s32 = std::int32_t;
using s64 = std::int64_t;

// --- where arguments lie -----------------------------------------------------------------------

constexpr HleArgumentLocation reg(unsigned number) { return {false, number}; }
// The offset counts bytes from the stack pointer, while reg() holds a register number.
constexpr HleArgumentLocation stack(unsigned offset) { return {true, offset}; }

// Each case as the guest compiler's EABI lays out the same call.
static_assert(hle_argument_locations<u32, u32, u32, u32, u32, u32, u32, u32, u32>() ==
              std::array{reg(C::kA0), reg(C::kA0 + 1), reg(C::kA0 + 2), reg(C::kA0 + 3),
                         reg(C::kT0), reg(C::kT0 + 1), reg(C::kT0 + 2), reg(C::kT0 + 3), stack(0)});
// A 64-bit value needs a register pair that starts at a0, a2, t0 or t2. After one word in a0 the
// next such pair is a2 and a3.
static_assert(hle_argument_locations<u32, u64, u32>() ==
              std::array{reg(C::kA0), reg(C::kA0 + 2), reg(C::kT0)});  // a1 skipped
// Two words end just before a2, so the pair follows them without a gap.
static_assert(hle_argument_locations<u32, u32, u64, u32>() ==
              std::array{reg(C::kA0), reg(C::kA0 + 1), reg(C::kA0 + 2), reg(C::kT0)});
static_assert(hle_argument_locations<u32, u32, u32, u32, u32, u64>() ==
              std::array{reg(C::kA0), reg(C::kA0 + 1), reg(C::kA0 + 2), reg(C::kA0 + 3),
                         reg(C::kT0), reg(C::kT0 + 2)});  // t1 skipped
// The skipped a1 stays unused: the last word goes to the stack, not back into the gap.
static_assert(hle_argument_locations<u32, u64, u64, u64, u32>() ==
              std::array{reg(C::kA0), reg(C::kA0 + 2), reg(C::kT0), reg(C::kT0 + 2), stack(0)});
// A pair that would start at t3 goes to the stack, and so does everything after it.
static_assert(hle_argument_locations<u32, u32, u32, u32, u32, u32, u32, u64, u32>() ==
              std::array{reg(C::kA0), reg(C::kA0 + 1), reg(C::kA0 + 2), reg(C::kA0 + 3),
                         reg(C::kT0), reg(C::kT0 + 1), reg(C::kT0 + 2), stack(0), stack(8)});
// A pair on the stack starts at an 8-byte offset.
static_assert(hle_argument_locations<u32, u32, u32, u32, u32, u32, u32, u32, u32, u64>() ==
              std::array{reg(C::kA0), reg(C::kA0 + 1), reg(C::kA0 + 2), reg(C::kA0 + 3),
                         reg(C::kT0), reg(C::kT0 + 1), reg(C::kT0 + 2), reg(C::kT0 + 3), stack(0),
                         stack(8)});
// What the binder supplies takes no argument word.
static_assert(hle_argument_locations<Runtime&, u32, Kernel&, u64, const AllegrexContext&>()[1] ==
              reg(C::kA0));
// The entries at 1 and 3 are the two guest arguments. They are placed as if the supplied
// parameters around them were not there: a0, then the pair at a2.
static_assert(hle_argument_locations<Runtime&, u32, Kernel&, u64, const AllegrexContext&>()[3] ==
              reg(C::kA0 + 2));

// --- typed functions the table calls -----------------------------------------------------------

std::string seen;  // what the last function was called with

// The overloads make the type visible in the text: unsigned values in hexadecimal with 8 or 16
// digits, signed ones in decimal. An argument converted to the wrong type therefore changes the
// recorded string even if its bits are right.
std::string show(u32 value) { return quorvex::hex32(value); }
std::string show(u64 value) {
    // Two characters of prefix, 16 digits and the terminator make 19.
    char text[19];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(value));
    return text;
}
std::string show(s32 value) { return std::to_string(value); }
std::string show(s64 value) { return std::to_string(value); }
std::string show(bool value) { return value ? "true" : "false"; }

// Replaces the record of the previous call. The fold runs from left to right, adding a space after
// each value, and the last space is then removed, so the expected strings have none at the end.
template <typename... Values>
void note(Values... values) {
    seen.clear();
    ((seen += show(values) + ' '), ...);
    if (!seen.empty()) seen.pop_back();
}

u32 nine_words(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, u32 h, u32 i) {
    note(a, b, c, d, e, f, g, h, i);
    return a + b + c + d + e + f + g + h + i;
}
// The sum carries b's high half into the result: 0x1122334455667788 + 3 gives 0x5566778B for v0
// and 0x11223344 for v1.
u64 aligned_pair(u32 a, u64 b, u32 c) {
    note(a, b, c);
    return b + c;
}
// Returning the high half shows which register of the pair supplies it: t3, the second one.
u32 pair_after_five(u32 a, u32 b, u32 c, u32 d, u32 e, u64 f) {
    note(a, b, c, d, e, f);
    return static_cast<u32>(f >> 32);
}
// Returns the word after the pair, which lies at sp + 8 when the pair takes the first eight bytes
// of the stack.
u32 pair_on_stack(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, u64 h, u32 i) {
    note(a, b, c, d, e, f, g, h, i);
    return i;
}
// -5 + -2 is -7, whose high half is all ones, so v1 shows that the sign reaches the upper word.
s64 signed_sum(s32 a, s64 b) {
    note(a, b);
    return a + b;
}
s32 negate(s32 a) {
    note(a);
    return -a;
}
bool only_first(bool a, bool b) {
    note(a, b);
    return a && !b;
}
// Guest words and supplied objects are mixed on purpose of order: a and b still come from a0 and
// a1. The address comparisons require the very objects of the running system, not equal copies.
void supplied(Kernel& k, const AllegrexContext& context, u32 a, Runtime& runtime,
              quorvex::GuestMemory& memory, u32 b) {
    note(a, b, &k == &kernel(), &context == &runtime.cpu(), &memory == &runtime.memory());
}

struct Info {
    u32 size;
    s32 value;
};

// A status query in the console's style: 0 for a null record, else the record updated.
u32 refer(GuestPtr<Info> info) {
    // Noted before anything is loaded, so the address is on record even when the access below
    // raises an error.
    note(info.address());
    // A null address is answered here with an error code, before any guest memory is touched.
    if (!info) return 0x80020001;
    Info record = info.load();
    record.value = -record.value;
    info.store(record);
    // Writes the record after this one, 8 bytes further on. A caller therefore needs 16 mapped
    // bytes, although the argument describes just 8.
    info.at(1).store({record.size, 7});
    return record.size;
}
// The same body behind the other pointer type, so a difference between the two in the tests comes
// from how the binder treats the argument.
u32 refer_checked(CheckedPtr<Info> info) { return refer(info); }

// The marker put into v0 and v1 before a call; finding it afterwards means that nothing was
// answered there. The two addresses below lie inside the 32 MiB of RAM, which ends at 0x0A000000.
constexpr u32 kUntouched = 0xDEADBEEF;
constexpr u32 kStack = 0x09F00000;
constexpr u32 kRecord = 0x08900000;

// One call and what it should leave behind. call() uses the function, the registers and the stack;
// the expected values are for the test to compare, and a test that calls with zeros there makes
// its own checks.
struct BinderCase {
    const char* label;
    quorvex::HleFunction function;
    std::vector<u32> registers;  // from a0 up
    std::vector<u32> stack;      // words from sp up
    std::string arguments;       // what the typed function saw
    u32 v0;
    u32 v1;
};

class HleBinder : public ::testing::Test {
protected:
    // Every argument register holds a marker unless the case sets it, so a read from the wrong
    // register shows.
    void call(const BinderCase& c) {
        AllegrexContext& context = runtime.cpu();
        // A register the case does not list gets 0xAAAA0000 plus its index, so a1 read by mistake
        // shows as 0xAAAA0001.
        for (unsigned i = 0; i < kHleRegisterArguments; ++i)
            context.gpr[C::kA0 + i] = i < c.registers.size() ? c.registers[i] : 0xAAAA0000u + i;
        context.gpr[AllegrexContext::kSp] = kStack;
        // Stack arguments start at sp itself, with no space reserved below them: the ninth word is
        // at offset 0.
        for (std::size_t i = 0; i < c.stack.size(); ++i)
            runtime.memory().store32(static_cast<u32>(kStack + 4 * i), c.stack[i]);
        context.gpr[AllegrexContext::kV0] = kUntouched;
        context.gpr[AllegrexContext::kV1] = kUntouched;
        // Without this, the text of an earlier call could pass for the result of one that did not
        // reach its function.
        seen = "(not called)";
        c.function(runtime, context);
    }

    // The typed functions answer through the kernel, which lives in a guest system.
    GuestSystem system{32u << 20};
    // Declared after system, because members are initialised in the order of their declaration and
    // this reference comes from it.
    Runtime& runtime = system.runtime();
};

TEST_F(HleBinder, ReadsArgumentsAndAnswersAsTheConventionPlacesThem) {
    u32 calls = 0;
    // Pairs are given low word first: 0x55667788 in a2 and 0x11223344 in a3 make
    // 0x1122334455667788. The bool row passes 0x100, which has a zero low byte and must still be
    // true, so the whole word has to be tested.
    const BinderCase cases[] = {
        {"ninth argument from the stack",
         bind_hle<&nine_words>(),
         {1, 2, 3, 4, 5, 6, 7, 8},
         {9},
         "0x00000001 0x00000002 0x00000003 0x00000004 0x00000005 0x00000006 0x00000007 "
         "0x00000008 0x00000009",
         45,
         kUntouched},
        {"64-bit pair aligned to a2, 64-bit result",
         bind_hle<&aligned_pair>(),
         {1, 0xAAAA0001, 0x55667788, 0x11223344, 3},
         {},
         "0x00000001 0x1122334455667788 0x00000003",
         0x5566778B,
         0x11223344},
        {"64-bit pair aligned to t2",
         bind_hle<&pair_after_five>(),
         {1, 2, 3, 4, 5, 0xAAAA0005, 0x9ABCDEF0, 0x12345678},
         {},
         "0x00000001 0x00000002 0x00000003 0x00000004 0x00000005 0x123456789ABCDEF0",
         0x12345678,
         kUntouched},
        {"64-bit pair past t2 on the stack",
         bind_hle<&pair_on_stack>(),
         {1, 2, 3, 4, 5, 6, 7, 0xAAAA0007},
         {0x44444444, 0x33333333, 9},
         "0x00000001 0x00000002 0x00000003 0x00000004 0x00000005 0x00000006 0x00000007 "
         "0x3333333344444444 0x00000009",
         9,
         kUntouched},
        {"signed arguments, negative 64-bit result",
         bind_hle<&signed_sum>(),
         {0xFFFFFFFB, 0xAAAA0001, 0xFFFFFFFE, 0xFFFFFFFF},
         {},
         "-5 -2",
         0xFFFFFFF9,
         0xFFFFFFFF},
        {"signed 32-bit result leaves v1",
         bind_hle<&negate>(),
         {10},
         {},
         "10",
         0xFFFFFFF6,
         kUntouched},
        {"bool arguments and result",
         bind_hle<&only_first>(),
         {0x100, 0},
         {},
         "true false",
         1,
         kUntouched},
        {"bool false result", bind_hle<&only_first>(), {1, 2}, {}, "true true", 0, kUntouched},
        {"supplied runtime, context, memory and kernel; void answers nothing",
         bind_hle<&supplied>(),
         {0x11, 0x22},
         {},
         "0x00000011 0x00000022 true true true",
         kUntouched,
         kUntouched},
        {"null guest pointer", bind_hle<&refer>(), {0}, {}, "0x00000000", 0x80020001, kUntouched},
        {"function object with state",
         bind_hle([&calls](u32 a) -> u32 {
             note(a);
             // The counter lives outside the function object, which shows that a binding can carry
             // state captured from its surroundings.
             return ++calls;
         }),
         {0x5},
         {},
         "0x00000005",
         1,
         kUntouched},
    };
    for (const BinderCase& c : cases) {
        SCOPED_TRACE(c.label);
        call(c);
        EXPECT_EQ(seen, c.arguments);
        EXPECT_EQ(runtime.cpu().gpr[AllegrexContext::kV0], c.v0);
        // Checked in each row, since a 32-bit result has to leave v1 as the caller had it.
        EXPECT_EQ(runtime.cpu().gpr[AllegrexContext::kV1], c.v1);
    }
}

TEST_F(HleBinder, GuestPointersGoThroughTheCheckedAccessors) {
    runtime.memory().store32(kRecord, 8);
    runtime.memory().store32(kRecord + 4, 41);
    // The record {8, 41} is negated in place and {8, 7} is written after it. The expected values
    // in this case are not read by call(), so the lines below check the effects.
    call({"mapped", bind_hle<&refer>(), {kRecord}, {}, "0x08900000", 8, kUntouched});
    EXPECT_EQ(runtime.cpu().gpr[AllegrexContext::kV0], 8u);
    EXPECT_EQ(runtime.memory().load32(kRecord + 4), static_cast<u32>(-41));
    EXPECT_EQ(runtime.memory().load32(kRecord + 8), 8u);  // the next record
    EXPECT_EQ(runtime.memory().load32(kRecord + 12), 7u);

    // The second address has its first word in RAM and its second at 0x0A000000. The message names
    // the start of the record, so the access is checked as a whole and not word by word.
    const struct {
        const char* label;
        u32 address;
        const char* message;
    } unmapped[] = {
        {"outside every region", 0x01000000,
         "Guest memory access outside PSP RAM/EDRAM at 0x01000000"},
        {"running off the end of RAM", 0x09FFFFFC,
         "Guest memory access outside PSP RAM/EDRAM at 0x09FFFFFC"},
    };
    for (const auto& u : unmapped) {
        SCOPED_TRACE(u.label);
        try {
            // The error comes from loading the record, before the function returns, so the binder
            // has no result to put into v0.
            call({u.label, bind_hle<&refer>(), {u.address}, {}, "", 0, 0});
            ADD_FAILURE() << "no memory error";
        } catch (const quorvex::Error& error) {
            EXPECT_STREQ(error.what(), u.message);
        }
        EXPECT_EQ(runtime.cpu().gpr[AllegrexContext::kV0], kUntouched);  // nothing answered
    }
}

TEST_F(HleBinder, CheckedPointersOutsideGuestMemoryAreRefusedBeforeTheCall) {
    runtime.memory().store32(kRecord, 8);
    runtime.memory().store32(kRecord + 4, 41);
    call({"mapped", bind_hle<&refer_checked>(), {kRecord}, {}, "0x08900000", 8, kUntouched});
    EXPECT_EQ(runtime.cpu().gpr[AllegrexContext::kV0], 8u);
    EXPECT_EQ(runtime.memory().load32(kRecord + 4), static_cast<u32>(-41));
    // A null pointer passes the check and reaches the function, which gives its own answer for it.
    call({"null", bind_hle<&refer_checked>(), {0}, {}, "0x00000000", 0, kUntouched});
    EXPECT_EQ(runtime.cpu().gpr[AllegrexContext::kV0], 0x80020001u);

    // A record that does not lie wholly in guest memory: the console's answer for an illegal
    // address, and the run goes on.
    const struct {
        const char* label;
        u32 address;
    } refused[] = {
        {"outside every region", 0x01000000},
        {"running off the end of RAM", 0x09FFFFFC},
        {"far outside", 0xDEADBEEF},
    };
    for (const auto& u : refused) {
        SCOPED_TRACE(u.label);
        // Unlike the plain pointer, no exception leaves the call: the binder answers in v0 itself,
        // and the untouched "(not called)" shows that the function did not run.
        call({u.label, bind_hle<&refer_checked>(), {u.address}, {}, "", 0, 0});
        EXPECT_EQ(seen, "(not called)");
        EXPECT_EQ(runtime.cpu().gpr[AllegrexContext::kV0], 0x800200D3u);
        EXPECT_EQ(runtime.cpu().gpr[AllegrexContext::kV1], kUntouched);
    }

    // The record itself fits, so the function runs; what it reaches beyond the record still
    // goes through the checked accessors.
    try {
        // 0x09FFFFF8 + 8 is exactly the end of RAM, so the argument is accepted. The function has
        // stored the first record by the time its write to the next one fails.
        call({"next record off the end", bind_hle<&refer_checked>(), {0x09FFFFF8}, {}, "", 0, 0});
        ADD_FAILURE() << "no memory error";
    } catch (const quorvex::Error& error) {
        EXPECT_STREQ(error.what(), "Guest memory access outside PSP RAM/EDRAM at 0x0A000000");
    }
    EXPECT_EQ(seen, "0x09FFFFF8");
    EXPECT_EQ(runtime.cpu().gpr[AllegrexContext::kV0], kUntouched);  // nothing answered
}

TEST_F(HleBinder, StackArgumentsBeyondMappedMemoryRaiseTheMemoryError) {
    AllegrexContext& context = runtime.cpu();
    // The eight register arguments can be read; the ninth is the first word at sp, which is
    // already outside memory, and that read raises the error.
    context.gpr[AllegrexContext::kSp] = 0x0A000000;  // just past the end of RAM
    try {
        bind_hle<&nine_words>()(runtime, context);
        FAIL() << "no memory error";
    } catch (const quorvex::Error& error) {
        EXPECT_STREQ(error.what(), "Guest memory access outside PSP RAM/EDRAM at 0x0A000000");
    }
}

TEST_F(HleBinder, ArgumentsReadWithoutCalling) {
    AllegrexContext& context = runtime.cpu();
    context.gpr[C::kA0] = 0xFFFFFFFF;
    context.gpr[C::kA0 + 2] = 0x89ABCDEF;
    context.gpr[C::kA0 + 3] = 0x01234567;
    // Uses the same placement as a bound function: the signed word from a0, a1 skipped, the pair
    // from a2 and a3. No typed function is involved.
    const auto [first, wide] = read_hle_arguments<s32, u64>(runtime, context);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(wide, 0x0123456789ABCDEFull);
}

// Takes its jump target from an argument, so the test can see both the arguments read and a change
// made to the context.
void parked(AllegrexContext& context, u32 a, u64 b) {
    note(a, b);
    context.pc = a;
}

TEST_F(HleBinder, FunctionTableEntriesReadTheirArgumentsTheSameWay) {
    // Being constexpr, the entry is formed at compile time and holds no state from the test; the
    // runtime and context arrive with the call.
    constexpr quorvex::TranslatedFunction entry = bind_translated<&parked>();
    AllegrexContext& context = runtime.cpu();
    context.gpr[C::kA0] = 0x08800008;
    context.gpr[C::kA0 + 2] = 2;
    context.gpr[C::kA0 + 3] = 1;
    context.gpr[AllegrexContext::kV0] = kUntouched;
    entry(runtime, context);
    EXPECT_EQ(seen, "0x08800008 0x0000000100000002");
    EXPECT_EQ(context.pc, 0x08800008u);
    EXPECT_EQ(context.gpr[AllegrexContext::kV0], kUntouched);
}

TEST_F(HleBinder, RegistrarBindsTypedFunctionsByName) {
    // Binding by name looks up the number registered here, so the name has to be known before
    // add() is called.
    runtime.nids().add("TestModule", 0x10, "negate");
    HleRegistrar registrar(runtime);
    registrar.add<&negate>("TestModule", "negate");
    // "missing" has no number. The failed attempt is reported by the result and is not counted in
    // bound_count() below.
    EXPECT_FALSE(registrar.try_add<&negate>("TestModule", "missing"));
    EXPECT_TRUE(registrar.bound("TestModule", 0x10));
    runtime.cpu().gpr[C::kA0] = 3;
    // Goes through the module and number, as a guest import does, so it also shows that the name
    // was bound to the right number.
    runtime.invoke_import("TestModule", 0x10, runtime.cpu());
    EXPECT_EQ(runtime.cpu().gpr[AllegrexContext::kV0], static_cast<u32>(-3));
    EXPECT_EQ(registrar.bound_count(), 1u);
}

// --- the kernel a function was bound for -------------------------------------------------------

struct Tally : RunPart {
    // Kept once per kernel among its parts and supplied by the binder, so the sum tells which
    // kernel's part a call used.
    u32 total = 0;
};

const Kernel* g_reached = nullptr;  // the kernel the last call was handed

u32 add_to_tally(Kernel& k, Tally& tally, u32 a) {
    g_reached = &k;
    tally.total += a;
    return tally.total;
}

// A second kernel beside the guest system's, on a runtime of its own: what it is handed and what
// it answers show which kernel a call reached.
class BoundKernel : public HleBinder {
protected:
    // The second kernel is installed on a separate runtime with its own memory, and shares nothing
    // with the guest system that the base fixture sets up.
    BoundKernel() { other.install(other_runtime, 0, 0x08900000); }

    // Hands over the guest system's runtime and context whichever kernel the function was bound
    // for. If the call still reaches the other kernel, that choice can come from the binding
    // alone.
    u32 call_with(const quorvex::HleFunction& function, u32 a0) {
        AllegrexContext& context = runtime.cpu();
        context.gpr[C::kA0] = a0;
        context.gpr[AllegrexContext::kV0] = kUntouched;
        g_reached = nullptr;
        function(runtime, context);
        return context.gpr[AllegrexContext::kV0];
    }

    // Declared before the kernel installed on it, so it is destroyed after that kernel.
    Runtime other_runtime{32u << 20};
    Kernel other;
};

TEST_F(BoundKernel, FunctionsBoundForAKernelReachThatKernelAndItsPartsAlone) {
    runtime.nids().add("TestModule", 0x20, "add_to_tally");
    HleRegistrar registrar(runtime, other);
    registrar.add<&add_to_tally>("TestModule", "add_to_tally");
    EXPECT_EQ(registrar.kernel(), &other);
    const struct {
        const char* label;
        quorvex::HleFunction function;
    } bindings[] = {
        {"bind_hle for a kernel", bind_hle<&add_to_tally>(other)},
        {"a function object bound for a kernel",
         bind_hle(other, [](Kernel& k, Tally& tally, u32 a) { return add_to_tally(k, tally, a); })},
        {"the registrar made with the kernel", registrar.bound_function("TestModule", 0x20)},
    };
    u32 total = 0;
    for (const auto& binding : bindings) {
        SCOPED_TRACE(binding.label);
        // The sum runs on through the three bindings, 5, 10, 15, because they all reach the one
        // Tally of the other kernel.
        total += 5;
        EXPECT_EQ(call_with(binding.function, 5), total);
        EXPECT_EQ(g_reached, &other);
        EXPECT_EQ(other.parts().get<Tally>().total, total);
        // find() gives null for a part that does not exist, so this also shows that the guest
        // system's kernel was not asked for one on the way.
        EXPECT_EQ(system.kernel().parts().find<Tally>(), nullptr);
    }

    // Without a kernel the binding reaches the current one, the guest system's.
    EXPECT_EQ(call_with(bind_hle<&add_to_tally>(), 2), 2u);
    EXPECT_EQ(g_reached, &system.kernel());
    EXPECT_EQ(HleRegistrar(runtime).kernel(), nullptr);
}

// --- the trace hook ----------------------------------------------------------------------------

std::vector<std::string> g_traced;

// Builds one line from what the hook is given: module, formatted call, whether v0 had changed
// already, and whether the kernel is the current one. The test has to put the marker into v0
// before each call, or the line would wrongly say "(answered)".
void trace_line(const HleTracedCall& call) {
    // Before the answer: v0 is still what the caller left there.
    const bool answered = call.context.gpr[AllegrexContext::kV0] != kUntouched;
    g_traced.push_back("[" + std::string(call.module) + "] " + format_hle_call(call) +
                       (answered ? " (answered)" : "") + " on " +
                       (&call.kernel == RunningKernel::find() ? "the current kernel" : "another"));
}

// The explicit count replaces the number of argument registers the function uses, so four are
// shown even for a function with two words.
void trace_four(const HleTracedCall& call) { g_traced.push_back(format_hle_call(call, 4)); }

u32 add_two(u32 a, u32 b) { return a + b; }
// Puts a different value into each half, 7 and 2 in the test, so a line that left one out or
// swapped them would not match.
u64 widen(u32 a) { return u64{a} << 32 | 2; }
// The text goes to the trace line and not to the guest: 4 gives 5 with "opened", while 0 gives 1
// and an empty text adds nothing to the line.
HleAnswer with_detail(u32 a) { return {a + 1, a == 0 ? "" : "opened"}; }
// Answers through the kernel and returns nothing, so v0 is already set when the hook runs and the
// binder has no result to show.
void answers_itself(Kernel& k, AllegrexContext& context, u32 a) { k.finish(context, a); }
u32 after_pair(u32 a, u64 b) { return a + static_cast<u32>(b); }

TEST_F(HleBinder, TracedFunctionsHandTheHookTheCallBeforeItsAnswer) {
    const char* names[] = {"add_two",        "widen",      "with_detail",
                           "answers_itself", "after_pair", "refer"};
    // The numbers follow the order of the names, from 0x40 for add_two to 0x45 for refer, and the
    // cases below depend on that order.
    for (u32 i = 0; i < std::size(names); ++i) runtime.nids().add("Traced", 0x40 + i, names[i]);
    runtime.nids().add("Quiet", 0x50, "add_two");
    HleRegistrar registrar(runtime, system.kernel());
    // Set before the functions are added, because a binding takes the hook in force at the moment
    // it is added.
    registrar.trace("Traced", &trace_line);
    EXPECT_EQ(registrar.trace_hook("Traced"), &trace_line);
    EXPECT_EQ(registrar.trace_hook("Quiet"), nullptr);
    registrar.add<&add_two>("Traced", "add_two");
    registrar.add<&widen>("Traced", "widen");
    registrar.add<&with_detail>("Traced", "with_detail");
    registrar.add<&answers_itself>("Traced", "answers_itself");
    registrar.add<&after_pair>("Traced", "after_pair");
    registrar.add<&refer_checked>("Traced", "refer");
    registrar.add<&add_two>("Quiet", "add_two");

    const struct {
        const char* module;
        u32 nid;
        std::vector<u32> registers;
        u32 v0;
        const char* line;  // none: no trace
    } cases[] = {
        {"Traced",
         0x40,
         {1, 2},
         3,
         "[Traced] add_two(0x00000001, 0x00000002) -> 0x00000003 on the current kernel"},
        {"Traced",
         0x41,
         {7},
         2,
         "[Traced] widen(0x00000007) -> 0x0000000700000002 on the current kernel"},
        {"Traced",
         0x42,
         {4},
         5,
         "[Traced] with_detail(0x00000004) -> 0x00000005 opened on the current kernel"},
        {"Traced",
         0x42,
         {0},
         1,
         "[Traced] with_detail(0x00000000) -> 0x00000001 on the current kernel"},
        // It answered before the hook, and the line has no result.
        {"Traced",
         0x43,
         {9},
         9,
         "[Traced] answers_itself(0x00000009) (answered) on the current kernel"},
        // The pair starts at a2: a1 is skipped but shown.
        {"Traced",
         0x44,
         {1, 0xAAAA0001, 2, 0},
         3,
         "[Traced] after_pair(0x00000001, 0xAAAA0001, 0x00000002, 0x00000000) -> 0x00000003 "
         "on the current kernel"},
        // A pointer outside guest memory: refused before the call, and the line says so.
        {"Traced",
         0x45,
         {0xDEADBEEF},
         0x800200D3,
         "[Traced] refer(0xDEADBEEF) -> 0x800200D3 illegal address on the current kernel"},
        {"Quiet", 0x50, {1, 2}, 3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line != nullptr ? c.line : "quiet");
        g_traced.clear();
        AllegrexContext& context = runtime.cpu();
        // Filled again for each case, since an earlier call may have changed the argument
        // registers.
        for (unsigned i = 0; i < kHleRegisterArguments; ++i)
            context.gpr[C::kA0 + i] = i < c.registers.size() ? c.registers[i] : 0xAAAA0000u + i;
        context.gpr[AllegrexContext::kV0] = kUntouched;
        runtime.invoke_import(c.module, c.nid, context);
        EXPECT_EQ(context.gpr[AllegrexContext::kV0], c.v0);
        if (c.line == nullptr) {
            EXPECT_TRUE(g_traced.empty());
        } else {
            // Comparing the whole list also requires that the hook ran once for the call, not
            // twice.
            EXPECT_EQ(g_traced, std::vector<std::string>{c.line});
        }
    }

    // A hook that shows a fixed number of registers, as a service's own line does; functions
    // added after the hook is taken away are not traced.
    registrar.trace("Traced", &trace_four);
    // Adding a name again replaces its binding. This one keeps trace_four even though the hook is
    // removed on the next line, while widen, added after that, has none.
    registrar.add<&add_two>("Traced", "add_two");
    registrar.trace("Traced", nullptr);
    registrar.add<&widen>("Traced", "widen");
    g_traced.clear();
    runtime.cpu().gpr[C::kA0] = 1;
    runtime.cpu().gpr[C::kA0 + 1] = 2;
    // add_two does not read a2 and a3, but the line shows them, so they need known values.
    runtime.cpu().gpr[C::kA0 + 2] = 0xAAAA0002u;
    runtime.cpu().gpr[C::kA0 + 3] = 0xAAAA0003u;
    runtime.invoke_import("Traced", 0x40, runtime.cpu());
    runtime.invoke_import("Traced", 0x41, runtime.cpu());
    EXPECT_EQ(g_traced, std::vector<std::string>{"add_two(0x00000001, 0x00000002, 0xAAAA0002, "
                                                 "0xAAAA0003) -> 0x00000003"});

    // bind_hle with a trace and no kernel traces on the current one.
    g_traced.clear();
    runtime.cpu().gpr[AllegrexContext::kV0] = kUntouched;
    // The calls before left the argument registers as a kernel call does.
    runtime.cpu().gpr[C::kA0] = 1;
    runtime.cpu().gpr[C::kA0 + 1] = 2;
    // The trace names the module and function itself, so this binding needs neither a registered
    // number nor a registrar.
    bind_hle<&add_two>(HleTrace{&trace_line, "Loose", "add_two"})(runtime, runtime.cpu());
    EXPECT_EQ(g_traced, std::vector<std::string>{"[Loose] add_two(0x00000001, 0x00000002) -> "
                                                 "0x00000003 on the current kernel"});
}

}  // namespace
}  // namespace varnel
