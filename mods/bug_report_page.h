#pragma once
// The "Report a bug" page: one button writes the report on a worker thread while the page stays
// responsive, then the folder that holds it is shown.

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "mods/bug_report.h"

namespace varnel::tq {

struct BugReportPage {
    bool close = false;
    bool focus = true;  // the first row takes navigation focus on the first frame
    std::future<BugReportResult> task;
    std::optional<BugReportResult> last;
};

// The row a finished report shows: its label's text id and its value. Success and failure both
// name the report by its whole path, so the user finds the file the row speaks of.
struct ReportResultRow {
    const char* label_id;
    std::string value;
};
ReportResultRow report_result_row(const BugReportResult& result);

// One frame of the page; `back` is the layer's Back of this frame. False once the user left.
bool bug_report_page_frame(BugReportPage& page, bool back);

// The page under the interface layer's run loop: false when the window was closed on it, true
// when the user left with Back. A report that is still being written is waited for.
bool show_bug_report_page();

// Shows a folder in the desktop's file manager; tests record instead.
using FolderOpener = std::function<void(const std::filesystem::path& folder)>;
void set_folder_opener(FolderOpener opener);
void open_folder(const std::filesystem::path& folder);

}  // namespace varnel::tq
