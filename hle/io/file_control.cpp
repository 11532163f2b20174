// sceIoIoctl (per open file) and sceIoDevctl (per device): the commands games use are answered,
// every other one is logged once and answered 0.
#include <cstdio>
#include <iostream>
#include <sstream>

#include "hle/io/io_state.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/kernel.h"
#include "runtime/base/error.h"

namespace varnel {

namespace {

using quorvex::hex32;

// A device name longer than this is not refused: read_guest_name cuts it after 64 characters and
// goes on with what it has.
constexpr std::uint32_t kDeviceNameLimit = 64;

// " XX" for each input byte when there are 1 to 64 of them.
std::string input_bytes(const quorvex::GuestMemory& memory, std::uint32_t input,
                        std::uint32_t length, const char* label) {
    // Outside that range the label is dropped as well, so the log line shows no empty dump. Both
    // callers have checked the input buffer against guest memory before they get here, which the
    // plain load8 calls below rely on.
    if (input == 0 || length < 1 || length > 64) return {};
    std::string text = label;
    // One space, two digits and the closing zero fill these four bytes exactly.
    char hex[4];
    for (std::uint32_t i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", memory.load8(input + i));
        text += hex;
    }
    return text;
}

// The buffers a control call names must lie in guest memory; NULL stands for none.
bool buffers_in_memory(const quorvex::GuestMemory& memory, std::uint32_t input,
                       std::uint32_t input_length, std::uint32_t output,
                       std::uint32_t output_length) {
    // An address of 0 passes whatever length comes with it, so each command handler still has to
    // test for 0, and for a large enough length, before it touches a buffer.
    return (input == 0 || memory.contains(input, input_length)) &&
           (output == 0 || memory.contains(output, output_length));
}

// Reads nothing from the disc. The sector range is only filed in io.read_aheads under a new id,
// and that id goes back to the guest, which hands it to wait_read_ahead later.
std::uint32_t start_read_ahead(IoState& io, quorvex::GuestMemory& memory, const std::string& device,
                               std::uint32_t input, std::uint32_t input_length,
                               std::uint32_t output, std::uint32_t output_length) {
    // The last input word used lies at offset 12, so 16 bytes are needed; the id takes 4 bytes of
    // output. Both are checked before an id is used up.
    if (input == 0 || input_length < 16 || output == 0 || output_length < 4) {
        return kIoErrorInvalid;
    }
    const std::uint32_t first = memory.load32(input + 4);
    const std::uint32_t count = memory.load32(input + 12);
    const std::int32_t id = io.next_read_ahead_id++;
    io.read_aheads[id] = {first, count};
    memory.store32(output, static_cast<std::uint32_t>(id));
    if (trace_io_enabled()) {
        std::cerr << "[io] " << device << " read ahead " << count << " sectors from " << first
                  << " -> id " << id << '\n';
    }
    return 0;
}

std::uint32_t wait_read_ahead(IoState& io, quorvex::GuestMemory& memory, const std::string& device,
                              std::uint32_t input, std::uint32_t input_length) {
    if (input == 0 || input_length < 4) return kIoErrorInvalid;
    const auto id = static_cast<std::int32_t>(memory.load32(input));
    auto it = io.read_aheads.find(id);
    if (it == io.read_aheads.end()) {
        std::cerr << "[io] " << device << " asked to wait for read ahead " << id
                  << ", which was never started\n";
        return kIoErrorInvalid;
    }
    if (trace_io_enabled()) {
        std::cerr << "[io] " << device << " read ahead " << id << " of " << it->second.second
                  << " sectors from " << it->second.first << " has nothing outstanding\n";
    }
    // An id can be waited for once: after this, a second wait on the same id finds nothing and
    // gets kIoErrorInvalid.
    io.read_aheads.erase(it);
    return 0;
}

}  // namespace

// Answers a command on an open descriptor. An unknown descriptor is reported before a bad buffer.
// Kinds other than kDiscFile skip the commands and end in the logged answer 0.
std::uint32_t ioctl_descriptor(IoState& io, quorvex::GuestMemory& memory, std::uint32_t fd,
                               std::uint32_t command, GuestPtr<std::uint8_t> input_buffer,
                               std::uint32_t input_length, GuestPtr<std::uint8_t> output_buffer,
                               std::uint32_t output_length) {
    const std::uint32_t input = input_buffer.address();
    const std::uint32_t output = output_buffer.address();
    auto it = io.files.find(fd);
    if (it == io.files.end()) return kIoErrorBadDescriptor;
    if (!buffers_in_memory(memory, input, input_length, output, output_length))
        return kIoErrorIllegalAddress;
    OpenFile& file = it->second;
    if (file.kind == kDiscFile) {
        // On a whole-disc descriptor size counts sectors, not bytes, so the two queries below are
        // left to the logged answer there.
        const bool has_output = !file.sector_mode && output != 0 && output_length >= 4;
        if (command == 0x01010005 && input != 0 && input_length >= 12) {
            // The offset comes low word first: the words 0 and 1 make 0x100000000. The third word
            // is the whence that seek_descriptor takes.
            const std::uint64_t offset =
                memory.load32(input) | std::uint64_t{memory.load32(input + 4)} << 32;
            const std::int64_t result = seek_descriptor(io, fd, static_cast<std::int64_t>(offset),
                                                        memory.load32(input + 8));
            // The guest gets 0 on success, not the new position that seek_descriptor returns; a
            // negative result is passed on in its low 32 bits.
            return result < 0 ? static_cast<std::uint32_t>(result) : 0;
        }
        if (command == 0x01020006 && has_output) {
            // start is a byte offset in the image: 204800 gives sector 100.
            const auto sector = static_cast<std::uint32_t>(file.start / 2048);
            memory.store32(output, sector);
            if (trace_io_enabled()) {
                std::cerr << "[io] ioctl " << file.path << " first sector -> " << sector << '\n';
            }
            return 0;
        }
        if (command == 0x01020007 && has_output) {
            memory.store32(output, static_cast<std::uint32_t>(file.size));
            if (trace_io_enabled()) {
                std::cerr << "[io] ioctl " << file.path << " size -> " << file.size << '\n';
            }
            return 0;
        }
    }
    std::ostringstream line;
    line << "[io] ioctl fd=" << fd << ' ' << file.path << " cmd=" << hex32(command)
         << " in=" << input_length << " bytes" << input_bytes(memory, input, input_length, ":")
         << " out=" << hex32(output) << '/' << output_length << " (unhandled, returning 0)";
    // The key holds only the command, so the same command on another file adds no second line.
    log_once("ioctl-" + hex32(command), line.str());
    return 0;
}

// NULL is as illegal a device name as one outside memory or one that runs out of it.
std::uint32_t sceIoDevctl(Kernel& kernel, IoState& io, quorvex::GuestMemory& memory,
                          GuestPtr<char> device_name, std::uint32_t command,
                          GuestPtr<std::uint8_t> input_buffer, std::uint32_t input_length,
                          GuestPtr<std::uint8_t> output_buffer, std::uint32_t output_length) {
    const std::uint32_t input = input_buffer.address();
    const std::uint32_t output = output_buffer.address();
    const std::optional<std::string> name =
        read_guest_name(memory, device_name.address(), kDeviceNameLimit);
    if (!name || !buffers_in_memory(memory, input, input_length, output, output_length))
        return kIoErrorIllegalAddress;
    const std::string& device = *name;
    // The commands below that read a word of their input need all four bytes of it.
    const bool has_input_word = input != 0 && memory.contains(input, 4);
    // buffers_in_memory has already covered all output_length bytes, so a length of at least 4 is
    // enough here. The input test above asks memory itself, since a guest may pass a usable
    // pointer with a length below 4.
    const bool has_output = output != 0 && output_length >= 4;
    switch (command) {
    case 0x01F300A5:
    case 0x01F300A7:
        // Only these two commands look at which device was named; the other cases answer alike for
        // any readable name.
        if (translate_guest_path(io, device).device != IoDevice::disc) return kIoErrorNoDevice;
        return command == 0x01F300A5 ? start_read_ahead(io, memory, device, input, input_length,
                                                        output, output_length)
                                     : wait_read_ahead(io, memory, device, input, input_length);
    case 0x02015804:
    case 0x02415821:
        if (has_input_word) {
            // A word of 0 names no callback, and the command still answers 0.
            if (const std::uint32_t uid = memory.load32(input)) {
                kernel.notify_callback(static_cast<std::int32_t>(uid), 1);
            }
        }
        return 0;
    case 0x02015805:
    case 0x02415822: return 0;
    case 0x02025801:
        if (has_output) memory.store32(output, 4);
        return 0;
    case 0x02025806:
    case 0x02425823:
        if (has_output) memory.store32(output, 1);
        return 0;
    case 0x02425818:
        if (has_input_word) {
            // The input word is itself a guest address, that of a 20-byte record to fill. It lies
            // outside the buffers checked at the top, so it needs its own check before the stores.
            const std::uint32_t at = memory.load32(input);
            if (at != 0 && !memory.contains(at, 20)) return kIoErrorIllegalAddress;
            if (at != 0) {
                // 512-byte sectors, 64 to a cluster: the 32 KiB cluster the save data sizes count
                // in.
                const std::uint32_t capacity[] = {0x20000, 0x10000, 0x10000, 512, 64};
                // Five words of 4 bytes at offsets 0, 4, 8, 12 and 16 fill exactly the 20 bytes
                // checked above.
                for (std::uint32_t i = 0; i < 5; ++i) memory.store32(at + 4 * i, capacity[i]);
            }
        }
        return 0;
    default: break;
    }
    std::ostringstream line;
    line << "[io] devctl " << device << " cmd=" << hex32(command) << " in=" << input_length
         << " out=" << output_length << input_bytes(memory, input, input_length, " sent:")
         << " (unhandled, returning 0)";
    // Here the device name is part of the key, so one command sent to two devices is logged for
    // both.
    log_once("devctl:" + device + hex32(command), line.str());
    return 0;
}

void register_control_io(HleRegistrar& registrar) {
    registrar.add<&ioctl_descriptor>("IoFileMgrForUser", "sceIoIoctl");
    registrar.add<&sceIoDevctl>("IoFileMgrForUser", "sceIoDevctl");
}

}  // namespace varnel
