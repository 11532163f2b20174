#pragma once
// The interface's texts by dotted id ("dialog.", "launcher.video.", "save."): a built-in English
// table with language files and text mods read over it. An unknown id shows as itself, so a
// missing text is visible but never fatal. Every function is safe from any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::ui::host_text {

// One built-in text; both strings have static storage.
struct Entry {
    const char* id;
    const char* text;
};

// Lists the text files to read over the built-in table, lowest precedence first. Called with the
// text lock held: it may use the language functions, never the lookups. May throw.
using Provider = std::function<std::vector<std::filesystem::path>()>;

// The id's current text, or the id itself when the table has no such id. Placeholders stay in.
std::string get(std::string_view id);

// `get`, kept for the rest of the run: for labels handed to the drawing library every frame.
const char* cstr(std::string_view id);

// `get` with "{0}", "{1}", ... replaced by the arguments, one pass per argument in order.
std::string format(std::string_view id, std::span<const std::string> arguments);

// The built-in English table.
const std::vector<Entry>& defaults();

// Reads the listed text files again now.
void reload();

// Registers the file list; the next lookup rebuilds the table.
void set_provider(Provider provider);

// "auto", "en", "pt-BR"; any other value is stored as it is. A change reloads.
void set_language(std::string_view language);
std::string language_setting();

// The language the provider chose, then the setting unless "auto", then the system's.
void set_effective_language(std::string_view language);
std::string effective_language();

// "pt-BR" when the user's locale (LC_ALL, LC_MESSAGES, LANG) starts with "pt", else "en".
std::string system_language();

// The value rule of text files: what lies between the quotes when the blank-trimmed input is
// quoted, else the input unchanged.
std::string_view value_text(std::string_view raw);

// Monotonic clock in nanoseconds that paces the file checks; tests replace it. An empty function
// restores the steady clock.
void set_clock(std::function<std::int64_t()> clock);

}  // namespace varnel::ui::host_text
