// Touch controls: the layout of a 1280 × 720 window, hit tests, d-pad sectors, the floating
// stick and the finger roles.

#include "input/touch_controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace varnel::input::touch {
namespace {

// Checks two layers of the touch input. Free functions compute the layout, the d-pad mask and the
// stick deflection from plain numbers, while Controls keeps state: finger_down gives an id its
// role, finger_move updates it and finger_up ends it. Each Controls needs its layout set before
// the first finger, because hits are judged against it. Most test points are derived from that
// layout, and results are read through the button mask, the stick and the take functions, which
// clear what they return.
constexpr float tolerance = 1e-3f;

// The fixed arguments are no insets and a shown d-pad.
Layout hd_layout(float scale = 1) { return make_layout(1280, 720, {}, scale, true); }

// The control's numeric value is the index, so the enum and the circles array must keep the same
// order.
const Circle& circle_of(const Layout& l, Control c) {
    return l.circles[static_cast<std::size_t>(c)];
}

// Window y grows downwards, so the sine is subtracted and 90 degrees points up. With a default
// centre the result is a bare offset, the form dpad_buttons takes.
Point polar(Point centre, float distance, double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    return {centre.x + static_cast<float>(distance * std::cos(a)),
            centre.y - static_cast<float>(distance * std::sin(a))};
}

TEST(TouchLayout, HdWindow) {
    const Layout l = hd_layout();
    struct Row {
        Control control;
        float x, y, radius;
    };
    // The face buttons sit 78.3 from a shared centre at (1115.3, 560.7); for example, circle's x
    // is 1115.3 + 78.3 = 1193.6. All lengths here are in window pixels.
    const Row rows[] = {
        {Control::triangle, 1115.3f, 482.4f, 54}, {Control::circle, 1193.6f, 560.7f, 54},
        {Control::cross, 1115.3f, 639, 54},       {Control::square, 1037, 560.7f, 54},
        {Control::l, 90.72f, 79.38f, 56.7f},      {Control::r, 1189.28f, 79.38f, 56.7f},
        {Control::select, 550.9f, 47.52f, 29.7f}, {Control::menu, 640, 47.52f, 29.7f},
        {Control::start, 729.1f, 47.52f, 29.7f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.control));
        const Circle& c = circle_of(l, row.control);
        EXPECT_NEAR(c.x, row.x, tolerance);
        EXPECT_NEAR(c.y, row.y, tolerance);
        EXPECT_NEAR(c.radius, row.radius, tolerance);
    }
    EXPECT_NEAR(l.dpad_x, 151.2f, tolerance);
    EXPECT_NEAR(l.dpad_y, 338.4f, tolerance);
    EXPECT_NEAR(l.dpad_radius, 124.2f, tolerance);
    EXPECT_NEAR(l.stick_radius, 93.6f, tolerance);
    // The stick area ends at 0.45 of the width: 0.45 × 1280 = 576.
    EXPECT_NEAR(l.stick_edge, 576, tolerance);
    EXPECT_TRUE(l.dpad_shown);
    EXPECT_EQ(l.width, 1280);
    EXPECT_EQ(l.height, 720);
}

TEST(TouchLayout, ScaleIsClampedAndInsetsMoveControls) {
    // Scales are held between 0.5 and 2: 3 lays out like 2, and 0.1 gives a cross of 54 × 0.5 =
    // 27.
    EXPECT_NEAR(circle_of(hd_layout(3), Control::cross).radius,
                circle_of(hd_layout(2), Control::cross).radius, tolerance);
    EXPECT_NEAR(circle_of(hd_layout(0.1f), Control::cross).radius, 27, tolerance);
    EXPECT_NEAR(hd_layout(0.1f).stick_radius, hd_layout(0.5f).stick_radius, tolerance);

    // The insets begin with left, top and right. The right one pulls the circle button in by 60,
    // the top one lowers the shoulder by 10, and the stick edge becomes 40 + 0.45 × (1280 - 40 -
    // 60) = 571.
    const Layout inset = make_layout(1280, 720, {40, 10, 60, 20}, 1, false);
    EXPECT_FALSE(inset.dpad_shown);
    EXPECT_NEAR(circle_of(inset, Control::circle).x, 1193.6f - 60, 0.1f);
    EXPECT_NEAR(circle_of(inset, Control::l).y, 79.38f + 10, tolerance);
    EXPECT_NEAR(inset.stick_edge, 40 + 0.45f * 1180, tolerance);
}

TEST(TouchHitTest, EnlargedCircleAndTies) {
    Controls c;
    c.layout = hd_layout();
    const Circle cross = circle_of(c.layout, Control::cross);
    // Straight below the cross, away from every other button.
    c.finger_down(1, {cross.x, cross.y + 1.19f * cross.radius});
    EXPECT_TRUE(c.held(Control::cross));
    c.finger_up(1);
    c.finger_down(2, {cross.x, cross.y + 1.21f * cross.radius});
    EXPECT_FALSE(c.held(Control::cross));
    EXPECT_EQ(c.buttons(), 0);
    c.finger_up(2);

    // Between triangle and circle, a little nearer the circle.
    const Circle tri = circle_of(c.layout, Control::triangle);
    const Circle cir = circle_of(c.layout, Control::circle);
    const Point mid{(tri.x + cir.x) / 2, (tri.y + cir.y) / 2};
    // Triangle and circle are about 110.7 apart, so the midpoint is some 55.4 from each and inside
    // both enlarged areas. The nearer centre must decide, and one pixel right and down favours
    // circle.
    c.finger_down(3, {mid.x + 1, mid.y + 1});
    EXPECT_TRUE(c.held(Control::circle));
    EXPECT_EQ(c.buttons(), 0x2000);
    c.finger_up(3);
    // Exactly halfway: the earlier control wins.
    c.finger_down(4, mid);
    EXPECT_TRUE(c.held(Control::triangle));
    EXPECT_FALSE(c.held(Control::circle));
}

TEST(TouchDpad, Sectors) {
    const float r = 100;
    EXPECT_EQ(dpad_buttons({10, 0}, r), 0);  // 0.1 radius: dead centre
    // A zero radius yields no direction at all.
    EXPECT_EQ(dpad_buttons({50, 0}, 0), 0);
    struct Row {
        double degrees;
        std::uint16_t mask;
    };
    // Eight sectors of 45 degrees are centred on multiples of 45, so the borders lie at 22.5, 67.5
    // and so on, and the rows probe just beside them. Right is 0x20, up 0x10, left 0x80 and down
    // 0x40; a diagonal combines two, as 0x20 | 0x10 = 0x30.
    const Row rows[] = {{0, 0x20},     {20, 0x20},    {30, 0x30},    {22.4, 0x20},  {22.6, 0x30},
                        {67.4, 0x30},  {67.6, 0x10},  {90, 0x10},    {135, 0x90},   {180, 0x80},
                        {225, 0xC0},   {270, 0x40},   {315, 0x60},   {337.4, 0x60}, {337.6, 0x20},
                        {112.6, 0x90}, {157.6, 0x80}, {202.6, 0xC0}, {247.6, 0x40}, {292.6, 0x60}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.degrees);
        EXPECT_EQ(dpad_buttons(polar({}, 0.8f * r, row.degrees), r), row.mask);
    }

    Controls c;
    c.layout = hd_layout();
    const Point centre{c.layout.dpad_x, c.layout.dpad_y};
    // A finger landing in the dead centre presses nothing yet still claims the d-pad, so the moves
    // that follow steer it.
    c.finger_down(1, polar(centre, 0.1f * c.layout.dpad_radius, 0));
    EXPECT_EQ(c.dpad_held(), 0);
    c.finger_move(1, polar(centre, 0.5f * c.layout.dpad_radius, 20));
    EXPECT_EQ(c.dpad_held(), 0x20);
    c.finger_move(1, polar(centre, 0.5f * c.layout.dpad_radius, 30));
    EXPECT_EQ(c.dpad_held(), 0x30);
    EXPECT_EQ(c.buttons(), 0x30);
    // A d-pad finger stays one however far it slides.
    c.finger_move(1, {900, 300});
    EXPECT_NE(c.dpad_held(), 0);
}

TEST(TouchStick, DeflectionAndFollowingOrigin) {
    Controls c;
    c.layout = hd_layout();
    const float r = c.layout.stick_radius;
    const Point start{300, 600};  // left of the stick edge, clear of every control
    c.finger_down(1, start);
    EXPECT_EQ(c.stick().x, 0);
    c.finger_move(1, {start.x + 0.1f * r, start.y});
    EXPECT_EQ(c.stick().x, 0);
    EXPECT_EQ(c.stick().y, 0);
    // The origin trails the finger at one radius. With r = 93.6 the finger is at 487.2 and the
    // origin moves from 300 to 393.6, so the deflection stays at 1 and turning back responds at
    // once.
    c.finger_move(1, {start.x + 2 * r, start.y});
    EXPECT_NEAR(std::hypot(c.stick().x, c.stick().y), 1, 1e-5);
    EXPECT_NEAR(c.stick().x, 1, 1e-5);
    EXPECT_NEAR(c.stick_origin().x, start.x + r, 1e-3);
    EXPECT_NEAR(c.stick_origin().y, start.y, 1e-3);

    // A second touch in the stick area while it is held gets no role at all.
    c.finger_down(2, {200, 650});
    c.finger_move(2, {100, 650});
    EXPECT_NEAR(c.stick().x, 1, 1e-5);
    EXPECT_EQ(c.take_camera_drag().x, 0);
    EXPECT_EQ(c.buttons(), 0);

    c.finger_up(1);
    EXPECT_EQ(c.stick().x, 0);
    EXPECT_EQ(c.stick_origin().x, 0);
    EXPECT_TRUE(c.any_finger());  // finger 2 is still down
}

TEST(TouchStick, DeflectionFunction) {
    EXPECT_EQ(stick_deflection({50, 0}, 0, 0.12f).x, 0);
    EXPECT_EQ(stick_deflection({12, 0}, 100, 0.12f).x, 0);  // on the dead zone's edge
    // Travel is rescaled beyond the dead zone, so it starts from zero there: (0.56 - 0.12) / (1 -
    // 0.12) = 0.5, with the sign of the direction kept.
    const Point half = stick_deflection({0, -56}, 100, 0.12f);
    EXPECT_NEAR(half.y, -0.5f, 1e-5);
    EXPECT_EQ(half.x, 0);
}

TEST(TouchFingers, SlidingAcrossTheDiamondChangesTheButton) {
    Controls c;
    c.layout = hd_layout();
    const Circle cross = circle_of(c.layout, Control::cross);
    const Circle square = circle_of(c.layout, Control::square);
    c.finger_down(1, {cross.x, cross.y});
    EXPECT_EQ(c.buttons(), 0x4000);
    c.finger_move(1, {square.x, square.y});
    EXPECT_TRUE(c.held(Control::square));
    EXPECT_FALSE(c.held(Control::cross));
    EXPECT_EQ(c.buttons(), 0x8000);
    c.finger_move(1, {640, 400});  // off every face button: released, still the same finger
    EXPECT_EQ(c.buttons(), 0);
    c.finger_move(1, {cross.x, cross.y});
    EXPECT_EQ(c.buttons(), 0x4000);

    // A shoulder stays held within 1.6 radii and does not slide to other buttons.
    const Circle r = circle_of(c.layout, Control::r);
    c.finger_down(2, {r.x, r.y});
    // At 1.5 radii a new press would miss; a finger already holding the shoulder gets the wider
    // limit.
    c.finger_move(2, {r.x, r.y + 1.5f * r.radius});
    EXPECT_TRUE(c.held(Control::r));
    c.finger_move(2, {r.x, r.y + 1.7f * r.radius});
    EXPECT_FALSE(c.held(Control::r));
}

TEST(TouchFingers, CameraDragMenuAndLimits) {
    Controls c;
    c.layout = hd_layout();
    // This point is right of the stick edge and clear of every control, so the finger turns the
    // camera.
    c.finger_down(1, {800, 300});
    c.finger_move(1, {810, 295});
    c.finger_move(1, {830, 300});
    // Moves add up until taken: (10, -5) and (20, 5) make (30, 0).
    const Point drag = c.take_camera_drag();
    EXPECT_EQ(drag.x, 30);
    EXPECT_EQ(drag.y, 0);
    EXPECT_EQ(c.take_camera_drag().x, 0);
    c.finger_up(1);

    const Circle menu = circle_of(c.layout, Control::menu);
    c.finger_down(2, {menu.x, menu.y});
    EXPECT_EQ(c.buttons(), 0);  // the menu control has no console button
    // The press is remembered until read once, so one touch cannot open the menu twice.
    EXPECT_TRUE(c.take_menu());
    EXPECT_FALSE(c.take_menu());
    c.finger_up(2);

    const Circle cross = circle_of(c.layout, Control::cross);
    // Ten fingers fill every slot. The next one is ignored even on a button, and lifting an id
    // that was never down frees nothing.
    for (std::uint64_t id = 10; id < 20; ++id) c.finger_down(id, {700, 400});
    c.finger_down(20, {cross.x, cross.y});  // the eleventh finger
    EXPECT_EQ(c.buttons(), 0);
    c.finger_up(99);  // never down
    EXPECT_TRUE(c.any_finger());
    c.finger_up(15);
    c.finger_down(20, {cross.x, cross.y});  // a slot is free again
    EXPECT_EQ(c.buttons(), 0x4000);

    // The same id going down again is released first and takes its new role.
    c.finger_down(20, {800, 300});
    EXPECT_EQ(c.buttons(), 0);

    c.release_all();
    EXPECT_FALSE(c.any_finger());
    EXPECT_FALSE(c.take_menu());
}

}  // namespace
}  // namespace varnel::input::touch
