/*
 * Finds the save in a picked folder, judges it by its PARAM.SFO and data file, and runs the import
 * only behind a backup. The check's outcome travels as a text id in its problem field, and
 * import_with_backup reads that before it touches anything. The replacing itself is left to the
 * caller's step.
 */
#include "savedata/launcher_import.h"

#include <optional>

#include "savedata/launcher_saves.h"
#include "savedata/param_sfo.h"

namespace varnel::savedata::launcher_import {
namespace {

namespace fs = std::filesystem;

// Compared with the size on disk before reading, so an oversized file is refused without being
// loaded.
constexpr std::uintmax_t max_param_sfo_size = 65536;

fs::path utf8_path(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

bool has_param_sfo(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / "PARAM.SFO", ec);
}

// The first match wins, nearest first: for a picked X and the name N it tries X, X/N, X/SAVEDATA/N
// and X/PSP/SAVEDATA/N. An empty path means none has a PARAM.SFO.
fs::path locate_save_folder(const fs::path& picked, std::string_view directory_name) {
    if (has_param_sfo(picked)) return picked;
    const fs::path name = utf8_path(directory_name);
    for (const fs::path& candidate :
         {picked / name, picked / "SAVEDATA" / name, picked / "PSP" / "SAVEDATA" / name})
        if (has_param_sfo(candidate)) return candidate;
    return {};
}

}  // namespace

Check check_folder(const fs::path& picked, std::string_view directory_name,
                   std::string_view data_file_name) {
    Check check;
    check.folder = locate_save_folder(picked, directory_name);
    if (check.folder.empty()) {
        check.folder = picked;
        check.problem = "saves.import_pre.problem.no_save";
        return check;
    }
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(check.folder / "PARAM.SFO", ec);
    std::optional<ParamSfo> param;
    if (!ec && size >= 1 && size <= max_param_sfo_size) {
        const std::optional<Bytes> bytes = read_whole_file(check.folder / "PARAM.SFO");
        if (bytes) param = ParamSfo::parse(*bytes);
    }
    if (!param) {
        check.problem = "saves.import_pre.problem.bad_sfo";
        return check;
    }
    // The name inside PARAM.SFO decides, not the folder's name, so a renamed folder still passes.
    const std::optional<std::string> directory = param->string("SAVEDATA_DIRECTORY");
    if (!directory || *directory != directory_name) {
        check.problem = "saves.import_pre.problem.other_save";
        return check;
    }
    if (!data_file_name.empty()) {
        const std::uintmax_t data_size =
            fs::file_size(check.folder / utf8_path(data_file_name), ec);
        if (ec || data_size == 0) check.problem = "saves.import_pre.problem.no_data";
    }
    return check;
}

// Stops at the first failure, so the step runs only after a good check and backup. With no live
// save, back_up reports ok and skipped, and the import goes on.
Result import_with_backup(const auto_backup::Config& config, const Check& check,
                          std::chrono::system_clock::time_point time, const ImportStep& step) {
    Result result;
    if (!check.ok()) {
        result.error = check.problem;
        return result;
    }
    // Made even when the live save equals the newest backup: the import is about to replace it.
    result.backup = auto_backup::back_up(config, time, {});
    if (!result.backup.ok) {
        result.error = result.backup.error;
        return result;
    }
    Imported imported = step(check);
    result.ok = imported.ok;
    result.error = std::move(imported.error);
    result.kept_in = std::move(imported.kept_in);
    return result;
}

}  // namespace varnel::savedata::launcher_import
