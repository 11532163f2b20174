// The save-data utility: InitStart takes a single operation, which runs against the save store
// during the first Update of the visible dialog, or opens the slot dialog for the list modes;
// Update and GetStatus deliver the player's answer and step the dialog's status; ShutdownStart
// ends it.

#include "utility/savedata_service.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <sstream>

#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "profile/env.h"
#include "profile/game_profile.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"
#include "savedata/cipher.h"
#include "savedata/launcher_saves.h"
#include "utility/dialog_services.h"

namespace varnel {
namespace savedata_service {
namespace {

namespace fs = std::filesystem;

// These are byte offsets in the guest's block. The block's size word is compared with
// kSecureVersion before the key or the version is used, as a game may pass a shorter block.
constexpr std::uint32_t kKey = offsetof(SavedataParams, key);
constexpr std::uint32_t kKeySize = sizeof(SavedataParams::key);
constexpr std::uint32_t kSecureVersion = offsetof(SavedataParams, secure_version);
constexpr std::uint32_t kParentalLevel = offsetof(SavedataParams, parental_level);
// Bounds the walk through a name list in guest memory that no empty name ends.
constexpr std::uint32_t kMaxListedNames = 64;
// Bounds the trace dump whatever size the game wrote in its block.
constexpr std::uint32_t kDumpEnd = 2048;
// Answers a null block at InitStart and, through `guarded`, an operation that failed with
// quorvex::Error.
constexpr std::uint32_t kIllegalAddress = 0x800200D3;

// The save-size record of the SIZES mode: the save it asks about, and the sizes written back.
struct SaveSizeRecord {
    char game_name[13];
    char padding[3];
    char save_name[20];
};
// The sizes written back follow the record directly, so sizes_operation starts them at +36; a
// change of size here would move them.
static_assert(sizeof(SaveSizeRecord) == 36);

// The LIST mode's record and one entry of the list it points at.
struct IdListRecord {
    // `maximum` and the guest address in `entries` are the caller's; `found` is the count written
    // back.
    std::uint32_t maximum;
    std::uint32_t found;
    std::uint32_t entries;
};
static_assert(sizeof(IdListRecord) == 12);
struct IdListEntry {
    std::uint32_t attributes;
    std::uint8_t times[48];  // created, modified, accessed
    char save_name[20];
};
// The attributes take 4 bytes, the times 48 and the name 20. list_operation writes by these
// offsets, 4 for the first time and 52 for the name.
static_assert(sizeof(IdListEntry) == 72);

constexpr std::uint32_t kClusterSize = 0x8000;
constexpr std::uint32_t kFreeKib = 0x100000;
// 0x100000 KB in clusters of 32 KB are 32768 clusters, which is 1 GiB.
constexpr std::uint32_t kFreeClusters = kFreeKib / (kClusterSize / 1024);

// GETSIZE's size-info record, the block's word after the file list: the card's figures go at
// +16 (sector size), +20 (free sectors), +24 (free KB) and +28 (their text).
constexpr std::uint32_t kSizeInfoAddress = offsetof(SavedataParams, id_list) + 8;
// From here the four figures lie as write_card_figures writes them, at +0, +4, +8 and +12.
constexpr std::uint32_t kSizeInfoCard = 16;

// The four media files in block order, with the content field each fills.
struct MediaRecord {
    const char* trace_name;
    Bytes savedata::SaveContents::*field;
};
// The order must match `media` in SavedataParams, because save_operation and print_block_line use
// one index for both arrays.
constexpr std::array<MediaRecord, 4> kMedia = {{
    {"icon0", &savedata::SaveContents::icon0},
    {"icon1", &savedata::SaveContents::icon1},
    {"pic1", &savedata::SaveContents::pic1},
    {"snd0", &savedata::SaveContents::snd0},
}};

std::string folder_name(const savedata::SaveFiles& files) {
    return files.game_name + files.save_name;
}

// Bytes of the guest, checked as a whole before anything is allocated for them.
Bytes guest_bytes(const quorvex::GuestMemory& memory, std::uint32_t address, std::uint32_t size) {
    // The size is the guest's and may be close to 4 GiB, so a bad range has to end here as an
    // Error, which `guarded` turns into a result for the game.
    if (!memory.contains(address, size))
        throw quorvex::Error("Guest memory access outside PSP RAM/EDRAM at " +
                             quorvex::hex32(address));
    Bytes bytes(size);
    memory.copy_out(address, bytes);
    return bytes;
}

void call_save_hook(const quorvex::GuestMemory& memory, const SavedataState& service,
                    const savedata::SaveFiles& files, std::span<const std::uint8_t> data) {
    const GameProfile& profile = game();
    // The hook is optional: a profile without one leaves loading and saving as they are.
    if (profile.save_file_seen == nullptr) return;
    profile.save_file_seen(memory, service.memory_stick_root, folder_name(files), files.file_name,
                           data);
}

// A load needs a file to read and a buffer to put it in. load_operation answers a block without a
// file name earlier if the save exists, so such a block fails here only for a missing save.
bool has_required_names(const SavedataParams& params, const savedata::SaveFiles& files) {
    return !files.game_name.empty() && !files.file_name.empty() && params.data_buffer != 0;
}

// A save without a data file name is its folder and PARAM.SFO alone: it needs no buffer.
bool has_save_names(const SavedataParams& params, const savedata::SaveFiles& files) {
    return !files.game_name.empty() && (files.file_name.empty() || params.data_buffer != 0);
}

// The size as the console shows it: KB below a MiB, MB below a GiB, else GB.
void write_size_text(quorvex::GuestMemory& memory, std::uint32_t address, std::uint64_t kib) {
    std::string text;
    // Division drops the fraction: 800 gives "800 KB", 1536 gives "1 MB" and 1048576 gives "1 GB".
    if (kib < 1024) {
        text = std::to_string(kib) + " KB";
    } else if (kib < 1048576) {
        text = std::to_string(kib / 1024) + " MB";
    } else {
        text = std::to_string(kib / 1048576) + " GB";
    }
    // The longest KB and MB texts, such as "1023 KB", fill the 8 bytes exactly with their NUL.
    write_cstring(memory, address, text, 8);
}

// Makes `write`'s changes to the guest bytes at [address, address + size) land at the next
// Update instead of now.
template <typename Write>
void write_later(quorvex::GuestMemory& memory, const SavedataState& service, std::uint32_t address,
                 std::uint32_t size, Write write) {
    // `write` runs on guest memory at once, its result is copied into `later`, and the old bytes
    // are put back. The range must cover every byte `write` touches, as a byte outside it would
    // change now. A range outside guest memory throws here, before anything is written.
    const Bytes before = guest_bytes(memory, address, size);
    write();
    service.later.push_back({address, guest_bytes(memory, address, size)});
    // The game must still see the old bytes until write_later_results copies the queued ones in.
    memory.copy_in(address, before);
}

// Rounds up: 0 bytes need no cluster, 1 and 32768 need one, and 32769 need two. The 64-bit
// argument keeps the addition from wrapping for any 32-bit size.
std::uint64_t clusters_of(std::uint64_t bytes) { return (bytes + kClusterSize - 1) / kClusterSize; }

// Writes a size in clusters, then in KB and in 32 KB units, each with its text: the card counts
// every file in whole clusters and the folder as one more.
void write_cluster_sizes(quorvex::GuestMemory& memory, std::uint32_t at, std::uint32_t kib_at,
                         std::uint32_t kib32_at, std::uint64_t clusters) {
    // A cluster is 32 KB itself, so the KB figure and the one in 32 KB units are the same number:
    // 3 clusters give 96 and "96 KB" in both places.
    const std::uint64_t kib = clusters * (kClusterSize / 1024);
    memory.store32(at, static_cast<std::uint32_t>(clusters));
    memory.store32(kib_at, static_cast<std::uint32_t>(kib));
    write_size_text(memory, kib_at + 4, kib);
    memory.store32(kib32_at, static_cast<std::uint32_t>(kib));
    write_size_text(memory, kib32_at + 4, kib);
}

// The memory stick always reports 1 GiB free: cluster size, free clusters, free KB and text.
void write_card_figures(quorvex::GuestMemory& memory, std::uint32_t at) {
    memory.store32(at + 0, kClusterSize);
    memory.store32(at + 4, kFreeClusters);
    memory.store32(at + 8, kFreeKib);
    // Written as "1 GB", since kFreeKib is exactly the bound where the text changes to GB.
    write_size_text(memory, at + 12, kFreeKib);
}

// Answers up to three separate questions: the card's free space, the size of an existing save, and
// the space a new save would need. A zero address leaves its question out, and only the second can
// change the result.
std::uint32_t sizes_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                              SavedataBlock block) {
    const SavedataParams params = block.load();
    const std::uint32_t free_space = params.free_space;
    if (free_space != 0) write_card_figures(memory, free_space);
    std::uint32_t result = 0;
    const std::uint32_t save_size_record = params.save_size;
    if (save_size_record != 0) {
        const SaveSizeRecord asked = GuestPtr<SaveSizeRecord>(memory, save_size_record).load();
        savedata::SaveFiles files;
        files.game_name = text_of(asked.game_name);
        files.save_name = save_name_of(asked.save_name);
        std::uint64_t clusters = 0;
        if (savedata::save_exists(service.memory_stick_root, files)) {
            // The count starts at the folder's own cluster. A save with files of 5000 and 40000
            // bytes takes 1 + 1 + 2 = 4 clusters, or 128 KB.
            clusters = 1;
            std::error_code ec;
            const fs::path folder = savedata::save_folder(service.memory_stick_root, files);
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code entry_ec;
                if (!it->is_regular_file(entry_ec)) continue;
                const std::uintmax_t size = it->file_size(entry_ec);
                // A file whose size cannot be read is left out of the sum instead of failing the
                // whole mode.
                if (!entry_ec) clusters += clusters_of(size);
            }
        } else {
            // `clusters` stays 0, so the record is still filled, with zero sizes, beside the
            // no-data answer.
            result = kSizeNoData;
        }
        // The save's own figures come a step after the others.
        write_later(memory, service, save_size_record + 36, 28, [&] {
            // The cluster count takes 4 bytes at +36, and the two figures with their texts take 12
            // each at +40 and +52. That ends at +64 and makes up the 28 bytes given to
            // write_later.
            write_cluster_sizes(memory, save_size_record + 36, save_size_record + 40,
                                save_size_record + 52, clusters);
        });
    }
    const std::uint32_t needed = params.needed_space;
    if (needed != 0) {
        // The data file, PARAM.SFO, the media files and the folder; in 64 bits, as the guest's
        // sizes are any 32-bit words.
        std::uint64_t clusters = clusters_of(params.data_size) + 2;
        // The 2 above stands for PARAM.SFO and the folder, one cluster each. With 100000 bytes of
        // data and one icon of 20000 the sum is 4 + 2 + 1 = 7 clusters, or 224 KB; a media file of
        // size 0 adds nothing.
        for (const SavedataFileRecord& media : params.media) clusters += clusters_of(media.size);
        write_cluster_sizes(memory, needed + 0, needed + 4, needed + 16, clusters);
    }
    return result;
}

// Fills a 16-byte record: six 16-bit fields and a 32-bit word set to 0. std::tm counts years from
// 1900 and months from 0, hence the two additions.
void write_time(quorvex::GuestMemory& memory, std::uint32_t address, const std::tm& time) {
    memory.store16(address + 0, static_cast<std::uint16_t>(time.tm_year + 1900));
    memory.store16(address + 2, static_cast<std::uint16_t>(time.tm_mon + 1));
    memory.store16(address + 4, static_cast<std::uint16_t>(time.tm_mday));
    memory.store16(address + 6, static_cast<std::uint16_t>(time.tm_hour));
    memory.store16(address + 8, static_cast<std::uint16_t>(time.tm_min));
    memory.store16(address + 10, static_cast<std::uint16_t>(time.tm_sec));
    memory.store32(address + 12, 0);
}

// A '?' stands for exactly one character, so the lengths must agree: "DATA0?" matches "DATA01" but
// not "DATA0". An empty pattern matches only an empty rest.
bool pattern_matches(std::string_view rest, std::string_view pattern) {
    if (rest.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != rest[i]) return false;
    return true;
}

// Collects the folders whose names are the game name followed by something that fits the pattern,
// sorts them, and writes as many entries as the record has room for. No match is not an error: the
// count is 0 and so is the result.
std::uint32_t list_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                             SavedataBlock block) {
    const SavedataParams params = block.load();
    const std::uint32_t record = params.id_list;
    if (record == 0 || !memory.contains(record, sizeof(IdListRecord))) return kBadParams;
    const IdListRecord list = GuestPtr<IdListRecord>(memory, record).load();
    const std::uint32_t maximum = list.maximum;
    const std::uint32_t entries = list.entries;
    const std::string prefix = text_of(params.game_name);
    // A save name of "<>" becomes an empty pattern, which finds only the folder named by the game
    // name alone.
    const std::string pattern = save_name_of(params.save_name);

    // `rest` is the folder name without the game name, the part the game gets back. `time` stays
    // zeroed if the folder's time cannot be read.
    struct Found {
        std::string rest;
        std::tm time{};
    };
    std::vector<Found> found;
    std::error_code ec;
    const fs::path root = savedata::savedata_root(service.memory_stick_root);
    // A savedata folder that cannot be opened sets `ec`, so the loop does not start and the list
    // comes out empty.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_error;
        if (!it->is_directory(type_error)) continue;
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size()) continue;
        const std::string rest = name.substr(prefix.size());
        if (!pattern_matches(rest, pattern)) continue;
        Found entry{rest, {}};
        std::error_code time_error;
        const auto written = it->last_write_time(time_error);
        if (!time_error) {
            // File times run on the file clock, which need not share the system clock's epoch, so
            // they are converted before being cut to whole seconds.
            const std::time_t seconds = std::chrono::system_clock::to_time_t(
                std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written)));
            // The game gets its dates in the host's local time.
            localtime_r(&seconds, &entry.time);
        }
        found.push_back(std::move(entry));
    }
    // Directory order is unspecified, and with more saves than room it would decide which ones the
    // game sees.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.rest < b.rest; });

    std::uint32_t written = 0;
    for (const Found& entry : found) {
        // With room for 2 and 5 matches, entries go to +0 and +72 and the count is 2. A zero list
        // address writes no entry.
        if (written >= maximum || entries == 0) break;
        const std::uint32_t at = entries + written * sizeof(IdListEntry);
        if (!memory.contains(at, sizeof(IdListEntry))) break;
        memory.store32(at, 0x11FF);
        // The steps are 4, 20 and 36, the created, modified and accessed times; all three get the
        // folder's last write time.
        for (std::uint32_t time = 4; time < 52; time += 16)
            write_time(memory, at + time, entry.time);
        write_cstring(memory, at + 52, entry.rest, kSaveNameSize);
        ++written;
    }
    // The count comes a step after the entries.
    const std::uint32_t found_at = record + offsetof(IdListRecord, found);
    write_later(memory, service, found_at, 4,
                [&] { GuestPtr<std::uint32_t>(memory, found_at).store(written); });
    if (trace_on())
        std::cerr << "[savedata] LIST " << prefix << pattern << ": " << written << " of "
                  << found.size() << " matching saves\n";
    return 0;
}

// Reached for a mode number past the table or one whose row has no operation. It answers bad
// parameters, and when tracing also prints the block's words to show what the game asked for.
std::uint32_t not_implemented(const quorvex::GuestMemory& memory, SavedataBlock guest_block,
                              const SavedataParams& params) {
    const std::uint32_t mode = params.mode;
    const std::uint32_t block = guest_block.address();
    std::cerr << "[savedata] mode " << mode << " (" << mode_name(mode) << ") is not implemented\n";
    if (trace_on()) {
        // Every word the game set past the fields read here, wherever the block ends.
        const std::uint32_t size = std::min(params.size, kDumpEnd);
        for (std::uint32_t offset = kParentalLevel; offset + 4 <= size; offset += 4) {
            // The game's save key is a secret: the dump leaves it out like every other line.
            if (offset >= kKey && offset < kKey + kKeySize) continue;
            const std::uint32_t value = memory.load32(block + offset);
            if (value == 0) continue;
            std::cerr << "[savedata]   +" << quorvex::hex32(offset) << " = "
                      << quorvex::hex32(value);
            // A word that could be a guest address is followed, and the first 16 bytes it points
            // at are printed beside it.
            if (memory.contains(value, 16)) {
                std::cerr << " ->";
                for (std::uint32_t word = 0; word < 16; word += 4)
                    std::cerr << ' ' << quorvex::hex32(memory.load32(value + word));
            }
            std::cerr << '\n';
        }
    }
    return kBadParams;
}

// Gives sizes_operation the signature of the mode table. The save name is dropped because the mode
// takes the save it asks about from its own record.
std::uint32_t sizes_of_block(quorvex::GuestMemory& memory, const SavedataState& service,
                             SavedataBlock block, const std::string&) {
    return sizes_operation(memory, service, block);
}

std::uint32_t getsize_of_block(quorvex::GuestMemory& memory, const SavedataState&,
                               SavedataBlock block, const std::string&) {
    const std::uint32_t at = block.address() + kSizeInfoAddress;
    // The block must be long enough to hold this word; for a shorter one nothing is written and
    // the mode still answers 0.
    const std::uint32_t record =
        block.load().size >= kSizeInfoAddress + 4 && memory.contains(at, 4) ? memory.load32(at) : 0;
    if (record != 0) write_card_figures(memory, record + kSizeInfoCard);
    return 0;
}

// The name is dropped here as well, since list_operation reads it from the block as a pattern.
std::uint32_t list_of_block(quorvex::GuestMemory& memory, const SavedataState& service,
                            SavedataBlock block, const std::string&) {
    return list_operation(memory, service, block);
}

// A broken save's answer of a mode that reads the data; kRun: the mode runs on it as on any.
constexpr std::uint32_t kRun = 0xFFFFFFFF;

// One row of the mode table: what to print, what to run, and what to answer instead when the save
// is broken.
struct Mode {
    const char* name;
    Operation operation;                 // the list modes run theirs once the player has chosen
    std::uint32_t data_missing = kRun;   // the save's data file is not there
    std::uint32_t param_missing = kRun;  // the save's PARAM.SFO is not there
};

// A list to load from that names no save shows nothing to choose.
std::uint32_t nothing_listed(quorvex::GuestMemory&, const SavedataState&, SavedataBlock,
                             const std::string&) {
    return 0;
}

// The list-delete dialogs without a list take the named save away, and answer as the player
// leaving them.
std::uint32_t list_delete(quorvex::GuestMemory& memory, const SavedataState& service,
                          SavedataBlock block, const std::string& save_name) {
    // The result is dropped on purpose: the answer is the same whether or not there was a save to
    // delete.
    delete_operation(memory, service, block, save_name);
    return kDeleteNoData;
}
std::uint32_t list_all_delete(quorvex::GuestMemory& memory, const SavedataState& service,
                              SavedataBlock block, const std::string& save_name) {
    delete_operation(memory, service, block, save_name);
    return kBackedOut;
}

// The game's mode number is the index into this table, so the order of the rows is fixed: 0 is
// AUTOLOAD, 11 is LIST and 22 is GETSIZE. LISTSAVE has no operation because InitStart opens the
// slot dialog for it in every case. A row without the two codes runs on a broken save as on any
// other.
constexpr std::array<Mode, 23> kModes = {{
    {"AUTOLOAD", load_operation, kLoadDataMissing, kLoadBroken},
    {"AUTOSAVE", save_operation},
    {"LOAD", load_operation, kLoadDataMissing, kLoadBroken},
    {"SAVE", save_operation},
    {"LISTLOAD", nothing_listed, kLoadDataMissing, kLoadBroken},
    {"LISTSAVE", nullptr},
    {"LISTDELETE", list_delete},
    {"LISTALLDELETE", list_all_delete},
    {"SIZES", sizes_of_block},
    {"AUTODELETE", delete_operation},
    {"DELETE", delete_operation},
    {"LIST", list_of_block},
    {"FILES", files_operation},
    {"MAKEDATASECURE", make_secure_data_operation},
    {"MAKEDATA", make_data_operation},
    {"READDATASECURE", read_secure_data_operation, kDataMissing, kDataBroken},
    {"READDATA", read_data_operation, kDataMissing, kDataBroken},
    {"WRITEDATASECURE", write_secure_data_operation},
    {"WRITEDATA", write_data_operation},
    {"ERASESECURE", erase_operation, kDataMissing, kDataBroken},
    {"ERASE", erase_operation, kDataMissing, kDataBroken},
    {"DELETEDATA", delete_operation},
    {"GETSIZE", getsize_of_block},
}};

// The name comes from the block and not from the argument, which is there only to fit Operation;
// run_pending passes an empty one.
std::uint32_t run_mode(quorvex::GuestMemory& memory, const SavedataState& service,
                       SavedataBlock block, const std::string&) {
    const SavedataParams params = block.load();
    const std::string name = save_name_of(params.save_name);
    const std::uint32_t mode = params.mode;
    // The range check must come first, as the mode is any word the game wrote and would index past
    // the table.
    if (mode >= kModes.size() || kModes[mode].operation == nullptr)
        return not_implemented(memory, block, params);
    // Looked up by the name as written: a block's "<>" finds no broken save, the console
    // answering it as missing.
    if (const std::optional<std::uint32_t> answer =
            broken_save_answer(service, params, text_of(params.save_name)))
        return *answer;
    // Here "<>" has already become an empty name, unlike in the lookup above.
    return kModes[mode].operation(memory, service, block, name);
}

// Prints one short line for each request and adds sizes, buffers and the name list when tracing.
// The line is put together first and sent to std::cerr in one piece.
void print_block_line(const quorvex::GuestMemory& memory, const SavedataParams& params) {
    const std::uint32_t mode = params.mode;
    std::ostringstream line;
    line << "[savedata] " << mode_name(mode) << " (" << mode << ") game=\""
         << text_of(params.game_name) << "\" save=\"" << text_of(params.save_name) << "\" file=\""
         << text_of(params.file_name) << '"';
    if (trace_on()) {
        const std::uint32_t size = params.size;
        line << " size=" << quorvex::hex32(size) << " buf=" << quorvex::hex32(params.data_buffer)
             << " bufSize=" << quorvex::hex32(params.data_buffer_size)
             << " dataSize=" << quorvex::hex32(params.data_size)
             << " overwrite=" << params.overwrite << " focus=" << params.focus;
        // Only the sizes are shown; the index pairs each name in kMedia with its record in the
        // block.
        for (std::uint32_t i = 0; i < kMedia.size(); ++i)
            line << ' ' << kMedia[i].trace_name << '=' << params.media[i].size;
        if (size > kSecureVersion)  // the key beside it is never printed
            line << " secureVersion=" << params.secure_version;
        const std::vector<std::string> names = read_save_name_list(memory, params);
        if (!names.empty()) {
            line << " list=[";
            for (std::size_t i = 0; i < names.size(); ++i)
                line << (i == 0 ? "" : ",") << '"' << names[i] << '"';
            line << ']';
        }
    }
    std::cerr << line.str() << '\n';
}

// Runs the operation InitStart asked for and writes its result.
void run_pending(quorvex::GuestMemory& memory, SavedataState& service) {
    // InitStart kept only the block's address, so the operation sees the block as it stands now,
    // at the Update.
    const SavedataBlock block(memory, service.block);
    // `guarded` turns a guest memory Error into a result, so the result word is written and
    // `pending` cleared in that case too.
    const std::uint32_t result = guarded(memory, service, block, std::string(), run_mode);
    // Only this one word is stored. Writing back a whole copy of the block would undo what the
    // operation put in it, such as the data size and the titles of a load.
    block_field<std::uint32_t>(block, memory, offsetof(SavedataParams, result)).store(result);
    print_result(result);
    // Cleared after the run, so the next Update writes the queued results instead of running the
    // operation again.
    service.pending = false;
    // Results still to come keep the dialog on screen for one more Update.
    service.lifecycle.hold_visible(!service.later.empty());
}

void write_later_results(quorvex::GuestMemory& memory, SavedataState& service) {
    // The writes land in the order they were queued, and the hold that run_pending set for them is
    // then released.
    for (const LaterWrite& write : service.later) memory.copy_in(write.address, write.bytes);
    service.later.clear();
    service.lifecycle.hold_visible(false);
}

// InitStart only takes the request: the operation runs, and its results are written, during
// the first Update of the visible dialog, which waits on the console while the game's other
// ready threads run.
HleAnswer sceUtilitySavedataInitStart(quorvex::GuestMemory& memory,
                                      CheckedPtr<SavedataParams> checked, SavedataState& service) {
    // The binder refuses a block outside guest memory; a missing one is refused alike.
    if (checked.null()) return {kIllegalAddress, {}, false};
    const SavedataBlock block = checked;
    // An active dialog is only reported: the new request goes ahead and takes its place.
    if (service.lifecycle.status != DialogLifecycle::kNone)
        std::cerr << "[savedata] InitStart while a dialog is active (status "
                  << service.lifecycle.status << ")\n";
    // The earlier slot dialog must go before the state is reused, or its answer could reach the
    // new block.
    if (service.awaiting) dismiss_slot_dialog(service);
    // Results still queued belong to the earlier request and are dropped.
    service.later.clear();
    const SavedataParams params = block.load();
    print_block_line(memory, params);
    // Update and ShutdownStart are not given the block, so its address is kept for them.
    service.block = block.address();
    const std::uint32_t mode = params.mode;
    service.lifecycle.start();
    // LISTSAVE opens the slot dialog in every case, LISTLOAD and LISTDELETE only with a list that
    // names something. Without one those two go on as plain operations, nothing_listed and
    // list_delete.
    if (mode == kModeListSave || ((mode == kModeListLoad || mode == kModeListDelete) &&
                                  !read_save_name_list(memory, params).empty())) {
        // The player's choice decides what runs, so no operation may be left for Update to start.
        service.pending = false;
        open_slot_dialog(memory, block, service);
        service.lifecycle.hold_visible(true);
        return {0, {}, false};
    }
    service.pending = true;
    // Keeps the dialog visible until run_pending has written the result, so that the game cannot
    // see it finished with no result in the block.
    service.lifecycle.hold_visible(true);
    return {0, {}, false};
}

HleAnswer sceUtilitySavedataUpdate(quorvex::GuestMemory& memory, SavedataState& service) {
    // Taken before the work and the poll below, which can both change the state, so the call
    // reports on the dialog as it found it.
    const bool working = service.lifecycle.working();
    // One Update does one of the two steps. The operation runs in the first, and what it queued
    // lands in the next, which gives the results their delay.
    if (service.pending && service.lifecycle.status == DialogLifecycle::kVisible)
        run_pending(memory, service);
    else if (!service.later.empty())
        write_later_results(memory, service);
    // The player's answer goes in before the poll, so that the status steps with the answer
    // already taken into account.
    deliver_answer(memory, service);
    service.lifecycle.poll();
    return {0, {}, working};
}

// Delivers the player's answer as Update does, so a game that only polls the status still gets it.
// A pending operation is not run here.
std::uint32_t sceUtilitySavedataGetStatus(quorvex::GuestMemory& memory, SavedataState& service) {
    deliver_answer(memory, service);
    const std::uint32_t status = service.lifecycle.poll();
    if (trace_on()) std::cerr << "[savedata] status " << status << '\n';
    return status;
}

std::uint32_t sceUtilitySavedataShutdownStart(quorvex::GuestMemory& memory,
                                              SavedataState& service) {
    // With no dialog active there is nothing to end, and the state is left as it is.
    if (service.lifecycle.status == DialogLifecycle::kNone) return kNotActive;
    service.pending = false;  // an operation never updated does not run
    // Results queued but not yet written are dropped and never reach the game's memory.
    service.later.clear();
    // Kept from before the dismissal, so that the check at the end does not report the same early
    // shutdown a second time.
    const bool was_awaiting = service.awaiting;
    // Closing an unanswered slot dialog counts as the player backing out. The result is written
    // before the dialog is dismissed.
    if (was_awaiting) {
        block_field<std::uint32_t>(SavedataBlock(memory, service.block), memory,
                                   offsetof(SavedataParams, result))
            .store(kBackedOut);
        std::cerr << "[savedata] ShutdownStart before the player answered\n";
        dismiss_slot_dialog(service);
    }
    const bool finished = service.lifecycle.shutdown();
    if (!finished && !was_awaiting)
        std::cerr << "[savedata] ShutdownStart before the dialog finished\n";
    return 0;
}

}  // namespace

// Gives null when no kernel is running or its run has no save-data state, so a caller has to
// check.
SavedataState* find_state() {
    // The interface answers from outside any call, so only the current run can be meant.
    Kernel* const current = RunningKernel::find();
    return current != nullptr ? current->parts().find<SavedataState>() : nullptr;
}

bool trace_on() {
    // The environment is read once, at the first call; setting the variable later has no effect.
    static const bool on = env_set("TRACE_SAVEDATA");
    return on;
}

const char* mode_name(std::uint32_t mode) {
    // A number past the table is allowed, so callers can pass the game's mode word unchecked.
    return mode < kModes.size() ? kModes[mode].name : "UNKNOWN";
}

// The text "<>" stands for a save without a name of its own, whose folder is named by the game
// name alone.
std::string save_name_of(const char (&field)[kSaveNameSize]) {
    std::string name = text_of(field);
    return name == "<>" ? std::string() : name;
}

std::vector<std::string> read_save_name_list(const quorvex::GuestMemory& memory,
                                             const SavedataParams& params) {
    std::vector<std::string> names;
    const std::uint32_t list = params.save_name_list;
    if (list == 0) return names;
    // The list ends at the first empty name or after 64. An entry of "<>" is kept as an empty
    // string, so an empty string in the result is a real choice and not the end.
    for (std::uint32_t i = 0; i < kMaxListedNames; ++i) {
        const std::uint32_t at = list + i * kSaveNameSize;
        // The end is tested on the raw byte, before "<>" is turned into an empty string.
        if (memory.load8(at) == 0) break;
        std::string name = read_cstring(memory, at, kSaveNameSize);
        names.push_back(name == "<>" ? std::string() : std::move(name));
    }
    return names;
}

// Builds the key to the save store that loading, saving, deleting and save_standing share. The
// save name is passed in, because the slot chosen may not be the one the block names.
savedata::SaveFiles files_from_block(const SavedataParams& params, const std::string& save_name) {
    savedata::SaveFiles files;
    files.game_name = text_of(params.game_name);
    files.save_name = save_name;
    files.file_name = text_of(params.file_name);
    // A block that ends before this field is taken to carry no key.
    if (params.size > kSecureVersion) {
        Block16 key;
        std::memcpy(key.data(), params.key, key.size());
        if (!savedata::is_zero(key)) {
            // The key is used for this save only if the keys it depends on are available, but it
            // is remembered under the game name either way.
            if (savedata_keys_available()) files.game_key = key;
            savedata::remember_game_key(files.game_name, key);
        }
    }
    return files;
}

// Reads the whole save before touching the guest, so a missing or broken save leaves the block and
// the buffer unchanged. After that it writes the data, its size and the three texts.
std::uint32_t load_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                             SavedataBlock block, const std::string& save_name) {
    const SavedataParams params = block.load();
    const savedata::SaveFiles files = files_from_block(params, save_name);
    // No data file asked for: an existing save answers without anything read.
    if (files.file_name.empty() && !files.game_name.empty() &&
        savedata::save_exists(service.memory_stick_root, files))
        return 0;
    if (!has_required_names(params, files)) return kBadParams;
    const savedata::LoadResult loaded = savedata::load_save(service.memory_stick_root, files);
    if (loaded.status == savedata::LoadResult::no_data) {
        std::cerr << "[savedata] no save data in " << folder_name(files) << '\n';
        return kLoadNoData;
    }
    if (loaded.status == savedata::LoadResult::broken) {
        std::cerr << "[savedata] broken save in " << folder_name(files) << ": " << loaded.error
                  << '\n';
        return kLoadBroken;
    }
    const Bytes& data = loaded.contents.data;
    const std::uint32_t buffer = params.data_buffer;
    const std::uint32_t buffer_size = params.data_buffer_size;
    // Never copies more than the buffer takes: a file of 1040 bytes with a buffer of 1030 gives
    // 1030.
    const std::size_t copied = std::min<std::size_t>(data.size(), buffer_size);
    memory.copy_in(buffer, std::span(data.data(), copied));
    // The game is told how many bytes it received, which can be fewer than the file holds.
    block_field<std::uint32_t>(block, memory, offsetof(SavedataParams, data_size))
        .store(static_cast<std::uint32_t>(copied));
    // The texts and their NULs only: the rest of each field is the game's.
    const std::uint32_t at = block.address();
    write_cstring(memory, at + offsetof(SavedataParams, title), loaded.contents.title,
                  sizeof params.title);
    write_cstring(memory, at + offsetof(SavedataParams, save_title), loaded.contents.savedata_title,
                  sizeof params.save_title);
    write_cstring(memory, at + offsetof(SavedataParams, detail), loaded.contents.detail,
                  sizeof params.detail);
    std::cerr << "[savedata] loaded " << copied << " bytes from " << folder_name(files)
              << (files.game_key ? " (decrypted)" : "") << '\n';
    // The hook gets the file's full data, even when the game's buffer took only part of it.
    call_save_hook(memory, service, files, data);
    // This part only decides whether to print a message; the load succeeds either way. In the case
    // of 1040 and 1030 the 10 bytes left over pass quietly if they are all zero.
    if (data.size() > copied) {
        // The cipher pads to 16 bytes with zeros: such a tail is not lost data.
        const bool padding = data.size() - copied < 16 &&
                             std::all_of(data.begin() + static_cast<std::ptrdiff_t>(copied),
                                         data.end(), [](std::uint8_t b) { return b == 0; });
        if (!padding)
            std::cerr << "[savedata] " << files.file_name << " holds " << data.size()
                      << " bytes; the buffer takes " << buffer_size << '\n';
    }
    return 0;
}

// Gathers everything from guest memory before it calls the store, so a bad buffer address throws
// while the save on disk is still untouched.
std::uint32_t save_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                             SavedataBlock block, const std::string& save_name) {
    const SavedataParams params = block.load();
    const savedata::SaveFiles files = files_from_block(params, save_name);
    if (!has_save_names(params, files)) return kSaveBadParams;
    savedata::SaveContents contents;
    // Without a file name the block's data size means nothing and is taken as 0, and no buffer is
    // read.
    const std::uint32_t data_size = files.file_name.empty() ? 0 : params.data_size;
    if (!files.file_name.empty())
        contents.data = guest_bytes(memory, params.data_buffer, data_size);
    contents.title = text_of(params.title);
    contents.savedata_title = text_of(params.save_title);
    contents.detail = text_of(params.detail);
    contents.parental_level = params.parental_level;
    for (std::uint32_t i = 0; i < kMedia.size(); ++i) {
        const SavedataFileRecord& record = params.media[i];
        // The smaller of the two sizes is used, so a record that claims more than its buffer holds
        // does not read past it.
        const std::uint32_t size = std::min(record.buffer_size, record.size);
        if (record.buffer != 0 && size != 0)
            contents.*kMedia[i].field = guest_bytes(memory, record.buffer, size);
    }
    std::string error;
    // A save without a data file goes through its own store function; the rest of the contents is
    // the same for both.
    const bool written =
        files.file_name.empty()
            ? savedata::write_save_without_data(service.memory_stick_root, files, contents, error)
            : savedata::write_save(service.memory_stick_root, files, contents, error);
    if (!written) {
        std::cerr << "[savedata] save failed: " << error << '\n';
        return kSaveFailed;
    }
    std::cerr << "[savedata] saved " << data_size << " bytes to " << folder_name(files)
              << (files.game_key ? " (encrypted)" : "") << '\n';
    // Only data that was really written is shown to the hook, so a failed save or one without a
    // file does not reach it.
    if (!files.file_name.empty()) call_save_hook(memory, service, files, contents.data);
    return 0;
}

// Removes the whole save and not just the file named in the block; erase_operation does the
// latter.
std::uint32_t delete_operation(quorvex::GuestMemory&, const SavedataState& service,
                               SavedataBlock block, const std::string& save_name) {
    const savedata::SaveFiles files = files_from_block(block.load(), save_name);
    if (!savedata::delete_save(service.memory_stick_root, files)) return kDeleteNoData;
    std::cerr << "[savedata] deleted " << folder_name(files) << '\n';
    return 0;
}

// Gives the fixed answer for a save that lacks its data file or PARAM.SFO; nullopt means that the
// mode should run. Its caller must ask before running the operation, whose own answer could
// differ.
std::optional<std::uint32_t> broken_save_answer(const SavedataState& service,
                                                const SavedataParams& params,
                                                const std::string& save_name) {
    const std::uint32_t mode = params.mode;
    if (mode >= kModes.size()) return std::nullopt;
    const Mode& entry = kModes[mode];
    // Modes with no such answers return before the save is looked up on disk.
    if (entry.data_missing == kRun && entry.param_missing == kRun) return std::nullopt;
    const SaveStanding standing = save_standing(service, params, save_name);
    // READDATA on a save whose file is gone answers kDataMissing and without PARAM.SFO
    // kDataBroken, while LOAD answers with the load modes' own two codes.
    if (standing == SaveStanding::data_missing && entry.data_missing != kRun)
        return entry.data_missing;
    if (standing == SaveStanding::param_missing && entry.param_missing != kRun)
        return entry.param_missing;
    return std::nullopt;
}

// Runs an operation so that a quorvex::Error ends as a result code for the game; exceptions of
// other types pass through. What the operation had already written to guest memory stays.
std::uint32_t guarded(quorvex::GuestMemory& memory, const SavedataState& service,
                      SavedataBlock block, const std::string& save_name, Operation operation) {
    try {
        return operation(memory, service, block, save_name);
    } catch (const quorvex::Error& error) {
        std::cerr << "[savedata] " << error.what() << '\n';
        return kIllegalAddress;
    }
}

void print_result(std::uint32_t result) {
    // Failures are printed every time, a plain success only when tracing.
    if (result != 0 || trace_on())
        std::cerr << "[savedata] result " << quorvex::hex32(result) << '\n';
}

}  // namespace savedata_service

void register_savedata(HleRegistrar& registrar, const std::filesystem::path& memory_stick_root) {
    using namespace savedata_service;
    // The run's utility, made with the run's kernel; registering again in the run restarts it.
    SavedataState& service = registrar.target_kernel().parts().get<SavedataState>();
    // The reset covers each field by hand, because the state object may already have served an
    // earlier registration in this run.
    service.memory_stick_root = memory_stick_root;
    service.lifecycle = DialogLifecycle{};
    service.pending = false;
    service.awaiting = false;
    service.any_save_listed = false;
    service.block = 0;
    service.later.clear();
    {
        // The answer is shared with the interface, so it is cleared under the mutex. The inner
        // braces release the lock before the registration goes on.
        const std::lock_guard lock(service.mutex);
        service.answer.reset();
    }
    savedata::set_memory_stick(memory_stick_root);
    // Each line ties a guest function name to its handler; the state the handlers share is the one
    // reset above.
    registrar.add<&sceUtilitySavedataInitStart>("sceUtility", "sceUtilitySavedataInitStart");
    registrar.add<&sceUtilitySavedataUpdate>("sceUtility", "sceUtilitySavedataUpdate");
    registrar.add<&sceUtilitySavedataGetStatus>("sceUtility", "sceUtilitySavedataGetStatus");
    registrar.add<&sceUtilitySavedataShutdownStart>("sceUtility",
                                                    "sceUtilitySavedataShutdownStart");
}

}  // namespace varnel
