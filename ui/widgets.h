#pragma once
// The immediate-mode widget kit every screen is built from: a panel with title, content and help
// footer, one-line rows, big buttons, a progress bar, list rows and focus helpers. Each
// interactive widget is an invisible navigable button; the kit draws focus and hover itself.

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace varnel::ui {

struct RowOptions {
    bool disabled = false;
    std::string note;  // shown right of a disabled row and appended to the help
    std::string help;  // the footer text while the row has focus
};

struct RowFrame {
    ImVec2 min;
    ImVec2 max;
    bool pressed = false;
    bool focused = false;
    bool hovered = false;
};

enum class ListIcon { none = 0, folder = 1, parent = 2, file = 3, disc = 4, drive = 5 };

// px(n) at the current unit.
float px(float n);

void begin_panel(const char* id, std::string_view title, std::string_view subtitle, bool dim);
void begin_content();
void begin_footer();
void end_panel();
// The footer help's font size: 0.88 × the unit, shrunk while taller than 2.4 units, down to the
// first size at or below 0.66 × the unit.
float footer_help_size(std::string_view help, float width);

void heading(std::string_view text);
void section(std::string_view label);
void paragraph(std::string_view text, ImU32 colour);
void touch_scroll();
void focus_next_row();

RowFrame row_frame(const char* label, const RowOptions& options, ImU32 label_colour, int extra);
bool button_row(const char* label, const RowOptions& options, ImU32 label_colour);
bool value_row(const char* label, std::string_view value, const RowOptions& options);
int choice_row(const char* label, std::string_view value, const RowOptions& options);
bool toggle_row(const char* label, bool value, const RowOptions& options);
bool slider_row(const char* label, int& value, int min, int max, int step, const char* format,
                const RowOptions& options);
void info_row(const char* label, std::string_view value);
bool list_row(const char* id, std::string_view name, std::string_view detail, ListIcon icon,
              bool selected);
bool big_button(const char* label, float width, bool primary, bool disabled, float height,
                bool striped);
void progress_bar(float fraction, std::string_view caption);

// −1 / +1 for left / right this frame (keys, D-pad, left stick; repeats count; right wins).
int left_right_step();

void begin_load_nav();
void load_button_nav(int n);
void end_load_nav();
int focused_load();
std::uint32_t loads_shown();
void request_load_focus(int n);

// A text-input character filter; the user data is a `std::function<bool(unsigned)>*`.
int char_filter_callback(ImGuiInputTextCallbackData* data);

}  // namespace varnel::ui
