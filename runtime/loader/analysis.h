#pragma once
// Static analysis of a loaded guest executable: where its code lies, which addresses are
// function entries and why, and for every entry the instructions, basic blocks and calls that
// belong to it. It reads guest memory after loading and relocation and writes nothing.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorvex {

class Elf32Image;
class GuestMemory;

// A half-open guest address range [start, end) that holds code.
struct ExecutableRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;

    friend bool operator==(const ExecutableRange&, const ExecutableRange&) = default;
};

struct FunctionAnalysis {
    std::uint32_t entry = 0;
    std::set<std::uint32_t> instructions;    // every address decoded as part of the function
    std::set<std::uint32_t> blocks;          // entry, branch and jump targets, after calls
    std::set<std::uint32_t> calls;           // jal targets and tail-called entries
    std::set<std::uint32_t> indirect_calls;  // addresses of its jalr instructions
    std::uint64_t block_count = 0;
    std::uint64_t undecoded_count = 0;  // unsupported VFPU encodings and unknown words
    std::uint64_t truncated = 0;        // 1 when the instruction budget stopped the walk
};

struct ProgramAnalysis {
    std::vector<ExecutableRange> executable;         // sorted by start
    std::map<std::uint32_t, std::string> functions;  // entry -> reason it was first found
    std::vector<FunctionAnalysis> analyses;          // one per entry, in address order
    std::set<std::uint32_t> instructions;
    std::set<std::uint32_t> blocks;
    std::uint64_t shared_blocks = 0;  // block starts already claimed by an earlier function

    ProgramAnalysis() = default;
    ProgramAnalysis(ProgramAnalysis&&) noexcept = default;
    ProgramAnalysis& operator=(ProgramAnalysis&&) noexcept = default;
};

// The reasons stored in ProgramAnalysis::functions.
inline constexpr const char* kReasonElfEntry = "elf_entry";
inline constexpr const char* kReasonDirectJal = "direct_jal_target";
inline constexpr const char* kReasonMaterialized = "materialized_code_pointer";
inline constexpr const char* kReasonRelocatedData = "relocated_data_code_pointer";
inline constexpr const char* kReasonDataSection = "data_section_code_pointer";
inline constexpr const char* kReasonRelocatedMips32 = "relocated_r_mips32_code_pointer";

// The budget limits the instructions of each function; extra ranges add code that the section
// headers do not describe. Throws quorvex::Error for an extra range that is empty, not word
// aligned or overlaps another range.
ProgramAnalysis analyze_program(const Elf32Image& image, const GuestMemory& memory,
                                std::uint32_t load_base, std::uint64_t instruction_budget,
                                const std::vector<ExecutableRange>& extra_ranges = {});

// True when the address is a multiple of 4 inside one of the ranges (sorted by start).
bool is_executable_address(const std::vector<ExecutableRange>& ranges, std::uint32_t address);

}  // namespace quorvex
