/*
 * Gives the slow but readable form of the report filters for the tests and the fuzzer to compare
 * with. A text is cut into lines, a line is first tested for dropping, and what remains passes
 * through the replacements in a fixed order. The expressions are static, so they are compiled
 * once.
 */
#pragma once
// The report filters written as the regular expressions they were designed from: the scanners
// in mods/report_scrub.cpp must give the same text for every input.

#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace skrq_test {

inline bool reference_drop_line(const std::string& line) {
    static const std::regex savedata("savedata", std::regex::ECMAScript | std::regex::icase);
    static const std::regex hex32("[0-9A-Fa-f]{32,}", std::regex::ECMAScript);
    return std::regex_search(line, savedata) || std::regex_search(line, hex32);
}

inline std::string reference_scrub_line(const std::string& line) {
    using std::regex;
    static const regex bearer(R"((\bBearer\s+)\S+)", regex::ECMAScript | regex::icase);
    // Group 1 keeps the name, separator and opening quote; the value ends at white space, a quote,
    // a comma or a semicolon.
    static const regex setting(
        R"((\b[\w.\-]*(?:key|token|secret|password|passwd|auth|cookie|session)[\w.\-]*\b)"
        R"(\s*["']?\s*[=:]\s*["']?)[^\s"',;]+)",
        regex::ECMAScript | regex::icase);
    static const regex hex16("[0-9A-Fa-f]{16,}", regex::ECMAScript);
    static const regex texture_line(
        R"(^\s*(?:[0-9:.\-T/ ]+\s|\[[0-9:.\-T ]+\]\s*)?\[tex(?:pack|dump)\])", regex::ECMAScript);
    static const regex base64("[A-Za-z0-9+/]{40,}={0,2}", regex::ECMAScript);
    static const regex user(R"(((?:[A-Za-z]:)?[\\/](?:Users|home)[\\/])[^\\/\s"]+)",
                            regex::ECMAScript | regex::icase);
    // The order matters: each replacement sees the placeholders left by those before it.
    std::string text = std::regex_replace(line, bearer, "$1<redacted>");
    text = std::regex_replace(text, setting, "$1<redacted>");
    // Texture log lines keep their hex digits, but the base64 rule still applies to them.
    if (!std::regex_search(text, texture_line))
        text = std::regex_replace(text, hex16, "<hex redacted>");
    text = std::regex_replace(text, base64, "<redacted>");
    return std::regex_replace(text, user, "$1<user>");
}

// scrub_text without the comma repair, line by line through the expressions.
inline std::string reference_scrub_text(std::string_view text) {
    std::string out;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == text.npos) end = text.size();
        const std::string line(text.substr(begin, end - begin));
        if (!reference_drop_line(line)) out.append(reference_scrub_line(line)).push_back('\n');
        // Steps over the newline; after an unterminated last line this passes the end and stops
        // the loop.
        begin = end + 1;
    }
    return out;
}

}  // namespace skrq_test
