// The GE command table: its names and words, and the interpreter doing for every number what the
// row's flags say (kept, ignored, moving the lighting or material generation).

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "gpu/ge/ge_command_table.h"
#include "gpu/ge/ge_state.h"
#include "tests/gpu/ge/ge_builder.h"

namespace {

using namespace ge_test;
using namespace varnel::gpu;

TEST(GeCommandTable, NamesNumbersAndWords) {
    struct Case {
        GeCommand command;
        std::uint32_t number;
        std::string_view mnemonic, name;
    };
    const Case cases[] = {
        {GeCommand::nop, 0x00, "NOP", "nop"},
        {GeCommand::vertex_address, 0x01, "VADDR", "vertex_address"},
        {GeCommand::prim, 0x04, "PRIM", "prim"},
        {GeCommand::end, 0x0C, "END", "end"},
        {GeCommand::base, 0x10, "BASE", "base"},
        {GeCommand::light3_specular, 0x9A, "LSC3", "light3_specular"},
        {GeCommand::texture_address0, 0xA0, "TBP0", "texture_address0"},
        {GeCommand::clut_mode, 0xC5, "CLUT", "clut_mode"},
        {GeCommand::transfer_size, 0xEE, "XSIZE", "transfer_size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ge_number(c.command), c.number);
        EXPECT_EQ(ge_mnemonic(c.command), c.mnemonic);
        EXPECT_EQ(ge_name(c.number), c.name);
        EXPECT_TRUE(ge_is_command(c.number));
        EXPECT_EQ(ge_word(c.command, 0x123456), (c.number << 24) | 0x123456);
        EXPECT_EQ(ge_command_of(ge_word(c.command, 0xFFFFFF)), c.command);
    }
    // The argument is 24 bits; numbers without a row have no name.
    EXPECT_EQ(ge_word(GeCommand::prim, 0xFF030003), 0x04030003u);
    for (std::uint32_t number : {0x03u, 0x0Du, 0x52u, 0xEFu, 0xFFu, 0x100u}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(ge_is_command(number));
        EXPECT_TRUE(ge_mnemonic(number).empty());
        EXPECT_EQ(ge_flags(number), 0u);
    }
}

TEST(GeCommandTable, MnemonicsAndNamesAreUnique) {
    std::set<std::string_view> mnemonics, names;
    int rows = 0;
    for (std::uint32_t n = 0; n < 256; ++n) {
        if (!ge_is_command(n)) continue;
        ++rows;
        EXPECT_TRUE(mnemonics.insert(ge_mnemonic(n)).second) << ge_mnemonic(n);
        EXPECT_TRUE(names.insert(ge_name(n)).second) << ge_name(n);
        EXPECT_FALSE(ge_mnemonic(n).empty()) << n;
    }
    EXPECT_GT(rows, 200);
}

// Every number that is not run by the list loop, written once on a fresh interpreter: its
// argument is kept, it is counted as ignored exactly when the table says so (or has no row),
// and the generations move exactly for the rows flagged with them.
TEST(GeCommandTable, TheInterpreterDoesWhatEachRowSays) {
    auto memory = make_memory();
    for (std::uint32_t n = 0; n < 256; ++n) {
        const std::uint32_t flags = ge_flags(n);
        if ((flags & ge_flag::list) != 0) continue;
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << n << ' ' << ge_mnemonic(n));
        GeState ge;
        ListBuilder list(*memory);
        if (ge_is_command(n))
            list.cmd(static_cast<GeCommand>(n), 0x000101);
        else
            list.unknown(n, 0x000101);
        list.end();
        bool reached_end = false;
        ge.execute(*memory, kListAt, 0, reached_end);
        EXPECT_TRUE(reached_end);
        EXPECT_EQ(ge.regs[n], 0x000101u);
        const bool ignored = !ge_is_command(n) || flags == ge_flag::ignored;
        EXPECT_EQ(ge.ignored_count, ignored ? 1u : 0u);
        EXPECT_EQ(ge.lighting_generation, (flags & ge_flag::lighting) != 0 ? 2u : 1u);
        EXPECT_EQ(ge.material_generation, (flags & ge_flag::material) != 0 ? 2u : 1u);
    }
}

// The list loop's commands keep nothing in the register file.
TEST(GeCommandTable, ListCommandsAreNotKept) {
    auto memory = make_memory();
    for (GeCommand command : {GeCommand::bounding_jump, GeCommand::origin, GeCommand::finish,
                              GeCommand::ret, GeCommand::prim}) {
        SCOPED_TRACE(ge_mnemonic(command));
        ASSERT_TRUE(ge_has(command, ge_flag::list));
        GeState ge;
        ListBuilder list(*memory);
        list.cmd(command, 0x000101).end();
        bool reached_end = false;
        ge.execute(*memory, kListAt, 0, reached_end);
        EXPECT_TRUE(reached_end);
        EXPECT_EQ(ge.reg(command), 0u);
        EXPECT_EQ(ge.ignored_count, 0u);
    }
}

}  // namespace
