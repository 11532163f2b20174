/*
 * Expands a single macro list several times: into an enumeration, into a table of names and flags,
 * and into a dense array of flags alone. A query casts the kind to its number and uses that as an
 * index, which is sound only because compile-time checks hold each row's position equal to its
 * number. Flags known at compile time take another path: a template folds the array into 64-bit
 * constants, and the query becomes a shift and a mask. All of it is constant data without mutable
 * state, so no call has to come before another.
 */
#pragma once
// The Allegrex instruction kinds, one row each: the kind enum, the name and mnemonic tables, the
// property queries and the interpreter's coprocessor steps are all generated from this list.
//
// A row is X(kind, number, mnemonic, flags) for a kind without a coprocessor step, or
// F(kind, number, mnemonic, flags, step) / V(kind, number, mnemonic, flags, step) for an FPU or
// VFPU kind that the interpreter runs with interpret_<step>(ctx, word) (see vfpu/vfpu.h).
// The numbers are data: translated code and tools store them, so a row never changes its number
// and new kinds are appended. The mnemonic is empty where one kind covers several mnemonics (the
// decoder names the exact one). Rows are in number order without gaps; this is checked below.

#include <cstdint>
#include <iterator>
#include <string_view>

namespace quorvex {

// Properties of a kind (bit set).
namespace kind_flag {
// Each property is a bit of its own, so a row can combine several with |, and a test may ask for
// more than one at once.
inline constexpr std::uint32_t branch = 1u << 0;        // conditional, pc-relative target
inline constexpr std::uint32_t jump = 1u << 1;          // unconditional (j, jal, jr, jalr)
inline constexpr std::uint32_t delay_slot = 1u << 2;    // the next word runs before the target
inline constexpr std::uint32_t likely = 1u << 3;        // the delay slot runs only when taken
inline constexpr std::uint32_t links = 1u << 4;         // writes the return address
// Wider than delay_slot: syscall carries this bit without having a slot. The interpreter also uses
// it to refuse an instruction in a delay slot. break_ has no flags, so block building stops at it
// through its list of unsupported kinds instead.
inline constexpr std::uint32_t control_flow = 1u << 5;  // ends a straight run of code
// Load and store are set on the coprocessors' memory kinds too, beside their unit's bit: lwc1 is
// LD | FPU and sv_q is ST | VFPU.
inline constexpr std::uint32_t load = 1u << 6;
inline constexpr std::uint32_t store = 1u << 7;
inline constexpr std::uint32_t fpu = 1u << 8;       // coprocessor 1
inline constexpr std::uint32_t vfpu = 1u << 9;      // the vector unit
inline constexpr std::uint32_t extra = 1u << 10;    // one of the extra instructions
// May stand beside a unit's bit: vfpu_unsupported has vfpu as well, so testing vfpu alone does not
// prove that the word can be run.
inline constexpr std::uint32_t unknown = 1u << 11;  // the decoder does not know the word
inline constexpr std::uint32_t hi_lo = 1u << 12;    // reads or writes HI/LO
}  // namespace kind_flag

// The three parameters are macros that the user supplies. One that treats all rows alike passes
// the same variadic macro three times; the interpreter passes an empty one for X and F to pick out
// the V rows. The flag shorthands (B, LD, HL and so on) are plain names that must be visible only
// where an expansion really uses the flags. Notes inside the list have to be block comments,
// because a line comment would run on through the continued lines and swallow the rows after it.
#define QUORVEX_INSTRUCTION_TABLE(X, F, V)                                              \
    X(nop, 0, "nop", 0)                                                                 \
    X(addiu, 1, "", 0) /* addi and addiu */                                             \
    X(slti, 2, "slti", 0)                                                               \
    X(sltiu, 3, "sltiu", 0)                                                             \
    X(andi, 4, "andi", 0)                                                               \
    X(ori, 5, "ori", 0)                                                                 \
    X(xori, 6, "xori", 0)                                                               \
    X(lui, 7, "lui", 0)                                                                 \
    X(add, 8, "add", 0)                                                                 \
    X(addu, 9, "addu", 0)                                                               \
    X(sub, 10, "sub", 0)                                                                \
    X(subu, 11, "subu", 0)                                                              \
    X(and_, 12, "and", 0)                                                               \
    X(or_, 13, "or", 0)                                                                 \
    X(xor_, 14, "xor", 0)                                                               \
    X(nor, 15, "nor", 0)                                                                \
    X(slt, 16, "slt", 0)                                                                \
    X(sltu, 17, "sltu", 0)                                                              \
    X(max, 18, "max", 0)                                                                \
    X(min, 19, "min", 0)                                                                \
    X(movz, 20, "movz", 0)                                                              \
    X(movn, 21, "movn", 0)                                                              \
    X(sll, 22, "sll", 0)                                                                \
    X(srl, 23, "srl", 0)                                                                \
    X(sra, 24, "sra", 0)                                                                \
    X(rotr, 25, "rotr", 0)                                                              \
    X(sllv, 26, "sllv", 0)                                                              \
    X(srlv, 27, "srlv", 0)                                                              \
    X(srav, 28, "srav", 0)                                                              \
    X(rotrv, 29, "rotrv", 0)                                                            \
    X(clz, 30, "clz", 0)                                                                \
    X(clo, 31, "clo", 0)                                                                \
    X(ext, 32, "ext", 0)                                                                \
    X(ins, 33, "ins", 0)                                                                \
    X(seb, 34, "seb", 0)                                                                \
    X(seh, 35, "seh", 0)                                                                \
    X(bitrev, 36, "bitrev", 0)                                                          \
    X(wsbh, 37, "wsbh", 0)                                                              \
    X(wsbw, 38, "wsbw", 0)                                                              \
    X(sync, 39, "sync", 0)                                                              \
    X(lw, 40, "lw", LD)                                                                 \
    X(lwl, 41, "lwl", LD)                                                               \
    X(lwr, 42, "lwr", LD)                                                               \
    X(sw, 43, "sw", ST)                                                                 \
    X(swl, 44, "swl", ST)                                                               \
    X(swr, 45, "swr", ST)                                                               \
    X(lh, 46, "lh", LD)                                                                 \
    X(lhu, 47, "lhu", LD)                                                               \
    X(sh, 48, "sh", ST)                                                                 \
    X(lb, 49, "lb", LD)                                                                 \
    X(lbu, 50, "lbu", LD)                                                               \
    X(sb, 51, "sb", ST)                                                                 \
    X(lwc1, 52, "lwc1", LD | FPU)                                                       \
    X(swc1, 53, "swc1", ST | FPU)                                                       \
    X(cache, 54, "cache", 0)                                                            \
    X(beq, 55, "beq", B)                                                                \
    X(bne, 56, "bne", B)                                                                \
    X(beql, 57, "beql", BL)                                                             \
    X(bnel, 58, "bnel", BL)                                                             \
    X(blez, 59, "blez", B)                                                              \
    X(bgtz, 60, "bgtz", B)                                                              \
    X(blezl, 61, "blezl", BL)                                                           \
    X(bgtzl, 62, "bgtzl", BL)                                                           \
    X(bltz, 63, "bltz", B)                                                              \
    X(bgez, 64, "bgez", B)                                                              \
    X(bltzl, 65, "bltzl", BL)                                                           \
    X(bgezl, 66, "bgezl", BL)                                                           \
    X(bltzal, 67, "bltzal", B | LINK)                                                   \
    X(bgezal, 68, "bgezal", B | LINK)                                                   \
    X(bltzall, 69, "bltzall", BL | LINK)                                                \
    X(bgezall, 70, "bgezall", BL | LINK)                                                \
    X(j, 71, "j", J)                                                                    \
    X(jal, 72, "jal", J | LINK)                                                         \
    X(jr, 73, "jr", J)                                                                  \
    X(jalr, 74, "jalr", J | LINK)                                                       \
    X(mfhi, 75, "mfhi", HL)                                                             \
    X(mflo, 76, "mflo", HL)                                                             \
    X(mthi, 77, "mthi", HL)                                                             \
    X(mtlo, 78, "mtlo", HL)                                                             \
    X(mult, 79, "mult", HL)                                                             \
    X(multu, 80, "multu", HL)                                                           \
    X(div, 81, "div", HL)                                                               \
    X(divu, 82, "divu", HL)                                                             \
    X(madd, 83, "madd", HL)                                                             \
    X(maddu, 84, "maddu", HL)                                                           \
    X(msub, 85, "msub", HL)                                                             \
    X(msubu, 86, "msubu", HL)                                                           \
    F(mfc1, 87, "mfc1", FPU, fpu_mfc1)                                                  \
    F(mtc1, 88, "mtc1", FPU, fpu_mtc1)                                                  \
    F(cfc1, 89, "cfc1", FPU, fpu_cfc1)                                                  \
    F(ctc1, 90, "ctc1", FPU, fpu_ctc1)                                                  \
    F(add_s, 91, "add.s", FPU, fpu_add_s)                                               \
    F(sub_s, 92, "sub.s", FPU, fpu_sub_s)                                               \
    F(mul_s, 93, "mul.s", FPU, fpu_mul_s)                                               \
    F(div_s, 94, "div.s", FPU, fpu_div_s)                                               \
    F(sqrt_s, 95, "sqrt.s", FPU, fpu_sqrt_s)                                            \
    F(abs_s, 96, "abs.s", FPU, fpu_abs_s)                                               \
    F(mov_s, 97, "mov.s", FPU, fpu_mov_s)                                               \
    F(neg_s, 98, "neg.s", FPU, fpu_neg_s)                                               \
    F(round_w_s, 99, "round.w.s", FPU, fpu_round_w_s)                                   \
    F(trunc_w_s, 100, "trunc.w.s", FPU, fpu_trunc_w_s)                                  \
    F(ceil_w_s, 101, "ceil.w.s", FPU, fpu_ceil_w_s)                                     \
    F(floor_w_s, 102, "floor.w.s", FPU, fpu_floor_w_s)                                  \
    F(cvt_w_s, 103, "cvt.w.s", FPU, fpu_cvt_w_s)                                        \
    F(cvt_s_w, 104, "cvt.s.w", FPU, fpu_cvt_s_w)                                        \
    F(c_cond_s, 105, "", FPU, fpu_c_cond_s) /* c.f.s to c.ngt.s */                      \
    X(bc1f, 106, "bc1f", B | FPU)                                                       \
    X(bc1t, 107, "bc1t", B | FPU)                                                       \
    X(bc1fl, 108, "bc1fl", BL | FPU)                                                    \
    X(bc1tl, 109, "bc1tl", BL | FPU)                                                    \
    X(bvf, 110, "bvf", B | VFPU)                                                        \
    X(bvt, 111, "bvt", B | VFPU)                                                        \
    X(bvfl, 112, "bvfl", BL | VFPU)                                                     \
    X(bvtl, 113, "bvtl", BL | VFPU)                                                     \
    V(mfv, 114, "mfv", VFPU, vfpu_mfv)                                                  \
    V(mtv, 115, "mtv", VFPU, vfpu_mtv)                                                  \
    V(vpfx, 116, "", VFPU, vfpu_vpfx) /* vpfxs, vpfxt, vpfxd */                         \
    V(viim_s, 117, "viim.s", VFPU, vfpu_viim)                                           \
    V(vfim_s, 118, "vfim.s", VFPU, vfpu_vfim)                                           \
    V(vh2f, 119, "vh2f", VFPU, vfpu_vh2f)                                               \
    V(vf2h, 120, "vf2h", VFPU, vfpu_vf2h)                                               \
    V(vf2i, 121, "", VFPU, vfpu_vf2i) /* vf2in, vf2iz, vf2iu, vf2id */                  \
    V(vi2f, 122, "vi2f", VFPU, vfpu_vi2f)                                               \
    V(vx2i, 123, "", VFPU, vfpu_vx2i) /* vuc2i, vc2i, vus2i, vs2i */                    \
    V(vi2x, 124, "", VFPU, vfpu_vi2x) /* vi2uc, vi2s */                                 \
    V(vrnd, 125, "", VFPU, vfpu_vrnd) /* vrndi, vrndf1, vrndf2 */                       \
    V(vt5650, 126, "vt5650", VFPU, vfpu_vt5650)                                         \
    V(vmidt, 127, "vmidt", VFPU, vfpu_vmidt)                                            \
    V(vmmov, 128, "vmmov", VFPU, vfpu_vmmov)                                            \
    V(vmzero_one, 129, "", VFPU, vfpu_vmzero_one) /* vmzero, vmone */                   \
    V(vidt, 130, "vidt", VFPU, vfpu_vidt)                                               \
    V(vcst, 131, "vcst", VFPU, vfpu_vcst)                                               \
    V(vocp, 132, "vocp", VFPU, vfpu_vocp)                                               \
    V(vfad_vavg, 133, "", VFPU, vfpu_vfad_vavg) /* vfad, vavg */                        \
    V(vrot, 134, "vrot", VFPU, vfpu_vrot)                                               \
    V(vtfm, 135, "vtfm", VFPU, vfpu_vtfm)                                               \
    V(vzero_one, 136, "", VFPU, vfpu_vzero_one) /* vzero, vone */                       \
    V(varith, 137, "", VFPU, vfpu_varith)       /* vadd, vsub, vdiv, vmul */            \
    V(vscl, 138, "vscl", VFPU, vfpu_vscl)                                               \
    V(vdot, 139, "vdot", VFPU, vfpu_vdot)                                               \
    V(vhdp, 140, "vhdp", VFPU, vfpu_vhdp)                                               \
    V(vcmp, 141, "vcmp", VFPU, vfpu_vcmp)                                               \
    V(vminmax, 142, "", VFPU, vfpu_vminmax)     /* vmin, vmax */                        \
    V(vcompare3, 143, "", VFPU, vfpu_vcompare3) /* vscmp, vsge, vslt */                 \
    V(vcmov, 144, "", VFPU, vfpu_vcmov)         /* vcmovt, vcmovf */                    \
    V(vunary, 145, "", VFPU, vfpu_vunary)       /* vmov, vabs, vneg, vrcp, vsin, ... */ \
    V(vmmul, 146, "vmmul", VFPU, vfpu_vmmul)                                            \
    V(vmscl, 147, "vmscl", VFPU, vfpu_vmscl)                                            \
    V(vcross_quat, 148, "", VFPU, vfpu_vcross_quat) /* vcrsp, vqmul */                  \
    V(vcrs_t, 149, "vcrs.t", VFPU, vfpu_vcrs_t)                                         \
    X(lv_s, 150, "lv.s", LD | VFPU)                                                     \
    X(sv_s, 151, "sv.s", ST | VFPU)                                                     \
    X(lv_q, 152, "lv.q", LD | VFPU)                                                     \
    X(sv_q, 153, "sv.q", ST | VFPU)                                                     \
    V(vsgn, 154, "vsgn", VFPU, vfpu_vsgn)                                               \
    V(vsocp, 155, "vsocp", VFPU, vfpu_vsocp)                                            \
    V(vbfy1, 156, "vbfy1", VFPU, vfpu_vbfy1)                                            \
    X(syscall, 157, "syscall", control_flow)                                            \
    X(break_, 158, "break", 0)                                                          \
    V(vflush, 159, "vflush", VFPU, vfpu_vflush)                                         \
    X(extra, 160, "", extra) /* see extra_instructions.h */                             \
    X(vfpu_unsupported, 161, "", VFPU | unknown)                                        \
    X(unknown, 162, "", unknown)

// Operation kinds. Where one kind covers several mnemonics, the executor tells them apart by the
// word's bits.
enum class InstructionKind : std::uint32_t {
// The trailing dots absorb the step that F and V rows have and X rows lack. The flags are dropped,
// which is why this expansion can stand before their shorthands are declared. An enumeration
// accepts two names with one value, so a duplicate number passes here and is caught by the row
// check below.
#define QUORVEX_KIND_ENUM(kind, number, mnemonic, flags, ...) kind = number,
    QUORVEX_INSTRUCTION_TABLE(QUORVEX_KIND_ENUM, QUORVEX_KIND_ENUM, QUORVEX_KIND_ENUM)
#undef QUORVEX_KIND_ENUM
};

namespace instruction_table_detail {

// Shorthands of the rows' flags, which are read only here.
using namespace kind_flag;
// The shorthands keep the bits that belong together from being set apart. B is 1 | 4 | 32 = 37,
// and a likely linking branch, BL | LINK, is 37 | 8 | 16 = 61. Rows that write control_flow, extra
// or unknown in full find them through the using directive above.
inline constexpr std::uint32_t B = branch | delay_slot | control_flow;
inline constexpr std::uint32_t BL = B | likely;
// Differs from B only in having jump instead of branch, so a test for conditional branches leaves
// out j, jal, jr and jalr.
inline constexpr std::uint32_t J = jump | delay_slot | control_flow;
inline constexpr std::uint32_t LINK = links;
inline constexpr std::uint32_t LD = load;
inline constexpr std::uint32_t ST = store;
inline constexpr std::uint32_t FPU = fpu;
inline constexpr std::uint32_t VFPU = vfpu;
inline constexpr std::uint32_t HL = hi_lo;

// Both views refer to string literals, which live as long as the program, so a view handed out by
// the queries below stays valid.
struct KindRow {
    std::uint32_t number;
    // The enumerator as spelled in the list, including the underscore that keeps it from being a
    // C++ keyword or operator name: and_ here has the mnemonic "and".
    std::string_view name;
    std::string_view mnemonic;
    std::uint32_t flags;
};

// Indexed by kind number: the row for sw is kRows[43], with the name and mnemonic "sw" and the
// flags ST. An unsized array lets the row count follow the list.
inline constexpr KindRow kRows[] = {
#define QUORVEX_KIND_ROW(kind, number, mnemonic, flags, ...) {number, #kind, mnemonic, flags},
    QUORVEX_INSTRUCTION_TABLE(QUORVEX_KIND_ROW, QUORVEX_KIND_ROW, QUORVEX_KIND_ROW)
#undef QUORVEX_KIND_ROW
};

// Proves that position and number agree, which the lookups rely on when they index without
// searching. Gaps, duplicates and swapped rows all fail it: with the numbers 0, 1, 3, the third
// row is compared with 2.
constexpr bool rows_are_numbered_in_order() {
    std::uint32_t expected = 0;
    for (const KindRow& row : kRows) {
        // The comparison uses the value before the increment, so the first row must be 0.
        if (row.number != expected++) return false;
    }
    return true;
}
// Evaluated while compiling, so a misnumbered row stops the build instead of giving a kind its
// neighbour's name and flags.
static_assert(rows_are_numbered_in_order(), "instruction kinds must be numbered 0, 1, 2, ...");

// Checks the flags of all rows against each other, since a row may spell its flags out instead of
// using the shorthands.
constexpr bool delay_slots_are_control_flow() {
    for (const KindRow& row : kRows) {
        const bool slot = (row.flags & kind_flag::delay_slot) != 0;
        // An equality of two truth values, so it rejects both a branch or jump without a slot and
        // a slot on anything else.
        if (slot != ((row.flags & (kind_flag::branch | kind_flag::jump)) != 0)) return false;
        // Tested in one direction only, as syscall is control flow without a slot. A branch
        // lacking this bit would be let into another branch's delay slot by the interpreter, whose
        // execute has no semantics for branches.
        if (slot && (row.flags & kind_flag::control_flow) == 0) return false;
    }
    return true;
}
static_assert(delay_slots_are_control_flow(), "branches and jumps, and only they, have a slot");

// The same list in the same order as kRows, so one number indexes both. Keeping the flags apart
// makes a lookup a read from a compact array of 32-bit words and gives the bit sets below
// something simple to scan.
inline constexpr std::uint32_t kFlags[] = {
#define QUORVEX_KIND_FLAGS(kind, number, mnemonic, flags, ...) flags,
    QUORVEX_INSTRUCTION_TABLE(QUORVEX_KIND_FLAGS, QUORVEX_KIND_FLAGS, QUORVEX_KIND_FLAGS)
#undef QUORVEX_KIND_FLAGS
};

}  // namespace instruction_table_detail

// Also the first number that is no kind: the rows run from 0 to 162, which makes 163. Appending a
// row moves it without further edits.
inline constexpr std::uint32_t instruction_kind_count =
    static_cast<std::uint32_t>(std::size(instruction_table_detail::kRows));

// Does no range check. The enumeration has a fixed underlying type, so a value cast from an
// integer may hold a number outside the table; the queries compare it with the row count before
// they index. The interpreter stores this number in an operation and casts it back later.
constexpr std::uint32_t kind_number(InstructionKind kind) {
    return static_cast<std::uint32_t>(kind);
}

// The kind's flags (kind_flag); 0 for a number that is no kind.
constexpr std::uint32_t kind_flags(InstructionKind kind) {
    const std::uint32_t k = kind_number(kind);
    // The number is unsigned, so this one comparison covers all values outside the table, and the
    // array is read only after it holds.
    return k < instruction_kind_count ? instruction_table_detail::kFlags[k] : 0;
}
// True when at least one of the given bits is set, not only when all are: asked about branch |
// control_flow, it accepts syscall.
constexpr bool kind_has(InstructionKind kind, std::uint32_t flag) {
    return (kind_flags(kind) & flag) != 0;
}

namespace instruction_table_detail {

// The kinds that have a flag, as bits over the kind numbers: the whole set, and (for a set that
// fits) one word of the bits from the first such kind on.
template <std::uint32_t Flag>
struct KindsWith {
    // The bound lets callers ask past the end of the table, as bits_from(128) does for 128 to 191
    // while the kinds stop at 162; those bits come out 0.
    static constexpr bool has(std::uint32_t k) {
        return k < std::size(kFlags) && (kFlags[k] & Flag) != 0;
    }
    // Bit i of the result stands for kind base + i, so a reader must subtract the same base before
    // shifting.
    static constexpr std::uint64_t bits_from(std::uint32_t base) {
        std::uint64_t bits = 0;
        for (std::uint32_t i = 0; i < 64; ++i) {
            // The one being shifted has to be 64 bits wide, as i goes up to 63 and shifting a
            // 32-bit value that far is undefined.
            if (has(base + i)) bits |= std::uint64_t{1} << i;
        }
        return bits;
    }
    // Gives the size of the table when no kind has the flag, which together with find_end's 0
    // yields an empty span.
    static constexpr std::uint32_t find_first() {
        std::uint32_t k = 0;
        while (k < std::size(kFlags) && !has(k)) ++k;
        return k;
    }
    // One past the last kind with the flag. Later matches overwrite earlier ones, so the whole
    // table is walked; the result is 0 when there is none.
    static constexpr std::uint32_t find_end() {
        std::uint32_t end = 0;
        for (std::uint32_t k = 0; k < std::size(kFlags); ++k) {
            if (has(k)) end = k + 1;
        }
        return end;
    }
    static constexpr std::uint32_t first = find_first();
    // The distance from the first kind with the flag to just past the last, including kinds
    // between them that lack it. For delay_slot these are 55 (beq) and 114 (after bvtl), so the
    // span is 59. The comparison keeps an unused flag at 0, where the unsigned subtraction would
    // wrap to a huge span.
    static constexpr std::uint32_t span = find_end() > first ? find_end() - first : 0;
    // Complete only when the span is at most 64. For a wider flag it holds just the first 64
    // numbers, so it must not be used without testing the span.
    static constexpr std::uint64_t window = bits_from(first);
    // One word for each 64 numbers, counted from 0 instead of from the first match. It serves
    // flags whose kinds lie too far apart for the window: control_flow reaches from 55 to 157, a
    // span of 103.
    static constexpr std::uint64_t set[3] = {bits_from(0), bits_from(64), bits_from(128)};
};
// A kind numbered 192 or above would have no word in the set. Growing past that needs another word
// there and a larger bound in kind_has_flag, along with this limit.
static_assert(std::size(kFlags) <= 3 * 64);

}  // namespace instruction_table_detail

// kind_has for a flag known at compile time, as a test of constant bits instead of a load of the
// kind's row: the interpreter asks this for every instruction.
template <std::uint32_t Flag>
constexpr bool kind_has_flag(InstructionKind kind) {
    using Kinds = instruction_table_detail::KindsWith<Flag>;
    const std::uint32_t k = kind_number(kind);
    // Decided for each flag at compile time, so only one of the two tests is built. Appending a
    // kind with some flag can widen its span and move it to the other branch without changing any
    // answer.
    if constexpr (Kinds::span <= 64) {
        // For delay_slot, jalr gives 74 - 55 = 19, while lw gives 40 - 55, which wraps to
        // 4294967281 and fails the range test.
        const std::uint32_t offset = k - Kinds::first;  // wraps for kinds below the first
        // The range test must come first, since shifting by 64 or more is undefined. A kind inside
        // the span may still lack the flag: mfhi has offset 20 for delay_slot, and its bit is 0.
        return offset < Kinds::span && ((Kinds::window >> offset) & 1u) != 0;
    } else {
        // The upper part of the number picks the word and the low six bits the position: syscall,
        // 157, is bit 29 of word 2. The bound keeps a number that is no kind from indexing past
        // the third word; numbers from 163 to 191 pass it but find zeros.
        return k < 3 * 64 && ((Kinds::set[k >> 6] >> (k & 63)) & 1u) != 0;
    }
}

// Branches and jumps of the base set, and the FPU/VFPU condition branches.
constexpr bool kind_has_delay_slot(InstructionKind kind) {
    // The interpreter asks this first about each decoded word, to choose between plain execution
    // and the path that fetches a slot as well. The flag's span of 59 fits the single-word test.
    return kind_has_flag<kind_flag::delay_slot>(kind);
}
// The kinds with a delay slot, and syscall.
constexpr bool kind_is_control_flow(InstructionKind kind) {
    // Syscall's distance from the branches makes this flag use the three-word set.
    return kind_has_flag<kind_flag::control_flow>(kind);
}
// Conditional branches (the base ones, bc1f to bc1tl and bvf to bvtl), likely forms included.
constexpr bool kind_is_conditional_branch(InstructionKind kind) {
    // Reads the flags array at run time, as do the next three queries, instead of testing constant
    // bits; the answer would be the same either way.
    return kind_has(kind, kind_flag::branch);
}
// In the table this bit comes only through BL, so a true answer also implies a conditional branch
// with a delay slot.
constexpr bool kind_is_likely(InstructionKind kind) { return kind_has(kind, kind_flag::likely); }
// Says that the kind writes a link, not which register: jalr names its own. resolve_branch writes
// it for the linking branches even when they are not taken.
constexpr bool kind_links(InstructionKind kind) { return kind_has(kind, kind_flag::links); }
// unknown and vfpu_unsupported: words the decoder does not know.
constexpr bool kind_is_unknown(InstructionKind kind) { return kind_has(kind, kind_flag::unknown); }

// The enumerator's name ("and_", "lv_s"); empty for a number that is no kind.
constexpr std::string_view kind_name(InstructionKind kind) {
    const std::uint32_t k = kind_number(kind);
    // Relies on the row check above, as it takes the row at position k without comparing the row's
    // own number.
    return k < instruction_kind_count ? instruction_table_detail::kRows[k].name
                                      : std::string_view{};
}
// The kind's one mnemonic ("and", "lv.s"); empty where the kind covers several or none.
constexpr std::string_view kind_mnemonic(InstructionKind kind) {
    const std::uint32_t k = kind_number(kind);
    // An empty result has two meanings, a number outside the table or a kind without a single
    // mnemonic. For varith this is empty while kind_name gives "varith", so a caller that needs
    // some text can fall back on the name.
    return k < instruction_kind_count ? instruction_table_detail::kRows[k].mnemonic
                                      : std::string_view{};
}

}  // namespace quorvex
