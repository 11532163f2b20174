/*
 * Maps a bit field of an instruction word to a kind and a name through constexpr arrays.
 * make_table builds each one from sparse rows over a fallback entry, so unlisted values also give
 * a result. Callers choose the group by opcode, mask the field to the table's width and index
 * without a bounds check; opcode 0 goes through decode_special. An unknown kind in primary is also
 * a signal: the inline classifier then calls the complete decoder, so a row added there for an
 * opcode with sub-fields would bypass its group.
 */
#pragma once
// The decoder's selection tables: for each group of encodings, the field value to (kind, name).
// Built at compile time so that decoding is an index and a load.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "runtime/cpu/decoder.h"

namespace quorvex::decode_tables {

using K = InstructionKind;

// One listed encoding of a group. Rows exist only while a table is being built; make_table copies
// the kind and name into the slot and drops the index, which from then on is the slot's position.
struct Row {
    // The field value after shifting and masking, not the raw word: slt is 42 in the funct table.
    // It must be below the table's N. The tables here are constexpr, so a larger index fails to
    // compile instead of writing out of bounds at run time.
    std::uint32_t index;
    // Need not be unique within a table. Indexes 8 and 9 of primary both give K::addiu, and
    // indexes 48 to 63 of cop1_single all give K::c_cond_s, so code that holds only the kind must
    // go back to the word to tell such forms apart.
    InstructionKind kind;
    // Views a string literal in these tables, so copies of an entry stay valid for the whole run
    // and need no allocation. Text built at run time would break that.
    std::string_view mnemonic;
};

// N has to cover every value of the masked field, since lookups do no range check: 64 slots for a
// six-bit field, 32 for five bits, 8 for three. Rows may come in any order and may leave gaps.
// With N = 8 and rows 0, 1 and 7, slots 2 to 6 hold the fallback, so a lookup there reports the
// group's marker name.
template <std::size_t N>
constexpr std::array<InstructionClass, N> make_table(InstructionClass fallback,
                                                     std::initializer_list<Row> rows) {
    // The braces give every element a value at once; before C++20 a constexpr function may not
    // declare an uninitialised local. These first values do not survive the next loop.
    std::array<InstructionClass, N> table{};
    // Must run before the rows are applied, or it would overwrite them. It also means that no slot
    // keeps a zero kind with an empty name, which could pass for a real entry.
    for (auto& entry : table) entry = fallback;
    // Rows are applied in list order, so if two share an index the later one wins without a
    // diagnostic. Check for an existing index when adding a row.
    for (const Row& row : rows) table[row.index] = {row.kind, row.mnemonic};
    // Returned by value into a constexpr variable, so the finished array is a constant: nothing
    // runs at startup, and other static initialisers can use it in any order.
    return table;
}

// Opcode 0, by funct (bits 0-5). srl/rotr and srlv/rotrv are told apart by the decoder.
inline constexpr auto special = make_table<64>(
    {K::unknown, "special?"},
    {
        {0, K::sll, "sll"},      {2, K::srl, "srl"},          {3, K::sra, "sra"},
        {4, K::sllv, "sllv"},    {6, K::srlv, "srlv"},        {7, K::srav, "srav"},
        {8, K::jr, "jr"},        {9, K::jalr, "jalr"},        {10, K::movz, "movz"},
        {11, K::movn, "movn"},   {12, K::syscall, "syscall"}, {13, K::break_, "break"},
        {15, K::sync, "sync"},   {16, K::mfhi, "mfhi"},       {17, K::mthi, "mthi"},
        {18, K::mflo, "mflo"},   {19, K::mtlo, "mtlo"},       {22, K::clz, "clz"},
        {23, K::clo, "clo"},     {24, K::mult, "mult"},       {25, K::multu, "multu"},
        {26, K::div, "div"},     {27, K::divu, "divu"},       {28, K::madd, "madd"},
        {29, K::maddu, "maddu"}, {32, K::add, "add"},         {33, K::addu, "addu"},
        {34, K::sub, "sub"},     {35, K::subu, "subu"},       {36, K::and_, "and"},
        {37, K::or_, "or"},      {38, K::xor_, "xor"},        {39, K::nor, "nor"},
        {42, K::slt, "slt"},     {43, K::sltu, "sltu"},       {44, K::max, "max"},
        {45, K::min, "min"},     {46, K::msub, "msub"},       {47, K::msubu, "msubu"},
    });

// Opcode 0: funct selects, except that rs = 1 turns srl into rotr and sa = 1 srlv into rotrv.
inline InstructionClass decode_special(std::uint32_t word) {
    // Six bits give 0 to 63, exactly the table's range. For 0x0085102A the mask leaves 0x2A = 42,
    // which is slt.
    const std::uint32_t funct = word & 0x3F;
    // srl takes its shift amount from sa and has no use for rs, so the rs field can select the
    // rotate. 0x00021082 has rs = 0 and stays srl; 0x00221082 has rs = 1 and becomes rotr. Only
    // the exact value 1 is tested: any other rs still gives srl. This has to come before the table
    // lookup, which sees funct alone.
    if (funct == 2 && ((word >> 21) & 0x1F) == 1) return {K::rotr, "rotr"};
    // The mirror case: srlv takes its amount from a register, which leaves sa free to select. Low
    // eleven bits of 0x006 give srlv and 0x046, where sa = 1, give rotrv.
    if (funct == 6 && ((word >> 6) & 0x1F) == 1) return {K::rotrv, "rotrv"};
    // Unlisted functs such as 1, 5 and 14 come back as unknown with the name "special?". funct 0
    // gives sll, also for the all-zero word, so both classifiers test for word 0 before they call
    // this function.
    return special[funct];
}

// Opcode 1, by rt (bits 16-20).
inline constexpr auto regimm =
    make_table<32>({K::unknown, "regimm?"}, {
                                                {0, K::bltz, "bltz"},
                                                {1, K::bgez, "bgez"},
                                                {2, K::bltzl, "bltzl"},
                                                {3, K::bgezl, "bgezl"},
                                                {16, K::bltzal, "bltzal"},
                                                {17, K::bgezal, "bgezal"},
                                                {18, K::bltzall, "bltzall"},
                                                {19, K::bgezall, "bgezall"},
                                            });

// Opcodes without sub-fields; every other opcode is decoded by its group.
inline constexpr auto primary =
    make_table<64>({K::unknown, "unknown"},
                   {
                       {2, K::j, "j"},          {3, K::jal, "jal"},        {4, K::beq, "beq"},
                       {5, K::bne, "bne"},      {6, K::blez, "blez"},      {7, K::bgtz, "bgtz"},
                       {8, K::addiu, "addi"},   {9, K::addiu, "addiu"},    {10, K::slti, "slti"},
                       {11, K::sltiu, "sltiu"}, {12, K::andi, "andi"},     {13, K::ori, "ori"},
                       {14, K::xori, "xori"},   {15, K::lui, "lui"},       {20, K::beql, "beql"},
                       {21, K::bnel, "bnel"},   {22, K::blezl, "blezl"},   {23, K::bgtzl, "bgtzl"},
                       {32, K::lb, "lb"},       {33, K::lh, "lh"},         {34, K::lwl, "lwl"},
                       {35, K::lw, "lw"},       {36, K::lbu, "lbu"},       {37, K::lhu, "lhu"},
                       {38, K::lwr, "lwr"},     {40, K::sb, "sb"},         {41, K::sh, "sh"},
                       {42, K::swl, "swl"},     {43, K::sw, "sw"},         {46, K::swr, "swr"},
                       {47, K::cache, "cache"}, {49, K::lwc1, "lwc1"},     {50, K::lv_s, "lv.s"},
                       {54, K::lv_q, "lv.q"},   {57, K::swc1, "swc1"},     {58, K::sv_s, "sv.s"},
                       {62, K::sv_q, "sv.q"},   {63, K::vflush, "vflush"},
                   });

// Opcode 17 fmt 16 (single precision), by funct.
inline constexpr auto cop1_single = make_table<64>(
    {K::unknown, "cop1.s?"}, {
                                 {0, K::add_s, "add.s"},          {1, K::sub_s, "sub.s"},
                                 {2, K::mul_s, "mul.s"},          {3, K::div_s, "div.s"},
                                 {4, K::sqrt_s, "sqrt.s"},        {5, K::abs_s, "abs.s"},
                                 {6, K::mov_s, "mov.s"},          {7, K::neg_s, "neg.s"},
                                 {12, K::round_w_s, "round.w.s"}, {13, K::trunc_w_s, "trunc.w.s"},
                                 {14, K::ceil_w_s, "ceil.w.s"},   {15, K::floor_w_s, "floor.w.s"},
                                 {36, K::cvt_w_s, "cvt.w.s"},     {48, K::c_cond_s, "c.f.s"},
                                 {49, K::c_cond_s, "c.un.s"},     {50, K::c_cond_s, "c.eq.s"},
                                 {51, K::c_cond_s, "c.ueq.s"},    {52, K::c_cond_s, "c.olt.s"},
                                 {53, K::c_cond_s, "c.ult.s"},    {54, K::c_cond_s, "c.ole.s"},
                                 {55, K::c_cond_s, "c.ule.s"},    {56, K::c_cond_s, "c.sf.s"},
                                 {57, K::c_cond_s, "c.ngle.s"},   {58, K::c_cond_s, "c.seq.s"},
                                 {59, K::c_cond_s, "c.ngl.s"},    {60, K::c_cond_s, "c.lt.s"},
                                 {61, K::c_cond_s, "c.nge.s"},    {62, K::c_cond_s, "c.le.s"},
                                 {63, K::c_cond_s, "c.ngt.s"},
                             });

// Opcode 52 fmt 0, by rt: the one-operand functions and a few constant forms.
inline constexpr auto vfpu4_fmt0 = make_table<32>(
    {K::vfpu_unsupported, "vfpu4"},
    {
        {0, K::vunary, "vmov"},     {1, K::vunary, "vabs"},    {2, K::vunary, "vneg"},
        {3, K::vidt, "vidt"},       {4, K::vunary, "vsat0"},   {5, K::vunary, "vsat1"},
        {6, K::vzero_one, "vzero"}, {7, K::vzero_one, "vone"}, {16, K::vunary, "vrcp"},
        {17, K::vunary, "vrsq"},    {18, K::vunary, "vsin"},   {19, K::vunary, "vcos"},
        {20, K::vunary, "vexp2"},   {21, K::vunary, "vlog2"},  {22, K::vunary, "vsqrt"},
        {23, K::vunary, "vasin"},   {24, K::vunary, "vnrcp"},  {26, K::vunary, "vnsin"},
        {28, K::vunary, "vrexp2"},
    });

// Opcode 52 fmt 1, by rt: random numbers and conversions.
inline constexpr auto vfpu4_fmt1 =
    make_table<32>({K::vfpu_unsupported, "vfpu4"}, {
                                                       {1, K::vrnd, "vrndi"},
                                                       {2, K::vrnd, "vrndf1"},
                                                       {3, K::vrnd, "vrndf2"},
                                                       {18, K::vf2h, "vf2h"},
                                                       {19, K::vh2f, "vh2f"},
                                                       {24, K::vx2i, "vuc2i"},
                                                       {25, K::vx2i, "vc2i"},
                                                       {26, K::vx2i, "vus2i"},
                                                       {27, K::vx2i, "vs2i"},
                                                       {28, K::vi2x, "vi2uc"},
                                                       {31, K::vi2x, "vi2s"},
                                                   });

// Opcode 52 fmt 2, by rt: horizontal and packing operations.
inline constexpr auto vfpu4_fmt2 =
    make_table<32>({K::vfpu_unsupported, "vfpu4"}, {
                                                       {2, K::vbfy1, "vbfy1"},
                                                       {4, K::vocp, "vocp"},
                                                       {5, K::vsocp, "vsocp"},
                                                       {6, K::vfad_vavg, "vfad"},
                                                       {7, K::vfad_vavg, "vavg"},
                                                       {10, K::vsgn, "vsgn"},
                                                       {27, K::vt5650, "vt5650"},
                                                   });

// Opcodes 24, 25, 27 by op3 (bits 23-25). vcrs.t (opcode 25 op3 5) depends on the size.
inline constexpr auto vfpu0 =
    make_table<8>({K::vfpu_unsupported, "vfpu0"}, {
                                                      {0, K::varith, "vadd"},
                                                      {1, K::varith, "vsub"},
                                                      {7, K::varith, "vdiv"},
                                                  });
// Slot 5 holds the fallback on purpose: decode_vfpu1 answers op3 5 itself, from the size code, and
// does not reach the table for it. A row added at 5 would therefore have no effect there. Slots 3,
// 6 and 7 are plain unsupported encodings. As an example, 0x64800000 has opcode 25 and op3 1,
// which is vdot.
inline constexpr auto vfpu1 =
    make_table<8>({K::vfpu_unsupported, "vfpu1"}, {
                                                      {0, K::varith, "vmul"},
                                                      {1, K::vdot, "vdot"},
                                                      {2, K::vscl, "vscl"},
                                                      {4, K::vhdp, "vhdp"},
                                                  });
// Two kinds here cover several operations: vmin and vmax share vminmax, and vscmp, vsge and vslt
// share vcompare3. Whoever works from the kind has to read bits 23-25 of the word again to know
// which one is meant. 0x6D800000 has opcode 27 and op3 3, so it gives vminmax with the name
// "vmax". Slots 1 and 4 are unlisted and give the fallback.
inline constexpr auto vfpu3 =
    make_table<8>({K::vfpu_unsupported, "vfpu3"}, {
                                                      {0, K::vcmp, "vcmp"},
                                                      {2, K::vminmax, "vmin"},
                                                      {3, K::vminmax, "vmax"},
                                                      {5, K::vcompare3, "vscmp"},
                                                      {6, K::vcompare3, "vsge"},
                                                      {7, K::vcompare3, "vslt"},
                                                  });

// Opcode 55 by op3: prefixes and immediates.
inline constexpr auto vfpu5 =
    make_table<8>({K::vfpu_unsupported, "vfpu5"}, {
                                                      {0, K::vpfx, "vpfxs"},
                                                      {1, K::vpfx, "vpfxs"},
                                                      {2, K::vpfx, "vpfxt"},
                                                      {3, K::vpfx, "vpfxt"},
                                                      {4, K::vpfx, "vpfxd"},
                                                      {5, K::vpfx, "vpfxd"},
                                                      {6, K::viim_s, "viim.s"},
                                                      {7, K::vfim_s, "vfim.s"},
                                                  });

// Opcode 31 (special3) funct 24/32, by sa: the byte and bit shuffles.
inline constexpr auto allegrex0 =
    make_table<32>({K::unknown, "allegrex0?"}, {
                                                   {2, K::wsbh, "wsbh"},
                                                   {3, K::wsbw, "wsbw"},
                                                   {16, K::seb, "seb"},
                                                   {20, K::bitrev, "bitrev"},
                                                   {24, K::seh, "seh"},
                                               });

}  // namespace quorvex::decode_tables
