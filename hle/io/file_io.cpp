/*
 * Opens, reads, writes, seeks and closes guest files, each descriptor standing for a range of the
 * disc image, a host file stream or a terminal. translate_guest_path turns a guest path into a
 * device and a cleaned relative path, open_guest_file makes an OpenFile in IoState::files from it,
 * and the descriptor functions work on that entry's position and size. The sceIo functions wrap
 * these for the guest and decide whether the calling thread waits. read_guest_file and
 * read_open_file serve host code without moving a guest's position. register_io supplies the
 * image, the roots and the starting folder that path lookups depend on.
 */
#include "hle/io/file_io.h"

#include <algorithm>
#include <iostream>
#include <system_error>
#include <vector>

#include "hle/io/file_filter.h"
#include "hle/io/io_state.h"
#include "hle/kernel/fast_loading.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/load_trace.h"
#include "platform/numbers.h"
#include "profile/env.h"
#include "profile/game_profile.h"
#include "runtime/base/error.h"
#include "settings/data_folder.h"

namespace varnel {

namespace {

namespace fs = std::filesystem;
using quorvex::hex32;

// Bytes in a disc sector. A descriptor in sector mode counts its size, position and transfer
// lengths in this unit instead of bytes.
constexpr std::uint64_t kSector = 2048;
// Longer paths are cut at this many characters, not refused.
constexpr std::uint32_t kPathLimit = 256;
constexpr std::uint32_t kOpenAppend = 0x0100;
constexpr std::uint32_t kOpenCreate = 0x0200;
constexpr std::uint32_t kOpenTruncate = 0x0400;
// Host buffers for guest transfers never grow past this; longer transfers go in pieces.
constexpr std::uint64_t kTransferChunk = 256 * 1024;

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 names pass through
// untouched.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

struct DeviceName {
    const char* name;
    IoDevice device;
};
// Names are compared after lowering the guest's text, so new rows must be in lower case. A name
// that matches no row leaves the translated path's device at its default.
constexpr DeviceName kDevices[] = {
    {"disc0", IoDevice::disc},  {"umd0", IoDevice::disc},        {"umd1", IoDevice::disc},
    {"isofs0", IoDevice::disc}, {"ms0", IoDevice::memory_stick}, {"fatms0", IoDevice::memory_stick},
    {"host0", IoDevice::host},
};

// The terminal devices take every open, whatever follows the colon.
bool terminal_device(const std::string& path) {
    const std::size_t colon = path.find(':');
    if (colon == std::string::npos) return false;
    const std::string device = lower(path.substr(0, colon));
    // Exactly "tty" and one digit: "TTY0:" and "tty5:abc" match, while "tty10:" does not, nor does
    // "tty0" without a colon.
    return device.size() == 4 && device.rfind("tty", 0) == 0 && device[3] >= '0' &&
           device[3] <= '9';
}

void print_guest_output(quorvex::GuestMemory& memory, std::uint32_t buffer, std::uint32_t length) {
    std::string text;
    text.resize(length);
    for (std::uint32_t i = 0; i < length; ++i) {
        text[i] = static_cast<char>(memory.load8(buffer + i));
    }
    std::cerr << "[guest] " << text << std::flush;
}

// Null when the descriptor is not open. The pointer leads into io.files, so it must not be used
// once that descriptor has been closed.
OpenFile* open_file(IoState& io, std::uint32_t fd) {
    auto it = io.files.find(fd);
    return it == io.files.end() ? nullptr : &it->second;
}

// The amount is in bytes, also for sector-mode descriptors. Whatever is not a memory-stick file
// counts as a disc read.
void note_read(Kernel& k, const OpenFile& file, std::uint64_t bytes) {
    if (file.kind == kMemoryStickFile) {
        load_trace::note_memory_stick_read(k, bytes);
    } else {
        load_trace::note_disc_read(k, bytes);
        fast_loading::note_disc_read(k);
    }
}

// Reads at a byte offset of a memory-stick file; clears the stream's error state around it.
std::uint64_t read_stream(std::fstream& stream, std::uint64_t offset, std::uint8_t* destination,
                          std::uint64_t length) {
    // A read that met the end of the file leaves the stream in a failed state, in which the seek
    // and the read would do nothing. The second clear does the same service for the next user of
    // the stream, such as a write.
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(offset));
    stream.read(reinterpret_cast<char*>(destination), static_cast<std::streamsize>(length));
    const auto got = static_cast<std::uint64_t>(std::max<std::streamsize>(stream.gcount(), 0));
    stream.clear();
    return got;
}

// The reading path for a descriptor with a filter: position and size both count filtered bytes
// here, and the filter is the one to fetch the data.
std::int64_t read_filtered(Kernel& k, quorvex::GuestMemory& memory, std::uint32_t fd,
                           OpenFile& file, std::uint32_t buffer, std::uint32_t length) {
    const std::uint64_t remaining = file.size > file.position ? file.size - file.position : 0;
    const std::uint64_t n = std::min<std::uint64_t>(remaining, length);
    std::vector<std::uint8_t> bytes(n);
    std::uint64_t got = 0;
    // The filter's count is capped at what was asked for, so the span built from it stays within
    // the host buffer.
    if (n > 0) got = std::min(n, file.filter->read(file.position, bytes.data(), n));
    if (!memory.contains(buffer, got)) return io_error(kIoErrorIllegalAddress);
    memory.copy_in(buffer, std::span(bytes.data(), got));
    note_read(k, file, got);
    if (trace_io_enabled()) {
        std::cerr << "[io] read fd=" << fd << ' ' << file.path
                  << " filtered offset=" << file.position << " got=" << got << " bytes -> "
                  << hex32(buffer) << '\n';
    }
    // Moved last, so a read refused because of its buffer leaves the position where it was.
    file.position += got;
    return static_cast<std::int64_t>(got);
}

// Whether a descriptor names a file on one of the devices, whose driver the caller waits for.
bool device_file(IoState& io, std::uint32_t fd) {
    const OpenFile* file = open_file(io, fd);
    return file != nullptr && (file->kind == kDiscFile || file->kind == kMemoryStickFile);
}

// The calls below wait on the console for the device even though the host answers at once, so
// the other ready threads run meanwhile.
void sceIoOpen(Kernel& k, quorvex::AllegrexContext& context, IoState& io, GuestPtr<char> path_text,
               std::uint32_t flags, std::uint32_t /*mode*/) {
    const std::optional<std::string> text = read_guest_path(path_text);
    if (!text) return k.finish(context, kIoErrorIllegalAddress);
    const std::string& path = *text;
    const std::int64_t result = open_guest_file(io, path, flags);
    // Failed opens are logged even when tracing is off.
    if (trace_io_enabled() || result < 0) {
        std::cerr << "[io] open " << path << " flags=" << hex32(flags) << " -> "
                  << hex32(static_cast<std::uint32_t>(result)) << '\n';
    }
    const auto answer = static_cast<std::uint32_t>(result);
    // A terminal is no device driver to wait for.
    if (answer == kIoErrorNoDevice || terminal_device(path)) return k.finish(context, answer);
    // A failure on an existing device, such as a missing file, waits just like a success.
    k.finish_after_wait(context, answer);
}

void sceIoCloseFile(Kernel& k, quorvex::AllegrexContext& context, IoState& io, std::uint32_t fd) {
    // Has to be asked before the close, because afterwards the descriptor is gone and its kind
    // with it.
    const bool waits = device_file(io, fd);
    const std::uint32_t answer = sceIoClose(io, fd);
    if (!waits) return k.finish(context, answer);
    k.finish_after_wait(context, answer);
}

}  // namespace

// Erasing the entry destroys the OpenFile and with it any host stream, which closes the host file.
std::uint32_t sceIoClose(IoState& io, std::uint32_t fd) {
    return io.files.erase(fd) ? 0 : kIoErrorBadDescriptor;
}

namespace {

void sceIoRead(Kernel& k, quorvex::AllegrexContext& context, IoState& io, std::uint32_t fd,
               GuestPtr<std::uint8_t> buffer, std::uint32_t length) {
    // Decided by the kind of descriptor and not by the outcome, so a refused read of a device file
    // waits too.
    const bool waits = device_file(io, fd);
    const auto answer = static_cast<std::uint32_t>(
        read_descriptor(k, io, buffer.memory(), fd, buffer.address(), length));
    if (!waits) return k.finish(context, answer);
    k.finish_after_wait(context, answer);
}

// Writes to the terminal descriptors go to no device and do not wait.
void sceIoWrite(Kernel& k, quorvex::AllegrexContext& context, IoState& io, std::uint32_t fd,
                GuestPtr<std::uint8_t> buffer, std::uint32_t length) {
    // Descriptors 1 and 2 have no entry in io.files, since free_descriptor starts at 5, and so
    // count as no device here.
    const bool waits = device_file(io, fd);
    const auto answer = static_cast<std::uint32_t>(
        write_descriptor(io, buffer.memory(), fd, buffer.address(), length));
    if (!waits) return k.finish(context, answer);
    k.finish_after_wait(context, answer);
}

std::int64_t sceIoLseek(IoState& io, std::uint32_t fd, std::int64_t offset, std::uint32_t whence) {
    return seek_descriptor(io, fd, offset, whence);
}

std::uint32_t sceIoLseek32(IoState& io, std::uint32_t fd, std::int32_t offset,
                           std::uint32_t whence) {
    // Keeps the low 32 bits: a position of 0x100000010 is reported as 0x10, although the
    // descriptor really stands at the full position.
    return static_cast<std::uint32_t>(seek_descriptor(io, fd, offset, whence));
}

}  // namespace

IoState& io_state(Kernel& kernel) { return kernel.parts().get<IoState>(); }

std::uint32_t free_descriptor(const IoState& io) {
    // 0 to 2 are the standard streams; the console's own start-up holds 3 and 4.
    std::uint32_t fd = 5;
    // Relies on io.files being walked in ascending order: with 5, 6 and 8 taken, fd climbs to 7
    // and the loop stops at 8. The lowest free number is therefore used again after a close.
    for (const auto& [taken, file] : io.files) {
        if (taken > fd) break;
        if (taken == fd) ++fd;
    }
    return fd;
}

std::optional<std::string> read_guest_path(const quorvex::GuestMemory& memory,
                                           std::uint32_t address) {
    return read_guest_name(memory, address, kPathLimit);
}

std::optional<std::string> read_guest_name(const quorvex::GuestMemory& memory,
                                           std::uint32_t address, std::uint32_t limit) {
    std::string text;
    // A name that runs into unmapped memory before its end is as illegal as one that starts
    // there; one that fills its limit is cut there.
    for (std::uint32_t i = 0; i < limit; ++i) {
        // Each byte is checked before it is loaded, so a name ending just before unmapped memory
        // is still accepted.
        if (!memory.contains(address + i, 1)) return std::nullopt;
        const auto c = static_cast<char>(memory.load8(address + i));
        if (c == '\0') break;
        text += c;
    }
    return text;
}

std::optional<std::string> read_guest_path(GuestPtr<char> path) {
    return read_guest_path(path.memory(), path.address());
}

bool trace_io_enabled() {
    static const bool enabled = env("TRACE_IO").has_value();  // read once, then immutable
    return enabled;
}

TranslatedPath translate_guest_path(const IoState& io, const std::string& original) {
    // With the current folder "disc0:/PSP_GAME/USRDIR", the text "..\a/./b.bin" is first joined to
    // it and then reduced to the disc path "PSP_GAME/a/b.bin". The result has no leading slash and
    // no empty, "." or ".." parts.
    std::string text = original;
    const std::string& cwd = io.current_directory;
    // A path without a device, also one that starts with '/', goes on from the current folder.
    if (text.find(':') == std::string::npos && !cwd.empty()) text = cwd + "/" + text;
    const std::size_t colon = text.find(':');
    // There can still be no colon if the current folder is empty or names no device; the disc is
    // assumed then.
    const std::string device = colon == std::string::npos ? "disc0" : lower(text.substr(0, colon));
    TranslatedPath result;
    for (const DeviceName& entry : kDevices) {
        if (device == entry.name) result.device = entry.device;
    }
    // host0 exists only while a host root is set, which register_io does when a program is started
    // from a host file without a disc image.
    if (result.device == IoDevice::host && io.host_root.empty()) result.device = IoDevice::none;
    std::string rest = colon == std::string::npos ? text : text.substr(colon + 1);
    // Done before the split, so that ".." between backslashes is recognised as a step up as well.
    std::replace(rest.begin(), rest.end(), '\\', '/');
    std::vector<std::string> parts;
    std::size_t begin = 0;
    // The comparison includes the end position so that the text after the last slash is handled;
    // an empty piece found there is ignored.
    while (begin <= rest.size()) {
        std::size_t end = rest.find('/', begin);
        if (end == std::string::npos) end = rest.size();
        const std::string piece = rest.substr(begin, end - begin);
        if (piece == "..") {
            // A step up from the top is ignored: "../../a" gives "a". host_path appends the result
            // to a host folder and depends on no ".." being left in it.
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        begin = end + 1;
    }
    for (const std::string& part : parts) {
        if (!result.path.empty()) result.path += '/';
        result.path += part;
    }
    return result;
}

// The argument must be relative: joining an absolute path with this operator would discard the
// root.
fs::path memory_stick_host_path(const IoState& io, const std::string& relative) {
    return io.memory_stick_root / fs::path(relative);
}

bool host_folder_device(IoDevice device) {
    return device == IoDevice::memory_stick || device == IoDevice::host;
}

bool wildcard_on_memory_stick(const TranslatedPath& path) {
    return path.device == IoDevice::memory_stick &&
           path.path.find_first_of("*?") != std::string::npos;
}

// Meant for devices that pass host_folder_device: anything other than host0 is placed under the
// memory stick's root.
fs::path host_path(const IoState& io, const TranslatedPath& path) {
    return (path.device == IoDevice::host ? io.host_root : io.memory_stick_root) /
           fs::path(path.path);
}

// Decimal, or hexadecimal after "0x"; the whole text.
std::optional<std::uint64_t> parse_unsigned(const std::string& text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        constexpr platform::NumberSyntax hex{.base = platform::NumberBase::hexadecimal};
        return platform::parse_unsigned(std::string_view(text).substr(2), hex);
    }
    return platform::parse_unsigned(text);
}

// Reads a path that gives a sector and a byte count directly: "sce_lbn0x10_size0x800" yields
// sector 16 and 2048 bytes. Any other text gives nothing, and the caller then looks it up as an
// ordinary name.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_raw_sector_path(
    const std::string& relative) {
    const std::string text = lower(relative);
    if (text.find("sce_lbn") != 0) return std::nullopt;
    const std::size_t size_at = text.find("_size");
    // 7 is the length of "sce_lbn" and 5 that of "_size"; the two numbers are the text between
    // them and the text after.
    if (size_at == std::string::npos || size_at < 7) return std::nullopt;
    const auto sector = parse_unsigned(text.substr(7, size_at - 7));
    const auto bytes = parse_unsigned(text.substr(size_at + 5));
    if (!sector || !bytes) return std::nullopt;
    return std::pair{*sector, *bytes};
}

// Returns the new descriptor or a negative error. The entry is added to io.files as the last step,
// so a failed open uses up no descriptor.
std::int64_t open_guest_file(IoState& io, const std::string& text, std::uint32_t flags) {
    OpenFile file;
    file.flags = flags;
    // Tested on the text as given, before translation: the terminal names are not in kDevices and
    // would come back as having no device.
    if (terminal_device(text)) {
        file.kind = kTerminal;
        file.path = text;
        const std::uint32_t fd = free_descriptor(io);
        io.files.emplace(fd, std::move(file));
        return fd;
    }
    const TranslatedPath translated = translate_guest_path(io, text);
    if (translated.device == IoDevice::none) return io_error(kIoErrorNoDevice);
    // Write flags are not refused for the disc; the open succeeds and write_descriptor turns the
    // write down by the file's kind.
    if (translated.device == IoDevice::disc) {
        if (!io.image) return io_error(kIoErrorNoDevice);
        // The bare device name opens the whole disc, with its size in sectors.
        if (translated.path.empty()) {
            file.sector_mode = true;
            file.size = io.image->size_bytes() / kSector;
        } else if (auto raw = parse_raw_sector_path(translated.path)) {
            // Bypasses the disc's directory: sector 16 starts at byte 32768 of the image, and the
            // size is taken from the path as it stands.
            file.start = raw->first * kSector;
            file.size = raw->second;
        } else {
            const auto entry = io.image->find(translated.path);
            if (!entry) return io_error(kIoErrorNotFound);
            // A disc folder opened this way has no listing, so reads are refused and sceIoDread
            // reports the end at once.
            file.kind = entry->is_directory ? kFolder : kDiscFile;
            file.start = std::uint64_t(entry->lba) * kSector;
            file.size = entry->size;
        }
    } else {
        if (wildcard_on_memory_stick(translated)) return io_error(kIoErrorInvalid);
        const fs::path host = host_path(io, translated);
        std::error_code error;
        const bool exists =
            fs::symlink_status(host, error).type() != fs::file_type::not_found && !error;
        if (!exists && !(flags & kOpenCreate)) return io_error(kIoErrorNotFound);
        auto stream = std::make_unique<std::fstream>();
        // A file is made only in a folder that is there: the folder is not made for it.
        if (flags & kOpenWrite) {
            std::ios::openmode mode = std::ios::in | std::ios::out | std::ios::binary;
            // A missing file counts as one to empty because opening a stream for both reading and
            // writing creates nothing by itself; the truncate mode does. An existing file keeps
            // its contents unless the guest asked to truncate it.
            const bool empty_it = !exists || (flags & kOpenTruncate);
            if (flags & kOpenAppend) {
                // The streams take no "truncate" together with "append": empty it first.
                if (empty_it) std::ofstream(host, std::ios::binary | std::ios::trunc).close();
                mode |= std::ios::app;
            } else if (empty_it) {
                mode |= std::ios::trunc;
            }
            stream->open(host, mode);
        } else {
            // Creates nothing, so a missing file opened with the create flag but without the write
            // flag fails below and is reported as not found.
            stream->open(host, std::ios::in | std::ios::binary);
        }
        // Some hosts let a folder be opened as a stream for reading, so folders are turned away
        // explicitly.
        if (!stream->is_open() || fs::is_directory(host, error)) return io_error(kIoErrorNotFound);
        file.kind = kMemoryStickFile;
        file.stream = std::move(stream);
        const fs::file_status status = fs::status(host, error);
        if (error || status.type() == fs::file_type::not_found) {
            file.size = 0;
        } else {
            const std::uintmax_t size = fs::file_size(host, error);
            file.size = error ? ~std::uint64_t{0} : size;
        }
    }
    file.path = text;
    const std::uint32_t fd = free_descriptor(io);
    io.files.emplace(fd, std::move(file));
    return fd;
}

// Returns the amount read in the descriptor's own unit: sectors for the whole disc, otherwise
// bytes. The position moves by that amount at the very end, so an error leaves it unchanged.
std::int64_t read_descriptor(Kernel& k, IoState& io, quorvex::GuestMemory& memory, std::uint32_t fd,
                             std::uint32_t buffer, std::uint32_t length) {
    OpenFile* file = open_file(io, fd);
    if (file && file->kind == kTerminal) return 0;
    // A descriptor opened for writing only cannot be read.
    if (!file || (file->kind != kDiscFile && file->kind != kMemoryStickFile) ||
        (file->flags & (kOpenRead | kOpenWrite)) == kOpenWrite) {
        // The flag test refuses write without read; a descriptor opened with both bits, or with
        // neither, goes on.
        return io_error(kIoErrorBadDescriptor);
    }
    // Only the bytes that arrive must fit: the guest's length may be larger than the file.
    if (length != 0 && !memory.contains(buffer, 1)) return io_error(kIoErrorIllegalAddress);
    if (file->filter) return read_filtered(k, memory, fd, *file, buffer, length);

    const std::uint64_t before = file->position;
    std::uint64_t arrived = 0;
    std::uint64_t n = 0;
    if (file->kind == kMemoryStickFile) {
        // The guest's length is not checked against the file: read in pieces so that no host
        // buffer is sized by it, and stop at the first short piece.
        std::vector<std::uint8_t> chunk(std::min<std::uint64_t>(length, kTransferChunk));
        // With 300 KiB left in the file and 600 KiB asked for, the first piece brings 256 KiB and
        // the second 44 of the 256 wanted, which ends the loop. A length of 0 never enters it.
        while (arrived < length) {
            const std::uint64_t want = std::min<std::uint64_t>(length - arrived, chunk.size());
            const std::uint64_t got =
                read_stream(*file->stream, file->position + arrived, chunk.data(), want);
            const auto at = buffer + static_cast<std::uint32_t>(arrived);
            // Checked piece by piece with the count that arrived. If a later piece does not fit,
            // the earlier ones have already been copied, but the position has not moved.
            if (!memory.contains(at, got)) return io_error(kIoErrorIllegalAddress);
            memory.copy_in(at, std::span(chunk.data(), got));
            arrived += got;
            if (got < want) break;
        }
        n = arrived;
    } else {
        const std::uint64_t unit = file->sector_mode ? kSector : 1;
        const std::uint64_t remaining =
            file->size > file->position ? file->size - file->position : 0;
        // Both values are in the descriptor's unit: a length of 3 in sector mode asks for 3
        // sectors, and the buffer below becomes 6144 bytes.
        const std::uint64_t count = std::min<std::uint64_t>(remaining, length);
        std::vector<std::uint8_t> bytes(count * unit);
        arrived = io.image->read(file->start + file->position * unit, bytes);
        // A sector that arrived only in part is not counted: 5000 bytes make 2 sectors.
        n = arrived / unit;
        if (!memory.contains(buffer, arrived)) return io_error(kIoErrorIllegalAddress);
        memory.copy_in(buffer, std::span(bytes.data(), arrived));
    }
    note_read(k, *file, arrived);
    if (trace_io_enabled()) {
        std::cerr << "[io] read fd=" << fd << ' ' << file->path
                  << (file->sector_mode ? " sector=" : " offset=") << before << " got=" << n
                  << (file->sector_mode ? " sectors" : " bytes") << " -> " << hex32(buffer) << '\n';
    }
    file->position += file->sector_mode ? n : arrived;
    return static_cast<std::int64_t>(n);
}

std::int64_t write_descriptor(IoState& io, quorvex::GuestMemory& memory, std::uint32_t fd,
                              std::uint32_t buffer, std::uint32_t length) {
    OpenFile* file = open_file(io, fd);
    // Descriptors 1 and 2 print without ever having been opened.
    const bool terminal = fd == 1 || fd == 2 || (file && file->kind == kTerminal);
    // Unlike a read, a write needs its full length in guest memory. A descriptor that is neither
    // open nor a terminal skips this and gets the bad-descriptor answer below.
    if ((terminal || file) && length != 0 && !memory.contains(buffer, length)) {
        return io_error(kIoErrorIllegalAddress);
    }
    if (terminal) {
        print_guest_output(memory, buffer, length);
        return length;
    }
    if (!file || file->kind != kMemoryStickFile || !(file->flags & kOpenWrite)) {
        return io_error(kIoErrorBadDescriptor);
    }
    std::vector<std::uint8_t> chunk(std::min<std::uint64_t>(length, kTransferChunk));
    std::fstream& stream = *file->stream;
    // Reads through the same stream move its place in the file, so each write seeks to the guest's
    // position again.
    stream.clear();
    stream.seekp(static_cast<std::streamoff>(file->position));
    std::uint64_t done = 0;
    while (done < length) {
        const std::uint64_t piece = std::min<std::uint64_t>(length - done, chunk.size());
        memory.copy_out(buffer + static_cast<std::uint32_t>(done), std::span(chunk.data(), piece));
        stream.write(reinterpret_cast<const char*>(chunk.data()),
                     static_cast<std::streamsize>(piece));
        // Advances without looking at the stream: once a write has failed, the error state stays
        // and the later writes do nothing, so one check after the loop is enough.
        done += piece;
    }
    // Pushes the buffered bytes to the host now, so that a failure shows before the guest gets its
    // answer.
    stream.flush();
    // A save that did not reach the host must not look written to the game.
    if (!stream) {
        // Makes the stream usable again for later calls. The position and the size keep their
        // values from before the write.
        stream.clear();
        std::cerr << "[io] write fd=" << fd << ' ' << file->path << " failed on the host\n";
        return io_error(kIoErrorHost);
    }
    file->position += length;
    // Writing inside the file must not shrink it: 20 bytes written at position 10 of a 100-byte
    // file leave the size at 100.
    file->size = std::max(file->size, file->position);
    return length;
}

// Works in the descriptor's unit, sectors for the whole disc. With a filter set, the end is that
// of the filtered data.
std::int64_t seek_descriptor(IoState& io, std::uint32_t fd, std::int64_t offset,
                             std::uint32_t whence) {
    OpenFile* file = open_file(io, fd);
    if (!file) return io_error(kIoErrorBadDescriptor);
    std::int64_t base;
    switch (whence) {
    case 0: base = 0; break;
    case 1: base = static_cast<std::int64_t>(file->position); break;
    case 2: base = static_cast<std::int64_t>(file->size); break;
    default: return io_error(kIoErrorInvalid);
    }
    // Added as unsigned numbers because signed overflow is undefined. From the end of a 1000-byte
    // file, an offset of -24 gives 976.
    const auto target = static_cast<std::int64_t>(static_cast<std::uint64_t>(offset) +
                                                  static_cast<std::uint64_t>(base));
    // The console answers -1 for a position before the start and leaves the position alone.
    if (target < 0) return -1;
    // A position past the end is accepted; a later read from the disc or through a filter finds
    // nothing remaining and returns 0.
    file->position = static_cast<std::uint64_t>(target);
    if (trace_io_enabled()) {
        std::cerr << "[io] lseek fd=" << fd << ' ' << file->path << " -> " << target << '\n';
    }
    return target;
}

// Reads a part of a file for host code through a descriptor that lives only for this call. A
// negative result is the error from the open; a path without a device starts from the guest's
// current folder.
std::int64_t read_guest_file(IoState& io, const std::string& path, std::uint64_t offset,
                             std::uint8_t* destination, std::uint64_t length) {
    const std::int64_t fd = open_guest_file(io, path, 0x0001);
    if (fd < 0) return fd;
    const std::uint64_t count =
        read_open_file(io, static_cast<std::uint32_t>(fd), offset, destination, length);
    io.files.erase(static_cast<std::uint32_t>(fd));
    return static_cast<std::int64_t>(count);
}

// Neither uses nor moves the guest's position, and goes past any filter to the raw bytes. The
// offset is in bytes even for the whole disc. An unusable descriptor gives 0, just as the end of
// the file does.
std::uint64_t read_open_file(IoState& io, std::uint32_t fd, std::uint64_t offset,
                             std::uint8_t* destination, std::uint64_t length) {
    OpenFile* file = open_file(io, fd);
    if (!file) return 0;
    if (file->kind == kMemoryStickFile)
        return read_stream(*file->stream, offset, destination, length);
    if (file->kind != kDiscFile || !io.image) return 0;
    // A whole-disc descriptor counts its size in sectors: measure it in bytes here.
    const std::uint64_t limit =
        (file->filter ? file->raw_size : file->size) * (file->sector_mode ? kSector : 1);
    // Also keeps the subtraction below from wrapping around.
    if (offset >= limit) return 0;
    return io.image->read(file->start + offset,
                          std::span(destination, std::min<std::uint64_t>(limit - offset, length)));
}

// Sets or replaces a filter, or removes it when given null. False means the descriptor cannot
// carry one: it is not open, is no disc or memory-stick file, or counts in sectors. The position
// stays as it is.
bool set_open_file_filter(IoState& io, std::uint32_t fd,
                          std::shared_ptr<hle_extension::FileFilter> filter) {
    OpenFile* file = open_file(io, fd);
    if (!file || (file->kind != kDiscFile && file->kind != kMemoryStickFile) || file->sector_mode) {
        return false;
    }
    if (filter) {
        // The raw size is saved only when no filter was set before. With 1000 raw bytes, a filter
        // of 900 replaced by one of 800 still gives 1000 back on removal.
        if (!file->filter) file->raw_size = file->size;
        file->filter = std::move(filter);
        // Asked once, here; later reads and seeks use this stored length.
        file->size = file->filter->size();
    } else if (file->filter) {
        file->filter.reset();
        file->size = file->raw_size;
    }
    if (trace_io_enabled()) {
        std::cerr << "[io] filter fd=" << fd << ' ' << file->path
                  << (file->filter ? " set, size " : " removed, size ") << file->size << '\n';
    }
    return true;
}

std::string boot_module_path(const std::string& disc_image_path, const fs::path& executable) {
    // "/games/demo.elf" becomes "host0:/demo.elf": the bare file name is enough because
    // register_io makes the executable's folder the host root. With a disc image the game profile
    // names the path, or it is empty.
    if (disc_image_path.empty() && !executable.empty())
        return "host0:/" + install::path_to_utf8(executable.filename());
    return game().boot_module_path != nullptr ? game().boot_module_path : "";
}

void register_io(HleRegistrar& registrar, const std::string& disc_image_path,
                 const std::string& memory_stick_root, const fs::path& executable) {
    IoState& state = io_state(registrar.target_kernel());
    if (!disc_image_path.empty()) state.image = std::make_unique<IsoImage>(disc_image_path);
    state.memory_stick_root = memory_stick_root;
    // The card's own folders are always there.
    if (!memory_stick_root.empty()) {
        // The error is not looked at: folders that cannot be made do not stop the start.
        std::error_code error;
        for (const char* folder : {"PSP/GAME", "PSP/SAVEDATA"})
            fs::create_directories(state.memory_stick_root / folder, error);
    }
    // The same condition as in boot_module_path, so a "host0:" path and its root come together. A
    // bare file name has an empty parent, which is replaced by "." because an empty host root
    // means that host0 does not exist.
    if (disc_image_path.empty() && !executable.empty())
        state.host_root =
            executable.parent_path().empty() ? fs::path(".") : executable.parent_path();
    // A program starts in the folder that holds its executable.
    const std::string boot = boot_module_path(disc_image_path, executable);
    // "disc0:/PSP_GAME/SYSDIR/EBOOT.BIN" starts the program in "disc0:/PSP_GAME/SYSDIR", and
    // "host0:/demo.elf" in "host0:". A boot path without a device leaves the current folder alone.
    const std::size_t folder_end = boot.rfind('/');
    if (boot.find(':') != std::string::npos && folder_end != std::string::npos) {
        state.current_directory = boot.substr(0, folder_end);
    }
    registrar.add<&sceIoOpen>("IoFileMgrForUser", "sceIoOpen");
    // The guest's sceIoClose is bound to the variant that waits for the device; the function named
    // sceIoClose here is the one without a wait, used for folders.
    registrar.add<&sceIoCloseFile>("IoFileMgrForUser", "sceIoClose");
    registrar.add<&sceIoRead>("IoFileMgrForUser", "sceIoRead");
    registrar.add<&sceIoWrite>("IoFileMgrForUser", "sceIoWrite");
    registrar.add<&sceIoLseek>("IoFileMgrForUser", "sceIoLseek");
    registrar.add<&sceIoLseek32>("IoFileMgrForUser", "sceIoLseek32");
    register_async_io(registrar);
    register_folder_io(registrar);
    register_control_io(registrar);
    register_umd(registrar);
}

}  // namespace varnel
