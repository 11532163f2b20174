/*
 * Draws the bug-report page frame by frame and keeps the slow work off the interface thread. A
 * button starts create_bug_report through std::async and stores its future in the page; each frame
 * polls that future without blocking, and a finished result moves to page.last, which the result
 * row shows. show_bug_report_page owns the page state, runs the frames under the layer and waits
 * for an unfinished report before returning. Folders are shown through one replaceable opener
 * shared by the whole process.
 */
#include "mods/bug_report_page.h"

#include <imgui.h>

#include <array>
#include <chrono>
#include <exception>
#include <string>
#include <system_error>

#include "mods/online_hosts.h"
#include "mods/self_update.h"
#include "settings/data_folder.h"
#include "ui/folder_opening.h"
#include "ui/hints.h"
#include "ui/layer.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

namespace varnel::tq {
namespace {

namespace fs = std::filesystem;

constexpr ImU32 muted_colour = 0xFFBFB4A1;
constexpr ImU32 row_colour = 0xFFF8F6F0;

FolderOpener& opener() {
    static FolderOpener value;
    return value;
}

bool ready(const std::future<BugReportResult>& task) {
    // A zero wait only polls. valid() comes first because waiting on a future without a task is
    // undefined.
    return task.valid() && task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Starts the report on a thread of its own; a task that cannot start is a failed report.
std::future<BugReportResult> start_report() {
    try {
        return std::async(std::launch::async, [] { return create_bug_report(); });
    } catch (const std::exception& failure) {
        // The failure travels through a future that is ready at once, so the next frame handles it
        // like a report that ran and failed.
        std::promise<BugReportResult> failed;
        BugReportResult result;
        result.error = failure.what();
        failed.set_value(result);
        return failed.get_future();
    }
}

fs::path reports_folder() { return install::user_data_directory() / "BugReports"; }

bool button(const char* label, const char* help, bool disabled = false) {
    ui::RowOptions options;
    options.disabled = disabled;
    options.help = ui::host_text::get(help);
    return ui::button_row(label, options, row_colour);
}

}  // namespace

void set_folder_opener(FolderOpener value) { opener() = std::move(value); }

void open_folder(const fs::path& folder) {
    // An empty std::function counts as none set, so passing one to set_folder_opener brings back
    // the desktop's file manager.
    if (opener()) {
        opener()(folder);
        return;
    }
    ui::open_folder(folder);
}

ReportResultRow report_result_row(const BugReportResult& result) {
    if (result.ok) return {"launcher.report.saved", install::path_to_utf8(result.path)};
    return {"launcher.report.failed", result.error};
}

bool bug_report_page_frame(BugReportPage& page, bool back) {
    if (back) page.close = true;
    if (ready(page.task)) {
        // get() empties the future, so this block runs once per report and the folder is opened
        // once, not on every frame.
        page.last = page.task.get();
        if (page.last->ok) open_folder(page.last->path.parent_path());
    }
    // Taken after the block above, so the button is usable again in the very frame that collects
    // the result.
    const bool pending = page.task.valid();

    ui::begin_panel("##bug_report", ui::host_text::get("launcher.report.report_a_bug"),
                    "Emberlight", false);
    ui::begin_content();
    ui::paragraph(ui::host_text::get("launcher.report.creates_a_zip_with_your"), muted_colour);
    ImGui::Dummy({1, 0.4f * ImGui::GetFontSize()});
    if (page.focus) {
        ui::focus_next_row();
        page.focus = false;
    }
    const char* create = ui::host_text::cstr(pending ? "launcher.report.creating_report"
                                                     : "launcher.report.create_bug_report");
    // Assigning over a running std::async future would block the interface until that report
    // ended, hence the second check of pending beside the disabled row.
    if (button(create, "launcher.report.writes_the_zip_to_the", pending) && !pending)
        page.task = start_report();
    if (page.last) {
        const ReportResultRow row = report_result_row(*page.last);
        ui::info_row(ui::host_text::cstr(row.label_id), row.value);
    }
    if (button(ui::host_text::cstr("launcher.report.open_reports_folder"),
               "launcher.report.show_the_bugreports_folder")) {
        // Nothing may have been reported yet, so the folder is created first. An exception here is
        // dropped: the button then does nothing and the page lives on.
        try {
            const fs::path folder = reports_folder();
            std::error_code ignored;
            fs::create_directories(folder, ignored);
            open_folder(folder);
        } catch (const std::exception&) {}
    }
    if (button(ui::host_text::cstr("launcher.report.open_discord"),
               "launcher.report.post_the_zip_in_the"))
        open_web_page(online::endpoints().community_link);
    if (button(ui::host_text::cstr("launcher.report.back"),
               "launcher.report.back_to_the_home_screen"))
        page.close = true;
    ui::begin_footer();
    const std::array<ui::Hint, 2> hints{{
        {ui::HintAction::confirm, ui::host_text::cstr("launcher.report.select")},
        {ui::HintAction::back, ui::host_text::cstr("launcher.report.back")},
    }};
    ui::hints(hints);
    ui::end_panel();
    return !page.close;
}

bool show_bug_report_page() {
    ui::Layer& layer = ui::Layer::get();
    if (!layer.attached()) return true;
    BugReportPage page;
    const bool left =
        layer.run([&] { return bug_report_page_frame(page, layer.take_back()); }, false);
    // The page may close in the middle of a report. Waiting lets the archive be finished, though
    // its result is no longer shown.
    if (page.task.valid()) page.task.wait();
    return left;
}

}  // namespace varnel::tq
