// The slot list of the save-data utility's list modes: every save the game named, with its title
// and size, shown by the interface or asked on the console. The answer waits in one slot under
// the state's mutex until the next Update or GetStatus hands it to the chosen operation.

#include <cstddef>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "hle/kernel/hle_helpers.h"
#include "platform/numbers.h"
#include "runtime/memory/memory.h"
#include "savedata/files.h"
#include "savedata/param_sfo.h"
#include "uibase/text/host_text.h"
#include "utility/console_input.h"
#include "utility/savedata_service.h"

namespace varnel::savedata_service {
namespace {

namespace fs = std::filesystem;

// A PARAM.SFO of exactly 65536 bytes is still read for its title. A larger one counts as having
// none, so listing slots never loads an oversized file.
constexpr std::uint64_t kMaxSlotParamSize = 65536;

// Both answer paths end here: the interface's callback, possibly on another thread, and the
// console prompt. A second answer before delivery replaces the first.
void store_answer(SavedataState& service, SlotAnswer answer) {
    const std::lock_guard lock(service.mutex);
    service.answer = std::move(answer);
}

// The interface's answer reaches the utility of the run that is current when it comes; after
// that run it reaches nothing.
void answer_current(std::optional<std::string> answer) {
    // The state is looked up when the answer comes instead of being kept from the request, so no
    // pointer can outlive its run. No answer from the interface becomes a default SlotAnswer,
    // which is a cancelled one.
    if (SavedataState* const service = find_state())
        store_answer(*service, answer ? SlotAnswer{false, std::move(*answer)} : SlotAnswer{});
}

ui::DialogKind kind_of(std::uint32_t mode) {
    if (mode == kModeListLoad) return ui::DialogKind::load;
    if (mode == kModeListSave) return ui::DialogKind::save;
    return ui::DialogKind::remove;
}

const char* title_of(std::uint32_t mode) {
    if (mode == kModeListLoad) return "dialog.title.load";
    if (mode == kModeListSave) return "dialog.title.save";
    return "dialog.title.delete";
}

// Blocks until a line comes in. Each `return {}` below yields a default SlotAnswer, whose
// `cancelled` is true, so every unusable input counts as backing out.
SlotAnswer ask_on_console(std::uint32_t mode, const ui::DialogRequest& request) {
    std::cerr << "[savedata] " << mode_name(mode) << '\n';
    if (request.choices.empty()) std::cerr << "[savedata] There is no data.\n";
    for (std::size_t i = 0; i < request.choices.size(); ++i)
        std::cerr << "[savedata]   " << i + 1 << ". " << request.choices[i].label << "  "
                  << request.choices[i].detail << '\n';
    if (mode == kModeListSave)
        std::cerr << "[savedata] Enter writes the focused slot, a number chooses, or c cancels: ";
    else
        std::cerr << "[savedata] number to choose, or c to cancel: ";
    std::cerr << std::flush;

    const std::optional<std::string> line = read_console_line();
    if (!line) {
        std::cerr << "[savedata] no answer; cancelling\n";
        return {};
    }
    if (line->empty()) {
        // Only a save may be confirmed by an empty line. Loading and deleting need an explicit
        // number, and an empty list has nothing to confirm.
        if (mode != kModeListSave || request.choices.empty()) return {};
        const std::size_t focus = request.focus < request.choices.size() ? request.focus : 0;
        std::cerr << "[savedata] empty confirm writes focused slot " << focus + 1 << '\n';
        return {false, request.choices[focus].value};
    }
    if ((*line)[0] == 'c' || (*line)[0] == 'C') return {};
    const std::optional<std::uint64_t> number = platform::parse_unsigned(
        *line, platform::NumberSyntax{.trailing_text = true, .saturate = true});
    // The prompt counts from 1. With three choices, 3 picks index 2, while 0 and 4 cancel;
    // refusing 0 also keeps the subtraction below from wrapping.
    if (!number || *number < 1 || *number > request.choices.size()) {
        std::cerr << "[savedata] not a listed save; cancelling\n";
        return {};
    }
    return {false, request.choices[*number - 1].value};
}

}  // namespace

// Turns the block's focus value into an index of the list. With saves existing only at indices 1
// and 2 of four slots, 3 gives 2, 4 gives 1, 6 gives 0, 7 gives 3, and 2 gives 3. A search without
// a match, an unlisted value or an empty list gives 0.
std::size_t focused_index(std::uint32_t focus, const std::vector<ui::DialogChoice>& choices) {
    if (choices.empty()) return 0;
    const auto first = [&](bool exists) -> std::size_t {
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (choices[i].exists == exists) return i;
        return 0;
    };
    const auto last = [&](bool exists) -> std::size_t {
        // The index is unsigned, so the test comes before the decrement: the body sees size - 1
        // down to 0 and the loop ends without wrapping into a bad access.
        for (std::size_t i = choices.size(); i-- > 0;)
            if (choices[i].exists == exists) return i;
        return 0;
    };
    switch (focus) {
    case 2: return choices.size() - 1;
    case 3: return last(true);
    case 4: return first(true);
    case 6: return first(false);
    case 7: return last(false);
    default: return 0;
    }
}

// The save's own title, or an empty string when PARAM.SFO is missing, empty, too large, unreadable
// or without a title. The caller then falls back to the save's name, so a damaged save stays in
// the list.
std::string slot_label(const fs::path& save_folder) {
    const fs::path param_path = save_folder / "PARAM.SFO";
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(param_path, ec);
    if (ec || size == 0 || size > kMaxSlotParamSize) return {};
    const std::optional<Bytes> bytes = savedata::read_file_bytes(param_path);
    if (!bytes) return {};
    const std::optional<savedata::ParamSfo> param = savedata::ParamSfo::parse(*bytes);
    if (!param) return {};
    for (const char* key : {"SAVEDATA_TITLE", "TITLE"}) {
        const std::optional<std::string> text = param->string(key);
        if (text && !text->empty()) return *text;
    }
    return {};
}

void open_slot_dialog(quorvex::GuestMemory& memory, SavedataBlock block, SavedataState& service) {
    const SavedataParams params = block.load();
    const std::uint32_t mode = params.mode;
    std::vector<std::string> names = read_save_name_list(memory, params);
    // Without a name list the block's single save name is the only slot, so the loop below always
    // has at least one entry.
    if (names.empty()) names.push_back(save_name_of(params.save_name));

    ui::DialogRequest request;
    bool any_exists = false;
    for (const std::string& name : names) {
        const savedata::SaveFiles files = files_from_block(params, name);
        ui::DialogChoice choice;
        choice.value = name;
        choice.exists = savedata::save_exists(service.memory_stick_root, files);
        if (choice.exists) {
            any_exists = true;
            choice.label = slot_label(savedata::save_folder(service.memory_stick_root, files));
            // Rounds up to whole KiB: 1024 bytes show as 1 and 1025 as 2.
            const std::uint64_t kib =
                (savedata::save_size(service.memory_stick_root, files) + 1023) / 1024;
            const std::string size[] = {std::to_string(kib)};
            choice.detail = ui::host_text::format("save.slot.size_kb", size);
        } else {
            choice.detail = ui::host_text::get("save.slot.empty");
        }
        if (choice.label.empty())
            choice.label = name.empty() ? ui::host_text::get("save.slot.untitled") : name;
        request.choices.push_back(std::move(choice));
    }
    request.text = text_of(params.save_title);
    if (request.text.empty()) request.text = text_of(params.title);
    // Loading and deleting have nothing to offer when no named save exists, so the list is emptied
    // and the text says so. Saving keeps its empty slots, since those can be written. This must
    // precede the focus step, whose index has to fit the final list.
    if (!any_exists && mode != kModeListSave) {
        request.choices.clear();
        request.text = ui::host_text::get("save.no_data");
    }
    // A block of 1480 bytes or fewer ends before the focus field, so what lies there is not a
    // focus value; 0 selects the first entry.
    const std::uint32_t focus = params.size > offsetof(SavedataParams, focus) ? params.focus : 0;
    request.focus = focused_index(focus, request.choices);
    request.title = ui::host_text::get(title_of(mode));

    // The block's address and whether a save was listed are kept for deliver_answer, which runs in
    // a later call.
    service.block = block.address();
    service.any_save_listed = any_exists;
    service.awaiting = false;
    {
        // An old answer must go before the dialog opens. Clearing it afterwards could drop a new
        // answer that another thread has already stored.
        const std::lock_guard lock(service.mutex);
        service.answer.reset();
    }
    const bool shown = ui::open_system_dialog(kind_of(mode), request, &answer_current);
    if (shown) {
        service.awaiting = true;
        std::cerr << "[savedata] " << mode_name(mode) << " waiting for the player ("
                  << request.choices.size() << " entries)\n";
        return;
    }
    // No interface took the request, so the console is asked right here. Its answer goes through
    // the same slot and is likewise acted on only by deliver_answer.
    store_answer(service, ask_on_console(mode, request));
    service.awaiting = true;
}

// Can be called repeatedly: it does nothing while no request is out or the answer is still
// missing. Once an answer is there, it is taken exactly once.
void deliver_answer(quorvex::GuestMemory& memory, SavedataState& service) {
    if (!service.awaiting) return;
    SlotAnswer answer;
    {
        const std::lock_guard lock(service.mutex);
        if (!service.answer) return;
        // The answer is moved out under the lock and the operation runs after the lock is
        // released, so file work does not hold up a thread storing an answer.
        answer = std::move(*service.answer);
        service.answer.reset();
    }
    service.awaiting = false;
    const SavedataBlock block(memory, service.block);
    const std::uint32_t mode =
        block_field<std::uint32_t>(block, memory, offsetof(SavedataParams, mode)).load();
    std::uint32_t result = kBackedOut;
    if (answer.cancelled) {
        // Backing out of a load or delete list in which no save existed reports "no data" instead
        // of a cancel. A cancelled save always gives kBackedOut.
        if (mode == kModeListLoad && !service.any_save_listed) {
            result = kLoadNoData;
        } else if (mode == kModeListDelete && !service.any_save_listed) {
            result = kDeleteNoData;
        } else {
            std::cerr << "[savedata] " << mode_name(mode) << " cancelled\n";
        }
    } else {
        // The chosen name goes into the game's block first, so the block loaded for the
        // broken-save check below already carries it.
        write_cstring(memory, block.address() + offsetof(SavedataParams, save_name), answer.name,
                      kSaveNameSize);
        std::cerr << "[savedata] " << mode_name(mode) << " \"" << answer.name << "\"\n";
        const Operation operation = mode == kModeListLoad     ? load_operation
                                    : mode == kModeListSave   ? save_operation
                                    : mode == kModeListDelete ? delete_operation
                                                              : nullptr;
        // An answer for a broken save takes precedence and the operation does not run. A mode that
        // is none of the three list modes has no operation and ends in kBadParams.
        const std::optional<std::uint32_t> broken =
            broken_save_answer(service, block.load(), answer.name);
        result = broken                 ? *broken
                 : operation != nullptr ? guarded(memory, service, block, answer.name, operation)
                                        : kBadParams;
    }
    // Only the result word is stored. Writing back a whole copy of the block would undo what the
    // operation put into its other fields.
    block_field<std::uint32_t>(block, memory, offsetof(SavedataParams, result)).store(result);
    print_result(result);
    service.lifecycle.hold_visible(false);
}

// The dialog is closed before the slot is cleared, so an answer stored while closing is dropped
// too. One arriving even later is ignored because `awaiting` is false, and the next
// open_slot_dialog clears it.
void dismiss_slot_dialog(SavedataState& service) {
    ui::dismiss_system_dialog();
    const std::lock_guard lock(service.mutex);
    service.answer.reset();
    service.awaiting = false;
    service.lifecycle.hold_visible(false);
}

}  // namespace varnel::savedata_service
