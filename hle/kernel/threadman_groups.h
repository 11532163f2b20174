#pragma once
// The thread-manager module's registration groups and the guest-record helpers its source files
// share; for its source files only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
class GuestMemory;
}

namespace varnel {
class HleRegistrar;
template <typename T>
class GuestPtr;
}  // namespace varnel

namespace varnel::threadman {

void register_threads(HleRegistrar& registrar);
void register_time(HleRegistrar& registrar);
void register_semaphores(HleRegistrar& registrar);
void register_event_flags(HleRegistrar& registrar);
void register_mutexes(HleRegistrar& registrar);
void register_lightweight_mutexes(HleRegistrar& registrar);
void register_stack_extension(HleRegistrar& registrar);
// "sceKernelReceiveMbx" only when the NID table knows it.
void register_mailboxes(HleRegistrar& registrar);
void register_vpls(HleRegistrar& registrar);
void register_fpls(HleRegistrar& registrar);
void register_msg_pipes(HleRegistrar& registrar);
void register_callbacks_and_timers(HleRegistrar& registrar);
// The stack queries and profilers, then the interrupt switches and memory copy and fill.
void register_kernel_library(HleRegistrar& registrar);
void register_thread_stacks(HleRegistrar& registrar);

// The libraries the module's functions are registered under.
inline constexpr const char* kThreads = "ThreadManForUser";
inline constexpr const char* kKernelLibrary = "Kernel_Library";
// How many bytes of a guest name a thread, callback or timer keeps, its zero byte included.
inline constexpr std::uint32_t kNameLimit = 32;

// The console's answer to a guest pointer outside guest memory.
inline constexpr std::uint32_t kIllegalAddress = 0x800200D3;

// An object's name as the kernel keeps it: at most 31 characters; the empty name for 0, nothing
// when the bytes are not in guest memory.
std::optional<std::string> read_name(const quorvex::GuestMemory& memory, std::uint32_t address);
std::optional<std::string> read_name(GuestPtr<char> name);

// A Refer*Status record being filled: the size word first, then the 32-byte name.
class StatusRecord {
public:
    StatusRecord(std::uint32_t size, const std::string& name);
    void put(std::uint32_t offset, std::uint32_t value);
    // The record goes out whole, its size word set to the record's own size, whatever size the
    // caller gave; a caller's size of 0 (or an address of 0) asks for nothing. 0, or the illegal
    // address for a record not wholly in guest memory.
    std::uint32_t write(quorvex::GuestMemory& memory, std::uint32_t address) const;
    // The same for the guest's record, whose size word it points at.
    std::uint32_t write(GuestPtr<std::uint32_t> record) const;

private:
    std::vector<std::uint8_t> bytes;
};

}  // namespace varnel::threadman
