#pragma once
// The game log: everything the program prints on standard output and standard error still
// reaches where it went before, and is also kept, line by line and without save data, in a
// dated file in the "logs" folder of the data folder. Only the ten newest logs stay.

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::tq::game_log {

inline constexpr std::size_t kept_logs = 10;
inline constexpr std::size_t pending_limit = 1'048'576;

// Starts the capture once per process (later calls do nothing). Off when SKRQ_GAME_LOG starts
// with the digit "0".
void start();

// "Emberlight-YYYYMMDD-HHMMSS.log" for a local time.
std::string file_name(const std::tm& local_time);
// False for a line with 32 or more hexadecimal digits in a row or "savedata" in any case.
bool keep_line(std::string_view line);
// The program's log names among `names`, in ascending byte order.
std::vector<std::string> log_files(const std::vector<std::string>& names);
// The oldest log names beyond the `keep` newest ones, in ascending order.
std::vector<std::string> files_to_delete(const std::vector<std::string>& names, std::size_t keep);
// Deletes what `files_to_delete` picks among the regular files of `folder`; returns how many
// went. Errors are ignored.
std::size_t rotate(const std::filesystem::path& folder, std::size_t keep);

// Where lines go: the file is opened with the first kept line. The folder source may throw
// (the data folder is not known yet): lines are then held, up to `pending_limit`, and the open
// is tried again with the next line. Not locked: the caller serialises calls.
class LogWriter {
public:
    using FolderSource = std::function<std::filesystem::path()>;
    using Clock = std::function<std::tm()>;

    LogWriter(FolderSource logs_folder, Clock local_clock);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void write_line(std::string_view line);
    // Lines that each end in a line end ("\r\n" too), kept ones written in one go: the file
    // still only ever holds complete lines.
    void write_lines(std::string_view text);

    bool file_open() const;
    std::filesystem::path file_path() const;  // empty until opened
    std::size_t pending_size() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Starts one reader thread; false when it could not be started. Replaceable so that tests can
// make the start fail.
using ThreadStarter = std::function<bool(std::function<void()>)>;
void set_thread_starter(ThreadStarter starter);

}  // namespace varnel::tq::game_log
