/*
 * Unpacks a downloaded ZIP into a staging folder, writes the text of a shell script that installs
 * it, and starts such a script detached. The split exists because the running programs have to end
 * before their files are replaced, so the last steps belong to a process that outlives them. The
 * script gets its process numbers from the caller, and the search through /proc for the launcher
 * among this process's ancestors can supply one of them.
 */
#include "mods/update_package.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <system_error>
#include <vector>

#include "mods/mod_preview.h"
#include "mods/mod_store.h"
#include "mods/zip_archive.h"
#include "platform/numbers.h"

extern char** environ;

namespace varnel::tq {
namespace {

namespace fs = std::filesystem;

// "pkg/bin/a" gives "pkg/". The slash is kept so that removing the prefix leaves "bin/a" and not
// "/bin/a", which escapes() would refuse.
std::string top_folder(const std::string& name) {
    std::size_t slash = name.find('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The empty name is the common folder's own entry, "pkg/" with its prefix removed. Two dots count
// anywhere, so "a..b" is refused as well.
bool escapes(const std::string& name) {
    return name.empty() || (name.size() >= 2 && name.find("..") != std::string::npos) ||
           name.front() == '/' || name.find(':') != std::string::npos ||
           !mods::safe_archive_path(name);
}

// ZIP entries keep no mode that our reader hands out: the programs and the start script must be
// runnable once they are copied over the installation.
void make_programs_runnable(const fs::path& staging) {
    for (const char* name : {launcher_name, main_program_name, "Start-Emberlight.sh"}) {
        // Errors are dropped: a package without one of these files still unpacks.
        std::error_code ignored;
        if (fs::is_regular_file(staging / name, ignored))
            fs::permissions(staging / name,
                            fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                            fs::perm_options::add, ignored);
    }
}

pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold blanks: the fields after it start at the last ')'.
    std::size_t close = text.rfind(')');
    // In "812 (my app) S 640 ..." the parent's number starts four characters after the last ')':
    // blank, state letter, blank, then 640. The 0 for unreadable text ends the walk in
    // launcher_ancestor().
    if (close == std::string::npos || close + 4 > text.size()) return 0;
    const std::string_view fields = std::string_view(text).substr(close + 4);
    return static_cast<pid_t>(platform::parse_signed(fields.substr(0, fields.find('\0')),
                                                     platform::like_strtol, INT64_MIN, INT64_MAX)
                                  .value_or(0));
}

std::string command_of(pid_t pid) {
    // Linux cuts this name to 15 characters, so a name compared with it must fit; launcher_name
    // has 10.
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

UnpackResult unpack_package(const fs::path& zip, const fs::path& staging) {
    mods::ZipArchive archive;
    if (!archive.open(zip)) return UnpackResult::damaged;
    const std::uint64_t count = archive.count();
    // The first pass finds the top folder shared by all entries. One entry that differs clears it
    // for good, since an empty prefix is never filled again.
    std::string common;
    for (std::uint64_t i = 0; i < count; ++i) {
        mods::ZipEntry entry;
        if (!archive.entry(i, entry)) return UnpackResult::failed;
        std::string top = top_folder(entry.name.substr(0, 1024));
        if (i == 0)
            common = top;
        else if (top != common)
            common.clear();
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        mods::ZipEntry entry;
        if (!archive.entry(i, entry)) return UnpackResult::failed;
        std::string name = entry.name.substr(0, 1024);
        if (!common.empty() && name.compare(0, common.size(), common) == 0)
            name.erase(0, common.size());
        // A refused name is passed over without failing the package.
        if (escapes(name)) continue;
        const fs::path target = staging / name;
        std::error_code code;
        if (entry.folder) {
            fs::create_directories(target, code);
            continue;
        }
        // An archive may hold a file without an entry for its folder. An error here needs no test,
        // as opening the file then fails.
        fs::create_directories(target.parent_path(), code);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        std::uint64_t offset = 0;
        bool ok = out && archive.extract(i, [&](const char* data, std::size_t size) {
            std::size_t wrote = mods::write_zip_chunk(out, offset, data, size);
            offset += size;
            return wrote == size;
        });
        // Closing writes out what is still buffered, so the stream is tested only afterwards. A
        // failure leaves the files extracted so far in staging.
        out.close();
        if (!ok || !out) return UnpackResult::failed;
    }
    make_programs_runnable(staging);
    return UnpackResult::ok;
}

// "it's" becomes 'it'\''s': the quotes close, an escaped quote follows, and they open again.
std::string sh_quote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string apply_script_text(const ApplyScript& script) {
    const std::string log = sh_quote(script.log.string());
    // The trailing "/." makes cp copy the folder's contents rather than the folder itself.
    const std::string staging = sh_quote((script.staging / ".").string());
    const std::string program = sh_quote(script.program_folder.string());
    const std::string launcher = sh_quote((script.program_folder / launcher_name).string());
    std::string text = "#!/bin/sh\n";
    text += "# Waits for the programs to end, copies the update over the installation and starts\n";
    text += "# the launcher again.\n";
    text += "n=0\n";
    // Up to 60 rounds of one second; the copy follows even when the wait runs out.
    text += "while [ \"$n\" -lt 60 ]; do\n";
    text += "  running=0\n";
    // "kill -0" only tests that a process exists. Number 0 is left out because it would mean the
    // script's own process group and use up the whole wait.
    for (pid_t pid : {script.main_program, script.launcher}) {
        if (pid > 0) text += "  kill -0 " + std::to_string(pid) + " 2>/dev/null && running=1\n";
    }
    text += "  [ \"$running\" -eq 0 ] && break\n";
    text += "  n=$((n + 1))\n";
    text += "  sleep 1\n";
    text += "done\n";
    text += "if cp -R " + staging + " " + program + " >" + log + " 2>&1; then\n";
    text += "  echo 'Update applied.' >>" + log + "\n";
    text += "else\n";
    text += "  echo \"Update failed: the copy ended with status $?.\" >>" + log + "\n";
    text += "fi\n";
    // Placed after "fi", so the launcher starts again after a failed copy too.
    text += launcher + " </dev/null >/dev/null 2>&1 &\n";
    return text;
}

pid_t launcher_ancestor() {
    pid_t pid = getppid();
    // The hop limit ends the walk even if process numbers are reused while it runs.
    for (int hops = 0; pid > 1 && hops < 64; ++hops) {
        if (command_of(pid) == launcher_name) return pid;
        pid = parent_of(pid);
    }
    return 0;
}

bool start_apply_script(const fs::path& script, const fs::path& working_folder) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // The first error is kept and skips the later steps, while both destroy calls below still run.
    int error = 0;
    for (int fd : {0, 1, 2}) {
        if (error == 0)
            error = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                                     fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    if (error == 0) error = posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
    // In its own session the script is not reached by signals sent to this process's group or
    // terminal.
    if (error == 0) error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string path = script.string();
    // As an argument to sh, the script needs no execute permission.
    std::vector<char*> argv{const_cast<char*>("sh"), path.data(), nullptr};
    pid_t pid = 0;
    if (error == 0)
        error = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // True means that the shell was started, not that the update was applied.
    return error == 0;
}

}  // namespace varnel::tq
