// A writer killed with SIGKILL part way through a save, at random moments and at every step in
// turn: each time the save that loads afterwards is one generation, whole, and the next write
// leaves no hidden folder behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "savedata/save_folder_swap.h"
#include "savedata/save_store.h"
#include "support.h"
#include "tests/support/child_pipe.h"

namespace {

namespace fs = std::filesystem;
using varnel::Bytes;
using namespace varnel::savedata;
using savedata_test::read_all;
using savedata_test::write_all;

// Every file of generation `gen` is filled with that number, so a file of another generation or
// a torn one shows at once.
Bytes filled(std::size_t size, std::uint32_t gen) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(gen >> (8 * (i % 4)));
    return out;
}

SaveContents generation(std::uint32_t gen) {
    SaveContents c;
    c.data = filled(48 * 1024, gen);
    c.title = "title " + std::to_string(gen);
    c.savedata_title = "save " + std::to_string(gen);
    c.detail = "generation " + std::to_string(gen);
    c.parental_level = gen;
    c.icon0 = filled(4000, gen);
    c.icon1 = filled(3000, gen);
    c.pic1 = filled(20000, gen);
    c.snd0 = filled(5000, gen);
    return c;
}

const Bytes notes = savedata_test::bytes_of("a file of the player's, not the game's");

struct Mode {
    const char* label;
    bool keyed;
    bool without_exchange;
    friend void PrintTo(const Mode& m, std::ostream* os) { *os << m.label; }
};

// Reports from a child writer: one number per finished generation, or one step name.
using Pipe = skrq_test::ChildPipe;

class SaveKill : public testing::TestWithParam<Mode> {
protected:
    savedata_test::TempFolder stick;
    savedata_test::ScopedKeyStore keys{savedata_test::generated_key_set(11)};
    varnel::Block16 game_key = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

    const fs::path& root() const { return stick.path(); }
    SaveFiles files() const {
        return {"GAME00042", "SLOT0", "DATA.BIN",
                GetParam().keyed ? std::optional(game_key) : std::nullopt};
    }
    fs::path folder() const { return save_folder(root(), files()); }

    void write(std::uint32_t gen) {
        std::string error;
        ASSERT_TRUE(write_save(root(), files(), generation(gen), error)) << error;
    }

    // Runs `body` in a child process that reports through `pipe`; the child never returns here.
    pid_t spawn(Pipe& pipe, const std::function<void(int report)>& body) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipe.fds[0]);
            SaveSwapSeams seams;
            seams.without_exchange = GetParam().without_exchange;
            set_save_swap_seams(std::move(seams));
            body(pipe.fds[1]);
            ::_exit(0);
        }
        EXPECT_GT(pid, 0);
        pipe.close_write();
        return pid;
    }

    // A writer that stops itself with SIGKILL right after its `kill_at`-th step of writing
    // generation `gen`; `step` receives that step's name. True when it was killed, false when
    // the write finished before that step came.
    bool write_killed_at(std::uint32_t gen, int kill_at, std::string& step) {
        Pipe pipe;
        const pid_t pid = spawn(pipe, [&](int report) {
            SaveSwapSeams seams;
            seams.without_exchange = GetParam().without_exchange;
            int count = 0;
            seams.after_step = [&](std::string_view name) {
                if (++count != kill_at) return;
                (void)!::write(report, name.data(), name.size());
                ::kill(::getpid(), SIGKILL);
            };
            set_save_swap_seams(std::move(seams));
            std::string error;
            if (!write_save(root(), files(), generation(gen), error)) ::_exit(3);
        });
        step = pipe.drain();
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) return true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write failed";
        return false;
    }

    // The generation that loads, after checking that every file of the save holds that one
    // generation and that the player's own file is still there; 0 when no save loads.
    std::uint32_t whole_generation() {
        const LoadResult loaded = load_save(root(), files());
        if (loaded.status == LoadResult::no_data) return 0;
        EXPECT_EQ(loaded.status, LoadResult::loaded) << loaded.error;
        const std::uint32_t gen = loaded.contents.parental_level;
        const SaveContents expected = generation(gen);
        Bytes data = loaded.contents.data;
        if (GetParam().keyed) {
            EXPECT_EQ(data.size() % 16, 0u);
            if (data.size() >= expected.data.size()) data.resize(expected.data.size());
        }
        EXPECT_EQ(data, expected.data) << "generation " << gen;
        EXPECT_EQ(loaded.contents.title, expected.title);
        EXPECT_EQ(loaded.contents.savedata_title, expected.savedata_title);
        EXPECT_EQ(loaded.contents.detail, expected.detail);
        for (const auto& [name, bytes] :
             {std::pair{"ICON0.PNG", expected.icon0}, std::pair{"ICON1.PMF", expected.icon1},
              std::pair{"PIC1.PNG", expected.pic1}, std::pair{"SND0.AT3", expected.snd0}}) {
            EXPECT_EQ(read_all(folder() / name), bytes) << name << " of generation " << gen;
        }
        if (fs::exists(folder() / "NOTES.TXT")) {
            EXPECT_EQ(read_all(folder() / "NOTES.TXT"), notes);
        }
        return gen;
    }

    // After a finished write the saves folder holds the save alone, with exactly its own files.
    void expect_only_the_save(bool with_notes = true) {
        std::set<std::string> siblings;
        for (const auto& entry : fs::directory_iterator(savedata_root(root())))
            siblings.insert(entry.path().filename().string());
        EXPECT_EQ(siblings, std::set<std::string>{folder().filename().string()});
        std::set<std::string> inside;
        for (const auto& entry : fs::directory_iterator(folder()))
            inside.insert(entry.path().filename().string());
        std::set<std::string> expected = {"DATA.BIN",  "ICON0.PNG", "ICON1.PMF",
                                          "PARAM.SFO", "PIC1.PNG",  "SND0.AT3"};
        if (with_notes) expected.insert("NOTES.TXT");
        EXPECT_EQ(inside, expected);
    }

    void start_with_generation_one() {
        write(1);
        write_all(folder() / "NOTES.TXT", notes);
    }
};

TEST_P(SaveKill, RandomKillsLeaveOneWholeGeneration) {
    start_with_generation_one();
    std::mt19937 rng(GetParam().keyed * 2 + GetParam().without_exchange);
    // A write takes some milliseconds (each flush waits for the disk): kills spread over a few
    // writes land at every stage of one.
    std::uniform_int_distribution<int> delay_us(0, 60000);
    std::uint32_t finished = 1;
    for (int kill = 0; kill < 25; ++kill) {
        Pipe pipe;
        const std::uint32_t first = finished + 1;
        const pid_t pid = spawn(pipe, [&](int report) {
            for (std::uint32_t gen = first;; ++gen) {
                std::string error;
                if (!write_save(root(), files(), generation(gen), error)) ::_exit(3);
                (void)!::write(report, &gen, sizeof gen);
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
        const std::string reports = pipe.drain();
        if (reports.size() >= sizeof finished)
            std::memcpy(&finished, reports.data() + reports.size() - sizeof finished,
                        sizeof finished);

        const std::uint32_t gen = whole_generation();
        ASSERT_TRUE(gen == finished || gen == finished + 1)
            << "kill " << kill << ": generation " << gen << " after " << finished;
        finished = gen + 1;
        write(finished);
        expect_only_the_save();
        ASSERT_FALSE(HasFailure()) << "kill " << kill;
    }
}

bool recovery_step(std::string_view step) {
    return step == "staging removed" || step == "aside moved back" || step == "aside removed";
}

TEST_P(SaveKill, KillAtEveryStepLeavesOneWholeGeneration) {
    for (const bool first_write : {true, false}) {
        const std::uint32_t before = first_write ? 0 : 1;
        int steps = 0;
        for (int kill_at = 1;; ++kill_at) {
            std::error_code ec;
            fs::remove_all(root() / "PSP", ec);
            if (!first_write) start_with_generation_one();
            std::string step;
            if (!write_killed_at(2, kill_at, step)) break;
            steps = kill_at;
            const std::string where = (first_write ? "first write, after " : "after ") + step;

            // A second writer killed while it puts the first one's leftovers in order, and once
            // more right after that.
            const fs::path snapshot = stick / "snapshot";
            fs::create_directories(root() / "PSP");
            fs::copy(root() / "PSP", snapshot, fs::copy_options::recursive);
            for (int again_at = 1;; ++again_at) {
                std::string again;
                ASSERT_TRUE(write_killed_at(3, again_at, again)) << where;
                const std::uint32_t gen = whole_generation();
                EXPECT_TRUE(gen == before || gen == 2)
                    << where << ", then after " << again << ": generation " << gen;
                fs::remove_all(root() / "PSP");
                fs::copy(snapshot, root() / "PSP", fs::copy_options::recursive);
                if (!recovery_step(again)) break;
            }
            fs::remove_all(snapshot);

            const std::uint32_t gen = whole_generation();
            EXPECT_TRUE(gen == before || gen == 2) << where << ": generation " << gen;
            write(4);
            EXPECT_EQ(whole_generation(), 4u) << where;
            expect_only_the_save(!first_write);
            ASSERT_FALSE(HasFailure()) << where;
        }
        // Every step was reached: folder, each file, flush, swap, and the old save's removal.
        EXPECT_GE(steps, first_write ? 16 : 18) << (first_write ? "first write" : "rewrite");
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, SaveKill,
                         testing::Values(Mode{"plain", false, false}, Mode{"keyed", true, false},
                                         Mode{"plain_renames", false, true},
                                         Mode{"keyed_renames", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
