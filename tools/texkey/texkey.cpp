// texkey: prints the texture-pack key of a texture in a guest-RAM dump, as a pack would name it.
//
//   texkey DUMP --address A --width W --height H [--buffer-width B] [--format F]
//          [--clut-address A --clut-format F --clut-mode M --clut-loaded N --clut-max N]
//          [--xxh32] [--ignore-address] [--max-rows N]
//
// The dump holds guest RAM from 0x08000000 (up to 64 MiB; shorter dumps are zero-filled).
// Numbers are decimal or 0x-prefixed hex; the buffer width defaults to the width.
// Output: the 24-digit key, then the hashed width and height ("<key> <w>x<h>"); exit code 1
// when the texture has no key, 2 for a usage error.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/texpack/texture_pack_key.h"
#include "platform/numbers.h"
#include "runtime/memory/memory.h"

namespace {

using varnel::gpu::TextureDescription;
using varnel::gpu::TexturePackOptions;

constexpr std::uint32_t kSmallRam = 0x2000000;
constexpr std::uint32_t kLargeRam = 0x4000000;

int usage(const std::string& why) {
    std::fprintf(stderr, "[tools] texkey: %s\n", why.c_str());
    std::fprintf(
        stderr,
        "usage: texkey DUMP --address A --width W --height H [--buffer-width B] [--format F]\n"
        "              [--clut-address A --clut-format F --clut-mode M --clut-loaded N --clut-max "
        "N]\n"
        "              [--xxh32] [--ignore-address] [--max-rows N]\n");
    return 2;
}

// Decimal or 0x-prefixed hexadecimal, the whole text, at most max.
bool parse_number(const char* text, std::uint64_t max, std::uint64_t& value) {
    if (text == nullptr) return false;
    // As strtoull reads it: leading blanks and a plus sign pass, octal after a leading 0.
    constexpr varnel::platform::NumberSyntax syntax{
        .base = varnel::platform::NumberBase::c_notation, .leading_space = true, .plus_sign = true};
    const std::optional<std::uint64_t> parsed = varnel::platform::parse_unsigned(text, syntax, max);
    if (parsed) value = *parsed;
    return parsed.has_value();
}

struct Arguments {
    std::string dump;
    TextureDescription texture;
    TexturePackOptions options;
    std::uint16_t max_rows = 0;
    bool has_address = false;
};

// Empty on success, else what is wrong.
std::string parse_arguments(int argc, char** argv, Arguments& args) {
    struct NumberOption {
        const char* name;
        std::uint64_t max;
        void (*store)(Arguments&, std::uint64_t);
    };
    static const NumberOption numbers[] = {
        {"--address", 0xFFFFFFFF,
         [](Arguments& a, std::uint64_t v) {
             a.texture.address = std::uint32_t(v);
             a.has_address = true;
         }},
        {"--width", 0xFFFF,
         [](Arguments& a, std::uint64_t v) { a.texture.width = std::uint16_t(v); }},
        {"--height", 0xFFFF,
         [](Arguments& a, std::uint64_t v) { a.texture.height = std::uint16_t(v); }},
        {"--buffer-width", 0xFFFFFFFF,
         [](Arguments& a, std::uint64_t v) { a.texture.buffer_width = std::uint32_t(v); }},
        {"--format", 0xFF,
         [](Arguments& a, std::uint64_t v) { a.texture.format = std::uint8_t(v); }},
        {"--clut-address", 0xFFFFFFFF,
         [](Arguments& a, std::uint64_t v) { a.texture.clut_address = std::uint32_t(v); }},
        {"--clut-format", 0xFFFFFFFF,
         [](Arguments& a, std::uint64_t v) { a.texture.clut_format = std::uint32_t(v); }},
        {"--clut-mode", 0xFFFFFFFF,
         [](Arguments& a, std::uint64_t v) { a.texture.clut_mode = std::uint32_t(v); }},
        {"--clut-loaded", 0xFFFFFFFF,
         [](Arguments& a, std::uint64_t v) { a.texture.clut_loaded_bytes = std::uint32_t(v); }},
        {"--clut-max", 0xFFFFFFFF,
         [](Arguments& a, std::uint64_t v) { a.texture.clut_max_bytes = std::uint32_t(v); }},
        {"--max-rows", 0xFFFF,
         [](Arguments& a, std::uint64_t v) { a.max_rows = std::uint16_t(v); }},
    };
    bool buffer_width_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--xxh32") {
            args.options.xxh64 = false;
            continue;
        }
        if (arg == "--ignore-address") {
            args.options.ignore_address = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            if (!args.dump.empty()) return "more than one dump file";
            args.dump = arg;
            continue;
        }
        const NumberOption* option = nullptr;
        for (const NumberOption& n : numbers) {
            if (arg == n.name) option = &n;
        }
        if (option == nullptr) return "unknown option " + std::string(arg);
        std::uint64_t value = 0;
        if (i + 1 >= argc || !parse_number(argv[i + 1], option->max, value)) {
            return std::string(arg) + " needs a number up to " + std::to_string(option->max);
        }
        option->store(args, value);
        buffer_width_given = buffer_width_given || arg == "--buffer-width";
        ++i;
    }
    if (args.dump.empty()) return "no dump file";
    if (!args.has_address) return "no --address";
    if (!buffer_width_given) args.texture.buffer_width = args.texture.width;
    return {};
}

bool read_dump(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (const std::string problem = parse_arguments(argc, argv, args); !problem.empty()) {
        return usage(problem);
    }
    try {
        std::vector<std::uint8_t> dump;
        if (!read_dump(args.dump, dump)) {
            std::fprintf(stderr, "[tools] texkey: cannot read %s\n", args.dump.c_str());
            return 2;
        }
        if (dump.size() > kLargeRam) {
            std::fprintf(stderr, "[tools] texkey: %s is larger than 64 MiB of guest RAM\n",
                         args.dump.c_str());
            return 2;
        }
        quorvex::GuestMemory memory(dump.size() > kSmallRam ? kLargeRam : kSmallRam);
        memory.copy_in(quorvex::GuestMemory::kRamBase, dump);

        varnel::gpu::TexturePackKey key;
        varnel::gpu::HashedSize hashed;
        if (!varnel::gpu::compute_texture_pack_key(memory, args.texture, args.max_rows,
                                                   args.options, key, hashed)) {
            std::fprintf(stderr, "[tools] texkey: the texture has no key\n");
            return 1;
        }
        std::printf("%s %ux%u\n", varnel::gpu::format_texture_pack_key(key).c_str(), hashed.width,
                    hashed.height);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[tools] texkey: %s\n", e.what());
        return 2;
    }
}
