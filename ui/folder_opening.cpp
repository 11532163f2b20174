/*
 * Hands folders and web addresses to the desktop's opener and keeps what failed on screen.
 * open_folder turns its path into a URL with file_url, open_link passes its address on unchanged,
 * and both take an empty reason from the opener as success. A failure goes through the report
 * functions into one process-wide optional, so a new one replaces the last. draw_folder_notice
 * reads that optional on each call and empties it when the user dismisses the box.
 */
#include "ui/folder_opening.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <system_error>

#include "platform/url_opener.h"
#include "settings/data_folder.h"
#include "ui/interface_frame.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

// '%' is not in the list, so a percent sign in a folder name becomes "%25" and cannot be read as
// the start of an escape.
bool kept_as_is(unsigned char c) {
    if (c >= 0x80) return true;  // part of a UTF-8 character
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c == '-' || c == '.' || c == '/' || c == ':' || c == '_' || c == '~';
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Main thread only, as every interface call.
std::optional<FolderNotice>& notice() {
    // Process-wide: the notice lives with the interface, which outlives any run.
    static std::optional<FolderNotice> value;
    return value;
}

constexpr const char* kNoticePopup = "##folder_notice";

}  // namespace

std::string file_url(std::string_view path) {
    std::string text(path);
    // Slashes are unified before the prefix is chosen, so that "\\nas\fonts" is recognised below
    // by its two leading slashes.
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
            // Room for '%', two hex digits and the terminator; a space, 0x20, becomes "%20".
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
        // A successful call clears `error`, so a failure left by create_directories does not count
        // here. If this call fails, the relative path is used as it is.
        const std::filesystem::path absolute = std::filesystem::absolute(shown, error);
        if (!error) shown = absolute.lexically_normal();
    }
    const std::string text = install::path_to_utf8(shown);
    const std::string reason = platform::open_url(file_url(text));
    if (reason.empty()) return true;
    // The user gets the plain path rather than the percent-encoded URL.
    report_folder_not_opened(text, reason);
    return false;
}

bool open_link(const std::string& address) {
    const std::string reason = platform::open_url(address);
    if (reason.empty()) return true;
    report_link_not_opened(address, reason);
    return false;
}

void report_folder_not_opened(const std::string& path, const std::string& reason) {
    std::cout << "[menu] cannot open " << path << ": " << reason << "\n" << std::flush;
    // A fresh value also resets `shown`, so the next drawing logs this notice again.
    notice() = FolderNotice{path, reason, false, false};
}

void report_link_not_opened(const std::string& address, const std::string& reason) {
    report_folder_not_opened(address, reason);
    // Set after the call above, which fills the optional and leaves `link` false; the other order
    // would lose the flag.
    notice()->link = true;
}

const std::optional<FolderNotice>& folder_notice() { return notice(); }

void draw_folder_notice(bool back) {
    if (!notice()) return;
    if (!notice()->shown) {
        notice()->shown = true;
        std::cout << "[ui] folder notice shown: " << notice()->path << std::endl;
    }
    // The notice, not ImGui, decides whether the box is up: a popup closed in another way is
    // opened again as long as the notice is set.
    if (!ImGui::IsPopupOpen(kNoticePopup)) ImGui::OpenPopup(kNoticePopup);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float u = interface_frame().unit;
    ImGui::SetNextWindowPos({display.x * 0.5f, display.y * 0.5f}, ImGuiCond_Always, {0.5f, 0.5f});
    // A height of 0 lets ImGui fit the box to its content. With a unit of 20 on a display 640
    // wide, the width is min(600, 576) = 576.
    ImGui::SetNextWindowSize({std::min(u * 30.0f, display.x * 0.9f), 0.0f});
    if (!ImGui::BeginPopupModal(kNoticePopup, nullptr,
                                ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_NoSavedSettings))
        return;
    const bool link = notice()->link;
    heading(
        host_text::get(link ? "launcher.folder.link_not_opened" : "launcher.folder.not_opened"));
    paragraph(host_text::get(link ? "launcher.folder.link_open_it_yourself"
                                  : "launcher.folder.open_it_yourself"),
              palette::secondary);
    // Selectable text, so that the path can be copied into a file manager or a browser.
    std::string path = notice()->path;
    ImGui::SetNextItemWidth(-1.0f);
    // InputText wants a writable buffer and its size with the terminator, hence the local copy and
    // the + 1.
    ImGui::InputText("##folder_path", path.data(), path.size() + 1, ImGuiInputTextFlags_ReadOnly);
    paragraph(notice()->reason, palette::secondary);
    ImGui::Dummy({1, u * 0.4f});
    // Focus goes to the OK button so that Return presses it, except while an item is active, as
    // when the user is selecting the path.
    if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    const bool ok = big_button(host_text::cstr("launcher.folder.ok"),
                               ImGui::GetContentRegionAvail().x, true, false, 0.0f, false);
    // Both steps are needed: with the notice still set, the next call would open the popup again.
    // From here on notice() must not be dereferenced.
    if (ok || back) {
        notice().reset();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace varnel::ui
