/*
 * Looks up the newest release, and downloads, verifies and unpacks its package before handing over
 * to a script. The check and the download each run on a detached thread and report through one
 * shared state: an atomic status that can be polled without a lock, and texts guarded by a mutex.
 * A check has to have stored the package and checksum addresses before a download can use them.
 * Hooks can replace the folders, the script start, the page opener and the cheat test.
 */
#include "mods/self_update.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include "game/hooks/cheats.h"
#include "mods/online_hosts.h"
#include "mods/release_notes.h"
#include "mods/release_scan.h"
#include "mods/update_package.h"
#include "mods/update_state.h"
#include "mods/update_transport.h"
#include "mods/version.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "ui/folder_opening.h"
#include "uibase/text/host_text.h"

namespace varnel::tq {
namespace {

namespace fs = std::filesystem;

// 1 GiB, the download limit when the release lists no size for the package.
constexpr std::uint64_t default_package_cap = 1ULL << 30;

// The mutex guards the texts and `zip_bytes`; `status` is atomic so that update_status can read it
// without waiting. Results are stored before the status that announces them, under the same lock,
// so whoever sees `available` and then takes the lock finds the addresses in place.
struct UpdateState {
    std::mutex mutex;
    std::atomic<std::int32_t> status{0};
    std::string latest_tag;
    std::string zip_url;
    std::uint64_t zip_bytes = 0;
    std::string checksum_url;
    std::string error_text;
    std::string newer_version;
    std::string current_tag;
    std::string current_notes;
};

UpdateState& state() {
    static UpdateState value;
    return value;
}

std::mutex& hooks_mutex() {
    static std::mutex mutex;
    return mutex;
}

UpdateHooks& stored_hooks() {
    static UpdateHooks value;
    return value;
}

// Returns a copy, so a hook runs with the mutex released and may itself call set_update_hooks
// without a deadlock.
UpdateHooks hooks() {
    std::lock_guard lock(hooks_mutex());
    return stored_hooks();
}

void set_status(UpdateStatus status) { state().status = static_cast<std::int32_t>(status); }

// Takes the state's mutex, which is not recursive, so the caller must not hold it.
void fail_update(const char* id) {
    UpdateState& s = state();
    std::lock_guard lock(s.mutex);
    s.error_text = ui::host_text::get(id);
    s.status = static_cast<std::int32_t>(UpdateStatus::failed);
}

fs::path program_folder() {
    UpdateHooks h = hooks();
    if (!h.program_folder.empty()) return h.program_folder;
    return platform::own_executable_path().parent_path();
}

bool start_script(const fs::path& script, const fs::path& folder) {
    UpdateHooks h = hooks();
    if (h.start_script) return h.start_script(script, folder);
    return start_apply_script(script, folder);
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

UpdateStatus update_status() { return static_cast<UpdateStatus>(state().status.load()); }

fs::path update_directory() {
    UpdateHooks h = hooks();
    if (!h.update_folder.empty()) return h.update_folder;
    fs::path base = platform::local_app_data_directory();
    if (base.empty()) {
        std::error_code code;
        base = fs::temp_directory_path(code);
    }
    return base / "Emberlight" / "update";
}

void set_update_hooks(UpdateHooks value) {
    std::lock_guard lock(hooks_mutex());
    stored_hooks() = std::move(value);
}

UpdateTexts update_texts() {
    UpdateState& s = state();
    std::lock_guard lock(s.mutex);
    return {s.latest_tag, s.error_text, s.zip_url, s.newer_version};
}

void set_update_status(UpdateStatus status) { set_status(status); }

void start_update_check_thread() {
    set_status(UpdateStatus::checking);
    std::thread(run_update_check).detach();
}

void start_update_download_thread() {
    set_status(UpdateStatus::downloading);
    std::thread(run_update_download).detach();
}

int update_cheats() {
    UpdateHooks h = hooks();
    if (h.cheats) return h.cheats();
    return cheats() != 0 ? 1 : 0;
}

// The state's mutex does not cover this string, and neither the check nor the download touches it.
std::string& dismissed_version() {
    static std::string value;
    return value;
}

void reset_update_state() {
    dismissed_version().clear();
    UpdateState& s = state();
    std::lock_guard lock(s.mutex);
    s.status = 0;
    s.latest_tag.clear();
    s.zip_url.clear();
    s.zip_bytes = 0;
    s.checksum_url.clear();
    s.error_text.clear();
    s.newer_version.clear();
    s.current_tag.clear();
    s.current_notes.clear();
}

void open_web_page(const std::string& address) {
    UpdateHooks h = hooks();
    if (h.open_page) {
        h.open_page(address);
        return;
    }
    ui::open_link(address);
}

void ensure_update_check() {
    // Only the call that moves the status from `idle` to `checking` starts a thread; repeated or
    // simultaneous calls find another value and do nothing. The same holds after `offline`, so
    // this function does not retry a failed check.
    std::int32_t expected = static_cast<std::int32_t>(UpdateStatus::idle);
    if (state().status.compare_exchange_strong(expected,
                                               static_cast<std::int32_t>(UpdateStatus::checking)))
        std::thread(run_update_check).detach();
}

void run_update_check() {
    online::Endpoints hosts = online::endpoints();
    std::string body;
    const std::string target =
        "/repos/" + hosts.release_owner + "/" + hosts.release_repository + "/releases?per_page=10";
    // Anything but a JSON array, such as an object carrying an error message, is treated like a
    // failed connection.
    if (!update_get(hosts.api_host, target, body) || body.empty() || body.front() != '[') {
        set_status(UpdateStatus::offline);
        return;
    }
    ReleaseScan scan = scan_releases(body, running_version);
    UpdateState& s = state();
    if (!scan.current_tag.empty()) {
        {
            std::lock_guard lock(s.mutex);
            s.current_tag = scan.current_tag;
            s.current_notes = scan.current_notes;
        }
        // The cache is written outside the lock, so readers of the state do not wait for it.
        if (!scan.current_notes.empty())
            release_notes::write_cache(scan.current_tag, scan.current_notes);
    }
    std::lock_guard lock(s.mutex);
    if (scan.latest_tag.empty()) {
        s.status = static_cast<std::int32_t>(UpdateStatus::up_to_date);
        return;
    }
    s.latest_tag = scan.latest_tag;
    const bool newer = version_is_newer(scan.latest_tag, running_version);
    // The newer version is recorded even when its package or checksum is missing from the release.
    // The status is then `up_to_date`, yet `newer_version` is not empty.
    s.newer_version = newer ? scan.latest_tag : std::string();
    if (newer && !scan.zip_url.empty() && !scan.checksum_url.empty()) {
        s.zip_url = scan.zip_url;
        s.zip_bytes = scan.zip_bytes;
        s.checksum_url = scan.checksum_url;
        s.status = static_cast<std::int32_t>(UpdateStatus::available);
    } else {
        s.status = static_cast<std::int32_t>(UpdateStatus::up_to_date);
    }
}

void run_update_download() {
    UpdateState& s = state();
    std::string zip_url;
    std::string checksum_url;
    std::uint64_t cap = 0;
    {
        // The inputs are copied out so that the lock is not held during the transfer.
        std::lock_guard lock(s.mutex);
        zip_url = s.zip_url;
        checksum_url = s.checksum_url;
        cap = s.zip_bytes ? s.zip_bytes : default_package_cap;
    }
    const fs::path folder = update_directory();
    const fs::path staging = folder / "staging";
    const fs::path package = folder / "package.zip.part";
    std::error_code code;
    fs::create_directories(folder, code);

    // The package goes to a file under the listed size and is checked before anything reads it.
    if (!update_get_file(zip_url, package, cap) || fs::file_size(package, code) == 0 || code) {
        // An empty file counts as a failed download. The error code is tested as well, because on
        // failure file_size returns the largest value rather than 0.
        remove_quietly(package);
        return fail_update("launcher.update.download_failed");
    }
    std::string checksum;
    if (!update_get_url(checksum_url, checksum) || checksum.size() < 64) {
        remove_quietly(package);
        return fail_update("launcher.update.checksum_download_failed");
    }
    // A SHA-256 sum is 64 hex digits; whatever follows them, such as a file name, is ignored.
    // Lowering them makes the case of the published digits irrelevant.
    std::string expected = checksum.substr(0, 64);
    for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string actual;
    try {
        actual = platform::sha256_file(package);
    } catch (const std::exception&) {}
    // If hashing threw, `actual` is still empty and the package is refused like one with a wrong
    // sum.
    if (actual.empty() || actual != expected) {
        remove_quietly(package);
        return fail_update("launcher.update.update_failed_its_checksum");
    }

    // Files left by an earlier attempt would otherwise mix with the new package in the staging
    // folder.
    fs::remove_all(staging, code);
    fs::create_directories(staging, code);
    UnpackResult unpacked = unpack_package(package, staging);
    remove_quietly(package);
    if (unpacked == UnpackResult::damaged)
        return fail_update("launcher.update.update_zip_is_damaged");
    if (unpacked == UnpackResult::failed || !fs::is_regular_file(staging / launcher_name, code))
        return fail_update("launcher.update.update_zip_has_no_launcher");

    ApplyScript script;
    script.staging = staging;
    script.program_folder = program_folder();
    script.log = folder / apply_log_name;
    script.main_program = getpid();
    script.launcher = launcher_ancestor();
    const fs::path script_path = folder / apply_script_name;
    {
        std::ofstream out(script_path, std::ios::binary | std::ios::trunc);
        out << apply_script_text(script);
        // Buffered data may fail to reach the disk only at the close, so the stream is tested
        // after it. The script must also be complete before it is started.
        out.close();
        if (!out) return fail_update("launcher.update.could_not_write_the_update");
    }
    if (!start_script(script_path, folder))
        return fail_update("launcher.update.could_not_start_the_update");
    set_status(UpdateStatus::restarting);
}

bool current_release_notes(std::string& version, std::string& notes) {
    UpdateState& s = state();
    std::lock_guard lock(s.mutex);
    // On false, both output strings are left as they were.
    if (s.current_notes.empty()) return false;
    version = s.current_tag;
    notes = s.current_notes;
    return true;
}

}  // namespace varnel::tq
