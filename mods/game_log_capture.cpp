#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "mods/game_log.h"
#include "platform/descriptors.h"
#include "platform/process.h"
#include "settings/data_folder.h"

namespace varnel::tq::game_log {
namespace {

constexpr std::size_t pipe_capacity = 65'536;
constexpr std::size_t read_size = 4'096;
constexpr auto exit_wait = std::chrono::milliseconds(1'000);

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
struct LogState {
    std::mutex mutex;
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

void cut_lines(std::string& buffer, LogWriter& writer) {
    std::size_t begin = 0;
    for (std::size_t end; (end = buffer.find('\n', begin)) != std::string::npos; begin = end + 1) {
        std::string_view line(buffer.data() + begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        writer.write_line(line);
    }
    buffer.erase(0, begin);
}

void read_pipe(CapturedStream stream) {
    std::string buffer;
    char chunk[read_size];
    LogState& state = log_state();
    for (;;) {
        const long count = platform::read_some(stream.reader, chunk, sizeof chunk);
        if (count <= 0) break;
        // Everything still reaches the stream's old destination, unfiltered and unsplit.
        if (stream.saved >= 0)
            platform::write_all(stream.saved, chunk, static_cast<std::size_t>(count));
        std::lock_guard lock(state.mutex);
        buffer.append(chunk, static_cast<std::size_t>(count));
        cut_lines(buffer, state.writer);
    }
    {
        std::lock_guard lock(state.mutex);
        if (!buffer.empty()) state.writer.write_line(buffer);
    }
    platform::close_descriptor(stream.reader);
    Finished& done = finished();
    {
        std::lock_guard lock(done.mutex);
        done.done[stream.index] = true;
    }
    done.changed.notify_all();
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
    std::setvbuf(stream.stream, nullptr, _IONBF, 0);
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
    Finished& done = finished();
    std::unique_lock lock(done.mutex);
    done.changed.wait_for(lock, exit_wait, [&] {
        for (const CapturedStream& stream : streams)
            if (stream.started && !done.done[stream.index]) return false;
        return true;
    });
}

}  // namespace

void set_thread_starter(ThreadStarter starter) { thread_starter() = std::move(starter); }

void start() {
    static const bool started = [] {
        const char* setting = std::getenv("SKRQ_GAME_LOG");
        if (setting != nullptr && setting[0] == '0') return false;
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
