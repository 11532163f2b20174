/*
 * Two chained writers store straight into guest memory, one as 32-bit command words and the other
 * byte by byte. Each keeps a reference to the memory and an address that moves on with every
 * store, so the order of calls is the order in memory and nothing has to be flushed at the end.
 * The memory must outlive its writers. A test usually makes the memory, writes vertices and
 * indices at the fixed addresses, and then builds a list that points to them.
 */
#pragma once
// Writes GE display lists, vertices and indices into a real guest memory by name, so tests read
// as the lists they run.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "gpu/ge/ge_command_table.h"
#include "runtime/memory/memory.h"

namespace ge_test {

using varnel::gpu::GeCommand;

constexpr std::uint32_t kRam = 0x08000000;
// 32 MiB, so RAM ends just before 0x0A000000.
constexpr std::uint32_t kRamSize = 32u << 20;
// The list, the vertices and the indices start 1 MiB apart. A list that grew past 262144 words
// would run into the vertices.
constexpr std::uint32_t kListAt = 0x08100000;
constexpr std::uint32_t kVerticesAt = 0x08200000;
constexpr std::uint32_t kIndicesAt = 0x08300000;

inline std::unique_ptr<quorvex::GuestMemory> make_memory() {
    return std::make_unique<quorvex::GuestMemory>(kRamSize);
}

// A command has room for 24 bits, so the lowest 8 bits of the mantissa are dropped: 1.0f is
// 0x3F800000 and becomes 0x3F8000. Values that need more than 15 mantissa bits, such as 0.1f, lose
// precision.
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

    ListBuilder& cmd(GeCommand command, std::uint32_t argument = 0) {
        return word(varnel::gpu::ge_word(command, argument));
    }
    // A number that no command has, for lists that must carry one.
    ListBuilder& unknown(std::uint32_t number, std::uint32_t argument = 0) {
        // The number fills the top byte, and the mask keeps a large argument from spilling into
        // it.
        return word((number << 24) | (argument & 0xFFFFFF));
    }
    ListBuilder& nop() { return cmd(GeCommand::nop); }
    ListBuilder& base(std::uint32_t argument) { return cmd(GeCommand::base, argument); }
    // A RAM address through the base register, as games set it.
    ListBuilder& vertex_address(std::uint32_t address) {
        // Bits 24-27 of the address go to bits 16-19 of the base, and the low 24 bits into the
        // command: 0x08200000 becomes base 0x080000 and address 0x200000. This writes two words
        // and leaves the base set for the commands after it.
        return base((address >> 8) & 0x0F0000).cmd(GeCommand::vertex_address, address & 0xFFFFFF);
    }
    ListBuilder& index_address(std::uint32_t address) {
        return base((address >> 8) & 0x0F0000).cmd(GeCommand::index_address, address & 0xFFFFFF);
    }
    ListBuilder& vertex_type(std::uint32_t word) { return cmd(GeCommand::vertex_type, word); }
    ListBuilder& prim(std::uint32_t kind, std::uint32_t count) {
        // The count has the low 16 bits, so prim(3, 3) is 0x030003; a count above 0xFFFF would
        // change the kind.
        return cmd(GeCommand::prim, (kind << 16) | count);
    }
    // Patches: u and v control-point counts (and, for splines, the open-end bits 16-19).
    ListBuilder& bezier(std::uint32_t argument) { return cmd(GeCommand::bezier, argument); }
    ListBuilder& spline(std::uint32_t argument) { return cmd(GeCommand::spline, argument); }
    ListBuilder& patch_divisions(std::uint32_t u, std::uint32_t v) {
        // u is the low byte and v the next, so u must stay below 256.
        return cmd(GeCommand::patch_divisions, u | (v << 8));
    }
    ListBuilder& patch_primitive(std::uint32_t kind) {
        return cmd(GeCommand::patch_primitive, kind);
    }
    ListBuilder& patch_facing(std::uint32_t bit) { return cmd(GeCommand::patch_facing, bit); }
    ListBuilder& jump(std::uint32_t argument) { return cmd(GeCommand::jump, argument); }
    // Unlike vertex_address, this writes no base: the caller sets it first, as in
    // base(0x080000).call(0x180000).
    ListBuilder& call(std::uint32_t argument) { return cmd(GeCommand::call, argument); }
    ListBuilder& ret() { return cmd(GeCommand::ret); }
    ListBuilder& end() { return cmd(GeCommand::end); }
    ListBuilder& signal(std::uint32_t argument) { return cmd(GeCommand::signal, argument); }
    ListBuilder& finish(std::uint32_t argument = 0) { return cmd(GeCommand::finish, argument); }
    ListBuilder& origin() { return cmd(GeCommand::origin); }
    // Selecting entry 0 first restarts the matrix, and each data word then fills the next entry. A
    // full matrix is twelve values; the number given is not checked.
    ListBuilder& world(std::initializer_list<float> values) {
        cmd(GeCommand::world_select, 0);
        for (float v : values) cmd(GeCommand::world_data, float24_word(v));
        return *this;
    }
    // The parameter is a reference to an array of exactly 16 floats, so a matrix of another size
    // does not compile.
    ListBuilder& projection(const float (&m)[16]) {
        cmd(GeCommand::projection_select, 0);
        for (float v : m) cmd(GeCommand::projection_data, float24_word(v));
        return *this;
    }

private:
    ListBuilder& word(std::uint32_t value) {
        memory_.store32(at_, value);
        at_ += 4;
        return *this;
    }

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
    // The low byte goes first: 1000 is 0x03E8 and is stored as E8 03. The wider writes are built
    // from this one, so they work at any address, aligned or not.
    ByteWriter& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    ByteWriter& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    ByteWriter& f32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    // Moves on without storing, so the bytes passed over keep what they held.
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
// Vertex i is (i, 2i, 0.5) at byte 12 * i, so vertex 3 is (3, 6, 0.5) at byte 36, and x tells
// which vertex was read.
inline void write_float_positions(quorvex::GuestMemory& memory, std::uint32_t at,
                                  std::uint32_t count) {
    ByteWriter w(memory, at);
    for (std::uint32_t i = 0; i < count; ++i)
        w.f32(static_cast<float>(i)).f32(static_cast<float>(i) * 2).f32(0.5f);
}

}  // namespace ge_test
