#include <semaphore.h>
#include <stdio_ext.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "mods/game_log.h"
#include "mods/game_log_ring.h"
#include "mods/game_log_streams.h"
#include "platform/background_thread.h"
#include "platform/descriptors.h"
#include "platform/process.h"
#include "platform/stdio_streams.h"
#include "settings/data_folder.h"

namespace varnel::tq::game_log {
namespace {

// The pipes carry what reaches the descriptors themselves (raw writes, child processes); the
// system's usual largest pipe leaves them room while a busy machine has not yet run the reader.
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
// The file thread has the queue's pages this far past its newest line provided in advance, so
// that a print queueing lines does not stop for the system to provide one.
constexpr std::size_t provided_ahead = 4u << 20;
constexpr std::size_t batch_size = 256u << 10;

struct CapturedStream {
    int descriptor = -1;
    std::FILE* stream = nullptr;
    int saved = -1;   // where the stream went before the capture
    int reader = -1;  // the pipe's read end
    bool started = false;
    std::size_t index = 0;
};

// What a stream's reader and the threads printing through the stream share.
struct StreamFlow {
    std::mutex mutex;
    std::string partial;  // an unended line, whichever way its bytes came
    // The reader has taken bytes from the pipe that it has not passed on yet.
    std::atomic<bool> forwarding{false};
    std::atomic<bool> reading{false};      // the reader runs and its read end is open
    std::FILE* own = nullptr;              // the stdio stream the program prints through
    std::atomic<std::uint64_t> writes{0};  // times that stream's buffer went out
};

std::array<StreamFlow, 2>& stream_flows() {
    static auto* flows = new std::array<StreamFlow, 2>;
    return *flows;
}

// Wakes the file thread without ever waiting for it: a post counts, and makes a system call only
// while the thread sleeps. Posts that piled up wake it once.
class Wake {
public:
    Wake() { ::sem_init(&posts, 0, 0); }
    void post() { ::sem_post(&posts); }
    // Sleeps until a post, or until `timeout` has passed when it is not zero; true for a post.
    bool wait(std::chrono::milliseconds timeout) {
        int result = 0;
        if (timeout.count() == 0) {
            while ((result = ::sem_wait(&posts)) != 0 && errno == EINTR) {}
        } else {
            timespec until{};
            ::clock_gettime(CLOCK_MONOTONIC, &until);
            const long long ns = until.tv_nsec + timeout.count() * 1'000'000LL;
            until.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
            until.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            while ((result = ::sem_clockwait(&posts, CLOCK_MONOTONIC, &until)) != 0 &&
                   errno == EINTR) {}
        }
        if (result != 0) return false;
        while (::sem_trywait(&posts) == 0) {}
        return true;
    }

private:
    sem_t posts;
};

// Everything here is reached through function-local statics that are never destroyed: the
// capture starts during static initialisation and must stay usable while the process exits.
// The readers and the prints hand complete lines to `outgoing`, one at a time under
// `queue_mutex`, which the file thread never takes: it takes the lines out beside them, so a
// print never waits for it. Only the file thread touches `writer`.
struct LogState {
    std::mutex queue_mutex;
    LineRing outgoing{outgoing_limit};
    std::atomic<std::size_t> dropped{0};  // bytes of lines that did not fit in `outgoing`
    Wake wake;
    std::atomic<bool> draining{false};      // the process exits: write what is left and stop
    std::atomic<bool> flush_output{false};  // standard output is fully buffered
    // The exit handler's wait for the file thread.
    std::mutex done_mutex;
    std::condition_variable done_changed;
    bool file_done = false;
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

// The capture's threads take their share of the processor but, woken, never push aside the
// thread that printed: it goes on until its time is up.
void yield_to_the_program() { platform::run_in_background(); }

// Queues `head` followed by `tail`, complete lines, for the file thread.
void queue_lines(std::string_view head, std::string_view tail, bool wake_now) {
    LogState& state = log_state();
    const std::size_t length = head.size() + tail.size();
    bool wake = false;
    {
        std::lock_guard lock(state.queue_mutex);
        if (!state.outgoing.append(head, tail))
            state.dropped.fetch_add(length, std::memory_order_relaxed);
        // A file thread that wakes on its own every flush interval takes the lines then, in
        // larger batches, unless they pile up: fewer switches while the program prints a lot.
        wake = wake_now || !state.flush_output.load(std::memory_order_relaxed) ||
               state.outgoing.size() >= wake_size;
    }
    if (wake) state.wake.post();
}

// Hands the complete lines of the flow's unended line followed by `data` to the file thread;
// what follows the last line end waits in `partial`. Called with the flow's mutex held.
void hand_over(StreamFlow& flow, std::string_view data) {
    const std::size_t end = data.rfind('\n');
    if (end == std::string_view::npos) {
        flow.partial.append(data);
        return;
    }
    queue_lines(flow.partial, data.substr(0, end + 1), false);
    flow.partial.assign(data.substr(end + 1));
}

// True while output that reached the descriptor itself may not have been passed on yet.
bool pipe_holds_output(const CapturedStream& stream, const StreamFlow& flow) {
    if (!flow.reading.load()) return false;
    // Asked before `forwarding`: bytes the reader took after this look stay behind that flag.
    if (platform::unread_bytes(stream.reader) > 0) return true;
    return flow.forwarding.load();
}

// The program's own stdio and C++ streams end here: the print itself writes to the stream's old
// destination and queues its lines, so it never waits for the reader or the log file.
bool print_through(void* context, const char* data, std::size_t size) {
    const CapturedStream& stream = *static_cast<const CapturedStream*>(context);
    StreamFlow& flow = stream_flows()[stream.index];
    flow.writes.fetch_add(1, std::memory_order_relaxed);
    // Output of a child or of a raw write still on its way comes first: behind it in the pipe,
    // the print keeps its place.
    if (pipe_holds_output(stream, flow)) return platform::write_all(stream.descriptor, data, size);
    // Everything still reaches the stream's old destination, unfiltered and unsplit.
    platform::write_all(stream.saved, data, size);
    std::lock_guard lock(flow.mutex);
    hand_over(flow, {data, size});
    return true;
}

void read_pipe(CapturedStream stream) {
    yield_to_the_program();
    StreamFlow& flow = stream_flows()[stream.index];
    std::string chunk(read_size, '\0');
    // The flag goes up before the read, so that a print never sees an empty pipe while the
    // reader still holds bytes that came before it.
    while (platform::wait_readable(stream.reader)) {
        flow.forwarding.store(true);
        const long count = platform::read_some(stream.reader, chunk.data(), chunk.size());
        if (count <= 0) break;
        const std::string_view data(chunk.data(), static_cast<std::size_t>(count));
        platform::write_all(stream.saved, data.data(), data.size());
        {
            std::lock_guard lock(flow.mutex);
            hand_over(flow, data);
        }
        flow.forwarding.store(false);
    }
    {
        std::lock_guard lock(flow.mutex);
        if (!flow.partial.empty()) queue_lines(flow.partial, "\n", true);
        flow.partial.clear();
    }
    flow.reading.store(false);
    flow.forwarding.store(false);
    platform::close_descriptor(stream.reader);
    Finished& done = finished();
    {
        std::lock_guard lock(done.mutex);
        done.done[stream.index] = true;
    }
    done.changed.notify_all();
}

// Flushes what a stream holds unless a thread prints through it right now: that print goes on
// and the buffer goes out when it fills or at the next interval.
bool flush_waiting(std::FILE* stream) {
    if (stream == nullptr || __fpending(stream) == 0 || ::ftrylockfile(stream) != 0) return false;
    ::fflush_unlocked(stream);
    ::funlockfile(stream);
    return true;
}

// What the file thread saw of the program's standard output at its last interval.
struct OutputSeen {
    std::uint64_t writes = 0;
    bool pending = false;
};

// A buffer that goes out by itself belongs to a program that is printing, and the file thread
// holding the stream's lock for a flush then would make its next print wait (a thread woken from
// a lock can take longer than the whole print). Only bytes that waited a whole interval without
// the buffer going out are flushed: they show at most two intervals late.
void flush_if_stale(OutputSeen& seen) {
    StreamFlow& flow = stream_flows()[0];
    const std::uint64_t writes = flow.writes.load(std::memory_order_relaxed);
    const bool pending = flow.own != nullptr && __fpending(flow.own) != 0;
    const bool stale = pending && seen.pending && writes == seen.writes;
    const bool flushed = stale && flush_waiting(flow.own);
    seen = {writes, pending && !flushed};
}

// The oldest complete lines of `queued`, about `batch_size` bytes of them: the file thread comes
// back to provide pages ahead of the prints between batches, and its own buffer stays small.
std::array<std::string_view, 2> batch_of(std::array<std::string_view, 2> queued) {
    std::size_t room = batch_size;
    for (std::string_view& piece : queued) {
        if (room == 0) {
            piece = {};
        } else if (piece.size() > room) {
            // Whole lines only: up to the last line end within the room, or the first after it
            // (each piece ends with one).
            std::size_t end = piece.rfind('\n', room - 1);
            if (end == std::string_view::npos) end = piece.find('\n', room);
            piece = piece.substr(0, end + 1);
        }
        room -= std::min(room, piece.size());
    }
    return queued;
}

// The log file's own thread: the only place that waits for the file.
void write_file() {
    yield_to_the_program();
    LogState& state = log_state();
    OutputSeen output;
    for (;;) {
        if (!state.draining.load()) {
            const std::span<char> ahead = state.outgoing.unprovided_ahead(provided_ahead);
            if (!ahead.empty()) provide_pages(ahead);
        }
        if (state.outgoing.size() != 0) {
            const auto pieces = batch_of(state.outgoing.queued());
            const std::size_t dropped = state.dropped.exchange(0);
            if (dropped != 0)
                state.writer.write_line("[game-log] " + std::to_string(dropped) +
                                        " bytes of output came faster than the log file took "
                                        "them and are not in it");
            for (const std::string_view piece : pieces) state.writer.write_lines(piece);
            state.outgoing.release(pieces[0].size() + pieces[1].size());
            // Sharing a processor with the printing thread, the file thread would otherwise
            // keep it for a whole scheduler slice (about 4 ms) of writing while that thread
            // waits to print: it hands it back after every batch.
            std::this_thread::yield();
            continue;
        }
        // Lines queued after the look above came with a post, which the wait sees.
        if (state.draining.load()) break;
        if (!state.flush_output.load()) {
            state.wake.wait({});
            continue;
        }
        if (!state.wake.wait(flush_interval)) {
            flush_if_stale(output);
            flush_waiting(captured_streams()[0].stream);
        }
    }
    {
        std::lock_guard lock(state.done_mutex);
        state.file_done = true;
    }
    state.done_changed.notify_all();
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
    StreamFlow& flow = stream_flows()[stream.index];
    flow.reading.store(true);
    // The reader runs before the stream points at the pipe: without a reader the stream would
    // stay untouched instead of blocking once the pipe is full.
    if (!thread_starter()([copy = stream] { read_pipe(copy); })) {
        flow.reading.store(false);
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
    // The program prints through a stream of the capture's own from now on; the C library's
    // stream stays for anyone who kept it, writing into the pipe.
    // fileno() still names the descriptor, as it did: a check for a terminal, or a raw write
    // through it, goes where it went before.
    flow.own = platform::open_writer_stream(print_through, &stream, stream.descriptor);
    // Standard output keeps the buffering it would have had writing to its old destination (by
    // lines to a terminal, in blocks elsewhere), so a print costs what it cost before; the file
    // thread flushes a block buffer often. Standard error stays unbuffered.
    const bool out = stream.descriptor == 1;
    const int mode = !out ? _IONBF : ::isatty(stream.saved) == 0 ? _IOFBF : _IOLBF;
    for (std::FILE* file : {stream.stream, flow.own})
        if (file != nullptr) std::setvbuf(file, nullptr, mode, BUFSIZ);
    if (mode == _IOFBF) {
        log_state().flush_output.store(true);
        log_state().wake.post();
    }
    if (flow.own != nullptr) (out ? stdout : stderr) = flow.own;
    stream.started = true;
    return true;
}

// The C++ streams print through the capture's streams too, in step with the stdio calls.
void point_cpp_streams() {
    // The capture may start before any other static object has made the C++ streams.
    static std::ios_base::Init streams_ready;
    auto& flows = stream_flows();
    if (flows[0].own != nullptr) {
        static std::streambuf* out = stdio_stream_buffer(flows[0].own).release();
        std::cout.rdbuf(out);
    }
    if (flows[1].own != nullptr) {
        static std::streambuf* err = stdio_stream_buffer(flows[1].own).release();
        std::cerr.rdbuf(err);
        std::clog.rdbuf(err);
    }
}

void finish_capture() {
    auto& streams = captured_streams();
    for (const StreamFlow& flow : stream_flows())
        if (flow.own != nullptr) std::fflush(flow.own);
    for (const CapturedStream& stream : streams) std::fflush(stream.stream);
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
    state.draining.store(true);
    state.wake.post();
    std::unique_lock lock(state.done_mutex);
    state.done_changed.wait_until(lock, deadline, [&] { return state.file_done; });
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
            point_cpp_streams();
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
