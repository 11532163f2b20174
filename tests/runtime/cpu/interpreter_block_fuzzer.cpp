// Fuzz target: any bytes as guest code, run by the block cache (with host code, threaded alone and
// by the switch) and one instruction at a time from the same start. Every run must end the same
// way: exit, pc, registers, instruction count, the host's reports and the memory the code wrote.
// The code lands in RAM with its registers pointing into it, so stores rewrite it now and then.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/base/error.h"
#include "runtime/cpu/context.h"
#include "runtime/cpu/execution_host.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/cpu/interpreter_state.h"
#include "runtime/memory/memory.h"

namespace {

using namespace quorvex;

constexpr std::uint32_t kBase = 0x08900000;
constexpr std::uint32_t kCodeBytes = 1024;
constexpr std::uint64_t kBudget = 2000;

struct Machine {
    GuestMemory memory{0x2000000};
    InterpreterState state;
    std::string report;
    std::uint32_t translated_at = 0;

    ExecutionHost host() {
        ExecutionHost h;
        h.user = this;
        h.memory = &memory;
        h.state = &state;
        h.has_translated_code = [](const void* user, std::uint32_t address) {
            return address == static_cast<const Machine*>(user)->translated_at;
        };
        h.stop = [](void* user, std::string reason) {
            static_cast<Machine*>(user)->report += "stop " + reason + ";";
        };
        h.stopped = [](const void* user) {
            return !static_cast<const Machine*>(user)->report.empty();
        };
        h.unsupported = [](void* user, std::uint32_t pc, std::uint32_t word,
                           const std::string& reason) {
            static_cast<Machine*>(user)->report += hex32(pc) + " " + reason + ";";
        };
        h.arithmetic_overflow = [](void* user, std::uint32_t pc, std::uint32_t) {
            static_cast<Machine*>(user)->report += "overflow " + hex32(pc) + ";";
        };
        return h;
    }
};

struct Outcome {
    std::string text;
    AllegrexContext context;
    std::uint64_t instructions = 0;
};

constexpr std::uint32_t kScratch = 0x10000;  // zeroed around the code before every input

// The machines live across inputs (a fresh 32 MiB memory per input is too slow), so the cache
// also sees its code replaced by the next input's.
enum class Form { one_by_one, host_code, threaded, switched };

Machine& machine(Form form) {
    static Machine machines[4];
    Machine& m = machines[static_cast<int>(form)];
    if (m.state.block_cache_enabled() != (form != Form::one_by_one))
        m.state.set_block_cache_enabled(form != Form::one_by_one);
    if (m.state.host_code() != (form == Form::host_code))
        m.state.set_host_code(form == Form::host_code);
    m.state.set_threaded_dispatch(form != Form::switched);
    return m;
}

Outcome run(const std::uint8_t* data, std::size_t size, Form form) {
    Machine& m = machine(form);
    // The count is taken as a difference, not after a reset: the interpreter notes its first
    // entry after every reset on stderr, a line per run that would flood the fuzzer's log.
    const std::uint64_t counted_before = m.state.stats().instructions;
    m.report.clear();
    m.translated_at = 0;
    m.memory.zero(kBase - kScratch, 2 * kScratch);
    const std::size_t code = size < kCodeBytes ? size & ~std::size_t{3} : kCodeBytes;
    m.memory.copy_in(kBase, {data, code});
    AllegrexContext c;
    for (unsigned i = 1; i < 32; ++i) c.gpr[i] = kBase + 64 * i;
    if (size > kCodeBytes + 4) {
        std::uint32_t at = 0;
        std::memcpy(&at, data + kCodeBytes, 4);
        m.translated_at = kBase + (at % (kCodeBytes / 4)) * 4;
    }
    Outcome out;
    // Two runs, the second over the first's cached blocks and whatever it wrote.
    for (int pass = 0; pass < 2; ++pass) {
        c.pc = kBase;
        try {
            const InterpreterExit exit = interpret_allegrex(m.host(), c, kBudget);
            out.text += std::to_string(static_cast<int>(exit)) + " ";
        } catch (const Error& e) {
            out.text += std::string("error ") + e.what() + " ";
        }
        out.text += hex32(c.pc) + " " + m.report + "|";
        m.report.clear();
    }
    std::string bytes(2 * kScratch, '\0');
    m.memory.copy_out(kBase - kScratch,
                      {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    out.text += bytes;
    out.context = c;
    out.instructions = m.state.stats().instructions - counted_before;
    return out;
}

bool same(const Outcome& a, const Outcome& b) {
    return a.text == b.text && a.instructions == b.instructions &&
           std::memcmp(a.context.gpr, b.context.gpr, sizeof a.context.gpr) == 0 &&
           a.context.hi == b.context.hi && a.context.lo == b.context.lo &&
           a.context.fcr31 == b.context.fcr31 &&
           std::memcmp(a.context.fpr, b.context.fpr, sizeof a.context.fpr) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const Outcome reference = run(data, size, Form::one_by_one);
    for (const Form form : {Form::host_code, Form::threaded, Form::switched})
        if (!same(reference, run(data, size, form))) std::abort();
    return 0;
}
