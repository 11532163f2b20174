#pragma once
// The steps of each save-screen action: what the picker hands on to, and the page of each stage.
// Every `show_` function takes the caller's Back of this frame.

#include <filesystem>
#include <string>

#include "savedata/save_backups.h"

namespace varnel::ui::saves {

// Back up and export.
void show_backup_page(bool back);
void prepare_backup(const std::filesystem::path& destination);
void show_backup_replace(bool back);
void run_backup(bool replace);
void show_backup_result(bool back);
void run_export(const std::filesystem::path& chosen);
void show_export_result(bool back);

// Restore of the automatic backups.
void start_restore();
std::string backup_slot_summary(const savedata::auto_backup::Config& config,
                                const savedata::auto_backup::Entry& entry);
void show_restore_list(bool back);
void show_restore_confirm(bool back);
void restore_selected_backup();
void show_restore_result(bool back);

// Import while the game runs.
void scan_import_folder(const std::filesystem::path& folder);
void show_import_review(bool back);
void import_candidates();
void show_import_result(bool back);

// Import of the main save before the game starts.
void check_import_pre(const std::filesystem::path& folder);
void show_import_pre_review(bool back);
void run_import_pre();
void show_import_pre_result(bool back);
std::string localize_save_text(const std::string& text);

}  // namespace varnel::ui::saves
