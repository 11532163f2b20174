// A program started like SkyreachNative: the game log's start-up object is linked in (or, in the
// build with GAME_LOG_MANUAL_START, started from main after a seam is set: threads that cannot
// start, or, for "stalled", threads that wait until the program lets them run). What it prints
// depends on its first argument.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "mods/game_log.h"
#include "platform/process.h"

namespace {

constexpr const char* hex32 = "0123456789abcdefABCDEF0123456789";
constexpr const char* hex31 = "0123456789abcdefABCDEF012345678";

// 10,000 lines on both streams, some of which the log drops.
void print_mixed() {
    for (int i = 0; i < 10'000; ++i) {
        std::FILE* stream = i % 2 == 0 ? stdout : stderr;
        switch (i % 7) {
        case 0: std::fprintf(stream, "plain line %d\n", i); break;
        case 1: std::fprintf(stream, "SaveData %d\n", i); break;
        case 2: std::fprintf(stream, "x sAvEdAtA %d\n", i); break;
        case 3: std::fprintf(stream, "run %s %d\n", hex32, i); break;
        case 4: std::fprintf(stream, "run %s %d\n", hex31, i); break;
        case 5: std::fprintf(stream, "crlf %d\r\n", i); break;
        default: std::fprintf(stream, "lone\rcr %d\n", i); break;
        }
    }
    // Standard output is buffered in blocks into a pipe, as without the log: what it holds goes
    // out before a child process writes to the same destination.
    std::fflush(stdout);
    if (std::system("echo child") != 0) std::exit(3);
    std::fputs("last line without end", stdout);
}

// Lines of 64 bytes; the longest single print goes to `timing_file` in nanoseconds.
void print_lines(long count, const char* timing_file) {
    const std::string line(63, 'x');
    long long longest = 0;
    for (long i = 0; i < count; ++i) {
        const auto before = std::chrono::steady_clock::now();
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - before)
                              .count();
        if (took > longest) longest = took;
    }
    std::fflush(stdout);
    std::ofstream(timing_file) << longest << "\n";
}

// Lines for a quarter of a second, often enough that standard output's buffer goes out by itself
// every few milliseconds, trying the stream's lock between them: 0 when no other thread ever held
// it, 5 when one did, 7 when the program itself was held up for 10 ms or more (a machine that
// busy gives no verdict: a flush of the program's bytes could then be due).
int print_steadily() {
    using clock = std::chrono::steady_clock;
    const std::string line(63, 's');
    bool contended = false;
    clock::duration longest_gap{};
    auto last = clock::now();
    for (const auto end = last + std::chrono::milliseconds(250); last < end;) {
        if (::ftrylockfile(stdout) != 0) {
            contended = true;
            ::flockfile(stdout);
        }
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        ::funlockfile(stdout);
        const auto pace = clock::now() + std::chrono::microseconds(10);
        auto now = clock::now();
        for (; now < pace; now = clock::now()) {
            if (::ftrylockfile(stdout) != 0)
                contended = true;
            else
                ::funlockfile(stdout);
        }
        longest_gap = std::max(longest_gap, now - last);
        last = now;
    }
    if (longest_gap >= std::chrono::milliseconds(10)) return 7;
    return contended ? 5 : 0;
}

// About 6 MB of lines of many lengths (no hex digits: the log would drop long runs of them), one
// of them longer than the file thread takes at once.
void print_long_output() {
    for (int i = 0; i < 60'000; ++i) {
        const std::size_t length = i == 30'000 ? 300'000 : static_cast<std::size_t>(i % 200 + 1);
        const std::string line(length, static_cast<char>('g' + i % 20));
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
    }
}

void write_raw(int descriptor, const std::string& text) {
    if (::write(descriptor, text.data(), text.size()) != static_cast<long>(text.size()))
        std::exit(4);
}

// True once a log in the data folder holds `line`, false when 15 s pass first.
bool logged(const std::string& line) {
    const std::filesystem::path logs = std::filesystem::path(std::getenv("SKRQ_DATA_DIR")) / "logs";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        std::error_code error;
        for (std::filesystem::directory_iterator it(logs, error), last; !error && it != last;
             it.increment(error)) {
            std::ifstream in(it->path());
            const std::string text(std::istreambuf_iterator<char>(in), {});
            if (text.find(line + "\n") != std::string::npos) return true;
        }
        ::usleep(10'000);
    }
    return false;
}

// A line printed without a flush reaches the log while the program still runs.
bool logged_while_running() {
    std::fputs("shown while running\n", stdout);
    return logged("shown while running");
}

// Lines through every way of printing, some in pieces: stdio, the C++ streams and raw writes
// to the descriptors, which a flush puts in a known order.
void print_sources() {
    for (int i = 0; i < 3'000; ++i) {
        std::printf("printf %d\n", i);
        std::cout << "cout " << i << '\n';
        std::fprintf(stderr, "stderr %d\n", i);
        std::cerr << "cerr " << i << '\n';
        std::clog << "clog " << i << std::endl;
        if (i % 100 == 0) {
            std::fflush(stdout);
            write_raw(1, "raw out ");
            write_raw(fileno(stdout), std::to_string(i) + "\n");
            write_raw(fileno(stderr), "raw err " + std::to_string(i) + "\n");
        }
        std::fputs("pieces ", stdout);
        std::cout << "of " << i << std::flush;
        std::fputs("\n", stdout);
    }
}

// Threads the capture starts wait here until the program opens the gate: a reader and a log
// file thread that the machine has not run yet.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

Gate& gate() {
    static auto* state = new Gate;
    return *state;
}

#ifdef GAME_LOG_MANUAL_START
bool start_behind_gate(std::function<void()> body) {
    std::thread([body = std::move(body)] {
        Gate& g = gate();
        std::unique_lock lock(g.mutex);
        g.opened.wait(lock, [&] { return g.open; });
        lock.unlock();
        body();
    }).detach();
    return true;
}
#endif

// Each way of printing carries more than a pipe holds while no thread of the capture runs; a
// raw write then waits in the pipe, and the print after it keeps its place behind it.
bool print_while_stalled() {
    const std::string line(63, 's');
    for (int i = 0; i < 24'000; ++i) {
        std::printf("printf %s\n", line.c_str());
        std::cout << "cout " << line << '\n';
        std::fprintf(stderr, "stderr %s\n", line.c_str());
        std::cerr << "cerr " << line << '\n';
    }
    std::fflush(stdout);
    write_raw(1, "raw line\n");
    std::puts("after the raw line");
    std::fflush(stdout);
    {
        std::lock_guard lock(gate().mutex);
        gate().open = true;
    }
    gate().opened.notify_all();
    return logged("after the raw line");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
#ifdef GAME_LOG_MANUAL_START
    if (mode == "stalled")
        varnel::tq::game_log::set_thread_starter(start_behind_gate);
    else
        varnel::tq::game_log::set_thread_starter([](std::function<void()>) { return false; });
    varnel::tq::game_log::start();
#endif
    if (mode == "mixed") {
        print_mixed();
    } else if (mode == "megabyte") {
        const std::string block(1024, 'm');
        for (int i = 0; i < 1024; ++i) std::fwrite(block.data(), 1, block.size(), stdout);
    } else if (mode == "long") {
        print_long_output();
    } else if (mode == "lines" && argc > 3) {
        print_lines(std::atol(argv[2]), argv[3]);
    } else if (mode == "kind") {
        // Whether standard output was redirected into the capture's pipe.
        struct stat status {};
        const bool fifo = ::fstat(1, &status) == 0 && S_ISFIFO(status.st_mode);
        std::puts(fifo ? "fifo" : "other");
    } else if (mode == "restart") {
        std::puts("before the restart");
        varnel::platform::replace_process(argv[0], {argv[0], "one"});
        return 9;
    } else if (mode == "steady") {
        return print_steadily();
    } else if (mode == "live") {
        return logged_while_running() ? 0 : 5;
    } else if (mode == "sources") {
        print_sources();
    } else if (mode == "stalled") {
        return print_while_stalled() ? 0 : 5;
    } else if (mode == "one") {
        std::puts("one line");
    }
    return 0;
}
