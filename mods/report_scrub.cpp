/*
 * Redacts log and settings text for a bug report, line by line, with hand-written scanners.
 * scrub_text and scrub_settings split their input into views, drop lines through drop_line and
 * pass the rest, apart from settings replaced by key, to scrub_line. That function chains the
 * replacements, each working on the result of the one before, so their order shapes the outcome.
 * redact_home stands apart: it searches a whole text for one given folder, which report_home can
 * supply.
 */
#include "mods/report_scrub.h"

#include <cstdlib>

#include <array>
#include <vector>

#include "mods/game_log.h"

namespace varnel::tq {
namespace {

// The classes of the C locale, which the reference expressions see.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) { return is_alpha(c) || is_digit(c) || c == '_'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_base64(char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '/'; }
bool is_slash(char c) { return c == '/' || c == '\\'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `word` must already be lower case, since only the text's side is lowered, and `at` must not pass
// the end of `text`, or the unsigned subtraction would wrap.
bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != word[i]) return false;
    return true;
}

bool word_start(std::string_view text, std::size_t at) {
    return is_word(text[at]) && (at == 0 || !is_word(text[at - 1]));
}

// (\bBearer\s+)\S+ -> $1<redacted>, case ignored.
std::string redact_bearer(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (lower(s[i]) == 'b' && word_start(s, i) && starts_with_nocase(s, i, "bearer")) {
            // Six is the length of "bearer". White space and at least one token character must
            // follow, so "Bearer abc" becomes "Bearer <redacted>" while "bearer: x" is copied
            // unchanged.
            std::size_t j = i + 6;
            while (j < s.size() && is_space(s[j])) ++j;
            std::size_t k = j;
            while (k < s.size() && !is_space(s[k])) ++k;
            if (j > i + 6 && k > j) {
                out.append(s.substr(i, j - i)).append("<redacted>");
                i = k;
                continue;
            }
        }
        out.push_back(s[i++]);
    }
    return out;
}

bool name_char(char c) { return is_word(c) || c == '.' || c == '-'; }
bool quote(char c) { return c == '"' || c == '\''; }
bool value_char(char c) { return !is_space(c) && !quote(c) && c != ',' && c != ';'; }

constexpr std::array<std::string_view, 8> secret_words = {"key",    "token", "secret", "password",
                                                          "passwd", "auth",  "cookie", "session"};

// The word may sit anywhere in the name, so "api_key_2" counts, and so does "monkey".
bool holds_secret_word(std::string_view run) {
    for (std::size_t i = 0; i < run.size(); ++i)
        for (std::string_view word : secret_words)
            if (starts_with_nocase(run, i, word)) return true;
    return false;
}

// (\b[\w.\-]*(?:key|token|...)[\w.\-]*\b\s*["']?\s*[=:]\s*["']?)[^\s"',;]+ -> $1<redacted>,
// case ignored. A match begins at the first word character of a maximal name run, the run must
// end in a word character (the closing word boundary), and the separator that follows is fixed
// by the run's end, so one test per run decides it.
std::string redact_settings(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t start = pos;
        while (start < s.size() && !name_char(s[start])) ++start;
        std::size_t end = start;
        while (end < s.size() && name_char(s[end])) ++end;
        // Leading dots and hyphens belong to the run but cannot start the match: "--token=abc" is
        // tested as "token".
        std::size_t first_word = start;
        while (first_word < end && !is_word(s[first_word])) ++first_word;
        bool matched = false;
        std::size_t value = 0;
        if (first_word < end && is_word(s[end - 1]) &&
            holds_secret_word(s.substr(first_word, end - first_word))) {
            // Walks over an optional quote, the separator and an opening quote. For `"token":
            // "abc"` the `value` lands on the "a", giving `"token": "<redacted>"`; in `token=""`
            // no value character follows, so nothing is replaced.
            std::size_t j = end;
            while (j < s.size() && is_space(s[j])) ++j;
            if (j < s.size() && quote(s[j])) ++j;
            while (j < s.size() && is_space(s[j])) ++j;
            if (j < s.size() && (s[j] == '=' || s[j] == ':')) {
                ++j;
                while (j < s.size() && is_space(s[j])) ++j;
                if (j < s.size() && quote(s[j])) ++j;
                if (j < s.size() && value_char(s[j])) {
                    matched = true;
                    value = j;
                }
            }
        }
        if (!matched) {
            out.append(s.substr(pos, end - pos));
            pos = end;
            continue;
        }
        // Scanning resumes after the value, so "key=abc" in "token=key=abc" is taken as one value
        // and not tested as another setting.
        std::size_t k = value;
        while (k < s.size() && value_char(s[k])) ++k;
        out.append(s.substr(pos, value - pos)).append("<redacted>");
        pos = k;
    }
    return out;
}

// Maximal runs of `in_run` characters at least `min_length` long become `placeholder`; with
// `padding`, up to two "=" after a run go with it.
template <typename Class>
std::string redact_runs(std::string_view s, Class in_run, std::size_t min_length,
                        std::string_view placeholder, bool padding) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (!in_run(s[i])) {
            out.push_back(s[i++]);
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && in_run(s[j])) ++j;
        // The whole run is measured first: with a minimum of 16, a run of 15 is copied in full.
        if (j - i < min_length) {
            out.append(s.substr(i, j - i));
        } else {
            out.append(placeholder);
            for (int pad = 0; padding && pad < 2 && j < s.size() && s[j] == '='; ++pad) ++j;
        }
        i = j;
    }
    return out;
}

bool tag_at(std::string_view s, std::size_t at) {
    return s.substr(at).starts_with("[texpack]") || s.substr(at).starts_with("[texdump]");
}

bool stamp_char(char c) {
    return is_digit(c) || c == ':' || c == '.' || c == '-' || c == 'T' || c == ' ';
}

// ^\s*(?:[0-9:.\-T/ ]+\s|\[[0-9:.\-T ]+\]\s*)?\[tex(?:pack|dump)\]
bool texture_line(std::string_view s) {
    std::size_t spaces = 0;
    while (spaces < s.size() && is_space(s[spaces])) ++spaces;
    if (tag_at(s, spaces)) return true;
    // A bracketed time stamp.
    if (spaces < s.size() && s[spaces] == '[') {
        std::size_t j = spaces + 1;
        while (j < s.size() && stamp_char(s[j])) ++j;
        if (j > spaces + 1 && j < s.size() && s[j] == ']') {
            ++j;
            while (j < s.size() && is_space(s[j])) ++j;
            if (tag_at(s, j)) return true;
        }
    }
    // A bare time stamp: the tag is the first "[" and follows one white-space character.
    const std::size_t tag = s.find('[');
    // A tag below position 2 leaves no room for a stamp character and the blank, and the unsigned
    // subtractions below rely on that. In "12:30:05 [texpack]" the tag is at 9, the blank at 8,
    // and positions 0 to 7 are checked.
    if (tag == s.npos || tag < 2 || !is_space(s[tag - 1]) || !tag_at(s, tag)) return false;
    const std::size_t stamp_end = tag - 1;
    for (std::size_t i = std::min(spaces, stamp_end - 1); i < stamp_end; ++i)
        if (!stamp_char(s[i]) && s[i] != '/') return false;
    return true;
}

// ((?:[A-Za-z]:)?[\\/](?:Users|home)[\\/])[^\\/\s"]+ -> $1<user>, case ignored.
std::size_t home_prefix(std::string_view s, std::size_t at) {
    // The result is the length up to and including the slash before the user name, 6 for
    // "/home/ann", or 0 for no match. The name needs at least one character, so "/home//x" does
    // not match.
    if (at >= s.size() || !is_slash(s[at])) return 0;
    for (std::string_view name : {std::string_view("users"), std::string_view("home")}) {
        const std::size_t after = at + 1 + name.size();
        if (starts_with_nocase(s, at + 1, name) && after < s.size() && is_slash(s[after]) &&
            after + 1 < s.size() && s[after + 1] != '"' && !is_slash(s[after + 1]) &&
            !is_space(s[after + 1]))
            return after + 1 - at;
    }
    return 0;
}

std::string redact_users(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t prefix = 0;
        if (is_alpha(s[i]) && i + 1 < s.size() && s[i + 1] == ':') {
            prefix = home_prefix(s, i + 2);
            if (prefix != 0) prefix += 2;
        }
        if (prefix == 0) prefix = home_prefix(s, i);
        if (prefix == 0) {
            out.push_back(s[i++]);
            continue;
        }
        std::size_t k = i + prefix;
        while (k < s.size() && !is_slash(s[k]) && !is_space(s[k]) && s[k] != '"') ++k;
        out.append(s.substr(i, prefix)).append("<user>");
        i = k;
    }
    return out;
}

// The views point into `text`, which must outlive them. A final line feed opens no further line,
// so "a\n\nb\n" gives three; carriage returns stay on their lines.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != text.npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    if (begin < text.size()) lines.push_back(text.substr(begin));
    return lines;
}

constexpr std::array<std::string_view, 8> redacted_settings = {
    "disc_image",     "input.name",     "network.mac",    "network.nickname",
    "network.server", "network.recent", "ui.last_folder", "video.texture_pack_folder"};

}  // namespace

bool drop_line(std::string_view line) { return !game_log::keep_line(line); }

std::string scrub_line(std::string_view line) {
    // The bearer pass comes first: in "Authorization: Bearer abc" the settings pass takes "Bearer"
    // for the value, and "abc" would then remain. Hex goes before base64, whose class contains the
    // hex digits, so that a long hash is labelled as hex. In texture lines a 16-digit hash
    // survives, but a run of 40 still falls to the base64 pass.
    std::string text = redact_settings(redact_bearer(line));
    if (!texture_line(text)) text = redact_runs(text, is_hex, 16, "<hex redacted>", false);
    text = redact_runs(text, is_base64, 40, "<redacted>", true);
    return redact_users(text);
}

void drop_dangling_commas(std::vector<std::string>& lines) {
    // Only direct neighbours are compared, so a blank line before the bracket keeps the comma. A
    // carriage return behind the comma stays.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        std::string& line = lines[i];
        const std::size_t last = line.find_last_not_of(" \t\r");
        if (last == line.npos || line[last] != ',') continue;
        std::string_view next = lines[i + 1];
        // A byte order mark would otherwise count as the line's first character and hide the
        // bracket.
        if (next.starts_with("\xEF\xBB\xBF")) next.remove_prefix(3);
        const std::size_t first = next.find_first_not_of(" \t\r");
        if (first != next.npos && (next[first] == '}' || next[first] == ']')) line.erase(last, 1);
    }
}

std::string scrub_text(std::string_view text, bool json) {
    // Kept lines are collected before any output, because whether a comma dangles depends on the
    // next line that survives.
    std::vector<std::string> kept;
    for (std::string_view line : split_lines(text))
        if (!drop_line(line)) kept.push_back(scrub_line(line));
    if (json) drop_dangling_commas(kept);
    std::string out;
    out.reserve(text.size());
    for (const std::string& line : kept) out.append(line).push_back('\n');
    return out;
}

std::string redact_home(std::string_view text, std::string_view home) {
    while (home.size() > 1 && is_slash(home.back())) home.remove_suffix(1);
    // An empty home must not reach the search: it would be found at every position without moving
    // `i`, and the loop would not end.
    if (home.size() < 2) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    for (std::size_t at; (at = text.find(home, i)) != text.npos;) {
        const std::size_t end = at + home.size();
        // With the home "/root", "/root/x" becomes "<home>/x", while "/rootkit" and "/root-old"
        // are longer names and stay.
        const bool whole = end == text.size() || !(is_word(text[end]) || text[end] == '.' ||
                                                   text[end] == '-' || text[end] == '+');
        out.append(text.substr(i, at - i));
        out.append(whole ? std::string_view("<home>") : home);
        i = end;
    }
    out.append(text.substr(i));
    return out;
}

std::string report_home() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

std::string scrub_settings(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::string_view line : split_lines(text)) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t equals = line.find('=');
        // The named keys are handled before drop_line is asked, so their lines stay in the output
        // even when the value would have had them dropped. "network.mac=" becomes
        // "network.mac=<redacted, empty>", which still tells that nothing was set.
        if (!line.empty() && line.front() != '#' && equals != line.npos) {
            const std::string_view key = line.substr(0, equals);
            bool secret = false;
            for (std::string_view name : redacted_settings) secret = secret || key == name;
            if (secret) {
                out.append(key).append("=<redacted");
                if (equals + 1 == line.size()) out.append(", empty");
                out.append(">\n");
                continue;
            }
        }
        if (!drop_line(line)) out.append(scrub_line(line)).push_back('\n');
    }
    return out;
}

}  // namespace varnel::tq
