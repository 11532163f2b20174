// The game log end to end: programs started like SkyreachNative, run as child processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using varnel::testing_support::ChildOptions;
using varnel::testing_support::ChildResult;
using varnel::testing_support::run_child;

// The same strings as in the child program: 32 hex digits in a row make the log drop a line, while
// 31 leave it in. Both mix upper and lower case.
constexpr const char* hex32 = "0123456789abcdefABCDEF0123456789";
constexpr const char* hex31 = "0123456789abcdefABCDEF012345678";

// Binary mode keeps carriage returns as they are. A file that cannot be opened reads as an empty
// string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A missing folder gives an empty list through the error code. Directory order is unspecified, so
// the names are sorted, which lets the tests address them by index.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; ++it)
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Splits at line feeds and keeps carriage returns. An unfinished last line counts too: "a\nb"
// gives a and b, "a\n" gives just a, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    if (begin < text.size()) lines.push_back(text.substr(begin));
    return lines;
}

// std::nullopt gives SKRQ_GAME_LOG no value at all, unlike the empty string that SwitchVariable
// tries. UTC makes the times in the log names comparable with utc_stamp.
ChildOptions options_for(const fs::path& data) {
    ChildOptions options;
    options.environment["SKRQ_DATA_DIR"] = data.string();
    options.environment["SKRQ_GAME_LOG"] = std::nullopt;
    options.environment["TZ"] = "UTC";
    return options;
}

// Hangs end as a failure after 20 s instead of blocking the suite.
ChildResult run_bounded(const std::string& program, std::vector<std::string> arguments,
                        const ChildOptions& options) {
    // The command becomes "timeout 20 program arguments". timeout hands on the program's own exit
    // code, so the child's codes 5 and 7 reach the tests, and it returns 124 when the time runs
    // out.
    arguments.insert(arguments.begin(), {"20", program});
    return run_child("/usr/bin/timeout", arguments, options);
}

// Builds the same year-to-second form as the log names. With fixed widths and the largest unit
// first, comparing two stamps as strings compares their times.
std::string utc_stamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

TEST(GameLogProgram, PassesEveryByteOnAndLogsTheKeptLines) {
    skrq_test::TempFolder data("skrq-gamelog");
    const auto before = std::chrono::system_clock::now();
    const ChildResult result = run_bounded(GAME_LOG_CHILD, {"mixed"}, options_for(data.path()));
    const auto after = std::chrono::system_clock::now();
    ASSERT_EQ(result.exit_code, 0) << result.err;

    std::string out, err;
    std::vector<std::string> kept;
    // Rebuilds what the child prints in this mode, so the formats, the cycle of seven and the even
    // and odd split between the streams have to match print_mixed.
    for (int i = 0; i < 10'000; ++i) {
        const std::string n = std::to_string(i);
        std::string line;
        bool keep = true;
        switch (i % 7) {
        case 0: line = "plain line " + n + "\n"; break;
        case 1: line = "SaveData " + n + "\n", keep = false; break;
        case 2: line = "x sAvEdAtA " + n + "\n", keep = false; break;
        case 3: line = "run " + std::string(hex32) + " " + n + "\n", keep = false; break;
        case 4: line = "run " + std::string(hex31) + " " + n + "\n"; break;
        case 5: line = "crlf " + n + "\r\n"; break;
        default: line = "lone\rcr " + n + "\n"; break;
        }
        (i % 2 == 0 ? out : err) += line;
        if (!keep) continue;
        // The log ends lines with a bare line feed. "crlf 5\r\n" is expected as "crlf 5", while
        // the carriage return inside "lone\rcr 6" stays because just one at the end is removed.
        std::string logged = line.substr(0, line.size() - 1);
        if (!logged.empty() && logged.back() == '\r') logged.pop_back();
        kept.push_back(logged);
    }
    // The child flushes before it starts echo, so "child" follows all its earlier standard output.
    // The last line has no line feed here, yet the log must still end with one.
    out += "child\nlast line without end";
    kept.push_back("child");
    kept.push_back("last line without end");
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);

    const std::vector<std::string> logs = names_in(data / "logs");
    ASSERT_EQ(logs.size(), 1u);
    const std::regex pattern(R"(Emberlight-(\d{8}-\d{6})\.log)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(logs[0], match, pattern)) << logs[0];
    // Both bounds are cut to whole seconds like the name itself, so a log opened in the same
    // second as either bound still passes.
    EXPECT_GE(match[1].str(), utc_stamp(before));
    EXPECT_LE(match[1].str(), utc_stamp(after));

    const std::string text = read_file(data / "logs" / logs[0]);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find("\r\n"), std::string::npos);
    std::vector<std::string> logged = lines_of(text);
    // Lines of the two streams may mix in the log in more than one order, so both sides are sorted
    // and the test compares content, not order.
    std::sort(logged.begin(), logged.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(logged, kept);
}

// Far more output than the log file's thread takes in one go: every line reaches the log whole
// and in order, however the output was cut into batches.
TEST(GameLogProgram, LongOutputIsLoggedLineForLine) {
    skrq_test::TempFolder data("skrq-gamelog");
    const ChildResult result = run_bounded(GAME_LOG_CHILD, {"long"}, options_for(data.path()));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> expected;
    std::string out;
    for (int i = 0; i < 60'000; ++i) {
        const std::size_t length = i == 30'000 ? 300'000 : static_cast<std::size_t>(i % 200 + 1);
        expected.emplace_back(length, static_cast<char>('g' + i % 20));
        out += expected.back() + "\n";
    }
    EXPECT_EQ(result.out, out);
    const std::vector<std::string> logs = names_in(data / "logs");
    ASSERT_EQ(logs.size(), 1u);
    const std::vector<std::string> logged = lines_of(read_file(data / "logs" / logs[0]));
    // Stops here on a different count, because the loop below indexes both lists. That loop
    // compares without sorting, as one stream has to keep its order.
    ASSERT_EQ(logged.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(logged[i], expected[i]) << "line " << i;
}

// Two quick runs usually share a second but need not, so a pair that straddles a tick is thrown
// away and tried again in a fresh folder.
TEST(GameLogProgram, SecondRunInTheSameSecondGetsACounter) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        skrq_test::TempFolder data("skrq-gamelog");
        ASSERT_EQ(run_bounded(GAME_LOG_CHILD, {"one"}, options_for(data.path())).exit_code, 0);
        ASSERT_EQ(run_bounded(GAME_LOG_CHILD, {"one"}, options_for(data.path())).exit_code, 0);
        const std::vector<std::string> logs = names_in(data / "logs");
        ASSERT_EQ(logs.size(), 2u);
        // Sorted, "-2" comes first; the seconds may have ticked between the runs.
        const std::string first = logs[1].substr(0, logs[1].size() - 4) + "-2.log";
        // '-' sorts before '.', so with one shared second logs[0] is the "-2" file of the second
        // run and logs[1] the plain name. Cutting the four characters of ".log" and adding
        // "-2.log" must then give logs[0].
        if (logs[0] != first) continue;
        EXPECT_EQ(read_file(data / "logs" / logs[0]), "one line\n");
        return;
    }
    FAIL() << "no two runs landed in the same second";
}

TEST(GameLogProgram, EleventhLogRemovesTheFirstSortingOneOnly) {
    skrq_test::TempFolder data("skrq-gamelog");
    // Ten logs, so the run below adds the eleventh. They are listed in sorting order, which is by
    // name and not by counter: "-10" comes before "-2", and both come before the name without a
    // counter.
    const std::vector<std::string> old = {
        "Emberlight-20000101-000000-10.log", "Emberlight-20000101-000000-2.log",
        "Emberlight-20000101-000000.log",    "Emberlight-20000102-000000.log",
        "Emberlight-20000103-000000.log",    "Emberlight-20000104-000000.log",
        "Emberlight-20000105-000000.log",    "Emberlight-20000106-000000.log",
        "Emberlight-20000107-000000.log",    "Emberlight-20000108-000000.log"};
    // Near misses of the log name: no time stamp, another name, a lower-case first letter and an
    // extra ending. They must neither count towards the limit nor be removed.
    const std::vector<std::string> others = {"Emberlight-.log", "notes.txt",
                                             "emberlight-20000101-000000.log",
                                             "Emberlight-20000101-000000.log.bak"};
    for (const std::string& name : old) data.write("logs/" + name, "old\n");
    for (const std::string& name : others) data.write("logs/" + name, "other\n");
    ASSERT_EQ(run_bounded(GAME_LOG_CHILD, {"one"}, options_for(data.path())).exit_code, 0);

    const std::vector<std::string> names = names_in(data / "logs");
    EXPECT_EQ(std::count(names.begin(), names.end(), old[0]), 0);
    for (std::size_t i = 1; i < old.size(); ++i)
        EXPECT_EQ(std::count(names.begin(), names.end(), old[i]), 1) << old[i];
    for (const std::string& name : others)
        EXPECT_EQ(read_file(data / "logs" / name), "other\n") << name;
    // One old log goes and one new log comes, so ten logs and the four other files remain.
    EXPECT_EQ(names.size(), old.size() + others.size());
}

// The cases that begin with 0 turn the capture off; "off" and the empty string do not. The "kind"
// mode reports whether descriptor 1 is a pipe, so this works just as long as run_child itself does
// not give the child a pipe.
TEST(GameLogProgram, SwitchVariable) {
    struct Case {
        const char* value;
        bool captured;
    };
    for (const Case& c : {Case{"0", false}, Case{"07", false}, Case{"off", true}, Case{"1", true},
                          Case{"", true}}) {
        skrq_test::TempFolder data("skrq-gamelog");
        ChildOptions options = options_for(data.path());
        options.environment["SKRQ_GAME_LOG"] = c.value;
        const ChildResult result = run_bounded(GAME_LOG_CHILD, {"kind"}, options);
        ASSERT_EQ(result.exit_code, 0) << c.value;
        EXPECT_EQ(result.out, c.captured ? "fifo\n" : "other\n") << c.value;
        EXPECT_EQ(fs::exists(data / "logs"), c.captured) << c.value;
    }
}

TEST(GameLogProgram, ClosedStandardOutputIsStillLogged) {
    skrq_test::TempFolder data("skrq-gamelog");
    // With sh -c the argument after the script becomes $0, here the child's path. ">&-" closes
    // standard output, and exec puts the child in the shell's place with that descriptor closed.
    const ChildResult result = run_bounded("/bin/sh", {"-c", "exec \"$0\" one >&-", GAME_LOG_CHILD},
                                           options_for(data.path()));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> logs = names_in(data / "logs");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(read_file(data / "logs" / logs[0]), "one line\n");
}

// The child replaces itself with a new run in "one" mode and would return 9 if that call came
// back. The first line must have passed through the capture by then, and the new program must find
// the original streams.
TEST(GameLogProgram, RestartedProcessKeepsItsStreams) {
    skrq_test::TempFolder data("skrq-gamelog");
    const ChildResult result = run_bounded(GAME_LOG_CHILD, {"restart"}, options_for(data.path()));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "before the restart\none line\n");
    std::string logged;
    // Joins whatever logs exist, so the test does not depend on how many files the two program
    // images write.
    for (const std::string& name : names_in(data / "logs"))
        logged += read_file(data / "logs" / name);
    EXPECT_NE(logged.find("before the restart\n"), std::string::npos);
    EXPECT_NE(logged.find("one line\n"), std::string::npos);
}

// Standard output into the capture is buffered in blocks, as into any pipe; the capture still
// passes a line on and logs it while the program runs, not only when it ends.
TEST(GameLogProgram, ALineWithoutAFlushShowsWhileTheProgramRuns) {
    skrq_test::TempFolder data("skrq-gamelog");
    const ChildResult result = run_bounded(GAME_LOG_CHILD, {"live"}, options_for(data.path()));
    // The child looks for its line for up to 15 s and then returns 5. That is shorter than the 20
    // s limit, so a late line shows up as this failure and not as a timeout.
    EXPECT_EQ(result.exit_code, 0) << "the line reached the log only at the end";
    EXPECT_EQ(result.out, "shown while running\n");
}

// While a program prints, its buffered standard output goes out by itself; the capture's periodic
// flush then leaves the stream alone, so that no print waits for the log's thread at its lock.
TEST(GameLogProgram, AProgramPrintingSteadilyNeverWaitsForTheLogsFlush) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        skrq_test::TempFolder data("skrq-gamelog");
        const ChildResult result =
            run_bounded(GAME_LOG_CHILD, {"steady"}, options_for(data.path()));
        // Exit code 5 means that another thread held the stream's lock, and it fails the test at
        // once; just 7 leads to another attempt.
        if (result.exit_code == 7) continue;  // held up by a busy machine: no verdict
        EXPECT_EQ(result.exit_code, 0) << "another thread held standard output while it printed";
        return;
    }
    GTEST_SKIP() << "the machine held the program up in every attempt";
}

// The log of one run, sorted by line.
std::vector<std::string> sorted_log(const fs::path& data) {
    const std::vector<std::string> logs = names_in(data / "logs");
    // ASSERT macros need a function that returns void, so a wrong number of logs comes back as a
    // line such as "(2 logs)". The caller's comparison then fails and shows the count.
    if (logs.size() != 1) return {"(" + std::to_string(logs.size()) + " logs)"};
    std::vector<std::string> lines = lines_of(read_file(data / "logs" / logs[0]));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Every way of printing reaches the old destinations in the program's order and the log in
// whole lines: the stdio streams, the C++ streams (pieces of a line too) and raw descriptor
// writes, which take the pipe.
TEST(GameLogProgram, EveryWayOfPrintingIsShownAndLoggedWhole) {
    skrq_test::TempFolder data("skrq-gamelog");
    const ChildResult result = run_bounded(GAME_LOG_CHILD, {"sources"}, options_for(data.path()));
    ASSERT_EQ(result.exit_code, 0) << result.err;

    std::string out, err;
    for (int i = 0; i < 3'000; ++i) {
        const std::string n = std::to_string(i);
        out += "printf " + n + "\ncout " + n + "\n";
        err += "stderr " + n + "\ncerr " + n + "\nclog " + n + "\n";
        // The child writes this standard output line with two raw writes after a flush, so it has
        // to come out as one line behind the "cout" line of the same round.
        if (i % 100 == 0) {
            out += "raw out " + n + "\n";
            err += "raw err " + n + "\n";
        }
        // Three prints, from stdio, then std::cout, then stdio again, form this one line.
        out += "pieces of " + n + "\n";
    }
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    // Both texts end with a line feed, so joining them does not merge the last line of one with
    // the first of the other.
    std::vector<std::string> kept = lines_of(out + err);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(sorted_log(data.path()), kept);
}

// No thread of the capture runs while the program prints more than the pipes hold through each
// of its streams: the prints go on regardless, and nothing is lost once the threads run.
TEST(GameLogProgram, PrintsDoNotWaitForAStalledReader) {
    // This build lets the capture's threads wait at a gate that the child opens after its last
    // print. A print that waited for a reader would keep the gate shut until the 20 s limit ends
    // the run.
    skrq_test::TempFolder data("skrq-gamelog");
    const ChildResult result =
        run_bounded(GAME_LOG_CHILD_NO_THREAD, {"stalled"}, options_for(data.path()));
    ASSERT_EQ(result.exit_code, 0) << "the prints waited for the capture's threads";

    const std::string line(63, 's');
    std::string out, err;
    // Each round puts 71 + 69 = 140 bytes on each stream, 3,360,000 in all, far more than the 64
    // KiB a Linux pipe holds by default.
    for (int i = 0; i < 24'000; ++i) {
        out += "printf " + line + "\ncout " + line + "\n";
        err += "stderr " + line + "\ncerr " + line + "\n";
    }
    out += "raw line\nafter the raw line\n";
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of text on a difference.
    EXPECT_TRUE(result.out == out) << "standard output differs";
    EXPECT_TRUE(result.err == err) << "standard error differs";
    std::vector<std::string> kept = lines_of(out + err);
    std::sort(kept.begin(), kept.end());
    EXPECT_TRUE(sorted_log(data.path()) == kept) << "the log differs";
}

// Without an argument the child prints nothing. The logs folder must not appear either, so it may
// be created no earlier than the first output.
TEST(GameLogProgram, SilentRunMakesNoFile) {
    skrq_test::TempFolder data("skrq-gamelog");
    const ChildResult result = run_bounded(GAME_LOG_CHILD, {}, options_for(data.path()));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(fs::exists(data / "logs"));
}

TEST(GameLogProgram, DataFolderThatIsAFileLeavesTheConsoleAlone) {
    skrq_test::TempFolder data("skrq-gamelog");
    const fs::path file = data.write("not-a-folder", "x");
    // The data folder is a regular file here, so no logs folder can be made below it. The program
    // must still exit normally, deliver its output to the end and leave the file's content alone.
    const ChildResult result = run_bounded(GAME_LOG_CHILD, {"mixed"}, options_for(file));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.out.ends_with("child\nlast line without end"));
    EXPECT_EQ(read_file(file), "x");
}

// In this build, modes other than "stalled" get a thread starter that returns false. The megabyte
// exceeds a default pipe, so output left pointing at a pipe without a reader would block until the
// time limit.
TEST(GameLogProgram, ReaderThatCannotStartLeavesTheStreamWorking) {
    skrq_test::TempFolder data("skrq-gamelog");
    const ChildResult result =
        run_bounded(GAME_LOG_CHILD_NO_THREAD, {"megabyte"}, options_for(data.path()));
    ASSERT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, std::string(1024 * 1024, 'm'));
    EXPECT_FALSE(fs::exists(data / "logs"));
}

// Runs the real program in place of the child. The usage text may come on either stream, so the
// two are joined before the search.
TEST(GameLogProgram, ProgramUsageLandsInALog) {
    skrq_test::TempFolder data("skrq-gamelog");
    const ChildResult result = run_bounded(SKRQ_PROGRAM, {"--help"}, options_for(data.path()));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<std::string> logs = names_in(data / "logs");
    ASSERT_EQ(logs.size(), 1u);
    const std::string text = read_file(data / "logs" / logs[0]);
    EXPECT_NE(text.find("usage:"), std::string::npos);
    EXPECT_NE((result.out + result.err).find("usage:"), std::string::npos);
}

}  // namespace
