// The game-data install dialog: the game asks the shell to install data from the disc. Nothing
// is copied; the dialog reports success at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/run_parts.h"
#include "platform/log_once.h"
#include "profile/env.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"
#include "utility/dialog_lifecycle.h"
#include "utility/dialog_services.h"

namespace varnel {
namespace {

constexpr std::uint32_t kSizeOffset = 0;

// The head of the install block: the common utility words and the result.
struct GamedataParams {
    std::uint32_t size;
    std::uint32_t common[6];
    std::uint32_t result;
};
// The result store below writes to guest memory at this offset, so the layout must hold exactly: 4
// bytes of size plus 6 * 4 of common words put result at 28.
static_assert(sizeof(GamedataParams) == 32 && offsetof(GamedataParams, result) == 28);

// The dialog of the run.
struct GamedataDialogState : RunPart {
    DialogLifecycle lifecycle;
};

// Traces the block as the game passed it; called before the result word is overwritten, so the
// dump shows the game's own value there.
void dump_block(const quorvex::GuestMemory& memory, std::uint32_t block) {
    const std::uint32_t size = memory.load32(block + kSizeOffset);
    std::cout << "[gamedata] InitStart params=" << quorvex::hex32(block) << " size=" << size
              << '\n';
    // The size word comes from the game, so the dump is capped: 600 shows 256 bytes, while 40
    // gives rows of 16, 16 and 8.
    const std::uint32_t shown = std::min(size, 256u);
    for (std::uint32_t row = 0; row < shown; row += 16) {
        std::string line = "[gamedata]   +" + quorvex::hex32(row) + ' ';
        for (std::uint32_t i = row; i < std::min(row + 16, shown); ++i) {
            // Two hex digits, a space and the terminating NUL fill the four chars exactly.
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02X ", memory.load8(block + i));
            line += byte;
        }
        std::cout << line << '\n';
    }
}

HleAnswer sceUtilityGamedataInstallInitStart(quorvex::GuestMemory& memory,
                                             CheckedPtr<GamedataParams> params,
                                             GamedataDialogState& dialog) {
    log_once("gamedata-install",
             "[gamedata] the game asked the shell to install its data; the dialog reports "
             "success but nothing has been copied, so anything the game expects to find "
             "installed is not there");
    // A null block is accepted: no result is written, but the dialog still opens and answers 0.
    if (params) {
        if (env_set("TRACE_SAVEDATA")) dump_block(memory, params.address());
        // The result word alone: the rest of the block is the game's.
        GuestPtr<std::uint32_t>(memory, params.address() + offsetof(GamedataParams, result))
            .store(0);
    }
    // Starts over from any status, so a second InitStart during an open dialog puts it back to 1.
    dialog.lifecycle.start();
    return {0, {}, true};
}

HleAnswer sceUtilityGamedataInstallUpdate(GamedataDialogState& dialog) {
    // Read before the poll, which may leave the working range: the Update that moves 2 to 3 still
    // counts as working.
    const bool working = dialog.lifecycle.working();
    dialog.lifecycle.poll();
    return {0, {}, working};
}

// Advances the same machine as Update, and nothing here sets the hold. Polled by GetStatus alone,
// a started dialog reads 1, 2, then 3 until it is shut down, then 4 once and 0.
std::uint32_t sceUtilityGamedataInstallGetStatus(GamedataDialogState& dialog) {
    return dialog.lifecycle.poll();
}

// The outcome of shutdown() is dropped, so ending the dialog early, at status 1 or 2, also answers
// 0.
std::uint32_t sceUtilityGamedataInstallShutdownStart(GamedataDialogState& dialog) {
    if (dialog.lifecycle.status == DialogLifecycle::kNone) return kUtilityNotActive;
    dialog.lifecycle.shutdown();
    return 0;
}

// Unlike ShutdownStart it answers 0 even with no dialog open; shutdown() then leaves status 0 as
// it is.
std::uint32_t sceUtilityGamedataInstallAbort(GamedataDialogState& dialog) {
    dialog.lifecycle.shutdown();
    return 0;
}

}  // namespace

void register_gamedata_dialog(HleRegistrar& registrar) {
    // A run's dialog starts closed with its kernel; registering again in the run closes it.
    if (GamedataDialogState* const dialog =
            registrar.target_kernel().parts().find<GamedataDialogState>())
        dialog->lifecycle = DialogLifecycle{};
    registrar.add<&sceUtilityGamedataInstallInitStart>("sceUtility",
                                                       "sceUtilityGamedataInstallInitStart");
    registrar.add<&sceUtilityGamedataInstallUpdate>("sceUtility",
                                                    "sceUtilityGamedataInstallUpdate");
    registrar.add<&sceUtilityGamedataInstallGetStatus>("sceUtility",
                                                       "sceUtilityGamedataInstallGetStatus");
    registrar.add<&sceUtilityGamedataInstallShutdownStart>(
        "sceUtility", "sceUtilityGamedataInstallShutdownStart");
    registrar.add<&sceUtilityGamedataInstallAbort>("sceUtility", "sceUtilityGamedataInstallAbort");
}

}  // namespace varnel
