#pragma once
// The file services' state of one run, shared by the files, folders, asynchronous calls and the
// UMD drive; the run's kernel keeps it.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hle/io/iso_image.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/run_parts.h"
#include "runtime/memory/memory.h"

namespace varnel {

namespace hle_extension {
class FileFilter;
}

inline constexpr std::uint32_t kIoErrorNotFound = 0x80010002;
inline constexpr std::uint32_t kIoErrorHost = 0x80010005;
inline constexpr std::uint32_t kIoErrorBadDescriptor = 0x80020323;
inline constexpr std::uint32_t kIoErrorNoDevice = 0x80010013;
inline constexpr std::uint32_t kIoErrorInvalid = 0x80010016;
inline constexpr std::uint32_t kIoErrorReadOnly = 0x8001001E;
inline constexpr std::uint32_t kIoErrorAsyncBusy = 0x80020329;
inline constexpr std::uint32_t kIoErrorNoAsyncResult = 0x8002032A;
inline constexpr std::uint32_t kIoErrorIllegalAddress = 0x800200D3;
inline constexpr std::uint32_t kIoErrorExists = 0x80010011;
inline constexpr std::uint32_t kIoErrorOtherDevice = 0x80020322;
inline constexpr std::uint32_t kOpenRead = 0x0001;
inline constexpr std::uint32_t kOpenWrite = 0x0002;

// host: the executable's own folder, for a run without a disc image.
enum class IoDevice { disc = 0, memory_stick = 1, none = 2, host = 3 };

struct TranslatedPath {
    IoDevice device = IoDevice::none;
    std::string path;  // device-relative, '/'-separated, no leading or trailing '/'
};

enum OpenFileKind : std::int32_t {
    kDiscFile = 0,
    kMemoryStickFile = 1,  // a file of a host folder: the memory stick or host0:
    kFolder = 2,
    kClosedPlaceholder = 3,
    kTerminal = 4,  // tty0:, tty1: …: writes show as the guest's output, reads give nothing
};

// What a status record tells of a file or folder.
struct GuestStat {
    std::uint32_t mode = 0;
    std::uint32_t attributes = 0;
    std::int64_t size = 0;
    std::uint32_t lba = 0;
    std::optional<std::int64_t> time;  // seconds since 1970 of the host file; none: now
};

struct FolderEntry {
    std::string name;
    GuestStat stat;
};

struct OpenFile {
    std::int32_t kind = kDiscFile;
    std::uint32_t flags = kOpenRead;  // the open's flags: which of read and write it allows
    std::string path;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    bool sector_mode = false;
    std::unique_ptr<std::fstream> stream;
    std::shared_ptr<hle_extension::FileFilter> filter;
    std::uint64_t raw_size = 0;
    std::vector<FolderEntry> entries;
    std::uint64_t next_entry = 0;
    std::int64_t async_result = 0;
    bool async_pending = false;
    bool close_when_collected = false;
    std::uint32_t async_callback = 0;
    std::uint32_t async_callback_arg = 0;
};

struct IoState : RunPart {
    std::unique_ptr<IsoImage> image;
    std::filesystem::path memory_stick_root;
    std::filesystem::path host_root;  // the folder behind host0:; empty: no such device
    std::map<std::uint32_t, OpenFile> files;
    std::map<std::int32_t, std::pair<std::uint32_t, std::uint32_t>> read_aheads;
    std::int32_t next_read_ahead_id = 1;
    std::string current_directory;
    std::uint32_t umd_callback = 0;  // the callback told of drive changes; 0 none
};

// The file services' part of `kernel`'s run.
IoState& io_state(Kernel& kernel);
// The lowest descriptor that no open file or folder holds: numbers free again once closed.
std::uint32_t free_descriptor(const IoState& io);
// A guest path argument; none when it starts outside guest memory (NULL included) or runs out
// of it before its end.
std::optional<std::string> read_guest_path(const quorvex::GuestMemory& memory,
                                           std::uint32_t address);
// The same for any name of at most `limit` bytes.
std::optional<std::string> read_guest_name(const quorvex::GuestMemory& memory,
                                           std::uint32_t address, std::uint32_t limit);
std::optional<std::string> read_guest_path(GuestPtr<char> path);
// A file's status as the guest receives it, and a folder entry: that status, then the name.
struct GuestStatRecord {
    std::uint8_t bytes[88];
};
struct GuestFolderEntry {
    GuestStatRecord stat;
    char name[256];
};
bool trace_io_enabled();
TranslatedPath translate_guest_path(const IoState& io, const std::string& text);
std::filesystem::path memory_stick_host_path(const IoState& io, const std::string& relative);
// The devices whose files are host files, and the host path of one of their paths.
bool host_folder_device(IoDevice device);
// The memory stick's file system has no names with wildcards.
bool wildcard_on_memory_stick(const TranslatedPath& path);
std::filesystem::path host_path(const IoState& io, const TranslatedPath& path);
std::optional<std::uint64_t> parse_unsigned(const std::string& text);
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_raw_sector_path(
    const std::string& relative);
// A descriptor, or a console error sign-extended to 64 bits.
std::int64_t open_guest_file(IoState& io, const std::string& text, std::uint32_t flags);
// The disc and memory-stick reads are noted in the run of `kernel` (its load trace and fast
// loading).
std::int64_t read_descriptor(Kernel& kernel, IoState& io, quorvex::GuestMemory& memory,
                             std::uint32_t fd, std::uint32_t buffer, std::uint32_t length);
std::int64_t write_descriptor(IoState& io, quorvex::GuestMemory& memory, std::uint32_t fd,
                              std::uint32_t buffer, std::uint32_t length);
std::int64_t seek_descriptor(IoState& io, std::uint32_t fd, std::int64_t offset,
                             std::uint32_t whence);

// Closes a file or folder; sceIoDclose is the same call.
std::uint32_t sceIoClose(IoState& io, std::uint32_t fd);
// The folder services, answered as the guest sees them.
std::uint32_t sceIoDopen(IoState& io, GuestPtr<char> path);
std::uint32_t sceIoDread(IoState& io, std::uint32_t fd, GuestPtr<GuestFolderEntry> entry);
std::uint32_t sceIoGetstat(IoState& io, GuestPtr<char> path, GuestPtr<GuestStatRecord> record);
std::uint32_t sceIoChdir(IoState& io, GuestPtr<char> path);
std::uint32_t sceIoMkdir(IoState& io, GuestPtr<char> path);
std::uint32_t sceIoRmdir(IoState& io, GuestPtr<char> path);
std::uint32_t sceIoRemove(IoState& io, GuestPtr<char> path);
std::uint32_t sceIoRename(IoState& io, GuestPtr<char> from, GuestPtr<char> to);
// The control calls; sceIoIoctlAsync runs the same body. The I/O family answers a buffer
// outside memory itself, after the descriptor or device.
std::uint32_t ioctl_descriptor(IoState& io, quorvex::GuestMemory& memory, std::uint32_t fd,
                               std::uint32_t command, GuestPtr<std::uint8_t> input,
                               std::uint32_t input_length, GuestPtr<std::uint8_t> output,
                               std::uint32_t output_length);
std::uint32_t sceIoDevctl(Kernel& kernel, IoState& io, quorvex::GuestMemory& memory,
                          GuestPtr<char> device, std::uint32_t command,
                          GuestPtr<std::uint8_t> input, std::uint32_t input_length,
                          GuestPtr<std::uint8_t> output, std::uint32_t output_length);
void register_control_io(HleRegistrar& registrar);
// The UMD drive: its state word, and its services.
std::uint32_t umd_drive_state(IoState& io);
void register_umd(HleRegistrar& registrar);
std::uint32_t sceUmdRegisterUMDCallBack(Kernel& kernel, IoState& io, std::uint32_t uid);
std::uint32_t sceUmdUnRegisterUMDCallBack(Kernel& kernel, IoState& io, std::uint32_t uid);
std::uint32_t sceUmdCheckMedium(IoState& io);
std::uint32_t sceUmdWaitDriveStat(IoState& io, std::uint32_t awaited);
// The asynchronous calls; collect is sceIoWaitAsync, sceIoWaitAsyncCB and sceIoPollAsync.
void register_async_io(HleRegistrar& registrar);
std::uint32_t collect_async_result(IoState& io, std::uint32_t fd, GuestPtr<std::int64_t> result);
std::uint32_t sceIoOpenAsync(IoState& io, GuestPtr<char> path, std::uint32_t flags,
                             std::uint32_t mode);
std::uint32_t sceIoCloseAsync(Kernel& kernel, IoState& io, std::uint32_t fd);
std::uint32_t sceIoReadAsync(Kernel& kernel, IoState& io, std::uint32_t fd,
                             GuestPtr<std::uint8_t> buffer, std::uint32_t length);
std::uint32_t sceIoWriteAsync(Kernel& kernel, IoState& io, std::uint32_t fd,
                              GuestPtr<std::uint8_t> buffer, std::uint32_t length);
std::uint32_t sceIoLseekAsync(Kernel& kernel, IoState& io, std::uint32_t fd, std::int64_t offset,
                              std::uint32_t whence);
std::uint32_t sceIoLseek32Async(Kernel& kernel, IoState& io, std::uint32_t fd, std::int32_t offset,
                                std::uint32_t whence);
std::uint32_t sceIoGetAsyncStat(IoState& io, std::uint32_t fd, std::uint32_t poll,
                                GuestPtr<std::int64_t> result);
std::uint32_t sceIoSetAsyncCallback(Kernel& kernel, IoState& io, std::uint32_t fd,
                                    std::uint32_t callback, std::uint32_t argument);
std::uint32_t sceIoChangeAsyncPriority(IoState& io, std::uint32_t fd, std::uint32_t priority);
// Folders, status, the current directory and folder and file management.
void register_folder_io(HleRegistrar& registrar);

inline std::int64_t io_error(std::uint32_t code) { return static_cast<std::int32_t>(code); }

}  // namespace varnel
