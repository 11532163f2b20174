#pragma once
// All-or-nothing replacement of one save folder. The new save is built complete in a hidden
// sibling folder, flushed to the disk, and swapped in with one atomic step, so a kill or a power
// cut at any moment leaves either the old save or the new one, whole. Files of the old save that
// the new one does not write are carried over first. A hidden sibling left behind by a stopped
// writer is put in order by `recover_save_folder`, which every store operation calls first.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace varnel::savedata {

// The hidden siblings of a save folder: where a new save is built, and where the old one waits
// while it is replaced on file systems that cannot exchange two folders. Their leading "." keeps
// them out of the names a save may have.
std::filesystem::path staging_folder(const std::filesystem::path& folder);
std::filesystem::path aside_folder(const std::filesystem::path& folder);

// Removes a leftover staging folder; moves an aside folder back when the save folder is missing
// and removes it when a complete save stands beside it. Best effort: a folder that cannot be put
// in order is left as it is, never removed while it may hold the only copy of a save.
void recover_save_folder(const std::filesystem::path& folder);

struct NewSaveFile {
    std::string name;
    std::span<const std::uint8_t> bytes;
};

// Replaces `folder` (created when missing, with its parents) by one holding `files`, written in
// the given order, and every other entry of the old folder. False with the reason in `error` when
// any step fails; the old save then stays as it was and nothing new is left behind.
bool replace_save_folder(const std::filesystem::path& folder, std::span<const NewSaveFile> files,
                         std::string& error);

// Store operations on save folders hold this lock, so that one thread's recovery never takes the
// staging folder of another thread's write.
std::mutex& save_folder_lock();

// Test seams of the replacement; the program leaves them empty.
struct SaveSwapSeams {
    // Called after each step of a replacement with the step's name.
    std::function<void(std::string_view step)> after_step;
    // Take the two-rename path of file systems that cannot exchange two folders.
    bool without_exchange = false;
};
void set_save_swap_seams(SaveSwapSeams seams);

}  // namespace varnel::savedata
