// The on-screen keyboard: the interface's text input when one is attached and names are typed,
// else the game's initial text or the preset name at once. The keyboard keeps its own status
// machine, mirrored into the block, since its GetStatus alone advances it.

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "profile/env.h"
#include "hle/kernel/hle_registrar.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"
#include "ui/text/host_text.h"
#include "ui/seam/system_dialog.h"
#include "utility/dialog_services.h"
#include "utility/name_entry.h"
#include "utility/utf16_text.h"

namespace varnel {
namespace {

using quorvex::hex32;

constexpr std::uint32_t kBlockSizeOffset = 0;
constexpr std::uint32_t kBlockResultOffset = 28;
constexpr std::uint32_t kFieldCountOffset = 48;
constexpr std::uint32_t kFieldAddressOffset = 52;
constexpr std::uint32_t kStatusOffset = 56;

constexpr std::uint32_t kDescriptionOffset = 28;
constexpr std::uint32_t kInitialTextOffset = 32;
constexpr std::uint32_t kCapacityOffset = 36;
constexpr std::uint32_t kOutputOffset = 40;
constexpr std::uint32_t kFieldResultOffset = 44;
constexpr std::uint32_t kLimitOffset = 48;
constexpr std::uint32_t kFieldRecordSize = 64;

constexpr std::uint32_t kFieldUnchanged = 1;
constexpr std::uint32_t kFieldChanged = 2;

struct OskState {
    std::uint32_t block = 0;
    std::uint32_t field = 0;
    std::uint32_t maximum = 0;  // of the answer, in UTF-16 units
    std::uint32_t status = 0;
    bool cancelled = false;
    std::optional<std::string> answer;
};

OskState& state() {
    static OskState instance;
    return instance;
}

bool trace_osk() {
    static const bool on = env_set("TRACE_OSK");
    return on;
}

void set_status(quorvex::GuestMemory& memory, std::uint32_t status) {
    OskState& osk = state();
    osk.status = status;
    if (osk.block != 0) memory.store32(osk.block + kStatusOffset, status);
}

// The first field record, or 0 when the block has none.
std::uint32_t first_field(const quorvex::GuestMemory& memory, std::uint32_t block) {
    if (block == 0 || memory.load32(block + kFieldCountOffset) == 0) return 0;
    return memory.load32(block + kFieldAddressOffset);
}

// The answer's longest length in units: the capacity without its NUL, cut to the limit.
std::uint32_t answer_maximum(const quorvex::GuestMemory& memory, std::uint32_t field) {
    const std::uint32_t capacity = memory.load32(field + kCapacityOffset);
    const std::uint32_t limit = memory.load32(field + kLimitOffset);
    const std::uint32_t room = capacity == 0 ? 0 : capacity - 1;
    return limit == 0 ? room : std::min(room, limit);
}

void dump_words(const quorvex::GuestMemory& memory, const char* name, std::uint32_t address,
                std::uint32_t size) {
    const std::uint32_t words_end = size & ~3u;
    for (std::uint32_t line = 0; line < words_end; line += 16) {
        std::ostringstream out;
        out << "[osk-trace]   " << name << " +" << std::hex << line << ':';
        for (std::uint32_t word = line; word < std::min(line + 16, words_end); word += 4) {
            if (!memory.contains(address + word, 4)) break;
            out << ' ' << hex32(memory.load32(address + word));
        }
        std::cout << out.str() << '\n';
    }
}

void dump_pointer(const quorvex::GuestMemory& memory, std::uint32_t offset, std::uint32_t pointer) {
    std::ostringstream out;
    out << "[osk-trace]   field+" << offset << " -> @" << hex32(pointer) << ':' << std::hex;
    for (std::uint32_t i = 0; i < 40; ++i) {
        // A word that only looks like a pointer must not fault the guest call.
        if (!memory.contains(pointer + 2 * i, 2)) break;
        const std::uint16_t unit = memory.load16(pointer + 2 * i);
        out << ' ' << unit;
        if (unit == 0) break;
    }
    std::cout << out.str() << '\n';
}

void dump_block(const quorvex::GuestMemory& memory, std::uint32_t block) {
    if (block == 0) return;
    dump_words(memory, "params", block, std::min(memory.load32(block + kBlockSizeOffset), 256u));
    const std::uint32_t field = first_field(memory, block);
    if (field == 0) return;
    dump_words(memory, "field", field, kFieldRecordSize);
    for (std::uint32_t offset = 0; offset < kFieldRecordSize; offset += 4) {
        const std::uint32_t word = memory.load32(field + offset);
        if (((word >> 24) & 0xF) == 8) dump_pointer(memory, offset, word);
    }
}

void open_keyboard(const quorvex::GuestMemory& memory) {
    OskState& osk = state();
    const std::uint32_t field = osk.field;
    const std::string initial =
        field != 0
            ? read_utf16(memory, memory.load32(field + kInitialTextOffset), kMaxGuestTextUnits)
            : std::string();
    osk.maximum = field != 0 ? answer_maximum(memory, field) : 0;

    if (name_entry() == NameEntry::keyboard && field != 0 && osk.maximum > 0) {
        const std::string description =
            read_utf16(memory, memory.load32(field + kDescriptionOffset), kMaxGuestTextUnits);
        ui::TextInputRequest request;
        request.title = !description.empty() ? description : ui::host_text::get("keyboard.title");
        request.description = description == request.title ? std::string() : description;
        request.initial_text = initial;
        request.max_length = osk.maximum;
        request.filter = ui::name_character;
        const bool shown = ui::open_game_text_input(request, [](std::optional<std::string> text) {
            OskState& answered = state();
            answered.cancelled = !text.has_value();
            answered.answer = text.value_or(std::string());
        });
        if (shown) {
            std::cout << "[osk] on-screen keyboard open, up to " << osk.maximum << " characters\n";
            return;
        }
    }
    osk.answer = initial.empty() ? preset_name() : initial;
    osk.cancelled = false;
}

void deliver(quorvex::GuestMemory& memory) {
    OskState& osk = state();
    std::string answer = std::move(*osk.answer);
    osk.answer.reset();
    const bool cancelled = osk.cancelled;
    if (osk.block != 0 && memory.load32(osk.block + kFieldCountOffset) > 0 && osk.field != 0) {
        if (!cancelled && memory.load32(osk.field + kCapacityOffset) != 0) {
            write_utf16(memory, memory.load32(osk.field + kOutputOffset), answer, osk.maximum + 1);
        }
        memory.store32(osk.field + kFieldResultOffset, cancelled ? kFieldUnchanged : kFieldChanged);
    }
    if (osk.block != 0) memory.store32(osk.block + kBlockResultOffset, cancelled ? 1 : 0);
    set_status(memory, 3);
    if (cancelled) {
        std::cout << "[osk] cancelled\n";
    } else {
        std::cout << "[osk] entered \"" << answer << "\"\n";
    }
}

std::uint32_t sceUtilityOskInitStart(quorvex::GuestMemory& memory, std::uint32_t block) {
    OskState& osk = state();
    if (trace_osk()) {
        std::cout << "[osk-trace] InitStart " << hex32(block) << ", status " << osk.status << '\n';
        dump_block(memory, block);
    }
    if (osk.status != 0) return kUtilityNotActive;
    osk.block = block;
    osk.answer.reset();
    osk.cancelled = false;
    set_status(memory, 1);
    osk.field = first_field(memory, block);
    open_keyboard(memory);
    return 0;
}

std::uint32_t sceUtilityOskUpdate(quorvex::GuestMemory& memory, std::uint32_t a0) {
    OskState& osk = state();
    if (trace_osk()) std::cout << "[osk-trace] Update(" << a0 << "), status " << osk.status << '\n';
    if (osk.status == 2 && osk.answer) deliver(memory);
    return 0;
}

std::uint32_t sceUtilityOskGetStatus(quorvex::GuestMemory& memory) {
    OskState& osk = state();
    const std::uint32_t before = osk.status;
    if (before == 1) {
        set_status(memory, 2);
    } else if (before == 2) {
        if (osk.answer) deliver(memory);
    } else if (before == 4) {
        set_status(memory, 0);
        osk.block = 0;
        osk.field = 0;
    }
    if (trace_osk()) std::cout << "[osk-trace] GetStatus -> " << before << '\n';
    return before;
}

std::uint32_t sceUtilityOskShutdownStart(quorvex::GuestMemory& memory) {
    OskState& osk = state();
    if (trace_osk()) {
        std::cout << "[osk-trace] ShutdownStart, status " << osk.status << '\n';
        dump_block(memory, osk.block);
    }
    if (osk.status != 3) return kUtilityNotActive;
    set_status(memory, 4);
    return 0;
}

}  // namespace

void register_osk_dialog(HleRegistrar& registrar) {
    state() = OskState{};
    registrar.add<&sceUtilityOskInitStart>("sceUtility", "sceUtilityOskInitStart");
    registrar.add<&sceUtilityOskUpdate>("sceUtility", "sceUtilityOskUpdate");
    registrar.add<&sceUtilityOskGetStatus>("sceUtility", "sceUtilityOskGetStatus");
    registrar.add<&sceUtilityOskShutdownStart>("sceUtility", "sceUtilityOskShutdownStart");
}

}  // namespace varnel
