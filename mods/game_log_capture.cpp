#include <stdio_ext.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "mods/game_log.h"
#include "platform/descriptors.h"
#include "platform/process.h"
#include "settings/data_folder.h"

namespace varnel::tq::game_log {
namespace {

// The system's usual largest pipe: room for some 16,000 lines while a busy machine has not yet
// run the reader, so a burst of prints does not wait for it.
constexpr std::size_t pipe_capacity = 1'048'576;
constexpr std::size_t read_size = 262'144;
constexpr auto exit_wait = std::chrono::milliseconds(1'000);
// Lines waiting for the log file beyond this are dropped (and counted) rather than held: a log
// file that cannot keep up must never make a print wait.
constexpr std::size_t outgoing_limit = 16u << 20;
// A buffered standard output is flushed this often, so its lines still show (and are logged)
// while the program runs.
constexpr auto flush_interval = std::chrono::milliseconds(20);
constexpr std::size_t wake_size = 1u << 20;

struct CapturedStream {
    int descriptor = -1;
    std::FILE* stream = nullptr;
    int saved = -1;   // where the stream went before the capture
    int reader = -1;  // the pipe's read end
    bool started = false;
    std::size_t index = 0;
};

// Everything here is reached through function-local statics that are never destroyed: the
// capture starts during static initialisation and must stay usable while the process exits.
// The readers hand complete lines to `outgoing`; only the file thread touches `writer`.
struct LogState {
    std::mutex mutex;
    std::condition_variable changed;
    std::string outgoing;
    std::size_t dropped = 0;  // bytes of lines that did not fit in `outgoing`
    bool draining = false;    // the process exits: write what is left and stop
    bool file_done = false;
    bool flush_output = false;  // standard output is fully buffered
    LogWriter writer{[] { return install::user_data_directory() / "logs"; },
                     [] {
                         const std::time_t now = std::time(nullptr);
                         std::tm local{};
                         ::localtime_r(&now, &local);
                         return local;
                     }};
};

LogState& log_state() {
    static LogState* state = new LogState;
    return *state;
}

std::array<CapturedStream, 2>& captured_streams() {
    static auto* streams = new std::array<CapturedStream, 2>{
        CapturedStream{1, stdout, -1, -1, false, 0}, CapturedStream{2, stderr, -1, -1, false, 1}};
    return *streams;
}

// The readers' finished flags, counted by the exit handler's wait.
struct Finished {
    std::mutex mutex;
    std::condition_variable changed;
    std::array<bool, 2> done{};
};

Finished& finished() {
    static Finished* state = new Finished;
    return *state;
}

bool start_detached(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (...) {
        return false;
    }
}

ThreadStarter& thread_starter() {
    static auto* starter = new ThreadStarter(start_detached);
    return *starter;
}

// Moves the complete lines at the front of `buffer` to the file thread.
void hand_over(std::string& buffer, bool everything) {
    std::size_t end = buffer.rfind('\n');
    if (everything && !buffer.empty()) {
        if (buffer.back() != '\n') buffer.push_back('\n');
        end = buffer.size() - 1;
    }
    if (end == std::string::npos) return;
    LogState& state = log_state();
    bool wake = false;
    {
        std::lock_guard lock(state.mutex);
        if (state.outgoing.size() + end + 1 <= outgoing_limit)
            state.outgoing.append(buffer, 0, end + 1);
        else
            state.dropped += end + 1;
        // A file thread that wakes on its own every flush interval takes the lines then, in
        // larger batches, unless they pile up: fewer switches while the program prints a lot.
        wake = everything || !state.flush_output || state.outgoing.size() >= wake_size;
    }
    if (wake) state.changed.notify_all();
    buffer.erase(0, end + 1);
}

void read_pipe(CapturedStream stream) {
    std::string buffer;
    std::string chunk(read_size, '\0');
    for (;;) {
        const long count = platform::read_some(stream.reader, chunk.data(), chunk.size());
        if (count <= 0) break;
        // Everything still reaches the stream's old destination, unfiltered and unsplit.
        if (stream.saved >= 0)
            platform::write_all(stream.saved, chunk.data(), static_cast<std::size_t>(count));
        buffer.append(chunk.data(), static_cast<std::size_t>(count));
        hand_over(buffer, false);
    }
    hand_over(buffer, true);
    platform::close_descriptor(stream.reader);
    Finished& done = finished();
    {
        std::lock_guard lock(done.mutex);
        done.done[stream.index] = true;
    }
    done.changed.notify_all();
}

// The log file's own thread: the only place that waits for the file.
void write_file() {
    LogState& state = log_state();
    std::unique_lock lock(state.mutex);
    for (;;) {
        if (!state.outgoing.empty()) {
            std::string text;
            text.swap(state.outgoing);
            const std::size_t dropped = std::exchange(state.dropped, 0);
            lock.unlock();
            if (dropped != 0)
                state.writer.write_line("[game-log] " + std::to_string(dropped) +
                                        " bytes of output came faster than the log file took "
                                        "them and are not in it");
            state.writer.write_lines(text);
            lock.lock();
            continue;
        }
        if (state.draining) break;
        if (!state.flush_output) {
            state.changed.wait(lock);
            continue;
        }
        if (state.changed.wait_for(lock, flush_interval) == std::cv_status::timeout) {
            lock.unlock();
            if (__fpending(stdout) > 0) std::fflush(stdout);
            lock.lock();
        }
    }
    state.file_done = true;
    lock.unlock();
    state.changed.notify_all();
}

// Puts a descriptor of the null device on `descriptor`, which is closed.
bool fill_with_null(int descriptor) {
    const int null = platform::open_null_device(true);
    if (null < 0) return false;
    // The copy made by dup2 is inheritable; the opened descriptor itself is close-on-exec.
    int source = null;
    if (null == descriptor) source = platform::duplicate_descriptor(null);
    const bool ok = source >= 0 && platform::replace_descriptor(descriptor, source);
    if (source != null) platform::close_descriptor(source);
    if (null != descriptor) platform::close_descriptor(null);
    return ok;
}

bool begin_capture(CapturedStream& stream) {
    if (!platform::descriptor_is_open(stream.descriptor) && !fill_with_null(stream.descriptor))
        return false;
    stream.saved = platform::duplicate_descriptor(stream.descriptor);
    if (stream.saved < 0) return false;
    int write_end = -1;
    if (!platform::create_pipe(stream.reader, write_end, pipe_capacity)) {
        platform::close_descriptor(stream.saved);
        stream.saved = -1;
        return false;
    }
    // The reader runs before the stream points at the pipe: without a reader the stream would
    // stay untouched instead of blocking once the pipe is full.
    if (!thread_starter()([copy = stream] { read_pipe(copy); })) {
        platform::close_descriptor(stream.reader);
        platform::close_descriptor(write_end);
        platform::close_descriptor(stream.saved);
        stream.reader = stream.saved = -1;
        return false;
    }
    std::fflush(stream.stream);
    if (!platform::replace_descriptor(stream.descriptor, write_end)) {
        // Closing the only write end lets the reader finish at once; the saved duplicate stays
        // with it, as the reader may still be using it.
        platform::close_descriptor(write_end);
        return false;
    }
    platform::close_descriptor(write_end);
    // Standard output keeps the buffering it would have had writing to its old destination (by
    // lines to a terminal, in blocks elsewhere), so a print costs what it cost before; the file
    // thread flushes a block buffer often. Standard error stays unbuffered.
    if (stream.stream == stdout && ::isatty(stream.saved) == 0) {
        std::setvbuf(stream.stream, nullptr, _IOFBF, BUFSIZ);
        {
            std::lock_guard lock(log_state().mutex);
            log_state().flush_output = true;
        }
        log_state().changed.notify_all();
    } else {
        std::setvbuf(stream.stream, nullptr, stream.stream == stdout ? _IOLBF : _IONBF, BUFSIZ);
    }
    stream.started = true;
    return true;
}

void finish_capture() {
    std::fflush(stdout);
    std::fflush(stderr);
    auto& streams = captured_streams();
    for (CapturedStream& stream : streams) {
        if (!stream.started) continue;
        // Replacing the descriptor closes the pipe's write end, so the reader sees the end.
        if (stream.saved >= 0)
            platform::replace_descriptor(stream.descriptor, stream.saved);
        else
            fill_with_null(stream.descriptor);
    }
    const auto deadline = std::chrono::steady_clock::now() + exit_wait;
    Finished& done = finished();
    {
        std::unique_lock lock(done.mutex);
        done.changed.wait_until(lock, deadline, [&] {
            for (const CapturedStream& stream : streams)
                if (stream.started && !done.done[stream.index]) return false;
            return true;
        });
    }
    LogState& state = log_state();
    std::unique_lock lock(state.mutex);
    state.draining = true;
    state.changed.notify_all();
    state.changed.wait_until(lock, deadline, [&] { return state.file_done; });
}

}  // namespace

void set_thread_starter(ThreadStarter starter) { thread_starter() = std::move(starter); }

void start() {
    static const bool started = [] {
        const char* setting = std::getenv("SKRQ_GAME_LOG");
        if (setting != nullptr && setting[0] == '0') return false;
        // Without its file thread the capture does not start at all.
        if (!thread_starter()(write_file)) return false;
        auto& streams = captured_streams();
        const bool out = begin_capture(streams[0]);
        const bool err = begin_capture(streams[1]);
        if (out || err) {
            std::atexit(finish_capture);
            // A restart replaces the process and ends the readers: the streams go back first,
            // or the new image would write into a pipe that nobody reads.
            platform::add_replace_handler(finish_capture);
        }
        return out || err;
    }();
    (void)started;
}

}  // namespace varnel::tq::game_log
