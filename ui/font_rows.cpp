/*
 * Draws the text settings and the font list, two views of one page that share a static
 * FontRowsState. font_rows sets list_shown when the Font row is chosen, and font_list then draws
 * until a choice or `close` clears it. A changed font or weight takes the same path in both: store
 * the setting, save, reload the fonts. The preview strip follows by comparing the font generation
 * each time it is drawn.
 */
#include "ui/font_rows.h"

#include <string>
#include <vector>

#include "fonts/font_catalog.h"
#include "fonts/font_engine.h"
#include "fonts/font_settings.h"
#include "gpu/vulkan/renderer.h"
#include "settings/settings.h"
#include "ui/folder_opening.h"
#include "ui/font_preview.h"
#include "ui/interface_frame.h"
#include "ui/layer.h"
#include "ui/theme.h"

namespace varnel::ui {
namespace {

// The two focus flags are one-shot requests: one view sets them as it hands over, and the other
// clears them when it next draws its rows.
struct FontRowsState {
    bool list_shown = false;
    bool focus_current_font = false;
    bool focus_font_row = false;
    FontPreview preview;
    ImTextureID texture = nullptr;
    // Kept apart from `texture`, so that a creation that gave null is not tried again on each
    // frame.
    bool texture_made = false;
    std::uint64_t uploads = 0;
};

FontRowsState& state() {
    // Process-wide: the font list's state and the preview image, made once on the renderer that
    // serves every run; the preview shows the program's fonts, not a run's.
    static FontRowsState s;
    return s;
}

const char* font_detail(const fonts::FontChoice& choice) {
    if (choice.user) return choice.japanese ? "Your font, Japanese" : "Your font";
    return choice.japanese ? "Japanese" : "Latin";
}

// Makes the image on first use, uploads it after a redraw, then draws the box and the visible part
// of the strip.
void font_preview() {
    FontRowsState& s = state();
    const int p = preview_glyph_height(ImGui::GetIO().DisplaySize.y);
    PreviewImageSeams& seams = preview_image_seams();
    gpu::VulkanRenderer* renderer = Layer::get().renderer();
    // Waits until there is a replacement function or a renderer; until then texture_made stays
    // false and the next call tries again.
    if (!s.texture_made && (seams.create || renderer != nullptr)) {
        s.texture = seams.create ? seams.create(preview_width, preview_height)
                                 : renderer->create_ui_image(preview_width, preview_height);
        s.texture_made = true;
    }
    // update answers true once per redraw, so the image is created above, before it is asked. It
    // also runs without a texture, because used_width and the pixels come from it.
    if (s.preview.update(p, fonts::generation(), engine_glyphs()) && s.texture != nullptr) {
        if (seams.upload)
            seams.upload(s.texture, s.preview.pixels.data());
        else if (renderer != nullptr)
            renderer->update_ui_image(s.texture, s.preview.pixels.data());
        ++s.uploads;
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The text starts px(10) below the top, so px(20) leaves the same space under it.
    const float height = px(20) + static_cast<float>(p);
    // Drawing on the list does not move the layout cursor; the dummy reserves the space for the
    // strip.
    ImGui::Dummy({width, height});
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled({at.x + px(16), at.y + px(4)},
                        {at.x + width - px(16), at.y + height - px(4)}, 0x5A000000, px(6));
    if (s.texture == nullptr) return;
    // A strip too wide for the page is cut at the right, not squeezed, because the same width sets
    // the texture coordinate below: 300 of 336 used columns read up to 300 / 1024. At p = 14 the
    // rows read up to 14 / 64.
    const float shown = std::min(width - px(48), static_cast<float>(s.preview.used_width));
    const ImVec2 origin{at.x + px(24), at.y + px(10)};
    list->AddImage(s.texture, origin, {origin.x + shown, origin.y + static_cast<float>(p)}, {0, 0},
                   {shown / preview_width, static_cast<float>(p) / preview_height}, palette::text);
}

}  // namespace

PreviewImageSeams& preview_image_seams() {
    // Process-wide: seams tests replace, the same for every run.
    static PreviewImageSeams seams;
    return seams;
}

std::uint64_t preview_uploads() { return state().uploads; }

const char* weight_name(std::int64_t weight) {
    if (weight == 0) return "Regular";
    if (weight == 1) return "Bold";
    return "Heavy";
}

RowOptions font_row_options(const char* key, std::string help) {
    RowOptions options;
    options.help = std::move(help);
    // The options only describe the row; font_rows checks `disabled` again before it changes a
    // setting.
    if (const std::string variable = settings::overridden_by(key); !variable.empty()) {
        options.disabled = true;
        options.note = "Set by " + variable;
    }
    return options;
}

bool font_list_open() { return state().list_shown; }

std::string font_row_value() {
    // Tested before the problem, so the row says "unreadable" only when a font has been chosen.
    if (fonts::font_setting().empty()) return "Default";
    if (!fonts::problem().empty()) return "Default (chosen font unreadable)";
    return fonts::active_name();
}

void font_rows() {
    FontRowsState& s = state();
    // Runs ahead of the Font row that opens the list, so the catalogue has been started by the
    // time font_list reads it.
    fonts::start_catalog();
    section("Text");

    std::string help =
        "The font the game's text is drawn with. Characters it lacks, such as Japanese in a Latin "
        "font, come from the default: " +
        fonts::fallback_name() + ".";
    const std::string problem = fonts::problem();
    if (!problem.empty()) help += "\n" + problem;
    const RowOptions font_options = font_row_options("text.font", help);
    // The request applies to the row drawn next, so it has to come directly before the Font row.
    if (s.focus_font_row) {
        s.focus_font_row = false;
        focus_next_row();
    }
    if (value_row("Font", font_row_value(), font_options) && !font_options.disabled) {
        s.list_shown = true;
        s.focus_current_font = true;
    }

    const RowOptions weight_options = font_row_options(
        "text.weight",
        "Thickens the strokes of the game's text. The game squeezes Latin letters to half width, "
        "which thins them; Bold makes up for it.");
    const unsigned weight = fonts::weight_setting();
    if (const int step = choice_row("Weight", weight_name(weight), weight_options);
        step != 0 && !weight_options.disabled) {
        // The weight wraps around in both directions. The cast to int allows a negative sum, and
        // the + 3 is needed because C++ remainders keep the sign: from 0, a step of -1 gives (-1 +
        // 3) % 3 = 2; from 2, a step of 1 gives 0.
        fonts::set_weight_setting(
            static_cast<unsigned>(((static_cast<int>(weight) + step) % 3 + 3) % 3));
        settings::save();
        fonts::reload();
    }

    font_preview();

    const std::string folder = fonts::user_font_folder();
    RowOptions folder_options;
    folder_options.help =
        "Fonts put in this folder (.ttf, .otf, .ttc) are listed first under Font: " + folder;
    // The result can be ignored: open_folder creates a missing folder and raises the on-screen
    // notice itself when it fails.
    if (button_row("Open the fonts folder", folder_options, palette::text)) open_folder(folder);
}

bool font_list(bool close) {
    FontRowsState& s = state();
    if (!s.list_shown) return false;
    // Still answers true, so the page draws nothing for the rest of this frame; the rows return
    // with the next one, with the focus on Font.
    if (close) {
        s.list_shown = false;
        s.focus_font_row = true;
        return true;
    }
    section("Font");
    ImGui::Indent(px(16));
    paragraph(
        "The game's text changes as soon as you choose. Characters a font lacks come from "
        "the default; fonts in the fonts folder are listed first.",
        palette::secondary);
    ImGui::Unindent(px(16));
    ImGui::Dummy({1, px(4)});

    bool complete = false;
    const std::vector<fonts::FontChoice> choices = fonts::catalog(complete);
    const std::string current = fonts::font_setting();
    // Points at the static empty string for the default or into `choices`, and is applied only
    // after the loop. All rows of a frame are thus drawn against the same current font.
    const std::string* picked = nullptr;
    static const std::string none;

    const bool default_selected = current.empty();
    if (default_selected && s.focus_current_font) {
        s.focus_current_font = false;
        focus_next_row();
    }
    if (list_row("##default", "Default: " + fonts::fallback_name(), "Japanese", ListIcon::none,
                 default_selected))
        picked = &none;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const bool selected = choices[i].value == current;
        if (selected && s.focus_current_font) {
            s.focus_current_font = false;
            focus_next_row();
        }
        // The rows share the label "##font", so the index is what keeps their ImGui IDs apart.
        ImGui::PushID(static_cast<int>(i));
        if (list_row("##font", choices[i].name, font_detail(choices[i]), ListIcon::none, selected))
            picked = &choices[i].value;
        ImGui::PopID();
    }
    // Dropped even when no row matched, for example while the chosen font has not been found yet;
    // otherwise the focus would jump when it turned up in a later frame.
    s.focus_current_font = false;
    if (!complete) {
        ImGui::Indent(px(16));
        paragraph("Looking for installed fonts\xE2\x80\xA6", palette::secondary);
        ImGui::Unindent(px(16));
    }
    // `picked` may point into `choices`, which lives to the end of this function. The list closes,
    // but the answer is still true because it was drawn in this frame.
    if (picked != nullptr) {
        fonts::set_font_setting(*picked);
        settings::save();
        fonts::reload();
        s.list_shown = false;
        s.focus_font_row = true;
    }
    return true;
}

}  // namespace varnel::ui
