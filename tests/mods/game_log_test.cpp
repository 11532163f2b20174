// The game log's pieces: line filter, names, rotation and the writer with its seams.
#include "mods/game_log.h"

#include <gtest/gtest.h>

#include "mods/game_log_ring.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace varnel::tq::game_log;

// Binary mode keeps every \r and byte count as written, which the exact comparisons below rely on.
// A file that cannot be opened gives an empty string rather than an exception, so the caller's
// comparison is what fails.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// std::tm counts years from 1900 and months from 0, so time_of(2026, 1, 2, 3, 4, 5) stores 126 and
// 0. The weekday and the day of the year stay 0; nothing here normalises the value.
std::tm time_of(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(GameLog, KeepLine) {
    struct Case {
        std::string line;
        bool kept;
    };
    // One digit short of the 32 that drop a line. The cases build on it: one more digit of either
    // case tips it over, while hex31 + "g" + hex31 holds 62 digits and is kept, because the g
    // starts the count again.
    const std::string hex31(31, 'a');
    for (const Case& c : std::vector<Case>{
             {"", true},
             {"plain text", true},
             {"savedata", false},
             {"my SaVeDaTa folder", false},
             {"save data", true},
             {"savedat", true},
             {hex31, true},
             {hex31 + "F", false},
             {"x" + std::string(16, 'A') + std::string(16, '0') + "x", false},
             {hex31 + "g" + hex31, true},
             {std::string(64, '9'), false},
         })
        EXPECT_EQ(keep_line(c.line), c.kept) << c.line;
}

// The filter looks only at some bytes of a line: a run or a word is caught wherever it starts
// and however long the line around it is.
TEST(GameLog, KeepLineFindsRunsAndTheWordAnywhere) {
    // The rule spelled out byte by byte, slow but easy to check, as the yardstick for keep_line. A
    // line goes when 32 hex digits stand in a row or when it holds the word in any mix of cases.
    const auto reference = [](const std::string& line) {
        std::size_t run = 0;
        for (char c : line) {
            run = std::isxdigit(static_cast<unsigned char>(c)) != 0 ? run + 1 : 0;
            if (run >= 32) return false;
        }
        std::string lower = line;
        // Setting bit 0x20 lowers ASCII letters and also changes some other bytes, but the only
        // bytes that turn into a given lowercase letter are that letter and its capital, so no
        // false match of the word can arise.
        for (char& c : lower) c = static_cast<char>(c | 0x20);
        return lower.find("savedata") == std::string::npos;
    };
    // Each text sits at or near an edge of the rule: 31 digits against 32 and 33, the word with
    // its first or last letter missing, and the word with an extra letter on both sides, which
    // still counts.
    for (const std::string& inner :
         {std::string(31, 'a'), std::string(32, 'B'), std::string(33, '7'), std::string(70, 'f'),
          std::string("savedata"), std::string("SaVeDaTa"), std::string("savedat"),
          std::string("avedata"), std::string("ssavedataa")}) {
        // Shifting the text through 40 start offsets puts it at every position relative to a step
        // of up to 40 bytes. The padding characters x and - are not hex digits, so they never
        // lengthen a run.
        for (std::size_t before = 0; before < 40; ++before) {
            for (std::size_t after : {0, 1, 9, 33}) {
                const std::string line = std::string(before, 'x') + inner + std::string(after, '-');
                EXPECT_EQ(keep_line(line), reference(line)) << line;
            }
        }
    }
}

// The ring hands back whole appends, oldest first, in at most two pieces, and refuses what does
// not fit instead of overwriting.
TEST(GameLog, LineRingKeepsAppendsWholeAcrossItsEnd) {
    LineRing ring(16);
    // Shows both pieces with a bar between them, so an expected string also tells where the queue
    // wraps. Nothing after the bar means that the queued bytes lie in one stretch.
    const auto queued = [&ring] {
        const auto pieces = ring.queued();
        return std::string(pieces[0]) + "|" + std::string(pieces[1]);
    };
    // Takes bytes 0 to 7 of the 16: seven letters and the newline. The next append takes 8 to 13,
    // which leaves two bytes at the end, too few for the four of "mno" and its newline.
    EXPECT_TRUE(ring.append("abcdefg", "\n"));
    EXPECT_TRUE(ring.append("", "hijkl\n"));
    EXPECT_EQ(queued(), "abcdefg\nhijkl\n|");
    EXPECT_FALSE(ring.append("mno", "\n")) << "no room at the end nor before the oldest";
    // Frees bytes 0 to 7. The next four bytes cannot be split over the end, so they go to 0 to 3
    // and the two bytes at the end stay unused.
    ring.release(8);
    EXPECT_TRUE(ring.append("mno", "\n")) << "starts again before the oldest";
    EXPECT_EQ(queued(), "hijkl\n|mno\n");
    // Needs five bytes from position 4 and would run to 9, past the oldest byte at 8. The three
    // bytes of "pq" and its newline fit, and end at 7.
    EXPECT_FALSE(ring.append("pqrs", "\n"));
    EXPECT_TRUE(ring.append("pq", "\n"));
    // One byte would fill position 7 and bring the write position to 8, where the oldest byte is.
    // The ring refuses that although the byte itself is free.
    EXPECT_FALSE(ring.append("x", "")) << "the newest would meet the oldest";
    EXPECT_EQ(queued(), "hijkl\n|mno\npq\n");
    // The sum is 6 + 4 + 3; the two bytes skipped at the end are not counted.
    EXPECT_EQ(ring.size(), 13u);
    // A release counts bytes, not lines, and may cross the wrap: six bytes finish the first piece
    // and two more take "mn" off the second.
    ring.release(8);
    EXPECT_EQ(queued(), "o\npq\n|");
    ring.release(5);
    EXPECT_EQ(ring.size(), 0u);
    // Sixteen bytes fit only because the emptied ring starts over at position 0; from where the
    // last append ended they would not fit in one stretch.
    EXPECT_TRUE(ring.append(std::string(15, 'z'), "\n"))
        << "an empty ring starts from its beginning";
    EXPECT_FALSE(ring.append("", "\n"));
    EXPECT_EQ(queued(), std::string(15, 'z') + "\n|");
}

// One thread appends while another takes lines out, as the prints and the file thread do:
// every line comes out whole, once and in order, across many turns of a small ring.
TEST(GameLog, LineRingPassesLinesBetweenTwoThreads) {
    LineRing ring(256);
    constexpr int lines = 20'000;
    // Lengths vary from 2 to 28 bytes with the newline, so appends meet the end of the 256-byte
    // ring at many different offsets. The number in front makes a lost, repeated or swapped line
    // show up as a mismatch.
    const auto line_of = [](int i) { return std::to_string(i) + std::string(i % 23, '.'); };
    std::thread appender([&] {
        // A refused append is tried again with the same line, so a full ring delays the appender
        // but skips nothing.
        for (int i = 0; i < lines; ++i)
            while (!ring.append(line_of(i), "\n")) std::this_thread::yield();
    });
    int next = 0, wrong = 0, broken_pieces = 0;
    while (next < lines) {
        std::size_t taken = 0;
        for (const std::string_view piece : ring.queued()) {
            // An append is never split over the wrap, so each non-empty piece must end with a
            // complete line.
            if (!piece.empty() && piece.back() != '\n') ++broken_pieces;
            taken += piece.size();
            for (std::size_t at = 0; at < piece.size();) {
                // Without a newline find gives npos; taking the smaller value ends the line at the
                // piece's end, so the loop still moves on and the broken line is counted instead
                // of hanging the test.
                const std::size_t end = std::min(piece.find('\n', at), piece.size());
                if (piece.substr(at, end - at) != line_of(next)) ++wrong;
                ++next;
                at = end + 1;
            }
        }
        // The pieces are views into the ring, so the bytes are given back only after the
        // comparisons; once released, the appender may overwrite them.
        ring.release(taken);
        if (taken == 0) std::this_thread::yield();
    }
    appender.join();
    EXPECT_EQ(next, lines);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(broken_pieces, 0);
    EXPECT_EQ(ring.size(), 0u);
}

TEST(GameLog, LineRingProvidesEachPageOnce) {
    LineRing ring(1 << 16);
    const std::span<char> first = ring.unprovided_ahead(4096);
    EXPECT_EQ(first.size(), 4096u);
    provide_pages(first);
    EXPECT_TRUE(ring.unprovided_ahead(4096).empty());
    EXPECT_TRUE(ring.append(std::string(1000, 'a'), "\n"));
    // The append moved the write position to 1001, so the 4096 bytes ahead now reach to 5097. The
    // first 4096 were handed out before, which leaves 1001 bytes starting at offset 4096.
    const std::span<char> next = ring.unprovided_ahead(4096);
    EXPECT_EQ(next.data(), first.data() + 4096);
    EXPECT_EQ(next.size(), 1001u);
}

TEST(GameLog, FileName) {
    EXPECT_EQ(file_name(time_of(2026, 1, 2, 3, 4, 5)), "Emberlight-20260102-030405.log");
    // The year is padded to four digits, so that names sort by time as plain text.
    EXPECT_EQ(file_name(time_of(999, 12, 31, 23, 59, 59)), "Emberlight-09991231-235959.log");
}

TEST(GameLog, LogFilesAndWhatToDelete) {
    const std::vector<std::string> names = {"Emberlight-20260102-000000.log",
                                            "notes.txt",
                                            "Emberlight-.log",
                                            "emberlight-20260101-000000.log",
                                            "Emberlight-20260101-000000-10.log",
                                            "Emberlight-20260101-000000-2.log",
                                            "Emberlight-20260101-000000.LOG"};
    // Names are matched with their case and need a time stamp, and the order is that of the bytes,
    // not of the numbers: "-10" comes before "-2", and both come before a later day.
    EXPECT_EQ(log_files(names), (std::vector<std::string>{"Emberlight-20260101-000000-10.log",
                                                          "Emberlight-20260101-000000-2.log",
                                                          "Emberlight-20260102-000000.log"}));
    // The names to delete come from the front of that sorted list: three logs with one to keep
    // gives the first two.
    EXPECT_EQ(files_to_delete(names, 1),
              (std::vector<std::string>{"Emberlight-20260101-000000-10.log",
                                        "Emberlight-20260101-000000-2.log"}));
    EXPECT_TRUE(files_to_delete(names, 3).empty());
    EXPECT_TRUE(files_to_delete(names, 10).empty());
}

TEST(GameLog, RotateTouchesOnlyRegularLogFiles) {
    skrq_test::TempFolder folder("skrq-rotate");
    folder.write("Emberlight-20260101-000000.log", "a");
    folder.write("Emberlight-20260102-000000.log", "b");
    folder.write("Emberlight-20260103-000000.log", "c");
    folder.write("other.txt", "d");
    // A folder with a log's name, sorting before every file. It must be neither deleted nor
    // counted: with three files and two to keep, exactly one goes.
    fs::create_directories(folder / "Emberlight-20250101-000000.log");
    EXPECT_EQ(rotate(folder.path(), 2), 1u);
    EXPECT_FALSE(fs::exists(folder / "Emberlight-20260101-000000.log"));
    EXPECT_TRUE(fs::exists(folder / "Emberlight-20260102-000000.log"));
    EXPECT_TRUE(fs::is_directory(folder / "Emberlight-20250101-000000.log"));
    EXPECT_TRUE(fs::exists(folder / "other.txt"));
    EXPECT_EQ(rotate(folder / "missing", 0), 0u);
}

TEST(GameLog, WriterNamesFilesByTheClockWithCounters) {
    skrq_test::TempFolder folder("skrq-writer");
    const fs::path logs = folder / "logs";
    // The clock stands still, so all three writers want the same file name. Each is destroyed at
    // the end of its turn, and the next must add a counter instead of reusing the existing file.
    auto clock = [] { return time_of(2026, 3, 4, 5, 6, 7); };
    for (int run = 1; run <= 3; ++run) {
        LogWriter writer([&] { return logs; }, clock);
        EXPECT_FALSE(writer.file_open());
        writer.write_line("savedata is dropped");
        EXPECT_FALSE(writer.file_open()) << "a dropped line opens nothing";
        writer.write_line("run " + std::to_string(run));
    }
    EXPECT_EQ(read_file(logs / "Emberlight-20260304-050607.log"), "run 1\n");
    EXPECT_EQ(read_file(logs / "Emberlight-20260304-050607-2.log"), "run 2\n");
    EXPECT_EQ(read_file(logs / "Emberlight-20260304-050607-3.log"), "run 3\n");
}

// A writer at 2026-01-01 00:00:00 whose logs folder is known once `known` is set.
LogWriter writer_known_when(const bool& known, const fs::path& logs) {
    // `known` is held by reference so that the caller can flip it later, and must therefore
    // outlive the writer. The path is copied, because callers pass a temporary.
    return LogWriter(
        [&known, logs] {
            // An exception is how the writer learns that the folder is not known yet; it then
            // holds its lines and asks again on a later write.
            if (!known) throw std::runtime_error("no data folder yet");
            return logs;
        },
        [] { return time_of(2026, 1, 1, 0, 0, 0); });
}

// Many lines in one go are filtered and ended like single ones, before and after the file opens.
TEST(GameLog, WriterTakesManyLinesAtOnce) {
    skrq_test::TempFolder folder("skrq-writer");
    bool known = false;
    LogWriter writer = writer_known_when(known, folder / "logs");
    writer.write_lines("held\r\nSaveData dropped\n");
    EXPECT_FALSE(writer.file_open());
    known = true;
    // Of these lines the one with 32 hex digits goes, a \r just before the newline is cut, the
    // empty line stays, and a \r inside a line is left alone.
    writer.write_lines(
        "opens the file\nrun 0123456789abcdef0123456789ABCDEF\ncrlf\r\n\nlone\rcr\n");
    EXPECT_TRUE(writer.file_open());
    // Empty text holds no line at all, so it must not add an empty one.
    writer.write_lines("");
    writer.write_lines("last\n");
    EXPECT_EQ(read_file(folder / "logs" / "Emberlight-20260101-000000.log"),
              "held\nopens the file\ncrlf\n\nlone\rcr\nlast\n");
}

TEST(GameLog, WriterHoldsLinesUntilTheFolderIsKnown) {
    skrq_test::TempFolder folder("skrq-writer");
    bool known = false;
    LogWriter writer = writer_known_when(known, folder / "logs");
    const std::string line(1000, 'x');
    // Each line takes 1001 bytes with its newline, 2,002,000 in all, which has to exceed
    // pending_limit for the checks below to mean anything.
    for (int i = 0; i < 2000; ++i) writer.write_line(line);
    // Held below the limit plus one line; the rest is gone.
    EXPECT_GE(writer.pending_size(), pending_limit);
    // The line that reaches the limit is still held whole, so the held text may pass it by less
    // than one line.
    EXPECT_LT(writer.pending_size(), pending_limit + line.size() + 1);
    const std::size_t held = writer.pending_size();
    known = true;
    writer.write_line("after");
    EXPECT_TRUE(writer.file_open());
    EXPECT_EQ(writer.pending_size(), 0u);
    const std::string text = read_file(folder / "logs" / "Emberlight-20260101-000000.log");
    // The file holds exactly what was pending plus the six bytes of "after" and its newline:
    // nothing held is lost or written twice.
    EXPECT_EQ(text.size(), held + 6);
    EXPECT_TRUE(text.ends_with(line + "\nafter\n"));
}

TEST(GameLog, WriterThatCannotOpenDropsLinesForGood) {
    skrq_test::TempFolder folder("skrq-writer");
    const fs::path file = folder.write("blocker", "x");
    // The folder would lie beneath a regular file, so it can never be created. Unlike a folder
    // that is not known yet, this failure is final: nothing is kept for another try, which the
    // pending size of 0 shows.
    LogWriter writer([&] { return file / "logs"; }, [] { return time_of(2026, 1, 1, 0, 0, 0); });
    writer.write_line("one");
    writer.write_line("two");
    EXPECT_FALSE(writer.file_open());
    EXPECT_EQ(writer.pending_size(), 0u);
    EXPECT_EQ(read_file(file), "x");
}

TEST(GameLog, WriterKeepsTheTenNewestCountingItsOwn) {
    skrq_test::TempFolder folder("skrq-writer");
    for (int day = 1; day <= 12; ++day) {
        char name[64];
        // Two-digit days keep the names in date order, which decides what rotation deletes first.
        std::snprintf(name, sizeof name, "logs/Emberlight-202501%02d-000000.log", day);
        folder.write(name, "old\n");
    }
    LogWriter writer([&] { return folder / "logs"; }, [] { return time_of(2026, 1, 1, 0, 0, 0); });
    // The first kept line opens the file and rotates. Twelve old logs and the new one make 13, so
    // days 01 to 03 go, and 04 to 12 stay beside the new file.
    writer.write_line("new");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder / "logs"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(log_files(names).size(), kept_logs);
    EXPECT_TRUE(fs::exists(folder / "logs" / "Emberlight-20260101-000000.log"));
    EXPECT_FALSE(fs::exists(folder / "logs" / "Emberlight-20250103-000000.log"));
    EXPECT_TRUE(fs::exists(folder / "logs" / "Emberlight-20250104-000000.log"));
}

}  // namespace
