/*
 * Turns a block's decoded ops into x86-64 machine code and keeps that code in executable memory.
 * Compiler walks the ops and writes bytes through Assembler, then patches the jumps; HostCodeArena
 * copies the result into a chunk and HostCode keeps that chunk alive. Generated code shares the
 * HostFrame with its runner: it leaves with an op number, or the mark of a likely branch not
 * taken, in eax and the block it left in the frame. At a block's end it may jump straight into a
 * successor's code, past the prologue, so a chain of blocks runs on one set of saved registers.
 */
#include "runtime/cpu/host_code.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <utility>

#include "platform/executable_memory.h"
#include "runtime/cpu/block_cache.h"
#include "runtime/cpu/context.h"
#include "runtime/cpu/vfpu/vfpu_numeric.h"
#include "runtime/memory/memory.h"

namespace quorvex {
namespace {

#if defined(__x86_64__) && !defined(_WIN32)
// The generated code takes its arguments in rdi, rsi and rdx and treats rsi and rdi as scratch, as
// the System V convention has it. Windows passes arguments in other registers, hence the
// exclusion.
constexpr bool kSupported = true;
#else
constexpr bool kSupported = false;
#endif

// The code's registers: the three arguments (context, RAM, and the frame, moved out of rdx,
// which division needs), rax, rcx and rdx for scratch, the rest for the mapped guest registers.
enum Reg : std::uint8_t {
    // The values are the processor's own register numbers: the low three bits go into ModRM, SIB
    // or the opcode, and bit 3 goes into the REX prefix. Number 4, rsp, is left out because its
    // low bits have special meanings in a memory operand.
    rax = 0,
    rcx = 1,
    rdx = 2,
    rbx = 3,
    rbp = 5,
    rsi = 6,
    rdi = 7,
    r8 = 8,
    r9 = 9,
    r10 = 10,
    r11 = 11,
    r12 = 12,
    r13 = 13,
    r14 = 14,
    r15 = 15
};
// The guest registers game code uses most, kept in host registers while host code runs (from
// its entry through every block it links to, until it leaves).
struct Mapped {
    unsigned guest;
    Reg host;
};
using Ctx = AllegrexContext;
constexpr unsigned kT4 = 12;
// rbx, rbp and r12 to r15 belong to the caller, so the prologue pushes them. r8, r9 and r10 need
// no saving and keep their values because generated code makes no calls. A register added here
// must not be one of the scratch or argument registers, and a caller-owned one must join the
// pushes and pops.
constexpr Mapped kMapped[] = {{Ctx::kV0, rbx}, {Ctx::kV1, rbp}, {Ctx::kA0, r12},
                              {Ctx::kA1, r13}, {Ctx::kA2, r14}, {Ctx::kT0, r10},
                              {kT4, r15},      {Ctx::kSp, r8},  {Ctx::kFp, r9}};
// Guest register number to host register, or -1 for a guest register that stays in the context's
// memory.
constexpr std::array<int, 32> kHostOf = [] {
    std::array<int, 32> table{};
    table.fill(-1);
    for (const Mapped& m : kMapped) table[m.guest] = m.host;
    return table;
}();
constexpr Reg kContext = rdi, kRam = rsi, kFrame = r11;

enum Cond : std::uint8_t {
    // These are the low four bits of the jcc, setcc and cmovcc opcodes, added to 0x80, 0x90 and
    // 0x40. Codes that differ only in bit 0 are opposites, which invert relies on.
    cc_b = 2,
    cc_e = 4,
    cc_ne = 5,
    cc_be = 6,
    cc_a = 7,
    cc_p = 10,
    cc_l = 12,
    cc_ge = 13,
    cc_le = 14,
    cc_g = 15,
};

// ALU operations' /digit in the immediate forms and their register-from-memory opcodes.
struct Alu {
    // Goes into ModRM's reg field for the 0x81 and 0x83 immediate opcodes, where it selects the
    // operation.
    std::uint8_t digit;
    // Opcode of the form whose destination is a register and whose source is a register or memory.
    std::uint8_t from_memory;
};
constexpr Alu kAdd{0, 0x03}, kOr{1, 0x0B}, kAnd{4, 0x23}, kSub{5, 0x2B}, kXor{6, 0x33},
    kCmp{7, 0x3B};
constexpr std::uint8_t kShl = 4, kShr = 5, kSar = 7;

// A memory operand: [base + (index << scale) + disp] (no index when index < 0).
struct Mem {
    Reg base;
    int index;
    std::int32_t disp;
    unsigned scale = 0;
    // When this is 0 or more, op_mem encodes the register form and ignores base, index, disp and
    // scale. One emitter thus serves guest registers in either place.
    int direct = -1;  // a register instead of memory
};

// The context's memory slot even for a mapped register. The entry and exit code need this to move
// values between the two places; elsewhere the slot of a mapped register may be out of date.
Mem gpr_memory(unsigned i) {
    return {kContext, -1, static_cast<std::int32_t>(offsetof(AllegrexContext, gpr) + 4 * i)};
}
Mem gpr(unsigned i) {
    Mem m = gpr_memory(i);
    // While host code runs, a mapped register's current value is in the host register, so ops must
    // go through this operand and not the memory slot.
    m.direct = kHostOf[i & 31u];
    return m;
}
Mem fpr(unsigned i) {
    return {kContext, -1, static_cast<std::int32_t>(offsetof(AllegrexContext, fpr) + 4 * i)};
}
Mem context_word(std::size_t offset) { return {kContext, -1, static_cast<std::int32_t>(offset)}; }
Mem frame_word(std::size_t offset) { return {kFrame, -1, static_cast<std::int32_t>(offset)}; }
// The offset is used as a 64-bit index. That works because 32-bit operations on ecx clear the
// upper half of rcx.
constexpr Mem kRamAt{kRam, rcx, 0};  // RAM at the offset in ecx

// Just the x86-64 encodings the compiler uses.
class Assembler {
public:
    std::vector<std::uint8_t> out;

    std::size_t here() const { return out.size(); }
    void byte(unsigned b) { out.push_back(static_cast<std::uint8_t>(b)); }
    void word32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) byte((v >> (8 * i)) & 0xFFu);
    }
    // Overwrites four bytes already emitted, low byte first, and so must not be used past the end
    // of out.
    void patch32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    // prefix, REX, opcode and a memory operand with `reg` in ModRM's reg field.
    void op_mem(std::initializer_list<std::uint8_t> prefix, bool wide,
                std::initializer_list<std::uint8_t> opcode, unsigned reg, Mem m) {
        if (m.direct >= 0) {
            op_reg(prefix, wide, opcode, reg, static_cast<unsigned>(m.direct));
            return;
        }
        // Order matters: a mandatory prefix such as 0xF3 or 0x66 comes first, and REX must stand
        // directly before the opcode or the processor ignores it.
        for (std::uint8_t p : prefix) byte(p);
        const unsigned index = m.index < 0 ? 0u : static_cast<unsigned>(m.index);
        rex(wide, reg, index, m.base);
        for (std::uint8_t o : opcode) byte(o);
        const unsigned base = m.base & 7u;
        // With mod 0, a base whose low bits are 5 (rbp, r13) would mean a bare 32-bit
        // displacement, so those take a zero byte displacement instead. For example [rdi+8] gets
        // mod 1 and one byte, and [rdi+200] gets mod 2 and four.
        const unsigned mod = (m.disp == 0 && base != 5) ? 0u : fits8(m.disp) ? 1u : 2u;
        if (m.index < 0 && base != 4) {
            byte((mod << 6) | ((reg & 7u) << 3) | base);
        } else {
            // An rm field of 4 announces a SIB byte. It is needed for an index and also for r12 as
            // a base, whose low bits are 4; there an index field of 4 means no index.
            byte((mod << 6) | ((reg & 7u) << 3) | 4u);
            byte(((m.scale & 3u) << 6) | ((m.index < 0 ? 4u : (index & 7u)) << 3) | base);
        }
        if (mod == 1) byte(static_cast<std::uint8_t>(m.disp));
        if (mod == 2) word32(static_cast<std::uint32_t>(m.disp));
    }
    void op_reg(std::initializer_list<std::uint8_t> prefix, bool wide,
                std::initializer_list<std::uint8_t> opcode, unsigned reg, unsigned rm) {
        for (std::uint8_t p : prefix) byte(p);
        rex(wide, reg, 0, rm);
        for (std::uint8_t o : opcode) byte(o);
        byte(0xC0u | ((reg & 7u) << 3) | (rm & 7u));
    }

    void load(Reg r, Mem m) { op_mem({}, false, {0x8B}, r, m); }
    void store(Mem m, Reg r) { op_mem({}, false, {0x89}, r, m); }
    void store16(Mem m, Reg r) { op_mem({0x66}, false, {0x89}, r, m); }
    // r must be rax, rcx, rdx or rbx: without a REX prefix, byte register numbers 4 to 7 name ah,
    // ch, dh and bh.
    void store8(Mem m, Reg r) { op_mem({}, false, {0x88}, r, m); }
    void store_imm(Mem m, std::uint32_t v) {
        op_mem({}, false, {0xC7}, 0, m);
        word32(v);
    }
    void load64(Reg r, Mem m) { op_mem({}, true, {0x8B}, r, m); }
    void store64(Mem m, Reg r) { op_mem({}, true, {0x89}, r, m); }
    void mov_imm64(Reg r, std::uint64_t v) {
        rex(true, 0, 0, r);
        byte(0xB8u + (r & 7u));
        word32(static_cast<std::uint32_t>(v));
        word32(static_cast<std::uint32_t>(v >> 32));
    }
    void alu64(Alu a, Reg r, Mem m) { op_mem({}, true, {a.from_memory}, r, m); }
    void alu64_reg(Alu a, Reg r, Reg rm) { op_reg({}, true, {a.from_memory}, r, rm); }
    // The processor sign-extends the immediate to 64 bits, so v has to stay below 0x80000000 to be
    // added as a positive number.
    void add64_imm32(Reg r, std::uint32_t v) {
        op_reg({}, true, {0x81}, kAdd.digit, r);
        word32(v);
    }
    // The byte is sign-extended, so v must be at most 127. The prologue's length, the one value
    // passed here, is at most 74 bytes even with 32-bit displacements.
    void add64_imm(Reg r, std::uint8_t v) {
        op_reg({}, true, {0x83}, kAdd.digit, r);
        byte(v);
    }
    void add64_mem_imm(Mem m, std::uint8_t v) {
        op_mem({}, true, {0x83}, kAdd.digit, m);
        byte(v);
    }
    void test64(Reg a, Reg b) { op_reg({}, true, {0x85}, b, a); }
    void jmp_reg(Reg r) { op_reg({}, false, {0xFF}, 4, r); }
    void mov_reg64(Reg to, Reg from) { op_reg({}, true, {0x8B}, to, from); }
    void mov_reg(Reg to, Reg from) { op_reg({}, false, {0x8B}, to, from); }
    void mov_imm(Reg r, std::uint32_t v) {
        rex(false, 0, 0, r);
        byte(0xB8u + (r & 7u));
        word32(v);
    }
    void alu(Alu a, Reg r, Mem m) { op_mem({}, false, {a.from_memory}, r, m); }
    void alu_reg(Alu a, Reg r, Reg rm) { op_reg({}, false, {a.from_memory}, r, rm); }
    // Passes the register as a direct operand, so the choice between the short and long immediate
    // is made in one place.
    void alu_imm(Alu a, Reg r, std::uint32_t v) { alu_mem_imm(a, {r, -1, 0, 0, r}, v); }
    void alu_mem_imm(Alu a, Mem m, std::uint32_t v) {
        // The short form sign-extends its byte. 0xFFFFFFFF is -1 and fits as 0xFF, while 0x80 does
        // not fit and takes four bytes.
        if (fits8(static_cast<std::int32_t>(v))) {
            op_mem({}, false, {0x83}, a.digit, m);
            byte(v & 0xFFu);
        } else {
            op_mem({}, false, {0x81}, a.digit, m);
            word32(v);
        }
    }
    void cmp8_zero(Mem m) {
        op_mem({}, false, {0x80}, kCmp.digit, m);
        byte(0);
    }
    void shift_imm(std::uint8_t digit, Reg r, unsigned n) {
        op_reg({}, false, {0xC1}, digit, r);
        byte(n & 31u);
    }
    void shift_cl(std::uint8_t digit, Reg r) { op_reg({}, false, {0xD3}, digit, r); }
    void shr64_imm(Reg r, unsigned n) {
        op_reg({}, true, {0xC1}, kShr, r);
        byte(n);
    }
    void not_(Reg r) { op_reg({}, false, {0xF7}, 2, r); }
    void test(Reg a, Reg b) { op_reg({}, false, {0x85}, b, a); }
    // Without the wide bit the sum is cut to 32 bits, which is how guest addresses wrap, and the
    // flags stay as they were.
    void lea(Reg r, Mem m) { op_mem({}, false, {0x8D}, r, m); }
    // The condition as 0 or 1 in all of r (al, cl or dl).
    void set_bool(Cond cc, Reg r) {
        // setcc writes one byte and movzx clears the rest. Clearing the register by xor between
        // the compare and the setcc would destroy the flags.
        op_reg({}, false, {0x0F, static_cast<std::uint8_t>(0x90u + cc)}, 0, r);
        op_reg({}, false, {0x0F, 0xB6}, r, r);
    }
    void cmov(Cond cc, Reg r, Mem m) {
        op_mem({}, false, {0x0F, static_cast<std::uint8_t>(0x40u + cc)}, r, m);
    }
    void cmov_reg(Cond cc, Reg r, Reg rm) {
        op_reg({}, false, {0x0F, static_cast<std::uint8_t>(0x40u + cc)}, r, rm);
    }
    void movzx8(Reg r, Mem m) { op_mem({}, false, {0x0F, 0xB6}, r, m); }
    void movzx16(Reg r, Mem m) { op_mem({}, false, {0x0F, 0xB7}, r, m); }
    void movsx8(Reg r, Mem m) { op_mem({}, false, {0x0F, 0xBE}, r, m); }
    void movsx16(Reg r, Mem m) { op_mem({}, false, {0x0F, 0xBF}, r, m); }
    void movsxd64(Reg r, Mem m) { op_mem({}, true, {0x63}, r, m); }
    void imul64(Reg r, Reg rm) { op_reg({}, true, {0x0F, 0xAF}, r, rm); }
    // Spreads eax's sign through edx, the upper half of the dividend that idiv reads.
    void cdq() { byte(0x99); }
    void idiv(Reg r) { op_reg({}, false, {0xF7}, 7, r); }
    void div(Reg r) { op_reg({}, false, {0xF7}, 6, r); }
    void ret() { byte(0xC3); }
    void push(Reg r) {
        rex(false, 0, 0, r);
        byte(0x50u + (r & 7u));
    }
    void pop(Reg r) {
        rex(false, 0, 0, r);
        byte(0x58u + (r & 7u));
    }
    void movsx8_reg(Reg r) { op_reg({}, false, {0x0F, 0xBE}, r, r); }
    void movsx16_reg(Reg r) { op_reg({}, false, {0x0F, 0xBF}, r, r); }

    // Single precision, on xmm registers by number.
    void movss_load(unsigned x, Mem m) { op_mem({0xF3}, false, {0x0F, 0x10}, x, m); }
    void movss_store(Mem m, unsigned x) { op_mem({0xF3}, false, {0x0F, 0x11}, x, m); }
    void sse(std::uint8_t opcode, unsigned x, Mem m) {
        op_mem({0xF3}, false, {0x0F, opcode}, x, m);
    }
    void ucomiss(unsigned x, Mem m) { op_mem({}, false, {0x0F, 0x2E}, x, m); }
    void ucomiss_reg(unsigned x, unsigned y) { op_reg({}, false, {0x0F, 0x2E}, x, y); }
    void cvtsi2ss(unsigned x, Mem m) { op_mem({0xF3}, false, {0x0F, 0x2A}, x, m); }

    // A jump with its 32-bit displacement left to patch; returns where the displacement is.
    std::size_t jcc(Cond cc) {
        byte(0x0F);
        byte(0x80u + cc);
        word32(0);
        // The displacement counts from the end of its four bytes, so whoever patches it stores
        // target - (position + 4).
        return here() - 4;
    }
    std::size_t jmp() {
        byte(0xE9);
        word32(0);
        return here() - 4;
    }

private:
    static bool fits8(std::int32_t v) { return v >= -128 && v <= 127; }
    void rex(bool wide, unsigned reg, unsigned index, unsigned base) {
        // W selects 64-bit operands, and R, X and B carry bit 3 of the reg, index and base
        // numbers. With none of them set the prefix is left out, which also keeps the byte
        // registers at their old meaning.
        const unsigned v = 0x40u | (wide ? 8u : 0u) | ((reg & 8u) ? 4u : 0u) |
                           ((index & 8u) ? 2u : 0u) | ((base & 8u) ? 1u : 0u);
        if (v != 0x40u) byte(v);
    }
};

constexpr std::size_t kTaken = offsetof(HostFrame, taken);
constexpr std::size_t kN = offsetof(HostFrame, n);
constexpr std::size_t kLimit = offsetof(HostFrame, limit);
constexpr std::size_t kLinks = offsetof(HostFrame, links);
constexpr std::size_t kEpoch = offsetof(HostFrame, epoch);
constexpr std::size_t kChained = offsetof(HostFrame, chained);
constexpr std::size_t kBlock = offsetof(HostFrame, block);

// The entry: the registers the caller keeps, the frame and marks, the mapped guest registers. A
// linked block is entered after it.
void prologue(Assembler& a) {
    // The exit in Compiler::run pops these in the reverse order; the two lists must change
    // together.
    for (Reg r : {rbx, rbp, r12, r13, r14, r15}) a.push(r);
    a.mov_reg64(kFrame, rdx);
    // gpr_memory is needed here, since gpr would name the host register itself and load it from
    // itself.
    for (const Mapped& m : kMapped) a.load(m.host, gpr_memory(m.guest));
}
// The prologue depends on no block, so its length is the same for each. enter_successor adds it to
// a successor's entry address, and Compiler::run gives up if the length ever differs.
const std::size_t kPrologueBytes = [] {
    Assembler a;
    prologue(a);
    return a.here();
}();
constexpr std::size_t kTarget = offsetof(HostFrame, target);
constexpr std::size_t kSkipped = offsetof(HostFrame, skipped);
constexpr std::uint8_t kAddss = 0x58, kMulss = 0x59, kSubss = 0x5C, kDivss = 0x5E, kSqrtss = 0x51;

// The register operations by the shape of their code: d from s and t (or the immediate), with
// the operation, condition (for a compare, or which source a pick or move takes) or shift.
enum class Shape : std::uint8_t {
    alu_imm,
    alu3,
    compare3,
    compare_imm,
    shift,
    shift_variable,
    conditional_move,
    pick,
};
// The shape decides which of alu, cc and shift is read; the others keep their zero defaults.
struct RegisterForm {
    HostOp op;
    Shape shape;
    Alu alu{};
    Cond cc{};
    std::uint8_t shift = 0;
};
constexpr RegisterForm kRegisterForms[] = {
    {HostOp::addiu, Shape::alu_imm, kAdd},
    {HostOp::andi, Shape::alu_imm, kAnd},
    {HostOp::ori, Shape::alu_imm, kOr},
    {HostOp::xori, Shape::alu_imm, kXor},
    {HostOp::addu, Shape::alu3, kAdd},
    {HostOp::subu, Shape::alu3, kSub},
    {HostOp::and_, Shape::alu3, kAnd},
    {HostOp::or_, Shape::alu3, kOr},
    {HostOp::xor_, Shape::alu3, kXor},
    {HostOp::slt, Shape::compare3, {}, cc_l},
    {HostOp::sltu, Shape::compare3, {}, cc_b},
    {HostOp::slti, Shape::compare_imm, {}, cc_l},
    {HostOp::sltiu, Shape::compare_imm, {}, cc_b},
    {HostOp::sll, Shape::shift, {}, {}, kShl},
    {HostOp::srl, Shape::shift, {}, {}, kShr},
    {HostOp::sra, Shape::shift, {}, {}, kSar},
    {HostOp::sllv, Shape::shift_variable, {}, {}, kShl},
    {HostOp::srlv, Shape::shift_variable, {}, {}, kShr},
    {HostOp::srav, Shape::shift_variable, {}, {}, kSar},
    {HostOp::movz, Shape::conditional_move, {}, cc_e},
    {HostOp::movn, Shape::conditional_move, {}, cc_ne},
    {HostOp::max, Shape::pick, {}, cc_l},  // t when s < t
    {HostOp::min, Shape::pick, {}, cc_g},  // t when s > t
};

// The conditional branches: what they test, the condition under which they are taken, and
// whether a likely one skips its delay slot when not.
enum class Test : std::uint8_t { registers, zero, fpu };
// taken refers to the flags test_branch leaves. For the fpu test these come from the extracted
// condition bit, so cc_e means the bit is clear, as bc1f wants.
struct BranchForm {
    HostOp op;
    Test test;
    Cond taken;
    bool likely;
};
constexpr BranchForm kBranchForms[] = {
    {HostOp::beq, Test::registers, cc_e, false}, {HostOp::bne, Test::registers, cc_ne, false},
    {HostOp::beqz, Test::zero, cc_e, false},     {HostOp::bnez, Test::zero, cc_ne, false},
    {HostOp::blez, Test::zero, cc_le, false},    {HostOp::bgtz, Test::zero, cc_g, false},
    {HostOp::bltz, Test::zero, cc_l, false},     {HostOp::bgez, Test::zero, cc_ge, false},
    {HostOp::bc1f, Test::fpu, cc_e, false},      {HostOp::bc1t, Test::fpu, cc_ne, false},
    {HostOp::beql, Test::registers, cc_e, true}, {HostOp::bnel, Test::registers, cc_ne, true},
    {HostOp::blezl, Test::zero, cc_le, true},    {HostOp::bgtzl, Test::zero, cc_g, true},
    {HostOp::bltzl, Test::zero, cc_l, true},     {HostOp::bgezl, Test::zero, cc_ge, true},
    {HostOp::bc1fl, Test::fpu, cc_e, true},      {HostOp::bc1tl, Test::fpu, cc_ne, true},
};
// Null for anything but a conditional branch; the unconditional jumps are is_jump's.
const BranchForm* branch_form(HostOp kind) {
    for (const BranchForm& f : kBranchForms)
        if (f.op == kind) return &f;
    return nullptr;
}
// Flips bit 0 of the code: cc_l (12) becomes cc_ge (13) and cc_e (4) becomes cc_ne (5).
constexpr Cond invert(Cond cc) { return static_cast<Cond>(cc ^ 1u); }
bool is_jump(HostOp kind) {
    return kind == HostOp::j || kind == HostOp::jal || kind == HostOp::jr || kind == HostOp::jalr;
}

// Compiles one block, once: run moves the assembler's bytes out at the end. Jumps whose target
// isn't known yet are recorded as fixups and patched after the last byte is emitted. The block's
// address is written into the code, so the Block must stay where it is for as long as its code can
// run.
class Compiler {
public:
    Compiler(const Block& block, const BlockOp* ops, const HostOp* kinds, std::size_t count)
        : block(block),
          ops(ops),
          kinds(kinds),
          count(count),
          block_end(block.end),
          starts(count, 0),
          bails(count, 0) {}

    // The code, or nothing when it came out other than it must.
    std::vector<std::uint8_t> run() {
        prologue(a);
        // An empty result makes install return an empty HostCode, so the block simply has no host
        // code.
        if (a.here() != kPrologueBytes) return {};
        for (std::size_t k = 0; k < count; ++k) {
            starts[k] = a.here();
            const BranchForm* f = branch_form(kinds[k]);
            // Applies when the branch, its delay slot and the end are the last three ops.
            // split_branch emits all three, hence the break.
            if (f != nullptr && !f->likely && k + 3 == count && kinds[k + 2] == HostOp::end &&
                ops[k + 1].slot == 1) {
                split_branch(k, *f);
                break;
            }
            // An op that emit refuses becomes an unconditional exit with its own number. The ops
            // before it still run as host code and the runner goes on from there.
            if (!emit(k, ops[k], kinds[k])) bail_to(k, a.jmp());
        }
        // Must come before the stubs are written, because folding an alias can give an op its
        // first way out.
        for (const Alias& alias : aliases) fold_alias(alias);
        // The ways out, after the straight line: each op's number, then the likely one's mark,
        // then the block they leave in.
        for (std::size_t k = 0; k < count; ++k) {
            if (bails[k] == 0) continue;
            // The entry changes its meaning here, from a mark that an exit is needed to the offset
            // of the stub that serves it.
            bails[k] = a.here();
            a.mov_imm(rax, static_cast<std::uint32_t>(k));
            fixups.push_back({a.jmp(), To::leave, 0});
        }
        const std::size_t not_taken = a.here();
        // Runs on into the common exit below, so no jump is needed.
        a.mov_imm(rax, kHostLikelyNotTaken);
        const std::size_t leave = a.here();
        // After linked jumps the block that leaves may not be the one the runner entered. The
        // frame tells it whose op number eax holds, so the exit uses rcx and leaves eax alone.
        a.mov_imm64(rcx, reinterpret_cast<std::uintptr_t>(&block));
        a.store64(frame_word(kBlock), rcx);
        // Brings the context's registers up to date before the runner reads them.
        for (const Mapped& m : kMapped) a.store(gpr_memory(m.guest), m.host);
        for (Reg r : {r15, r14, r13, r12, rbp, rbx}) a.pop(r);
        a.ret();
        for (const Fixup& f : fixups) {
            std::size_t to = 0;
            switch (f.to) {
            case To::op: to = starts[f.index]; break;
            case To::at: to = f.index; break;
            case To::bail: to = bails[f.index]; break;
            case To::likely_not_taken: to = not_taken; break;
            case To::leave: to = leave; break;
            }
            // A backward jump wraps to a negative displacement: to 10 from a displacement at 20
            // gives 10 - 24, which is -14 in 32 bits.
            a.patch32(f.at, static_cast<std::uint32_t>(to - (f.at + 4)));
        }
        return std::move(a.out);
    }

private:
    enum class To : std::uint8_t { op, bail, likely_not_taken, leave, at };
    // An access whose address may be an alias of RAM, checked again out of line.
    struct Alias {
        std::size_t jump;    // the displacement of the jump there
        std::size_t resume;  // where the access goes on
        std::size_t k;
        const BlockOp* op;
        std::size_t limit;
    };

    // The distance of a member from the start of this block. It serves as the displacement for a
    // successor too, as all Blocks have the same layout.
    std::int32_t field(const void* member) const {
        return static_cast<std::int32_t>(static_cast<const std::uint8_t*>(member) -
                                         reinterpret_cast<const std::uint8_t*>(&block));
    }
    // A block whose last branch is conditional, in its delay slot and at its end: each way
    // has its own copy of the slot and an end that knows its successor.
    void split_branch(std::size_t k, const BranchForm& f) {
        // The test and the jump come before either copy of the delay slot, which may change the
        // registers tested.
        const Cond taken = test_branch(f, ops[k]);
        const std::size_t not_taken = a.jcc(invert(taken));
        // The frame gets the outcome even though this path knows it, because the slot or the end
        // may still leave for the runner, which then needs taken and target.
        a.store_imm(frame_word(kTaken), 1);
        branch_to(ops[k].imm);
        starts[k + 1] = a.here();
        // Both copies of the slot share the stub of op k + 1. The frame tells the runner which way
        // the branch went.
        if (!emit(k + 1, ops[k + 1], kinds[k + 1])) bail_to(k + 1, a.jmp());
        starts[k + 2] = a.here();
        end_at(k + 2, 1, ops[k].imm);
        a.patch32(not_taken, static_cast<std::uint32_t>(a.here() - (not_taken + 4)));
        a.store_imm(frame_word(kTaken), 0);
        if (!emit(k + 1, ops[k + 1], kinds[k + 1])) bail_to(k + 1, a.jmp());
        end_at(k + 2, 0, block_end);
    }
    Cond test_branch(const BranchForm& f, const BlockOp& op) {
        switch (f.test) {
        case Test::registers:
            // The flags set here have to last until the caller's jcc or setcc, so nothing that
            // changes flags may be emitted between them.
            a.load(rax, gpr(op.s));
            a.alu(kCmp, rax, gpr(op.t));
            break;
        case Test::zero: compare_zero(op.s); break;
        case Test::fpu:
            fpu_condition_bit();
            a.test(rax, rax);
            break;
        }
        return f.taken;
    }
    // The block's end: on into the remembered successor when the runner would go there
    // straight, else back to the runner at the end operation. Where the code knows when it is
    // made whether the last branch was taken, it knows the successor's slot, and its pc unless
    // a register jump (the frame's target) leads on.
    void end(std::size_t k) {
        // The successor's slot: 0 for running on to the block's end, 1 for a taken branch, -1 when
        // it is known only at run time. The last branch or jump before k decides.
        int which = 0;
        std::optional<std::uint32_t> pc = block_end;
        for (std::size_t i = 0; i < k; ++i) {
            const BranchForm* f = branch_form(kinds[i]);
            if (kinds[i] == HostOp::unless_taken) {
                // Code after this op runs with taken cleared, either because the branch wasn't
                // taken or because the op cleared it itself, so the block's end follows again.
                which = 0, pc = block_end;
            } else if (f != nullptr && !f->likely) {
                which = -1;
            } else if (f != nullptr || is_jump(kinds[i])) {
                // Code behind a likely branch is reached only when it was taken, and a jump is
                // taken anyway. The pc of a register jump stays open and is read from the frame's
                // target at run time.
                which = 1;
                pc = kinds[i] == HostOp::jr || kinds[i] == HostOp::jalr
                         ? std::nullopt
                         : std::optional<std::uint32_t>(ops[i].imm);
            }
        }
        if (which < 0)
            end_dynamic(k);
        else
            end_at(k, which, pc);
    }
    void end_at(std::size_t k, int which, std::optional<std::uint32_t> pc) {
        const std::int32_t next_start = field(&block.next_start[0]), next = field(&block.next[0]);
        a.mov_imm64(rcx, reinterpret_cast<std::uintptr_t>(&block));
        // The remembered successors count only while the block's next_generation equals the
        // frame's links, so this is checked before either pointer is used.
        a.load64(rdx, {rcx, -1, field(&block.next_generation)});
        a.alu64(kCmp, rdx, frame_word(kLinks));
        bail_to(k, a.jcc(cc_ne));
        if (!pc) a.load(rax, frame_word(kTarget));
        // Either remembered successor that begins at pc: a return keeps its last two targets.
        const auto compare_start = [&](int slot) {
            const Mem start{rcx, -1, next_start + 4 * slot};
            if (pc)
                a.alu_mem_imm(kCmp, start, *pc);
            else
                a.alu(kCmp, rax, start);
        };
        // The expected slot is tried first and the other one second. With which = 1, next_start[1]
        // is compared and then next_start[0].
        compare_start(which);
        const std::size_t other = a.jcc(cc_ne);
        a.load64(rdx, {rcx, -1, next + 8 * which});
        const std::size_t have = a.jmp();
        a.patch32(other, static_cast<std::uint32_t>(a.here() - (other + 4)));
        compare_start(1 - which);
        const std::size_t neither = a.jcc(cc_ne);
        a.load64(rdx, {rcx, -1, next + 8 * (1 - which)});
        a.patch32(have, static_cast<std::uint32_t>(a.here() - (have + 4)));
        enter_successor(k);
        a.patch32(neither, static_cast<std::uint32_t>(a.here() - (neither + 4)));
        // At this point rcx still holds the block and eax the target, which further_target
        // expects.
        if (!pc && block.indirect)
            further_target(k);
        else
            bail_to(k, a.jmp());
    }
    // The indirect jump's target (in eax) among the further places it went to, the table in rcx
    // (from the block in rcx).
    void further_target(std::size_t k) {
        // The table pointer is null when the block has no table, and then the runner takes over.
        a.load64(rcx, {rcx, -1, field(&block.targets)});
        a.test64(rcx, rcx);
        bail_to(k, a.jcc(cc_e));
        // The entry's offset in the table, straight from the target: its slot times 16.
        using Entry = IndirectTargets::Entry;
        static_assert(sizeof(Entry) == 16 && offsetof(IndirectTargets, entries) == 0);
        constexpr auto emitted = [](std::uint32_t pc) {
            return ((pc << 2) & ((IndirectTargets::kSlots - 1) << 4)) / sizeof(Entry);
        };
        static_assert(IndirectTargets::slot_of(0x0880ABCCu) == emitted(0x0880ABCCu) &&
                          IndirectTargets::slot_of(0x09F3F7F4u) == emitted(0x09F3F7F4u),
                      "the code computes the table's slot as IndirectTargets does");
        a.mov_reg(rdx, rax);
        // Shifting left by 2 is dividing by the 4-byte instruction size and multiplying by the
        // 16-byte entry in one step. For 0x0880ABCC, pc >> 2 ends in hex digit 3 and pc << 2 ends
        // in 0x30, which is 3 times 16. The mask then drops the bits beyond the table.
        a.shift_imm(kShl, rdx, 2);
        a.alu_imm(kAnd, rdx, (IndirectTargets::kSlots - 1) << 4);
        // Several targets can share a slot, so the entry counts only if its start is this very pc.
        a.alu(kCmp, rax, {rcx, rdx, static_cast<std::int32_t>(offsetof(Entry, start))});
        bail_to(k, a.jcc(cc_ne));
        a.load64(rdx, {rcx, rdx, static_cast<std::int32_t>(offsetof(Entry, block))});
        enter_successor(k);
    }
    // The successor in rdx, when the runner would enter it straight.
    void enter_successor(std::size_t k) {
        a.test64(rdx, rdx);  // none in a slot never filled
        bail_to(k, a.jcc(cc_e));
        a.load64(rcx, frame_word(kEpoch));
        // The successor's checked_run must equal the frame's epoch; otherwise the runner has to
        // look at the block first.
        a.alu64(kCmp, rcx, {rdx, -1, field(&block.checked_run)});
        bail_to(k, a.jcc(cc_ne));
        // n after this block, and the successor's need against the budget.
        a.load64(rcx, frame_word(kN));
        // rcx becomes the instruction count after this block, less any delay slot that was stepped
        // over. The frame is not written yet.
        a.add64_imm32(rcx, block.instructions);
        if (block.skips) {
            a.load(rax, frame_word(kSkipped));
            a.alu64_reg(kSub, rcx, rax);
        }
        a.load(rax, {rdx, -1, field(&block.budget_need)});
        a.alu64_reg(kAdd, rax, rcx);
        a.alu64(kCmp, rax, frame_word(kLimit));
        // Leaves if n plus the successor's need exceeds the limit. With n 990, 8 instructions, 1
        // skipped and a limit of 1000, rcx is 997: a need of 3 goes on and a need of 5 leaves.
        bail_to(k, a.jcc(cc_a));
        a.load64(rax, {rdx, -1, field(&block.host_entry)});
        a.test64(rax, rax);
        bail_to(k, a.jcc(cc_e));
        // The frame changes only from here on, after the last check. A way out taken above finds
        // it as it was at the block's end, so the runner can do the whole end itself without
        // counting twice.
        a.store64(frame_word(kN), rcx);
        a.add64_mem_imm(frame_word(kChained), 1);
        // The next block starts with a clean taken and skipped, as its own end reads them.
        a.store_imm(frame_word(kTaken), 0);
        if (block.skips) a.store_imm(frame_word(kSkipped), 0);
        // The prologue must be stepped over. Running it again would push the saved registers a
        // second time and reload the mapped ones from old values in the context.
        a.add64_imm(rax, kPrologueBytes);
        a.jmp_reg(rax);
    }
    void end_dynamic(std::size_t k) {
        const std::int32_t next_start = field(&block.next_start[0]), next = field(&block.next[0]);
        const std::int32_t generation = field(&block.next_generation);
        // Used as an index below, so taken has to be exactly 0 or 1, which store_flag and the
        // immediate stores see to.
        a.load(rax, frame_word(kTaken));  // which successor
        a.mov_imm(rcx, block_end);
        a.test(rax, rax);
        // Starts from the block's end and replaces it by the frame's target if the branch was
        // taken.
        a.cmov(cc_ne, rcx, frame_word(kTarget));  // pc
        a.mov_imm64(rdx, reinterpret_cast<std::uintptr_t>(&block));
        // Either remembered successor that begins at pc: a return keeps its last two targets.
        a.alu(kCmp, rcx, {rdx, rax, next_start, 2});
        const std::size_t found = a.jcc(cc_e);
        // Turns slot 0 into 1 and 1 into 0, so that after either match rax names the slot whose
        // block pointer is loaded below.
        a.alu_imm(kXor, rax, 1);
        a.alu(kCmp, rcx, {rdx, rax, next_start, 2});
        bail_to(k, a.jcc(cc_ne));
        a.patch32(found, static_cast<std::uint32_t>(a.here() - (found + 4)));
        a.load64(rcx, {rdx, -1, generation});
        a.alu64(kCmp, rcx, frame_word(kLinks));
        bail_to(k, a.jcc(cc_ne));
        a.load64(rdx, {rdx, rax, next, 3});
        enter_successor(k);
    }
    // at is the position of a displacement. index is an op number for To::op and To::bail, a code
    // offset for To::at, and unused for the other two.
    struct Fixup {
        std::size_t at;
        To to;
        std::size_t index;
    };

    void bail_to(std::size_t k, std::size_t at) {
        // Any nonzero value will do as the mark. A real stub never has offset 0, since the
        // prologue stands there.
        bails[k] = 1;
        fixups.push_back({at, To::bail, k});
    }
    void write_gpr(unsigned d, Reg r) {
        // Guest register 0 reads as zero, so a result meant for it is dropped.
        if (d != 0) a.store(gpr(d), r);
    }
    // ecx = the RAM offset of gpr[s] + imm, leaving for the runner unless `limit` covers it.
    // The address as user code gives it (no alias bits) takes one instruction; an alias is
    // folded out of line.
    void ram_offset(std::size_t k, const BlockOp& op, std::size_t limit) {
        // Adding the immediate and taking off the RAM base is one lea, with 32-bit wrapping. An
        // address 4 below the base becomes 0xFFFFFFFC, so one unsigned compare with the limit
        // catches addresses on both sides of RAM.
        const auto disp = static_cast<std::int32_t>(op.imm - GuestMemory::kRamBase);
        const Mem base = gpr(op.s);
        if (base.direct >= 0) {
            a.lea(rcx, {static_cast<Reg>(base.direct), -1, disp});
        } else {
            a.load(rcx, base);
            a.lea(rcx, {rcx, -1, disp});
        }
        a.alu(kCmp, rcx, frame_word(limit));
        const std::size_t jump = a.jcc(cc_a);
        // Remembers where the access goes on. fold_alias comes back there with the folded offset
        // in ecx.
        aliases.push_back({jump, a.here(), k, &op, limit});
    }
    void fold_alias(const Alias& alias) {
        a.patch32(alias.jump, static_cast<std::uint32_t>(a.here() - (alias.jump + 4)));
        // Starts again from the guest register, which is still unchanged because the jump here
        // happens before the access writes anything.
        a.load(rcx, gpr(alias.op->s));
        if (alias.op->imm != 0) a.alu_imm(kAdd, rcx, alias.op->imm);
        // Keeps the low 29 bits: 0x48804000 becomes 0x08804000. If the offset is still beyond the
        // limit after this, the runner gets the op.
        a.alu_imm(kAnd, rcx, 0x1FFFFFFFu);
        a.alu_imm(kSub, rcx, GuestMemory::kRamBase);
        a.alu(kCmp, rcx, frame_word(alias.limit));
        bail_to(alias.k, a.jcc(cc_a));
        fixups.push_back({a.jmp(), To::at, alias.resume});
    }
    // A store of `bytes` at the offset in ecx goes to the runner when it touches a code line.
    // A wider store looks at its line and the next one in one compare, so that one beside code
    // takes the runner's path too (which looks exactly).
    void check_code_lines(std::size_t k, unsigned bytes) {
        // code_lines has one byte per line of RAM, nonzero for a line the runner must handle. The
        // check comes before the write and leaves ecx alone, since the store still needs the
        // offset.
        a.load64(rdx, frame_word(offsetof(HostFrame, code_lines)));
        a.mov_reg(rax, rcx);
        a.shift_imm(kShr, rax, GuestMemory::kCodeLineShift);
        a.cmp8_zero({rdx, rax, 0});
        bail_to(k, a.jcc(cc_ne));
        if (bytes > 1) {
            // Takes the line of the store's last byte, which differs from the first one's only
            // when the store crosses the end of a line.
            a.lea(rax, {rcx, -1, static_cast<std::int32_t>(bytes - 1)});
            a.shift_imm(kShr, rax, GuestMemory::kCodeLineShift);
            a.cmp8_zero({rdx, rax, 0});
            bail_to(k, a.jcc(cc_ne));
        }
    }
    void store_flag(Cond cc) {
        a.set_bool(cc, rax);
        a.store(frame_word(kTaken), rax);
    }
    void branch_to(std::uint32_t target) { a.store_imm(frame_word(kTarget), target); }
    void compare_zero(unsigned s) { a.alu_mem_imm(kCmp, gpr(s), 0); }
    void fpu_condition_bit() {
        a.load(rax, context_word(offsetof(AllegrexContext, fcr31)));
        // Bit 23 is the condition flag that c.cond.s sets.
        a.shift_imm(kShr, rax, 23);
        a.alu_imm(kAnd, rax, 1);
    }
    // A likely branch leaves at once when the condition (cc, true to leave) holds.
    void likely_leaves(Cond leave, std::uint32_t target) {
        // Jumps before the frame is touched. The stub gives the runner kHostLikelyNotTaken instead
        // of an op number; on the taken path the code runs on into the delay slot.
        fixups.push_back({a.jcc(leave), To::likely_not_taken, 0});
        a.store_imm(frame_word(kTaken), 1);
        branch_to(target);
    }
    void alu3(const BlockOp& op, Alu alu) {
        // The work is done in eax and written back last, so d may be the same register as s or t.
        // A subu with d equal to t would otherwise lose t before using it.
        a.load(rax, gpr(op.s));
        a.alu(alu, rax, gpr(op.t));
        write_gpr(op.d, rax);
    }
    void alu_imm(const BlockOp& op, Alu alu) {
        a.load(rax, gpr(op.s));
        a.alu_imm(alu, rax, op.imm);
        write_gpr(op.d, rax);
    }
    void compare3(const BlockOp& op, Cond cc) {
        a.load(rax, gpr(op.s));
        // The same compare serves signed and unsigned: 0xFFFFFFFF against 1 is less under cc_l,
        // where it is -1, and not less under cc_b.
        a.alu(kCmp, rax, gpr(op.t));
        a.set_bool(cc, rax);
        write_gpr(op.d, rax);
    }
    void compare_imm(const BlockOp& op, Cond cc) {
        a.load(rax, gpr(op.s));
        a.alu_imm(kCmp, rax, op.imm);
        a.set_bool(cc, rax);
        write_gpr(op.d, rax);
    }
    void shift(const BlockOp& op, std::uint8_t digit) {
        a.load(rax, gpr(op.t));
        if ((op.sa & 31u) != 0) a.shift_imm(digit, rax, op.sa);
        write_gpr(op.d, rax);
    }
    void shift_variable(const BlockOp& op, std::uint8_t digit) {
        // The processor takes the low five bits of cl as the count of a 32-bit shift, just as the
        // guest instruction does with s, so no mask is needed.
        a.load(rcx, gpr(op.s));
        a.load(rax, gpr(op.t));
        a.shift_cl(digit, rax);
        write_gpr(op.d, rax);
    }
    void conditional_move(const BlockOp& op, Cond cc) {
        // d's old value is loaded first, because it has to survive when the condition on t fails.
        a.load(rcx, gpr(op.d));
        a.load(rax, gpr(op.t));
        a.test(rax, rax);
        a.cmov(cc, rcx, gpr(op.s));
        write_gpr(op.d, rcx);
    }
    void pick(const BlockOp& op, Cond take_t) {
        a.load(rax, gpr(op.s));
        a.load(rdx, gpr(op.t));
        a.alu_reg(kCmp, rax, rdx);
        // For max with s = 3 and t = 7, s < t holds and t replaces s; for equal values s stays,
        // which is the same number.
        a.cmov_reg(take_t, rax, rdx);
        write_gpr(op.d, rax);
    }
    void multiply(const BlockOp& op, bool is_signed) {
        if (is_signed) {
            // Widening both factors by their sign makes the low 64 bits of the product exact; the
            // unsigned loads clear the upper halves instead. For 0xFFFFFFFF times 2, mult gives hi
            // 0xFFFFFFFF and multu gives hi 1, both with lo 0xFFFFFFFE.
            a.movsxd64(rax, gpr(op.s));
            a.movsxd64(rcx, gpr(op.t));
        } else {
            a.load(rax, gpr(op.s));
            a.load(rcx, gpr(op.t));
        }
        a.imul64(rax, rcx);
        a.store(context_word(offsetof(AllegrexContext, lo)), rax);
        a.shr64_imm(rax, 32);
        a.store(context_word(offsetof(AllegrexContext, hi)), rax);
    }
    // Division by zero and the one signed overflow have the console's own results: the runner's.
    void divide(std::size_t k, const BlockOp& op, bool is_signed) {
        a.load(rcx, gpr(op.t));
        a.test(rcx, rcx);
        // The processor raises a divide fault for a zero divisor, and for 0x80000000 / -1 in the
        // signed form, so both must leave before the division.
        bail_to(k, a.jcc(cc_e));
        a.load(rax, gpr(op.s));
        if (is_signed) {
            a.alu_imm(kCmp, rcx, 0xFFFFFFFFu);
            const std::size_t skip = a.jcc(cc_ne);
            a.alu_imm(kCmp, rax, 0x80000000u);
            bail_to(k, a.jcc(cc_e));
            a.patch32(skip, static_cast<std::uint32_t>(a.here() - (skip + 4)));
            a.cdq();
            a.idiv(rcx);
        } else {
            // The dividend is edx:eax, so its upper half has to be zero for an unsigned division.
            a.alu_reg(kXor, rdx, rdx);
            a.div(rcx);
        }
        // The quotient goes to lo and the remainder to hi: -7 / 2 gives -3 and -1.
        a.store(context_word(offsetof(AllegrexContext, lo)), rax);
        a.store(context_word(offsetof(AllegrexContext, hi)), rdx);
    }
    // A NaN result takes the runner's path, which gives the console's NaN and raises invalid
    // for a quiet NaN operand as the console does.
    void float_op(std::size_t k, const BlockOp& op, std::uint8_t opcode) {
        // In the float ops d and t are the sources and sa is the destination. Rounding and
        // flushing follow the host's current mode, which is the guest's inside a GuestFpuMode.
        a.movss_load(0, fpr(op.d));
        a.sse(opcode, 0, fpr(op.t));
        // A value compared with itself is unordered only if it is a NaN, and that sets the parity
        // flag. The destination isn't written yet, so the runner can repeat the op from the same
        // inputs.
        a.ucomiss_reg(0, 0);
        bail_to(k, a.jcc(cc_p));
        a.movss_store(fpr(op.sa), 0);
    }
    void load(std::size_t k, const BlockOp& op, std::size_t limit,
              void (Assembler::*read)(Reg, Mem), bool to_fpr) {
        // Leaves the offset in ecx, or has left for the runner. read then sets both the width and
        // the sign or zero extension.
        ram_offset(k, op, limit);
        (a.*read)(rax, kRamAt);
        if (to_fpr)
            a.store(fpr(op.t), rax);
        else
            write_gpr(op.d, rax);
    }
    void store(std::size_t k, const BlockOp& op, unsigned bytes, bool from_fpr) {
        const std::size_t limit = bytes == 4   ? offsetof(HostFrame, limit32)
                                  : bytes == 2 ? offsetof(HostFrame, limit16)
                                               : offsetof(HostFrame, limit8);
        ram_offset(k, op, limit);
        check_code_lines(k, bytes);
        // Loaded after check_code_lines, which uses rdx itself. The byte store also needs the
        // value in a register such as dl that has a plain byte name.
        a.load(rdx, from_fpr ? fpr(op.t) : gpr(op.t));
        if (bytes == 4) a.store(kRamAt, rdx);
        if (bytes == 2) a.store16(kRamAt, rdx);
        if (bytes == 1) a.store8(kRamAt, rdx);
    }

    void register_form(const BlockOp& op, const RegisterForm& f) {
        switch (f.shape) {
        case Shape::alu_imm: alu_imm(op, f.alu); return;
        case Shape::alu3: alu3(op, f.alu); return;
        case Shape::compare3: compare3(op, f.cc); return;
        case Shape::compare_imm: compare_imm(op, f.cc); return;
        case Shape::shift: shift(op, f.shift); return;
        case Shape::shift_variable: shift_variable(op, f.shift); return;
        case Shape::conditional_move: conditional_move(op, f.cc); return;
        case Shape::pick: pick(op, f.cc); return;
        }
    }

    // False when the op is left to the runner.
    bool emit(std::size_t k, const BlockOp& op, HostOp kind) {
        for (const RegisterForm& f : kRegisterForms)
            if (f.op == kind) {
                // These ops have no way out, so the op number isn't passed on.
                register_form(op, f);
                return true;
            }
        if (const BranchForm* f = branch_form(kind)) {
            const Cond taken = test_branch(*f, op);
            if (f->likely) {
                likely_leaves(invert(taken), op.imm);
            } else {
                // The outcome is stored before the delay slot's code, so the slot may change the
                // tested registers without changing the branch.
                store_flag(taken);
                branch_to(op.imm);
            }
            return true;
        }
        constexpr std::size_t l8 = offsetof(HostFrame, limit8), l16 = offsetof(HostFrame, limit16),
                              l32 = offsetof(HostFrame, limit32);
        const unsigned fs = (op.word >> 11) & 31u, ft = (op.word >> 16) & 31u;
        switch (kind) {
        case HostOp::none: return false;
        default: break;  // the register forms, done above
        case HostOp::nop: return true;
        case HostOp::end: end(k); return true;
        case HostOp::li:
            if (op.d != 0) a.store_imm(gpr(op.d), op.imm);
            return true;
        case HostOp::move:
            a.load(rax, gpr(op.s));
            write_gpr(op.d, rax);
            return true;
        case HostOp::nor:
            a.load(rax, gpr(op.s));
            a.alu(kOr, rax, gpr(op.t));
            a.not_(rax);
            write_gpr(op.d, rax);
            return true;
        case HostOp::seb:
            a.load(rax, gpr(op.t));
            a.movsx8_reg(rax);
            write_gpr(op.d, rax);
            return true;
        case HostOp::seh:
            a.load(rax, gpr(op.t));
            a.movsx16_reg(rax);
            write_gpr(op.d, rax);
            return true;
        case HostOp::ext:
            a.load(rax, gpr(op.s));
            if ((op.sa & 31u) != 0) a.shift_imm(kShr, rax, op.sa);
            // imm is the mask applied after the shift: 0x12345678 with sa 8 and a mask of 0xFF
            // gives 0x56.
            a.alu_imm(kAnd, rax, op.imm);
            write_gpr(op.d, rax);
            return true;
        case HostOp::lw: load(k, op, l32, &Assembler::load, false); return true;
        case HostOp::lh: load(k, op, l16, &Assembler::movsx16, false); return true;
        case HostOp::lhu: load(k, op, l16, &Assembler::movzx16, false); return true;
        case HostOp::lb: load(k, op, l8, &Assembler::movsx8, false); return true;
        case HostOp::lbu: load(k, op, l8, &Assembler::movzx8, false); return true;
        // The integer load copies the bits as they are, so a NaN arrives unchanged.
        case HostOp::lwc1: load(k, op, l32, &Assembler::load, true); return true;
        case HostOp::sw: store(k, op, 4, false); return true;
        case HostOp::sh: store(k, op, 2, false); return true;
        case HostOp::sb: store(k, op, 1, false); return true;
        case HostOp::swc1: store(k, op, 4, true); return true;
        case HostOp::mfhi:
            a.load(rax, context_word(offsetof(AllegrexContext, hi)));
            write_gpr(op.d, rax);
            return true;
        case HostOp::mflo:
            a.load(rax, context_word(offsetof(AllegrexContext, lo)));
            write_gpr(op.d, rax);
            return true;
        case HostOp::mult: multiply(op, true); return true;
        case HostOp::multu: multiply(op, false); return true;
        case HostOp::div: divide(k, op, true); return true;
        case HostOp::divu: divide(k, op, false); return true;
        case HostOp::add_s: float_op(k, op, kAddss); return true;
        case HostOp::mul_s: float_op(k, op, kMulss); return true;
        case HostOp::sub_s: float_op(k, op, kSubss); return true;
        case HostOp::div_s: float_op(k, op, kDivss); return true;
        case HostOp::sqrt_s:
            // No NaN test here: as in execute_fpu_sqrt_s, the host's result is stored as it comes.
            a.sse(kSqrtss, 0, fpr(op.d));
            a.movss_store(fpr(op.sa), 0);
            return true;
        case HostOp::cvt_s_w:
            a.cvtsi2ss(0, fpr(op.d));
            a.movss_store(fpr(op.sa), 0);
            return true;
        case HostOp::mov_s:
        case HostOp::neg_s:
        case HostOp::abs_s:
            // Done on the integer bits, so only the sign can change and no floating-point
            // exception is raised.
            a.load(rax, fpr(op.d));
            if (kind == HostOp::neg_s) a.alu_imm(kXor, rax, kFloatSignBit);
            if (kind == HostOp::abs_s) a.alu_imm(kAnd, rax, ~kFloatSignBit);
            a.store(fpr(op.sa), rax);
            return true;
        case HostOp::c_cond_s: {
            // Unordered operands take the runner's path.
            const unsigned condition = op.word & 6u;
            a.movss_load(0, fpr(fs));
            a.ucomiss(0, fpr(ft));
            bail_to(k, a.jcc(cc_p));
            if (condition == 0)
                a.alu_reg(kXor, rax, rax);
            else
                a.set_bool(condition == 2 ? cc_e : condition == 4 ? cc_b : cc_be, rax);
            // Moves the 0 or 1 to the condition bit's place, to be merged into fcr31 with its
            // other bits kept.
            a.shift_imm(kShl, rax, 23);
            a.load(rcx, context_word(offsetof(AllegrexContext, fcr31)));
            a.alu_imm(kAnd, rcx, ~AllegrexContext::kFpuConditionBit);
            a.alu_reg(kOr, rcx, rax);
            a.store(context_word(offsetof(AllegrexContext, fcr31)), rcx);
            return true;
        }
        case HostOp::mtc1:
            a.load(rax, gpr(ft));
            a.store(fpr(fs), rax);
            return true;
        case HostOp::mfc1:
            a.load(rax, fpr(fs));
            write_gpr(ft, rax);
            return true;

        case HostOp::j:
        case HostOp::jal:
            a.store_imm(frame_word(kTaken), 1);
            branch_to(op.imm);
            // The return address is the block's end, which is right when the block ends just
            // behind the jump's delay slot.
            if (kind == HostOp::jal) a.store_imm(gpr(AllegrexContext::kRa), block_end);
            return true;
        case HostOp::jr:
        case HostOp::jalr:
            // The target is read before the link is written, so a jalr that uses one register for
            // both goes to the old value.
            a.load(rax, gpr(op.s));
            a.store(frame_word(kTarget), rax);
            a.store_imm(frame_word(kTaken), 1);
            if (kind == HostOp::jalr && op.d != 0) a.store_imm(gpr(op.d), block_end);
            return true;
        case HostOp::unless_taken: {
            // The branch before the delay slot was taken: step over the one instruction.
            if (k + 2 >= count) return false;
            a.load(rax, frame_word(kTaken));
            a.test(rax, rax);
            fixups.push_back({a.jcc(cc_e), To::op, k + 1});
            // Counted so that enter_successor can take the instruction that didn't run off the
            // block's count.
            a.alu_mem_imm(kAdd, frame_word(kSkipped), 1);
            a.store_imm(frame_word(kTaken), 0);
            fixups.push_back({a.jmp(), To::op, k + 2});
            return true;
        }
        }
        return false;
    }

    const Block& block;
    const BlockOp* ops;
    const HostOp* kinds;
    std::size_t count;
    std::uint32_t block_end;
    Assembler a;
    // Code offset of each op, for jumps within the block. When split_branch emits the delay slot
    // twice, it is the taken copy's.
    std::vector<std::size_t> starts;
    std::vector<std::size_t> bails;  // nonzero once an op has a way out, then its stub
    std::vector<Fixup> fixups;
    std::vector<Alias> aliases;
};

// Size of one allocation and also the largest code a single block may have.
constexpr std::size_t kChunkBytes = 256 * 1024;

}  // namespace

struct HostCodeArena::Chunk {
    explicit Chunk(varnel::platform::ExecutablePages pages) : pages(std::move(pages)) {}
    varnel::platform::ExecutablePages pages;
    // Where the next code goes, rounded up to 16: 37 bytes of code move it from 0 to 48.
    std::size_t used = 0;
    // Number of HostCode objects that still point into this chunk.
    std::size_t live = 0;
};

// The source is left empty, so the chunk is released once, by the new owner.
HostCode::HostCode(HostCode&& other) noexcept
    : arena(std::exchange(other.arena, nullptr)),
      chunk(std::exchange(other.chunk, nullptr)),
      code(std::exchange(other.code, nullptr)) {}

HostCode& HostCode::operator=(HostCode&& other) noexcept {
    // Without this test a self-move would release the code that is to be kept.
    if (this != &other) {
        reset();
        arena = std::exchange(other.arena, nullptr);
        chunk = std::exchange(other.chunk, nullptr);
        code = std::exchange(other.code, nullptr);
    }
    return *this;
}

HostCode::~HostCode() { reset(); }

void HostCode::reset() noexcept {
    // The arena has to outlive its HostCodes, because they release their chunk through this
    // pointer. Calling reset again does nothing, as the pointer is null by then.
    if (arena != nullptr) arena->release(chunk);
    arena = nullptr;
    chunk = nullptr;
    code = nullptr;
}

bool HostCodeArena::supported() noexcept { return kSupported; }

// Defined here because Chunk is complete only in this source file, and destroying the list of
// chunks needs the complete type.
HostCodeArena::HostCodeArena() = default;
HostCodeArena::~HostCodeArena() = default;

HostCode HostCodeArena::compile(const Block& block, const BlockOp* ops, const HostOp* kinds,
                                std::size_t count) {
    // Code whose first op belongs to the runner would leave at once, so none is made. The caller
    // gets an empty HostCode in each of these cases.
    if (!kSupported || count == 0 || kinds[0] == HostOp::none) return {};
    return install(Compiler(block, ops, kinds, count).run());
}

HostCode HostCodeArena::install(const std::vector<std::uint8_t>& code) {
    if (code.empty() || code.size() > kChunkBytes) return {};
    // Space is only ever taken from the open chunk. What is left at its end when a block doesn't
    // fit stays unused.
    if (open == nullptr || open->used + code.size() > open->pages.size()) {
        std::optional<varnel::platform::ExecutablePages> pages =
            varnel::platform::ExecutablePages::allocate(kChunkBytes);
        // Asking for execution before anything is stored finds a system that refuses it while the
        // failure can still be a plain empty result.
        if (!pages || !pages->make_executable()) return {};
        auto chunk = std::make_unique<Chunk>(std::move(*pages));
        Chunk* const previous = open;
        open = chunk.get();
        chunks.push_back(std::move(chunk));
        // A chunk that filled up goes with its last block's code, or now when that went already.
        if (previous != nullptr && previous->live == 0) drop(previous);
    }
    // No code in this chunk may run on any thread until make_executable has succeeded below, as
    // the change applies to the whole chunk and not just the new bytes.
    if (!open->pages.make_writable()) return {};
    std::uint8_t* const at = open->pages.data() + open->used;
    std::memcpy(at, code.data(), code.size());
    if (!open->pages.make_executable()) {
        // The chunk holds other blocks' code that runs from here on: it cannot stay unrunnable.
        std::fputs("[interpreter] the system refused to make generated code executable again\n",
                   stderr);
        std::abort();
    }
    // Entries start on 16 bytes, as compilers align functions.
    open->used = (open->used + code.size() + 15) & ~std::size_t{15};
    // Counted once the code is in place; release takes it back when the HostCode goes.
    ++open->live;
    return HostCode(this, open, reinterpret_cast<HostEntry>(at));
}

void HostCodeArena::release(void* chunk) noexcept {
    auto* const c = static_cast<Chunk*>(chunk);
    // The open chunk stays even with no live code, since install still adds to it. install drops
    // it later if it is still empty of live code when the next chunk opens.
    if (c != nullptr && --c->live == 0 && c != open) drop(c);
}

void HostCodeArena::drop(Chunk* chunk) noexcept {
    for (auto it = chunks.begin(); it != chunks.end(); ++it)
        if (it->get() == chunk) {
            // Destroys the Chunk and its pages with it, so no pointer into it may be used
            // afterwards.
            chunks.erase(it);
            return;
        }
}

std::size_t HostCodeArena::bytes() const noexcept {
    std::size_t total = 0;
    // Counts whole chunks as allocated, not the bytes of code in them.
    for (const auto& chunk : chunks) total += chunk->pages.size();
    return total;
}

}  // namespace quorvex
