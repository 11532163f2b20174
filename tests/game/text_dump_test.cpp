// The dump for translators (SKRQ_TEXT_DUMP is set for this executable): every table the game
// loads is appended to "textdump.tsv" with escaped strings, even without text mods, and each
// dump line counts the entry's loads.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/hooks/string_table.h"
#include "game/hooks/text_hooks.h"
#include "tests/game/text_support.h"
#include "tests/support/guest_fixture.h"

namespace varnel::tq::text {
namespace {

namespace fs = std::filesystem;
using Context = quorvex::AllegrexContext;

TEST(TextDump, LoadedTablesAreAppendedWithTheirLoadCount) {
    const char* folder = std::getenv("SKRQ_TEXT_DUMP");
    ASSERT_NE(folder, nullptr);
    const fs::path file = fs::path(folder) / "textdump.tsv";
    fs::remove_all(folder);  // the dump folder is made by the hook
    text_test::reset_text_state();

    StringTable table;
    table.sections = {{std::string("plain"), std::nullopt, std::string("a\tb\\c")},
                      {std::string("line\r\nend")}};
    const auto bytes = write_table(table, 1 << 16);
    ASSERT_TRUE(bytes.has_value());

    skrq_test::GuestFixture guest;
    const std::uint32_t record = 0x08B00000, data = 0x09000000;
    guest.reg(Context::kS0, 0x08A00000).put32(0x08A00000 + 0x2FBC8, record);
    guest.put16(record + 2, 42).put32(record + 4, data).put8(record + 0x1A, 1);
    guest.put32(record + 8, static_cast<std::uint32_t>(bytes->size())).put_bytes(data, *bytes);

    testing::internal::CaptureStdout();
    entry_loaded(guest.context, guest.view());
    entry_loaded(guest.context, guest.view());
    guest.put16(record + 2, 9).fill(data, 0x40, 0xEE).put32(record + 8, 0x40);
    entry_loaded(guest.context, guest.view());
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(
        text_test::tagged_lines(output),
        (std::vector<std::string>{"[tq-text] dump: entry 42 load 1, 3 strings",
                                  "[tq-text] dump: entry 42 load 2, 3 strings",
                                  "[tq-text] dump: entry 9 is not a string table (0x40 bytes)"}));
    const std::string once = "42\t0.0\tplain\n42\t0.2\ta\\tb\\\\c\n42\t1.0\tline\\r\\nend\n";
    const auto dumped = text_test::read_bytes(file);
    EXPECT_EQ(std::string(dumped.begin(), dumped.end()), once + once);
    // Without text mods the game's bytes stay as they were.
    guest.put16(record + 2, 42).put32(record + 8, static_cast<std::uint32_t>(bytes->size()));
    guest.put_bytes(data, *bytes);
    entry_loaded(guest.context, guest.view());
    EXPECT_EQ(guest.bytes(data, static_cast<std::uint32_t>(bytes->size())), *bytes);
}

}  // namespace
}  // namespace varnel::tq::text
