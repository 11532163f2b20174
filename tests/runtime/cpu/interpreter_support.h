#pragma once
// Helpers of the interpreter tests and benchmark: encoders for hand-written guest code, loading
// a fixed-address guest ELF into a runtime, and calling a guest function under the interpreter
// with a return address that stops the run.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>

#include "runtime/cpu/context.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/loader/elf.h"
#include "runtime/runtime.h"

namespace quorvex::interp_test {

// Register numbers for the encoders, taken from the context's own names.
using Ctx = AllegrexContext;
enum Reg : std::uint32_t {
    zero = 0,
    at = 1,
    v0 = Ctx::kV0,
    v1 = Ctx::kV1,
    a0 = Ctx::kA0,
    a1 = Ctx::kA1,
    a2 = Ctx::kA2,
    a3 = Ctx::kA3,
    t0 = Ctx::kT0,
    t1 = Ctx::kT1,
    t2 = Ctx::kT2,
    t3 = Ctx::kT3,
    s0 = Ctx::kS0,
    s1 = Ctx::kS1,
    s2 = Ctx::kS2,
    sp = Ctx::kSp,
    ra = Ctx::kRa,
};

constexpr std::uint32_t r_type(std::uint32_t funct, std::uint32_t rs, std::uint32_t rt,
                               std::uint32_t rd, std::uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr std::uint32_t i_type(std::uint32_t opcode, std::uint32_t rs, std::uint32_t rt,
                               std::int32_t imm) {
    return (opcode << 26) | (rs << 21) | (rt << 16) | (static_cast<std::uint32_t>(imm) & 0xFFFF);
}
constexpr std::uint32_t nop() { return 0; }
constexpr std::uint32_t addiu(std::uint32_t rt, std::uint32_t rs, std::int32_t imm) {
    return i_type(9, rs, rt, imm);
}
constexpr std::uint32_t addi(std::uint32_t rt, std::uint32_t rs, std::int32_t imm) {
    return i_type(8, rs, rt, imm);
}
constexpr std::uint32_t ori(std::uint32_t rt, std::uint32_t rs, std::int32_t imm) {
    return i_type(13, rs, rt, imm);
}
constexpr std::uint32_t lui(std::uint32_t rt, std::int32_t imm) { return i_type(15, 0, rt, imm); }
constexpr std::uint32_t addu(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) {
    return r_type(33, rs, rt, rd);
}
constexpr std::uint32_t add(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) {
    return r_type(32, rs, rt, rd);
}
constexpr std::uint32_t beq(std::uint32_t rs, std::uint32_t rt, std::int32_t offset) {
    return i_type(4, rs, rt, offset);
}
constexpr std::uint32_t bne(std::uint32_t rs, std::uint32_t rt, std::int32_t offset) {
    return i_type(5, rs, rt, offset);
}
constexpr std::uint32_t beql(std::uint32_t rs, std::uint32_t rt, std::int32_t offset) {
    return i_type(20, rs, rt, offset);
}
constexpr std::uint32_t bnel(std::uint32_t rs, std::uint32_t rt, std::int32_t offset) {
    return i_type(21, rs, rt, offset);
}
constexpr std::uint32_t bltzal(std::uint32_t rs, std::int32_t offset) {
    return i_type(1, rs, 16, offset);
}
constexpr std::uint32_t j(std::uint32_t target) {
    return (2u << 26) | ((target >> 2) & 0x03FFFFFF);
}
constexpr std::uint32_t jr(std::uint32_t rs) { return r_type(8, rs, 0, 0); }
constexpr std::uint32_t jalr(std::uint32_t rd, std::uint32_t rs) { return r_type(9, rs, 0, rd); }
constexpr std::uint32_t syscall() { return 0x0000000C; }

// Where hand-written code goes, and the address whose registered function ends a guest call.
inline constexpr std::uint32_t kCodeBase = 0x08900000;
inline constexpr std::uint32_t kReturnAddress = 0x08FFFF00;
inline constexpr std::uint32_t kStackTop = 0x09F00000;

inline void host_return_stub(CorpusRuntime&, AllegrexContext&) {}

// A 32 MiB runtime with a translated function at kReturnAddress and a context ready to run VFPU
// code (identity prefixes).
class GuestMachine {
public:
    GuestMachine() : runtime_(0x2000000) {
        runtime_.register_function(kReturnAddress, &host_return_stub, "return_stop");
        reset_context();
    }

    Runtime& runtime() { return runtime_; }
    AllegrexContext& cpu() { return runtime_.cpu(); }
    GuestMemory& memory() { return runtime_.memory(); }

    void reset_context() {
        AllegrexContext& c = cpu();
        c = AllegrexContext{};
        c.vfpu_ctrl[AllegrexContext::kPfxs] = 0xE4;
        c.vfpu_ctrl[AllegrexContext::kPfxt] = 0xE4;
        c.gpr[sp] = kStackTop;
        c.gpr[ra] = kReturnAddress;
    }

    // Writes words from an address (kCodeBase by default) and sets pc there.
    void place(std::initializer_list<std::uint32_t> words, std::uint32_t address = kCodeBase) {
        std::uint32_t at = address;
        for (std::uint32_t word : words) {
            memory().store32(at, word);
            at += 4;
        }
        cpu().pc = address;
    }

    // Copies every loadable segment of a fixed-address guest ELF and zeroes its bss.
    void load(const Elf32Image& image) {
        for (const ElfSegment& segment : image.segments()) {
            if (segment.type != kElfSegmentLoad) continue;
            memory().copy_in(segment.vaddr, image.file_bytes(segment.offset, segment.filesz));
            memory().zero(segment.vaddr + segment.filesz,
                          std::uint64_t{segment.memsz} - segment.filesz);
        }
    }

    // Calls a guest function with a0-a3 and returns v1:v0, interpreting until the return
    // address; anything else (a stop, too many runs) leaves `ok` false with the reason.
    struct CallResult {
        bool ok = false;
        std::uint64_t value = 0;
        std::string failure;
    };
    CallResult call(std::uint32_t function, std::initializer_list<std::uint32_t> args,
                    std::uint64_t budget_per_run = 1u << 16, std::uint64_t max_runs = 1u << 24) {
        reset_context();
        AllegrexContext& c = cpu();
        unsigned reg = a0;
        for (std::uint32_t arg : args) c.gpr[reg++] = arg;
        c.pc = function;
        CallResult result;
        for (std::uint64_t run = 0; run < max_runs; ++run) {
            const InterpreterExit exit = interpret_allegrex(runtime_, c, budget_per_run);
            if (exit == InterpreterExit::budget_exhausted) continue;
            if (exit == InterpreterExit::reached_translated_code && c.pc == kReturnAddress) {
                result.ok = true;
                result.value = (std::uint64_t{c.gpr[v1]} << 32) | c.gpr[v0];
            } else {
                result.failure = "exit " + std::to_string(static_cast<int>(exit)) + " at pc " +
                                 std::to_string(c.pc) + ": " + runtime_.stop_reason();
            }
            return result;
        }
        result.failure = "did not return";
        return result;
    }

private:
    Runtime runtime_;
};

}  // namespace quorvex::interp_test
