#pragma once
// The game layer's part of the game profile's save hooks: what happens when the running game
// reads or writes its main save, and the slot summaries of a preview file kept with a backup.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace quorvex {
class GuestMemory;
}

namespace varnel::tq {

// For the main save only, and only while the game's save table is in guest memory: writes the
// save preview, hands the decoded preview to the portrait watch and the direct load, and with
// SKRQ_DEBUG_AWARDS=1 prints each slot's award bits.
void save_preview_seen(const quorvex::GuestMemory& memory,
                       const std::filesystem::path& memory_stick_root, std::string_view save_folder,
                       std::string_view file_name, std::span<const std::uint8_t> bytes);

// One value per present slot of a ready preview file, up to `capacity`: the rank in the low 32
// bits, the play seconds in the high 32 bits. Answers how many were written.
int read_save_summaries(const std::filesystem::path& preview_file, std::uint64_t* out,
                        int capacity);

}  // namespace varnel::tq
