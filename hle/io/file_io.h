#pragma once
// The guest's file system: the disc (the run's disc image), the memory stick (a host folder) and,
// for a run without a disc image, the executable's folder (host0:);
// the open-file table, and the host-side readers other services use.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "hle/kernel/hle_registrar.h"

namespace varnel {

namespace hle_extension {
class FileFilter;
}
struct IoState;

// Opens the disc image (when the path is not empty) and registers the file services. A run
// without a disc image that names its executable serves the executable's folder as host0:/ and
// starts there.
void register_io(HleRegistrar& registrar, const std::string& disc_image_path,
                 const std::string& memory_stick_root,
                 const std::filesystem::path& executable = {});
// The guest path of the executable, the program's argv[0]: the game's own file on the disc, or
// the executable in host0:/ for a run without a disc image.
std::string boot_module_path(const std::string& disc_image_path,
                             const std::filesystem::path& executable);

// Reads part of a guest-visible file by guest path: the byte count, or the negative console
// error of the open.
std::int64_t read_guest_file(IoState& io, const std::string& path, std::uint64_t offset,
                             std::uint8_t* destination, std::uint64_t length);
// Reads an open descriptor at a byte offset from the file's start, past any filter and without
// moving its position; 0 when nothing can be read.
std::uint64_t read_open_file(IoState& io, std::uint32_t fd, std::uint64_t offset,
                             std::uint8_t* destination, std::uint64_t length);
// Attaches a read filter to an open file, or removes it when filter is empty.
bool set_open_file_filter(IoState& io, std::uint32_t fd,
                          std::shared_ptr<hle_extension::FileFilter> filter);

}  // namespace varnel
