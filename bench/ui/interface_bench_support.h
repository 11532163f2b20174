#pragma once
// Helpers of the interface benchmarks: medians of thread CPU time, paired repetitions of a case
// and its anchor, a headless Dear ImGui context and interface frames drawn in it.

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <vector>

#include "bench/paired_ratio.h"
#include "ui/interface_frame.h"

namespace varnel::ui::bench {

inline double cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

inline double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The median thread CPU time of `runs` calls of `work`, in microseconds.
inline double median_us(int runs, const std::function<void()>& work) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        const double start = cpu_us();
        work();
        samples.push_back(cpu_us() - start);
    }
    return median(samples);
}

// `runs` pairs, each timing `anchor` and then `work` (A, B, A, B ...) on the clock `now`
// (thread CPU time in microseconds unless given): the median time of each and the median of the
// pairs' ratios, work over anchor.
struct Paired {
    double anchor = 0;
    double work = 0;
    double ratio = 0;
};

inline Paired paired(int runs, const std::function<void()>& anchor,
                     const std::function<void()>& work, double (*now)() = cpu_us) {
    std::vector<double> anchors, works;
    quorvex::bench::PairedRatios ratios;
    for (int i = 0; i < runs; ++i) {
        double start = now();
        anchor();
        anchors.push_back(now() - start);
        start = now();
        work();
        works.push_back(now() - start);
        ratios.add(works.back(), anchors.back());
    }
    return {median(anchors), median(works), ratios.median()};
}

// Wall-clock microseconds, for work whose cost lies partly outside this thread.
inline double wall_us() {
    return std::chrono::duration<double, std::micro>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A context of a 1920 x 1080 display at 60 frames a second, without an ini file, its font atlas
// built; ImGui::DestroyContext ends it.
inline void create_headless_context() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {1920, 1080};
    io.DeltaTime = 1.0f / 60;
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

// One interface frame of `draw`.
inline void frame(const std::function<void()>& draw) {
    ImGui::NewFrame();
    reset_frame_help();
    draw();
    ImGui::Render();
}

// One interface frame of `draw` in an undecorated window "page" of 1920 x 1080 at the origin.
inline void page_frame(const std::function<void()>& draw) {
    frame([&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1920, 1080});
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        draw();
        ImGui::End();
    });
}

}  // namespace varnel::ui::bench
