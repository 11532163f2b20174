#include "overlay/support/overlay_support.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "overlay/overlay_info.h"
#include "overlay/support/overlay_image.h"
#include "platform/library.h"
#include "platform/log_once.h"
#include "profile/editions.h"
#include "profile/env.h"
#include "profile/game_profile.h"
#include "profile/resources.h"
#include "runtime/base/error.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/dispatch_hooks.h"
#include "runtime/runtime.h"

namespace varnel {

namespace {

namespace fs = std::filesystem;

struct OverlayIndexEntry {
    fs::path path;
    std::uint32_t load_address = 0;
    std::uint64_t hash = 0;
};

struct OverlayLibrary {
    std::string module_name;
    std::uint32_t load_address = 0;
    std::uint32_t guest_size = 0;
    std::uint32_t hashed_length = 0;
    std::uint64_t hash = 0;
    RegisterOverlayFunction register_overlay = nullptr;
};

}  // namespace

struct OverlayState::Impl {
    OverlaySettings settings;
    std::vector<OverlayIndexEntry> index;  // libraries not loaded yet, in scan order
    std::vector<OverlayLibrary> registry;  // loaded libraries, in load order, kept for the run
    std::map<std::uint32_t, std::uint64_t> installed;        // slot start -> library hash
    std::map<std::uint32_t, std::uint64_t> header_hashes;    // slot start -> header hash then
    std::map<std::uint32_t, std::uint64_t> reported_misses;  // slot start -> header hash then
    CodeMissHook code_miss_hook = nullptr;
};

namespace {

OverlayState* g_current = nullptr;

OverlayState::Impl& state() {
    if (g_current == nullptr)
        throw quorvex::Error("No guest system is running: overlay support works only inside one");
    return g_current->details();
}

struct Slot {
    std::uint32_t start;
    std::uint32_t end;
};

// The slot [b(k), b(k+1)) holding pc; a slot that starts at 0 is none.
std::optional<Slot> slot_of(std::uint32_t pc) {
    const std::span<const std::uint32_t> bounds = active_overlay_slots();
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        if (bounds[k] <= pc && pc < bounds[k + 1]) {
            if (bounds[k] == 0) return std::nullopt;
            return Slot{bounds[k], bounds[k + 1]};
        }
    }
    return std::nullopt;
}

// The end of [start, start + size) as a guest address, for unregistering.
std::uint32_t range_end(std::uint32_t start, std::uint32_t size) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{start} + size, 0xFFFFFFFFull));
}

std::uint64_t image_hash(const quorvex::GuestMemory& memory, const OverlayLibrary& library) {
    return guest_range_hash(memory, library.load_address,
                            std::uint64_t{kOverlayHeaderSize} + library.hashed_length);
}

std::string file_name_of(const fs::path& path) { return path.filename().string(); }

template <typename Function>
Function find_export(void* handle, const std::string& name) {
    return reinterpret_cast<Function>(platform::library_symbol(handle, name.c_str()));
}

void load_overlay_library(const fs::path& path) {
    const std::string name = file_name_of(path);
    const platform::LibraryLoad load = platform::load_library(path);
    if (load.handle == nullptr) {
        // The system's error number alone rarely says why; the loader's own text follows it.
        std::cerr << "[overlay] cannot load " << name << ": error " << load.error_code;
        if (!load.detail.empty()) std::cerr << " (" << load.detail << ")";
        std::cerr << "\n";
        return;
    }
    auto info = find_export<OverlayInfoFunction>(load.handle, kOverlayInfoExport);
    auto register_overlay =
        find_export<RegisterOverlayFunction>(load.handle, kRegisterOverlayExport);
    const char* prefix = game().overlay_export_prefix;
    if ((info == nullptr || register_overlay == nullptr) && prefix != nullptr && *prefix != '\0') {
        info = find_export<OverlayInfoFunction>(load.handle, std::string(prefix) + "_overlay_info");
        register_overlay = find_export<RegisterOverlayFunction>(
            load.handle, std::string(prefix) + "_register_overlay");
    }
    if (info == nullptr || register_overlay == nullptr) {
        std::cerr << "[overlay] " << name << " is not an overlay library\n";
        return;
    }
    const OverlayInfo* record = info();
    if (record == nullptr || record->version != kOverlayInfoVersion) {
        std::cerr << "[overlay] " << name << " was built for a different host\n";
        return;
    }
    OverlayLibrary library;
    library.module_name = record->module_name != nullptr ? record->module_name : "";
    library.load_address = record->load_address;
    library.guest_size = record->guest_size;
    library.hashed_length = record->hashed_length;
    library.hash = record->hash;
    library.register_overlay = register_overlay;
    state().registry.push_back(std::move(library));
}

void scan_overlay_directory() {
    OverlayState::Impl& s = state();
    const fs::path& folder = s.settings.directory;
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) {
        std::cerr << "[overlay] no overlay libraries in " << folder.string() << "\n";
        return;
    }
    std::vector<fs::path> paths;
    for (const fs::directory_entry& entry : listing) {
        if (entry.is_regular_file() && is_library_file(entry.path())) paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());

    const bool eager = s.settings.eager_load;
    for (const fs::path& path : paths) {
        const std::optional<OverlayFileName> name = parse_overlay_file_name(path);
        if (eager || !name)
            load_overlay_library(path);
        else
            s.index.push_back({path, name->load_address, name->hash});
    }
    std::cout << "Overlay corpora: " << s.index.size() + s.registry.size() << " from "
              << folder.string() << (eager ? " (eager load)" : " (indexed; loaded on demand)")
              << "\n"
              << std::flush;
}

// Loads every indexed library whose name carries this slot and the hash of its current bytes.
void load_overlays_for_slot(const quorvex::Runtime& runtime, std::uint32_t slot) {
    OverlayState::Impl& s = state();
    const auto for_slot = [slot](const OverlayIndexEntry& e) { return e.load_address == slot; };
    if (std::none_of(s.index.begin(), s.index.end(), for_slot)) return;
    const std::optional<OverlayHeader> header = read_overlay_header(runtime.memory(), slot);
    if (!header) return;
    const std::optional<std::uint64_t> hash = overlay_index_hash(runtime.memory(), slot, *header);
    if (!hash) return;

    std::vector<fs::path> matching;
    std::erase_if(s.index, [&](const OverlayIndexEntry& entry) {
        if (entry.load_address != slot || entry.hash != *hash) return false;
        matching.push_back(entry.path);
        return true;
    });
    for (const fs::path& path : matching) {
        std::cout << "[overlay] loading " << file_name_of(path) << "\n" << std::flush;
        load_overlay_library(path);
    }
}

void report_miss(const quorvex::Runtime& runtime, const Slot& slot) {
    const quorvex::GuestMemory& memory = runtime.memory();
    const std::optional<OverlayHeader> header = read_overlay_header(memory, slot.start);
    const std::string name = header ? header->module_name : std::string("the overlay");
    log_once(
        "overlay-miss:" + quorvex::hex32(slot.start),
        "[overlay] no recompiled corpus for " + name + " loaded at " + quorvex::hex32(slot.start));
    dump_overlay_slot(memory, slot.start, slot.end);
    state().reported_misses[slot.start] = overlay_header_hash(memory, slot.start);
}

}  // namespace

OverlaySettings OverlaySettings::from_environment() {
    OverlaySettings settings;
    if (const std::optional<std::string> configured = env("OVERLAY_DIR");
        configured && !configured->empty())
        settings.directory = fs::path(*configured);
    else if (fs::path bundled = bundled_overlay_directory(); !bundled.empty())
        settings.directory = std::move(bundled);
    const std::optional<std::string> eager = env("OVERLAY_EAGER_LOAD");
    settings.eager_load = eager && *eager == "1";
    return settings;
}

OverlayState::OverlayState(OverlaySettings settings) : impl(std::make_unique<Impl>()) {
    impl->settings = std::move(settings);
}

OverlayState::~OverlayState() {
    if (g_current == this) g_current = nullptr;
}

const OverlaySettings& OverlayState::settings() const noexcept { return impl->settings; }

void set_current_overlay_state(OverlayState* state) noexcept { g_current = state; }

void install_overlay_support(quorvex::Runtime& runtime) {
    scan_overlay_directory();
    quorvex::set_runtime_missing_function_hook(runtime, &on_missing_function);
    quorvex::set_runtime_unsupported_hook(runtime, &on_unsupported_instruction);
}

bool try_install_overlay(quorvex::Runtime& runtime, std::uint32_t pc) {
    const std::optional<Slot> slot = slot_of(pc);
    if (!slot) return false;
    OverlayState::Impl& s = state();
    const quorvex::GuestMemory& memory = runtime.memory();
    if (const auto missed = s.reported_misses.find(slot->start);
        missed != s.reported_misses.end() &&
        missed->second == overlay_header_hash(memory, slot->start))
        return false;

    load_overlays_for_slot(runtime, slot->start);

    for (const OverlayLibrary& library : s.registry) {
        if (library.load_address != slot->start || image_hash(memory, library) != library.hash)
            continue;
        if (const auto installed = s.installed.find(slot->start);
            installed != s.installed.end() && installed->second == library.hash)
            return false;
        runtime.unregister_functions(slot->start, range_end(slot->start, library.guest_size));
        quorvex::invalidate_interpreter_code(runtime, slot->start, library.guest_size);
        library.register_overlay(runtime);
        s.installed[slot->start] = library.hash;
        s.header_hashes[slot->start] = overlay_header_hash(memory, slot->start);
        std::cout << "[overlay] installed " << library.module_name << " ("
                  << library.guest_size / 1024 << " KiB) at " << quorvex::hex32(slot->start)
                  << "\n";
        return true;
    }
    report_miss(runtime, *slot);
    return false;
}

bool on_missing_function(quorvex::Runtime& runtime, quorvex::AllegrexContext& context,
                         std::uint32_t pc) {
    if (const CodeMissHook hook = state().code_miss_hook;
        hook != nullptr && hook(runtime, context, pc))
        return true;
    return try_install_overlay(runtime, pc);
}

bool on_unsupported_instruction(quorvex::Runtime& runtime, quorvex::AllegrexContext&,
                                std::uint32_t pc, std::uint32_t) {
    const std::optional<Slot> slot = slot_of(pc);
    if (!slot) return false;
    revalidate_overlays(runtime);
    if (state().installed.contains(slot->start)) return false;
    return try_install_overlay(runtime, pc);
}

void revalidate_overlays(quorvex::Runtime& runtime) {
    OverlayState::Impl& s = state();
    const quorvex::GuestMemory& memory = runtime.memory();
    for (auto it = s.installed.begin(); it != s.installed.end();) {
        const std::uint32_t slot = it->first;
        const std::uint64_t hash = it->second;
        const auto library = std::find_if(
            s.registry.rbegin(), s.registry.rend(), [&](const OverlayLibrary& candidate) {
                return candidate.load_address == slot && candidate.hash == hash;
            });
        if (library == s.registry.rend()) {
            s.header_hashes.erase(slot);
            it = s.installed.erase(it);
            continue;
        }
        const std::uint64_t header_hash = overlay_header_hash(memory, slot);
        const auto seen = s.header_hashes.find(slot);
        if (header_hash == (seen != s.header_hashes.end() ? seen->second : 0)) {
            ++it;
            continue;
        }
        if (image_hash(memory, *library) == library->hash) {
            s.header_hashes[slot] = header_hash;
            ++it;
            continue;
        }
        runtime.unregister_functions(slot, range_end(slot, library->guest_size));
        quorvex::invalidate_interpreter_code(runtime, slot, library->guest_size);
        std::cout << "[overlay] " << library->module_name << " was replaced in "
                  << quorvex::hex32(slot) << "\n";
        s.header_hashes.erase(slot);
        it = s.installed.erase(it);
    }
}

void forget_unmatched_overlays() { state().reported_misses.clear(); }

void set_code_miss_hook(CodeMissHook hook) { state().code_miss_hook = hook; }

}  // namespace varnel
