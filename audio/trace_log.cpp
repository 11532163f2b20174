/*
 * Trace lines are formatted on the calling thread into fixed-size slots of a bounded queue, and a
 * background thread appends them to a log file about once a second. The free functions reach one
 * shared TraceState, made on first use; with tracing off they get a null pointer and do nothing. A
 * line passes from the queue to a batch, then to pending text, then to the file, and whatever does
 * not fit on the way is counted and reported in the log.
 */
#include "audio/trace_log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "audio/audio_settings.h"
#include "profile/env.h"

namespace varnel::audio::trace_log {
namespace {

using Slot = std::array<char, TraceState::kSlotBytes>;

std::string local_time_text() {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills this local struct, so threads do not share the static buffer that plain
    // localtime uses.
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

}  // namespace

// flush() takes writer_mutex first and queue_mutex inside it; vline() takes only queue_mutex. Keep
// that order, and keep file work out of queue_mutex, or threads that trace will wait on the disk.
struct TraceState::Impl {
    std::function<std::filesystem::path()> data_folder;
    std::chrono::steady_clock::time_point started_at = std::chrono::steady_clock::now();
    std::atomic<std::uint64_t> noise_calls{0};

    std::mutex queue_mutex;
    std::array<Slot, kSlots> queue{};
    // Both the number of filled slots and the index of the next free one.
    std::uint64_t queued = 0;
    std::uint64_t queue_dropped = 0;

    std::mutex writer_mutex;
    std::array<Slot, kSlots> batch{};
    std::string pending;
    std::uint64_t pending_dropped = 0;
    std::ofstream file;
    // Once set, it stays set: flush() stops trying to open the file and throws its lines away.
    bool open_failed = false;

    // Opens the log once; false (open_failed unset) while the data folder is unknown.
    void open_file() {
        std::filesystem::path folder;
        try {
            folder = data_folder() / "logs";
        } catch (...) {
            return;
        }
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::filesystem::path path = folder / "audio-trace.log";
        std::ios::openmode mode = std::ios::binary | std::ios::out;
        // A missing file sets ec, which selects append mode and so creates it. Only a file already
        // larger than kReplaceAbove is started afresh.
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        mode |= (!ec && size > kReplaceAbove) ? std::ios::trunc : std::ios::app;
        file.open(path, mode);
        if (!file.is_open()) {
            open_failed = true;
            return;
        }
        file << "# audio trace session started " << local_time_text()
             << " (local time); first column is seconds since audio started\n";
    }
};

TraceState::TraceState(std::function<std::filesystem::path()> data_folder)
    : impl(std::make_unique<Impl>()) {
    impl->data_folder = std::move(data_folder);
}

TraceState::~TraceState() = default;

void TraceState::line(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vline(format, args);
    va_end(args);
}

void TraceState::vline(const char* format, std::va_list args) {
    Slot text{};
    const double seconds =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - impl->started_at)
                                .count()) /
        1e9;
    // At 12.5 seconds the prefix is "    12.500 ", 11 characters, so the message starts at index
    // 11.
    int prefix = std::snprintf(text.data(), text.size(), "%10.3f ", seconds);
    // snprintf returns the length it wanted to write, which may exceed the slot; using that as an
    // offset would make the remaining size below wrap around.
    if (prefix < 0 || prefix > static_cast<int>(kSlotBytes) - 1) {
        prefix = 0;
        text.fill(0);
    }
    // A message too long for the rest of the slot is cut, still with its terminating zero.
    std::vsnprintf(text.data() + prefix, text.size() - static_cast<std::size_t>(prefix), format,
                   args);
    std::lock_guard lock(impl->queue_mutex);
    // When the queue is full the newest line is lost and the older ones stay.
    if (impl->queued == kSlots) {
        ++impl->queue_dropped;
        return;
    }
    impl->queue[impl->queued++] = text;
}

void TraceState::flush() {
    Impl& s = *impl;
    std::lock_guard writer(s.writer_mutex);
    std::uint64_t taken = 0;
    std::uint64_t dropped = 0;
    {
        std::lock_guard queue(s.queue_mutex);
        taken = s.queued;
        dropped = s.queue_dropped;
        // Copying out under the lock frees the whole queue at once, so new lines can arrive while
        // this batch is written.
        std::copy_n(s.queue.begin(), taken, s.batch.begin());
        s.queued = 0;
        s.queue_dropped = 0;
    }
    for (std::uint64_t i = 0; i < taken; ++i) {
        const Slot& text = s.batch[i];
        const std::size_t length = strnlen(text.data(), text.size());
        // The extra 1 is the newline. Pending text outlives a flush only while the data folder is
        // unknown, and this limit bounds its growth until then.
        if (s.pending.size() + length + 1 > kPendingLimit) {
            ++s.pending_dropped;
            continue;
        }
        s.pending.append(text.data(), length);
        s.pending.push_back('\n');
    }
    s.pending_dropped += dropped;
    if (s.pending.empty() && s.pending_dropped == 0) return;

    if (!s.file.is_open() && !s.open_failed) s.open_file();
    if (s.file.is_open()) {
        s.file << s.pending;
        // The count covers losses from both the queue and the pending text, and follows the lines
        // that were kept, not the place of the gap.
        if (s.pending_dropped > 0)
            s.file << "# " << s.pending_dropped << " trace lines dropped (queue full)\n";
        s.file.flush();
    } else if (!s.open_failed) {
        return;  // the data folder is not known yet: keep the lines for the next flush
    }
    s.pending.clear();
    s.pending_dropped = 0;
}

void TraceState::count_noise_call() { impl->noise_calls.fetch_add(1, std::memory_order_relaxed); }

// Reading and zeroing in one atomic step keeps a call counted in between from being lost.
std::uint64_t TraceState::take_noise_calls() { return impl->noise_calls.exchange(0); }

bool enabled() {
    // Read once per process, so later changes to the variable have no effect. Unset, empty and "0"
    // mean off; any other value, even "00", means on.
    static const bool on = [] {
        const auto value = varnel::env("TRACE_AUDIO");
        return value && !value->empty() && *value != "0";
    }();
    return on;
}

TraceState* state() {
    if (!enabled()) return nullptr;
    // Never destroyed: the detached writer uses it until the process ends.
    static TraceState* const trace = [] {
        auto* created = new TraceState([] { return user_data_directory(); });
        std::thread([created] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                created->flush();
            }
        }).detach();
        return created;
    }();
    return trace;
}

// Creating the state here starts the clock of the first column and the writer thread now instead
// of at the first traced line.
void start() { state(); }

void line(const char* format, ...) {
    TraceState* trace = state();
    if (!trace) return;
    std::va_list args;
    va_start(args, format);
    trace->vline(format, args);
    va_end(args);
}

void flush() {
    if (TraceState* trace = state()) trace->flush();
}

void count_noise_call() {
    if (TraceState* trace = state()) trace->count_noise_call();
}

std::uint64_t take_noise_calls() {
    TraceState* trace = state();
    return trace ? trace->take_noise_calls() : 0;
}

}  // namespace varnel::audio::trace_log
