#include "savedata/save_store.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "savedata/cipher.h"
#include "savedata/files.h"
#include "savedata/param_sfo.h"
#include "savedata/save_folder_swap.h"

namespace varnel::savedata {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view param_file = "PARAM.SFO";
constexpr std::size_t file_list_size = 3168;
constexpr std::size_t file_list_record = 32;
constexpr std::size_t file_list_records = file_list_size / file_list_record;
// A data-file name fills the whole 13-byte field when it is 13 characters long, as the console's
// own names may be; earlier versions of this store cut names to 12.
constexpr std::size_t record_name_field = 13;
constexpr std::size_t record_name_cut_before = 12;
constexpr std::size_t record_hash_offset = 13;

struct MediaFile {
    std::string_view name;
    Bytes SaveContents::*field;
};

constexpr std::array<MediaFile, 4> media_files = {{
    {"ICON0.PNG", &SaveContents::icon0},
    {"ICON1.PMF", &SaveContents::icon1},
    {"PIC1.PNG", &SaveContents::pic1},
    {"SND0.AT3", &SaveContents::snd0},
}};

// Names become host paths: each must be a single component that leads nowhere else.
bool plain_component(std::string_view name) {
    constexpr std::string_view separators("/\\:\0", 4);
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(separators) == std::string_view::npos;
}

// A hidden folder name is never a save's: the store builds and parks saves under such names while
// it replaces them.
bool plain_folder_name(std::string_view name) {
    return plain_component(name) && name.front() != '.';
}

bool plain_names(const SaveFiles& files) {
    return plain_folder_name(files.game_name + files.save_name) && plain_component(files.file_name);
}

// Finding, sizing and deleting a save touch its folder only: a request without a data file name
// (the sizes record names none) still reaches the folder.
bool plain_folder_names(const SaveFiles& files) {
    return plain_folder_name(files.game_name + files.save_name) &&
           (files.file_name.empty() || plain_component(files.file_name));
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// A data file named like one of the save's own files, or like one of their temporary files, would
// overwrite it while the new save is staged (and on hosts that ignore case, also when only the
// case differs).
bool reserved_data_name(std::string_view name) {
    const auto clashes = [&](std::string_view own) {
        return same_ignoring_case(name, own) ||
               (name.size() == own.size() + 4 &&
                same_ignoring_case(name.substr(0, own.size()), own) &&
                same_ignoring_case(name.substr(own.size()), ".tmp"));
    };
    if (clashes(param_file)) return true;
    return std::any_of(media_files.begin(), media_files.end(),
                       [&](const MediaFile& media) { return clashes(media.name); });
}

Block16 random_block() {
    std::random_device device;
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::high_resolution_clock::now().time_since_epoch());
    std::mt19937_64 generator(static_cast<std::uint64_t>(device()) ^
                              static_cast<std::uint64_t>(now.count()));
    Block16 block;
    for (auto& byte : block) byte = static_cast<std::uint8_t>(generator());
    return block;
}

std::string_view record_name(std::span<const std::uint8_t> list, std::size_t offset) {
    const auto* name = reinterpret_cast<const char*>(list.data() + offset);
    return std::string_view(name, strnlen(name, record_name_field));
}

// Where the list holds the file's record: its name as written (the first 13 bytes), else the
// first 12 as saves written by earlier versions hold it. Nothing when neither.
std::optional<std::size_t> listed_record(std::span<const std::uint8_t> list,
                                         std::string_view file_name) {
    std::optional<std::size_t> cut;
    for (std::size_t offset = 0; offset + file_list_record <= list.size();
         offset += file_list_record) {
        const std::string_view name = record_name(list, offset);
        if (name == file_name.substr(0, record_name_field)) return offset;
        if (!cut && file_name.size() >= record_name_field && !name.empty() &&
            name == file_name.substr(0, record_name_cut_before))
            cut = offset;
    }
    return cut;
}

std::optional<Block16> listed_file_hash(const ParamSfo& param, std::string_view file_name) {
    const Bytes* list = param.binary("SAVEDATA_FILE_LIST");
    if (!list || list->size() < file_list_record) return {};
    const std::optional<std::size_t> offset = listed_record(*list, file_name);
    if (!offset) return {};
    Block16 hash;
    std::memcpy(hash.data(), list->data() + *offset + record_hash_offset, hash.size());
    return hash;
}

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The file list the new PARAM.SFO starts from: the old save's, when it has one.
Bytes existing_file_list(const fs::path& folder) {
    Bytes list(file_list_size, 0);
    if (auto bytes = read_file_bytes(folder / param_file)) {
        if (auto param = ParamSfo::parse(*bytes)) {
            if (const Bytes* old = param->binary("SAVEDATA_FILE_LIST")) {
                std::copy_n(old->begin(), std::min(old->size(), file_list_size), list.begin());
            }
        }
    }
    return list;
}

// The record for the data file: its own (also one that an earlier version cut to 12 characters)
// or the first free one; nothing when the list is full.
std::optional<std::size_t> file_list_slot(std::span<const std::uint8_t> list,
                                          std::string_view file_name) {
    if (const std::optional<std::size_t> own = listed_record(list, file_name)) return own;
    for (std::size_t i = 0; i < file_list_records; ++i)
        if (record_name(list, i * file_list_record).empty()) return i * file_list_record;
    return std::nullopt;
}

Bytes build_param_sfo(const SaveFiles& files, const SaveContents& contents,
                      const Bytes& file_list) {
    ParamSfo param;
    param.set_string("CATEGORY", "MS", 4);
    param.set_integer("PARENTAL_LEVEL", contents.parental_level);
    param.set_string("SAVEDATA_DETAIL", contents.detail, 1024);
    param.set_string("SAVEDATA_DIRECTORY", files.game_name + files.save_name, 64);
    param.set_binary("SAVEDATA_FILE_LIST", file_list, file_list_size);
    const Bytes params(savedata_params_size, 0);
    param.set_binary("SAVEDATA_PARAMS", params, savedata_params_size);
    param.set_string("SAVEDATA_TITLE", contents.savedata_title, 128);
    param.set_string("TITLE", contents.title, 128);
    Bytes bytes = param.serialize();
    if (files.game_key) {
        sign_param_sfo(bytes, *param.data_offset("SAVEDATA_PARAMS"), CryptMode::mode5);
    }
    return bytes;
}

}  // namespace

bool is_plain_file_name(std::string_view name) { return plain_component(name); }

fs::path savedata_root(const fs::path& ms_root) { return ms_root / "PSP" / "SAVEDATA"; }

fs::path save_folder(const fs::path& ms_root, const SaveFiles& files) {
    return savedata_root(ms_root) / (files.game_name + files.save_name);
}

bool save_exists(const fs::path& ms_root, const SaveFiles& files) {
    if (!plain_folder_names(files)) return false;
    const fs::path folder = save_folder(ms_root, files);
    std::lock_guard lock(save_folder_lock());
    recover_save_folder(folder);
    return is_folder(folder) && is_file(folder / param_file);
}

std::uint64_t save_size(const fs::path& ms_root, const SaveFiles& files) {
    if (!plain_folder_names(files)) return 0;
    const fs::path folder = save_folder(ms_root, files);
    std::lock_guard lock(save_folder_lock());
    recover_save_folder(folder);
    std::error_code ec;
    std::uint64_t total = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (it->is_regular_file(entry_ec)) {
            const std::uintmax_t size = it->file_size(entry_ec);
            if (!entry_ec) total += size;
        }
    }
    return total;
}

bool delete_save(const fs::path& ms_root, const SaveFiles& files) {
    if (!plain_folder_names(files)) return false;
    const fs::path folder = save_folder(ms_root, files);
    std::lock_guard lock(save_folder_lock());
    // After a stopped write the save may lie aside; recovery puts it back so it goes too.
    recover_save_folder(folder);
    std::error_code ec;
    const std::uintmax_t removed = fs::remove_all(folder, ec);
    if (ec) return false;
    // An aside folder that recovery kept is an older copy of this save: it goes with it.
    const std::uintmax_t aside = fs::remove_all(aside_folder(folder), ec);
    return !ec && removed + aside > 0;
}

LoadResult load_save(const fs::path& ms_root, const SaveFiles& files) {
    LoadResult result;
    if (!plain_names(files)) return result;
    const fs::path folder = save_folder(ms_root, files);
    std::lock_guard lock(save_folder_lock());
    recover_save_folder(folder);
    if (!is_folder(folder) || !is_file(folder / param_file)) return result;

    std::optional<ParamSfo> param;
    if (auto bytes = read_file_bytes(folder / param_file)) param = ParamSfo::parse(*bytes);
    std::optional<Bytes> stored = read_file_bytes(folder / files.file_name);
    if (!stored) return result;

    result.status = LoadResult::broken;
    if (!param) {
        result.error = "PARAM.SFO is unreadable";
        return result;
    }
    const Bytes* params = param->binary("SAVEDATA_PARAMS");
    const std::uint8_t flags = params && !params->empty() ? params->front() : 0;
    if (flags == 0) {
        result.contents.data = std::move(*stored);
    } else {
        const std::optional<CryptMode> mode = mode_from_flags(flags);
        if (!mode) {
            result.error = "unknown SAVEDATA_PARAMS flags " + std::to_string(flags);
            return result;
        }
        if (!savedata_keys_available()) {
            result.error =
                "the save is encrypted, and reading it needs the console's keys (add a keys file)";
            return result;
        }
        if (*mode != CryptMode::mode1 && !files.game_key) {
            result.error = "the save is encrypted with a game key but the game passed none";
            return result;
        }
        if (auto listed = listed_file_hash(*param, files.file_name)) {
            if (data_file_hash(*stored, *mode, files.game_key) != *listed) {
                result.error = files.file_name + " does not match its hash in PARAM.SFO";
                return result;
            }
        }
        std::optional<Bytes> plain = decrypt_data(*stored, *mode, files.game_key);
        if (!plain) {
            result.error = files.file_name + " is too short to be encrypted";
            return result;
        }
        result.contents.data = std::move(*plain);
    }
    result.contents.title = param->string("TITLE").value_or("");
    result.contents.savedata_title = param->string("SAVEDATA_TITLE").value_or("");
    result.contents.detail = param->string("SAVEDATA_DETAIL").value_or("");
    result.contents.parental_level = param->integer("PARENTAL_LEVEL").value_or(0);
    result.status = LoadResult::loaded;
    return result;
}

namespace {

// A save with its data file, or (data_file false) its PARAM.SFO and media alone.
bool write_save_files(const fs::path& ms_root, const SaveFiles& files, const SaveContents& contents,
                      bool data_file, std::string& error) {
    if (!plain_folder_name(files.game_name + files.save_name)) {
        error = "the save's folder name is not a plain file name";
        return false;
    }
    if (data_file && !plain_component(files.file_name)) {
        error = "the save's data file name is not a plain file name";
        return false;
    }
    if (data_file && reserved_data_name(files.file_name)) {
        error = "the save's data file name is one of the save's own file names";
        return false;
    }
    const fs::path folder = save_folder(ms_root, files);
    std::lock_guard lock(save_folder_lock());
    // A write stopped earlier is put in order first: the file list below comes from the save
    // that is really there.
    recover_save_folder(folder);

    // Everything is prepared before the first change on disk, so a refusal creates nothing.
    Bytes file_list = existing_file_list(folder);
    Bytes encrypted;
    if (files.game_key && data_file) {
        encrypted = encrypt_data(contents.data, CryptMode::mode5, files.game_key, random_block());
        const Block16 hash = data_file_hash(encrypted, CryptMode::mode5, files.game_key);
        const std::optional<std::size_t> slot = file_list_slot(file_list, files.file_name);
        if (!slot) {
            error = "SAVEDATA_FILE_LIST is full";
            return false;
        }
        std::uint8_t* record = file_list.data() + *slot;
        std::fill_n(record, file_list_record, 0);
        const std::size_t name_length = std::min(files.file_name.size(), record_name_field);
        std::memcpy(record, files.file_name.data(), name_length);
        std::copy(hash.begin(), hash.end(), record + record_hash_offset);
    }
    const Bytes param = build_param_sfo(files, contents, file_list);

    // Media first and PARAM.SFO last, each only when the game supplied it.
    std::vector<NewSaveFile> written;
    for (const MediaFile& media : media_files) {
        const Bytes& bytes = contents.*media.field;
        if (!bytes.empty()) written.push_back({std::string(media.name), bytes});
    }
    if (data_file) written.push_back({files.file_name, files.game_key ? encrypted : contents.data});
    written.push_back({std::string(param_file), param});
    if (!replace_save_folder(folder, written, error)) return false;
    // An aside folder kept beside an incomplete save folder is not needed once a whole save
    // stands there.
    recover_save_folder(folder);
    return true;
}

}  // namespace

bool write_save(const fs::path& ms_root, const SaveFiles& files, const SaveContents& contents,
                std::string& error) {
    return write_save_files(ms_root, files, contents, true, error);
}

bool write_save_without_data(const fs::path& ms_root, const SaveFiles& files,
                             const SaveContents& contents, std::string& error) {
    return write_save_files(ms_root, files, contents, false, error);
}

}  // namespace varnel::savedata
