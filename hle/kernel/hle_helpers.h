#pragma once
// Small helpers that every HLE module shares: one-time messages, the synchronisation trace,
// guest strings and 64-bit stores, and the memory-stick folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/log_once.h"

namespace quorvex {
class GuestMemory;
}

namespace varnel {

class Kernel;

// Whether the game's TRACE_SYNC variable is set (read once).
bool trace_sync();
// "[sync] <current thread of `kernel` or interrupt> <message>" on standard error while the line
// budget (TRACE_SYNC_LIMIT, default 4000 lines) lasts. Callers test trace_sync first.
void log_sync(Kernel& kernel, std::string_view message);

// The bytes from the address up to the first NUL, at most max_length of them, ending early at
// the first unmapped byte; address 0 gives the empty text.
std::string read_cstring(const quorvex::GuestMemory& memory, std::uint32_t address,
                         std::uint32_t max_length);
// Writes the text cut to size - 1 bytes and a NUL; nothing for address 0 or size 0.
void write_cstring(quorvex::GuestMemory& memory, std::uint32_t address, std::string_view text,
                   std::uint32_t size);
// Low word at the address, high word after it.
void store64(quorvex::GuestMemory& memory, std::uint32_t address, std::uint64_t value);

// The host folder that stands for the memory stick: the game folder joined with "ms0".
std::filesystem::path memory_stick_directory(const std::filesystem::path& game_folder);

}  // namespace varnel
