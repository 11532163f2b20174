// The disassembler against the cross toolchain's own: for every base instruction of the compiled
// guest fixtures the mnemonics agree with objdump's; and the check mode refuses a program whose
// code holds a word the decoder does not know.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/cpu/decoder.h"

namespace quorvex {
namespace {

// Result of one child process. The status stays -1 if the shell could not be started or the child
// did not exit normally, so no expected exit code can match it by accident.
struct Command {
    int status = -1;
    std::string out;
};

// The command goes through the shell, which splits it into arguments. Standard error is merged
// into the output, so an expectation of empty output covers error messages too.
Command run(const std::string& command) {
    Command result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    // Only after the pipe is drained: pclose waits for the child, which could otherwise block on a
    // full pipe. It returns a wait status, not the exit code, hence the decoding below.
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

struct Line {
    std::uint32_t word;
    std::uint32_t kind;
    std::string mnemonic;
};

// "0x08804000  0x3C020880    7  lui"
std::map<std::uint32_t, Line> our_listing(const std::string& elf) {
    const Command listing = run(std::string(QUORVEX_DISASM) + " " + elf);
    // A fatal ASSERT needs a void function, so this one records the failure and goes on; the
    // caller stops on an empty map.
    EXPECT_EQ(listing.status, 0) << listing.out;
    std::map<std::uint32_t, Line> lines;
    std::istringstream in(listing.out);
    std::string text;
    while (std::getline(in, text)) {
        if (text.rfind("0x", 0) != 0) continue;
        std::istringstream fields(text);
        std::string address, word;
        Line line;
        // Address and word are read as text because they are hexadecimal, while the kind is
        // printed in decimal.
        fields >> address >> word >> line.kind >> line.mnemonic;
        line.word = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
        lines[static_cast<std::uint32_t>(std::stoul(address, nullptr, 16))] = line;
    }
    return lines;
}

// objdump's own names (with aliases off) where they differ from ours.
std::string objdump_name(std::uint32_t word, const std::string& name) {
    if (word == 0) return "nop";
    // Both are subtractions from register zero; our decoder names them by funct alone.
    if (name == "negu") return "subu";
    if (name == "neg") return "sub";
    return name;
}

// The first part relies on the kind order: 0 to 109 precede the VFPU kinds. syscall (157) and
// break (158) come after those and must be named separately.
bool is_base_kind(std::uint32_t kind) {
    return kind <= kind_number(InstructionKind::bc1tl) ||
           kind == kind_number(InstructionKind::syscall) ||
           kind == kind_number(InstructionKind::break_);
}

void compare_with_objdump(const std::string& elf) {
    const auto ours = our_listing(elf);
    ASSERT_FALSE(ours.empty()) << elf;
    const Command dump = run(std::string(GUEST_OBJDUMP) + " -d -M no-aliases " + elf);
    ASSERT_EQ(dump.status, 0) << dump.out;

    std::istringstream in(dump.out);
    std::string text;
    std::size_t compared = 0;
    while (std::getline(in, text)) {
        // "  8804000:\t3c020880 \tlui\tv0,0x880"
        const auto colon = text.find(":\t");
        if (colon == std::string::npos) continue;
        std::istringstream fields(text.substr(colon + 2));
        std::string word_text, name;
        fields >> word_text >> name;
        if (word_text.size() != 8 || name.empty() || name[0] == '.' || name.rfind("0x", 0) == 0) {
            continue;  // data or a word objdump does not know
        }
        const auto address =
            static_cast<std::uint32_t>(std::stoul(text.substr(0, colon), nullptr, 16));
        const auto found = ours.find(address);
        // Address and word are checked before the kind filter, so VFPU instructions that objdump
        // names must be listed too; only their mnemonics go uncompared.
        ASSERT_NE(found, ours.end()) << "no line for " << text;
        const Line& line = found->second;
        ASSERT_EQ(line.word, static_cast<std::uint32_t>(std::stoul(word_text, nullptr, 16)))
            << text;
        if (!is_base_kind(line.kind)) continue;
        EXPECT_EQ(line.mnemonic, objdump_name(line.word, name)) << elf << ": " << text;
        ++compared;
    }
    EXPECT_GT(compared, 20u) << elf;  // the comparison really ran
}

TEST(Disassembler, AgreesWithObjdumpOnTheBaseInstructionsOfGuestFixtures) {
    for (const char* elf : {INTERP_DIFFERENTIAL_ELF, INTERP_BENCH_ELF}) compare_with_objdump(elf);
}

TEST(Disassembler, CheckModeRefusesUnknownWords) {
    // Exit codes under test: 0 with no output for a program that passes, 1 for an unknown word, 2
    // for a file that cannot be opened.
    const Command good = run(std::string(QUORVEX_DISASM) + " --check " + INTERP_DIFFERENTIAL_ELF);
    EXPECT_EQ(good.status, 0) << good.out;
    EXPECT_EQ(good.out, "");

    const Command bad = run(std::string(QUORVEX_DISASM) + " --check " + INTERP_UNKNOWN_WORD_ELF);
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.out.find("word 0x70000002 at "), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("is not a known instruction (unknown)"), std::string::npos) << bad.out;

    const Command missing = run(std::string(QUORVEX_DISASM) + " --check /nonexistent.elf");
    EXPECT_EQ(missing.status, 2) << missing.out;
}

}  // namespace
}  // namespace quorvex
