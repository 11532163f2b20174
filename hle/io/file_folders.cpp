// Folder listings, file status, the current directory and folder and file management.
#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "hle/io/io_state.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_helpers.h"
#include "runtime/base/error.h"
#include "settings/data_folder.h"

namespace varnel {

namespace {

namespace fs = std::filesystem;
using quorvex::hex32;

constexpr std::uint32_t kPathLimit = 256;
constexpr std::uint32_t kStatSize = 88;
constexpr std::uint32_t kNameOffset = 88;
constexpr std::uint32_t kNameSize = 256;

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void write_guest_date_time(std::uint8_t* p, const std::tm& time) {
    put16(p + 0, static_cast<std::uint32_t>(time.tm_year + 1900));
    put16(p + 2, static_cast<std::uint32_t>(time.tm_mon + 1));
    put16(p + 4, static_cast<std::uint32_t>(time.tm_mday));
    put16(p + 6, static_cast<std::uint32_t>(time.tm_hour));
    put16(p + 8, static_cast<std::uint32_t>(time.tm_min));
    put16(p + 10, static_cast<std::uint32_t>(time.tm_sec));
    put32(p + 12, 0);
}

void write_guest_stat(quorvex::GuestMemory& memory, std::uint32_t address, bool folder,
                      std::int64_t size, std::uint32_t lba) {
    std::array<std::uint8_t, kStatSize> record{};
    put32(&record[0], folder ? 0x11FF : 0x21FF);
    put32(&record[4], folder ? 0x17 : 0x27);
    put32(&record[8], static_cast<std::uint32_t>(size));
    put32(&record[12], static_cast<std::uint32_t>(static_cast<std::uint64_t>(size) >> 32));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    for (std::uint32_t offset : {16u, 32u, 48u}) write_guest_date_time(&record[offset], local);
    put32(&record[64], lba);
    memory.copy_in(address, record);
}

std::int64_t host_file_size(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

bool is_host_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error) && !error;
}

bool is_disc_folder(IoState& io, const TranslatedPath& t) {
    if (!io.image) return false;
    if (t.path.empty()) return true;
    const auto entry = io.image->find(t.path);
    return entry && entry->is_directory;
}

}  // namespace

std::uint32_t sceIoDopen(IoState& io, quorvex::GuestMemory& memory, std::uint32_t path_address) {
    const std::string path = read_cstring(memory, path_address, kPathLimit);
    const TranslatedPath t = translate_guest_path(io, path);
    OpenFile folder;
    folder.kind = kFolder;
    folder.path = path;
    if (t.device == IoDevice::memory_stick && is_host_folder(memory_stick_host_path(io, t.path))) {
        if (!t.path.empty()) {
            folder.entries.push_back({".", true, 0, 0});
            folder.entries.push_back({"..", true, 0, 0});
        }
        // A folder that vanishes or cannot be read half way is "not found", not the end of
        // the run.
        std::error_code error;
        fs::directory_iterator it(memory_stick_host_path(io, t.path), error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            const bool directory = it->is_directory(error);
            folder.entries.push_back({install::path_to_utf8(it->path().filename()), directory,
                                      directory ? 0 : host_file_size(it->path()), 0});
        }
        if (error) {
            std::cerr << "[io] dopen " << path << " -> " << error.message() << '\n';
            return kIoErrorNotFound;
        }
    } else if (t.device == IoDevice::disc && is_disc_folder(io, t)) {
        for (const std::string& name : io.image->list(t.path)) {
            const auto entry = io.image->find(t.path.empty() ? name : t.path + "/" + name);
            if (!entry) continue;
            folder.entries.push_back({name, entry->is_directory, entry->size, entry->lba});
        }
    } else {
        std::cerr << "[io] dopen " << path << " -> not found\n";
        return kIoErrorNotFound;
    }
    const auto fd = static_cast<std::uint32_t>(io.next_fd++);
    io.files.emplace(fd, std::move(folder));
    return fd;
}

std::uint32_t sceIoDread(IoState& io, quorvex::GuestMemory& memory, std::uint32_t fd,
                         std::uint32_t record) {
    auto it = io.files.find(fd);
    if (it == io.files.end() || it->second.kind != kFolder) return kIoErrorBadDescriptor;
    OpenFile& folder = it->second;
    if (folder.next_entry >= folder.entries.size()) return 0;
    const FolderEntry& entry = folder.entries[folder.next_entry++];
    write_guest_stat(memory, record, entry.is_directory, entry.size, entry.lba);
    std::array<std::uint8_t, kNameSize> name{};
    std::memcpy(name.data(), entry.name.data(),
                std::min<std::size_t>(entry.name.size(), kNameSize));
    memory.copy_in(record + kNameOffset, name);
    if (trace_io_enabled()) {
        std::cerr << "[io] dread " << folder.path << " -> " << entry.name << " lba=" << entry.lba
                  << " size=" << entry.size << '\n';
    }
    return 1;
}

std::uint32_t sceIoGetstat(IoState& io, quorvex::GuestMemory& memory, std::uint32_t path_address,
                           std::uint32_t record) {
    const std::string path = read_cstring(memory, path_address, kPathLimit);
    const TranslatedPath t = translate_guest_path(io, path);
    std::uint32_t answer = kIoErrorNotFound;
    if (t.device == IoDevice::disc && io.image) {
        if (const auto entry = io.image->find(t.path)) {
            write_guest_stat(memory, record, entry->is_directory, entry->size, entry->lba);
            answer = 0;
        }
    } else if (t.device == IoDevice::memory_stick) {
        const fs::path host = memory_stick_host_path(io, t.path);
        std::error_code error;
        const fs::file_status status = fs::status(host, error);
        if (!error && status.type() != fs::file_type::not_found) {
            const bool folder = status.type() == fs::file_type::directory;
            write_guest_stat(memory, record, folder, folder ? 0 : host_file_size(host), 0);
            answer = 0;
        }
    }
    if (trace_io_enabled() || answer != 0) {
        std::cerr << "[io] getstat " << path << " -> " << hex32(answer) << '\n';
    }
    return answer;
}

std::uint32_t sceIoChdir(IoState& io, quorvex::GuestMemory& memory, std::uint32_t path_address) {
    const std::string path = read_cstring(memory, path_address, kPathLimit);
    const TranslatedPath t = translate_guest_path(io, path);
    std::uint32_t answer = kIoErrorNotFound;
    if (t.device == IoDevice::none) {
        answer = kIoErrorNoDevice;
    } else if (t.device == IoDevice::memory_stick) {
        if (is_host_folder(memory_stick_host_path(io, t.path))) answer = 0;
    } else if (t.path.empty() || is_disc_folder(io, t)) {
        answer = 0;
    }
    if (answer == 0) {
        io.current_directory =
            std::string(t.device == IoDevice::disc ? "disc0:" : "ms0:") + "/" + t.path;
    }
    if (trace_io_enabled()) {
        std::cerr << "[io] chdir " << path << " -> " << hex32(answer) << '\n';
    }
    return answer;
}

namespace {

enum class Manage { mkdir, rmdir, remove };

struct ManageRow {
    Manage what;
    const char* name;
};
constexpr ManageRow kManage[] = {
    {Manage::mkdir, "sceIoMkdir"},
    {Manage::rmdir, "sceIoRmdir"},
    {Manage::remove, "sceIoRemove"},
};

bool manage_host(Manage what, const fs::path& host) {
    std::error_code error;
    switch (what) {
    case Manage::mkdir: return fs::create_directory(host, error) && !error;
    case Manage::rmdir:
        return is_host_folder(host) && fs::is_empty(host, error) && !error &&
               fs::remove(host, error) && !error;
    case Manage::remove:
        return fs::is_regular_file(fs::symlink_status(host, error)) && !error &&
               fs::remove(host, error) && !error;
    }
    return false;
}

}  // namespace

template <Manage What>
std::uint32_t manage(IoState& io, quorvex::GuestMemory& memory, std::uint32_t path_address) {
    const char* name = kManage[static_cast<int>(What)].name;
    log_once(std::string("io-unverified:") + name,
             std::string("[io] ") + name + " (UNVERIFIED: no game traced yet)");
    const std::string path = read_cstring(memory, path_address, kPathLimit);
    const TranslatedPath t = translate_guest_path(io, path);
    if (t.device == IoDevice::disc) return kIoErrorReadOnly;
    if (t.device == IoDevice::none) return kIoErrorNoDevice;
    const bool ok = manage_host(What, memory_stick_host_path(io, t.path));
    if (trace_io_enabled()) {
        std::cerr << "[io] " << name << ' ' << path << (ok ? " ok" : " failed") << '\n';
    }
    return ok ? 0 : kIoErrorNotFound;
}

std::uint32_t sceIoRename(IoState& io, quorvex::GuestMemory& memory, std::uint32_t from_address,
                          std::uint32_t to_address) {
    const TranslatedPath from =
        translate_guest_path(io, read_cstring(memory, from_address, kPathLimit));
    const TranslatedPath to =
        translate_guest_path(io, read_cstring(memory, to_address, kPathLimit));
    if (from.device != IoDevice::memory_stick || to.device != IoDevice::memory_stick) {
        return kIoErrorReadOnly;
    }
    std::error_code error;
    fs::rename(memory_stick_host_path(io, from.path), memory_stick_host_path(io, to.path), error);
    return error ? kIoErrorNotFound : 0;
}

std::uint32_t sceIoMkdir(IoState& io, quorvex::GuestMemory& memory, std::uint32_t path) {
    return manage<Manage::mkdir>(io, memory, path);
}
std::uint32_t sceIoRmdir(IoState& io, quorvex::GuestMemory& memory, std::uint32_t path) {
    return manage<Manage::rmdir>(io, memory, path);
}
std::uint32_t sceIoRemove(IoState& io, quorvex::GuestMemory& memory, std::uint32_t path) {
    return manage<Manage::remove>(io, memory, path);
}

void register_folder_io(HleRegistrar& registrar) {
    registrar.add<&sceIoChdir>("IoFileMgrForUser", "sceIoChdir");
    registrar.add<&sceIoGetstat>("IoFileMgrForUser", "sceIoGetstat");
    registrar.add<&sceIoDopen>("IoFileMgrForUser", "sceIoDopen");
    registrar.add<&sceIoDread>("IoFileMgrForUser", "sceIoDread");
    registrar.add<&sceIoClose>("IoFileMgrForUser", "sceIoDclose");
    registrar.add<&sceIoMkdir>("IoFileMgrForUser", "sceIoMkdir");
    registrar.add<&sceIoRmdir>("IoFileMgrForUser", "sceIoRmdir");
    registrar.add<&sceIoRemove>("IoFileMgrForUser", "sceIoRemove");
    registrar.add<&sceIoRename>("IoFileMgrForUser", "sceIoRename");
}

}  // namespace varnel
