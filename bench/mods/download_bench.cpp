// A 200 MiB download from a loopback HTTPS server against "curl -o" of the same file, and the
// file digest against "sha256sum", each repetition running ours and then the tool's. Counters:
// "ratio" is the median over the repetitions of our rate over the tool's (above 1: faster);
// "rss_growth_MiB" the growth of the peak resident memory during our download.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/paired_ratio.h"
#include "mods/catalog.h"
#include "tests/mods/web_fixture.h"

namespace {

namespace fs = std::filesystem;
// 200 * 2^20 = 209,715,200 bytes. The "MiB/s" counter below repeats the 200 as a literal, so the
// two must change together.
constexpr std::uint64_t body_bytes = 200ULL << 20;

using quorvex::bench::seconds_of;

// Peak resident memory in KiB since the last reset.
long peak_kib() {
    // The kernel builds this file afresh at each open, so every call sees the current peak. The
    // result is 0 if the VmHWM line is absent.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Writing 5 to clear_refs lowers the recorded peak to the memory resident now. The temporary
// stream is flushed and closed at the end of the statement, so the reset is done before the
// function returns.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Returns the command's standard output, or an empty string if the pipe cannot be opened. The exit
// status is dropped, so callers have to judge the text itself.
std::string command_output(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

struct Server {
    web_test::WebServer web;
    bool ok = false;
    Server() {
        web_test::use_test_hosts();
        ok = web.start("");
        if (!ok) return;
        std::ofstream big(web.root() / "big.bin", std::ios::binary);
        std::string block(1 << 20, '\0');
        // The cast keeps the low byte, so i = 37 gives 259, stored as 3. As 7 is odd, each run of
        // 256 bytes holds every byte value once.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
        for (std::uint64_t i = 0; i < body_bytes >> 20; ++i) big.write(block.data(), block.size());
    }
};

// Built on the first call and shared by both benchmarks, so the big file is written once.
Server& server() {
    static Server value;
    return value;
}

void download_against_curl(benchmark::State& state) {
    Server& s = server();
    if (!s.ok) {
        state.SkipWithError("cannot start the server");
        return;
    }
    const fs::path out = s.web.folder() / "out.bin";
    // The URL keeps the name web.test for the certificate check, while the connection goes to the
    // loopback port.
    const std::string curl =
        "curl -s -o '" + (s.web.folder() / "curl.bin").string() + "' --cacert '" +
        (s.web.folder() / "ca.pem").string() +
        "' --connect-to web.test:443:127.0.0.1:" + std::to_string(s.web.port()) +
        " https://web.test/big.bin";
    // One download first: the TLS library's one-time set-up is no part of a download's memory.
    {
        varnel::tq::catalog::Progress warm_up;
        varnel::tq::catalog::download_to_file("https://web.test/big.bin", out, body_bytes, warm_up);
    }
    double ours = 0;
    long growth = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        varnel::tq::catalog::Progress progress;
        reset_peak();
        // Read straight after the reset, this is the baseline. Without the reset, an earlier,
        // higher peak would hide the growth.
        const long before = peak_kib();
        const double mine = seconds_of([&] {
            varnel::tq::catalog::download_to_file("https://web.test/big.bin", out, body_bytes,
                                                  progress);
        });
        growth = std::max(growth, peak_kib() - before);
        // Both move the same bytes, so the rate ratio is the tool's time over ours: 0.6 s against
        // 0.3 s gives 2.
        ratios.add(seconds_of([&] { (void)std::system(curl.c_str()); }), mine);
        ours += mine;
        if (fs::file_size(out) != body_bytes ||
            fs::file_size(s.web.folder() / "curl.bin") != body_bytes) {
            state.SkipWithError("a download came out short");
            return;
        }
    }
    state.counters["ratio"] = ratios.median();
    state.counters["rss_growth_MiB"] = static_cast<double>(growth) / 1024;
    // The time is summed over the repetitions: 3 downloads in 1.5 s give 400.
    state.counters["MiB/s"] = 200.0 * static_cast<double>(state.iterations()) / ours;
}
BENCHMARK(download_against_curl)->Unit(benchmark::kMillisecond)->Iterations(3);

void digest_against_sha256sum(benchmark::State& state) {
    Server& s = server();
    if (!s.ok) {
        state.SkipWithError("cannot start the server");
        return;
    }
    const fs::path file = s.web.root() / "big.bin";
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        std::string mine, tool;
        const double ours =
            seconds_of([&] { mine = varnel::tq::catalog::sha256_file_hex(file, nullptr); });
        // The tool's time includes starting a shell and the process.
        ratios.add(seconds_of([&] { tool = command_output("sha256sum '" + file.string() + "'"); }),
                   ours);
        // sha256sum prints 64 hex digits before the file name. Empty output also counts as a
        // difference.
        if (tool.substr(0, 64) != mine) {
            state.SkipWithError("the digests differ");
            return;
        }
    }
    state.counters["ratio"] = ratios.median();
}
BENCHMARK(digest_against_sha256sum)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
