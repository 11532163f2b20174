// "cheats.ini": seven "key=0|1" lines; read once per process, written through a temporary file
// and a rename so that a failed write keeps the previous file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "game/hooks/cheats.h"
#include "settings/data_folder.h"

namespace varnel::tq {

namespace {

constexpr const char* file_name = "cheats.ini";
// The position of a key is its bit number in the cheat flags, so entry 3, "money", stands for
// 0x08. The order must also match the key list that parse_cheat_preferences reads with.
constexpr const char* file_keys[] = {"health",     "stamina",    "one_hit",       "money",
                                     "box_stacks", "free_craft", "quest_complete"};

struct Preferences {
    bool loaded = false;
    bool save_failed = false;
};

Preferences& preferences() {
    // Process-wide: the user's choices, as process-wide as the settings.
    static Preferences p;
    return p;
}

}  // namespace

std::filesystem::path cheat_preferences_path() {
    return install::user_data_directory() / file_name;
}

void load_cheat_preferences() {
    Preferences& p = preferences();
    if (p.loaded) return;
    // Set before the read, so a missing or unreadable file is not tried again and counts as all
    // cheats off.
    p.loaded = true;
    std::uint32_t flags = 0;
    try {
        std::ifstream in(cheat_preferences_path(), std::ios::binary);
        if (in) {
            const std::string text{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
            flags = parse_cheat_preferences(text);
        }
    } catch (const std::exception&) {
        flags = 0;
    }
    // Runs even when there is no file and replaces whatever flags were set before, so the load has
    // to come ahead of the first change.
    set_cheats(flags);
}

void save_cheat_preferences() {
    Preferences& p = preferences();
    const std::uint32_t flags = cheats();
    bool ok = false;
    try {
        const std::filesystem::path path = cheat_preferences_path();
        std::filesystem::path part = path;
        part += ".part";
        {
            // The inner block closes the stream before the rename, because an open file can block
            // a rename on Windows. The flush brings out late write errors before ok is read.
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            for (std::size_t bit = 0; bit < std::size(file_keys); ++bit)
                out << file_keys[bit] << '=' << (((flags >> bit) & 1u) ? '1' : '0') << '\n';
            out.flush();
            ok = static_cast<bool>(out);
        }
        std::error_code ec;
        if (ok) std::filesystem::rename(part, path, ec);
        // When the write failed no rename ran and ec is still clear, so both are tested. An error
        // while removing the partial file is ignored.
        if (!ok || ec) {
            ok = false;
            std::filesystem::remove(part, ec);
        }
    } catch (const std::exception&) {
        ok = false;
    }
    p.save_failed = !ok;
}

bool cheat_save_failed() { return preferences().save_failed; }

}  // namespace varnel::tq
