/*
 * Stamps, stores and optionally prints log lines for several threads at once. log_event, log_trace
 * and set_tracing all pass through Client::log, which holds one mutex while it prints and appends,
 * so standard error and the store keep the same order. Two atomic flags, tracing and printing,
 * decide what is printed; neither affects what is stored.
 */
#include "adhoc/log.h"

#include "adhoc/client.h"
#include "profile/env.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>

namespace varnel::adhoc {
namespace {

struct LogStore {
    std::mutex mutex;
    std::deque<std::string> lines;
};

LogStore& log_store() {
    static LogStore* store = new LogStore;  // never destroyed: threads may log during exit
    return *store;
}

std::atomic<bool>& tracing_flag() {
    // The variable is read once, on first use. Unset, empty and "0" mean off; other values,
    // "false" included, mean on. Later changes go through set_tracing.
    static std::atomic<bool> flag = [] {
        const auto value = varnel::env("TRACE_ADHOC");
        return value.has_value() && !value->empty() && *value != "0";
    }();
    return flag;
}

std::atomic<bool> printing_flag{true};

std::string time_stamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    // The stamp takes 13 characters and a terminator, as in "09:05:07.042 ".
    char text[16];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    return text;
}

}  // namespace

void Client::log(std::string_view line, bool print) {
    std::string stamped = time_stamp();
    stamped.append(line);
    LogStore& store = log_store();
    std::lock_guard lock(store.mutex);
    // Turning printing off silences even lines logged with print set. The printed text is the bare
    // line, without the stamp.
    if ((print || tracing()) && printing_flag.load(std::memory_order_relaxed)) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    store.lines.push_back(std::move(stamped));
    if (store.lines.size() > log_capacity) store.lines.pop_front();
}

bool Client::tracing() { return tracing_flag().load(std::memory_order_relaxed); }

void Client::set_printing(bool on) { printing_flag.store(on, std::memory_order_relaxed); }

void Client::set_tracing(bool on) {
    tracing_flag().store(on);
    log(on ? "[adhoc] tracing on" : "[adhoc] tracing off", true);
}

std::vector<std::string> log_lines() {
    LogStore& store = log_store();
    std::lock_guard lock(store.mutex);
    // A copy, so the caller can walk the lines without holding the lock.
    return {store.lines.begin(), store.lines.end()};
}

void log_event(std::string_view text) {
    std::string line = "[adhoc] ";
    line.append(text);
    Client::log(line, true);
}

void log_trace(std::string_view text) {
    std::string line = "[adhoc-net] ";
    line.append(text);
    Client::log(line, false);
}

}  // namespace varnel::adhoc
