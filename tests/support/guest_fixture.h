#pragma once
// A guest as translated code hands it to a game-layer hook: a real 32 MiB guest memory, its fast
// view and a hand-set CPU context. Tests lay out the game's data with the put_ helpers (which
// write through the general accessors, so a wrong address throws at once) and then call the hook
// with `context` and `view()` exactly as the translated code would.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"

namespace skrq_test {

class GuestFixture {
public:
    static constexpr std::uint32_t kRamSize = 0x02000000;
    static constexpr std::uint32_t kRamEnd = 0x0A000000;  // one past the last RAM byte

    // One expected word at a fixed guest address (a code-word group's row).
    struct Word {
        std::uint32_t address;
        std::uint32_t value;
    };

    GuestFixture() : memory(kRamSize) {}

    quorvex::AotFastView view() const { return memory.aot_fast_view(); }

    GuestFixture& reg(unsigned index, std::uint32_t value) {
        context.set_gpr(index, value);
        return *this;
    }
    std::uint32_t reg(unsigned index) const { return context.gpr[index]; }

    GuestFixture& put8(std::uint32_t address, std::uint8_t value) {
        memory.store8(address, value);
        return *this;
    }
    GuestFixture& put16(std::uint32_t address, std::uint16_t value) {
        memory.store16(address, value);
        return *this;
    }
    GuestFixture& put32(std::uint32_t address, std::uint32_t value) {
        memory.store32(address, value);
        return *this;
    }
    GuestFixture& put_bytes(std::uint32_t address, std::span<const std::uint8_t> bytes) {
        memory.copy_in(address, bytes);
        return *this;
    }
    GuestFixture& put_text(std::uint32_t address, std::string_view text) {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        return put_bytes(address, bytes);
    }
    GuestFixture& fill(std::uint32_t address, std::uint32_t size, std::uint8_t value) {
        for (std::uint32_t i = 0; i < size; ++i) memory.store8(address + i, value);
        return *this;
    }
    // Lays out a code-word group; `except` rows (by index) get the word inverted, so that one
    // differing word can be tried at a time.
    GuestFixture& put_words(std::span<const Word> words, int except = -1) {
        for (std::size_t i = 0; i < words.size(); ++i)
            put32(words[i].address,
                  static_cast<int>(i) == except ? ~words[i].value : words[i].value);
        return *this;
    }

    std::vector<std::uint8_t> bytes(std::uint32_t address, std::uint32_t size) const {
        std::vector<std::uint8_t> out(size);
        memory.copy_out(address, out);
        return out;
    }
    std::uint16_t get16(std::uint32_t address) const { return memory.load16(address); }
    std::uint8_t get8(std::uint32_t address) const { return memory.load8(address); }
    std::uint32_t get32(std::uint32_t address) const { return memory.load32(address); }

    quorvex::GuestMemory memory;
    quorvex::AllegrexContext context;
};

}  // namespace skrq_test
