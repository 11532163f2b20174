// A backup or a restore killed with SIGKILL while it copies a large save: the live save and every
// earlier backup stay byte for byte as they were, and the next backup clears what was left.
// Backups, their rotation and restores killed at random moments: after the start's recovery the
// live save is there and whole, every listed backup is whole, and the next restore works.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "backup_support.h"
#include "savedata/save_backups.h"

namespace {

namespace fs = std::filesystem;
using namespace varnel::savedata::auto_backup;
using savedata_test::listing;

struct Mode {
    const char* label;
    bool restoring;
    friend void PrintTo(const Mode& m, std::ostream* os) { *os << m.label; }
};

class BackupKill : public testing::TestWithParam<Mode> {
protected:
    savedata_test::TempFolder base;
    Config config = make_config(base.path() / "ms0", "QDKX58273", "save-preview/QDKX58273.txt", 5);

    void SetUp() override { savedata_test::fix_time_zone(); }

    void write_generation(char mark) {
        for (int i = 0; i < 24; ++i) {
            const fs::path file = config.save_dir / ("part" + std::to_string(i) + ".bin");
            fs::create_directories(file.parent_path());
            savedata_test::write_all(
                file, varnel::Bytes(256 * 1024, static_cast<std::uint8_t>(mark + i)));
        }
        savedata_test::write_text(config.summary_file, std::string("summary ") + mark);
    }
};

TEST_P(BackupKill, LeavesTheLiveSaveAndEarlierBackupsWhole) {
    write_generation('a');
    ASSERT_TRUE(back_up(config, savedata_test::test_time(), {}).ok);
    write_generation('k');
    ASSERT_TRUE(back_up(config, savedata_test::test_time() + std::chrono::seconds(60), {}).ok);
    const std::set<std::string> before = listing(base.path());
    const std::vector<Entry> entries = list(config);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // After a few files of the large save it waits there for the kill, however fast it ran.
        int copies = 0;
        varnel::platform::file_ops().copy_file = [&](const fs::path& from, const fs::path& to) {
            const std::error_code ec = varnel::platform::system_file_ops().copy_file(from, to);
            const char copied = 'c';
            (void)!::write(fds[1], &copied, 1);
            if (++copies == 4)
                for (;;) ::pause();
            return ec;
        };
        const auto later = savedata_test::test_time() + std::chrono::seconds(120);
        if (GetParam().restoring)
            restore(config, entries.back(), later);
        else
            back_up(config, later, {});
        ::_exit(0);
    }
    ::close(fds[1]);
    // Once it copied a few files of the large save, kill it mid-way.
    char got[4];
    std::size_t seen = 0;
    while (seen < sizeof got) {
        const ssize_t n = ::read(fds[0], got + seen, sizeof got - seen);
        ASSERT_GT(n, 0) << "the child ended before copying";
        seen += static_cast<std::size_t>(n);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::set<std::string> after = listing(base.path());
    std::set<std::string> debris;
    for (const std::string& line : after)
        if (!before.contains(line)) debris.insert(line);
    for (const std::string& line : before) EXPECT_TRUE(after.contains(line)) << line;
    EXPECT_FALSE(debris.empty());
    for (const std::string& line : debris)
        EXPECT_TRUE(line.find(".partial") != std::string::npos ||
                    line.find(".restoring") != std::string::npos)
            << line;

    const Result next = back_up(config, savedata_test::test_time() + std::chrono::seconds(180), {});
    ASSERT_TRUE(next.ok) << next.error;
    after = listing(base.path());
    for (const std::string& line : after) {
        EXPECT_EQ(line.find(".partial"), std::string::npos) << line;
        EXPECT_EQ(line.find(".restoring"), std::string::npos) << line;
    }
    for (const Entry& entry : entries)
        EXPECT_EQ(listing(entry.folder), [&] {
            std::set<std::string> lines;
            for (const std::string& line : before) {
                const std::string prefix = fs::relative(entry.folder, base.path()).string() + "/";
                if (line.starts_with(prefix) && line.size() > prefix.size())
                    lines.insert(line.substr(prefix.size()));
            }
            return lines;
        }());
}

// Every file of a generation holds that generation's mark, so a torn or mixed folder shows; so
// does its summary, so that a summary of another save shows too.
constexpr int generation_files = 16;

std::string summary_text(int mark) { return "summary " + std::to_string(mark); }

void write_generation_files(const Config& config, std::uint8_t mark) {
    fs::create_directories(config.save_dir);
    for (int i = 0; i < generation_files; ++i)
        savedata_test::write_all(config.save_dir / ("part" + std::to_string(i) + ".bin"),
                                 varnel::Bytes(16 * 1024, mark));
    savedata_test::write_text(config.summary_file, summary_text(mark));
}

// The summary's text when it belongs to a save of that generation, else what is wrong with it.
std::string summary_check(const fs::path& summary, int generation) {
    std::error_code ec;
    if (!fs::is_regular_file(summary, ec)) return "no summary";
    const varnel::Bytes bytes = savedata_test::read_all(summary);
    const std::string text(bytes.begin(), bytes.end());
    return text == summary_text(generation) ? "in step" : "\"" + text + "\"";
}

// The generation a save folder holds whole; 0 when it is torn, mixed or missing.
int whole_generation(const fs::path& folder) {
    int mark = -1;
    int files = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const varnel::Bytes bytes = savedata_test::read_all(it->path());
        if (bytes.size() != 16 * 1024) return 0;
        for (const std::uint8_t b : bytes)
            if (b != bytes.front()) return 0;
        if (mark >= 0 && mark != bytes.front()) return 0;
        mark = bytes.front();
        ++files;
    }
    return !ec && files == generation_files ? mark : 0;
}

TEST(BackupRandomKill, RotationAndRestoreLeaveWholeSavesAndBackups) {
    savedata_test::fix_time_zone();
    savedata_test::TempFolder base;
    const Config config =
        make_config(base.path() / "ms0", "QDKX58273", "save-preview/QDKX58273.txt", 3);
    const auto time = [](int step) {
        return savedata_test::test_time() + std::chrono::seconds(step);
    };
    int step = 0;
    std::uint8_t generation = 1;
    write_generation_files(config, generation);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(back_up(config, time(step++), {}).ok);

    std::mt19937 rng(77);
    // One backup or restore takes some milliseconds (each file is flushed to the disk): kills
    // spread over a few of them land in the copy, the rotation, the moves and the removals.
    std::uniform_int_distribution<int> delay_us(0, 40000);
    int restores_seen = 0;
    for (int kill = 0; kill < 120; ++kill) {
        // A new generation now and then, so that restores really replace the live save.
        if (kill % 4 == 0) {
            fs::remove_all(config.save_dir);
            write_generation_files(config, ++generation);
        }
        const int first_step = step;
        step += 1000;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = first_step;; i += 2) {
                back_up(config, time(i), {});
                const std::vector<Entry> entries = list(config);
                if (!entries.empty()) restore(config, entries.back(), time(i + 1));
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        // What the start does before the game can read the save.
        recover(config);
        const int live = whole_generation(config.save_dir);
        EXPECT_NE(live, 0) << "kill " << kill << ": the live save is missing or torn";
        EXPECT_EQ(summary_check(config.summary_file, live), "in step") << "kill " << kill;
        for (const char* left : {".restoring", ".replaced"})
            EXPECT_FALSE(fs::exists(config.save_dir.string() + left)) << "kill " << kill;
        for (const char* left : {".restoring", ".removing"})
            EXPECT_FALSE(fs::exists(config.summary_file.string() + left)) << "kill " << kill;
        const std::vector<Entry> entries = list(config);
        EXPECT_FALSE(entries.empty()) << "kill " << kill;
        for (const Entry& entry : entries) {
            const int kept = whole_generation(entry.save(config));
            EXPECT_NE(kept, 0) << "kill " << kill << ": backup " << entry.stamp
                               << " is listed but not whole";
            EXPECT_EQ(summary_check(entry.summary(config), kept), "in step")
                << "kill " << kill << ": backup " << entry.stamp;
        }

        // The next restore works and puts that backup's generation in place.
        ASSERT_FALSE(entries.empty());
        const Result restored = restore(config, entries.back(), time(step++));
        EXPECT_TRUE(restored.ok) << "kill " << kill << ": " << restored.error;
        if (restored.ok) ++restores_seen;
        EXPECT_EQ(whole_generation(config.save_dir), whole_generation(entries.back().save(config)))
            << "kill " << kill;
        EXPECT_EQ(summary_check(config.summary_file, whole_generation(config.save_dir)), "in step")
            << "kill " << kill;
        step += 10;
        ASSERT_FALSE(HasFailure()) << "kill " << kill;
    }
    EXPECT_EQ(restores_seen, 120);
}

// A restore (with its safety backup and rotation) and a backup killed right after each of their
// renames in turn: after the start's recovery the live save is one whole generation, no sibling
// of it is left, every listed backup is whole, and the next restore works.
TEST(BackupStepKill, EveryRenameLeavesWholeSavesAndBackups) {
    savedata_test::fix_time_zone();
    struct Case {
        const char* label;
        bool restoring;
    };
    for (const Case c : {Case{"restore", true}, Case{"backup", false}}) {
        int renames_seen = 0;
        for (int kill_at = 1;; ++kill_at) {
            savedata_test::TempFolder base;
            const Config config =
                make_config(base.path() / "ms0", "QDKX58273", "save-preview/QDKX58273.txt", 2);
            write_generation_files(config, 1);
            ASSERT_TRUE(back_up(config, savedata_test::test_time(), {}).ok);
            write_generation_files(config, 2);
            ASSERT_TRUE(
                back_up(config, savedata_test::test_time() + std::chrono::seconds(1), {}).ok);
            write_generation_files(config, 3);
            const Entry oldest = list(config).back();
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int renames = 0;
                varnel::platform::file_ops().rename = [&](const fs::path& from,
                                                          const fs::path& to) {
                    const std::error_code ec = varnel::platform::system_file_ops().rename(from, to);
                    if (++renames == kill_at) ::kill(::getpid(), SIGKILL);
                    return ec;
                };
                const auto later = savedata_test::test_time() + std::chrono::seconds(10);
                const Result r =
                    c.restoring ? restore(config, oldest, later) : back_up(config, later, {});
                ::_exit(r.ok ? 0 : 3);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            const std::string where =
                std::string(c.label) + ", killed after rename " + std::to_string(kill_at);
            if (!WIFSIGNALED(status)) {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where;
                break;
            }
            renames_seen = kill_at;
            recover(config);
            const int live = whole_generation(config.save_dir);
            EXPECT_TRUE(live == 3 || (c.restoring && live == 1))
                << where << ": generation " << live;
            EXPECT_EQ(summary_check(config.summary_file, live), "in step") << where;
            for (const char* left : {".restoring", ".replaced"})
                EXPECT_FALSE(fs::exists(config.save_dir.string() + left)) << where;
            for (const char* left : {".restoring", ".removing"})
                EXPECT_FALSE(fs::exists(config.summary_file.string() + left)) << where;
            for (const Entry& entry : list(config)) {
                const int kept = whole_generation(entry.save(config));
                EXPECT_NE(kept, 0) << where << ": " << entry.stamp;
                EXPECT_EQ(summary_check(entry.summary(config), kept), "in step")
                    << where << ": " << entry.stamp;
            }
            const Result again = restore(config, list(config).back(),
                                         savedata_test::test_time() + std::chrono::seconds(20));
            EXPECT_TRUE(again.ok) << where << ": " << again.error;
            ASSERT_FALSE(HasFailure()) << where;
        }
        // The safety backup, both moves of the restore and the summary's; a backup and its
        // rotation.
        EXPECT_GE(renames_seen, c.restoring ? 4 : 2) << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, BackupKill,
                         testing::Values(Mode{"backup", false}, Mode{"restore", true}),
                         [](const testing::TestParamInfo<Mode>& info) { return info.param.label; });

}  // namespace
