// Random display lists over random vertex and index bytes, PRIMs and patches alike. The sink
// reads every vertex and index of each draw and checks that the indices stay inside the
// vertices the draw carries.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gpu/ge/ge_state.h"
#include "runtime/base/error.h"
#include "tests/gpu/ge/ge_builder.h"

namespace {

using namespace ge_test;

constexpr std::size_t kPart = 4096;

// RAM outside the fuzzed bytes holds END words, so a jump out of them ends the run at once
// rather than walking two million no-ops.
void fill_with_end(quorvex::GuestMemory& m, std::uint32_t address, std::size_t bytes) {
    std::uint8_t* p = m.raw_pointer(address, bytes);
    const std::uint32_t end = varnel::gpu::ge_word(GeCommand::end);
    for (std::size_t i = 0; i + 4 <= bytes; i += 4) std::memcpy(p + i, &end, 4);
}

quorvex::GuestMemory& memory() {
    static const std::unique_ptr<quorvex::GuestMemory> m = [] {
        auto made = make_memory();
        fill_with_end(*made, kRam, kRamSize);
        return made;
    }();
    return *m;
}

volatile float sink_sum;

// A list may ask for hundreds of patches of 65,535 samples each, which under the sanitizers
// takes minutes: past this many vertices the input has made its point and the run ends.
constexpr std::size_t kVertexBudget = 500'000;
std::size_t vertices_drawn = 0;

void read_draw(const varnel::gpu::DrawCall& d) {
    vertices_drawn += d.vertices.size() + (d.raw_vertices != nullptr ? d.raw_count : 0);
    if (vertices_drawn > kVertexBudget) throw quorvex::Error("vertex budget spent");
    float sum = 0;
    for (const auto& v : d.vertices)
        sum += v.x + v.y + v.z + v.u + v.v + v.nx + static_cast<float>(v.color & 1);
    const std::size_t vertices = d.raw_vertices != nullptr ? d.raw_count : d.vertices.size();
    if (d.raw_vertices != nullptr) {
        const std::size_t bytes = std::size_t{d.raw_count} * d.raw_stride;
        for (std::size_t i = 0; i < bytes; ++i) sum += d.raw_vertices[i];
    }
    for (std::uint16_t index : d.indices) {
        if (index >= vertices) std::abort();
        sum += static_cast<float>(index);
    }
    sink_sum = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quorvex::GuestMemory& m = memory();
    // The input is the list, then vertex bytes, then index bytes: a third each, at most kPart.
    const std::size_t third = std::min(size / 3, kPart);
    const std::size_t list_bytes = third & ~std::size_t{3};
    const std::size_t vertex_bytes = third;
    const std::size_t index_bytes = std::min(size - 2 * third, kPart);
    // A preamble points the addresses at the fuzzed bytes, so draws reach them, and gives patches
    // small divisions, so that bezier and spline commands tessellate quickly unless the list
    // itself sets larger ones.
    ListBuilder preamble(m, kListAt - 24);
    preamble.vertex_address(kVerticesAt).index_address(kIndicesAt);
    preamble.patch_divisions(size > 1 ? data[1] & 7 : 1, size > 2 ? data[2] & 7 : 1);
    preamble.patch_primitive(size > 1 ? data[1] >> 6 : 0);
    m.copy_in(kListAt, {data, list_bytes});
    m.copy_in(kVerticesAt, {data + list_bytes, vertex_bytes});
    m.copy_in(kIndicesAt, {data + list_bytes + vertex_bytes, index_bytes});

    varnel::gpu::GeState ge;
    ge.set_draw_sink(read_draw);
    ge.set_signal_sink([](std::uint32_t, std::uint32_t) {});
    ge.set_transfer_sink([](const varnel::gpu::BlockTransfer&) {});
    ge.set_raw_vertices(size > 0 && (data[0] & 1), size > 0 && (data[0] & 2));
    bool end = false;
    vertices_drawn = 0;
    try {
        std::uint32_t at = kListAt - 24;
        for (int run = 0; run < 2 && at != 0; ++run) at = ge.execute(m, at, 0, end);
    } catch (const quorvex::Error&) {
        // Guest memory errors inside a draw leave execute; the GE service catches them.
    }
    fill_with_end(m, kListAt, kPart + 4);
    fill_with_end(m, kVerticesAt, kPart);
    fill_with_end(m, kIndicesAt, kPart);
    return 0;
}
