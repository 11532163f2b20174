#pragma once
// The launcher's import page: a quick look at the folder the player picked for the game's main
// save, then an automatic backup of the live save before the import step replaces it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "savedata/save_backups.h"

namespace varnel::savedata::launcher_import {

struct Check {
    std::filesystem::path folder;  // the located save, or the picked folder when none was found
    std::string problem;           // a text id; empty when the folder can be imported

    bool ok() const { return problem.empty(); }
};

struct Imported {
    bool ok = false;
    std::string error;
    std::filesystem::path kept_in;  // where the previous live save went; empty when none
};

struct Result {
    bool ok = false;
    std::string error;  // the check's problem id, the backup's text or the import step's text
    auto_backup::Result backup;
    std::filesystem::path kept_in;
};

using ImportStep = std::function<Imported(const Check&)>;

// Neither hashes nor keys are checked here: the game checks the save when it loads it.
Check check_folder(const std::filesystem::path& picked, std::string_view directory_name,
                   std::string_view data_file_name);
Result import_with_backup(const auto_backup::Config& config, const Check& check,
                          std::chrono::system_clock::time_point time, const ImportStep& step);

}  // namespace varnel::savedata::launcher_import
