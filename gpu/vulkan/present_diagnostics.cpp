// What `present` reports about the finished frame: its 3D draw counts (SKRQ_TRACE_3D), the game
// camera of its most used view matrix (SKRQ_TRACE_CAMERA, SKRQ_FIND_CAMERA), the direct-vertex
// check tally, and the frame-rate cycle.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "gpu/vulkan/draw_submit.h"
#include "gpu/vulkan/draw_trace.h"
#include "gpu/vulkan/present_rates.h"
#include "gpu/vulkan/renderer_impl.h"
#include "profile/env.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

// Reads the counters and cameras a frame has gathered, prints what the switches ask for, and then
// closes the frame so that the next one starts from zero. finish_frame_diagnostics therefore
// belongs after the frame's draws have been recorded. camera_from_view is a plain conversion from
// a view matrix to angles and an eye position, with no state of its own. run_frame_rate_cycle
// stands apart: it keeps a schedule across calls and switches the output rate when an entry falls
// due.
constexpr float degrees = 57.29577951308232f;

struct FrameSwitches {
    bool trace_camera = env_set("TRACE_CAMERA");
    bool find_camera = env_set("FIND_CAMERA");
    bool check_direct = env_set("CHECK_DIRECT_VERTICES");
};

const FrameSwitches& switches() {
    // Built on the first call, so the environment is read once and later changes to it have no
    // effect.
    static const FrameSwitches s;
    return s;
}

// Brings an angle into -180..180, so a turn across the seam stays small: from 179 to -179 the raw
// difference is -358 and the result is 2.
float wrapped(float angle) {
    while (angle > 180.0f) angle -= 360.0f;
    while (angle < -180.0f) angle += 360.0f;
    return angle;
}

}  // namespace

// Expects the translation in m[12..14] and a rotation without scale, since the transpose is used
// as the inverse. An identity rotation with translation (0, 0, -5) gives yaw 0, pitch 0 and an eye
// at (0, 0, 5).
CameraReading camera_from_view(const float* m, float previous_yaw) {
    CameraReading c;
    c.valid = true;
    c.yaw = std::atan2(m[2], m[10]) * degrees;
    // Rounding can push m[6] slightly past 1, where asin would return NaN.
    c.pitch = std::asin(std::clamp(m[6], -1.0f, 1.0f)) * degrees;
    c.yaw_change = wrapped(c.yaw - previous_yaw);
    // The eye is -Rᵀt: the rotation's columns are m[0..2], m[4..6], m[8..10].
    for (int i = 0; i < 3; ++i)
        c.eye[i] = -(m[i * 4] * m[12] + m[i * 4 + 1] * m[13] + m[i * 4 + 2] * m[14]);
    std::copy(m, m + 16, c.view);
    return c;
}

void finish_frame_diagnostics(DrawRecording& draw_rec, GameCameras& cams,
                              const input::PadState& pad, std::uint64_t frame,
                              std::uint32_t shown) {
    const FrameSwitches& s = switches();
    DrawSubmission& drawn = draw_rec.submission();
    if (draw_trace_switches().three_d && drawn.transform_draws > 0) {
        // Built in a stream of its own, so the changes between hex and decimal do not stick to
        // std::cout.
        std::ostringstream out;
        out << "[3d] frame " << frame << " through=" << drawn.through_draws
            << " transformed=" << drawn.transform_draws << " showing=0x" << std::hex << shown
            << " transformed targets:";
        for (const auto& [target, count] : draw_rec.traced().transformed_draws)
            out << " 0x" << std::hex << target << "x" << std::dec << count;
        // The return to decimal is needed here too: if the loop above had no targets, the stream
        // would still be in hex from `shown`.
        out << std::dec << "\n     verts=" << draw_rec.traced().vertices
            << " onscreen=" << draw_rec.traced().onscreen << " behind=" << draw_rec.traced().behind
            << " ndc x[" << draw_rec.traced().bounds_min[0] << ","
            << draw_rec.traced().bounds_max[0] << "] y[" << draw_rec.traced().bounds_min[1] << ","
            << draw_rec.traced().bounds_max[1] << "] z[" << draw_rec.traced().bounds_min[2] << ","
            << draw_rec.traced().bounds_max[2] << "]\n";
        std::cout << out.str() << std::flush;
    }
    if ((s.trace_camera || s.find_camera) && cams.has_views()) {
        // Either switch causes the camera to be read, but only TRACE_CAMERA prints it. This comes
        // before end_frame() closes the frame's views.
        cams.read_camera();
        if (s.trace_camera) {
            // std::fixed and setprecision persist on std::cout, so both settings are saved and put
            // back after the line. In that line a stick value of 128 prints as 0.
            const std::ios::fmtflags flags = std::cout.flags();
            const std::streamsize precision = std::cout.precision();
            std::cout << std::fixed << "[camera] frame " << frame
                      << " stick=" << int(pad.left_x) - 128 << "," << int(pad.left_y) - 128
                      << std::setprecision(4) << " yaw=" << cams.camera().yaw
                      << " pitch=" << cams.camera().pitch << " turn=" << cams.camera().yaw_change
                      << std::setprecision(1) << " pos=" << cams.camera().eye[0] << ","
                      << cams.camera().eye[1] << "," << cams.camera().eye[2]
                      << " views=" << cams.views().size() << "\n";
            std::cout.flags(flags);
            std::cout.precision(precision);
        }
    }
    if (s.check_direct && frame % 300 == 0)
        std::cout << "[direct-check] " << draw_rec.direct_compared() << " draws compared, "
                  << draw_rec.direct_differed() << " differed" << std::endl;

    cams.end_frame();
    // Cleared whether or not tracing is on; otherwise the counts in the trace would add up over
    // frames.
    drawn.through_draws = 0;
    drawn.transform_draws = 0;
    draw_rec.reset_traced();
}

void run_frame_rate_cycle(Presenter& present_state, InterpolationPart& interp_part,
                          std::int64_t now_ns) {
    // Static, so the place in the list survives between calls. Without FRAME_RATE_CYCLE the list
    // is empty, step() returns null and nothing happens.
    static present_rates::FrameRateCycle cycle(env("FRAME_RATE_CYCLE").value_or(""),
                                               env("FRAME_RATE_CYCLE_SECONDS"));
    const present_rates::FrameRateCycle::Entry* entry = cycle.step(now_ns);
    if (!entry) return;
    // An entry equal to the current rate skips the switch but is still printed.
    if (entry->rate != present_state.frame_rate())
        switch_frame_rate(present_state, interp_part, entry->rate);
    std::printf("[interp] cycle: frame rate %s\n", entry->word.c_str());
    std::fflush(stdout);
}

}  // namespace varnel::gpu
