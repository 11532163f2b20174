/*
 * Passes the main save's scrambled bytes to the preview writer, the portrait watch and the direct
 * load, and packs slot summaries into a caller's array. save_preview_seen first filters by folder
 * and file name, then copies the permutation out of guest memory and stops unless it is valid, so
 * the later steps have a usable table. read_save_summaries takes a separate path: it reads a
 * stored preview file and needs no guest memory.
 */
#include "game/save_hook.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/direct_load.h"
#include "game/frame_hub.h"
#include "game/guest_layout.h"
#include "game/preview_file.h"
#include "runtime/memory/memory.h"

namespace varnel::tq {

namespace {

constexpr std::size_t awards_offset = 0x68400;
// Equal to the step in slot_block, so the awards lie 0x67400 bytes into each slot's block.
constexpr std::size_t awards_stride = 0x6B100;
constexpr std::size_t awards_bytes = 6;

void print_awards(std::span<const std::uint8_t> bytes, const SaveTable& table) {
    const std::optional<std::vector<std::uint8_t>> plain = decode_save_data(bytes, table);
    if (!plain) return;
    for (std::size_t slot = 0; slot < 3; ++slot) {
        const std::size_t at = awards_offset + slot * awards_stride;
        if (at + awards_bytes > plain->size()) break;
        std::string list;
        unsigned count = 0;
        for (unsigned bit = 0; bit < 8 * awards_bytes; ++bit) {
            // Bits count from the lowest of each byte: bit 10 is bit 2 of byte 1.
            if (((*plain)[at + bit / 8] >> (bit % 8) & 1) == 0) continue;
            if (count++ > 0) list += ',';
            list += std::to_string(bit);
        }
        std::fprintf(stderr, "[TQ Saves] slot %zu awards bits: [%s] count: %u\n", slot,
                     list.c_str(), count);
    }
}

}  // namespace

void save_preview_seen(const quorvex::GuestMemory& memory,
                       const std::filesystem::path& memory_stick_root, std::string_view save_folder,
                       std::string_view file_name, std::span<const std::uint8_t> bytes) {
    if (save_folder != main_save_folder || file_name != main_save_file) return;
    SaveTable table{};
    for (std::uint32_t i = 0; i < table.size(); ++i)
        table[i] = memory.load8(layout::save_table + i);
    if (!valid_save_table(table)) return;
    record_save_preview(table, memory_stick_root, std::string(save_folder), std::string(file_name),
                        bytes);
    const SavePreview preview = decode_save_preview(bytes, table);
    portrait_save_seen(preview);
    direct_load::save_seen(preview);
    const char* awards = std::getenv("SKRQ_DEBUG_AWARDS");
    if (awards != nullptr && std::strcmp(awards, "1") == 0) print_awards(bytes, table);
}

int read_save_summaries(const std::filesystem::path& preview_file, std::uint64_t* out,
                        int capacity) {
    const SavePreview preview = read_preview_file(preview_file);
    if (preview.state != SavePreview::ready) return 0;
    int written = 0;
    for (const DrovanSummary& slot : preview.slots) {
        // Absent slots leave no gap, so an output index is not a slot number; a capacity of zero
        // or less writes nothing.
        if (!slot.present || written >= capacity) continue;
        // Rank 3 with 60 seconds played gives 0x0000003C00000003.
        out[written++] = std::uint64_t{slot.play_seconds} << 32 | slot.rank;
    }
    return written;
}

}  // namespace varnel::tq
