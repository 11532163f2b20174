// Folder listings, file status, the current directory and folder and file management.
#include <array>
#include <cctype>
#include <chrono>
#include <cstddef>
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

// A folder entry is the 88-byte status record followed directly by 256 bytes of name, 344 bytes
// together.
constexpr std::uint32_t kStatSize = 88;
constexpr std::uint32_t kNameOffset = 88;
constexpr std::uint32_t kNameSize = 256;
// The code below writes records through raw byte offsets, so a changed guest struct has to stop
// the build here rather than shift fields unnoticed.
static_assert(sizeof(GuestStatRecord) == kStatSize);
static_assert(offsetof(GuestFolderEntry, name) == kNameOffset);
static_assert(sizeof(GuestFolderEntry) == kNameOffset + kNameSize);

// Stores the low byte first whatever the host's byte order: 0x1234 becomes 34 12. Bits above the
// lowest 16 are dropped.
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Fills 16 bytes: six 16-bit fields and a 32-bit zero. std::tm counts years from 1900 and months
// from 0, so tm_year 105 with tm_mon 0 is written as year 2005, month 1.
void write_guest_date_time(std::uint8_t* p, const std::tm& time) {
    put16(p + 0, static_cast<std::uint32_t>(time.tm_year + 1900));
    put16(p + 2, static_cast<std::uint32_t>(time.tm_mon + 1));
    put16(p + 4, static_cast<std::uint32_t>(time.tm_mday));
    put16(p + 6, static_cast<std::uint32_t>(time.tm_hour));
    put16(p + 8, static_cast<std::uint32_t>(time.tm_min));
    put16(p + 10, static_cast<std::uint32_t>(time.tm_sec));
    put32(p + 12, 0);
}

// Builds the record in a zeroed host array and copies it over in one go, so fields not set here
// reach the guest as 0. Callers check the guest address first.
void write_guest_stat(quorvex::GuestMemory& memory, std::uint32_t address, const GuestStat& stat) {
    std::array<std::uint8_t, kStatSize> record{};
    put32(&record[0], stat.mode);
    put32(&record[4], stat.attributes);
    put32(&record[8], static_cast<std::uint32_t>(stat.size));
    // The 64-bit size is split low word first. A size of -1, which host_stat uses when the size
    // cannot be read, fills both words with ones.
    put32(&record[12], static_cast<std::uint32_t>(static_cast<std::uint64_t>(stat.size) >> 32));
    // A status without a time, which includes each disc entry and the dot entries, shows the
    // moment of the call, so its dates differ from one call to the next.
    const std::time_t when = stat.time ? static_cast<std::time_t>(*stat.time) : std::time(nullptr);
    std::tm local{};
    localtime_r(&when, &local);
    // The same date goes into all three slots. Each takes 16 bytes, so the last one ends at 64,
    // where the sector number follows.
    for (std::uint32_t offset : {16u, 32u, 48u}) write_guest_date_time(&record[offset], local);
    put32(&record[64], stat.lba);
    memory.copy_in(address, record);
}

GuestStat disc_stat(bool folder, std::int64_t size, std::uint32_t lba) {
    return {folder ? 0x11FFu : 0x21FFu, folder ? 0x17u : 0x27u, size, lba, std::nullopt};
}

// A memory-stick file shows its host permission bits and dates, and only the archive
// attribute; a folder only the folder attribute.
std::optional<GuestStat> host_stat(const fs::path& path) {
    // The error_code forms are used throughout so that an unreadable host file gives an empty
    // result instead of an exception. fs::status follows links, so a link is described by its
    // target.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || status.type() == fs::file_type::not_found) return std::nullopt;
    GuestStat stat;
    const fs::file_time_type written = fs::last_write_time(path, error);
    // A date that cannot be read does not lose the entry; its time just stays unset.
    if (!error) {
        // The file clock's epoch is up to the library, so the time is converted to the system
        // clock before it is counted in whole seconds since 1970.
        stat.time = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::file_clock::to_sys(written).time_since_epoch())
                        .count();
    }
    // Folders return before the size query, which is meant for regular files.
    if (status.type() == fs::file_type::directory) {
        stat.mode = 0x11FF;
        stat.attributes = 0x10;
        return stat;
    }
    // Host permissions of octal 644 are 0x1A4, which makes the mode 0x21A4.
    stat.mode = 0x2000 | (static_cast<std::uint32_t>(status.permissions()) & 0777);
    stat.attributes = 0x20;
    const std::uintmax_t size = fs::file_size(path, error);
    stat.size = error ? -1 : static_cast<std::int64_t>(size);
    return stat;
}

bool is_host_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error) && !error;
}

bool is_disc_folder(IoState& io, const TranslatedPath& t) {
    if (!io.image) return false;
    // The root has an empty path and counts as a folder without being looked up in the image.
    if (t.path.empty()) return true;
    const auto entry = io.image->find(t.path);
    return entry && entry->is_directory;
}

}  // namespace

// Takes a snapshot: the whole listing, status included, is gathered here and sceIoDread only walks
// through it. Changes made to a host folder afterwards do not show until it is opened again.
std::uint32_t sceIoDopen(IoState& io, GuestPtr<char> path_text) {
    const std::optional<std::string> text = read_guest_path(path_text);
    if (!text) return kIoErrorIllegalAddress;
    const std::string& path = *text;
    const TranslatedPath t = translate_guest_path(io, path);
    if (wildcard_on_memory_stick(t)) return kIoErrorInvalid;
    OpenFile folder;
    folder.kind = kFolder;
    folder.path = path;
    if (host_folder_device(t.device) && is_host_folder(host_path(io, t))) {
        // A host folder lists its dot entries, the root too; the card shows none at its root.
        if (!t.path.empty() || t.device == IoDevice::host) {
            const GuestStat dot{0x11FF, 0x10, 0, 0, std::nullopt};
            folder.entries.push_back({".", dot});
            folder.entries.push_back({"..", dot});
        }
        // A folder that vanishes or cannot be read half way is "not found", not the end of
        // the run.
        std::error_code error;
        // A range-based for would throw when a step fails; the constructor and increment used here
        // report through error instead. After a failed step the loop ends, and the check below it
        // throws away what was gathered so far.
        fs::directory_iterator it(host_path(io, t), error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            const std::optional<GuestStat> stat = host_stat(it->path());
            // An entry that went away between being listed and being examined is left out.
            if (!stat) continue;
            folder.entries.push_back({install::path_to_utf8(it->path().filename()), *stat});
        }
        if (error) {
            std::cerr << "[io] dopen " << path << " -> " << error.message() << '\n';
            return kIoErrorNotFound;
        }
    } else if (t.device == IoDevice::disc && is_disc_folder(io, t)) {
        for (const std::string& name : io.image->list(t.path)) {
            // The image is searched by full path while list gives bare names: "B" in folder "A" is
            // looked up as "A/B", but as plain "B" at the root, without a leading slash.
            const auto entry = io.image->find(t.path.empty() ? name : t.path + "/" + name);
            if (!entry) continue;
            folder.entries.push_back(
                {name, disc_stat(entry->is_directory, entry->size, entry->lba)});
        }
    } else {
        std::cerr << "[io] dopen " << path << " -> not found\n";
        return kIoErrorNotFound;
    }
    // The descriptor is chosen only once the listing is complete, so a failed open leaves nothing
    // behind. Folders share io.files with ordinary files, which keeps their numbers apart.
    const std::uint32_t fd = free_descriptor(io);
    io.files.emplace(fd, std::move(folder));
    return fd;
}

// NULL is as illegal as an entry outside memory.
std::uint32_t sceIoDread(IoState& io, std::uint32_t fd, GuestPtr<GuestFolderEntry> entry_record) {
    auto it = io.files.find(fd);
    if (it == io.files.end() || it->second.kind != kFolder) return kIoErrorBadDescriptor;
    if (!entry_record.mapped()) return kIoErrorIllegalAddress;
    quorvex::GuestMemory& memory = entry_record.memory();
    const std::uint32_t record = entry_record.address();
    OpenFile& folder = it->second;
    // Each entry answers 1 and the end answers 0: a folder of two entries gives 1, 1, 0, and
    // further calls stay at 0 because next_entry no longer moves.
    if (folder.next_entry >= folder.entries.size()) {
        // The end of the listing leaves an empty name behind.
        memory.store8(record + kNameOffset, 0);
        return 0;
    }
    const FolderEntry& entry = folder.entries[folder.next_entry++];
    write_guest_stat(memory, record, entry.stat);
    // The array starts zeroed and is copied whole, so a short name also wipes what an earlier,
    // longer one left in the guest's record. Names over 256 bytes are cut.
    std::array<std::uint8_t, kNameSize> name{};
    std::memcpy(name.data(), entry.name.data(),
                std::min<std::size_t>(entry.name.size(), kNameSize));
    memory.copy_in(record + kNameOffset, name);
    if (trace_io_enabled()) {
        std::cerr << "[io] dread " << folder.path << " -> " << entry.name
                  << " lba=" << entry.stat.lba << " size=" << entry.stat.size << '\n';
    }
    return 1;
}

// NULL is as illegal as a record outside memory.
std::uint32_t sceIoGetstat(IoState& io, GuestPtr<char> path_text,
                           GuestPtr<GuestStatRecord> stat_record) {
    const std::optional<std::string> text = read_guest_path(path_text);
    if (!text || !stat_record.mapped()) return kIoErrorIllegalAddress;
    quorvex::GuestMemory& memory = stat_record.memory();
    const std::uint32_t record = stat_record.address();
    const std::string& path = *text;
    const TranslatedPath t = translate_guest_path(io, path);
    // Stays in place for a missing file, for a device that is none of those below and for a disc
    // path when no image is loaded.
    std::uint32_t answer = kIoErrorNotFound;
    if (wildcard_on_memory_stick(t)) {
        answer = kIoErrorInvalid;
    } else if (t.device == IoDevice::disc && io.image) {
        if (const auto entry = io.image->find(t.path)) {
            write_guest_stat(memory, record,
                             disc_stat(entry->is_directory, entry->size, entry->lba));
            answer = 0;
        }
    } else if (host_folder_device(t.device)) {
        if (const std::optional<GuestStat> stat = host_stat(host_path(io, t))) {
            write_guest_stat(memory, record, *stat);
            answer = 0;
        }
    }
    // A failed lookup is logged even when tracing is off.
    if (trace_io_enabled() || answer != 0) {
        std::cerr << "[io] getstat " << path << " -> " << hex32(answer) << '\n';
    }
    return answer;
}

// The console takes any folder, on any device, whether it exists or not; listing a missing one
// finds nothing, and ".." leads back out of it.
std::uint32_t sceIoChdir(IoState& io, GuestPtr<char> path_text) {
    const std::optional<std::string> text = read_guest_path(path_text);
    if (!text) return kIoErrorIllegalAddress;
    const std::string& path = *text;
    const TranslatedPath t = translate_guest_path(io, path);
    // The folder is stored under one name per device, whichever alias the guest used: "umd0:/X" is
    // kept as "disc0:/X" and "fatms0:/X" as "ms0:/X".
    std::string device = "disc0";
    if (t.device == IoDevice::memory_stick) {
        device = "ms0";
    } else if (t.device == IoDevice::host) {
        device = "host0";
    } else if (t.device == IoDevice::none) {
        // An unknown device keeps its own name, in lower case. A path without a colon was resolved
        // against the current folder, so the device comes from there. "host0" also ends up here
        // while no host root is set.
        const std::string& named =
            path.find(':') != std::string::npos ? path : io.current_directory;
        device = named.substr(0, named.find(':'));
        for (char& c : device) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // t.path has its dots resolved already: ".." from "disc0:/A/B" is stored as "disc0:/A", so the
    // text does not grow with repeated moves.
    io.current_directory = device + ":/" + t.path;
    if (trace_io_enabled()) {
        std::cerr << "[io] chdir " << path << " -> " << io.current_directory << '\n';
    }
    return 0;
}

namespace {

enum class Manage { mkdir, rmdir, remove };

struct ManageRow {
    Manage what;
    const char* name;
};
// manage() picks its row by the numeric value of the enumerator, so the rows have to stay in the
// order of Manage.
constexpr ManageRow kManage[] = {
    {Manage::mkdir, "sceIoMkdir"},
    {Manage::rmdir, "sceIoRmdir"},
    {Manage::remove, "sceIoRemove"},
};

// True only if something was really changed: create_directory answers false without an error for a
// folder that is already there, and remove does so when there was nothing to remove.
bool manage_host(Manage what, const fs::path& host) {
    std::error_code error;
    switch (what) {
    case Manage::mkdir: return fs::create_directory(host, error) && !error;
    case Manage::rmdir:
        // fs::remove deletes files as readily as empty folders, so the folder test is what keeps
        // this command away from files.
        return is_host_folder(host) && fs::is_empty(host, error) && !error &&
               fs::remove(host, error) && !error;
    case Manage::remove:
        // symlink_status does not follow links, so a link is not taken for a regular file and
        // stays where it is.
        return fs::is_regular_file(fs::symlink_status(host, error)) && !error &&
               fs::remove(host, error) && !error;
    }
    return false;
}

}  // namespace

template <Manage What>
std::uint32_t manage(IoState& io, GuestPtr<char> path_text) {
    const char* name = kManage[static_cast<int>(What)].name;
    log_once(std::string("io-unverified:") + name,
             std::string("[io] ") + name + " (UNVERIFIED: no game traced yet)");
    const std::optional<std::string> text = read_guest_path(path_text);
    if (!text) return kIoErrorIllegalAddress;
    const std::string& path = *text;
    const TranslatedPath t = translate_guest_path(io, path);
    if (t.device == IoDevice::disc) return kIoErrorReadOnly;
    if (t.device == IoDevice::none) return kIoErrorNoDevice;
    if (wildcard_on_memory_stick(t)) return kIoErrorInvalid;
    // Whatever goes wrong on the host, an existing folder in the case of mkdir included, reaches
    // the guest as the one answer kIoErrorNotFound.
    const bool ok = manage_host(What, host_path(io, t));
    if (trace_io_enabled()) {
        std::cerr << "[io] " << name << ' ' << path << (ok ? " ok" : " failed") << '\n';
    }
    return ok ? 0 : kIoErrorNotFound;
}

// The target names only the new file name: the entry stays in the source's folder, so a target
// in another folder is renamed beside the source, and a name that is there already is refused.
std::uint32_t sceIoRename(IoState& io, GuestPtr<char> from_path, GuestPtr<char> to_path) {
    const std::optional<std::string> from_text = read_guest_path(from_path);
    const std::optional<std::string> to_text = read_guest_path(to_path);
    if (!from_text || !to_text) return kIoErrorIllegalAddress;
    const TranslatedPath from = translate_guest_path(io, *from_text);
    TranslatedPath to = translate_guest_path(io, *to_text);
    if (wildcard_on_memory_stick(from)) return kIoErrorInvalid;
    if (from.device == IoDevice::memory_stick && to.path.find_first_of("*?") != std::string::npos)
        return kIoErrorInvalid;
    // Covers an unknown source device as well as the disc.
    if (!host_folder_device(from.device)) return kIoErrorReadOnly;
    if (to.device != from.device) return kIoErrorOtherDevice;
    const fs::path source = host_path(io, from);
    std::error_code error;
    // An empty path is the device's root, which cannot be renamed. A link whose target is missing
    // still counts as present, since it is examined without following it.
    if (from.path.empty() || fs::symlink_status(source, error).type() == fs::file_type::not_found)
        return kIoErrorNotFound;
    // Only the last part of the target is used: "ms0:/A/x.bin" renamed to "ms0:/B/y.bin" becomes
    // "A/y.bin" on the card.
    const fs::path target = source.parent_path() / fs::path(to.path).filename();
    // fs::rename would replace an existing file silently, so a taken name has to be caught before
    // it. A rename to the source's own name is refused by this too.
    if (to.path.empty() || fs::symlink_status(target, error).type() != fs::file_type::not_found)
        return kIoErrorExists;
    fs::rename(source, target, error);
    if (trace_io_enabled() || error) {
        std::cerr << "[io] rename " << *from_text << " -> " << *to_text << ' '
                  << (error ? error.message() : "ok") << '\n';
    }
    return error ? kIoErrorNotFound : 0;
}

std::uint32_t sceIoMkdir(IoState& io, GuestPtr<char> path) {
    return manage<Manage::mkdir>(io, path);
}
std::uint32_t sceIoRmdir(IoState& io, GuestPtr<char> path) {
    return manage<Manage::rmdir>(io, path);
}
std::uint32_t sceIoRemove(IoState& io, GuestPtr<char> path) {
    return manage<Manage::remove>(io, path);
}

namespace {

// Making, removing and renaming on the memory stick wait for the card, whether they succeed or
// not; the first path names the card.
template <auto Call, typename... More>
HleAnswer waiting_on_memory_stick(IoState& io, GuestPtr<char> path, More... more) {
    // The call runs first and the path is read again afterwards just to learn the device. A path
    // that cannot be read has already produced an error answer and leaves waits unset.
    HleAnswer answer{Call(io, path, more...), {}, false};
    if (const std::optional<std::string> text = read_guest_path(path)) {
        answer.waits = translate_guest_path(io, *text).device == IoDevice::memory_stick;
    }
    return answer;
}

}  // namespace

void register_folder_io(HleRegistrar& registrar) {
    registrar.add<&sceIoChdir>("IoFileMgrForUser", "sceIoChdir");
    registrar.add<&sceIoGetstat>("IoFileMgrForUser", "sceIoGetstat");
    registrar.add<&sceIoDopen>("IoFileMgrForUser", "sceIoDopen");
    registrar.add<&sceIoDread>("IoFileMgrForUser", "sceIoDread");
    // Folder descriptors live in the same table as files, so the plain close serves them; it does
    // not wait, unlike the one register_io binds for files.
    registrar.add<&sceIoClose>("IoFileMgrForUser", "sceIoDclose");
    registrar.add<&waiting_on_memory_stick<&sceIoMkdir>>("IoFileMgrForUser", "sceIoMkdir");
    registrar.add<&waiting_on_memory_stick<&sceIoRmdir>>("IoFileMgrForUser", "sceIoRmdir");
    registrar.add<&waiting_on_memory_stick<&sceIoRemove>>("IoFileMgrForUser", "sceIoRemove");
    // Rename takes a second path, which has to be spelled out as the extra parameter type because
    // the binder is given the function's address and nothing is deduced from a call.
    registrar.add<&waiting_on_memory_stick<&sceIoRename, GuestPtr<char>>>("IoFileMgrForUser",
                                                                          "sceIoRename");
}

}  // namespace varnel
