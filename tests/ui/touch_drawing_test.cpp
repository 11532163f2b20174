// The touch controls' primitives on the background draw list of a headless Dear ImGui frame, on
// the 1280×720 layout: alphas by opacity and held state, the lit D-pad arms and the stick drawn
// only under a finger.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <set>
#include <vector>

#include "input/touch_controls.h"
#include "ui/interface_frame.h"
#include "ui/touch_drawing.h"

namespace varnel::ui {
namespace {

using input::touch::Control;
using input::touch::Controls;

// Each test puts fingers on a Controls object, draws one frame and inspects the colours of the
// copied vertices, so no renderer is needed. Expected alphas are a weight times the opacity times
// 255, cut to a whole number: 0.3 * 0.5 * 255 = 38.25 gives 38. Fingers stay down between draws of
// the same test, so later frames still show earlier presses.
constexpr ImU32 black(unsigned a) { return IM_COL32(0, 0, 0, a); }
constexpr ImU32 white(unsigned a) { return IM_COL32(255, 255, 255, a); }

// Owns the controls and the vertices of the latest draw(); the colour helpers read only that copy.
struct Touch : ::testing::Test {
    Controls controls;
    std::vector<ImDrawVert> vertices;

    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {1280, 720};
        io.DeltaTime = 1.0f / 60;
        // Keeps Dear ImGui from reading or writing a settings file during the tests.
        io.IniFilename = nullptr;
        unsigned char* pixels;
        int w, h;
        // Called for its side effect: it builds the font atlas, which NewFrame requires and which
        // no render backend does here. The pixels are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // This state outlives the ImGui context, so each test starts it from its defaults.
        interface_frame() = InterfaceFrame{};
        controls.layout = input::touch::make_layout(1280, 720, {}, 1.0f, true);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    void draw(float opacity) {
        ImGui::NewFrame();
        draw_touch_controls(controls, opacity);
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        // Copied before the frame ends, since the list belongs to the context and is refilled in
        // the next frame.
        vertices.assign(list->VtxBuffer.begin(), list->VtxBuffer.end());
        ImGui::EndFrame();
    }

    // Colours of the visible vertices inside the box around (x, y).
    std::set<ImU32> colours_near(float x, float y, float reach) const {
        // Fully transparent vertices are skipped: anti-aliased shapes have an outer fringe of
        // alpha 0, which is not a visible colour.
        std::set<ImU32> out;
        for (const ImDrawVert& v : vertices)
            if (std::abs(v.pos.x - x) <= reach && std::abs(v.pos.y - y) <= reach &&
                (v.col >> IM_COL32_A_SHIFT) != 0)
                out.insert(v.col);
        return out;
    }
    std::set<ImU32> colours_of(Control c) const {
        const auto& circle = controls.layout.circles[static_cast<int>(c)];
        // The box reaches a fifth beyond the radius, so outlines lying on the circle's edge are
        // included.
        return colours_near(circle.x, circle.y, circle.radius * 1.2f);
    }
    void press(Control c, std::uint64_t finger) {
        const auto& circle = controls.layout.circles[static_cast<int>(c)];
        controls.finger_down(finger, {circle.x, circle.y});
    }
};

TEST_F(Touch, AlphasFollowOpacityAndHeldState) {
    press(Control::start, 1);
    struct Case {
        float opacity;
        Control control;
        std::vector<ImU32> present;
        std::vector<ImU32> absent;
    };
    // START is held in all of these cases and SELECT is not. Opacity 2 gives the alphas of 1 (0.3
    // * 255 = 76.5, so 76), while opacity 0 still draws at alpha 7, which matches a lower bound of
    // 0.1.
    const Case cases[] = {
        {0.5f, Control::start, {black(70), white(127), white(44), black(76)}, {black(38)}},
        {0.5f, Control::select, {black(38), white(102), black(76)}, {black(70), white(44)}},
        {0.0f, Control::select, {black(7)}, {black(38)}},
        {2.0f, Control::select, {black(76), white(204), black(153)}, {black(38)}},
    };
    for (const Case& c : cases) {
        draw(c.opacity);
        const std::set<ImU32> seen = colours_of(c.control);
        for (ImU32 colour : c.present)
            EXPECT_TRUE(seen.count(colour)) << c.opacity << " " << std::hex << colour;
        for (ImU32 colour : c.absent)
            EXPECT_FALSE(seen.count(colour)) << c.opacity << " " << std::hex << colour;
    }
}

TEST_F(Touch, HeldDpadArmsLightAndNoStickWithoutAFinger) {
    const auto& layout = controls.layout;
    ASSERT_TRUE(layout.dpad_shown);
    const float e = layout.dpad_radius;
    // y grows downwards, so this point is up and to the right of the centre. One finger on the
    // diagonal holds two directions at once.
    controls.finger_down(1, {layout.dpad_x + 0.5f * e, layout.dpad_y - 0.5f * e});
    ASSERT_EQ(controls.dpad_held(), 0x0030);
    draw(0.5f);
    struct Arm {
        float dx, dy;
        bool lit;
    };
    for (const Arm arm : {Arm{0, -1, true}, Arm{1, 0, true}, Arm{0, 1, false}, Arm{-1, 0, false}}) {
        // The far half of the arm: no other arm reaches it.
        std::set<ImU32> seen;
        // Projects each vertex on the arm's axis, in units of the pad's radius. For the upper arm
        // (0, -1), a vertex 0.8 e above the centre has along = 0.8 and across = 0.
        for (const ImDrawVert& v : vertices) {
            const float along =
                ((v.pos.x - layout.dpad_x) * arm.dx + (v.pos.y - layout.dpad_y) * arm.dy) / e;
            const float across =
                ((v.pos.x - layout.dpad_x) * -arm.dy + (v.pos.y - layout.dpad_y) * arm.dx) / e;
            if (along >= 0.5f && along <= 1.1f && std::abs(across) <= 0.45f &&
                (v.col >> IM_COL32_A_SHIFT) != 0)
                seen.insert(v.col);
        }
        EXPECT_EQ(seen.count(black(70)) == 1, arm.lit) << arm.dx << "," << arm.dy;
        EXPECT_EQ(seen.count(white(127)) == 1, arm.lit) << arm.dx << "," << arm.dy;
        EXPECT_EQ(seen.count(white(102)) == 1, true) << arm.dx << "," << arm.dy;
    }
    // The stick's ring (white 0.7) and knob (white 0.6) appear only under a stick finger.
    const auto has = [&](ImU32 colour) {
        for (const ImDrawVert& v : vertices)
            if (v.col == colour) return true;
        return false;
    };
    // At opacity 0.5 the weights give 0.7 * 127.5 = 89.25 and 0.6 * 127.5 = 76.5, cut to 89 and
    // 76. The D-pad finger is down already and must not bring up the stick.
    EXPECT_FALSE(has(white(89)));
    EXPECT_FALSE(has(white(76)));
    // A second finger, left of stick_edge, takes the stick while the first still holds the D-pad.
    controls.finger_down(2, {layout.stick_edge * 0.5f, 0.4f * 720});
    ASSERT_TRUE(controls.stick_held());
    draw(0.5f);
    EXPECT_TRUE(has(white(89)));
    EXPECT_TRUE(has(white(76)));
}

}  // namespace
}  // namespace varnel::ui
