// The once-a-second account of frame interpolation: three trace lines when asked for, the
// measured second handed to the rate governor, and a fresh report window.
#include <algorithm>
#include <cstdio>
#include <string>

#include "gpu/vulkan/interpolation_frames.h"
#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {
namespace {

// Once at least a second has passed since the window opened, turns the interpolation counters into
// averages, prints them when tracing is on and passes them to the rate governor together with the
// latest closed perf second. Two windows meet here: the interpolation window, restarted at the end
// of the report, and the perf second, which closes on its own schedule and is recognised by its
// number. Per-item averages go through a division that yields 0 for an empty count, so a window
// without blends prints zeros instead of NaN.
double per(double total, double count) { return count > 0 ? total / count : 0.0; }

// The map iterates in key order, so the reasons come out sorted by name: {"far": 2, "load": 1}
// gives "far 2, load 1".
std::string cut_list(const std::map<std::string, std::uint32_t>& cuts) {
    if (cuts.empty()) return "none";
    std::string out;
    for (const auto& [reason, count] : cuts) {
        if (!out.empty()) out += ", ";
        out += reason + " " + std::to_string(count);
    }
    return out;
}

void print_report(const Presenter& present, const Interpolation& in) {
    const InterpolationStats& s = in.stats;
    // At least 1, so that a window in which no game frame ended can still be divided by it.
    const double frames = std::max(1u, s.frames);
    const std::uint32_t plain = s.presents - s.blended_presents;
    std::fprintf(
        stderr,
        "[interp] %.0f of %.0f fps, %u frames: matched %.1f%% of %.0f draws per frame; "
        "camera up to %.2f deg %.2f units, %u continued; cuts %s; presents %u, %u "
        "blended (%.2f ms each, %.2f recording %.0f draw calls, gpu %.2f ms), %u plain "
        "(%.2f ms each), %u skipped, late up to %.1f ms; delay %.1f ms (code %.1f ms)\n",
        present.governor().rate(), present.governor().requested, s.frames,
        s.eligible_draws ? 100.0 * double(s.matched_draws) / double(s.eligible_draws) : 0.0,
        double(s.eligible_draws) / frames, double(s.max_turn), double(s.max_move),
        s.continued_frames, cut_list(s.cuts).c_str(), s.presents, s.blended_presents,
        per(double(s.blended_time) / 1e6, s.blended_presents),
        per(double(s.recording_time) / 1e6, s.blended_presents),
        per(double(s.replayed_draws), s.blended_presents), per(s.gpu_ms, s.gpu_samples), plain,
        per(double(s.plain_time) / 1e6, plain), s.skipped, double(s.max_late) / 1e6,
        double(present.clock().delay_us()) / 1000.0, double(present.clock().latency) / 1000.0);
    // Signed 64-bit, because the four named causes are counted separately and could add up to more
    // than the plain presents; the print then clamps the remainder to 0 instead of showing a huge
    // unsigned number. With 20 plain presents and causes of 12, 3, 2 and 1, "other" is 2.
    const std::int64_t other = std::int64_t(plain) - s.plain_newest - s.plain_older - s.plain_cut -
                               s.plain_textures_dropped;
    std::fprintf(stderr,
                 "[interp] plain: %u at the newest frame, %u at the older, %u not blended (cut), "
                 "%u textures dropped, %u other; not made: %u display busy, %u over budget\n",
                 s.plain_newest, s.plain_older, s.plain_cut, s.plain_textures_dropped,
                 unsigned(std::max<std::int64_t>(0, other)), s.display_busy, s.over_budget);
    std::fprintf(stderr,
                 "[interp] guards: %u pairs moved too far on their own (%u with the same mesh "
                 "drawn more than once), own motion kept up to %.1f units; %.0f draw calls a "
                 "blend followed the camera only; %.0f texture offsets a blend held (flipbook "
                 "steps)\n",
                 s.rejected_pairs, s.rejected_shared_pairs, double(s.max_kept_distance),
                 per(double(s.camera_only_draws), s.blended_presents),
                 per(double(s.held_offsets), s.blended_presents));
    std::fflush(stderr);
}

}  // namespace

void report_interpolation(InterpolationPart& interp, Presenter& present) {
    Interpolation& in = interp.data();
    const auto now = std::chrono::steady_clock::now();
    if (now - in.stats.window_start < std::chrono::seconds(1)) return;
    // A reference into the live counters, not a copy, so each use of it has to come before the
    // reset at the end.
    const InterpolationStats& s = in.stats;
    // Nanoseconds to milliseconds per present: 30,000,000 ns over 10 blends is 3.0 ms. Without a
    // blend in this window the previous cost stays, so the governor still gets the last measured
    // figure.
    if (s.blended_presents > 0) in.blended_ms = double(s.blended_time) / 1e6 / s.blended_presents;
    const std::uint32_t plain = s.presents - s.blended_presents;
    if (plain > 0) in.plain_ms = double(s.plain_time) / 1e6 / plain;
    if (interp.trace()) print_report(present, in);

    const perf::Summary& second = perf::last_second();
    // A perf second is fed to the governor at most once; if none has closed since the last report,
    // the governor is left alone but the window below still restarts.
    if (second.valid && second.measured_seconds != in.last_perf_second) {
        in.last_perf_second = second.measured_seconds;
        pacing::Second measured;
        measured.speed = second.speed;
        measured.spare_ms = second.pacing_ms;
        measured.blend_cost_ms = in.blended_ms;
        measured.plain_cost_ms = in.plain_ms;
        // Spread over game frames, not over presents: 60 ms of presenting in 30 frames is 2 ms a
        // frame.
        measured.present_ms =
            double(s.plain_time + s.blended_time) / 1e6 / double(std::max(1u, s.frames));
        measured.made = s.presents;
        measured.late = s.skipped + s.over_budget;
        measured.busy = s.display_busy;
        // Read before the update, which may change the rate, so that the trace can show both the
        // old and the new one.
        const double before = present.governor().rate();
        if (present.governor().update(measured)) {
            std::fprintf(stderr,
                         "[interp] frame rate %.0f -> %.0f: %s (speed %.0f%%, spare %.1f ms a "
                         "frame, %.2f ms a blended present)\n",
                         before, present.governor().rate(), present.governor().reason.c_str(),
                         second.speed * 100.0, second.pacing_ms, in.blended_ms);
            std::fflush(stderr);
        }
        perf::set_frame_rate_info(present.governor().rate(), present.governor().requested);
    }
    in.stats = InterpolationStats{};
    // The time taken on entry, so the time spent printing and governing counts towards the new
    // window.
    in.stats.window_start = now;
}

}  // namespace varnel::gpu
