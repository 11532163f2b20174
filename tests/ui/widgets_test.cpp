// The widget kit on a headless Dear ImGui context: row geometry, the results of each row kind,
// what they draw in the frame of a change, and the load-button navigation.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/interface_frame.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnel::ui {
namespace {

// Drives the row widgets through whole frames: a test sets the mouse, focus or pad state, runs a
// frame that draws the row, and reads its return value, its item rectangle or the vertices it
// drew. Input usually takes several frames, one to learn the geometry or take the focus and
// another to act on it. The ImGui context is new for each test, and the shared interface_frame()
// is reset with it, but inside a test pad and mouse state stay set until the test clears them.
constexpr int kLeft = 1, kRight = 2, kEnter = 3, kSpace = 4;

// Supplies the headless context and frame(), which runs one complete frame around a callback.
class Kit : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {1280, 720};
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        io.KeyMap[ImGuiKey_LeftArrow] = kLeft;
        io.KeyMap[ImGuiKey_RightArrow] = kRight;
        io.KeyMap[ImGuiKey_Enter] = kEnter;
        // With keyboard navigation on, NewFrame asserts that Space is mapped. The values are
        // indices into the key state array, so they only have to be distinct and in range.
        io.KeyMap[ImGuiKey_Space] = kSpace;
        unsigned char* pixels;
        int w, h;
        // Builds the font atlas; NewFrame needs it built, and no backend does it here.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        interface_frame() = InterfaceFrame{};
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // One frame with `draw` inside a full-display window; returns that window's draw list.
    std::vector<ImDrawVert> frame(const std::function<void()>& draw) {
        ImGui::NewFrame();
        // Help text is collected while rows draw, so it is cleared before the callback and read
        // after the frame.
        reset_frame_help();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        draw();
        // Has to be read between Begin and End, where "page" is the current window. The vertices
        // are copied because the list is reused by later frames.
        ImDrawList* list = ImGui::GetWindowDrawList();
        std::vector<ImDrawVert> vertices(list->VtxBuffer.begin(), list->VtxBuffer.end());
        ImGui::End();
        // Also ends the frame, without which the next NewFrame would be out of order.
        ImGui::Render();
        return vertices;
    }

    static bool has_colour(const std::vector<ImDrawVert>& vertices, ImU32 colour) {
        for (const ImDrawVert& v : vertices)
            if (v.col == colour) return true;
        return false;
    }

    RowFrame last_row_;
};

TEST_F(Kit, RowHeightFollowsTheUnit) {
    // The height is 38 at unit 20 and grows with the unit: 38 * 37 / 20 = 70.3, drawn as 70 whole
    // pixels.
    for (const auto& [u, height] : {std::pair{20.0f, 38.0f}, {37.0f, 70.0f}}) {
        interface_frame().unit = u;
        frame([&] { last_row_ = row_frame("row", RowOptions{}, palette::text, 1); });
        EXPECT_EQ(last_row_.max.y - last_row_.min.y, height) << u;
    }
}

TEST_F(Kit, SliderDragSnapsToSteps) {
    int value = 0;
    ImVec2 min, max;
    // This frame only measures. The item rectangle is that of the last item, so it is read
    // directly after the row.
    frame([&] {
        slider_row("speed", value, 0, 100, 5, "%d", RowOptions{});
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
    });
    const float u = interface_frame().unit;
    // Rebuilds the track's place from the row: the narrower of 38% of the row and 10 u, ending
    // px(16) before the right edge. On this wide page the 10 u limit applies.
    const float w = std::min(0.38f * (max.x - min.x), 10 * u);
    const float left = max.x - px(16) - w;
    ImGuiIO& io = ImGui::GetIO();
    // 43% of the range 0 to 100 is 43, and the nearest step of 5 is 45.
    io.MousePos = {left + 0.43f * w, (min.y + max.y) / 2};
    frame([&] { slider_row("speed", value, 0, 100, 5, "%d", RowOptions{}); });
    // Dear ImGui counts a click when the button goes from up to down between two frames, so the
    // frame before this one ran with it up.
    io.MouseDown[0] = true;
    bool changed = false;
    frame([&] { changed = slider_row("speed", value, 0, 100, 5, "%d", RowOptions{}); });
    EXPECT_TRUE(changed);
    EXPECT_EQ(value, 45);
    io.MousePos.x = max.x + 400;  // dragging past the end clamps
    frame([&] { slider_row("speed", value, 0, 100, 5, "%d", RowOptions{}); });
    EXPECT_EQ(value, 100);
    // The release needs a frame of its own, or the slider would still be held when the focus part
    // begins.
    io.MouseDown[0] = false;
    frame([&] { slider_row("speed", value, 0, 100, 5, "%d", RowOptions{}); });

    // Focused at the maximum, the right step stays at the maximum.
    focus_next_row();
    frame([&] { slider_row("speed", value, 0, 100, 5, "%d", RowOptions{}); });
    // The row took the focus in the frame before; the pad step is then applied in the next one. It
    // is cleared afterwards so that it cannot move the following slider.
    interface_frame().pad_left_right = 1;
    frame([&] { changed = slider_row("speed", value, 0, 100, 5, "%d", RowOptions{}); });
    EXPECT_FALSE(changed);
    EXPECT_EQ(value, 100);
    interface_frame().pad_left_right = 0;

    // An empty range neither divides by zero nor moves.
    int fixed = 7;
    // This row is also the first on the page, so the track position worked out above still holds.
    io.MousePos = {left + 0.5f * w, (min.y + max.y) / 2};
    frame([&] { slider_row("fixed", fixed, 7, 7, 1, "%d", RowOptions{}); });
    io.MouseDown[0] = true;
    frame([&] { slider_row("fixed", fixed, 7, 7, 1, "%d", RowOptions{}); });
    io.MouseDown[0] = false;
    EXPECT_EQ(fixed, 7);
}

TEST_F(Kit, ToggleShowsTheNewStateInTheFrameOfTheChange) {
    focus_next_row();
    frame([&] { toggle_row("music", false, RowOptions{}); });
    interface_frame().pad_left_right = 1;
    bool flip = false;
    // The caller still passes false here. The row has to draw the flipped state by itself, or the
    // change would show one frame late.
    const auto drawn = frame([&] { flip = toggle_row("music", false, RowOptions{}); });
    EXPECT_TRUE(flip);
    EXPECT_TRUE(has_colour(drawn, palette::heading)) << "the \"On\" text is drawn at once";

    RowOptions disabled;
    // pad_left_right is still 1 from above, so the disabled row receives a press it has to ignore.
    disabled.disabled = true;
    focus_next_row();
    frame([&] { toggle_row("locked", false, disabled); });
    const auto locked = frame([&] { flip = toggle_row("locked", false, disabled); });
    EXPECT_FALSE(flip);
    EXPECT_FALSE(has_colour(locked, palette::heading));
    EXPECT_TRUE(has_colour(locked, palette::track));
    const auto locked_on = frame([&] { flip = toggle_row("locked", true, disabled); });
    EXPECT_TRUE(has_colour(locked_on, palette::track)) << "a disabled track ignores the value";
    interface_frame().pad_left_right = 0;
}

TEST_F(Kit, ChoiceRowStepsBackOnItsLeftArrowAndForwardOnConfirm) {
    const float u = interface_frame().unit;
    ImVec2 min, max;
    frame([&] {
        choice_row("mode", "Smooth", RowOptions{});
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
    });
    const float value_width = ImGui::GetFont()->CalcTextSizeA(u, FLT_MAX, 0, "Smooth").x;
    // Counts back from the row's right edge: the margin, 1.1 u to the right of the text, the text
    // itself, then 0.65 u to the middle of the left arrow. At u = 20 that is 16 + 22 + 13 = 51
    // pixels plus the text width.
    const float e = max.x - px(16) - 1.1f * u - value_width - 0.65f * u;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = {e, (min.y + max.y) / 2};
    frame([&] { choice_row("mode", "Smooth", RowOptions{}); });
    io.MouseDown[0] = true;
    frame([&] { choice_row("mode", "Smooth", RowOptions{}); });
    io.MouseDown[0] = false;
    // The step is read in the frame of the release, with the mouse still over the arrow.
    int step = 0;
    frame([&] { step = choice_row("mode", "Smooth", RowOptions{}); });
    EXPECT_EQ(step, -1);

    // Moves the mouse off the page, so that only the focus can act on the row.
    io.MousePos = {-100, -100};
    focus_next_row();
    frame([&] { choice_row("mode", "Smooth", RowOptions{}); });
    io.NavInputs[ImGuiNavInput_Activate] = 1;
    frame([&] { step = choice_row("mode", "Smooth", RowOptions{}); });
    io.NavInputs[ImGuiNavInput_Activate] = 0;
    // Adds the result of the frame after the press, so the confirm has to count exactly once over
    // both frames.
    frame([&] { step += choice_row("mode", "Smooth", RowOptions{}); });
    EXPECT_EQ(step, 1);
}

TEST_F(Kit, HoverKeepsTheFocusedRowsHelp) {
    RowOptions first, second;
    first.help = "first help";
    second.help = "second help";
    second.note = "Set by SKRQ_X";
    focus_next_row();
    frame([&] {
        button_row("one", first, palette::text);
        button_row("two", second, palette::text);
    });
    ImVec2 min, max;
    ImGuiIO& io = ImGui::GetIO();
    frame([&] {
        button_row("one", first, palette::text);
        button_row("two", second, palette::text);
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
    });
    EXPECT_EQ(interface_frame().help, "first help") << "focused";
    // The mouse goes onto the second row while the first keeps the focus; the help must not follow
    // it.
    io.MousePos = {(min.x + max.x) / 2, (min.y + max.y) / 2};
    frame([&] {
        button_row("one", first, palette::text);
        button_row("two", second, palette::text);
    });
    EXPECT_EQ(interface_frame().help, "first help");
    // With no focused row drawn first, hovering shows the row's help and its note.
    frame([&] {
        // "zero" fills the place of "one", which keeps "two" under the resting mouse.
        button_row("zero", RowOptions{}, palette::text);
        button_row("two", second, palette::text);
    });
    EXPECT_EQ(interface_frame().help, "second help\nSet by SKRQ_X");
}

TEST_F(Kit, FooterHelpShrinksThenOverflows) {
    float short_size = 0, long_size = 0, huge_size = 0;
    std::string huge;
    for (int i = 0; i < 200; ++i) huge += "word ";
    // Fitting text needs a current font, so the sizes are measured inside a frame.
    frame([&] {
        short_size = footer_help_size("Back to the game.", 600);
        // 150 characters, or 30 words, are too long for the full size but still fit before the
        // lower limit of 0.66 * 20 = 13.2.
        long_size = footer_help_size(huge.substr(0, 150), 600);
        huge_size = footer_help_size(huge, 600);
    });
    EXPECT_FLOAT_EQ(short_size, 17.6f);
    EXPECT_LT(long_size, 17.6f);
    EXPECT_GT(long_size, 13.2f);
    EXPECT_FLOAT_EQ(huge_size, 12.6f) << "stops at the first size at or below 0.66 u";
}

TEST_F(Kit, StripesAreTheSameEveryFrame) {
    const auto draw = [] { big_button("Play", 300, true, false, 0, true); };
    frame(draw);  // a window's first frame is not drawn
    const auto a = frame(draw);
    const auto b = frame(draw);
    // The loop indexes both lists by the length of the first, so unequal lengths have to stop the
    // test here.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].pos.x, b[i].pos.x);
        EXPECT_EQ(a[i].col, b[i].col);
    }
    EXPECT_TRUE(has_colour(a, 0x19000000u));
    EXPECT_TRUE(has_colour(a, 0x0DDAE1CEu));
}

TEST_F(Kit, LoadButtonNavigation) {
    frame([&] {
        begin_load_nav();
        ImGui::Button("slot 3");
        load_button_nav(3);
        ImGui::Button("slot 32");
        load_button_nav(32);
        load_button_nav(-1);
        end_load_nav();
    });
    // loads_shown() is a mask with one bit per slot. Slot 3 sets bit 3; 32 has no bit in a 32-bit
    // mask and -1 names no slot, so both leave it unchanged.
    EXPECT_EQ(loads_shown(), 1u << 3);
    EXPECT_EQ(focused_load(), -1);
    request_load_focus(3);
    const auto draw = [&] {
        begin_load_nav();
        ImGui::Button("slot 3");
        load_button_nav(3);
        end_load_nav();
    };
    frame(draw);
    // The request is made before the button exists in a frame, so a second frame runs before the
    // focus is read.
    frame(draw);
    EXPECT_EQ(focused_load(), 3);
}

TEST_F(Kit, TextsDrawAsWritten) {
    // Values are drawn, never used as a format.
    frame([] { value_row("v", "100% %s %n", RowOptions{}); });
    const auto plain = frame([] { value_row("v", "100% %s %n", RowOptions{}); });
    const auto other = frame([] { value_row("v", "100% %s %x", RowOptions{}); });
    // Both texts have the same number of visible characters, and each adds one quad. Used as a
    // format, %n would print nothing while %x printed digits, and the counts would differ.
    EXPECT_EQ(plain.size(), other.size());
}

}  // namespace
}  // namespace varnel::ui
