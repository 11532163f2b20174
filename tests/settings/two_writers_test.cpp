// "settings.ini" and "launcher.ini" written by two processes at once, each adding keys of its own
// through the real writers, while this process reads the file over and over: every read sees a
// whole file (its header, every line ended) holding at least the keys of the read before, and at
// the end no writer's key is missing. A second instance is refused the data folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "settings/data_folder.h"
#include "settings/launcher_ini.h"
#include "tests/settings/support.h"

namespace {

namespace fs = std::filesystem;
using settings_test::read_file;

constexpr int keys_per_writer = 150;

// Runs `body` in a child process, which ends with 0 when it returns true.
pid_t spawn(const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body() ? 0 : 1);
    return pid;
}

bool ended_well(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool running(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

std::size_t count_lines(const std::string& text) {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

struct FileCase {
    const char* label;
    const char* file;
    std::string header;  // what every whole file begins with
    // Adds key `name` (with a value of its own) to the file, as its writer does.
    std::function<bool(const fs::path& data, const std::string& name)> add;
};

std::vector<FileCase> writer_cases() {
    return {
        {"settings.ini", "settings.ini", "# Written by ",
         [](const fs::path& data, const std::string& name) {
             try {
                 // The settings store's save: read, merge and write under the file's lock.
                 varnel::install::SettingsFileLock lock(data);
                 varnel::install::SettingsMap values = varnel::install::read_settings_file(data);
                 values[name] = "value of " + name + " with some length to it";
                 varnel::install::write_settings_file(data, values);
                 return true;
             } catch (const std::exception&) {
                 return false;
             }
         }},
        {"launcher.ini", "launcher.ini", "first=line\n",
         [](const fs::path&, const std::string& name) {
             return varnel::tq::launcher_ini::set(name, "value of " + name + " with some length");
         }},
    };
}

class TwoWriters : public settings_test::DataFolderTest {};

TEST_F(TwoWriters, EveryReadSeesAWholeFileAndNoKeyIsLost) {
    const std::vector<FileCase> cases = writer_cases();
    for (const FileCase& c : cases) {
        const fs::path file = data / c.file;
        if (std::string(c.file) == "launcher.ini") data.write(c.file, c.header);
        ASSERT_TRUE(c.add(data.path(), "start")) << c.label;

        std::vector<pid_t> writers;
        for (const char* who : {"a", "b"}) {
            writers.push_back(spawn([&, who] {
                for (int i = 0; i < keys_per_writer; ++i)
                    if (!c.add(data.path(), std::string(who) + "." + std::to_string(i)))
                        return false;
                return true;
            }));
        }
        std::size_t reads = 0;
        std::size_t last_lines = 0;
        bool torn = false;
        bool shrank = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((running(writers[0]) || running(writers[1])) &&
               std::chrono::steady_clock::now() < deadline) {
            const std::string text = read_file(file);
            ++reads;
            if (!text.starts_with(c.header) || text.empty() || text.back() != '\n') torn = true;
            const std::size_t lines = count_lines(text);
            if (lines < last_lines) shrank = true;
            last_lines = lines;
            if (torn || shrank) break;
        }
        for (const pid_t pid : writers) {
            ::kill(pid, SIGKILL);  // only when a read already failed or the deadline passed
            ::waitpid(pid, nullptr, 0);
        }
        EXPECT_FALSE(torn) << c.label << ": a read saw a torn file after " << reads << " reads";
        EXPECT_FALSE(shrank) << c.label << ": a read saw lost lines after " << reads << " reads";

        const std::string text = read_file(file);
        for (const char* who : {"a", "b"})
            for (int i = 0; i < keys_per_writer; ++i) {
                const std::string key = std::string(who) + "." + std::to_string(i) + "=";
                EXPECT_NE(text.find("\n" + key), std::string::npos) << c.label << ": lost " << key;
            }
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::directory_iterator(data.path()))
            if (entry.path().extension() == ".part") left.push_back(entry.path().string());
        EXPECT_EQ(left, std::vector<std::string>{}) << c.label;
        ASSERT_FALSE(HasFailure()) << c.label;
    }
}

std::vector<std::string> parts_in(const fs::path& folder) {
    std::vector<std::string> parts;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".part") parts.push_back(entry.path().filename().string());
    std::sort(parts.begin(), parts.end());
    return parts;
}

// Writers killed part way leave their temporary files; the next start removes them, and only
// them: the temporary file of a writer that still runs stays.
TEST_F(TwoWriters, AStartRemovesWhatKilledWritersLeft) {
    std::mt19937 rng(93);
    std::uniform_int_distribution<int> delay_us(0, 15000);
    for (const FileCase& c : writer_cases()) {
        const fs::path file = data / c.file;
        if (std::string(c.file) == "launcher.ini") data.write(c.file, c.header);
        ASSERT_TRUE(c.add(data.path(), "start")) << c.label;
        // One killed right after its temporary file reached the disk, whatever the machine's
        // speed, then writers killed at random moments.
        std::vector<pid_t> killed{spawn([&] {
            varnel::platform::set_sync_observer([](const fs::path& path) {
                if (path.extension() == ".part") ::kill(::getpid(), SIGKILL);
            });
            return c.add(data.path(), "killed");
        })};
        for (int i = 0; i < 30; ++i) {
            killed.push_back(spawn([&, i]() -> bool {
                for (int k = 0;; ++k)
                    c.add(data.path(), std::to_string(i) + "." + std::to_string(k));
            }));
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
            ::kill(killed.back(), SIGKILL);
        }
        for (const pid_t pid : killed) ::waitpid(pid, nullptr, 0);
        const std::string first_killed = settings_test::part_of(file, killed.front());
        const std::vector<std::string> left = parts_in(data.path());
        EXPECT_TRUE(std::find(left.begin(), left.end(), first_killed) != left.end()) << c.label;

        // A writer that is still at work, its temporary file half written.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        const pid_t live = spawn([&] {
            ::close(gate[1]);
            char done = 0;
            return ::read(gate[0], &done, 1) >= 0;
        });
        ::close(gate[0]);
        const std::string live_part = settings_test::part_of(file, live);
        data.write(live_part, "half");

        varnel::platform::PathLock claim;
        std::string message;
        ASSERT_TRUE(varnel::install::claim_data_folder(data.path(), claim, message)) << message;
        EXPECT_EQ(parts_in(data.path()), std::vector<std::string>{live_part})
            << c.label << ": " << left.size() << " left by killed writers";
        const std::string text = read_file(file);
        EXPECT_TRUE(text.starts_with(c.header) && text.ends_with("\n")) << c.label;
        ::close(gate[1]);
        EXPECT_TRUE(ended_well(live)) << c.label;
        fs::remove(data / live_part);
        std::cout << "[ note ] " << c.label << ": " << left.size()
                  << " temporary files left by 31 killed writers before the start\n";
    }
}

// A second instance on one data folder is refused while the first holds it, and gets the folder
// once the first lets it go.
TEST_F(TwoWriters, SecondInstanceIsRefusedTheDataFolder) {
    varnel::platform::PathLock first;
    std::string message;
    ASSERT_TRUE(varnel::install::claim_data_folder(data.path(), first, message)) << message;
    ASSERT_TRUE(first.held());
    const pid_t second = spawn([&] {
        varnel::platform::PathLock claim;
        std::string refusal;
        return !varnel::install::claim_data_folder(data.path(), claim, refusal) &&
               refusal == "The data folder " + data.path().string() +
                              " is in use by another running Emberlight. Close that one first.";
    });
    EXPECT_TRUE(ended_well(second)) << "the second instance got the data folder";
    first.unlock();
    const pid_t after = spawn([&] {
        varnel::platform::PathLock claim;
        std::string refusal;
        return varnel::install::claim_data_folder(data.path(), claim, refusal) && claim.held();
    });
    EXPECT_TRUE(ended_well(after)) << "the data folder stayed locked after the first ended";
    // A data folder that is not there yet refuses no one.
    varnel::platform::PathLock none;
    EXPECT_TRUE(varnel::install::claim_data_folder(data / "missing", none, message));
    EXPECT_FALSE(fs::exists(data / "missing"));
}

// Both writers flush the new file, then the folder holding its new entry, before they return.
TEST_F(TwoWriters, WritesReachTheDiskBeforeTheyAreDone) {
    struct Case {
        const char* file;
        std::function<bool()> write;
    };
    const Case cases[] = {
        {"settings.ini",
         [&] {
             varnel::install::write_settings_file(data.path(), {{"a", "1"}});
             return true;
         }},
        {"launcher.ini", [] { return varnel::tq::launcher_ini::set("a", "1"); }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> flushed;
        varnel::platform::set_sync_observer([&](const fs::path& path) {
            flushed.push_back(path.string() + (fs::exists(data / c.file) ? " +" : " -"));
        });
        ASSERT_TRUE(c.write()) << c.file;
        varnel::platform::set_sync_observer({});
        // The folder's flush comes once the new file has its name.
        EXPECT_EQ(flushed,
                  (std::vector<std::string>{settings_test::own_part(data / c.file).string() + " -",
                                            data.path().string() + " +"}))
            << c.file;
    }
}

}  // namespace
