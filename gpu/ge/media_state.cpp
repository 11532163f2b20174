#include "gpu/ge/media_state.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "hle/kernel/kernel.h"
#include "platform/numbers.h"
#include "profile/env.h"
#include "profile/game_profile.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

// The renderer and its factory serve every run of the process, as the one window does: set once
// as the program starts (or by a test), then only read.
struct Attachment {
    bool attempted = false;
    gpu::RendererFactory factory;
    std::unique_ptr<gpu::RendererHooks> renderer;
};

Attachment& attachment() {
    // One renderer for the process (see Attachment).
    static Attachment instance;
    return instance;
}

// Whether the run's kernel has the renderer's hooks.
struct RendererRunHooks : RunPart {
    bool installed = false;
};

// The lines the pacing trace printed in this run.
struct PacingTrace : RunPart {
    unsigned long long printed = 0;
};

// The renderer presents in-between frames while the guest waits.
void install_kernel_hooks(Kernel& k) {
    RendererRunHooks& hooks = k.parts().get<RendererRunHooks>();
    if (hooks.installed) return;
    hooks.installed = true;
    k.set_idle_hook([&k](std::chrono::steady_clock::time_point until) {
        gpu::RendererHooks* r = active_renderer();
        if (r == nullptr) return;
        if (r->present_until) r->present_until(until);
        // A window close, or SIGTERM that SDL turns into a quit, ends the run while the guest
        // waits too, not only at its next flip (a guest that never flips would hold it for
        // minutes).
        if (r->pump_events && !r->pump_events())
            if (quorvex::Runtime* runtime = k.runtime()) runtime->stop("window closed");
    });
    k.set_poll_hook([] {
        if (gpu::RendererHooks* r = active_renderer(); r && r->present_due) r->present_due();
    });
    k.set_pacing_hook([](std::chrono::steady_clock::duration slept) {
        if (const MediaHostHooks& host = media_host_hooks(); host.add_pacing_time)
            host.add_pacing_time(slept);
    });
}

unsigned long long read_decimal(const std::optional<std::string>& text, unsigned long long def) {
    if (!text || text->empty()) return def;
    return platform::parse_unsigned(*text, platform::like_strtoul).value_or(0);
}

}  // namespace

namespace gpu {
void set_renderer_factory(RendererFactory factory) { attachment().factory = std::move(factory); }
}  // namespace gpu

void attach_renderer_to_run(Kernel& k) {
    if (attachment().renderer) install_kernel_hooks(k);
}

gpu::RendererHooks* stored_renderer() { return attachment().renderer.get(); }

void set_renderer(std::unique_ptr<gpu::RendererHooks> renderer) {
    attachment().renderer = std::move(renderer);
}

MediaHostHooks& media_host_hooks() {
    // Set by the layers above as the program starts, the same for every run.
    static MediaHostHooks hooks;
    return hooks;
}

gpu::RendererHooks* ensure_renderer() {
    Attachment& a = attachment();
    if (a.attempted) return active_renderer();
    a.attempted = true;
    if (env_set("NO_RENDER")) {
        std::cout << "Renderer: disabled by " << env_name("NO_RENDER") << '\n';
        return nullptr;
    }
    std::string title = game().program_name ? game().program_name : "";
    if (const std::optional<std::string> custom = env("WINDOW_TITLE"); custom && !custom->empty())
        title = *custom;
    std::string error;
    std::unique_ptr<gpu::RendererHooks> renderer;
    if (a.factory)
        renderer = a.factory(title, error);
    else
        error = "no renderer in this build";
    if (!renderer) {
        std::cerr << "Renderer: unavailable (" << error << "); running headless\n";
        return nullptr;
    }
    a.renderer = std::move(renderer);
    if (media_host_hooks().attach_ui) media_host_hooks().attach_ui(*a.renderer);
    return active_renderer();
}

gpu::RendererHooks* active_renderer() {
    gpu::RendererHooks* r = attachment().renderer.get();
    if (r == nullptr || !r->available || !r->available()) return nullptr;
    return r;
}

void initialize_renderer() { ensure_renderer(); }

void trace_pacing(Kernel& k, std::string_view function, long long value) {
    static const unsigned long long limit = [] {
        const std::optional<std::string> text = env("TRACE_PACING");
        if (!text) return 0ull;
        const unsigned long long n = read_decimal(text, 0);
        return n < 2 ? 3000ull : n;
    }();
    static const unsigned long long from = read_decimal(env("TRACE_PACING_FROM"), 0);
    if (limit == 0) return;
    unsigned long long& printed = k.parts().get<PacingTrace>().printed;
    if (printed >= limit) return;
    const unsigned long long vblanks = k.vblank_count();
    if (vblanks < from) return;
    const std::uint64_t now = k.now_us();
    const std::uint64_t since = now >= k.last_vblank_us() ? now - k.last_vblank_us() : 0;
    const Thread* thread = k.find_thread(k.current_uid());
    std::printf("[pacing] %12.3f ms v%-7llu +%5llu us %-20s %.*s",
                static_cast<double>(now) / 1000.0, vblanks, static_cast<unsigned long long>(since),
                thread ? thread->name.c_str() : "?", static_cast<int>(function.size()),
                function.data());
    if (value >= 0) std::printf(" %lld", value);
    std::printf("\n");
    if (++printed == limit) std::fflush(stdout);
}

}  // namespace varnel
