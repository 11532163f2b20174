/*
 * Shows the release notes of the running version on a page with links and a way back home. Opening
 * the page records the version as seen, makes sure an update check has been asked for, and loads
 * stored notes as a start. The frame function then runs repeatedly under a page runner and swaps
 * in the notes of the update check once they arrive. The notes are split into headings, gaps and
 * rejoined paragraphs at each draw, and the frame's false result ends the page.
 */
#include "mods/whats_new.h"

#include <imgui.h>

#include <array>
#include <mutex>
#include <string_view>
#include <vector>

#include "mods/online_hosts.h"
#include "mods/release_notes.h"
#include "mods/self_update.h"
#include "mods/version.h"
#include "platform/paths.h"
#include "settings/launcher_ini.h"
#include "ui/hints.h"
#include "ui/interface_frame.h"
#include "ui/layer.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

namespace varnel::tq {
namespace {

namespace fs = std::filesystem;

constexpr ImU32 heading_colour = 0xFF91E8AA;
constexpr ImU32 plain_colour = 0xFFF8F6F0;
constexpr ImU32 muted_colour = 0xFFBFB4A1;

// A function-local static is built on first use, so set_page_runner() works at any point of
// start-up.
PageRunner& runner() {
    static PageRunner value;
    return value;
}

// The interface layer's own page loop, once it is attached; tests set a runner of their own.
PageRunner page_runner() {
    // A runner that was set wins over the layer. An empty result means that no page can be shown.
    if (runner()) return runner();
    if (!ui::Layer::get().attached()) return {};
    return [](const std::function<bool(bool back)>& frame) {
        ui::Layer& layer = ui::Layer::get();
        // The back press is taken inside the frame call, so each frame learns of it once.
        return layer.run([&] { return frame(layer.take_back()); }, false);
    };
}

fs::path program_folder() {
    fs::path program = platform::own_executable_path();
    if (program.empty()) {
        // The overload with an error code does not throw; on failure the path is empty.
        std::error_code code;
        return fs::current_path(code);
    }
    return program.parent_path();
}

void draw_line(const NotesLine& shown) {
    if (shown.kind == LineKind::gap)
        ImGui::Dummy({1, 0.3f * ImGui::GetTextLineHeight()});
    else
        ui::paragraph(shown.text, shown.kind == LineKind::heading ? heading_colour : plain_colour);
}

}  // namespace

// "## Fixes" becomes the heading "Fixes", and "###" alone a heading without text. Both bullet
// forms come out as "- ", which notes_paragraphs() relies on to recognise an item. Only a bullet
// in the first column counts.
NotesLine notes_line(std::string_view line) {
    // Notes with Windows line ends keep a '\r' after the split at '\n'; without this an empty line
    // would not count as a gap.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return {LineKind::gap, {}};
    if (line.front() == '#') {
        std::size_t start = line.find_first_not_of("# \t");
        return {LineKind::heading,
                start == std::string_view::npos ? std::string() : std::string(line.substr(start))};
    }
    std::string text(line);
    if (text.size() > 2 && (text.compare(0, 2, "* ") == 0 || text.compare(0, 2, "- ") == 0))
        text[0] = '-';
    return {LineKind::plain, text};
}

// "- Fixed", "  the menu", "- New" come out as two entries, "- Fixed the menu" and "- New". A gap
// or a heading ends a paragraph, so the text after it starts a new one.
std::vector<NotesLine> notes_paragraphs(std::string_view text) {
    std::vector<NotesLine> shown;
    bool continues = false;  // the last line shown is plain text that a next line may continue
    std::size_t start = 0;
    // With "<=" the empty piece after a final newline is visited too and adds a gap; an empty text
    // gives a single gap.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        NotesLine line = notes_line(text.substr(start, end - start));
        start = end + 1;
        const bool item = line.text.size() > 2 && line.text.compare(0, 2, "- ") == 0;
        // Notes are wrapped by hand: the page wraps them again, so a wrapped line joins the one
        // it continues instead of starting a paragraph of its own.
        if (line.kind == LineKind::plain && continues && !item) {
            // The indent of a wrapped line gives way to one blank. A line of blanks adds nothing
            // and does not end the paragraph.
            const std::size_t first = line.text.find_first_not_of(" \t");
            if (first != std::string::npos) shown.back().text += " " + line.text.substr(first);
            continue;
        }
        continues = line.kind == LineKind::plain;
        shown.push_back(std::move(line));
    }
    return shown;
}

bool whats_new_due() {
    std::optional<std::string> last_seen;
    // A failed read leaves `last_seen` empty, the same as a setting that was never written.
    try {
        last_seen = launcher_ini::get("last_seen_version");
    } catch (const std::exception&) {}
    return release_notes::due(last_seen, running_version);
}

// The cached notes come before those in the program folder; with neither, the page starts on a
// default PageNotes.
PageNotes load_page_notes() {
    if (std::optional<std::string> cached = release_notes::read_cache(running_version))
        return {NotesSource::cache, *cached};
    if (std::optional<std::string> bundled = release_notes::read_bundled(program_folder()))
        return {NotesSource::program_folder, *bundled};
    return {};
}

bool whats_new_frame(WhatsNewPage& page, bool back) {
    // The page is still drawn in full on the frame that closes it, so the panel calls below stay
    // paired.
    if (back) page.done = true;
    // Asked again on each frame until the check has notes for this version, and not after that.
    if (page.notes.source != NotesSource::update_check) {
        std::string version;
        std::string notes;
        if (current_release_notes(version, notes)) page.notes = {NotesSource::update_check, notes};
    }
    const std::string subtitle = std::string("Emberlight v") + running_version;
    ui::begin_panel("##whats_new", ui::host_text::get("launcher.whats_new.whats_new"), subtitle,
                    false);
    ui::begin_content();
    const std::string& text = page.notes.text;
    if (!text.empty()) {
        for (const NotesLine& line : notes_paragraphs(text)) draw_line(line);
    } else {
        ui::paragraph(ui::host_text::get("launcher.whats_new.no_notes_for_this_version"),
                      muted_colour);
    }
    ImGui::Dummy({1, 0.4f * ImGui::GetTextLineHeight()});
    // Once only: asking on each frame would keep pulling the focus back to the first row.
    if (page.focus) {
        ui::focus_next_row();
        page.focus = false;
    }
    struct Row {
        const char* label;
        const char* help;
    };
    // The order is tied to the index tests in the loop below, so moving a row means changing both.
    const std::array<Row, 3> rows{{
        {"launcher.whats_new.continue", "launcher.whats_new.back_to_the_home_screen"},
        {"launcher.whats_new.open_release_page", "launcher.whats_new.this_versions_page_on_github"},
        {"launcher.whats_new.open_discord", "launcher.whats_new.news_help_and_bug_reports"},
    }};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ui::RowOptions options;
        options.help = ui::host_text::get(rows[i].help);
        if (!ui::button_row(ui::host_text::cstr(rows[i].label), options, plain_colour)) continue;
        if (i == 0) page.done = true;
        // The tag is built with a "v" in front, so running_version has to come without one.
        if (i == 1)
            open_web_page(online::release_repository_address() + "/releases/tag/v" +
                          running_version);
        if (i == 2) open_web_page(online::endpoints().community_link);
    }
    ui::begin_footer();
    const std::array<ui::Hint, 2> hints{{
        {ui::HintAction::confirm, ui::host_text::cstr("launcher.whats_new.select")},
        {ui::HintAction::back, ui::host_text::cstr("launcher.whats_new.back")},
    }};
    ui::hints(hints);
    ui::end_panel();
    return !page.done;
}

// An empty value brings back the layer's own loop.
void set_page_runner(PageRunner value) { runner() = std::move(value); }

bool show_whats_new_page() {
    // Without the interface's run loop the page cannot be shown, so it does not count as seen.
    const PageRunner run = page_runner();
    if (!run) return true;
    // Saved before the page runs, so it counts as seen even if the program ends while it is open.
    // A failed save does not keep the page from showing.
    try {
        launcher_ini::set("last_seen_version", running_version);
    } catch (const std::exception&) {}
    // Started ahead of the page, so that its notes can arrive while the page is open.
    ensure_update_check();
    WhatsNewPage page;
    page.notes = load_page_notes();
    // The callback refers to the local `page`, so a runner must be finished with it before it
    // returns.
    return run([&page](bool back) { return whats_new_frame(page, back); });
}

}  // namespace varnel::tq
