// The GE's trace switches and the ignored-command report, each in a fresh process (switches and
// tables are process-wide), compared with golden files.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>

#include "gpu/ge/ge_state.h"
#include "gpu/ge/vertex_decode.h"
#include "tests/gpu/ge/ge_builder.h"

namespace {

using namespace ge_test;
using varnel::gpu::GeState;

// Reads the bytes unaltered. A file that cannot be opened gives an empty string, so a missing
// golden file shows up as a mismatch against any text that is not empty.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `body` in a child with the variable set and both output streams in one file, and
// answers what it printed.
std::string output_of(const char* name, const char* variable, const char* value,
                      const std::function<void()>& body) {
    // This style starts the test binary again for the child instead of only forking, so switches
    // and tables that are set up once per process begin fresh. It must be set before EXPECT_EXIT.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child works out this path for itself, so it may depend only on the name. Each test needs
    // a name of its own, or tests running side by side would overwrite each other's output.
    const std::string path = std::string(SKRQ_BINARY_DIR) + "/ge-trace-" + name + ".out";
    // The variable is set before the body can read it. Both streams share one open file and so one
    // write position, and stdout is unbuffered, which keeps their lines in the order they were
    // printed. _Exit skips static destructors, so nothing is added after the body.
    EXPECT_EXIT(
        {
            if (variable) ::setenv(variable, value, 1);
            std::fflush(stdout);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            std::setvbuf(stdout, nullptr, _IONBF, 0);
            body();
            std::fflush(stdout);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // EXPECT_EXIT has waited for the child by now, so the output is complete.
    return read_file(path);
}

void expect_golden(const char* name, const std::string& text) {
    const std::string path = std::string(SKRQ_SOURCE_DIR) + "/tests/gpu/ge/golden/" + name + ".txt";
    // Any value, even an empty one, switches to rewriting: the golden file is replaced and nothing
    // is compared, so such a run passes whatever the text is.
    if (std::getenv("SKRQ_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    EXPECT_EQ(text, read_file(path)) << "golden file " << path;
}

// A short list run `runs` times: vertex type, address, one draw, END.
void run_small_list(int runs) {
    auto memory = make_memory();
    write_float_positions(*memory, kVerticesAt, 3);
    ListBuilder list(*memory);
    list.vertex_type(kFloatPosition).vertex_address(kVerticesAt).prim(3, 3).end();
    // One state serves all runs, and each execute call is one run for the trace to select.
    GeState ge;
    bool end = false;
    for (int i = 0; i < runs; ++i) ge.execute(*memory, kListAt, 0, end);
}

// Six runs leave some on both sides of the range 2 to 3, so the golden file shows that the trace
// starts and stops.
TEST(GeTrace, ListRunRange) {
    expect_golden("list_2_3",
                  output_of("list_2_3", "SKRQ_TRACE_GE_LIST", "2:3", [] { run_small_list(6); }));
}

// A single number selects one run, and the 0x prefix must be understood; of four runs the others
// stay silent.
TEST(GeTrace, ListSingleRunInHex) {
    expect_golden("list_0x2",
                  output_of("list_0x2", "SKRQ_TRACE_GE_LIST", "0x2", [] { run_small_list(4); }));
}

TEST(GeTrace, Material) {
    expect_golden("material", output_of("material", "SKRQ_TRACE_MATERIAL", "1", [] {
                      auto memory = make_memory();
                      ListBuilder list(*memory);
                      // The same value is sent twice in a row, so the golden file also fixes how a
                      // repeated command is traced.
                      list.cmd(GeCommand::material_update, 7)
                          .cmd(GeCommand::material_update, 7)
                          .cmd(GeCommand::material_ambient, 0x102030)
                          .cmd(GeCommand::ambient_color, 0xABCDEF);
                      // Two more than are printed, so that the cut-off itself is part of the
                      // golden text.
                      for (std::uint32_t i = 0; i < 26; ++i)
                          list.cmd(GeCommand::material_emissive, i);  // 24 printed
                      list.cmd(GeCommand::ambient_alpha, 1).end();    // outside the material range
                      GeState ge;
                      bool end = false;
                      ge.execute(*memory, kListAt, 0, end);
                  }));
}

TEST(GeTrace, Lighting) {
    expect_golden("lighting", output_of("lighting", "SKRQ_TRACE_LIGHTING", "1", [] {
                      auto memory = make_memory();
                      // 8-bit normal (0x40 = 0.5) and float position.
                      ByteWriter w(*memory, kVerticesAt);
                      // Each vertex takes 16 bytes: three normal bytes, one byte of padding that
                      // brings the floats to a multiple of 4, and the 12-byte position. 0x80 is
                      // the lowest signed byte, so the normal has a negative z.
                      for (int i = 0; i < 3; ++i)
                          w.u8(0x40).u8(0).u8(0x80).u8(0).f32(1).f32(2).f32(3);
                      ListBuilder list(*memory);
                      list.cmd(GeCommand::lighting_enable, 1)
                          .cmd(GeCommand::light0_enable, 1)
                          .cmd(GeCommand::light0_position_x, float24_word(1.5f));
                      for (std::uint32_t i = 0; i < 18; ++i)
                          list.cmd(GeCommand::light0_ambient, i);  // 16 printed
                      list.cmd(GeCommand::fog_color, 0x00FF00)
                          .cmd(GeCommand::material_emissive,
                               5);  // the emission is no lighting command
                      // 0x1A0 is the float position 0x180 plus 0x20 for the 8-bit normal, matching
                      // the bytes written above.
                      list.vertex_type(0x1A0).vertex_address(kVerticesAt).prim(3, 3);
                      list.vertex_address(kVerticesAt).prim(3, 3);  // same key: printed once
                      list.end();
                      GeState ge;
                      bool end = false;
                      ge.execute(*memory, kListAt, 0, end);
                  }));
}

TEST(GeTrace, FramebufferTextures) {
    expect_golden(
        "fb_textures", output_of("fb_textures", "SKRQ_TRACE_FB_TEXTURES", "1", [] {
            auto memory = make_memory();
            ListBuilder list(*memory);
            // Source and destination come out as 0x08100000 and 0x04044000, and the size fields
            // 479 and 271 mean 480 by 272 pixels. Different x and y values in the positions make
            // swapped fields visible in the text.
            list.cmd(GeCommand::transfer_source, 0x100000)
                .cmd(GeCommand::transfer_source_width, 0x080200)
                .cmd(GeCommand::transfer_destination, 0x044000);
            list.cmd(GeCommand::transfer_destination_width, 0x000200)
                .cmd(GeCommand::transfer_source_position, (3 << 10) | 2)
                .cmd(GeCommand::transfer_destination_position, 5);
            list.cmd(GeCommand::transfer_size, (271 << 10) | 479).cmd(GeCommand::transfer_start, 0);
            // Six of a command number without a name, with rising arguments, so the text shows
            // which four were kept.
            for (std::uint32_t i = 0; i < 6; ++i) list.unknown(0xEF, i);  // 4 printed
            list.end();
            GeState ge;
            bool end = false;
            ge.execute(*memory, kListAt, 0, end);
        }));
}

TEST(GeTrace, VertexDecodeStatistics) {
    std::string text = output_of("vertex_decode", "SKRQ_TRACE_VERTEX_DECODE", "1", [] {
        auto memory = make_memory();
        std::vector<varnel::gpu::Vertex> out;
        // 128 words fill the window; the 129th (0x100) arrives late and counts as 0xFFFFFFFF.
        for (std::uint32_t i = 0; i < 128; ++i)
            varnel::gpu::decode_vertices(*memory, kVerticesAt, 0x180 | i, 1, out, nullptr);
        // 0x100 is not among the 128 words 0x180 to 0x1FF decoded above, so it finds no free row.
        varnel::gpu::decode_vertices(*memory, kVerticesAt, 0x100, 2, out, nullptr);
        // An indexed draw of yet another word, {100, 101, 100}: span 2, 2 unique, also there.
        ByteWriter(*memory, kIndicesAt).u16(100).u16(101).u16(100);
        ListBuilder list(*memory);
        // 2 << 11 selects 16-bit indices, matching the u16 values written, and makes the word
        // 0x1180, which is also new to the full table.
        list.vertex_type(0x180 | (2u << 11)).vertex_address(kVerticesAt);
        list.index_address(kIndicesAt).prim(3, 3).end();
        GeState ge;
        bool end = false;
        ge.execute(*memory, kListAt, 0, end);
        auto& table = varnel::gpu::vertex_decode_stats();
        // The report takes its time as an argument, so the test steps from the window's own start
        // and needs no waiting.
        const std::int64_t start = table.window_start_ns;
        varnel::gpu::report_vertex_decode_window(start + 500000000);  // too early
        // This call closes the window and prints it; the next one, 1.5 seconds later, must find
        // the counts cleared.
        varnel::gpu::report_vertex_decode_window(start + 1500000000);
        varnel::gpu::report_vertex_decode_window(start + 3000000000);  // starts empty
    });
    // Times vary from run to run; everything else is fixed.
    text = std::regex_replace(text, std::regex(R"((ms|fast_ms|general_ms)=[0-9.]+)"), "$1=T");
    // The comparison comes after the times are replaced by T, so a golden file that is rewritten
    // holds no measured times either.
    expect_golden("vertex_decode", text);
}

TEST(IgnoredCommands, ReportListsCodesInOrderWithCountsAndFirstArguments) {
    // No variable is set, since this report depends on no switch and is asked for by a call.
    expect_golden("ignored", output_of("ignored", nullptr, nullptr, [] {
                      auto memory = make_memory();
                      ListBuilder list(*memory);
                      // One command comes twice with different arguments and another in between,
                      // so the report must merge the two into one row with count 2 and keep
                      // 0x0404, the first argument.
                      list.cmd(GeCommand::patch_divisions, 0x0404)
                          .cmd(GeCommand::morph_weight0, 0x12)
                          .cmd(GeCommand::patch_divisions, 0x0808);
                      list.unknown(0xEF, 0xABC).signal(0x130000 | 0x42).end();
                      GeState ge;
                      bool end = false;
                      ge.execute(*memory, kListAt, 0, end);
                      ge.report_ignored_commands();
                  }));
}

TEST(IgnoredCommands, EmptyTablePrintsNothing) {
    // Needs a child as well: the table is shared by the whole process, and lists run earlier in it
    // could have left entries.
    EXPECT_EQ(
        output_of("ignored_empty", nullptr, nullptr, [] { GeState().report_ignored_commands(); }),
        "");
}

}  // namespace
