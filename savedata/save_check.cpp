// The launcher's look at save folders outside the running game: whether a folder holds a save
// this game can load, where saves lie below a picked folder, and a folder's size and age.

#include <algorithm>
#include <cstring>
#include <span>

#include "profile/game_profile.h"
#include "savedata/cipher.h"
#include "savedata/files.h"
#include "savedata/launcher_saves.h"
#include "savedata/param_sfo.h"
#include "savedata/save_store.h"
#include "uibase/text/host_text.h"

namespace varnel::savedata {
namespace {

namespace fs = std::filesystem;

// In bytes. The size is tested before the file is read, so an oversized PARAM.SFO is never loaded
// into memory: 65536 is still accepted, 65537 is reported as damaged.
constexpr std::uint64_t max_param_sfo_size = 65536;
constexpr std::size_t file_record_size = 32;
// The name field is also where the hash begins: bytes 0 to 12 hold the name and the hash starts at
// byte 13 of the same record.
constexpr std::size_t file_record_name = 13;
constexpr std::size_t file_record_hash = 13;

struct ListedFile {
    std::string name;
    Block16 hash{};
};

std::string text(std::string_view id) { return ui::host_text::get(id); }

std::string text(std::string_view id, std::string argument) {
    const std::string arguments[] = {std::move(argument)};
    return ui::host_text::format(id, arguments);
}

// Walks the list in whole records and ignores a short tail: a list of 100 bytes gives records at
// 0, 32 and 64, and the last 4 bytes are left out. A missing list, a short one and one with only
// blank names all come back as an empty vector, so the caller cannot tell them apart.
std::vector<ListedFile> listed_files(const ParamSfo& param) {
    std::vector<ListedFile> files;
    const Bytes* list = param.binary("SAVEDATA_FILE_LIST");
    if (list == nullptr || list->size() < file_record_size) return files;
    for (std::size_t at = 0; at + file_record_size <= list->size(); at += file_record_size) {
        const auto* name = reinterpret_cast<const char*>(list->data() + at);
        ListedFile file;
        // A name that fills all 13 bytes has no terminator, and an unbounded read would run on
        // into the hash.
        file.name.assign(name, strnlen(name, file_record_name));
        if (file.name.empty()) continue;
        std::memcpy(file.hash.data(), list->data() + at + file_record_hash, file.hash.size());
        files.push_back(std::move(file));
    }
    return files;
}

const SaveFolder* game_save_folder(std::string_view name) {
    // The null test must come first, since comparing a string_view with a null pointer is
    // undefined.
    for (const SaveFolder& folder : game().save_folders)
        if (folder.name != nullptr && name == folder.name) return &folder;
    return nullptr;
}

// The data files the PARAM.SFO lists, checked against their hashes; empty text when they pass.
std::string check_data_files(const fs::path& folder, const std::string& name, const ParamSfo& param,
                             CryptMode mode, const std::optional<Block16>& key) {
    const std::vector<ListedFile> files = listed_files(param);
    // With nothing listed, only a folder the game profile marks as exported fails; an unknown name
    // or a folder not so marked passes.
    if (files.empty()) {
        const SaveFolder* known = game_save_folder(name);
        return known != nullptr && known->exported ? text("launcher.save.error.no_data_file")
                                                   : std::string();
    }
    for (const ListedFile& file : files) {
        // The store's own rule: a name it would refuse to load can never pass here.
        if (!is_plain_file_name(file.name)) return text("launcher.save.error.sfo_damaged");
        const std::optional<Bytes> bytes = read_whole_file(folder / file.name);
        if (!bytes) return text("launcher.save.error.file_missing", file.name);
        // Only mode1 works without the game key. The test follows the read, so a missing file is
        // reported as missing even when there is no key either.
        if (mode != CryptMode::mode1 && !key) return text("launcher.save.error.no_game_key");
        // The hash is taken over the bytes as stored, before decryption.
        if (data_file_hash(*bytes, mode, key) != file.hash)
            return text("launcher.save.error.file_hash", file.name);
        // The decrypted data is dropped; only whether decryption succeeds matters here.
        if (!decrypt_data(*bytes, mode, key))
            return text("launcher.save.error.file_short", file.name);
    }
    return {};
}

// Returns the error text, empty when the save passes. It also fills in the name and the other-game
// flag on the way, so these can be set even when a later step fails.
std::string check_param_sfo(SaveCheck& check, const std::optional<Block16>& key) {
    const fs::path param_path = check.folder / "PARAM.SFO";
    std::error_code ec;
    if (!fs::is_regular_file(param_path, ec)) return text("launcher.save.error.no_param_sfo");
    const std::uintmax_t size = fs::file_size(param_path, ec);
    if (ec || size > max_param_sfo_size) return text("launcher.save.error.sfo_damaged");
    const std::optional<Bytes> bytes = read_whole_file(param_path);
    if (!bytes) return text("launcher.save.error.sfo_damaged");
    const std::optional<ParamSfo> param = ParamSfo::parse(*bytes);
    if (!param) return text("launcher.save.error.sfo_damaged");

    const std::optional<std::string> directory = param->string("SAVEDATA_DIRECTORY");
    if (!directory || directory->empty()) return text("launcher.save.error.sfo_unnamed");
    // Replaces the folder's own name, so a renamed folder is judged by the name inside its
    // PARAM.SFO.
    check.name = *directory;
    if (!is_game_save_name(check.name)) {
        check.other_game = true;
        return text("launcher.save.error.other_game", check.name);
    }

    const Bytes* params = param->binary("SAVEDATA_PARAMS");
    // The size test also guards the read of the first byte below.
    if (params == nullptr || params->size() < savedata_params_size)
        return text("launcher.save.error.sfo_no_protection");
    const std::uint8_t flags = params->front();
    // Flags of 0 end the check here: no keys are needed and the listed data files are not looked
    // at.
    if (flags == 0) return {};
    const std::optional<CryptMode> mode = mode_from_flags(flags);
    if (!mode) {
        const char* display = game().display_name;
        return text("launcher.save.error.unknown_protection", display != nullptr ? display : "");
    }
    if (!savedata_keys_available()) return text("launcher.save.error.needs_keys");
    const std::optional<std::uint64_t> offset = param->data_offset("SAVEDATA_PARAMS");
    // The hash is checked over the raw file, so it needs the offset of the parameter block within
    // those bytes as well as the parsed value.
    if (!offset || !verify_param_sfo(*bytes, *offset)) return text("launcher.save.error.sfo_hash");
    return check_data_files(check.folder, check.name, *param, *mode, key);
}

}  // namespace

SaveCheck check_save_folder(const fs::path& folder, const std::optional<Block16>& key) {
    SaveCheck check;
    check.folder = folder;
    // Stands as the name when the check fails before it can read one from PARAM.SFO.
    check.name = path_utf8(folder.filename());
    check.error = check_param_sfo(check, key);
    return check;
}

std::vector<SaveCheck> find_saves(const fs::path& folder, const std::optional<Block16>& key) {
    if (is_save_folder(folder)) return {check_save_folder(folder, key)};
    // The first location with a save wins and results are not merged: for a memory-stick root with
    // no saves directly in it or in its SAVEDATA, the search reaches PSP/SAVEDATA.
    for (const fs::path& location : {folder, folder / "SAVEDATA", folder / "PSP" / "SAVEDATA"}) {
        std::vector<fs::path> found;
        std::error_code ec;
        // A location that is missing or cannot be opened gives no entries and the search moves on;
        // an error part way keeps what was found so far.
        for (fs::directory_iterator it(location, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = path_utf8(it->path().filename());
            if (name.empty() || name.front() == '.') continue;
            std::error_code type_error;
            if (!it->is_directory(type_error) || !is_save_folder(it->path())) continue;
            found.push_back(it->path());
        }
        if (found.empty()) continue;
        // Directory order is unspecified, so sorting keeps the result the same between runs.
        std::sort(found.begin(), found.end());
        std::vector<SaveCheck> checks;
        checks.reserve(found.size());
        for (const fs::path& save : found) checks.push_back(check_save_folder(save, key));
        return checks;
    }
    return {};
}

// Counts only the regular files directly in the folder, not those in subfolders. A file whose size
// cannot be read can still supply the time, and the other way round.
FolderSummary summarize_folder(const fs::path& folder) {
    FolderSummary summary;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return summary;
    summary.present = true;
    bool any_time = false;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_error;
        if (!it->is_regular_file(entry_error)) continue;
        const std::uintmax_t size = it->file_size(entry_error);
        if (!entry_error) summary.bytes += size;
        std::error_code time_error;
        const fs::file_time_type written = it->last_write_time(time_error);
        if (time_error) continue;
        const auto time = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(written));
        // The first readable time is taken whatever its value, so files dated before the summary's
        // initial time still count.
        if (!any_time || time > summary.newest) summary.newest = time;
        any_time = true;
    }
    return summary;
}

bool is_save_folder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / "PARAM.SFO", ec);
}

std::optional<Bytes> read_whole_file(const fs::path& path) { return read_file_bytes(path); }

std::string path_utf8(const fs::path& path) {
    // Copying the UTF-8 bytes one by one avoids the platform's narrow encoding, which could not
    // hold every name on Windows.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace varnel::savedata
