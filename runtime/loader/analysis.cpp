/*
 * Finds the functions of a loaded guest program and the instructions and blocks each one reaches.
 * It first settles the executable ranges, then collects candidate entries from the ELF entry,
 * direct calls, constants built in registers, data words and relocations, keeping those that lie
 * in code. Only when the set of entries is complete does it walk each function, because the walk
 * uses that set to tell a call to another function from a jump within the same one. Addresses are
 * runtime addresses, and instruction words are read from guest memory, so the image must already
 * be loaded there.
 */
#include "runtime/loader/analysis.h"

#include <algorithm>
#include <array>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "runtime/base/error.h"
#include "runtime/cpu/decoder.h"
#include "runtime/loader/elf.h"
#include "runtime/memory/memory.h"

namespace quorvex {

namespace {

constexpr std::uint32_t kJrRa = 0x03E00008;
constexpr unsigned kLuiWindow = 24;  // instructions tracked from each lui
// Range ends are exclusive and stored in 32 bits; a larger end would wrap when cast, so such a
// range is left out.
constexpr std::uint64_t kAddressLimit = 0xFFFFFFFFu;

using K = InstructionKind;

// The raw fields of one word; the kind comes from the decoder's classification, which needs
// no text.
struct Word {
    InstructionKind kind;
    std::uint32_t rs, rt, rd, sa;
    std::uint32_t simm;  // sign-extended immediate
    std::uint32_t uimm;  // zero-extended immediate
    std::uint32_t target;
};

// Every field is filled whatever the instruction format, and the kind decides which of them mean
// something. A low half of 0xFFFC gives simm 0xFFFFFFFC but uimm 0x0000FFFC.
Word decode(std::uint32_t word) {
    return {classify_allegrex(word).kind,
            (word >> 21) & 31,
            (word >> 16) & 31,
            (word >> 11) & 31,
            (word >> 6) & 31,
            static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(word))),
            word & 0xFFFF,
            word & 0x03FFFFFF};
}

// The test relies on the numeric order of InstructionKind, so renumbering the kinds means changing
// these bounds too.
bool is_conditional_branch(InstructionKind kind) {
    const std::uint32_t k = kind_number(kind);
    return (k >= 55 && k <= 70) || (k >= 106 && k <= 113);
}

// The offset counts words from the delay slot, and unsigned wrap-around handles backward branches:
// at 0x08804000 an offset of -1 gives 0x08804004 - 4, the branch itself.
std::uint32_t branch_target(std::uint32_t address, const Word& w) {
    return address + 4 + (w.simm << 2);
}

// The top four bits come from the delay slot's address, not the jump's. A target field of
// 0x02201000 reached from 0x08900000 gives 0x08804000.
std::uint32_t jump_target(std::uint32_t address, const Word& w) {
    return ((address + 4) & 0xF0000000u) | (w.target << 2);
}

// Shifting a 32-bit value by 32 is undefined, so full width is answered separately. Width 5 gives
// 0x1F and width 0 gives 0.
std::uint32_t low_mask(std::uint32_t width) {
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

// Constants built in registers, one instruction at a time. Known values written to registers
// other than 0 and 31 are candidates for code pointers.
class RegisterTracker {
public:
    // Register 0 starts out known, which lets an addiu or ori from it count as a constant. Old
    // numbers may stay in value_, but they are not read while their known_ flag is false.
    void clear() {
        known_.fill(false);
        known_[0] = true;
        value_[0] = 0;
    }

    template <typename Offer>
    void track(std::uint32_t address, std::uint32_t word, Offer&& offer) {
        // Each intermediate value is offered, not only the final one: lui 0x0880 followed by addiu
        // 0x4000 offers 0x08800000 and then 0x08804000. Sorting out values that are not code
        // addresses is left to the callback.
        const Word w = decode(word);
        // Writes to register 0 are dropped as on the hardware. Register 31 is remembered but not
        // offered, since it normally holds a return address, which is not a function start.
        auto set = [&](std::uint32_t reg, std::uint32_t value, bool candidate) {
            if (reg == 0) return;
            value_[reg] = value;
            known_[reg] = true;
            if (candidate && reg != 31) offer(value);
        };
        auto clear_reg = [&](std::uint32_t reg) { known_[reg] = false; };
        auto unary = [&](std::uint32_t dst, std::uint32_t src, auto op) {
            if (known_[src])
                set(dst, op(value_[src]), true);
            else
                clear_reg(dst);
        };
        auto binary = [&](std::uint32_t dst, std::uint32_t a, std::uint32_t b, auto op) {
            if (known_[a] && known_[b])
                set(dst, op(value_[a], value_[b]), true);
            else
                clear_reg(dst);
        };

        switch (w.kind) {
        // The immediate is sign-extended, so a low half of 0x8000 or more borrows from the upper
        // one: lui 0x0881 with addiu 0xC000 gives 0x0880C000.
        case K::addiu: unary(w.rt, w.rs, [&](std::uint32_t v) { return v + w.simm; }); break;
        case K::andi: unary(w.rt, w.rs, [&](std::uint32_t v) { return v & w.uimm; }); break;
        case K::ori: unary(w.rt, w.rs, [&](std::uint32_t v) { return v | w.uimm; }); break;
        case K::xori: unary(w.rt, w.rs, [&](std::uint32_t v) { return v ^ w.uimm; }); break;
        case K::lui: set(w.rt, w.uimm << 16, true); break;
        case K::addu: binary(w.rd, w.rs, w.rt, [](auto a, auto b) { return a + b; }); break;
        case K::subu: binary(w.rd, w.rs, w.rt, [](auto a, auto b) { return a - b; }); break;
        case K::and_: binary(w.rd, w.rs, w.rt, [](auto a, auto b) { return a & b; }); break;
        case K::or_: binary(w.rd, w.rs, w.rt, [](auto a, auto b) { return a | b; }); break;
        case K::xor_: binary(w.rd, w.rs, w.rt, [](auto a, auto b) { return a ^ b; }); break;
        case K::nor: binary(w.rd, w.rs, w.rt, [](auto a, auto b) { return ~(a | b); }); break;
        case K::sll: unary(w.rd, w.rt, [&](std::uint32_t v) { return v << w.sa; }); break;
        case K::srl: unary(w.rd, w.rt, [&](std::uint32_t v) { return v >> w.sa; }); break;
        case K::sra:
            // The shift is done on the signed type to copy the sign bit downwards: 0x80000000
            // shifted by 4 gives 0xF8000000.
            unary(w.rd, w.rt, [&](std::uint32_t v) {
                return static_cast<std::uint32_t>(static_cast<std::int32_t>(v) >> w.sa);
            });
            break;
        case K::ext:
            // For ext the rd field holds the width minus one. With sa 4 and rd 7, eight bits are
            // taken, so 0x12345678 gives 0x67.
            unary(w.rt, w.rs, [&](std::uint32_t v) { return (v >> w.sa) & low_mask(w.rd + 1); });
            break;
        // For ins the rd field holds the top bit position. With sa 8 and rd 15, rs 0xAB and rt
        // 0x11223344 give 0x1122AB44. Both registers must be known because rt supplies the bits
        // that are kept; a top bit below sa makes the mask 0 and leaves rt as it was.
        case K::ins: {
            const std::uint32_t msb = w.rd;
            const std::uint32_t lsb = w.sa;
            const std::uint32_t mask = low_mask(msb >= lsb ? msb - lsb + 1 : 0);
            binary(w.rt, w.rs, w.rt, [&](std::uint32_t rs, std::uint32_t rt) {
                return ((rs & mask) << lsb) | (rt & ~(mask << lsb));
            });
            break;
        }
        // These results are not computed, so the destination is forgotten; otherwise a later addiu
        // would build on a constant the register no longer holds.
        case K::slti:
        case K::sltiu:
        case K::lw:
        case K::lwl:
        case K::lwr:
        case K::lh:
        case K::lhu:
        case K::lb:
        case K::lbu:
        case K::lwc1:
        case K::mfc1:
        case K::cfc1:
        case K::mfv: clear_reg(w.rt); break;
        case K::slt:
        case K::sltu:
        case K::mfhi:
        case K::mflo: clear_reg(w.rd); break;
        case K::bltzal:
        case K::bgezal:
        case K::bltzall:
        case K::bgezall:
        // The link address skips the delay slot, hence 8. It is recorded before the delay slot is
        // tracked, and is not offered because it continues the caller.
        case K::jal: set(31, address + 8, false); break;
        case K::jalr: set(w.rd, address + 8, false); break;
        // The effect of these on the registers is not modelled, so everything but register 0 is
        // forgotten.
        case K::syscall:
        case K::break_:
        case K::extra:
        case K::vfpu_unsupported:
        case K::unknown: clear(); break;
        default: break;
        }
        // An instruction with register 0 as destination may just have cleared its flag through
        // clear_reg, so its fixed zero is restored after every step.
        known_[0] = true;
        value_[0] = 0;
    }

private:
    std::array<std::uint32_t, 32> value_{};
    std::array<bool, 32> known_{};
};

// Serves a single run, since the result is moved out at the end. The image and the memory are held
// by reference and must outlive it.
class Analyzer {
public:
    Analyzer(const Elf32Image& image, const GuestMemory& memory, std::uint32_t load_base)
        : image_(image), memory_(memory), base_(load_base) {}

    ProgramAnalysis run(std::uint64_t budget, const std::vector<ExecutableRange>& extra) {
        // The ranges must come first, because offer rejects an address that is in none of them.
        // The order of the finders after it matters too: an entry keeps the reason it was first
        // found with.
        find_code_ranges(extra);
        offer(image_.runtime_entry(base_), kReasonElfEntry);
        find_jal_targets();
        find_materialized_pointers();
        find_relocated_data_pointers();
        if (!image_.is_psp_prx()) find_data_section_pointers();
        find_mips32_relocation_pointers();

        std::unordered_map<std::uint32_t, std::size_t> block_owner;
        for (const auto& [entry, reason] : result_.functions) {
            FunctionAnalysis fa = walk_function(entry, budget);
            result_.instructions.insert(fa.instructions.begin(), fa.instructions.end());
            for (std::uint32_t block : fa.blocks) {
                // The first function to reach a block owns it, and each further one adds to the
                // count, so a block reached by three functions adds 2.
                if (!block_owner.emplace(block, result_.analyses.size()).second)
                    ++result_.shared_blocks;
                result_.blocks.insert(block);
            }
            result_.analyses.push_back(std::move(fa));
        }
        return std::move(result_);
    }

private:
    bool executable(std::uint32_t address) const {
        return is_executable_address(result_.executable, address);
    }
    void offer(std::uint32_t address, const char* reason) {
        if (executable(address)) result_.functions.emplace(address, reason);
    }

    // Every word-aligned address of every range, in range order.
    template <typename Visit>
    void sweep(Visit&& visit) const {
        for (const ExecutableRange& range : result_.executable) {
            // The start is rounded up to a word, 0x1002 to 0x1004, and the counter has 64 bits so
            // that stepping past the top of the address space ends the loop instead of wrapping to
            // 0.
            for (std::uint64_t a = (std::uint64_t{range.start} + 3) & ~std::uint64_t{3};
                 a < range.end; a += 4) {
                const std::uint32_t address = static_cast<std::uint32_t>(a);
                visit(address, memory_.load32(address));
            }
        }
    }

    void find_code_ranges(const std::vector<ExecutableRange>& extra) {
        auto& ranges = result_.executable;
        const auto& segments = image_.segments();
        // The whole section must lie in bytes a load segment takes from the file; the tail beyond
        // filesz does not count.
        auto loaded_segment_holds = [&](std::uint64_t start, std::uint64_t end) {
            for (std::size_t i = 0; i < segments.size(); ++i) {
                if (segments[i].type != kElfSegmentLoad || segments[i].filesz == 0) continue;
                const std::uint64_t seg = image_.segment_runtime_address(i, base_);
                if (seg <= start && end <= seg + segments[i].filesz) return true;
            }
            return false;
        };
        for (const ElfSection& section : image_.sections()) {
            if (section.type != kElfSectionProgbits || !(section.flags & kElfSectionFlagExec) ||
                section.size == 0)
                continue;
            const std::uint64_t start = image_.section_runtime_address(section, base_);
            const std::uint64_t end = start + section.size;
            if (end > kAddressLimit) continue;
            if (loaded_segment_holds(start, end))
                ranges.push_back(
                    {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)});
        }
        // Only when no section qualified, as in an image without section headers, are whole
        // executable segments taken instead.
        if (ranges.empty()) {
            for (std::size_t i = 0; i < segments.size(); ++i) {
                const ElfSegment& s = segments[i];
                if (s.type != kElfSegmentLoad || !(s.flags & kElfSegmentFlagExec) || s.filesz == 0)
                    continue;
                const std::uint64_t start = image_.segment_runtime_address(i, base_);
                const std::uint64_t end = start + s.filesz;
                if (end > kAddressLimit) continue;
                ranges.push_back(
                    {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)});
            }
        }
        // Ranges are half-open, so one may start exactly where another ends. Each accepted range
        // joins the list before the next is checked, so extra ranges may not overlap each other
        // either.
        for (const ExecutableRange& r : extra) {
            if (r.start >= r.end || r.start % 4 != 0 || r.end % 4 != 0)
                throw Error("extra code range must be non-empty and word aligned");
            for (const ExecutableRange& other : ranges)
                if (r.start < other.end && other.start < r.end)
                    throw Error("extra code range overlaps an executable section");
            ranges.push_back(r);
        }
        // is_executable_address searches by halves, so no address may be tested before this sort.
        std::sort(
            ranges.begin(), ranges.end(),
            [](const ExecutableRange& a, const ExecutableRange& b) { return a.start < b.start; });
    }

    void find_jal_targets() {
        // Every word is examined whether or not any path reaches it, so functions called only from
        // code not yet discovered are found as well.
        sweep([&](std::uint32_t address, std::uint32_t word) {
            const Word w = decode(word);
            if (w.kind == K::jal) offer(jump_target(address, w), kReasonDirectJal);
        });
    }

    // Works in two passes. The first follows each linear block from an empty register state; the
    // second starts at each lui and carries on across block starts, which catches an address whose
    // two halves are separated by a branch target.
    void find_materialized_pointers() {
        auto candidate = [&](std::uint32_t value) { offer(value, kReasonMaterialized); };

        // Linear block starts: range starts, branch and jump targets, the addresses after them.
        std::vector<std::uint32_t> starts;
        auto add_start = [&](std::uint32_t address) {
            if (executable(address)) starts.push_back(address);
        };
        for (const ExecutableRange& range : result_.executable) add_start(range.start);
        sweep([&](std::uint32_t address, std::uint32_t word) {
            const Word w = decode(word);
            if (is_conditional_branch(w.kind)) {
                add_start(branch_target(address, w));
                // Execution resumes after the delay slot when the branch is not taken, or after a
                // call returns.
                add_start(address + 8);
            } else if (w.kind == K::j) {
                add_start(jump_target(address, w));
            } else if (w.kind == K::jal || w.kind == K::jalr) {
                add_start(address + 8);
            }
        });
        // Several branches may share a target; sorting is needed for the binary search, and
        // removing duplicates avoids tracking a block twice.
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        auto is_start = [&](std::uint32_t a) {
            return std::binary_search(starts.begin(), starts.end(), a);
        };

        RegisterTracker tracker;
        for (std::uint32_t s : starts) {
            tracker.clear();
            // Stops at the next block start, since another path may arrive there with different
            // register values. The test on s lets the block's own first address through.
            for (std::uint32_t a = s; executable(a) && (a == s || !is_start(a)); a += 4) {
                const std::uint32_t word = memory_.load32(a);
                tracker.track(a, word, candidate);
                const InstructionKind kind = decode_allegrex_kind(word);
                // The delay slot runs before the jump takes effect and often holds the low half of
                // an argument's address, so it is tracked before the block ends.
                if (kind_has_delay_slot(kind)) {
                    if (memory_.contains(a + 4, 4))
                        tracker.track(a + 4, memory_.load32(a + 4), candidate);
                    break;
                }
                if (kind_is_control_flow(kind)) break;
            }
        }

        // From each lui, a short window that goes on through block starts.
        std::vector<std::uint32_t> luis;
        sweep([&](std::uint32_t address, std::uint32_t word) {
            const Word w = decode(word);
            if (w.kind == K::lui && w.rt != 0) luis.push_back(address);
        });
        for (std::uint32_t lui : luis) {
            tracker.clear();
            std::uint32_t a = lui;
            // The window counts the lui itself, so it covers at most 96 bytes, plus a delay slot
            // if a jump ends it.
            for (unsigned n = 0; n < kLuiWindow && executable(a); ++n, a += 4) {
                const std::uint32_t word = memory_.load32(a);
                tracker.track(a, word, candidate);
                const InstructionKind kind = decode_allegrex_kind(word);
                if (kind_has_delay_slot(kind)) {
                    if (executable(a + 4)) tracker.track(a + 4, memory_.load32(a + 4), candidate);
                    break;
                }
                if (kind_is_control_flow(kind)) break;
            }
        }
    }

    // Words of the loaded, non-executable segments that point at code.
    void find_relocated_data_pointers() {
        const auto& segments = image_.segments();
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const ElfSegment& s = segments[i];
            if (s.type != kElfSegmentLoad || (s.flags & kElfSegmentFlagExec) || s.filesz < 4)
                continue;
            const std::uint64_t start = image_.segment_runtime_address(i, base_);
            // Only whole words of the file-backed part are read; a filesz of 0x1003 is scanned up
            // to 0x1000.
            const std::uint64_t end = start + (s.filesz & ~std::uint32_t{3});
            for (std::uint64_t a = (start + 3) & ~std::uint64_t{3}; a + 4 <= end; a += 4)
                offer(memory_.load32(static_cast<std::uint32_t>(a)), kReasonRelocatedData);
        }
    }

    // Words of allocated data sections that point at something that looks like a function start:
    // a stack-frame allocation, or the instruction after a return's delay slot.
    void find_data_section_pointers() {
        for (const ElfSection& section : image_.sections()) {
            const std::uint32_t kind = section.flags & (kElfSectionFlagAlloc | kElfSectionFlagExec);
            if (section.type != kElfSectionProgbits || kind != kElfSectionFlagAlloc ||
                section.size < 4)
                continue;
            const std::uint32_t start = image_.section_runtime_address(section, base_);
            // A section that is not entirely in guest memory is skipped as a whole, before any of
            // its words is read.
            if (!memory_.contains(start, section.size)) continue;
            const std::uint64_t end = std::uint64_t{start} + section.size;
            for (std::uint64_t a = (std::uint64_t{start} + 3) & ~std::uint64_t{3}; a + 4 <= end;
                 a += 4) {
                const std::uint32_t d = memory_.load32(static_cast<std::uint32_t>(a));
                // Unlike offer, this asks for more than a code address, as ordinary data can look
                // like one by chance. The executable test comes first because the next one loads
                // the word at d.
                if (executable(d) && looks_like_function_start(d))
                    result_.functions.emplace(d, kReasonDataSection);
            }
        }
    }

    bool looks_like_function_start(std::uint32_t address) const {
        const std::uint32_t word = memory_.load32(address);
        // The sign bit of the immediate separates allocation from release: 0x27BDFFE0 (-32)
        // passes, 0x27BD0020 (+32) does not.
        if ((word >> 16) == 0x27BD && (word & 0x8000) != 0) return true;  // addiu sp, sp, -n
        // At address - 8 stands the return and at address - 4 its delay slot. The range test keeps
        // the read inside code when the address opens a range.
        return executable(address - 8) && memory_.load32(address - 8) == kJrRa;
    }

    void find_mips32_relocation_pointers() {
        for (const PspRelocationSite& site : image_.relocation_sites(base_)) {
            if (site.type != kElfRelocationMips32 || !memory_.contains(site.address, 4)) continue;
            offer(memory_.load32(site.address), kReasonRelocatedMips32);
        }
    }

    // Walks blocks from a work list, reading each straight on until control flow, known
    // instructions or another function's entry ends it. Callees are noted in calls, not entered.
    FunctionAnalysis walk_function(std::uint32_t entry, std::uint64_t budget) const {
        FunctionAnalysis fa;
        fa.entry = entry;
        std::deque<std::uint32_t> work{entry};
        std::unordered_set<std::uint32_t> queued{entry};
        auto queue = [&](std::uint32_t address) {
            // An address is queued at most once, which is what makes the walk end on loops.
            if (executable(address) && queued.insert(address).second) work.push_back(address);
        };
        auto other_entry = [&](std::uint32_t address) {
            // The function's own entry does not count, so a loop back to its first instruction
            // stays part of the body.
            return address != entry && result_.functions.count(address) != 0;
        };

        while (!work.empty()) {
            const std::uint32_t block = work.front();
            work.pop_front();
            if (!executable(block)) continue;
            if (fa.blocks.insert(block).second) ++fa.block_count;
            // A branch into the middle of a stretch already walked still counts as a block, but
            // its instructions are not read again.
            if (fa.instructions.count(block)) continue;
            for (std::uint32_t p = block; executable(p); p += 4) {
                // The budget limits distinct instructions per function. When it is used up, what
                // has been gathered so far is returned and marked truncated; a budget of 0 leaves
                // just the entry block with no instructions.
                if (fa.instructions.size() >= budget) {
                    fa.truncated = 1;
                    return fa;
                }
                if (fa.instructions.count(p)) break;
                // Falling through into another entry ends the block without recording a call. A
                // branch straight to such an entry does get walked here, as p equals block then,
                // so two functions can share blocks.
                if (p != block && other_entry(p)) break;
                fa.instructions.insert(p);
                const Word w = decode(memory_.load32(p));
                if (w.kind == K::vfpu_unsupported || w.kind == K::unknown) ++fa.undecoded_count;
                if (is_conditional_branch(w.kind)) {
                    queue(branch_target(p, w));
                    queue(p + 8);
                    break;
                }
                if (w.kind == K::j) {
                    const std::uint32_t t = jump_target(p, w);
                    if (executable(t)) {
                        // A jump to another function's entry is a tail call; any other target in
                        // code belongs to this function.
                        if (other_entry(t))
                            fa.calls.insert(t);
                        else
                            queue(t);
                    }
                    break;
                }
                // The target is in a register, so neither a return nor a computed jump is followed
                // further.
                if (w.kind == K::jr) break;
                if (w.kind == K::jal) {
                    const std::uint32_t t = jump_target(p, w);
                    if (executable(t)) fa.calls.insert(t);
                    queue(p + 8);
                    break;
                }
                if (w.kind == K::jalr) {
                    // Only the address of the call instruction can be noted, since the callee is
                    // not known here.
                    fa.indirect_calls.insert(p);
                    queue(p + 8);
                    break;
                }
            }
        }
        return fa;
    }

    const Elf32Image& image_;
    const GuestMemory& memory_;
    const std::uint32_t base_;
    ProgramAnalysis result_;
};

}  // namespace

// The ranges must be sorted by start and must not overlap. With [0x1000, 0x2000) and [0x3000,
// 0x4000), address 0x2004 picks the first range and fails against its end.
bool is_executable_address(const std::vector<ExecutableRange>& ranges, std::uint32_t address) {
    if (address % 4 != 0) return false;
    // The last range starting at or below the address.
    auto it =
        std::upper_bound(ranges.begin(), ranges.end(), address,
                         [](std::uint32_t a, const ExecutableRange& r) { return a < r.start; });
    if (it == ranges.begin()) return false;
    --it;
    return address < it->end;
}

ProgramAnalysis analyze_program(const Elf32Image& image, const GuestMemory& memory,
                                std::uint32_t load_base, std::uint64_t instruction_budget,
                                const std::vector<ExecutableRange>& extra_ranges) {
    Analyzer analyzer(image, memory, load_base);
    return analyzer.run(instruction_budget, extra_ranges);
}

}  // namespace quorvex
