#pragma once
// On-screen controls for touch screens: the layout for a window, and the finger state machine
// that turns finger events into held console buttons, a floating analog stick, a d-pad, a camera
// drag and a menu tap. Window pixels, y growing downwards. Main thread only.

#include <array>
#include <cstdint>
#include <optional>

namespace varnel::input::touch {

struct Point {
    float x = 0;
    float y = 0;
};

// The window's safe-area margins.
struct Insets {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

struct Circle {
    float x = 0;
    float y = 0;
    float radius = 0;
    // Inclusive: the distance from the centre is at most scale × radius.
    bool contains(Point p, float scale) const;
};

// The value 9 (`none`) means no control.
enum class Control : std::uint8_t {
    triangle,
    circle,
    cross,
    square,
    l,
    r,
    start,
    select,
    menu,
    none
};
inline constexpr std::size_t control_count = 9;

struct Layout {
    std::array<Circle, control_count> circles{};  // in `Control` order
    bool dpad_shown = false;
    float dpad_x = 0;
    float dpad_y = 0;
    float dpad_radius = 0;
    float stick_radius = 0;  // full deflection distance
    float stick_edge = 0;    // a free touch left of this starts the analog stick
    float width = 0;
    float height = 0;
};

// `scale` is clamped to 0.5..2.
Layout make_layout(float width, float height, Insets insets, float scale, bool dpad);
// Console mask of the d-pad directions for an offset from the d-pad centre.
std::uint16_t dpad_buttons(Point offset, float radius);
Point stick_deflection(Point offset, float radius, float dead_zone);
// The menu control has no console button (0).
std::uint16_t psp_button(Control control);

class Controls {
public:
    enum class Role : std::uint8_t { none, stick, button, camera_drag, dpad };

    struct Finger {
        std::uint64_t id = 0;
        bool active = false;
        Role role = Role::none;
        Control control = Control::none;
        bool on = false;  // a button finger is over its control
        float x = 0;
        float y = 0;
    };

    Layout layout{};

    void finger_down(std::uint64_t id, Point p);
    void finger_move(std::uint64_t id, Point p);
    void finger_up(std::uint64_t id);
    void release_all();

    std::uint16_t buttons() const;  // held buttons and d-pad directions
    std::uint16_t dpad_held() const;
    bool held(Control control) const;
    Point stick() const;
    // Where the floating stick's base is; it follows a finger dragged past full deflection.
    Point stick_origin() const { return stick_origin_; }
    // A finger holds the analog stick.
    bool stick_held() const { return stick_active_; }
    bool any_finger() const;
    Point take_camera_drag();
    bool take_menu();

private:
    std::optional<Control> control_at(Point p, bool face_only) const;
    Finger* find(std::uint64_t id);
    std::uint16_t dpad_held_by(const Finger& finger) const;

    std::array<Finger, 10> fingers_{};
    bool stick_active_ = false;
    Point stick_origin_{};
    Point stick_at_{};
    Point camera_drag_{};
    bool menu_tapped_ = false;
};

}  // namespace varnel::input::touch
