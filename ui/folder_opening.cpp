#include "ui/folder_opening.h"

#include <cstdio>
#include <iostream>
#include <system_error>

#include "platform/url_opener.h"
#include "settings/data_folder.h"

namespace varnel::ui {
namespace {

bool kept_as_is(unsigned char c) {
    if (c >= 0x80) return true;  // part of a UTF-8 character
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c == '-' || c == '.' || c == '/' || c == ':' || c == '_' || c == '~';
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string file_url(std::string_view path) {
    std::string text(path);
    for (char& c : text)
        if (c == '\\') c = '/';

    std::string url;
    url.reserve(text.size() + 8);
    if (text.size() >= 2 && ascii_letter(text[0]) && text[1] == ':') {
        url = "file:///";
    } else if (text.size() >= 2 && text[0] == '/' && text[1] == '/') {
        url = "file:";
    } else {
        url = "file://";
        if (text.empty() || text[0] != '/') url += '/';
    }
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (kept_as_is(byte)) {
            url += c;
        } else {
            char encoded[4];
            std::snprintf(encoded, sizeof encoded, "%%%02X", byte);
            url += encoded;
        }
    }
    return url;
}

bool open_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // A relative folder would read as one at the root once it is a URL.
    std::filesystem::path shown = folder;
    if (shown.is_relative()) {
        const std::filesystem::path absolute = std::filesystem::absolute(shown, error);
        if (!error) shown = absolute.lexically_normal();
    }
    const std::string text = install::path_to_utf8(shown);
    const std::string reason = platform::open_url(file_url(text));
    if (reason.empty()) return true;
    std::cout << "[menu] cannot open " << text << ": " << reason << "\n" << std::flush;
    return false;
}

}  // namespace varnel::ui
