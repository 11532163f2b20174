// The Font row while the environment sets the font: locked, with its note, and no list.

#include <gtest/gtest.h>

#include "tests/ui/font_rows_fixture.h"

namespace varnel::ui {
namespace {

TEST_F(Rows, EnvironmentSetFontLocksTheRow) {
    ASSERT_NE(std::getenv("SKRQ_FONT"), nullptr);
    EXPECT_EQ(font_row_options("text.font", "help").note, "Set by SKRQ_FONT");
    EXPECT_TRUE(font_row_options("text.font", "help").disabled);
    frame(page);
    frame(page);
    activate("Font");
    EXPECT_FALSE(font_list_open());
}

}  // namespace
}  // namespace varnel::ui
