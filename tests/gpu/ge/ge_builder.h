#pragma once
// Writes GE display lists, vertices and indices into a real guest memory by name, so tests read
// as the lists they run.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "runtime/memory/memory.h"

namespace ge_test {

constexpr std::uint32_t kRam = 0x08000000;
constexpr std::uint32_t kRamSize = 32u << 20;
constexpr std::uint32_t kListAt = 0x08100000;
constexpr std::uint32_t kVerticesAt = 0x08200000;
constexpr std::uint32_t kIndicesAt = 0x08300000;

inline std::unique_ptr<quorvex::GuestMemory> make_memory() {
    return std::make_unique<quorvex::GuestMemory>(kRamSize);
}

inline std::uint32_t float24_word(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits >> 8;
}

class ListBuilder {
public:
    ListBuilder(quorvex::GuestMemory& memory, std::uint32_t start = kListAt)
        : memory_(memory), start_(start), at_(start) {}

    std::uint32_t start() const { return start_; }
    // The address the next command is written at.
    std::uint32_t here() const { return at_; }

    ListBuilder& cmd(std::uint32_t opcode, std::uint32_t argument = 0) {
        memory_.store32(at_, (opcode << 24) | (argument & 0xFFFFFF));
        at_ += 4;
        return *this;
    }
    ListBuilder& nop() { return cmd(0x00); }
    ListBuilder& base(std::uint32_t argument) { return cmd(0x10, argument); }
    // A RAM address through the base register, as games set it.
    ListBuilder& vertex_address(std::uint32_t address) {
        return base((address >> 8) & 0x0F0000).cmd(0x01, address & 0xFFFFFF);
    }
    ListBuilder& index_address(std::uint32_t address) {
        return base((address >> 8) & 0x0F0000).cmd(0x02, address & 0xFFFFFF);
    }
    ListBuilder& vertex_type(std::uint32_t word) { return cmd(0x12, word); }
    ListBuilder& prim(std::uint32_t kind, std::uint32_t count) {
        return cmd(0x04, (kind << 16) | count);
    }
    // Patches: u and v control-point counts (and, for splines, the open-end bits 16-19).
    ListBuilder& bezier(std::uint32_t argument) { return cmd(0x05, argument); }
    ListBuilder& spline(std::uint32_t argument) { return cmd(0x06, argument); }
    ListBuilder& patch_divisions(std::uint32_t u, std::uint32_t v) {
        return cmd(0x36, u | (v << 8));
    }
    ListBuilder& patch_primitive(std::uint32_t kind) { return cmd(0x37, kind); }
    ListBuilder& patch_facing(std::uint32_t bit) { return cmd(0x38, bit); }
    ListBuilder& jump(std::uint32_t argument) { return cmd(0x08, argument); }
    ListBuilder& call(std::uint32_t argument) { return cmd(0x0A, argument); }
    ListBuilder& ret() { return cmd(0x0B); }
    ListBuilder& end() { return cmd(0x0C); }
    ListBuilder& signal(std::uint32_t argument) { return cmd(0x0E, argument); }
    ListBuilder& finish(std::uint32_t argument = 0) { return cmd(0x0F, argument); }
    ListBuilder& origin() { return cmd(0x14); }
    ListBuilder& world(std::initializer_list<float> values) {
        cmd(0x3A, 0);
        for (float v : values) cmd(0x3B, float24_word(v));
        return *this;
    }
    ListBuilder& projection(const float (&m)[16]) {
        cmd(0x3E, 0);
        for (float v : m) cmd(0x3F, float24_word(v));
        return *this;
    }

private:
    quorvex::GuestMemory& memory_;
    std::uint32_t start_;
    std::uint32_t at_;
};

// Little-endian bytes laid down one after another, for vertices and indices.
class ByteWriter {
public:
    ByteWriter(quorvex::GuestMemory& memory, std::uint32_t start) : memory_(memory), at_(start) {}
    ByteWriter& u8(std::uint8_t v) {
        memory_.store8(at_++, v);
        return *this;
    }
    ByteWriter& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    ByteWriter& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    ByteWriter& f32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    ByteWriter& skip(std::uint32_t n) {
        at_ += n;
        return *this;
    }
    std::uint32_t here() const { return at_; }

private:
    quorvex::GuestMemory& memory_;
    std::uint32_t at_;
};

// Float positions only (word 0x180), three floats per vertex.
constexpr std::uint32_t kFloatPosition = 0x180;
inline void write_float_positions(quorvex::GuestMemory& memory, std::uint32_t at,
                                  std::uint32_t count) {
    ByteWriter w(memory, at);
    for (std::uint32_t i = 0; i < count; ++i)
        w.f32(static_cast<float>(i)).f32(static_cast<float>(i) * 2).f32(0.5f);
}

}  // namespace ge_test
