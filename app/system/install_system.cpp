/*
 * Turns a loaded executable into a guest that is ready to run. install_system gives the kernel the
 * module's gp and image end, runs the registration steps in table order, then goes over the
 * executable's imports twice: once to find those without a binding, once to tie each stub address
 * to its module and NID. The steps share one Registration, which also carries the extension report
 * back for the summary. Boot argument and image patch follow, and the loader thread starts last,
 * because it needs all of this in place.
 */
#include "app/system/install_system.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "adhoc/guest_services.h"
#include "adhoc/net_offline.h"
#include "app/system/guest_system.h"
#include "app/system/hle_extension.h"
#include "audio/atrac_service.h"
#include "audio/audio_service.h"
#include "controller/controller_service.h"
#include "fonts/font_service.h"
#include "gpu/ge/ge_state.h"
#include "gpu/ge/media_services.h"
#include "hle/io/file_io.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/sysmem.h"
#include "hle/kernel/threadman.h"
#include "hle/system/system.h"
#include "movie/mpeg_service.h"
#include "movie/psmf_player.h"
#include "movie/psmf_service.h"
#include "overlay/support/overlay_support.h"
#include "profile/editions.h"
#include "profile/env.h"
#include "profile/game_profile.h"
#include "runtime/base/error.h"
#include "runtime/loader/elf.h"
#include "runtime/runtime.h"
#include "utility/register_utility.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;
using quorvex::hex32;

// Guest address that receives the boot path and its closing zero; a1 holds it when the loader
// thread is started.
constexpr std::uint32_t kBootArgumentAddress = 0x08100000;

// Held through a shared_ptr by the stub's handler, so copies of the function object count calls
// together and the first-call report stays a single one.
struct StubState {
    std::string display_name;
    std::uint64_t calls = 0;
};

// Falls back to the NID in hex when the runtime knows no name for it, so listings and stub
// messages have something to print for each import.
std::string import_name(const quorvex::Runtime& runtime, const quorvex::PspImport& import) {
    return runtime.nids().resolve(import.module, import.nid).value_or(hex32(import.nid));
}

// Highest address past a loadable segment. It uses the size in memory, so zero-filled data at the
// end of a segment counts as part of the image. Segments ending at 0x08805000 and 0x08806200 give
// 0x08806200, in whichever order they come; an image without loadable segments gives 0.
std::uint32_t image_end(const quorvex::Elf32Image& image, std::uint32_t load_address) {
    std::uint32_t end = 0;
    const std::vector<quorvex::ElfSegment>& segments = image.segments();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].type != quorvex::kElfSegmentLoad) continue;
        const std::uint32_t segment_end =
            image.segment_runtime_address(i, load_address) + segments[i].memsz;
        end = std::max(end, segment_end);
    }
    return end;
}

// Modules come out in the map's key order and names are sorted in a copy, so two runs with the
// same gaps print the same text.
void print_missing(const std::map<std::string, std::vector<std::string>>& missing,
                   std::size_t missing_total, std::size_t import_total) {
    std::cout << "Unimplemented imports: " << missing_total << " of " << import_total << '\n';
    for (const auto& [module, names] : missing) {
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        std::cout << "  " << module << " (" << sorted.size() << ")\n";
        for (const std::string& name : sorted) std::cout << "    " << name << '\n';
    }
}

// What the registration steps work with.
struct Registration {
    // Borrowed from install_system, which builds this struct on its stack: a step must not keep a
    // pointer to the Registration itself.
    quorvex::Runtime& runtime;
    Kernel& kernel;
    HleRegistrar& registrar;
    const ProfilePaths& paths;      // for the file services and the memory stick
    HleExtensionReport extensions;  // what the linked HLE extensions bound
};
using RegisterStep = void (*)(Registration&);

void register_thread_manager(Registration& registration) {
    register_threadman(registration.registrar);
}

void register_system_memory(Registration& registration) {
    register_sysmem(registration.registrar);
    // Traced DMA copies out of VRAM feed the graphics engine's record of them.
    set_vram_copy_observer(registration.kernel, &gpu::note_vram_copy);
}

// The disc image and executable passed here are the same ones install_system later builds the boot
// path from.
void register_file_io(Registration& registration) {
    register_io(registration.registrar, registration.paths.disc_image_path.string(),
                registration.paths.memory_stick_root.string(), registration.paths.executable);
}

void register_system_services(Registration& registration) {
    register_system(registration.registrar);
}

void register_display_and_controller(Registration& registration) {
    register_display_ctrl(registration.registrar);
    controller::register_functions(registration.registrar);
}

void register_display_waits(Registration& registration) {
    register_vblank_waits(registration.registrar);
}

void register_graphics_engine(Registration& registration) { register_ge(registration.registrar); }

void register_audio_output(Registration& registration) { register_audio(registration.registrar); }

void register_fonts(Registration& registration) { register_font(registration.registrar); }

void register_offline_network(Registration& registration) {
    register_net_offline(registration.registrar);
}

void register_adhoc_networking(Registration& registration) {
    register_adhoc(registration.registrar);
}

// A null function means the active profile brings no extra functions, and the step does nothing.
void register_profile_extra_hle(Registration& registration) {
    if (const RegisterExtraHle extra = active_register_extra_hle()) extra(registration.registrar);
}

void register_atrac_service(Registration& registration) { register_atrac(registration.registrar); }

void register_mpeg_library(Registration& registration) { register_mpeg(registration.registrar); }

void register_movie_player(Registration& registration) {
    register_psmfplayer(registration.registrar);
}

void register_movies(Registration& registration) { register_psmf(registration.registrar); }

void register_utility_dialogs(Registration& registration) {
    register_utility(registration.registrar, registration.paths.memory_stick_root);
}

// The report is stored because install_system needs it after the steps, for the LIST_STUBS output
// and for the count of imports served.
void register_hle_extensions(Registration& registration) {
    registration.extensions =
        install_linked_hle_extensions(registration.runtime, registration.registrar);
}

// The HLE modules register in this fixed order; a module registered later replaces an earlier
// binding of the same (module, NID). The built-in service modules come first, each through its
// own register_<module>, in the order threads, system memory, file I/O, system, display,
// controller, GE and audio, ATRAC and movies, offline network answers, fonts, utility dialogs
// and save data, ad hoc networking; then the game profile's extra functions and the linked HLE
// extensions, which may replace or wrap anything before them.
constexpr RegisterStep kRegistrationOrder[] = {
    &register_thread_manager,
    &register_system_memory,
    &register_file_io,
    &register_system_services,
    &register_display_and_controller,
    &register_display_waits,
    &register_graphics_engine,
    &register_audio_output,
    &register_atrac_service,
    &register_mpeg_library,
    &register_movie_player,
    &register_movies,
    &register_offline_network,
    &register_fonts,
    &register_utility_dialogs,
    &register_adhoc_networking,
    &register_profile_extra_hle,
    &register_hle_extensions,
};

}  // namespace

// The display name is worked out once here, not on each call. The handler takes four integer
// arguments whatever the real function expects, so the printed values may include registers the
// caller never set.
void register_logging_stub(quorvex::Runtime& runtime, const quorvex::PspImport& import) {
    auto state = std::make_shared<StubState>();
    state->display_name = import.module + "::" + import_name(runtime, import);
    runtime.register_hle(
        import.module, import.nid,
        bind_hle([state](const AllegrexContext& context, std::uint32_t a0, std::uint32_t a1,
                         std::uint32_t a2, std::uint32_t a3) -> std::uint32_t {
            // The count rises on every call but is compared with 0 before it does, so a function
            // called each frame prints one line, not thousands.
            if (state->calls++ == 0) {
                std::cerr << "[hle-stub] " << state->display_name << " a0=" << hex32(a0)
                          << " a1=" << hex32(a1) << " a2=" << hex32(a2) << " a3=" << hex32(a3)
                          << " ra=" << hex32(context.gpr[AllegrexContext::kRa]) << '\n';
            }
            return 0;
        }));
}

void install_system(GuestSystem& system, const quorvex::Elf32Image& image,
                    const ProfilePaths& paths) {
    quorvex::Runtime& runtime = system.runtime();
    const GameProfile& profile = game();
    const std::uint32_t load_address = profile.load_address;
    // Reads guest memory, so the image must already be in place at its load address.
    const std::optional<quorvex::PspModuleInfo> module_info =
        image.find_module_info(runtime.memory(), load_address);
    // Thrown before the kernel is installed or anything is registered; without the module info
    // there is neither a gp nor an import table to work from.
    if (!module_info) throw quorvex::Error("PSP module info not found in executable");

    Kernel& run_kernel = system.kernel();
    run_kernel.install(runtime, module_info->gp, image_end(image, load_address));
    install_overlay_support(runtime);

    HleRegistrar registrar(runtime, run_kernel);
    Registration registration{runtime, run_kernel, registrar, paths, {}};
    // The table order decides which binding wins, and all steps must be done before the imports
    // are checked below.
    for (const RegisterStep step : kRegistrationOrder) step(registration);
    const HleExtensionReport& extensions = registration.extensions;

    // Strict mode leaves unbound imports without a logging stub; they are still counted and listed
    // as missing.
    const bool strict = env_set("STRICT_HLE");
    const std::vector<quorvex::PspImport> imports =
        image.scan_imports(runtime.memory(), *module_info);
    std::map<std::string, std::vector<std::string>> missing;
    std::size_t missing_total = 0;
    std::size_t logging_stubs = 0;
    for (const quorvex::PspImport& import : imports) {
        // Asks the registrar after every step has run, so an import counts as missing only when
        // none of them bound it through the registrar.
        if (registrar.bound(import.module, import.nid)) continue;
        missing[import.module].push_back(import_name(runtime, import));
        ++missing_total;
        if (!strict) {
            register_logging_stub(runtime, import);
            ++logging_stubs;
        }
    }
    if (env_set("LIST_STUBS")) {
        print_missing(missing, missing_total, imports.size());
        print_hle_extension_imports(std::cout, extensions, imports);
    }

    std::size_t interpreted_stubs = 0;
    // A second pass over all imports, including those that were missing above. It comes after the
    // logging stubs are registered, and counts just the stubs for which the runtime returns true.
    for (const quorvex::PspImport& import : imports) {
        if (runtime.register_import_stub(import.stub_address, import.module, import.nid))
            ++interpreted_stubs;
    }
    if (interpreted_stubs != 0)
        std::cout << "Import stubs: " << interpreted_stubs << " bound for interpretation\n";

    // Imports, not registrations: the services register far more functions than a game imports.
    std::cout << "HLE imports: " << imports.size() << " total, " << imports.size() - missing_total
              << " implemented, " << logging_stubs << " logging stubs";
    // The logging stub count stays 0 here even when imports are missing: 300 imports with 12
    // missing print 300 total, 288 implemented, 0 logging stubs.
    if (strict) std::cout << " (strict mode)";
    if (!extensions.bindings.empty()) {
        // Counts imports rather than bindings, so a function that an extension offers but the
        // executable doesn't import is left out.
        const auto served =
            std::count_if(imports.begin(), imports.end(), [&](const quorvex::PspImport& import) {
                return extensions.find(import.module, import.nid) != nullptr;
            });
        std::cout << "; " << served << " imports served by HLE extensions";
    }
    std::cout << '\n';

    const std::string boot_path =
        boot_module_path(paths.disc_image_path.string(), paths.executable);
    quorvex::GuestMemory& memory = runtime.memory();
    for (std::size_t i = 0; i < boot_path.size(); ++i)
        memory.store8(static_cast<std::uint32_t>(kBootArgumentAddress + i),
                      static_cast<std::uint8_t>(boot_path[i]));
    // The closing zero is part of the argument size: a path of 20 characters takes 21 bytes, and
    // a0 becomes 21.
    memory.store8(static_cast<std::uint32_t>(kBootArgumentAddress + boot_path.size()), 0);
    AllegrexContext& context = runtime.cpu();
    context.gpr[AllegrexContext::kA0] = static_cast<std::uint32_t>(boot_path.size() + 1);
    context.gpr[AllegrexContext::kA1] = kBootArgumentAddress;

    // Runs when the handlers are bound and the boot argument is written, but before any guest
    // thread starts, so patched code or data is in place for the first instruction. Null means
    // there is nothing to patch.
    if (const PatchLoadedImage patch = active_patch_loaded_image()) patch(runtime, image);

    // Has to stay last: the context goes to the kernel with a0 and a1 already filled in.
    run_kernel.start_loader_thread(context, image.runtime_entry(load_address));
}

}  // namespace varnel
