// The home screen's update button and banner.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <optional>

#include "mods/online_hosts.h"
#include "mods/update_state.h"
#include "mods/version.h"
#include "settings/launcher_ini.h"
#include "ui/interface_frame.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

namespace varnel::tq {
namespace {

std::string format(const char* id, const std::string& argument) {
    std::array<std::string, 1> arguments{argument};
    return ui::host_text::format(id, arguments);
}

// Gives the full text and the kind, before any fitting to a width. Drawing and pressing both go
// through here, so for the same status a press acts on the kind that was shown. Idle and checking
// leave the switch and share the last return.
ButtonLabel label_for(UpdateStatus status, const UpdateTexts& texts) {
    const std::string version = running_version;
    switch (status) {
    case UpdateStatus::up_to_date:
        return {format("launcher.update.up_to_date", version), ButtonKind::recheck};
    case UpdateStatus::available:
        return {format("launcher.update.update_to", texts.latest_tag), ButtonKind::primary};
    case UpdateStatus::offline:
        return {format("launcher.update.offline", version), ButtonKind::recheck};
    case UpdateStatus::downloading:
        return {format("launcher.update.downloading", texts.latest_tag), ButtonKind::inactive};
    case UpdateStatus::restarting:
        return {ui::host_text::get("launcher.update.restarting"), ButtonKind::inactive};
    case UpdateStatus::failed:
        return {format("launcher.update.failed_retry", texts.error_text), ButtonKind::primary};
    case UpdateStatus::idle:
    case UpdateStatus::checking: break;
    }
    return {ui::host_text::get("launcher.update.checking_for_updates"), ButtonKind::inactive};
}

// An unreadable setting counts as not dismissed, so the banner shows rather than staying hidden.
// The match is on the exact text: with "v1.4.0" stored, "v1.5.0" brings the banner back.
bool dismissed_for_good(const std::string& version) {
    try {
        std::optional<std::string> stored = launcher_ini::get("update_dismissed");
        return stored && *stored == version;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// `width`, `font` and the result of `measure` share one unit: at width 300 and font 20, a text of
// up to 260 stays as it is.
ButtonLabel update_button_label(UpdateStatus status, const UpdateTexts& texts, float width,
                                float font,
                                const std::function<float(const std::string&)>& measure) {
    ButtonLabel label = label_for(status, texts);
    // The label must fit between the button's rounded ends.
    if (measure(label.text) > width - 2 * font) {
        // Just the text changes here, not the kind. A failed update drops its error text; up to
        // date, offline, checking and restarting fall back to the running version. Available and
        // downloading keep their long text.
        if (status == UpdateStatus::failed)
            label.text = ui::host_text::get("launcher.update.update_failed_retry");
        else if (label.kind != ButtonKind::primary && status != UpdateStatus::downloading)
            label.text = std::string("v") + running_version;
    }
    return label;
}

void press_update_button(UpdateStatus status, const UpdateTexts& texts) {
    const ButtonKind kind = label_for(status, texts).kind;
    if (kind == ButtonKind::inactive) return;
    // A failed update is primary too, but without a package address there is nothing to download,
    // so its retry begins with a new check.
    if (kind == ButtonKind::recheck || (status == UpdateStatus::failed && texts.zip_url.empty()))
        start_update_check_thread();
    else
        start_update_download_thread();
}

bool update_banner_visible() {
    const std::string newer = update_texts().newer_version;
    // The order matters for cost: the settings are read last, and not at all once the version was
    // dismissed in this run.
    return !newer.empty() && newer != dismissed_version() && !dismissed_for_good(newer);
}

void dismiss_update_banner(const std::string& version) {
    // Set before the save, so the banner stays hidden for this run even if the save throws.
    dismissed_version() = version;
    try {
        launcher_ini::set("update_dismissed", version);
    } catch (const std::exception&) {
        // No data folder: dismissed for this run only.
    }
}

bool draw_update_button(float width) {
    // The first draw starts the check; the status is read again below to pick up what the start
    // left.
    if (update_status() == UpdateStatus::idle) start_update_check_thread();
    // The label and the press both use these copies, so a press acts on what was drawn even if the
    // state has moved on meanwhile.
    const UpdateStatus status = update_status();
    const UpdateTexts texts = update_texts();
    const float font = ui::interface_frame().unit;
    const ButtonLabel label =
        update_button_label(status, texts, width, font, [font](const std::string& text) {
            return ImGui::GetFont()->CalcTextSizeA(font, FLT_MAX, 0, text.c_str()).x;
        });

    if (update_cheats() != 0)
        ui::paragraph(ui::host_text::get("launcher.update.cheats_are_on_see_cheats"), 0xFF50BEF0);

    const bool primary = label.kind == ButtonKind::primary;
    const bool inactive = label.kind == ButtonKind::inactive;
    const std::string id = label.text + "##update";
    // Keeps keyboard and gamepad navigation off a button that offers nothing new. The pop below
    // repeats the condition, as ImGui's flag stack must balance.
    if (!primary) ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    const bool pressed = ui::big_button(id.c_str(), width, primary, inactive, 0, false);
    if (!primary) ImGui::PopItemFlag();
    // These queries refer to the last item submitted, so nothing may be drawn between the button
    // and this test.
    if (label.kind == ButtonKind::recheck && (ImGui::IsItemHovered() || ImGui::IsItemFocused())) {
        ui::interface_frame().help = ui::host_text::get("launcher.update.check_for_updates_again");
        ui::interface_frame().help_set = true;
    }
    if (pressed) press_update_button(status, texts);
    // Read afresh, because the press above may have changed the status.
    return update_status() == UpdateStatus::restarting;
}

void draw_update_banner(float x, float y, float width) {
    if (!update_banner_visible()) return;
    // One copy serves the text, the release link and the dismissal, so the three name the same
    // version.
    const std::string newer = update_texts().newer_version;
    ImGui::SetNextWindowPos({x, y});
    // A height of 0 lets ImGui fit the window to its content.
    ImGui::SetNextWindowSize({width, 0});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, 0xF6201811);
    ImGui::PushStyleColor(ImGuiCol_Border, 0xFF5BC672);
    ImGui::Begin("##update_banner", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
    std::array<std::string, 2> arguments{newer, running_version};
    ui::paragraph(ui::host_text::format("launcher.update.banner", arguments), 0xFF91E8AA);
    const float font = ui::interface_frame().unit;
    // The unit is shared by the whole interface, so it is put back before the buttons are laid
    // out.
    ui::interface_frame().unit = 0.8f * font;
    ui::paragraph(ui::host_text::get("launcher.update.nothing_is_downloaded_until_you"),
                  0xFFBFB4A1);
    ui::interface_frame().unit = font;
    // With 400 available and a font of 20, each button gets (400 - 10) / 2 = 195, and the gap of
    // 10 fills the row.
    const float half = (ImGui::GetContentRegionAvail().x - 0.5f * font) / 2;
    // ImGui hides what follows "##" but counts it in the identifier, which keeps the two buttons
    // apart whatever their translated texts are.
    const std::string open =
        ui::host_text::get("launcher.update.open_release_page") + "##update_open";
    if (ui::big_button(open.c_str(), half, true, false, 0, false))
        open_web_page(online::release_repository_address() + "/releases/tag/" + newer);
    ImGui::SameLine(0, 0.5f * font);
    const std::string dismiss =
        ui::host_text::get("launcher.update.dismiss_for_this_version") + "##update_dismiss";
    if (ui::big_button(dismiss.c_str(), half, false, false, 0, false)) dismiss_update_banner(newer);
    ImGui::End();
    ImGui::PopStyleColor(2);
}

}  // namespace varnel::tq
