// The on-screen keyboard: the interface's text input when one is attached and names are typed,
// else the game's initial text or the preset name at once. The keyboard keeps its own status
// machine, mirrored into the block, since its GetStatus alone advances it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/run_parts.h"
#include "profile/env.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"
#include "uibase/seam/system_dialog.h"
#include "uibase/text/host_text.h"
#include "utility/dialog_services.h"
#include "utility/name_entry.h"
#include "utility/utf16_text.h"

namespace varnel {
namespace {

using quorvex::hex32;

// The keyboard's parameter block.
struct OskParams {
    std::uint32_t size;
    std::uint32_t common[6];
    std::uint32_t result;
    std::uint32_t reserved[4];
    std::uint32_t field_count;
    std::uint32_t fields;
    std::uint32_t status;
};
static_assert(sizeof(OskParams) == 60);
static_assert(offsetof(OskParams, result) == 28 && offsetof(OskParams, field_count) == 48 &&
              offsetof(OskParams, status) == 56);

// One input field of the block: its texts are UTF-16 strings elsewhere in guest memory.
struct OskField {
    std::uint32_t head[7];
    std::uint32_t description;
    std::uint32_t initial_text;
    std::uint32_t capacity;  // of the output, in UTF-16 units with the NUL
    std::uint32_t output;
    std::uint32_t result;
    std::uint32_t limit;  // 0: none
    std::uint32_t tail[3];
};
static_assert(sizeof(OskField) == 64);
static_assert(offsetof(OskField, description) == 28 && offsetof(OskField, result) == 44 &&
              offsetof(OskField, limit) == 48);
constexpr std::uint32_t kFieldRecordSize = sizeof(OskField);
constexpr std::uint32_t kIllegalAddress = 0x800200D3;

// One word of a guest record, written alone: the rest of the record is the game's.
GuestPtr<std::uint32_t> word_of(quorvex::GuestMemory& memory, std::uint32_t record,
                                std::size_t offset) {
    return GuestPtr<std::uint32_t>(memory, record + static_cast<std::uint32_t>(offset));
}

constexpr std::uint32_t kFieldUnchanged = 1;
constexpr std::uint32_t kFieldChanged = 2;

// The keyboard of the run; copied whole when the run's utility starts afresh.
struct OskRecord {
    std::uint32_t block = 0;
    std::uint32_t field = 0;
    std::uint32_t maximum = 0;  // of the answer, in UTF-16 units
    std::uint32_t status = 0;
    bool cancelled = false;
    std::optional<std::string> answer;
};

struct OskState : RunPart, OskRecord {};

bool trace_osk() {
    static const bool on = env_set("TRACE_OSK");
    return on;
}

void set_status(quorvex::GuestMemory& memory, OskState& osk, std::uint32_t status) {
    osk.status = status;
    if (osk.block != 0) word_of(memory, osk.block, offsetof(OskParams, status)).store(status);
}

// The first field record, or 0 when the block has none.
std::uint32_t first_field(quorvex::GuestMemory& memory, std::uint32_t block) {
    if (block == 0) return 0;
    const OskParams params = GuestPtr<OskParams>(memory, block).load();
    return params.field_count == 0 ? 0 : params.fields;
}

// The answer's longest length in units: the capacity without its NUL, cut to the limit.
std::uint32_t answer_maximum(const OskField& field) {
    const std::uint32_t room = field.capacity == 0 ? 0 : field.capacity - 1;
    return field.limit == 0 ? room : std::min(room, field.limit);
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

void dump_block(quorvex::GuestMemory& memory, std::uint32_t block) {
    if (block == 0) return;
    dump_words(memory, "params", block, std::min(memory.load32(block), 256u));
    const std::uint32_t field = first_field(memory, block);
    if (field == 0) return;
    dump_words(memory, "field", field, kFieldRecordSize);
    for (std::uint32_t offset = 0; offset < kFieldRecordSize; offset += 4) {
        const std::uint32_t word = memory.load32(field + offset);
        if (((word >> 24) & 0xF) == 8) dump_pointer(memory, offset, word);
    }
}

// The interface's answer reaches the keyboard of the run that is current when it comes; after
// that run it reaches nothing.
void answer_current(std::optional<std::string> text) {
    Kernel* const current = RunningKernel::find();
    OskState* const answered = current != nullptr ? current->parts().find<OskState>() : nullptr;
    if (answered == nullptr) return;
    answered->cancelled = !text.has_value();
    answered->answer = text.value_or(std::string());
}

void open_keyboard(quorvex::GuestMemory& memory, OskState& osk) {
    const std::optional<OskField> field =
        osk.field != 0 ? std::optional(GuestPtr<OskField>(memory, osk.field).load()) : std::nullopt;
    const std::string initial =
        field ? read_utf16(memory, field->initial_text, kMaxGuestTextUnits) : std::string();
    osk.maximum = field ? answer_maximum(*field) : 0;

    if (name_entry() == NameEntry::keyboard && field && osk.maximum > 0) {
        const std::string description = read_utf16(memory, field->description, kMaxGuestTextUnits);
        ui::TextInputRequest request;
        request.title = !description.empty() ? description : ui::host_text::get("keyboard.title");
        request.description = description == request.title ? std::string() : description;
        request.initial_text = initial;
        request.max_length = osk.maximum;
        request.filter = ui::name_character;
        const bool shown = ui::open_game_text_input(request, &answer_current);
        if (shown) {
            std::cout << "[osk] on-screen keyboard open, up to " << osk.maximum << " characters\n";
            return;
        }
    }
    osk.answer = initial.empty() ? preset_name() : initial;
    osk.cancelled = false;
}

void deliver(quorvex::GuestMemory& memory, OskState& osk) {
    std::string answer = std::move(*osk.answer);
    osk.answer.reset();
    const bool cancelled = osk.cancelled;
    if (osk.block != 0 && word_of(memory, osk.block, offsetof(OskParams, field_count)).load() > 0 &&
        osk.field != 0) {
        const OskField field = GuestPtr<OskField>(memory, osk.field).load();
        if (!cancelled && field.capacity != 0)
            write_utf16(memory, field.output, answer, osk.maximum + 1);
        word_of(memory, osk.field, offsetof(OskField, result))
            .store(cancelled ? kFieldUnchanged : kFieldChanged);
    }
    if (osk.block != 0)
        word_of(memory, osk.block, offsetof(OskParams, result)).store(cancelled ? 1 : 0);
    set_status(memory, osk, 3);
    if (cancelled) {
        std::cout << "[osk] cancelled\n";
    } else {
        std::cout << "[osk] entered \"" << answer << "\"\n";
    }
}

HleAnswer sceUtilityOskInitStart(quorvex::GuestMemory& memory, std::uint32_t block, OskState& osk) {
    if (trace_osk()) {
        std::cout << "[osk-trace] InitStart " << hex32(block) << ", status " << osk.status << '\n';
        dump_block(memory, block);
    }
    if (osk.status != 0) return {kUtilityNotActive, {}};
    // A block or field record outside guest memory is refused before anything is read.
    if (block != 0 && !memory.contains(block, sizeof(OskParams))) return {kIllegalAddress, {}};
    const std::uint32_t field = first_field(memory, block);
    if (field != 0 && !memory.contains(field, kFieldRecordSize)) return {kIllegalAddress, {}};
    osk.block = block;
    osk.answer.reset();
    osk.cancelled = false;
    set_status(memory, osk, 1);
    osk.field = field;
    open_keyboard(memory, osk);
    // The keyboard at work (status 1 or 2) makes its calls wait on the console, and the game's
    // other ready threads run meanwhile.
    return {0, {}, true};
}

HleAnswer sceUtilityOskUpdate(quorvex::GuestMemory& memory, std::uint32_t a0, OskState& osk) {
    if (trace_osk()) std::cout << "[osk-trace] Update(" << a0 << "), status " << osk.status << '\n';
    const bool working = osk.status == 1 || osk.status == 2;
    if (osk.status == 2 && osk.answer) deliver(memory, osk);
    return {0, {}, working};
}

std::uint32_t sceUtilityOskGetStatus(quorvex::GuestMemory& memory, OskState& osk) {
    const std::uint32_t before = osk.status;
    if (before == 1) {
        set_status(memory, osk, 2);
    } else if (before == 2) {
        if (osk.answer) deliver(memory, osk);
    } else if (before == 4) {
        set_status(memory, osk, 0);
        osk.block = 0;
        osk.field = 0;
    }
    if (trace_osk()) std::cout << "[osk-trace] GetStatus -> " << before << '\n';
    return before;
}

std::uint32_t sceUtilityOskShutdownStart(quorvex::GuestMemory& memory, OskState& osk) {
    if (trace_osk()) {
        std::cout << "[osk-trace] ShutdownStart, status " << osk.status << '\n';
        dump_block(memory, osk.block);
    }
    if (osk.status != 3) return kUtilityNotActive;
    set_status(memory, osk, 4);
    return 0;
}

}  // namespace

void register_osk_dialog(HleRegistrar& registrar) {
    // A run's keyboard starts closed with its kernel; registering again in the run closes it.
    if (OskState* const osk = registrar.target_kernel().parts().find<OskState>())
        static_cast<OskRecord&>(*osk) = OskRecord{};
    registrar.add<&sceUtilityOskInitStart>("sceUtility", "sceUtilityOskInitStart");
    registrar.add<&sceUtilityOskUpdate>("sceUtility", "sceUtilityOskUpdate");
    registrar.add<&sceUtilityOskGetStatus>("sceUtility", "sceUtilityOskGetStatus");
    registrar.add<&sceUtilityOskShutdownStart>("sceUtility", "sceUtilityOskShutdownStart");
}

}  // namespace varnel
