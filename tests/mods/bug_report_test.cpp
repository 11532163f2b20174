// Bug-report archives over a fixture data folder and launcher log folder, read back with the
// system's own ZIP tools.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mods/bug_report.h"
#include "mods/zip_archive.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using varnel::tq::BugReportResult;
using varnel::tq::create_bug_report;

// Runs a command through the shell and gathers what it prints to standard output. A pipe that
// cannot be opened gives an empty text, the same as a command that prints nothing, and the exit
// status is dropped when the deleter calls pclose.
std::string command_output(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    char buffer[4096];
    // fread returns 0 at the end of the output or on an error, which ends the loop. The count
    // matters because the buffer has no terminating zero.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        out.append(buffer, n);
    return out;
}

// The value is the raw status of std::system, not a decoded exit code, so compare it with 0 for
// success.
int command_status(const std::string& command) { return std::system(command.c_str()); }

// Reads the archive back into a map from member name to text. The map sorts by name, so it says
// nothing of the order in the archive. An entry that cannot be read is left out, and an archive
// that does not open gives an empty map.
std::map<std::string, std::string> members_of(const fs::path& zip) {
    std::map<std::string, std::string> members;
    varnel::tq::mods::ZipArchive archive;
    if (!archive.open(zip)) return members;
    for (std::uint64_t i = 0; i < archive.count(); ++i) {
        varnel::tq::mods::ZipEntry entry;
        std::string text;
        if (archive.entry(i, entry) && archive.read(i, 64 << 20, text)) members[entry.name] = text;
    }
    return members;
}

// Sample log with a different kind of text for the filter on each line: credentials, home folders
// in Unix and Windows form, a long encoded run, a long run of digits and a save path.
std::string logs_line() {
    return "using api_key: s3cr3t with Bearer abc\n"
           "home /home/alice/game and C:\\Users\\Bob\\x\n"
           "blob aGVsbG8gdGhlcmUsIGdlbmVyYWwga2Vub2JpISEhIS4=\n"
           "[texpack] replaced 12345678901234567890\n"
           "write SaveData/slot0\n";
}

// Points the report code at a temporary tree through environment variables. These belong to the
// whole process, so tests of this fixture must not run at the same time in one process. The data
// folder itself is not created here; each test does that, mostly through write_aged.
class BugReportTest : public ::testing::Test {
protected:
    // setenv copies its value, so the temporary paths may end with each statement.
    void SetUp() override {
        ::setenv("SKRQ_DATA_DIR", data().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
        ::setenv("TZ", "UTC", 1);
    }
    void TearDown() override {
        ::unsetenv("SKRQ_DATA_DIR");
        ::unsetenv("XDG_DATA_HOME");
    }
    fs::path data() const { return root_ / "data"; }
    // SetUp passes only the "xdg" part. The rest of this path has to match what the report code
    // appends, or the launcher logs would not be found.
    fs::path launcher() const { return root_ / "xdg" / "Emberlight" / "logs"; }

    // The time is set after the temporary stream has closed, since writing would set it to the
    // present again. A larger number of minutes makes an older file.
    fs::path write_aged(const fs::path& file, const std::string& text, int minutes_old) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        fs::last_write_time(file,
                            fs::file_time_type::clock::now() - std::chrono::minutes(minutes_old));
        return file;
    }

    // Builds the tree whose ages decide which logs are chosen. Files that must stay out hold the
    // word "never", which the test then looks for in every member, so no file that belongs in the
    // report may contain it.
    void make_fixture() {
        const fs::path l = launcher();
        write_aged(l / "session-20261203-100000" / "stdout.log", logs_line(), 1);
        write_aged(l / "session-20261203-100000" / "stderr.log", "err3\n", 1);
        write_aged(l / "session-20261203-100000" / "session.json",
                   "{\n  \"version\": \"0.1.6-alpha\",\n  \"exit\": 0,\n"
                   "  \"save\": \"C:/SaveData/x\"\n}\n",
                   1);
        // This session has no stderr.log and the next no stdout.log: absent files must simply be
        // missing from the archive.
        write_aged(l / "session-20261202-100000" / "stdout.log", "out2\n", 2);
        write_aged(l / "session-20261201-100000" / "stderr.log", "err1\n", 3);
        // Age 0 makes this newer than the real sessions, so its absence is due to the folder name
        // and not to its age.
        write_aged(l / "SaveData" / "stdout.log", "never\n", 0);
        // Eight flat logs over both folders; the six newest go in.
        for (int i = 0; i < 4; ++i) {
            // Ages interleave: launcher logs get 10, 12, 14 and 16 minutes, game logs 11, 13, 15
            // and 17. With game-0.log rewritten below at age 5, the six newest are game-0,
            // launcher-0, launcher-1, game-1, launcher-2 and game-2; the two logs numbered 3 drop
            // out.
            write_aged(l / ("launcher-" + std::to_string(i) + ".log"),
                       "L" + std::to_string(i) + "\n", 10 + 2 * i);
            write_aged(data() / "logs" / ("game-" + std::to_string(i) + ".log"),
                       "G" + std::to_string(i) + "\n", 11 + 2 * i);
        }
        std::string big;
        // Grows to at least 10485760 bytes, well past the 4194304 that the test expects to be
        // kept.
        for (int i = 0; big.size() < (10u << 20); ++i) big += "line " + std::to_string(i) + "\n";
        big_ = big;
        write_aged(data() / "logs" / "game-0.log", big, 5);
        // Both are newer than the real logs, so they would take places among the six if the ending
        // of the name were not checked.
        write_aged(data() / "logs" / "old.log.backup", "never\n", 0);
        write_aged(data() / "logs" / "notes.md", "never\n", 0);

        // The same key stands with and without blanks around the equals sign, and one key has an
        // empty value.
        write_aged(data() / "settings.ini",
                   "network.server=10.0.0.2\nnetwork.nickname=\nnetwork.server = x\n"
                   "audio.volume=5\n",
                   0);
        write_aged(data() / "launcher.ini", "texture_dump=0\nauth_token=abc\n", 0);
        write_aged(data() / "cheats.ini", "[cheats]\nfrom /home/alice\n", 0);
        write_aged(data() / "mods" / "enabled.txt", "demo\n", 0);
        write_aged(data() / "mods-used.txt", "demo 1\n", 0);
        // The folder is "demo" and the name inside is "Demo"; the test expects the lower-case one
        // as the id.
        write_aged(data() / "mods" / "demo" / "mod.json",
                   "{\"name\": \"Demo\", \"version\": \"1.2\", \"author\": \"a\", "
                   "\"api_version\": 1, \"type\": \"overlay\"}",
                   0);
        write_aged(data() / "ms0" / "PSP" / "SAVEDATA" / "x.log", "never\n", 0);
        write_aged(data() / "SaveData" / "slot.log", "never\n", 0);
        write_aged(data() / "slot.backup", "never\n", 0);
    }

    skrq_test::TempFolder root_{"skrq-report"};
    std::string big_;
};

TEST_F(BugReportTest, WritesEveryMemberFilteredInOrder) {
    make_fixture();
    const BugReportResult result = create_bug_report();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.path.parent_path(), data() / "BugReports");
    const std::string name = result.path.filename().string();
    EXPECT_TRUE(name.starts_with("Emberlight-report-") && name.ends_with(".zip")) << name;
    // The time stamp changes with each run, so the length is compared: 18 characters of prefix, 15
    // of stamp and 4 of ending make 37.
    EXPECT_EQ(name.size(), std::string("Emberlight-report-20261219-111111.zip").size());

    // Sessions come newest first, then the flat logs of both folders merged by age.
    const std::vector<std::string> order = {
        "system.txt",
        "settings.ini",
        "launcher.ini",
        "cheats.ini",
        "mods/enabled.txt",
        "mods-used.txt",
        "mods/installed.tsv",
        "logs/session-20261203-100000/stdout.log",
        "logs/session-20261203-100000/stderr.log",
        "logs/session-20261203-100000/session.json",
        "logs/session-20261202-100000/stdout.log",
        "logs/session-20261201-100000/stderr.log",
        "logs/game-0.log",
        "logs/launcher-0.log",
        "logs/launcher-1.log",
        "logs/game-1.log",
        "logs/launcher-2.log",
        "logs/game-2.log",
    };
    EXPECT_EQ(result.files, static_cast<int>(order.size()));

    // The listing's order, and every member deflated.
    const std::string listing = command_output(
        "python3 -c 'import sys, zipfile\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.filename, i.compress_type)' " +
        result.path.string());
    std::string expected_listing;
    // Method 8 is deflate in the ZIP format, and print puts a blank between its two values.
    for (const std::string& member : order) expected_listing += member + " 8\n";
    EXPECT_EQ(listing, expected_listing);
    const std::string unzip = command_output("unzip -l " + result.path.string());
    std::size_t at = 0;
    for (const std::string& member : order) {
        // Searching on from the last hit proves the order. The blank before and the line break
        // after pin the whole name. Once a member is missing, the position is npos and the later
        // ones fail too.
        at = unzip.find(" " + member + "\n", at);
        EXPECT_NE(at, std::string::npos) << member << " out of order in\n" << unzip;
    }

    std::map<std::string, std::string> members = members_of(result.path);
    const std::string uname = command_output("uname -srm");
    const std::string& system = members["system.txt"];
    // The output of uname brings its own line break, so none is added before "Report created".
    EXPECT_TRUE(system.starts_with("Emberlight v0.1.6-alpha\n" + uname + "Report created 20"))
        << system;
    EXPECT_TRUE(
        system.ends_with(" (local time)\nNot included: saves (the PSP save folders, Data "
                         "Install, *.backup), save backups, save-preview, keys.txt, "
                         "EBOOT.ELF, disc image, TextureDump, caches. Save-related log "
                         "lines and long hex runs are dropped.\n"));
    // The members of fixed content equal the golden files of the same paths.
    const fs::path golden = GOLDEN_DIR;
    std::size_t compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(golden)) {
        if (!entry.is_regular_file()) continue;
        // Forward slashes are what ZIP member names use.
        const std::string member = entry.path().lexically_relative(golden).generic_string();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string expected{std::istreambuf_iterator<char>(in), {}};
        // The index operator turns a missing member into an empty text, so it shows as a
        // difference from its golden file.
        EXPECT_EQ(members[member], expected) << member;
        ++compared;
    }
    // Without this count, an empty golden folder would pass with nothing compared. It has to
    // change when a golden file is added or removed.
    EXPECT_EQ(compared, 8u);
    EXPECT_TRUE(members["mods/installed.tsv"].starts_with(
        "id\tversion\ttype\tenabled\taffects_save\tproblem\ndemo\t1.2\toverlay\ton\tno\t"))
        << members["mods/installed.tsv"];
    // The cut is made by bytes, so the first line kept may be a partial one.
    EXPECT_EQ(members["logs/game-0.log"], big_.substr(big_.size() - 4194304));
    for (const auto& [member, text] : members)
        EXPECT_EQ(text.find("never"), std::string::npos) << member;

    const fs::path json = root_ / "session.json";
    // The save path is the last field of the fixture's object. Dropping just its line would leave
    // a comma before the closing brace, so the member is checked to be valid JSON still. The
    // temporary stream closes here, before the tool reads the file.
    std::ofstream(json) << members["logs/session-20261203-100000/session.json"];
    EXPECT_EQ(command_status("python3 -m json.tool " + json.string() + " > /dev/null"), 0);
}

// A home folder outside "/home" leaves no trace in any member: settings, ini files and logs.
TEST_F(BugReportTest, AHomeFolderElsewhereIsLeftOut) {
    const fs::path home = root_ / "player-home";
    const char* before = std::getenv("HOME");
    // Copied because the setenv below may invalidate the pointer; afterwards it is compared with
    // null and no longer read.
    const std::string saved = before != nullptr ? before : "";
    ::setenv("HOME", home.c_str(), 1);
    const std::string mention = "from " + home.string() + "/games/x.iso\n";
    write_aged(launcher() / "session-20261203-100000" / "stdout.log", mention, 1);
    write_aged(data() / "logs" / "game-0.log", mention, 2);
    write_aged(data() / "cheats.ini", "[cheats]\n" + mention, 0);
    // Here the home folder ends the value, while in the other files a slash follows it.
    write_aged(data() / "launcher.ini", "folder=" + home.string() + "\n", 0);
    write_aged(data() / "settings.ini", "video.shader=" + home.string() + "/s.glsl\n", 0);
    const BugReportResult result = create_bug_report();
    // HOME is restored before the first assertion, which could leave the test early and pass the
    // changed value on to later tests.
    if (before != nullptr)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
    ASSERT_TRUE(result.ok) << result.error;

    const std::map<std::string, std::string> members = members_of(result.path);
    EXPECT_EQ(members.at("cheats.ini"), "[cheats]\nfrom <home>/games/x.iso\n");
    EXPECT_EQ(members.at("launcher.ini"), "folder=<home>\n");
    EXPECT_EQ(members.at("settings.ini"), "video.shader=<home>/s.glsl\n");
    for (const auto& [member, text] : members)
        EXPECT_EQ(text.find(home.string()), std::string::npos) << member << ":\n" << text;
}

TEST_F(BugReportTest, FailuresAreResultsWithTheirText) {
    // No data at all: only the two built members.
    fs::create_directories(data());
    BugReportResult result = create_bug_report();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.files, 2);

    // The first report created this folder. A plain file of the same name now keeps it from being
    // created again.
    fs::remove_all(data() / "BugReports");
    std::ofstream(data() / "BugReports") << "in the way";
    result = create_bug_report();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Could not create " + result.path.string());
    // A failed result still carries the path it was meant to have, which the error text names.
    EXPECT_EQ(result.path.parent_path(), data() / "BugReports");
    EXPECT_EQ(result.files, 0);
}

TEST(BugReportPaths, ExclusionsAndTails) {
    // Folder names match in either case. The backup ending counts just at the end of the name, and
    // "savedata.log" stays because it is a file name, not a folder.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/a/SaveData/x.log", true},        {"/a/savebackups/x", true},
        {"/a/TextureDump/1.png", true},     {"/a/MS0/PSP/x", true},
        {"/a/QDKX58273DAT/a", true},        {"/a/x.BACKUP", true},
        {"/a/x.backup.log", false},         {"/a/savedata.log", false},
        {"/a/session-1/stdout.log", false},
    };
    for (const auto& [path, excluded] : cases)
        EXPECT_EQ(varnel::tq::excluded_path(path), excluded) << path;

    skrq_test::TempFolder folder("skrq-tail");
    const fs::path file = folder.write("f", "0123456789");
    // A limit of 0 means the whole file, as does one at or above its size. A missing file reads as
    // empty.
    EXPECT_EQ(varnel::tq::read_file_tail(file, 0), "0123456789");
    EXPECT_EQ(varnel::tq::read_file_tail(file, 4), "6789");
    EXPECT_EQ(varnel::tq::read_file_tail(file, 10), "0123456789");
    EXPECT_EQ(varnel::tq::read_file_tail(file, 99), "0123456789");
    EXPECT_EQ(varnel::tq::read_file_tail(folder / "none", 4), "");
}

}  // namespace
