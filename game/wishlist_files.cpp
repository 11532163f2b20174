/*
 * Stores a save's pins on disk and turns item ids into names. A hash over save data becomes the
 * pin file's name, loading parses that file into a List that stays unchanged on failure, and
 * persisting goes through a temporary file that is renamed over the old one. Names come from two
 * sources under one mutex: those handed over at run time win, then a table file that is read again
 * when its write time changes.
 */
#include "game/wishlist_files.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

#include "game/guest_view.h"
#include "game/hooks/string_table.h"
#include "game/steady_clock.h"
#include "platform/file_sync.h"
#include "runtime/memory/memory.h"
#include "settings/data_folder.h"

namespace varnel::tq::wishlist {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFileLimit = 0x400000;  // 4 MiB
constexpr std::uint32_t kCharacterRecord = 0x4A0;
constexpr std::uint64_t kFnvBasis = 0xCBF29CE484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001B3ull;
constexpr std::int64_t kNamesRecheckNs = 1'000'000'000;

struct NameTables {
    std::map<std::uint32_t, std::string> names;
    fs::path file;
    std::int64_t next_check_ns = 0;
    bool checked = false;
    // Write time of the last file version tried. It is set before the read, so a version that
    // fails to parse is not read again on every check.
    std::optional<fs::file_time_type> write_time;
    std::optional<text::StringTable> table;
};

NameTables& name_tables() {
    // Process-wide: a cache of a host file, for every run.
    static NameTables tables;
    return tables;
}

fs::path names_file() {
    try {
        return install::user_data_directory() / "save-preview" / "equipment-names.bin";
    } catch (...) {
        return {};
    }
}

void refresh_names_file(NameTables& t) {
    const fs::path path = names_file();
    const std::int64_t now = steady_now_ns();
    // Within a second of the last check the cached table is used without looking at the file; a
    // changed path does not wait.
    if (t.checked && path == t.file && now < t.next_check_ns) return;
    if (!t.checked || path != t.file) {
        t.table.reset();
        t.write_time.reset();
        t.file = path;
    }
    t.checked = true;
    t.next_check_ns = now + kNamesRecheckNs;
    if (path.empty()) return;
    std::error_code error;
    const auto time = fs::last_write_time(path, error);
    // An empty optional equals no time, so the first look after a reset goes on to read. On an
    // error the earlier table stays in use.
    if (error || t.write_time == time) return;
    t.write_time = time;
    const auto size = fs::file_size(path, error);
    if (error || size > kFileLimit) return;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        t.table.reset();
        return;
    }
    t.table = text::read_table(bytes);
}

}  // namespace

std::mutex& wishlist_mutex() {
    // Process-wide: guards the wishlist files, which every thread shares.
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string> pin_file_key(const quorvex::AotFastView& view, std::uint32_t block,
                                        std::uint32_t slot) {
    // Adding in 64 bits keeps a block near the top of the 32-bit range from wrapping to a low
    // address before the range check.
    const std::uint64_t start = std::uint64_t{block} + kCharacterRecord;
    if (!guest_view::in_ram(start, 16)) return std::nullopt;
    std::uint64_t hash = kFnvBasis;
    bool any = false;
    for (std::uint64_t i = 0; i < 16; ++i) {
        const std::uint8_t byte = guest_view::u8(view, start + i);
        any = any || byte != 0;
        hash = (hash ^ byte) * kFnvPrime;
    }
    if (!any) return std::nullopt;
    // The slot is mixed in as one more step. The prime is odd, so the wrapping multiplication
    // loses nothing and equal records in two slots get different keys.
    hash = (hash ^ std::uint64_t{slot}) * kFnvPrime;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(digits);
}

PinFileOutcome load_pin_file(const fs::path& path, List& list) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return PinFileOutcome::absent;
    if (size >= kFileLimit) return PinFileOutcome::too_large;
    std::ifstream in(path, std::ios::binary);
    if (!in) return PinFileOutcome::absent;
    if (list.read(in)) return PinFileOutcome::loaded;
    in.close();
    fs::path invalid = path;
    invalid += ".invalid";
    // With skip_existing the first damaged copy survives later ones. A failed copy changes nothing
    // in the outcome.
    fs::copy_file(path, invalid, fs::copy_options::skip_existing, error);
    std::fputs("[wishlist] invalid pin file ignored\n", stderr);
    return PinFileOutcome::invalid;
}

void persist(const fs::path& folder, const std::string& key, const List& list) {
    if (folder.empty() || key.empty()) return;
    std::error_code error;
    // The return value is no use here, as it is false for a folder that already exists; only the
    // error code tells failure.
    fs::create_directories(folder, error);
    if (error) return;
    const fs::path final_path = folder / (key + ".txt");
    fs::path temporary = final_path;
    temporary += ".tmp";
    std::ostringstream text;
    list.write(text);
    const std::string bytes = text.str();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // A true result leads to the failure path: the temporary goes and the existing pin file is
    // never touched. The new bytes are complete before the rename, so the final path never holds
    // half a list.
    if (platform::write_file_synced(temporary, {data, bytes.size()})) {
        fs::remove(temporary, error);
        return;
    }
    fs::rename(temporary, final_path, error);
    if (error) {
        // Saved first, because the remove below reuses and overwrites `error`.
        const int code = error.value();
        fs::remove(temporary, error);
        std::fprintf(stderr,
                     "[wishlist] could not persist pins (system error %d); previous file "
                     "retained\n",
                     code);
        return;
    }
    // Syncing the folder makes the rename itself last, not just the file's bytes.
    platform::sync_path(folder);
}

std::string item_name(std::uint32_t id) {
    std::lock_guard lock(wishlist_mutex());
    NameTables& t = name_tables();
    if (const auto known = t.names.find(id); known != t.names.end()) return known->second;
    refresh_names_file(t);
    // Section 1 is indexed directly by item id. A short section or an empty slot falls through to
    // the id form, for example "#37".
    if (t.table && t.table->sections.size() > 1) {
        const auto& section = t.table->sections[1];
        if (id < section.size() && section[id]) return *section[id];
    }
    return "#" + std::to_string(id);
}

void item_name(std::uint32_t id, std::string name) {
    if (id < 1 || id >= kItemIds) return;
    std::lock_guard lock(wishlist_mutex());
    name_tables().names[id] = std::move(name);
}

// The pointer leads into the map, and a later hand-over for the same id rewrites that very string,
// so it is used only while the mutex is held.
const std::string* known_name(std::uint32_t id) {
    const NameTables& t = name_tables();
    const auto found = t.names.find(id);
    return found == t.names.end() ? nullptr : &found->second;
}

}  // namespace varnel::tq::wishlist
