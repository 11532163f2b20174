#pragma once
// The save-data utility ("sceUtilitySavedata*"): its per-run state and the operations that
// the service's entry points and its slot dialog share. Main thread only, except the answer
// slot, which an interface may fill from another thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/run_parts.h"
#include "savedata/save_store.h"
#include "uibase/seam/system_dialog.h"
#include "utility/dialog_lifecycle.h"

namespace quorvex {
class GuestMemory;
}

namespace varnel {

class HleRegistrar;

// Registers the four save-data functions and starts from nothing.
void register_savedata(HleRegistrar& registrar, const std::filesystem::path& memory_stick_root);

namespace savedata_service {

// Result words of the console's save-data utility.
inline constexpr std::uint32_t kBackedOut = 1;
inline constexpr std::uint32_t kNotActive = 0x80110001;
inline constexpr std::uint32_t kLoadBroken = 0x80110306;
inline constexpr std::uint32_t kLoadNoData = 0x80110307;
inline constexpr std::uint32_t kLoadDataMissing = 0x80110309;
inline constexpr std::uint32_t kDataBroken = 0x80110326;  // also a secure file read as plain
inline constexpr std::uint32_t kDataNoData = 0x80110327;
inline constexpr std::uint32_t kDataMissing = 0x80110329;
inline constexpr std::uint32_t kBadParams = 0x80110308;
inline constexpr std::uint32_t kDeleteNoData = 0x80110347;
inline constexpr std::uint32_t kSaveFailed = 0x80110385;
inline constexpr std::uint32_t kSaveBadParams = 0x80110388;
inline constexpr std::uint32_t kSizeNoData = 0x801103C7;

// One media file of the block (icon0, icon1, pic1, snd0): its buffer, the buffer's size and
// the file's size.
struct SavedataFileRecord {
    std::uint32_t buffer;
    std::uint32_t buffer_size;
    std::uint32_t size;
    std::uint32_t reserved;
};
static_assert(sizeof(SavedataFileRecord) == 16);

// The utility's parameter block, as far as this service reads it. Older games pass shorter
// blocks: `size` says how much of it is there.
struct SavedataParams {
    std::uint32_t size;
    std::uint32_t common[6];
    std::uint32_t result;
    std::uint32_t reserved[4];
    std::uint32_t mode;
    std::uint32_t bind;
    std::uint32_t overwrite;
    char game_name[13];
    char padding0[3];
    char save_name[20];
    std::uint32_t save_name_list;  // 20-byte names, ending at an empty one
    char file_name[13];
    char padding1[3];
    std::uint32_t data_buffer;
    std::uint32_t data_buffer_size;
    std::uint32_t data_size;
    char title[128];
    char save_title[128];
    char detail[1024];
    std::uint8_t parental_level;
    std::uint8_t padding2[3];
    SavedataFileRecord media[4];
    std::uint32_t reserved2;
    std::uint32_t focus;
    std::uint32_t abort_status;
    std::uint32_t free_space;  // the records the SIZES mode fills
    std::uint32_t save_size;
    std::uint32_t needed_space;
    std::uint8_t key[16];
    std::uint32_t secure_version;
    std::uint32_t multi_status;
    std::uint32_t id_list;  // the LIST mode's record
};
static_assert(sizeof(SavedataParams) == 1528);
static_assert(
    offsetof(SavedataParams, mode) == 48 && offsetof(SavedataParams, game_name) == 60 &&
    offsetof(SavedataParams, save_name) == 76 && offsetof(SavedataParams, save_name_list) == 96 &&
    offsetof(SavedataParams, file_name) == 100 && offsetof(SavedataParams, data_buffer) == 116 &&
    offsetof(SavedataParams, title) == 128 && offsetof(SavedataParams, detail) == 384 &&
    offsetof(SavedataParams, parental_level) == 1408 && offsetof(SavedataParams, media) == 1412 &&
    offsetof(SavedataParams, focus) == 1480 && offsetof(SavedataParams, free_space) == 1488 &&
    offsetof(SavedataParams, key) == 1500 && offsetof(SavedataParams, secure_version) == 1516 &&
    offsetof(SavedataParams, id_list) == 1524);

using SavedataBlock = GuestPtr<SavedataParams>;

// One field of the block, read or written alone: the rest of the block is the game's.
template <typename T>
GuestPtr<T> block_field(SavedataBlock block, quorvex::GuestMemory& memory, std::size_t offset) {
    return GuestPtr<T>(memory, block.address() + static_cast<std::uint32_t>(offset));
}

inline constexpr std::uint32_t kGameNameSize = 13;
inline constexpr std::uint32_t kSaveNameSize = 20;
inline constexpr std::uint32_t kTitleSize = 128;

inline constexpr std::uint32_t kModeListLoad = 4;
inline constexpr std::uint32_t kModeListSave = 5;
inline constexpr std::uint32_t kModeListDelete = 6;

struct SlotAnswer {
    bool cancelled = true;
    std::string name;
};

// Result bytes that the console writes one Update after the rest of a mode's results.
struct LaterWrite {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};

// The utility of one run, owned by the run's kernel.
struct SavedataState : RunPart {
    std::filesystem::path memory_stick_root;
    DialogLifecycle lifecycle;
    bool pending = false;          // a single operation waits for the next Update
    bool awaiting = false;         // a slot request is out and its answer not delivered
    bool any_save_listed = false;  // a save of the open slot list exists
    std::uint32_t block = 0;       // the block of the open slot list
    // Filled by the operations, which otherwise only read the state; written at the next Update.
    mutable std::vector<LaterWrite> later;
    std::mutex mutex;
    std::optional<SlotAnswer> answer;  // guarded by mutex
};

// The utility of the current run, or null when no run has used it: for answers that may come
// after their run.
SavedataState* find_state();
bool trace_on();
const char* mode_name(std::uint32_t mode);

// A save name field: up to 20 bytes, "<>" standing for the empty name.
std::string save_name_of(const char (&field)[kSaveNameSize]);
// A fixed-size text field of a guest record, ending early at a zero byte.
template <std::size_t Size>
std::string text_of(const char (&field)[Size]) {
    return std::string(field, strnlen(field, Size));
}
// The save-name list of the block: up to 64 names, ending at an empty one.
std::vector<std::string> read_save_name_list(const quorvex::GuestMemory& memory,
                                             const SavedataParams& params);
// The block's game and data file names with the given save name, and the game's key when the
// block carries one and the console's keys are there (the launcher hears of the key either way).
savedata::SaveFiles files_from_block(const SavedataParams& params, const std::string& save_name);

// What a mode does with the block and its save name.
using Operation = std::uint32_t (*)(quorvex::GuestMemory& memory, const SavedataState& service,
                                    SavedataBlock block, const std::string& save_name);

std::uint32_t load_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                             SavedataBlock block, const std::string& save_name);
std::uint32_t save_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                             SavedataBlock block, const std::string& save_name);
std::uint32_t delete_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                               SavedataBlock block, const std::string& save_name);
// The modes on single data files of a save (savedata_data_modes.cpp).
std::uint32_t make_data_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                                  SavedataBlock block, const std::string& save_name);
std::uint32_t make_secure_data_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                                         SavedataBlock block, const std::string& save_name);
std::uint32_t read_data_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                                  SavedataBlock block, const std::string& save_name);
std::uint32_t read_secure_data_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                                         SavedataBlock block, const std::string& save_name);
std::uint32_t erase_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                              SavedataBlock block, const std::string& save_name);
std::uint32_t write_data_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                                   SavedataBlock block, const std::string& save_name);
std::uint32_t write_secure_data_operation(quorvex::GuestMemory& memory,
                                          const SavedataState& service, SavedataBlock block,
                                          const std::string& save_name);
std::uint32_t files_operation(quorvex::GuestMemory& memory, const SavedataState& service,
                              SavedataBlock block, const std::string& save_name);
// How the save the block names stands: no folder, whole, or its folder there with PARAM.SFO or
// the data file the block names missing.
enum class SaveStanding { absent, whole, data_missing, param_missing };
SaveStanding save_standing(const SavedataState& service, const SavedataParams& params,
                           const std::string& save_name);

// The answer of an operation; a buffer of the block outside guest memory fails it (0x800200D3),
// not the run.
std::uint32_t guarded(quorvex::GuestMemory& memory, const SavedataState& service,
                      SavedataBlock block, const std::string& save_name, Operation operation);

// The mode's answer for a broken save of that name, when the mode answers one without running.
std::optional<std::uint32_t> broken_save_answer(const SavedataState& service,
                                                const SavedataParams& params,
                                                const std::string& save_name);

// "[savedata] result 0x..." when the result is not 0 or tracing is on.
void print_result(std::uint32_t result);

// The slot dialog of the list modes.
void open_slot_dialog(quorvex::GuestMemory& memory, SavedataBlock block, SavedataState& service);
void deliver_answer(quorvex::GuestMemory& memory, SavedataState& service);
void dismiss_slot_dialog(SavedataState& service);
std::size_t focused_index(std::uint32_t focus, const std::vector<ui::DialogChoice>& choices);
std::string slot_label(const std::filesystem::path& save_folder);

}  // namespace savedata_service
}  // namespace varnel
