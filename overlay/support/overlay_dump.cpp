// The dumper: the guest bytes of a slot that no library matched, written for later translation.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "overlay/support/overlay_image.h"
#include "overlay/support/overlay_support.h"
#include "platform/log_once.h"
#include "profile/env.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"

namespace varnel {

namespace {

namespace fs = std::filesystem;

// The longest prefix of [address, address + length) that lies in mapped memory.
std::uint64_t mapped_prefix(const quorvex::GuestMemory& memory, std::uint32_t address,
                            std::uint64_t length) {
    if (memory.contains(address, length)) return length;
    if (!memory.contains(address, 1)) return 0;
    std::uint64_t low = 1, high = length;  // contains(low) holds, contains(high) does not
    while (high - low > 1) {
        const std::uint64_t middle = low + (high - low) / 2;
        (memory.contains(address, middle) ? low : high) = middle;
    }
    return low;
}

bool write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::path partial = path;
    partial += ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            out.close();
            std::error_code ignored;
            fs::remove(partial, ignored);
            return false;
        }
    }
    std::error_code error;
    fs::rename(partial, path, error);
    if (error) fs::remove(partial, error);
    return !error;
}

}  // namespace

void dump_overlay_slot(const quorvex::GuestMemory& memory, std::uint32_t slot_start,
                       std::uint32_t slot_end) {
    const std::optional<std::string> folder = env("DUMP_OVERLAYS");
    if (!folder) {
        log_once("overlay-dump-hint", "[overlay] set " + env_name("DUMP_OVERLAYS") +
                                          "=<dir> to dump the loaded overlay for "
                                          "recompilation");
        return;
    }
    // A header may claim any length: never read past the slot or past mapped memory.
    const std::uint64_t slot_size = slot_end > slot_start ? slot_end - slot_start : 0;
    const std::optional<OverlayHeader> header = read_overlay_header(memory, slot_start);
    const bool whole_slot = !header || header->total_length == 0;
    std::uint64_t length =
        whole_slot ? slot_size : std::min<std::uint64_t>(header->total_length, slot_size);
    length = mapped_prefix(memory, slot_start, length);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    read_guest_bytes(memory, slot_start, bytes);
    if (whole_slot) {
        while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
    }
    if (bytes.empty()) {
        std::cerr << "[overlay] slot " << quorvex::hex32(slot_start) << " is empty\n";
        return;
    }

    const fs::path directory = folder->empty() ? fs::path() : fs::path(*folder);
    std::error_code ignored;
    if (!directory.empty()) fs::create_directories(directory, ignored);
    char file_name[32];
    std::snprintf(file_name, sizeof file_name, "overlay_%08X.bin", slot_start);
    const fs::path path = directory / file_name;
    if (!write_file(path, bytes)) {
        std::cerr << "[overlay] Cannot write overlay dump: " << path.string() << "\n";
        return;
    }
    std::cout << "[overlay] dumped " << bytes.size() / 1024 << " KiB to " << path.string() << "\n"
              << "[overlay] recompile it with: tools/add_overlay <build_dir> " << path.string()
              << " " << quorvex::hex32(slot_start) << "\n";
}

}  // namespace varnel
