// The game-data install dialog: the game asks the shell to install data from the disc. Nothing
// is copied; the dialog reports success at once.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "profile/env.h"
#include "hle/kernel/hle_registrar.h"
#include "platform/log_once.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"
#include "utility/dialog_lifecycle.h"
#include "utility/dialog_services.h"

namespace varnel {
namespace {

constexpr std::uint32_t kSizeOffset = 0;
constexpr std::uint32_t kResultOffset = 28;

DialogLifecycle& lifecycle() {
    static DialogLifecycle instance;
    return instance;
}

void dump_block(const quorvex::GuestMemory& memory, std::uint32_t block) {
    const std::uint32_t size = memory.load32(block + kSizeOffset);
    std::cout << "[gamedata] InitStart params=" << quorvex::hex32(block) << " size=" << size
              << '\n';
    const std::uint32_t shown = std::min(size, 256u);
    for (std::uint32_t row = 0; row < shown; row += 16) {
        std::string line = "[gamedata]   +" + quorvex::hex32(row) + ' ';
        for (std::uint32_t i = row; i < std::min(row + 16, shown); ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02X ", memory.load8(block + i));
            line += byte;
        }
        std::cout << line << '\n';
    }
}

std::uint32_t sceUtilityGamedataInstallInitStart(quorvex::GuestMemory& memory,
                                                 std::uint32_t block) {
    log_once("gamedata-install",
             "[gamedata] the game asked the shell to install its data; the dialog reports "
             "success but nothing has been copied, so anything the game expects to find "
             "installed is not there");
    if (block != 0) {
        if (env_set("TRACE_SAVEDATA")) dump_block(memory, block);
        memory.store32(block + kResultOffset, 0);
    }
    lifecycle().start();
    return 0;
}

std::uint32_t sceUtilityGamedataInstallUpdate() {
    lifecycle().poll();
    return 0;
}

std::uint32_t sceUtilityGamedataInstallGetStatus() { return lifecycle().poll(); }

std::uint32_t sceUtilityGamedataInstallShutdownStart() {
    if (lifecycle().status == DialogLifecycle::kNone) return kUtilityNotActive;
    lifecycle().shutdown();
    return 0;
}

std::uint32_t sceUtilityGamedataInstallAbort() {
    lifecycle().shutdown();
    return 0;
}

}  // namespace

void register_gamedata_dialog(HleRegistrar& registrar) {
    lifecycle() = DialogLifecycle{};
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
