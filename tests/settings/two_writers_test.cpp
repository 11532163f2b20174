// "settings.ini" and "launcher.ini" written by two processes at once, each adding keys of its own
// through the real writers, while this process reads the file over and over: every read sees a
// whole file (its header, every line ended) holding at least the keys of the read before, and at
// the end no writer's key is missing. A second instance is refused the data folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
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

class TwoWriters : public settings_test::DataFolderTest {};

TEST_F(TwoWriters, EveryReadSeesAWholeFileAndNoKeyIsLost) {
    const FileCase cases[] = {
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
