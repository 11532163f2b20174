/*
 * Gathers settings, mod lists and recent logs into one ZIP, whose texts stay in memory until the
 * archive is closed. create_bug_report turns whatever write_report throws into a failed result.
 * write_report picks the target path, redacts the settings and log texts and adds them one by one.
 * collect_log_files chooses the logs, leaving out what excluded_path refuses, and read_file_tail
 * bounds how much of each is taken. One member that cannot be added fails the whole report, and
 * the file at its path is removed.
 */
#include "mods/bug_report.h"

#include <sys/utsname.h>
#include <zip.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <fstream>
#include <list>
#include <optional>
#include <system_error>

#include "mods/installed_mods.h"
#include "mods/report_scrub.h"
#include "mods/version.h"
#include "platform/paths.h"
#include "settings/data_folder.h"
#include "settings/launcher_ini.h"

namespace varnel::tq {
namespace {

namespace fs = std::filesystem;

using WriteTime = std::optional<fs::file_time_type>;

// A file-system error, such as denied access, counts as "no file": the error_code overload reports
// it instead of throwing.
bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool is_folder(const fs::path& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

WriteTime write_time(const fs::path& path) {
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return time;
}

// Newest first; a time that cannot be read is the oldest.
bool newer(const WriteTime& a, const WriteTime& b) {
    // Two unreadable times give false both ways, so the sorts see them as equal; returning true
    // here would break the strict ordering that std::sort requires.
    if (!a) return false;
    if (!b) return true;
    return *a > *b;
}

// Changes ASCII letters only, so the bytes of UTF-8 names pass through and the locale plays no
// part.
std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A folder that cannot be opened gives an empty list; an error midway ends the loop and keeps the
// entries read so far.
std::vector<fs::directory_entry> entries_of(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    return entries;
}

// The extension used to pick the comma repair: from the last "." of the name, the name ending
// at a ":" if it holds one.
std::string member_extension(const std::string& name) {
    // Without a ":" find returns npos and substr keeps the whole name. "a.json:b.txt" is cut to
    // "a.json" and gives ".json".
    std::string base = name.substr(0, name.find(':'));
    const std::size_t dot = base.rfind('.');
    return dot == base.npos ? std::string() : base.substr(dot);
}

std::string installed_table() {
    std::string table = "id\tversion\ttype\tenabled\taffects_save\tproblem\n";
    for (const mods::InstalledMod& mod : mods::installed()) {
        table += mod.id + '\t' + mod.version + '\t' + mod.type + '\t' +
                 (mod.enabled ? "on" : "off") + '\t' + (mod.affects_save ? "yes" : "no") + '\t' +
                 mod.problem + '\n';
    }
    return table;
}

std::string uname_text() {
    struct utsname names {};
    if (::uname(&names) != 0) return "unknown";
    return std::string(names.sysname) + ' ' + names.release + ' ' + names.machine;
}

// The members' texts stay alive here until the archive is closed, as the writer wants.
class ReportZip {
public:
    explicit ReportZip(const fs::path& path) {
        int error = 0;
        zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    }
    ~ReportZip() {
        // Reached with an open archive only when finish was not called or failed; discarding frees
        // the handle without writing anything.
        if (zip_ != nullptr) zip_discard(zip_);
    }
    // A copy would discard the same handle a second time.
    ReportZip(const ReportZip&) = delete;
    ReportZip& operator=(const ReportZip&) = delete;

    bool opened() const { return zip_ != nullptr; }

    bool add(const std::string& name, std::string text) {
        // libzip keeps only a pointer to the buffer (the 0 below means it does not free it) and
        // reads it at zip_close. A std::list never moves its elements, whereas a growing vector
        // would leave earlier pointers dangling.
        const std::string& data = texts_.emplace_back(std::move(text));
        zip_source_t* source = zip_source_buffer(zip_, data.data(), data.size(), 0);
        if (source == nullptr) return false;
        const zip_int64_t index = zip_file_add(zip_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive owns the source only once zip_file_add succeeds; until then it must be
            // freed here.
            zip_source_free(source);
            return false;
        }
        return zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                        9) == 0;
    }

    bool finish() {
        // A failed close leaves the archive open, so zip_ is kept for the destructor to discard.
        // After a successful close the handle is gone and must be cleared.
        if (zip_close(zip_) != 0) return false;
        zip_ = nullptr;
        return true;
    }

private:
    zip_t* zip_ = nullptr;
    std::list<std::string> texts_;
};

void write_report(BugReportResult& result) {
    const fs::path data = install::user_data_directory();
    const fs::path folder = data / "BugReports";
    std::error_code ignored;
    // The error can be ignored because the is_folder test below notices a missing folder, leaves
    // zip empty and ends the report.
    fs::create_directories(folder, ignored);
    const std::string stamp = report_stamp();
    result.path = folder / ("Emberlight-report-" + stamp + ".zip");

    std::optional<ReportZip> zip;
    if (is_folder(folder)) zip.emplace(result.path);
    if (!zip || !zip->opened()) {
        result.error = "Could not create " + install::path_to_utf8(result.path);
        return;
    }

    bool added = true;
    auto add = [&](const std::string& name, std::string text) {
        ++result.files;
        // The call stands left of && so that later members are still attempted after a failure,
        // while added stays false once it has been false.
        added = zip->add(name, std::move(text)) && added;
    };
    auto add_file = [&](const std::string& name, const fs::path& source, auto filter) {
        // An absent file is skipped without counting as a member or a failure. The limit 0 reads
        // it whole.
        if (is_file(source)) add(name, filter(read_file_tail(source, 0)));
    };
    // Home folders outside "/home" are no less personal: every text loses the user's own.
    const std::string home = report_home();
    auto whole = [](std::string text) { return text; };
    auto scrubbed = [&](std::string text) { return redact_home(scrub_text(text, false), home); };

    add("system.txt", system_description(stamp));
    add_file("settings.ini", data / install::settings_file_name,
             [&](std::string text) { return redact_home(scrub_settings(text), home); });
    add_file("launcher.ini", launcher_ini::path(), scrubbed);
    add_file("cheats.ini", data / "cheats.ini", scrubbed);
    add_file("mods/enabled.txt", mods::mods_root() / "enabled.txt", whole);
    add_file("mods-used.txt", data / "mods-used.txt", scrubbed);
    add("mods/installed.tsv", installed_table());
    for (const ReportFile& file : collect_log_files(launcher_log_folder(), data / "logs")) {
        // Only a session's "session.json" can set this, since the flat logs collected end in
        // ".log" or ".txt".
        const bool json = member_extension(file.source.filename().string()) == ".json";
        add(file.member,
            redact_home(scrub_text(read_file_tail(file.source, report_log_limit), json), home));
    }

    // After a failed add, finish is not called at all, so nothing is written. The reset then
    // discards the open archive before its path is removed.
    if (!added || !zip->finish()) {
        zip.reset();
        fs::remove(result.path, ignored);
        result.error = "Could not write the report zip.";
        return;
    }
    result.ok = true;
}

}  // namespace

BugReportResult create_bug_report() {
    BugReportResult result;
    try {
        // The result is filled in by reference, so the path and member count set before an
        // exception survive into the failed result.
        write_report(result);
    } catch (const std::exception& failure) {
        result.ok = false;
        result.error = failure.what();
    } catch (...) {
        result.ok = false;
        result.error = "Could not write the report zip.";
    }
    return result;
}

std::vector<ReportFile> collect_log_files(const fs::path& launcher_folder,
                                          const fs::path& game_log_folder) {
    std::vector<ReportFile> files;
    if (is_folder(launcher_folder)) {
        struct Session {
            fs::path path;
            std::string name;
            WriteTime time;
        };
        std::vector<Session> sessions;
        for (const fs::directory_entry& entry : entries_of(launcher_folder)) {
            std::error_code error;
            if (!entry.is_directory(error) || excluded_path(entry.path())) continue;
            sessions.push_back(
                {entry.path(), entry.path().filename().string(), write_time(entry.path())});
        }
        // The name decides, in descending text order, and the write time only breaks ties: "b2"
        // comes ahead of "b10", whichever was written later.
        std::sort(sessions.begin(), sessions.end(), [](const Session& a, const Session& b) {
            if (a.name != b.name) return a.name > b.name;
            return newer(a.time, b.time);
        });
        int giving = 0;
        for (const Session& session : sessions) {
            if (giving == 3) break;
            bool gave = false;
            for (const char* name : {"stdout.log", "stderr.log", "session.json"}) {
                const fs::path file = session.path / name;
                if (!is_file(file) || excluded_path(file)) continue;
                files.push_back({"logs/" + session.name + "/" + name, file});
                gave = true;
            }
            // A session without a usable file takes none of the three places. If the first of five
            // sessions is empty, the second, third and fourth are used.
            if (gave) ++giving;
        }
    }

    struct Flat {
        fs::path path;
        WriteTime time;
    };
    // Both folders compete for the same six places: five launcher logs and four game logs leave
    // the six newest of nine. An empty or missing folder adds nothing.
    std::vector<Flat> flat;
    for (const fs::path& folder : {launcher_folder, game_log_folder}) {
        if (!is_folder(folder)) continue;
        for (const fs::directory_entry& entry : entries_of(folder)) {
            std::error_code error;
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file(error) || excluded_path(entry.path()) ||
                (extension != ".log" && extension != ".txt"))
                continue;
            flat.push_back({entry.path(), write_time(entry.path())});
        }
    }
    // Stable, so files with equal or unreadable times keep the order of collection, launcher
    // folder first.
    std::stable_sort(flat.begin(), flat.end(),
                     [](const Flat& a, const Flat& b) { return newer(a.time, b.time); });
    if (flat.size() > 6) flat.resize(6);
    for (const Flat& file : flat)
        files.push_back({"logs/" + file.path.filename().string(), file.path});
    return files;
}

// Each folder name on the path is compared whole and without regard to ASCII case:
// "x/SaveData/a.log" is excluded at any depth, "savedata2" is not. The ".backup" test looks at the
// last name only.
bool excluded_path(const fs::path& path) {
    for (const fs::path& part : path) {
        const std::string name = lowered(part.string());
        if (name == "savedata" || name == "savebackups" || name == "texturedump" || name == "ms0" ||
            name == "qdkx58273dat")
            return true;
    }
    return lowered(path.filename().extension().string()) == ".backup";
}

fs::path launcher_log_folder() { return platform::launcher_log_directory(); }

std::string report_stamp() {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills this local buffer, so the worker thread does not share the static one that
    // std::localtime uses.
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

std::string read_file_tail(const fs::path& path, std::size_t limit) {
    // Opening at the end makes tellg the file size. With 10 bytes and a limit of 4, reading starts
    // at 6.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    std::streamoff start = 0;
    if (limit != 0 && size > static_cast<std::streamoff>(limit))
        start = size - static_cast<std::streamoff>(limit);
    in.seekg(start);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(size - start, 0)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A log may shrink between the size check and the read; gcount cuts the string to what was
    // really read, so no zero padding is left.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

std::string system_description(const std::string& stamp) {
    return std::string("Emberlight v") + running_version + "\n" + uname_text() + "\n" +
           "Report created " + stamp + " (local time)\n" +
           "Not included: saves (the PSP save folders, Data Install, *.backup), save backups, "
           "save-preview, keys.txt, EBOOT.ELF, disc image, TextureDump, caches. Save-related log "
           "lines and long hex runs are dropped.\n";
}

}  // namespace varnel::tq
