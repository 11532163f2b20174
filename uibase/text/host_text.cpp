/*
 * Looks up interface texts by id in a table built from the program's defaults with the provider's
 * text files laid over them. Lookups pass through refresh_texts, which fills the defaults once,
 * spaces out its calls to the provider and rebuilds the table when the listed files change. The
 * language setting lives under a separate lock, and changing it forces a rebuild. The provider and
 * the clock run with the text lock held, so neither may call back into a function that takes it,
 * such as get.
 */
#include "uibase/text/host_text.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace varnel::ui::host_text {
namespace {

// Together with std::equal_to<>, is_transparent lets the containers be searched by string_view
// without building a std::string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};
using TextMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// A time of 0 marks a file whose write time could not be read.
struct ListedFile {
    std::filesystem::path path;
    std::int64_t time = 0;
    bool operator==(const ListedFile&) const = default;
};

// The mutex guards every field. `current` is `builtin` with the files applied, and `files` is the
// list it was last built from.
struct Store {
    std::mutex mutex;
    TextMap builtin;
    TextMap current;
    Provider provider;
    std::function<std::int64_t()> clock;
    std::int64_t next_check = 0;
    bool loaded = false;
    // The provider threw at the last check: wait out the second before asking again, even when
    // nothing was loaded yet, so a failing provider is not called on every lookup.
    bool listing_failed = false;
    std::vector<ListedFile> files;
};

struct Language {
    std::mutex mutex;
    std::string setting = "auto";
    std::string effective;
};

// The set's nodes do not move when it rehashes and nothing is erased, so a c_str() taken from an
// element stays valid.
struct Interned {
    std::mutex mutex;
    std::unordered_set<std::string, TextHash, std::equal_to<>> texts;
};

// The interface's texts are the program's: one language and one set of text files per process.
Store& store() {
    static Store instance;
    return instance;
}

// The language setting is the user's, as process-wide as the settings it comes from.
Language& language() {
    static Language instance;
    return instance;
}

// A cache: labels handed to the drawing library keep their pointers for the process.
Interned& interned() {
    static Interned instance;
    return instance;
}

// One second, in the nanoseconds that now() counts.
constexpr std::int64_t kCheckInterval = 1'000'000'000;

// Texts of the save store's own guards that no page lists; they sit beside the interface table
// so that lookups and language files treat them alike.
constexpr Entry kServiceTexts[] = {
    {"launcher.save.error.inside_save",
     "The folder {0} lies inside {1}: choose a folder outside it."},
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A single pass from left to right, so an escaped backslash followed by n yields a backslash and
// an n, not a line break. Other escapes, and a lone backslash at the end, stay as written.
std::string unescape_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            if (value[i + 1] == 'n') {
                out += '\n';
                ++i;
                continue;
            }
            if (value[i + 1] == '\\') {
                out += '\\';
                ++i;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

std::int64_t now(const Store& s) {
    if (s.clock) return s.clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t write_time(const std::filesystem::path& path) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(path, error);
    if (error) return 0;
    const auto ticks = time.time_since_epoch().count();
    // 0 is reserved for failure, so a real tick count of 0 becomes 1.
    return ticks == 0 ? 1 : static_cast<std::int64_t>(ticks);
}

// Reads one text file over `current`; lines the built-in table does not know are reported.
void read_text_file(Store& s, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    const std::string shown = path.string();
    std::string line;
    std::size_t number = 0;
    std::size_t count = 0;
    while (std::getline(in, line)) {
        ++number;
        // A last line that ends without a newline has no CRLF ending, so its \r is kept.
        if (!in.eof() && !line.empty() && line.back() == '\r') line.pop_back();
        std::string_view view = line;
        // A byte order mark left in place would become part of the first id and make it unknown.
        if (number == 1 && view.size() >= 3 && view.substr(0, 3) == "\xEF\xBB\xBF")
            view.remove_prefix(3);
        const std::string_view trimmed = trim(view);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        // Only the first '=' splits: "a=b=c" gives the id "a" and the value "b=c".
        const std::size_t equals = view.find('=');
        if (equals == std::string_view::npos) {
            std::cerr << "[host_text] " << shown << ":" << number << ": no '=', line ignored\n";
            continue;
        }
        const std::string_view id = trim(view.substr(0, equals));
        // Files can replace texts but not add ids.
        if (!s.builtin.contains(id)) {
            std::cerr << "[host_text] " << shown << ":" << number << ": unknown id '" << id
                      << "' ignored\n";
            continue;
        }
        s.current.insert_or_assign(std::string(id),
                                   unescape_value(value_text(view.substr(equals + 1))));
        ++count;
    }
    std::cerr << "[host_text] " << count << " strings from " << shown << "\n";
}

// Called with the text lock held.
void refresh_texts(Store& s, bool force) {
    if (s.builtin.empty()) {
        // try_emplace keeps the first text for an id, so defaults() wins over kServiceTexts.
        for (const Entry& entry : defaults()) s.builtin.try_emplace(entry.id, entry.text);
        for (const Entry& entry : kServiceTexts) s.builtin.try_emplace(entry.id, entry.text);
        s.current = s.builtin;
    }
    if (!s.provider) return;
    const std::int64_t clock = now(s);
    // After a check at 5.0 s, a lookup at 5.4 s returns here and one at 6.0 s checks again. The
    // very first load does not wait.
    if (!force && (s.loaded || s.listing_failed) && clock < s.next_check) return;
    // Set before the provider is called, so that a throw also starts the wait.
    s.next_check = clock + kCheckInterval;

    std::vector<std::filesystem::path> paths;
    try {
        paths = s.provider();
    } catch (const std::exception& error) {
        std::cerr << "[host_text] could not list text mods: " << error.what() << "\n";
        // The texts loaded earlier stay in use.
        s.listing_failed = true;
        return;
    }
    std::vector<ListedFile> listed;
    listed.reserve(paths.size());
    for (auto& path : paths) {
        // The time is taken before the file is read, so a write that lands in between shows up as
        // a changed time at the next check.
        const std::int64_t time = write_time(path);
        listed.push_back({std::move(path), time});
    }
    // Order counts in this comparison, because a later file overrides an earlier one.
    if (!force && s.loaded && listed == s.files) return;

    // Starting again from the defaults lets an id return to its built-in text once no file sets
    // it.
    s.current = s.builtin;
    for (const ListedFile& file : listed)
        if (file.time != 0) read_text_file(s, file.path);
    s.files = std::move(listed);
    s.loaded = true;
    s.listing_failed = false;
}

}  // namespace

// Returns a copy, since another thread may rebuild the table once the lock is released. An unknown
// id comes back as its own text.
std::string get(std::string_view id) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    refresh_texts(s, false);
    const auto found = s.current.find(id);
    return found != s.current.end() ? found->second : std::string(id);
}

// Equal texts share one pointer. After a text changes, a new call gives another pointer, while the
// old one still shows the old text.
const char* cstr(std::string_view id) {
    std::string text = get(id);
    Interned& set = interned();
    std::lock_guard lock(set.mutex);
    return set.texts.insert(std::move(text)).first->c_str();
}

std::string format(std::string_view id, std::span<const std::string> arguments) {
    std::string text = get(id);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string placeholder = "{" + std::to_string(i) + "}";
        std::size_t at = text.find(placeholder);
        while (at != std::string::npos) {
            text.replace(at, placeholder.size(), arguments[i]);
            // The search resumes behind the inserted argument, so an argument that contains its
            // own placeholder cannot loop forever.
            at = text.find(placeholder, at + arguments[i].size());
        }
    }
    return text;
}

void reload() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    refresh_texts(s, true);
}

void set_provider(Provider provider) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.provider = std::move(provider);
    // Makes the next lookup ask the new provider at once, even if the current second has not run
    // out.
    s.loaded = false;
    s.listing_failed = false;
}

void set_language(std::string_view value) {
    {
        // This lock ends with the block, before the refresh, so the provider can read the language
        // settings without deadlock.
        Language& l = language();
        std::lock_guard lock(l.mutex);
        if (l.setting == value) return;
        l.setting = std::string(value);
    }
    std::cerr << "[host_text] language setting: " << value << "\n";
    Store& s = store();
    std::lock_guard lock(s.mutex);
    // Forced because the file list may be unchanged or the second not yet over.
    refresh_texts(s, true);
}

std::string language_setting() {
    Language& l = language();
    std::lock_guard lock(l.mutex);
    return l.setting;
}

// An empty value removes the override, and effective_language() falls back to the setting.
void set_effective_language(std::string_view value) {
    Language& l = language();
    std::lock_guard lock(l.mutex);
    l.effective = std::string(value);
}

// The override comes first, then a setting other than "auto", then the system's locale.
std::string effective_language() {
    {
        Language& l = language();
        std::lock_guard lock(l.mutex);
        if (!l.effective.empty()) return l.effective;
        if (l.setting != "auto") return l.setting;
    }
    return system_language();
}

std::string system_language() {
    // The first of these that is set names the locale, as the C library's message lookup does.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        const std::string_view locale(value);
        // Only the first two letters count: "pt_PT.UTF-8" also gives "pt-BR". With LC_ALL=C and
        // LANG=pt_BR the answer is "en", since the first variable set decides.
        if (locale.size() >= 2 && (locale[0] == 'p' || locale[0] == 'P') &&
            (locale[1] == 't' || locale[1] == 'T'))
            return "pt-BR";
        return "en";
    }
    return "en";
}

// Quotes protect outer blanks; without them the raw text is returned with its blanks, so "a= b"
// keeps the space. A lone quote fails the size test and stays. The result points into the
// argument's storage.
std::string_view value_text(std::string_view raw) {
    const std::string_view trimmed = trim(raw);
    if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"')
        return trimmed.substr(1, trimmed.size() - 2);
    return raw;
}

// The clock must count nanoseconds; an empty function restores the steady clock.
void set_clock(std::function<std::int64_t()> clock) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.clock = std::move(clock);
}

}  // namespace varnel::ui::host_text
