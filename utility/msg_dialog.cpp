// The message dialog: a notice or a yes/no question shown by the interface, or asked on the
// console when no interface is attached. The answer comes back through one slot under a mutex
// (an interface may answer from another thread) and reaches the guest at the next poll.

#include <cstdint>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "profile/game_profile.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"
#include "ui/text/host_text.h"
#include "ui/seam/system_dialog.h"
#include "utility/console_input.h"
#include "utility/dialog_lifecycle.h"
#include "utility/dialog_services.h"
#include "utility/utf16_text.h"

namespace varnel {
namespace {

constexpr std::uint32_t kSizeOffset = 0;
constexpr std::uint32_t kResultOffset = 28;
constexpr std::uint32_t kModeOffset = 52;
constexpr std::uint32_t kErrorCodeOffset = 56;
constexpr std::uint32_t kMessageOffset = 60;
constexpr std::uint32_t kOptionsOffset = 572;
constexpr std::uint32_t kButtonOffset = 576;
// Blocks this large carry the options and the button word.
constexpr std::uint32_t kFullBlockSize = 580;

constexpr std::uint32_t kOptionYesNo = 0x10;
constexpr std::uint32_t kOptionDefaultNo = 0x100;

constexpr std::uint32_t kButtonYes = 1;
constexpr std::uint32_t kButtonNo = 2;
constexpr std::uint32_t kButtonBack = 3;

struct MsgDialogState {
    DialogLifecycle lifecycle;
    std::uint32_t block = 0;
    bool awaiting = false;  // a request is out and its answer not delivered
    std::mutex mutex;
    std::optional<std::string> answer;  // guarded by mutex
};

MsgDialogState& state() {
    static MsgDialogState instance;
    return instance;
}

void store_answer(std::string answer) {
    MsgDialogState& dialog = state();
    const std::lock_guard lock(dialog.mutex);
    dialog.answer = std::move(answer);
}

// Closes the interface's dialog without an answer and forgets the request.
void dismiss() {
    MsgDialogState& dialog = state();
    ui::dismiss_system_dialog();
    const std::lock_guard lock(dialog.mutex);
    dialog.answer.reset();
    dialog.awaiting = false;
    dialog.lifecycle.hold_visible(false);
}

// A text mod's replacement maps back to the game's own wording, which the console answers
// recognise.
std::string original_wording(const std::string& text) {
    const GameProfile& profile = game();
    return profile.original_text != nullptr ? profile.original_text(text) : text;
}

std::string ask_on_console(const std::string& text, std::uint32_t options) {
    const std::string wording = original_wording(text);
    if ((options & kOptionYesNo) == 0) {
        if (wording.find("Checking for Memory Stick Duo") != std::string::npos) {
            std::cerr << "[msgdialog] dismissed Memory Stick Duo check without a confirm\n";
            return "ok";
        }
        std::cerr << "[msgdialog] press Enter to dismiss: " << std::flush;
        if (!read_console_line()) {
            std::cerr << "[msgdialog] no answer; cancelling\n";
            return "back";
        }
        return "ok";
    }
    const bool enter_is_no = (options & kOptionDefaultNo) != 0 &&
                             wording.find("Would you like to save here?") == std::string::npos;
    const std::string enter_answer = enter_is_no ? "no" : "yes";
    std::cerr << "[msgdialog] type yes or no [Enter = " << enter_answer << "]: " << std::flush;
    const std::optional<std::string> line = read_console_line();
    if (!line) {
        std::cerr << "[msgdialog] no answer; cancelling\n";
        return "back";
    }
    if (line->empty()) return enter_answer;
    if ((*line)[0] == 'y' || (*line)[0] == 'Y') return "yes";
    if ((*line)[0] == 'n' || (*line)[0] == 'N') return "no";
    std::cerr << "[msgdialog] not yes or no; cancelling\n";
    return "back";
}

std::string dialog_text(const quorvex::GuestMemory& memory, std::uint32_t block,
                        std::uint32_t mode) {
    std::string text;
    if (mode == 0) {
        const std::string code = quorvex::hex32(memory.load32(block + kErrorCodeOffset));
        text = ui::host_text::format("dialog.system_error", std::span(&code, 1));
    } else {
        text = read_cstring(memory, block + kMessageOffset, kMaxGuestTextUnits);
    }
    if (text.empty()) text = ui::host_text::get("dialog.no_message");
    return text;
}

// Hands a waiting answer to the guest: the button word (full blocks only) and the result.
void deliver(quorvex::GuestMemory& memory) {
    MsgDialogState& dialog = state();
    if (!dialog.awaiting) return;
    std::string answer;
    {
        const std::lock_guard lock(dialog.mutex);
        if (!dialog.answer) return;
        answer = std::move(*dialog.answer);
        dialog.answer.reset();
    }
    dialog.awaiting = false;
    std::uint32_t button = kButtonYes;
    std::uint32_t result = 0;
    if (answer == "no") {
        button = kButtonNo;
    } else if (answer == "back") {
        button = kButtonBack;
        result = 1;
    }
    if (memory.load32(dialog.block + kSizeOffset) >= kFullBlockSize)
        memory.store32(dialog.block + kButtonOffset, button);
    memory.store32(dialog.block + kResultOffset, result);
    std::cerr << "[msgdialog] " << answer << '\n';
    dialog.lifecycle.hold_visible(false);
}

std::uint32_t sceUtilityMsgDialogInitStart(quorvex::GuestMemory& memory, std::uint32_t block) {
    MsgDialogState& dialog = state();
    if (dialog.awaiting) dismiss();

    dialog.block = block;
    const std::uint32_t size = memory.load32(block + kSizeOffset);
    const std::uint32_t mode = memory.load32(block + kModeOffset);
    const std::uint32_t options =
        size >= kFullBlockSize ? memory.load32(block + kOptionsOffset) : 0;
    const std::string text = dialog_text(memory, block, mode);
    const bool yes_no = (options & kOptionYesNo) != 0;

    std::cerr << "[msgdialog] \"" << text << '"';
    if (yes_no) std::cerr << " [yes/no]";
    if ((options & kOptionDefaultNo) != 0) std::cerr << " [default no]";
    std::cerr << '\n';

    {
        const std::lock_guard lock(dialog.mutex);
        dialog.answer.reset();
    }
    ui::DialogRequest request;
    request.title = ui::host_text::get(mode != 0 ? "dialog.title.message" : "dialog.title.error");
    request.text = text;
    request.default_no = (options & kOptionDefaultNo) != 0;
    const bool shown = ui::open_system_dialog(
        yes_no ? ui::DialogKind::yes_no : ui::DialogKind::message, request,
        [](std::optional<std::string> answer) { store_answer(answer.value_or("back")); });

    dialog.lifecycle.start();
    dialog.awaiting = true;
    if (shown) {
        dialog.lifecycle.hold_visible(true);
        std::cerr << "[msgdialog] waiting for the player\n";
    } else {
        store_answer(ask_on_console(text, options));
    }
    return 0;
}

std::uint32_t sceUtilityMsgDialogUpdate(quorvex::GuestMemory& memory) {
    deliver(memory);
    state().lifecycle.poll();
    return 0;
}

std::uint32_t sceUtilityMsgDialogGetStatus(quorvex::GuestMemory& memory) {
    deliver(memory);
    return state().lifecycle.poll();
}

std::uint32_t sceUtilityMsgDialogShutdownStart() {
    MsgDialogState& dialog = state();
    if (dialog.lifecycle.status == DialogLifecycle::kNone) return kUtilityNotActive;
    const bool was_awaiting = dialog.awaiting;
    if (was_awaiting) {
        std::cerr << "[msgdialog] ShutdownStart before the player answered\n";
        dismiss();
    }
    const bool finished = dialog.lifecycle.shutdown();
    if (!finished && !was_awaiting)
        std::cerr << "[msgdialog] ShutdownStart before the dialog finished\n";
    return 0;
}

}  // namespace

void register_msg_dialog(HleRegistrar& registrar) {
    MsgDialogState& dialog = state();
    dialog.lifecycle = DialogLifecycle{};
    dialog.block = 0;
    dialog.awaiting = false;
    {
        const std::lock_guard lock(dialog.mutex);
        dialog.answer.reset();
    }
    registrar.add<&sceUtilityMsgDialogInitStart>("sceUtility", "sceUtilityMsgDialogInitStart");
    registrar.add<&sceUtilityMsgDialogUpdate>("sceUtility", "sceUtilityMsgDialogUpdate");
    registrar.add<&sceUtilityMsgDialogGetStatus>("sceUtility", "sceUtilityMsgDialogGetStatus");
    registrar.add<&sceUtilityMsgDialogShutdownStart>("sceUtility",
                                                     "sceUtilityMsgDialogShutdownStart");
}

}  // namespace varnel
