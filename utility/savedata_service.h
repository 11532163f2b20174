#pragma once
// The save-data utility ("sceUtilitySavedata*"): its per-run state and the operations that
// the service's entry points and its slot dialog share. Main thread only, except the answer
// slot, which an interface may fill from another thread.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hle/kernel/run_parts.h"
#include "savedata/save_store.h"
#include "ui/system_dialog.h"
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
inline constexpr std::uint32_t kBadParams = 0x80110308;
inline constexpr std::uint32_t kDeleteNoData = 0x80110347;
inline constexpr std::uint32_t kSaveFailed = 0x80110385;
inline constexpr std::uint32_t kSaveBadParams = 0x80110388;
inline constexpr std::uint32_t kSizeNoData = 0x801103C7;

// Block offsets that both halves read.
inline constexpr std::uint32_t kBlockSize = 0;
inline constexpr std::uint32_t kResult = 28;
inline constexpr std::uint32_t kMode = 48;
inline constexpr std::uint32_t kGameName = 60;
inline constexpr std::uint32_t kSaveName = 76;
inline constexpr std::uint32_t kSaveNameList = 96;
inline constexpr std::uint32_t kTitle = 128;
inline constexpr std::uint32_t kSaveTitle = 256;
inline constexpr std::uint32_t kFocus = 1480;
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

// The utility of one run, owned by the run's kernel.
struct SavedataState : RunPart {
    std::filesystem::path memory_stick_root;
    DialogLifecycle lifecycle;
    bool awaiting = false;         // a slot request is out and its answer not delivered
    bool any_save_listed = false;  // a save of the open slot list exists
    std::uint32_t block = 0;
    std::mutex mutex;
    std::optional<SlotAnswer> answer;  // guarded by mutex
};

// The utility of the current run.
SavedataState& state();
// The same, or null when no run has used it: for answers that may come after their run.
SavedataState* find_state();
bool trace_on();
const char* mode_name(std::uint32_t mode);

// A save name field: up to 20 bytes, "<>" standing for the empty name.
std::string read_save_name(const quorvex::GuestMemory& memory, std::uint32_t address);
// The save-name list of the block: up to 64 names, ending at an empty one.
std::vector<std::string> read_save_name_list(const quorvex::GuestMemory& memory,
                                             std::uint32_t block);
// The block's game and data file names with the given save name, and the game's key when the
// block carries one and the console's keys are there (the launcher hears of the key either way).
savedata::SaveFiles files_from_block(const quorvex::GuestMemory& memory, std::uint32_t block,
                                     const std::string& save_name);

std::uint32_t load_operation(quorvex::GuestMemory& memory, std::uint32_t block,
                             const std::string& save_name);
std::uint32_t save_operation(quorvex::GuestMemory& memory, std::uint32_t block,
                             const std::string& save_name);
std::uint32_t delete_operation(quorvex::GuestMemory& memory, std::uint32_t block,
                               const std::string& save_name);
// "[savedata] result 0x..." when the result is not 0 or tracing is on.
void print_result(std::uint32_t result);

// The slot dialog of the list modes.
void open_slot_dialog(quorvex::GuestMemory& memory, std::uint32_t block);
void deliver_answer(quorvex::GuestMemory& memory);
void dismiss_slot_dialog();
std::size_t focused_index(std::uint32_t focus, const std::vector<ui::DialogChoice>& choices);
std::string slot_label(const std::filesystem::path& save_folder);

}  // namespace savedata_service
}  // namespace varnel
