#pragma once
// What every settings page shares: the options of a row that edits a settings key (locked while
// the environment sets the key), restore-defaults that leave such keys alone, the text rows
// typed into in place or through the on-screen keyboard, and the record of the rows a page drew.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/widgets.h"

namespace varnel {
struct GameProfile;
}

namespace varnel::ui {

// The game profile the pages read: the landed one, or the copy a test puts here.
const GameProfile*& page_profile_override();
const GameProfile& page_profile();

// The options of a row for `key`: locked with "Set by {0}" while the environment sets it.
RowOptions setting_row_options(const char* key, std::string help);

void restore_unless_overridden(const char* key, float& field, float value);
void restore_unless_overridden(const char* key, std::string& field, const std::string& value);
void restore_unless_overridden(const char* key, bool& field, bool value);

// Codes 33 to 126.
bool visible_ascii(char32_t code);
// Host names, IPv4 and bracketed IPv6 addresses with a port.
bool address_character(char32_t code);

// A text field at the right of a labelled row: true in the frame `value` changed. It commits
// when editing ends; from a gamepad it opens the on-screen keyboard instead.
bool text_row(const char* id, const char* label, std::string& value, std::size_t max_length,
              bool allow_empty, const std::function<bool(char32_t)>& filter,
              const RowOptions& options);

// A row as a page drew it: its shown label, value text and options.
struct ShownRow {
    std::string label;
    std::string value;
    RowOptions options;
};
// While set, the pages' rows are appended here (tests read what a frame showed).
std::vector<ShownRow>*& shown_rows();
void record_row(std::string_view label, std::string_view value, const RowOptions& options);

// The kit's rows, recorded.
int page_choice(const char* label, std::string_view value, const RowOptions& options);
bool page_toggle(const char* label, bool value, const RowOptions& options);
bool page_button(const char* label, const RowOptions& options, ImU32 label_colour);
bool page_value(const char* label, std::string_view value, const RowOptions& options);
void page_info(const char* label, std::string_view value);
bool page_slider(const char* label, int& value, int min, int max, int step, const char* format,
                 const RowOptions& options);
void page_section(const char* label);

}  // namespace varnel::ui
