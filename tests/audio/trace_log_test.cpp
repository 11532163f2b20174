// The audio trace: switching, the bounded queue, line cutting, the log file's life.

#include "audio/trace_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

using varnel::audio::trace_log::TraceState;

// Checks the audio trace from the queued message to the bytes in the log file. Most tests own a
// TraceState, queue text with line() and call flush() to write it to logs/audio-trace.log below
// the folder its callback returns. The switch and the writer thread belong to the process, so
// those tests run in child processes and report through the exit code. Most checks read the file
// back and split it into lines, the first being the session header.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A final newline adds no empty entry, so the counts below are those of written lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class TraceLog : public ::testing::Test {
protected:
    skrq_test::TempFolder folder{"audio-trace"};
    // Must stay declared after the folder: the callback uses it, and members are destroyed in
    // reverse order, so the trace goes first.
    TraceState trace{[this] { return folder.path(); }};
    std::filesystem::path log() const { return folder / "logs" / "audio-trace.log"; }
};

TEST(TraceSwitch, OnlyANonEmptyValueOtherThanZeroTurnsItOn) {
    struct Case {
        const char* value;  // null: unset
        bool on;
    };
    const Case cases[] = {{nullptr, false}, {"0", false}, {"", false}, {"1", true}, {"yes", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // The answer is kept for the process, so each value is asked in a child of its own.
        EXPECT_EXIT(
            {
                if (c.value)
                    ::setenv("SKRQ_TRACE_AUDIO", c.value, 1);
                else
                    ::unsetenv("SKRQ_TRACE_AUDIO");
                const bool on = varnel::audio::trace_log::enabled();
                const bool state = varnel::audio::trace_log::state() != nullptr;
                std::_Exit(on == c.on && state == c.on ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(TraceSwitch, TheWriterThreadWritesQueuedLines) {
    skrq_test::TempFolder folder("audio-trace");
    // The child keeps the environment changes and the process-wide trace away from the other
    // tests. Nothing calls flush() here, so the text can reach the file only through the writer
    // thread. Exit code 1 means it did not arrive within 60 seconds, and 2 that the noise count
    // was wrong: taking it must give 2 and reset it to 0.
    EXPECT_EXIT(
        {
            ::setenv("SKRQ_TRACE_AUDIO", "1", 1);
            ::setenv("SKRQ_DATA_DIR", folder.path().c_str(), 1);
            varnel::audio::trace_log::line("writer check %d", 42);
            varnel::audio::trace_log::count_noise_call();
            varnel::audio::trace_log::count_noise_call();
            const bool counted = varnel::audio::trace_log::take_noise_calls() == 2 &&
                                 varnel::audio::trace_log::take_noise_calls() == 0;
            const auto log = folder / "logs" / "audio-trace.log";
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < deadline) {
                // The newline is part of the search, so a half-written line does not count.
                if (read_file(log).find("writer check 42\n") != std::string::npos)
                    std::_Exit(counted ? 0 : 2);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(TraceLog, AFullQueueDropsAndCountsTheRest) {
    // 512 of the 600 lines fit in the queue and the last 88 are dropped. With the header and the
    // notice about the drops the file has 514 lines.
    for (int i = 0; i < 600; ++i) trace.line("line %d", i);
    trace.flush();
    const auto lines = lines_of(read_file(log()));
    ASSERT_EQ(lines.size(), 1u + 512 + 1);
    // Skips the ten-character time and the space after it.
    EXPECT_EQ(lines[1].substr(11), "line 0");
    EXPECT_EQ(lines[512].substr(11), "line 511");
    EXPECT_EQ(lines[513], "# 88 trace lines dropped (queue full)");
    // The queue is empty again: the next flush writes only the new line.
    trace.line("after");
    trace.flush();
    const auto again = lines_of(read_file(log()));
    ASSERT_EQ(again.size(), lines.size() + 1);
    EXPECT_EQ(again.back().substr(11), "after");
}

TEST_F(TraceLog, LongMessagesAreCutWithTheirPrefix) {
    const std::string message(300, 'x');
    trace.line("%s", message.c_str());
    trace.flush();
    const auto lines = lines_of(read_file(log()));
    ASSERT_EQ(lines.size(), 2u);
    // The limit covers the whole line: 11 characters of prefix leave 180 of the 300 for the
    // message.
    EXPECT_EQ(lines[1].size(), 191u);
    EXPECT_EQ(lines[1].substr(11), std::string(180, 'x'));
}

TEST_F(TraceLog, FirstColumnIsSecondsInTenCharacters) {
    trace.line("tick");
    trace.flush();
    const auto lines = lines_of(read_file(log()));
    ASSERT_EQ(lines.size(), 2u);
    // Five spaces and a time such as 0.012 make ten characters. One digit before the point means
    // the test expects to run within the first ten seconds.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"( {5}\d\.\d{3} tick)"))) << lines[1];
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(R"(# audio trace session started \d{4}-\d\d-\d\d )"
                                              R"(\d\d:\d\d:\d\d \(local time\); first column is )"
                                              R"(seconds since audio started)")))
        << lines[0];
}

TEST(TraceFile, LargeLogsAreReplacedSmallOnesAppendedTo) {
    struct Case {
        std::size_t old_size;
        bool kept;
    };
    // 9 MiB is over the size limit and 1 MiB is under it; the limit itself is not pinned down.
    for (const Case c : {Case{9u << 20, false}, Case{1u << 20, true}}) {
        SCOPED_TRACE(c.old_size);
        skrq_test::TempFolder folder("audio-trace");
        const auto path = folder.write("logs/audio-trace.log", std::string(c.old_size, 'o'));
        TraceState trace([&] { return folder.path(); });
        trace.line("new");
        trace.flush();
        const std::string text = read_file(path);
        const std::size_t header = text.find("# audio trace session started ");
        ASSERT_NE(header, std::string::npos);
        // The header's position tells the two outcomes apart: right behind the old bytes if they
        // were kept, at 0 if the file was replaced.
        EXPECT_EQ(header, c.kept ? c.old_size : 0u);
        EXPECT_EQ(text.substr(text.size() - 4), "new\n");
    }
}

TEST(TraceFile, LinesWaitWhileTheDataFolderIsUnknown) {
    skrq_test::TempFolder folder("audio-trace");
    bool known = false;
    // Reads the flag by reference at each call, so the folder can become known between two
    // flushes.
    TraceState trace([&]() -> std::filesystem::path {
        if (!known) throw std::runtime_error("no folder yet");
        return folder.path();
    });
    trace.line("early");
    // The callback throws inside this flush, which must neither let the exception out nor lose the
    // queued line.
    trace.flush();
    EXPECT_FALSE(std::filesystem::exists(folder / "logs"));
    known = true;
    trace.line("late");
    trace.flush();
    const auto lines = lines_of(read_file(folder / "logs" / "audio-trace.log"));
    // The header and both lines, in the order they were queued.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(11), "early");
    EXPECT_EQ(lines[2].substr(11), "late");
}

}  // namespace
