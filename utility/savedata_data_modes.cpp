// The save-data modes that work on single files of a save: making and writing data files (plain
// or secure), reading them back, erasing one, deleting the whole save, and listing its files.
// A secure file is one that the save's PARAM.SFO lists in SAVEDATA_FILE_LIST.

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <string_view>
#include <system_error>
#include <vector>

#include "hle/kernel/hle_helpers.h"
#include "runtime/memory/memory.h"
#include "savedata/files.h"
#include "savedata/param_sfo.h"
#include "utility/savedata_service.h"

namespace varnel::savedata_service {
namespace {

namespace fs = std::filesystem;

// Stored in the block's bind field at the end of files_operation, for a broken save as well as a
// whole one.
constexpr std::uint32_t kFilesReadyWord = 0x000003FD;
// The block's word right after id_list holds the guest address of the FileListRecord.
constexpr std::uint32_t kFileListAddress = offsetof(SavedataParams, id_list) + 4;
constexpr std::uint32_t kBindWord = offsetof(SavedataParams, bind);
// SAVEDATA_FILE_LIST is walked in 32-byte records, and a name takes at most the first 13 bytes of
// its record.
constexpr std::size_t kListRecord = 32;
constexpr std::size_t kListName = 13;
constexpr const char* kParamFile = "PARAM.SFO";
constexpr std::array<const char*, 4> kMediaNames = {"ICON0.PNG", "ICON1.PMF", "PIC1.PNG",
                                                    "SND0.AT3"};

// The FILES mode's record: room and counts for secure, normal and system entries, and where
// each kind's entries go.
struct FileListRecord {
    // Index 0 is secure, 1 normal and 2 system in all three arrays, the same order as `kinds` in
    // files_operation. The caller sets `maximum` and the guest addresses in `entries`; `found` is
    // written back.
    std::uint32_t maximum[3];
    std::uint32_t found[3];
    std::uint32_t entries[3];
};
// The record is copied whole from and to guest memory, so its nine words must stay free of
// padding.
static_assert(sizeof(FileListRecord) == 36);
// One entry of those lists: st_mode, st_attr (the caller's: never written), a 64-bit size,
// three 16-byte date records and a 16-byte name.
constexpr std::uint32_t kEntrySize = 80;
constexpr std::uint32_t kEntryMode = 0x21FF;
constexpr std::uint32_t kEntrySizeAt = 8;
// The dates fill bytes 16 to 63, so the name starts at 64 and its 16 bytes end the 80-byte entry.
constexpr std::uint32_t kEntryNameAt = 64;
constexpr std::uint32_t kEntryNameSize = 16;

// A missing or unreadable PARAM.SFO, or one without the list, gives no names, so its callers then
// take every file for a plain one.
std::vector<std::string> secure_names(const fs::path& folder) {
    std::vector<std::string> names;
    const std::optional<Bytes> bytes = savedata::read_file_bytes(folder / kParamFile);
    if (!bytes) return names;
    const std::optional<savedata::ParamSfo> param = savedata::ParamSfo::parse(*bytes);
    const Bytes* list = param ? param->binary("SAVEDATA_FILE_LIST") : nullptr;
    if (list == nullptr) return names;
    // Only whole records count: a list of 70 bytes gives those at 0 and 32, and the last 6 bytes
    // are ignored.
    for (std::size_t at = 0; at + kListRecord <= list->size(); at += kListRecord) {
        const auto* name = reinterpret_cast<const char*>(list->data() + at);
        // A 13-character name has no NUL within its field, so the length is bounded here. An empty
        // record is skipped and does not end the walk, so names after a gap are still found.
        const std::string text(name, strnlen(name, kListName));
        if (!text.empty()) names.push_back(text);
    }
    return names;
}

// The name is cut to 13 characters first, as the list holds no more of it; a longer name would
// otherwise never match its own record.
bool listed(const std::vector<std::string>& names, const std::string& file) {
    return std::find(names.begin(), names.end(), file.substr(0, kListName)) != names.end();
}

// Puts the file in the save's list of secure files (the keyed store lists it itself), through
// a temporary name.
void mark_secure(const fs::path& folder, const std::string& file) {
    const std::optional<Bytes> bytes = savedata::read_file_bytes(folder / kParamFile);
    std::optional<savedata::ParamSfo> param =
        bytes ? savedata::ParamSfo::parse(*bytes) : std::nullopt;
    const Bytes* old = param ? param->binary("SAVEDATA_FILE_LIST") : nullptr;
    // A name already listed is left alone, so writing the same secure file again takes no second
    // record.
    if (old == nullptr || listed(secure_names(folder), file)) return;
    // The change is made on a copy, because `old` points at the entry inside `param` that
    // set_binary replaces.
    Bytes list = *old;
    // The first record whose name starts with a zero byte is free and takes the file. With no free
    // record the loop runs out and PARAM.SFO stays as it was.
    for (std::size_t at = 0; at + kListRecord <= list.size(); at += kListRecord) {
        if (list[at] != 0) continue;
        std::memcpy(list.data() + at, file.data(), std::min(file.size(), kListName));
        param->set_binary("SAVEDATA_FILE_LIST", list, static_cast<std::uint32_t>(list.size()));
        // The old PARAM.SFO is replaced only once the new one is completely written; a failed
        // write leaves the old one in place, and the folder still counts as a save.
        const fs::path temporary = folder / (std::string(kParamFile) + ".tmp");
        std::error_code error;
        if (savedata::write_file_bytes(temporary, param->serialize()))
            fs::rename(temporary, folder / kParamFile, error);
        return;
    }
}

// Going through files_from_block means that a lookup also remembers the game key the block
// carries.
fs::path folder_of(const SavedataState& service, const SavedataParams& params,
                   const std::string& save_name) {
    return savedata::save_folder(service.memory_stick_root, files_from_block(params, save_name));
}

// PARAM.SFO alone makes a folder a save. The error_code overload turns a missing folder into false
// instead of an exception.
bool is_save(const fs::path& folder) {
    std::error_code error;
    return fs::is_regular_file(folder / kParamFile, error);
}

// The save runs first, since mark_secure edits the PARAM.SFO that must already be in the folder. A
// failed save, or one without a data file, leaves the list untouched.
std::uint32_t make_data(quorvex::GuestMemory& memory, const SavedataState& service,
                        SavedataBlock block, const std::string& save_name, bool secure) {
    const std::uint32_t result = save_operation(memory, service, block, save_name);
    const SavedataParams params = block.load();
    const std::string file = text_of(params.file_name);
    if (result == 0 && secure && !file.empty())
        mark_secure(folder_of(service, params, save_name), file);
    return result;
}

// Writing a data file needs one named: without a name a missing save is reported missing.
std::uint32_t write_data(quorvex::GuestMemory& memory, const SavedataState& service,
                         SavedataBlock block, const std::string& save_name, bool secure) {
    const SavedataParams params = block.load();
    // Nothing is written in either case; the answer only tells an existing save from a missing
    // one.
    if (params.file_name[0] == 0)
        return is_save(folder_of(service, params, save_name)) ? kSaveBadParams : kDataNoData;
    return make_data(memory, service, block, save_name, secure);
}

// The checks go from the folder to the file to the list, so a missing save is reported before a
// missing file, and a missing file before a wrong kind of read.
std::uint32_t read_data(quorvex::GuestMemory& memory, const SavedataState& service,
                        SavedataBlock block, const std::string& save_name, bool secure) {
    const SavedataParams params = block.load();
    const fs::path folder = folder_of(service, params, save_name);
    const std::string file = text_of(params.file_name);
    std::error_code error;
    if (!is_save(folder)) return kDataNoData;
    if (file.empty()) return 0;  // no file asked for: nothing is read
    if (!fs::is_regular_file(folder / file, error)) return kDataNoData;
    // A plain read of a file listed as secure is answered as broken data. The secure read does not
    // consult the list and goes straight on to the load.
    if (!secure && listed(secure_names(folder), file)) return kDataBroken;
    const std::uint32_t result = load_operation(memory, service, block, save_name);
    // load_operation answers a missing save with the load modes' code, which is changed here to
    // the one the data modes use; its other results pass through.
    return result == kLoadNoData ? kDataNoData : result;
}

}  // namespace

// This and the five functions below only fix the `secure` flag, which gives each the common
// signature the mode table needs.
std::uint32_t make_data_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                                  SavedataBlock block, const std::string& save_name) {
    return make_data(memory, service, block, save_name, false);
}

std::uint32_t make_secure_data_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                                         SavedataBlock block, const std::string& save_name) {
    return make_data(memory, service, block, save_name, true);
}

// Unlike the make modes, the write modes refuse a block that names no data file.
std::uint32_t write_data_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                                   SavedataBlock block, const std::string& save_name) {
    return write_data(memory, service, block, save_name, false);
}

std::uint32_t write_secure_data_operation(quorvex::GuestMemory& memory,
                                          const SavedataState& service, SavedataBlock block,
                                          const std::string& save_name) {
    return write_data(memory, service, block, save_name, true);
}

std::uint32_t read_data_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                                  SavedataBlock block, const std::string& save_name) {
    return read_data(memory, service, block, save_name, false);
}

std::uint32_t read_secure_data_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                                         SavedataBlock block, const std::string& save_name) {
    return read_data(memory, service, block, save_name, true);
}

// Takes the data file away and leaves the rest of the save, PARAM.SFO among it.
std::uint32_t erase_operation(quorvex::GuestMemory&, const SavedataState& service,
                              SavedataBlock block, const std::string& save_name) {
    const SavedataParams params = block.load();
    const fs::path folder = folder_of(service, params, save_name);
    const std::string file = text_of(params.file_name);
    if (!is_save(folder)) return kDataNoData;
    if (file.empty()) return 0;  // no file named: nothing is erased
    // The name comes from the guest, so it has to be a plain one before it is joined to the
    // folder. PARAM.SFO is refused because the folder would no longer count as a save without it.
    if (!savedata::is_plain_file_name(file) || file == kParamFile) return kDataNoData;
    std::error_code error;
    // fs::remove returns false without an error when the file is not there, so a missing file and
    // a failed removal get the same answer.
    if (!fs::remove(folder / file, error) || error) return kDataNoData;
    std::cerr << "[savedata] erased " << file << " of " << folder.filename().string() << '\n';
    return 0;
}

// Sorts the folder's files into three kinds, then copies each kind's names into the guest list set
// aside for it. Only an absent save returns early; a broken one still gets its record and its bind
// word.
std::uint32_t files_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                              SavedataBlock block, const std::string& save_name) {
    const SavedataParams params = block.load();
    const fs::path folder = folder_of(service, params, save_name);
    std::array<std::vector<std::string>, 3> kinds;  // secure, normal, system
    std::uint32_t result = 0;
    const SaveStanding standing = save_standing(service, params, save_name);
    if (standing == SaveStanding::absent) return kDataNoData;
    // Without PARAM.SFO the save is broken, and its list holds one nameless system entry.
    if (standing == SaveStanding::param_missing) {
        kinds[2].emplace_back();
        result = kDataBroken;
    }
    const std::vector<std::string> secure = secure_names(folder);
    std::error_code error;
    // The test on `result` keeps the scan from running on a broken save, whose list must hold the
    // nameless entry alone.
    for (fs::directory_iterator it(folder, error), end; result == 0 && !error && it != end;
         it.increment(error)) {
        std::error_code type_error;
        if (!it->is_regular_file(type_error)) continue;
        const std::string name = it->path().filename().string();
        const bool system =
            name == kParamFile || std::find(kMediaNames.begin(), kMediaNames.end(),
                                            std::string_view(name)) != kMediaNames.end();
        // The system test comes first, so PARAM.SFO and the media files count as system entries
        // even if the secure list names them.
        kinds[system ? 2 : listed(secure, name) ? 0 : 1].push_back(name);
    }
    // Directory order is unspecified; sorting gives the game the same order on each call.
    for (auto& names : kinds) std::sort(names.begin(), names.end());

    // An address of zero, or a block that ends outside guest memory, means there is no list to
    // fill; the mode still gives its answer.
    const std::uint32_t record = memory.contains(block.address() + kFileListAddress, 4)
                                     ? memory.load32(block.address() + kFileListAddress)
                                     : 0;
    if (record != 0 && memory.contains(record, sizeof(FileListRecord))) {
        FileListRecord list = GuestPtr<FileListRecord>(memory, record).load();
        for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
            std::uint32_t written = 0;
            for (const std::string& name : kinds[kind]) {
                // With room for 2 and 5 files found, entries go to +0 and +80 and `found` becomes
                // 2. A zero list address gives a count of 0.
                if (written >= list.maximum[kind] || list.entries[kind] == 0) break;
                const std::uint32_t at = list.entries[kind] + written * kEntrySize;
                // An entry that would not fit in guest memory ends this kind, and the count covers
                // just the entries written before it.
                if (!memory.contains(at, kEntrySize)) break;
                memory.store32(at, kEntryMode);
                std::error_code size_error;
                const std::uintmax_t size = fs::file_size(folder / name, size_error);
                store64(memory, at + kEntrySizeAt, size_error ? 0 : size);
                write_cstring(memory, at + kEntryNameAt, name, kEntryNameSize);
                ++written;
            }
            list.found[kind] = written;
        }
        GuestPtr<FileListRecord>(memory, record).store(list);
    }
    block_field<std::uint32_t>(block, memory, kBindWord).store(kFilesReadyWord);
    return result;
}

// Judges a save by its folder, its PARAM.SFO and the data file the block names, and reads no
// contents itself. FILES and broken_save_answer both rest on it.
SaveStanding save_standing(const SavedataState& service, const SavedataParams& params,
                           const std::string& save_name) {
    const savedata::SaveFiles files = files_from_block(params, save_name);
    // A name that is not plain is answered as absent before any path is made from it.
    if (!savedata::is_plain_file_name(files.game_name + files.save_name))
        return SaveStanding::absent;
    const std::string& file = files.file_name;
    const bool plain_file = file.empty() || savedata::is_plain_file_name(file);
    // Looking the save up first puts a folder left by a stopped write in order.
    const fs::path folder = savedata::save_folder(service.memory_stick_root, files);
    std::error_code error;
    // A file name that is not plain skips this test, and the answer then rests on the folder and
    // PARAM.SFO alone.
    if (plain_file && savedata::save_exists(service.memory_stick_root, files))
        return file.empty() || fs::is_regular_file(folder / file, error)
                   ? SaveStanding::whole
                   : SaveStanding::data_missing;
    // From here a folder with PARAM.SFO is whole, one without it is param_missing, and no folder
    // at all is absent.
    if (!fs::is_directory(folder, error)) return SaveStanding::absent;
    return is_save(folder) ? SaveStanding::whole : SaveStanding::param_missing;
}

}  // namespace varnel::savedata_service
