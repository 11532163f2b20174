#pragma once
// Host code for pre-decoded blocks: a block's operations, one per instruction, compiled to
// x86-64 so that a run through the block is straight-line code instead of a dispatch per
// operation. The code does only the common case of each operation. Where an operation needs the
// runner (an access outside RAM, a store over cached code, a NaN result to pin, an instruction
// it does not compile) it returns that operation's number before doing any of it, and the runner
// goes on from there with the state the code left. It never calls out, so nothing unwinds
// through it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quorvex {

struct AllegrexContext;
struct Block;
struct BlockOp;

// The operations host code knows, named as the runner's handlers.
// clang-format off
#define QUORVEX_HOST_OPS(X)                                                                        \
    X(nop) X(end) X(li) X(move) X(addiu) X(addu) X(subu) X(and_) X(or_) X(xor_) X(nor) X(slt)      \
    X(sltu) X(slti) X(sltiu) X(andi) X(ori) X(xori) X(sll) X(srl) X(sra) X(sllv) X(srlv) X(srav)  \
    X(movz) X(movn) X(max) X(min) X(seb) X(seh) X(ext)                                             \
    X(lw) X(lh) X(lhu) X(lb) X(lbu) X(sw) X(sh) X(sb)                                              \
    X(mfhi) X(mflo) X(mult) X(multu) X(div) X(divu)                                                \
    X(lwc1) X(swc1) X(add_s) X(sub_s) X(mul_s) X(div_s) X(mov_s) X(neg_s) X(abs_s) X(sqrt_s)      \
    X(cvt_s_w) X(c_cond_s) X(mtc1) X(mfc1)                                                         \
    X(beq) X(bne) X(beqz) X(bnez) X(blez) X(bgtz) X(bltz) X(bgez) X(bc1f) X(bc1t)                 \
    X(j) X(jal) X(jr) X(jalr)                                                                      \
    X(beql) X(bnel) X(blezl) X(bgtzl) X(bltzl) X(bgezl) X(bc1fl) X(bc1tl)                         \
    X(unless_taken)
// clang-format on

enum class HostOp : std::uint8_t {
    none,  // left to the runner
#define QUORVEX_HOST_OP_ITEM(name) name,
    QUORVEX_HOST_OPS(QUORVEX_HOST_OP_ITEM)
#undef QUORVEX_HOST_OP_ITEM
};

// What the code reads besides the context and RAM, and what it leaves for the runner. A block's
// end goes on into its remembered successor under the runner's own conditions (the link's
// generation, the successor asked about in this epoch, the budget), adding the finished block's
// instructions to `n`.
struct HostFrame {
    const std::uint8_t* code_lines =
        nullptr;  // guest memory's code-line marks (first: see kHostLinkedEntry)
    std::uint32_t limit8 = 0, limit16 = 0, limit32 = 0;
    std::uint32_t taken = 0;    // the last branch's outcome ...
    std::uint32_t target = 0;   // ... and target
    std::uint32_t skipped = 0;  // instructions a branch inside the block stepped over
    std::uint64_t n = 0;        // instructions run before the block the code is in
    std::uint64_t limit = 0;    // the run's budget
    std::uint64_t links = 0;    // the runner's links_of(generation)
    std::uint64_t epoch = 0;
    std::uint64_t chained = 0;  // successors entered
    Block* block = nullptr;     // out: the block the code left in
};

// Runs the block from its first operation; returns the number of the operation (in the block
// that `frame->block` names) the runner goes on with, its end when all of it ran, or
// kHostLikelyNotTaken when a likely branch was not taken (its delay slot does not run).
using HostEntry = std::uint32_t (*)(AllegrexContext* context, std::uint8_t* ram, HostFrame* frame);
inline constexpr std::uint32_t kHostLikelyNotTaken = 0xFFFFFFFFu;

class HostCodeArena;

// One block's code; gives its bytes back to the arena when destroyed.
class HostCode {
public:
    HostCode() noexcept = default;
    HostCode(HostCode&& other) noexcept;
    HostCode& operator=(HostCode&& other) noexcept;
    HostCode(const HostCode&) = delete;
    HostCode& operator=(const HostCode&) = delete;
    ~HostCode();

    HostEntry entry() const noexcept { return code; }
    explicit operator bool() const noexcept { return code != nullptr; }

private:
    friend class HostCodeArena;
    HostCode(HostCodeArena* arena, void* chunk, HostEntry code) noexcept
        : arena(arena), chunk(chunk), code(code) {}
    void reset() noexcept;

    HostCodeArena* arena = nullptr;
    void* chunk = nullptr;
    HostEntry code = nullptr;
};

// Executable memory for blocks' code, in chunks freed when their last block's code goes. It
// must outlive every HostCode it gave out.
class HostCodeArena {
public:
    // Whether this build and host can run host code at all.
    static bool supported() noexcept;

    HostCodeArena();
    ~HostCodeArena();
    HostCodeArena(const HostCodeArena&) = delete;
    HostCodeArena& operator=(const HostCodeArena&) = delete;

    // Compiles the block's `count` operations, one per instruction, with their kinds; an empty
    // HostCode when the first operation is left to the runner (nothing would be gained) or no
    // executable memory can be had. The code reads the block's links while it runs.
    HostCode compile(const Block& block, const BlockOp* ops, const HostOp* kinds,
                     std::size_t count);

    std::size_t bytes() const noexcept;

private:
    struct Chunk;
    friend class HostCode;
    HostCode install(const std::vector<std::uint8_t>& code);
    void release(void* chunk) noexcept;
    void drop(Chunk* chunk) noexcept;

    std::vector<std::unique_ptr<Chunk>> chunks;
    Chunk* open = nullptr;
};

}  // namespace quorvex
