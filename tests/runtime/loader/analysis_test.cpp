// Program analysis over real guest code: a C program built with -fno-inline (as a fixed
// executable and as a relocatable module) whose every function the linker's symbol list names,
// and hand-written assembly for the discovery and walking rules.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "runtime/base/error.h"
#include "runtime/loader/analysis.h"
#include "runtime/loader/elf.h"
#include "runtime/memory/memory.h"

namespace quorvex {
namespace {

constexpr std::uint32_t kLoadBase = 0x08804000;
constexpr std::uint64_t kBudget = 100000;

// name -> address of the symbols of one kind set ("Tt": text) in an nm listing.
std::map<std::string, std::uint32_t> symbols(const std::string& elf, const std::string& kinds) {
    std::ifstream in(elf + ".nm.txt");
    EXPECT_TRUE(in) << elf;
    std::map<std::string, std::uint32_t> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        if (!(fields >> address >> kind >> name)) continue;
        if (kinds.find(kind) != std::string::npos) out[name] = std::stoul(address, nullptr, 16);
    }
    return out;
}

struct Loaded {
    Elf32Image image;
    std::unique_ptr<GuestMemory> memory;
};

Loaded load(const std::string& path, std::uint32_t base) {
    Loaded l{Elf32Image::from_file(path), std::make_unique<GuestMemory>(32u << 20)};
    l.image.load_and_relocate(*l.memory, base);
    return l;
}

const FunctionAnalysis& analysis_of(const ProgramAnalysis& p, std::uint32_t entry) {
    for (const FunctionAnalysis& fa : p.analyses)
        if (fa.entry == entry) return fa;
    ADD_FAILURE() << "no analysis for " << hex32(entry);
    static const FunctionAnalysis none;
    return none;
}

std::set<std::uint32_t> words_from(std::uint32_t start, unsigned count) {
    std::set<std::uint32_t> out;
    for (unsigned i = 0; i < count; ++i) out.insert(start + 4 * i);
    return out;
}

// --- the C program -------------------------------------------------------------------------------

void expect_every_symbol_found(const ProgramAnalysis& p,
                               const std::map<std::string, std::uint32_t>& text_symbols,
                               std::uint32_t offset) {
    ASSERT_GE(text_symbols.size(), 15u);
    for (const auto& [name, address] : text_symbols) {
        EXPECT_TRUE(p.functions.count(address + offset))
            << name << " at " << hex32(address + offset) << " was not found";
    }
    // Every entry has its analysis, in address order, and the unions hold them all.
    ASSERT_EQ(p.analyses.size(), p.functions.size());
    auto it = p.functions.begin();
    for (const FunctionAnalysis& fa : p.analyses) {
        EXPECT_EQ(fa.entry, (it++)->first);
        EXPECT_EQ(fa.block_count, fa.blocks.size());
        EXPECT_EQ(fa.truncated, 0u);
        EXPECT_EQ(fa.undecoded_count, 0u);
        for (std::uint32_t a : fa.instructions) EXPECT_TRUE(p.instructions.count(a));
        for (std::uint32_t b : fa.blocks) EXPECT_TRUE(p.blocks.count(b));
    }
}

TEST(AnalysisProgram, FixedExecutableFindsEveryFunctionTheSymbolListNames) {
    Loaded l = load(ANALYSIS_PROGRAM, 0);
    const ProgramAnalysis p = analyze_program(l.image, *l.memory, 0, kBudget);
    const auto text = symbols(ANALYSIS_PROGRAM, "Tt");
    expect_every_symbol_found(p, text, 0);

    ASSERT_FALSE(p.executable.empty());
    EXPECT_EQ(p.executable.front().start, text.at("_start"));
    EXPECT_EQ(p.functions.at(text.at("_start")), kReasonElfEntry);
    EXPECT_EQ(p.functions.at(text.at("main")), kReasonDirectJal);
    EXPECT_EQ(p.functions.at(text.at("twice")), kReasonMaterialized);
    // Only the table in data points at these.
    EXPECT_EQ(p.functions.at(text.at("square")), kReasonDataSection);
    EXPECT_EQ(p.functions.at(text.at("negate")), kReasonDataSection);

    // The recursion calls itself; main calls through pointers.
    EXPECT_TRUE(analysis_of(p, text.at("fibonacci")).calls.count(text.at("fibonacci")));
    EXPECT_FALSE(analysis_of(p, text.at("apply_all")).indirect_calls.empty());
    EXPECT_TRUE(analysis_of(p, text.at("main")).calls.count(text.at("sceKernelDelayThread")));
}

TEST(AnalysisProgram, RelocatableModuleFindsEveryFunctionThroughItsRelocations) {
    Loaded l = load(ANALYSIS_MODULE, kLoadBase);
    ASSERT_TRUE(l.image.is_psp_prx());
    const ProgramAnalysis p = analyze_program(l.image, *l.memory, kLoadBase, kBudget);
    const auto text = symbols(ANALYSIS_MODULE_LINKED, "Tt");
    expect_every_symbol_found(p, text, kLoadBase);
    EXPECT_EQ(p.functions.at(kLoadBase + text.at("_start")), kReasonElfEntry);
    EXPECT_EQ(p.functions.at(kLoadBase + text.at("square")), kReasonRelocatedMips32);
    EXPECT_EQ(p.functions.at(kLoadBase + text.at("halve")), kReasonRelocatedMips32);
}

// --- the rules, on hand-written code -------------------------------------------------------------

class AnalysisEdges : public ::testing::Test {
protected:
    void SetUp() override {
        loaded = std::make_unique<Loaded>(load(ANALYSIS_EDGES, 0));
        sym = symbols(ANALYSIS_EDGES, "TtDd");
    }
    ProgramAnalysis analyze(std::uint64_t budget = kBudget,
                            const std::vector<ExecutableRange>& extra = {}) {
        return analyze_program(loaded->image, *loaded->memory, 0, budget, extra);
    }
    std::uint32_t at(const std::string& name) const { return sym.at(name); }

    std::unique_ptr<Loaded> loaded;
    std::map<std::string, std::uint32_t> sym;
};

TEST_F(AnalysisEdges, EntriesAndTheReasonsTheyWereFirstFoundUnder) {
    const ProgramAnalysis p = analyze();
    const std::map<std::string, const char*> expected = {
        {"_start", kReasonElfEntry},          {"func_a", kReasonDirectJal},
        {"mid_target", kReasonDirectJal},     {"twice_called", kReasonDirectJal},
        {"materialize", kReasonDirectJal},    {"tail_caller", kReasonDirectJal},
        {"jumper", kReasonDirectJal},         {"jr_only", kReasonDirectJal},
        {"branch_past_jr", kReasonDirectJal}, {"straight", kReasonDirectJal},
        {"shared_a", kReasonDirectJal},       {"shared_b", kReasonDirectJal},
        {"calls_indirect", kReasonDirectJal}, {"pointed", kReasonMaterialized},
        {"data_fn", kReasonDataSection},      {"after_ret", kReasonDataSection},
        {"track_ops", kReasonDirectJal},      {"via_ori", kReasonMaterialized},
    };
    std::map<std::uint32_t, std::string> want;
    for (const auto& [name, reason] : expected) want[at(name)] = reason;
    // Not entries: an address built in ra, a data address, plain jump and branch targets, code
    // after a return, a data word pointing at code that does not look like a function, and an
    // address whose register a load replaced.
    EXPECT_EQ(p.functions, want);
    EXPECT_FALSE(p.functions.count(at("data_words")));
}

TEST_F(AnalysisEdges, WalksStopAtEntriesReturnsAndTheirOwnBlocks) {
    const ProgramAnalysis p = analyze();

    // A jal into func_a makes mid_target an entry; func_a's walk stops there.
    EXPECT_EQ(analysis_of(p, at("func_a")).instructions, words_from(at("func_a"), 2));

    // A j to an entry is a tail call; a j to a plain address is a block of the function.
    const FunctionAnalysis& tail = analysis_of(p, at("tail_caller"));
    EXPECT_EQ(tail.calls, std::set<std::uint32_t>{at("func_a")});
    EXPECT_EQ(tail.blocks, std::set<std::uint32_t>{at("tail_caller")});
    const FunctionAnalysis& jumper = analysis_of(p, at("jumper"));
    EXPECT_TRUE(jumper.calls.empty());
    EXPECT_EQ(jumper.blocks, (std::set<std::uint32_t>{at("jumper"), at("jumper_label")}));
    EXPECT_FALSE(jumper.instructions.count(at("jumper") + 12));  // skipped by the jump

    // Code after a jr belongs to nothing unless a branch reaches it.
    EXPECT_EQ(analysis_of(p, at("jr_only")).instructions, words_from(at("jr_only"), 2));
    EXPECT_FALSE(p.instructions.count(at("dead_after_jr")));
    const FunctionAnalysis& branch = analysis_of(p, at("branch_past_jr"));
    EXPECT_TRUE(branch.blocks.count(at("reached")));
    EXPECT_TRUE(branch.instructions.count(at("reached") + 4));

    // Calls: jal targets, and jalr sites as indirect calls with the return address as a block.
    const FunctionAnalysis& start = analysis_of(p, at("_start"));
    EXPECT_EQ(start.calls.size(), 13u);  // twice_called twice
    EXPECT_TRUE(start.calls.count(at("mid_target")));
    const FunctionAnalysis& indirect = analysis_of(p, at("calls_indirect"));
    EXPECT_EQ(indirect.indirect_calls, std::set<std::uint32_t>{at("calls_indirect") + 8});
    EXPECT_TRUE(indirect.blocks.count(at("calls_indirect") + 16));

    // shared_tail is a block of both branching functions.
    EXPECT_TRUE(analysis_of(p, at("shared_a")).blocks.count(at("shared_tail")));
    EXPECT_TRUE(analysis_of(p, at("shared_b")).blocks.count(at("shared_tail")));
    EXPECT_EQ(p.shared_blocks, 1u);
    EXPECT_EQ(analysis_of(p, at("straight")).instructions.size(), 19u);
}

TEST_F(AnalysisEdges, TheBudgetTruncatesEachFunction) {
    const ProgramAnalysis p = analyze(10);
    const FunctionAnalysis& straight = analysis_of(p, at("straight"));
    EXPECT_EQ(straight.instructions, words_from(at("straight"), 10));
    EXPECT_EQ(straight.truncated, 1u);
    EXPECT_EQ(analysis_of(p, at("jr_only")).truncated, 0u);
}

TEST_F(AnalysisEdges, ExtraRanges) {
    const std::uint32_t code_start = at("_start");
    // Word-aligned and touching no code section: accepted and sorted in.
    const ProgramAnalysis p =
        analyze(kBudget, {{0x08F00010, 0x08F00020}, {0x08F00000, 0x08F00008}});
    ASSERT_EQ(p.executable.size(), 3u);
    EXPECT_EQ(p.executable[0].start, code_start);
    EXPECT_EQ(p.executable[1], (ExecutableRange{0x08F00000, 0x08F00008}));
    EXPECT_EQ(p.executable[2], (ExecutableRange{0x08F00010, 0x08F00020}));
    EXPECT_TRUE(is_executable_address(p.executable, 0x08F00004));
    EXPECT_FALSE(is_executable_address(p.executable, 0x08F00008));
    EXPECT_FALSE(is_executable_address(p.executable, 0x08F00012));
    EXPECT_FALSE(is_executable_address(p.executable, code_start - 4));

    const struct {
        std::vector<ExecutableRange> extra;
        const char* message;
    } refused[] = {
        {{{0x08F00002, 0x08F00010}}, "extra code range must be non-empty and word aligned"},
        {{{0x08F00000, 0x08F00006}}, "extra code range must be non-empty and word aligned"},
        {{{0x08F00000, 0x08F00000}}, "extra code range must be non-empty and word aligned"},
        {{{0x08F00010, 0x08F00000}}, "extra code range must be non-empty and word aligned"},
        {{{0x08F00000, 0x08F00010}, {0x08F0000C, 0x08F00020}},
         "extra code range overlaps an executable section"},
        {{{code_start + 8, code_start + 16}}, "extra code range overlaps an executable section"},
    };
    for (const auto& c : refused) {
        try {
            analyze(kBudget, c.extra);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace quorvex
