#pragma once
// The save screens' state and the helpers every step shares: the stage on screen, the folder
// picker, the data of the last action of each kind, the folders the screens work in and
// the page layout rules (colours, indented paragraphs, the gap before the closing buttons).

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "savedata/launcher_import.h"
#include "savedata/launcher_saves.h"
#include "savedata/save_backups.h"
#include "savedata/save_transfer.h"
#include "ui/file_browser.h"

namespace varnel {
struct GameProfile;
}

namespace varnel::ui::saves {

enum class Stage : std::uint32_t {
    none = 0,
    pick_import = 1,
    review_import = 2,
    import_done = 3,
    pick_export = 4,
    export_done = 5,
    backup_page = 6,
    pick_backup = 7,
    confirm_replace = 8,
    backup_done = 9,
    restore_list = 10,
    confirm_restore = 11,
    restore_done = 12,
    review_import_pre = 13,
    import_pre_done = 14,
};

// One save folder an in-game import search found.
struct ImportCandidate {
    std::filesystem::path folder;
    std::string name;
    std::string error;  // empty: it can be imported
    bool other_game = false;
    savedata::FolderSummary incoming;
    savedata::FolderSummary current;  // the live save of that name; only when importable
};

// One save an in-game import tried.
struct ImportOutcome {
    std::string name;
    bool ok = false;
    std::string message;
    std::filesystem::path imported_to;
    std::filesystem::path replaced_to;  // empty when nothing was replaced
};

struct SaveScreenState {
    Stage stage = Stage::none;
    std::unique_ptr<FileBrowser> browser;
    std::filesystem::path import_source;
    std::vector<ImportCandidate> candidates;
    std::uint64_t other_games_left_out = 0;
    std::vector<ImportOutcome> import_results;
    std::filesystem::path replaced_folder;
    savedata::ExportResult export_result;
    std::filesystem::path backup_target;
    std::vector<std::string> backup_conflicts;
    savedata::BackupResult backup_result;
    bool focus_pending = false;
    bool restart_requested = false;
    bool return_focus = false;
    std::int32_t last_row = 0;  // 1 import, 2 export, 3 back up, 4 restore
    std::vector<savedata::auto_backup::Entry> backups;
    std::vector<std::string> backup_summaries;
    std::uint64_t selected_backup = 0;
    savedata::auto_backup::Result restore_result;
    bool pre_boot = false;
    savedata::launcher_import::Check import_check;
    savedata::FolderSummary incoming_summary;
    savedata::FolderSummary current_summary;
    savedata::launcher_import::Result import_pre_result;
};

// The screens' state in the run going on: the lists and results of the run's saves end with the
// run (ui/run_scoped.h). Main thread only.
SaveScreenState& save_screen_state();
// The folder the picker last left, where the next picker opens: the user's place, kept by the
// interface across runs. Main thread only.
std::filesystem::path& last_picked_folder();

// Colours of every save-screen page.
namespace colour {
constexpr ImU32 text = 0xFFF8F6F0;
constexpr ImU32 note = 0xFFBFB4A1;
constexpr ImU32 warning = 0xFF6C74EB;
constexpr ImU32 positive = 0xFF91E8AA;
}  // namespace colour

void go_to_stage(Stage stage);
void close_save_screen();
void open_browser(Stage stage);
// The first row of a page takes the focus when the page was just entered.
void focus_rule();

const GameProfile& profile();
std::string main_save_folder();
std::filesystem::path memory_stick();
std::filesystem::path saves_folder();
std::filesystem::path manual_backups_folder();
savedata::auto_backup::Config auto_backup_config();
std::chrono::system_clock::time_point now();

std::string join_save_labels(const std::vector<std::string>& names);
// The labels joined by the list separator only.
std::string list_save_labels(const std::vector<std::string>& names);
enum class SummaryKind { in_game, pre_boot };
std::string describe_folder_summary(const savedata::FolderSummary& summary, SummaryKind kind);

// Page layout: a paragraph indented by 16/20 of the font size, the gap before the closing
// buttons, and the Flatpak note under a failure.
void indented(std::string_view text, ImU32 colour);
void gap();
void show_flatpak_note();

std::string text(const char* id);
std::string format(const char* id, std::initializer_list<std::string> arguments);
std::string utf8(const std::filesystem::path& path);

}  // namespace varnel::ui::saves
