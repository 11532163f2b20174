// quorvex_disasm [--check] FILE.elf...
// Prints every word of each executable section as "address  word  kind  mnemonic". With --check
// it prints only the words the decoder does not know (outside data objects) and exits with 1 when
// there is any.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/cpu/decoder.h"
#include "runtime/loader/elf.h"

namespace {

bool inside_data_object(const quorvex::Elf32Image& image, std::uint32_t address) {
    constexpr std::uint8_t kObject = 1;
    for (const quorvex::ElfSymbol& symbol : image.symbols())
        if (symbol.type == kObject && address - symbol.value < symbol.size) return true;
    return false;
}

// Returns the number of unknown words.
std::size_t disassemble(const std::string& path, bool check_only) {
    const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(path);
    std::size_t unknown = 0;
    for (const quorvex::ElfSection& section : image.sections()) {
        if (!(section.flags & quorvex::kElfSectionFlagExec) ||
            section.type == quorvex::kElfSectionNobits)
            continue;
        if (!check_only) std::printf("section %s\n", section.name.c_str());
        for (std::uint64_t at = 0; at + 4 <= section.size; at += 4) {
            const std::uint32_t address = section.addr + static_cast<std::uint32_t>(at);
            // Data placed in code on purpose (a header the loader reads) is a data object.
            if (check_only && inside_data_object(image, address)) continue;
            const std::uint32_t word = image.file_word(section.offset + at);
            const quorvex::InstructionClass cls = quorvex::classify_allegrex(word);
            if (quorvex::kind_is_unknown(cls.kind)) {
                ++unknown;
                if (check_only) {
                    std::fprintf(
                        stderr, "[disasm] %s: word %s at %s is not a known instruction (%.*s)\n",
                        path.c_str(), quorvex::hex32(word).c_str(), quorvex::hex32(address).c_str(),
                        static_cast<int>(cls.mnemonic.size()), cls.mnemonic.data());
                }
            }
            if (!check_only) {
                std::printf("%s  %s  %3u  %.*s\n", quorvex::hex32(address).c_str(),
                            quorvex::hex32(word).c_str(), quorvex::kind_number(cls.kind),
                            static_cast<int>(cls.mnemonic.size()), cls.mnemonic.data());
            }
        }
    }
    return unknown;
}

}  // namespace

int main(int argc, char** argv) {
    bool check_only = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) {
            check_only = true;
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: quorvex_disasm [--check] FILE.elf...\n");
        return 2;
    }
    std::size_t unknown = 0;
    try {
        for (const std::string& file : files) unknown += disassemble(file, check_only);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[disasm] %s\n", e.what());
        return 2;
    }
    return unknown == 0 ? 0 : 1;
}
