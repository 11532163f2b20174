// Touch controls: layout arithmetic, hit tests and the per-finger roles.

#include "input/touch_controls.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varnel::input::touch {
namespace {

// In `Control` order, so the enum value is the index; the closing 0 belongs to the menu.
constexpr std::array<std::uint16_t, control_count> console_buttons = {
    0x1000, 0x2000, 0x4000, 0x8000, 0x100, 0x200, 0x8, 0x1, 0};
// Sector k counts eighths of a turn anticlockwise from the rightward axis.
constexpr std::array<std::uint16_t, 8> sector_masks = {0x20, 0x30, 0x10, 0x90,
                                                       0x80, 0xC0, 0x40, 0x60};
// Applies when a finger lands and when it slides among the face buttons. Neighbouring face
// circles, whose centres lie about 2.05 radii apart, overlap once enlarged, which is why
// control_at compares distances.
constexpr float hit_enlarge = 1.2f;
constexpr float dpad_reach = 1.15f;
constexpr float hold_reach = 1.6f;  // a small or shoulder button stays held within this
constexpr float stick_dead_zone = 0.12f;
// The face buttons are the first four values of `Control`. control_at and finger_move tell them
// from the rest by index, so the enum order must keep them in front.
constexpr std::size_t face_count = 4;

float length(Point p) { return std::hypot(p.x, p.y); }
Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
std::size_t index(Control c) { return static_cast<std::size_t>(c); }

}  // namespace

bool Circle::contains(Point p, float scale) const {
    return length({p.x - x, p.y - y}) <= scale * radius;
}

Layout make_layout(float width, float height, Insets insets, float scale, bool dpad) {
    const float s = std::clamp(scale, 0.5f, 2.0f);
    const float rx = width - insets.right, by = height - insets.bottom;
    const float lx = insets.left, ty = insets.top;
    // The unit that everything is sized from: the height, or 9/16 of the width in windows narrower
    // than 16:9, times the scale. At 1920 by 1080 and scale 1, g is 1080 and a face button's
    // radius h is 81.
    const float g = std::min(width * 9 / 16, height) * s;
    const float h = 0.075f * g;
    const float l = 1.45f * h;

    Layout out;
    auto& c = out.circles;
    // Centre of the face diamond. The offsets leave 0.6 h between the circle button and the right
    // safe edge, and 0.5 h between the cross button and the bottom one.
    const float x0 = rx - l - 1.6f * h, y0 = by - l - 1.5f * h;
    c[index(Control::triangle)] = {x0, y0 - l, h};
    c[index(Control::circle)] = {x0 + l, y0, h};
    c[index(Control::cross)] = {x0, y0 + l, h};
    c[index(Control::square)] = {x0 - l, y0, h};

    const float r = 1.05f * h, shoulder_y = ty + 1.4f * r;
    c[index(Control::l)] = {lx + 1.6f * r, shoulder_y, r};
    c[index(Control::r)] = {rx - 1.6f * r, shoulder_y, r};

    const float v = 0.55f * h, small_y = ty + 1.6f * v, u = (rx + lx) / 2;
    c[index(Control::start)] = {u + 3 * v, small_y, v};
    c[index(Control::select)] = {u - 3 * v, small_y, v};
    c[index(Control::menu)] = {u, small_y, v};

    out.dpad_radius = 2.3f * h;
    out.dpad_x = lx + 2.3f * h + 0.5f * h;
    // Normally 47% of the way down the safe area. In a low window the first term wins and keeps
    // the d-pad's top edge 0.4 h below the shoulder buttons.
    out.dpad_y = std::max(shoulder_y + r + 2.3f * h + 0.4f * h, ty + 0.47f * (by - ty));
    out.dpad_shown = dpad;
    out.stick_radius = 0.13f * g;
    out.stick_edge = lx + 0.45f * (rx - lx);
    out.width = width;
    out.height = height;
    return out;
}

std::uint16_t dpad_buttons(Point d, float radius) {
    // The inner fifth of the radius presses nothing, since a small wobble there would flip the
    // direction. There is no outer limit here, so a finger that slid off the d-pad still steers
    // it.
    if (radius <= 0 || length(d) < 0.2f * radius) return 0;
    constexpr double pi = std::numbers::pi;
    // y is negated because it grows downwards on the screen while the sectors count anticlockwise.
    double a = std::atan2(-static_cast<double>(d.y), static_cast<double>(d.x));
    if (a < 0) a += 2 * pi;
    // Adding 0.5 centres each sector on its direction. Straight up is a quarter turn: 2 + 0.5
    // floors to sector 2, mask 0x10. Angles just below a full turn floor to 8, which the remainder
    // brings back to sector 0.
    const int k = static_cast<int>(std::floor(a / (pi / 4) + 0.5)) % 8;
    return sector_masks[static_cast<std::size_t>(k)];
}

Point stick_deflection(Point d, float radius, float dead_zone) {
    const float e = length(d);
    // The dead zone test also catches a zero offset, which would otherwise divide by zero below.
    if (radius <= 0 || e <= dead_zone * radius) return {};
    // Rescaled so that the output starts from 0 at the dead zone's rim instead of jumping. With
    // radius 100 and dead zone 0.12, an offset of 56 gives (0.56 - 0.12) / 0.88 = 0.5; beyond the
    // radius it stays at 1.
    const float amount = std::min((e / radius - dead_zone) / (1 - dead_zone), 1.0f);
    return {d.x / e * amount, d.y / e * amount};
}

std::uint16_t psp_button(Control control) {
    // The bounds check covers `none`, whose value 9 lies past the table.
    return index(control) < control_count ? console_buttons[index(control)] : 0;
}

std::optional<Control> Controls::control_at(Point p, bool face_only) const {
    std::optional<Control> best;
    float best_ratio = 0;
    const std::size_t count = face_only ? face_count : control_count;
    for (std::size_t i = 0; i < count; ++i) {
        const Circle& c = layout.circles[i];
        if (!c.contains(p, hit_enlarge)) continue;
        // Distance in units of the control's own radius, so small and large circles compare fairly
        // where their enlarged areas overlap.
        const float ratio = length({p.x - c.x, p.y - c.y}) / c.radius;
        // Strictly smaller, so that a tie keeps the earlier control.
        if (!best || ratio < best_ratio) {
            best = static_cast<Control>(i);
            best_ratio = ratio;
        }
    }
    return best;
}

Controls::Finger* Controls::find(std::uint64_t id) {
    for (Finger& f : fingers_)
        if (f.active && f.id == id) return &f;
    return nullptr;
}

std::uint16_t Controls::dpad_held_by(const Finger& f) const {
    return dpad_buttons({f.x - layout.dpad_x, f.y - layout.dpad_y}, layout.dpad_radius);
}

void Controls::finger_down(std::uint64_t id, Point p) {
    // A second press with a known id first ends the old touch, so no two active slots share an id
    // and a stick held by it is freed.
    if (find(id)) finger_up(id);
    Finger* slot = nullptr;
    for (Finger& f : fingers_)
        if (!f.active) {
            slot = &f;
            break;
        }
    // With all ten slots taken the touch is ignored, and its later moves and release find no slot.
    if (!slot) return;
    *slot = Finger{id, true, Role::none, Control::none, false, p.x, p.y};

    // The order of the tests is the priority: a control, then the d-pad, then the stick, then the
    // camera. A further finger left of the edge while the stick is held takes a slot but keeps the
    // role none.
    if (const auto control = control_at(p, false)) {
        slot->role = Role::button;
        slot->control = *control;
        slot->on = true;
        // Latched at the press, so a tap that ends before take_menu is called still counts.
        if (*control == Control::menu) menu_tapped_ = true;
    } else if (layout.dpad_shown && length({p.x - layout.dpad_x, p.y - layout.dpad_y}) <=
                                        dpad_reach * layout.dpad_radius) {
        slot->role = Role::dpad;
    } else if (p.x < layout.stick_edge && !stick_active_) {
        slot->role = Role::stick;
        stick_active_ = true;
        // The base is placed under the finger, so the stick starts at zero deflection wherever it
        // is touched.
        stick_origin_ = stick_at_ = p;
    } else if (p.x >= layout.stick_edge) {
        slot->role = Role::camera_drag;
    }
}

void Controls::finger_move(std::uint64_t id, Point p) {
    Finger* f = find(id);
    if (!f) return;
    switch (f->role) {
    case Role::stick: {
        stick_at_ = p;
        const Point d = minus(p, stick_origin_);
        const float e = length(d);
        if (e > layout.stick_radius && e > 0) {
            // The base follows the finger, which stays at full deflection.
            const float k = (e - layout.stick_radius) / e;
            // Moves the base by just the excess. With radius 100 and a finger 150 to the right, k
            // is 1/3 and the base moves 50, leaving 100. Turning back therefore lowers the
            // deflection at once.
            stick_origin_.x += d.x * k;
            stick_origin_.y += d.y * k;
        }
        break;
    }
    case Role::button:
        // A finger that began on a face button may slide to another one. Between them it presses
        // nothing but keeps its role, so sliding back onto a face button presses again.
        if (index(f->control) < face_count) {
            if (const auto face = control_at(p, true)) {
                f->control = *face;
                f->on = true;
            } else {
                f->on = false;
            }
        } else if (index(f->control) < control_count) {
            // The other buttons never hand the finger over; they go off outside the wider hold
            // circle and come back on when it returns.
            f->on = layout.circles[index(f->control)].contains(p, hold_reach);
        }
        break;
    case Role::camera_drag:
        // Needs the finger's previous position, so f->x and f->y are updated only after the
        // switch.
        camera_drag_.x += p.x - f->x;
        camera_drag_.y += p.y - f->y;
        break;
    default: break;
    }
    f->x = p.x;
    f->y = p.y;
}

void Controls::finger_up(std::uint64_t id) {
    // Camera drag and a menu tap already gathered survive the release until they are taken.
    Finger* f = find(id);
    if (!f) return;
    if (f->role == Role::stick) {
        stick_active_ = false;
        stick_origin_ = stick_at_ = {};
    }
    *f = Finger{};
}

void Controls::release_all() {
    fingers_.fill(Finger{});
    stick_active_ = false;
    // Unlike finger_up, this also drops the untaken camera drag, and the menu tap below.
    stick_origin_ = stick_at_ = camera_drag_ = {};
    menu_tapped_ = false;
}

std::uint16_t Controls::buttons() const {
    std::uint16_t mask = 0;
    for (const Finger& f : fingers_) {
        if (!f.active) continue;
        // Fingers are combined with OR, so two on one button count once. A menu finger adds 0.
        if (f.role == Role::button && f.on) mask |= psp_button(f.control);
        if (f.role == Role::dpad) mask |= dpad_held_by(f);
    }
    return mask;
}

std::uint16_t Controls::dpad_held() const {
    std::uint16_t mask = 0;
    for (const Finger& f : fingers_)
        if (f.active && f.role == Role::dpad) mask |= dpad_held_by(f);
    return mask;
}

bool Controls::held(Control control) const {
    for (const Finger& f : fingers_)
        if (f.active && f.role == Role::button && f.on && f.control == control) return true;
    return false;
}

Point Controls::stick() const {
    if (!stick_active_) return {};
    return stick_deflection(minus(stick_at_, stick_origin_), layout.stick_radius, stick_dead_zone);
}

bool Controls::any_finger() const {
    return std::any_of(fingers_.begin(), fingers_.end(), [](const Finger& f) { return f.active; });
}

Point Controls::take_camera_drag() {
    // Hands over the sum of all drag fingers since the last call and starts again from zero.
    const Point out = camera_drag_;
    camera_drag_ = {};
    return out;
}

bool Controls::take_menu() {
    const bool out = menu_tapped_;
    menu_tapped_ = false;
    return out;
}

}  // namespace varnel::input::touch
