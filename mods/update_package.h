#pragma once
// Applying a downloaded update: unpacking the package into the staging folder, and the helper
// script that waits for the programs to end, copies the staged files over the installation and
// starts the launcher again.

#include <sys/types.h>
#include <filesystem>
#include <string>
#include <string_view>

namespace varnel::tq {

inline constexpr const char* launcher_name = "Emberlight";
inline constexpr const char* main_program_name = "SkyreachNative";
inline constexpr const char* apply_script_name = "apply-update.sh";
inline constexpr const char* apply_log_name = "apply-update.log";

enum class UnpackResult { ok, damaged, failed };

// Extracts every entry that stays inside `staging`, without a top folder common to all
// entries. Entries with "..", a leading "/" or a ":" are skipped.
UnpackResult unpack_package(const std::filesystem::path& zip, const std::filesystem::path& staging);

// One argument for sh: single quotes, a quote inside as '\''.
std::string sh_quote(std::string_view text);

struct ApplyScript {
    std::filesystem::path staging;
    std::filesystem::path program_folder;
    std::filesystem::path log;
    pid_t main_program = 0;  // 0: none to wait for
    pid_t launcher = 0;
};

std::string apply_script_text(const ApplyScript& script);

// The nearest ancestor of this process that runs the launcher; 0 when there is none.
pid_t launcher_ancestor();

// Runs the script with /bin/sh in a session of its own, detached from this process's streams.
bool start_apply_script(const std::filesystem::path& script,
                        const std::filesystem::path& working_folder);

}  // namespace varnel::tq
