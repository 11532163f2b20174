// A guest run that asks one yes/no question (default no) on the console, reading its answer
// from the real standard input, and prints the button and result words the guest got.

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/system/guest_system.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "utility/register_utility.h"

namespace {

constexpr std::uint32_t kBlock = 0x08A00000;

std::uint32_t call(quorvex::Runtime& runtime, std::string_view name, std::uint32_t a0) {
    for (const auto& row : runtime.nids().all()) {
        if (row.module != "sceUtility" || row.name != name) continue;
        runtime.cpu().gpr[quorvex::AllegrexContext::kA0] = a0;
        runtime.invoke_import("sceUtility", row.nid, runtime.cpu());
        return runtime.cpu().gpr[quorvex::AllegrexContext::kV0];
    }
    return 0xFFFFFFFF;
}

}  // namespace

int main(int argc, char** argv) {
    varnel::GuestSystem system(32u << 20);
    quorvex::Runtime& runtime = system.runtime();
    system.kernel().install(runtime, 0x0880F000, 0x08900000);
    system.kernel().start_loader_thread(runtime.cpu(), 0x08804000);
    for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
        runtime.nids().add(row.module, row.nid, row.name);
    varnel::HleRegistrar registrar(runtime);
    varnel::register_utility(registrar, "ms0");

    const char* text = argc > 1 ? argv[1] : "Quit?";
    quorvex::GuestMemory& memory = runtime.memory();
    for (std::uint32_t i = 0; i < 580; ++i) memory.store8(kBlock + i, 0);
    memory.store32(kBlock, 580);
    memory.store32(kBlock + 52, 1);
    for (std::uint32_t i = 0; text[i] != 0 && i < 500; ++i)
        memory.store8(kBlock + 60 + i, static_cast<std::uint8_t>(text[i]));
    memory.store32(kBlock + 572, 0x110);

    call(runtime, "sceUtilityMsgDialogInitStart", kBlock);
    // The answer reaches the block once the dialog is on screen.
    std::uint32_t first = 1;
    for (int i = 0; i < 200 && first == 1; ++i) {
        call(runtime, "sceUtilityMsgDialogUpdate", 1);
        first = call(runtime, "sceUtilityMsgDialogGetStatus", 0);
    }
    std::fflush(stderr);
    std::printf("status=%u button=%u result=%u\n", first, memory.load32(kBlock + 576),
                memory.load32(kBlock + 28));
    return 0;
}
