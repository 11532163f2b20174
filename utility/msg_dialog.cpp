// The message dialog: a notice or a yes/no question shown by the interface, or asked on the
// console when no interface is attached. The answer comes back through one slot under a mutex
// (an interface may answer from another thread) and reaches the guest at the next poll.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/run_parts.h"
#include "profile/game_profile.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"
#include "uibase/seam/system_dialog.h"
#include "uibase/text/host_text.h"
#include "utility/console_input.h"
#include "utility/dialog_lifecycle.h"
#include "utility/dialog_services.h"
#include "utility/utf16_text.h"

namespace varnel {
namespace {

// The dialog's parameter block. Blocks of the full size carry the options and the button word.
struct MsgDialogParams {
    std::uint32_t size;
    std::uint32_t common[6];
    std::uint32_t result;
    std::uint32_t reserved[5];
    std::uint32_t mode;
    std::uint32_t error_code;
    char message[kMaxGuestTextUnits];
    std::uint32_t options;
    std::uint32_t button;
};
static_assert(sizeof(MsgDialogParams) == 580);
static_assert(offsetof(MsgDialogParams, result) == 28 && offsetof(MsgDialogParams, mode) == 52 &&
              offsetof(MsgDialogParams, message) == 60 &&
              offsetof(MsgDialogParams, options) == 572);
constexpr std::uint32_t kFullBlockSize = sizeof(MsgDialogParams);

// One word of the block, written alone: the rest of the block is the game's.
GuestPtr<std::uint32_t> block_word(quorvex::GuestMemory& memory, std::uint32_t block,
                                   std::size_t offset) {
    return GuestPtr<std::uint32_t>(memory, block + static_cast<std::uint32_t>(offset));
}

constexpr std::uint32_t kIllegalAddress = 0x800200D3;
constexpr std::uint32_t kOptionYesNo = 0x10;
constexpr std::uint32_t kOptionDefaultNo = 0x100;

constexpr std::uint32_t kButtonYes = 1;
constexpr std::uint32_t kButtonNo = 2;
constexpr std::uint32_t kButtonBack = 3;

// The message dialog's own steps: it takes some frames (Updates) to come on screen, stays there
// until the player answers or the game aborts it (never closing by itself), and takes some more
// frames to go.
struct MsgDialogLifecycle {
    static constexpr std::uint32_t kOpeningFrames = 34;
    static constexpr std::uint32_t kClosingFrames = 28;

    std::uint32_t status = DialogLifecycle::kNone;
    std::uint32_t frames = 0;  // Updates left before the next status
    bool closing = false;

    void start() {
        status = DialogLifecycle::kInit;
        frames = kOpeningFrames;
        closing = false;
    }

    // One Update; true when the dialog has just come on screen.
    bool update() {
        if (frames == 0 || --frames != 0) return false;
        if (status == DialogLifecycle::kInit) {
            status = DialogLifecycle::kVisible;
            if (closing) frames = kClosingFrames;
            return true;
        }
        if (status == DialogLifecycle::kVisible && closing) status = DialogLifecycle::kQuit;
        return false;
    }

    // An answer or an abort: the dialog goes once it is on screen.
    void close() {
        if (closing || (status != DialogLifecycle::kInit && status != DialogLifecycle::kVisible))
            return;
        closing = true;
        if (status == DialogLifecycle::kVisible) frames = kClosingFrames;
    }

    // The status; a finished dialog reads 4 once, then 0.
    std::uint32_t poll() {
        const std::uint32_t before = status;
        if (status == DialogLifecycle::kFinished) status = DialogLifecycle::kNone;
        return before;
    }

    // Ends the dialog from any open status; true only when it had closed normally (status 3).
    bool shutdown() {
        const bool finished = status == DialogLifecycle::kQuit;
        if (status != DialogLifecycle::kNone) status = DialogLifecycle::kFinished;
        frames = 0;
        closing = false;
        return finished;
    }

    bool on_screen() const { return status == DialogLifecycle::kVisible && !closing; }
    bool working() const {
        return status == DialogLifecycle::kInit || status == DialogLifecycle::kVisible;
    }
};

// The dialog of the run.
struct MsgDialogState : RunPart {
    MsgDialogLifecycle lifecycle;
    std::uint32_t block = 0;
    bool awaiting = false;  // a request is out and its answer not delivered
    std::mutex mutex;
    std::optional<std::string> answer;  // guarded by mutex
};

void store_answer(MsgDialogState& dialog, std::string answer) {
    const std::lock_guard lock(dialog.mutex);
    dialog.answer = std::move(answer);
}

// The interface's answer reaches the dialog of the run that is current when it comes; after
// that run it reaches nothing.
void answer_current(std::optional<std::string> answer) {
    Kernel* const current = RunningKernel::find();
    if (MsgDialogState* const dialog =
            current != nullptr ? current->parts().find<MsgDialogState>() : nullptr)
        store_answer(*dialog, answer.value_or("back"));
}

// Closes the interface's dialog without an answer and forgets the request.
void dismiss(MsgDialogState& dialog) {
    ui::dismiss_system_dialog();
    const std::lock_guard lock(dialog.mutex);
    dialog.answer.reset();
    dialog.awaiting = false;
}

// A text mod's replacement maps back to the game's own wording, which the console answers
// recognise.
std::string original_wording(const std::string& text) {
    const GameProfile& profile = game();
    return profile.original_text != nullptr ? profile.original_text(text) : text;
}

// The answer typed on the console; none at the end of input, where nobody can answer and the
// dialog stays until the game closes it.
std::optional<std::string> ask_on_console(const std::string& text, std::uint32_t options) {
    const std::string wording = original_wording(text);
    if ((options & kOptionYesNo) == 0) {
        if (wording.find("Checking for Memory Stick Duo") != std::string::npos) {
            std::cerr << "[msgdialog] dismissed Memory Stick Duo check without a confirm\n";
            return "ok";
        }
        std::cerr << "[msgdialog] press Enter to dismiss: " << std::flush;
        if (!read_console_line()) {
            std::cerr << "[msgdialog] no answer; the dialog stays open\n";
            return std::nullopt;
        }
        return "ok";
    }
    const bool enter_is_no = (options & kOptionDefaultNo) != 0 &&
                             wording.find("Would you like to save here?") == std::string::npos;
    const std::string enter_answer = enter_is_no ? "no" : "yes";
    std::cerr << "[msgdialog] type yes or no [Enter = " << enter_answer << "]: " << std::flush;
    const std::optional<std::string> line = read_console_line();
    if (!line) {
        std::cerr << "[msgdialog] no answer; the dialog stays open\n";
        return std::nullopt;
    }
    if (line->empty()) return enter_answer;
    if ((*line)[0] == 'y' || (*line)[0] == 'Y') return "yes";
    if ((*line)[0] == 'n' || (*line)[0] == 'N') return "no";
    std::cerr << "[msgdialog] not yes or no; cancelling\n";
    return "back";
}

std::string dialog_text(const MsgDialogParams& params) {
    std::string text;
    if (params.mode == 0) {
        const std::string code = quorvex::hex32(params.error_code);
        text = ui::host_text::format("dialog.system_error", std::span(&code, 1));
    } else {
        text = std::string(params.message, strnlen(params.message, sizeof params.message));
    }
    if (text.empty()) text = ui::host_text::get("dialog.no_message");
    return text;
}

// Hands a waiting answer to the guest once the dialog is on screen: the button word (full
// blocks only) and the result; the dialog then closes.
void deliver(quorvex::GuestMemory& memory, MsgDialogState& dialog) {
    if (!dialog.awaiting || !dialog.lifecycle.on_screen()) return;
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
    if (block_word(memory, dialog.block, offsetof(MsgDialogParams, size)).load() >= kFullBlockSize)
        block_word(memory, dialog.block, offsetof(MsgDialogParams, button)).store(button);
    block_word(memory, dialog.block, offsetof(MsgDialogParams, result)).store(result);
    std::cerr << "[msgdialog] " << answer << '\n';
    dialog.lifecycle.close();
}

// The binder refuses a block outside guest memory; a missing one is refused alike.
HleAnswer sceUtilityMsgDialogInitStart(CheckedPtr<MsgDialogParams> block, MsgDialogState& dialog) {
    if (block.null()) return {kIllegalAddress, {}};
    if (dialog.awaiting) dismiss(dialog);

    dialog.block = block.address();
    const MsgDialogParams params = block.load();
    const std::uint32_t mode = params.mode;
    const std::uint32_t options = params.size >= kFullBlockSize ? params.options : 0;
    const std::string text = dialog_text(params);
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
        yes_no ? ui::DialogKind::yes_no : ui::DialogKind::message, request, &answer_current);

    dialog.lifecycle.start();
    dialog.awaiting = true;
    if (shown) {
        std::cerr << "[msgdialog] waiting for the player\n";
    } else if (std::optional<std::string> answer = ask_on_console(text, options)) {
        store_answer(dialog, std::move(*answer));
    }
    // The console's InitStart returns without giving up the CPU.
    return {0, {}, false};
}

HleAnswer sceUtilityMsgDialogUpdate(quorvex::GuestMemory& memory, MsgDialogState& dialog) {
    const bool working = dialog.lifecycle.working();
    if (dialog.lifecycle.update())
        block_word(memory, dialog.block, offsetof(MsgDialogParams, result)).store(0);
    deliver(memory, dialog);
    return {0, {}, working};
}

std::uint32_t sceUtilityMsgDialogGetStatus(quorvex::GuestMemory& memory, MsgDialogState& dialog) {
    deliver(memory, dialog);
    return dialog.lifecycle.poll();
}

// The game takes the dialog down: no answer is written, and it closes as after one.
std::uint32_t sceUtilityMsgDialogAbort(MsgDialogState& dialog) {
    log_once("msgdialog-abort",
             "[msgdialog] sceUtilityMsgDialogAbort (UNVERIFIED: no game traced yet)");
    if (dialog.lifecycle.status == DialogLifecycle::kNone) return kUtilityNotActive;
    if (dialog.awaiting) dismiss(dialog);
    dialog.lifecycle.close();
    return 0;
}

std::uint32_t sceUtilityMsgDialogShutdownStart(MsgDialogState& dialog) {
    if (dialog.lifecycle.status == DialogLifecycle::kNone) return kUtilityNotActive;
    const bool was_awaiting = dialog.awaiting;
    if (was_awaiting) {
        std::cerr << "[msgdialog] ShutdownStart before the player answered\n";
        dismiss(dialog);
    }
    const bool finished = dialog.lifecycle.shutdown();
    if (!finished && !was_awaiting)
        std::cerr << "[msgdialog] ShutdownStart before the dialog finished\n";
    return 0;
}

}  // namespace

void register_msg_dialog(HleRegistrar& registrar) {
    // A run's dialog starts closed with its kernel; registering again in the run closes it.
    if (MsgDialogState* const dialog = registrar.target_kernel().parts().find<MsgDialogState>()) {
        dialog->lifecycle = MsgDialogLifecycle{};
        dialog->block = 0;
        dialog->awaiting = false;
        const std::lock_guard lock(dialog->mutex);
        dialog->answer.reset();
    }
    registrar.add<&sceUtilityMsgDialogInitStart>("sceUtility", "sceUtilityMsgDialogInitStart");
    registrar.add<&sceUtilityMsgDialogUpdate>("sceUtility", "sceUtilityMsgDialogUpdate");
    registrar.add<&sceUtilityMsgDialogGetStatus>("sceUtility", "sceUtilityMsgDialogGetStatus");
    registrar.add<&sceUtilityMsgDialogShutdownStart>("sceUtility",
                                                     "sceUtilityMsgDialogShutdownStart");
    registrar.add<&sceUtilityMsgDialogAbort>("sceUtility", "sceUtilityMsgDialogAbort");
}

}  // namespace varnel
