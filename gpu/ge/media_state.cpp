#include "gpu/ge/media_state.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "app/profile/env.h"
#include "app/profile/game_profile.h"
#include "hle/kernel/kernel.h"
#include "platform/numbers.h"

namespace varnel {
namespace {

struct Attachment {
    bool attempted = false;
    gpu::RendererFactory factory;
    Kernel* hooked_kernel = nullptr;
};

Attachment& attachment() {
    static Attachment instance;
    return instance;
}

// The renderer presents in-between frames while the guest waits.
void install_kernel_hooks() {
    Kernel* k = current_kernel();
    Attachment& a = attachment();
    if (k == nullptr || a.hooked_kernel == k) return;
    a.hooked_kernel = k;
    k->set_idle_hook([](std::chrono::steady_clock::time_point until) {
        if (gpu::RendererHooks* r = active_renderer(); r && r->present_until)
            r->present_until(until);
    });
    k->set_poll_hook([] {
        if (gpu::RendererHooks* r = active_renderer(); r && r->present_due) r->present_due();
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

MediaState& media_state() {
    static MediaState state;
    return state;
}

void reset_media_state() {
    MediaState& m = media_state();
    std::unique_ptr<gpu::RendererHooks> renderer = std::move(m.renderer);
    m.ge.set_draw_sink({});
    m.ge.set_signal_sink({});
    m.ge.set_transfer_sink({});
    m.display_mode = {};
    m.frame_buffer = {};
    m.sampling_cycle = 0;
    m.sampling_mode = 0;
    m.ge_callbacks.clear();
    m.next_callback_id = 0;
    m.ge_lists.clear();
    m.next_list_id = 1;
    m.audio_channels = {};
    m.output2_channel = -1;
    m.renderer = std::move(renderer);
    if (m.renderer) install_kernel_hooks();
}

MediaHostHooks& media_host_hooks() {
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
    MediaState& m = media_state();
    m.renderer = std::move(renderer);
    if (media_host_hooks().attach_ui) media_host_hooks().attach_ui(*m.renderer);
    install_kernel_hooks();
    return active_renderer();
}

gpu::RendererHooks* active_renderer() {
    gpu::RendererHooks* r = media_state().renderer.get();
    if (r == nullptr || !r->available || !r->available()) return nullptr;
    return r;
}

void initialize_renderer() { ensure_renderer(); }

void trace_pacing(std::string_view function, long long value) {
    static const unsigned long long limit = [] {
        const std::optional<std::string> text = env("TRACE_PACING");
        if (!text) return 0ull;
        const unsigned long long n = read_decimal(text, 0);
        return n < 2 ? 3000ull : n;
    }();
    static const unsigned long long from = read_decimal(env("TRACE_PACING_FROM"), 0);
    static unsigned long long printed = 0;
    if (printed >= limit) return;
    Kernel* k = current_kernel();
    if (k == nullptr) return;
    const unsigned long long vblanks = k->vblank_count();
    if (vblanks < from) return;
    const std::uint64_t now = k->now_us();
    const std::uint64_t since = now >= k->last_vblank_us() ? now - k->last_vblank_us() : 0;
    const Thread* thread = k->find_thread(k->current_uid());
    std::printf("[pacing] %12.3f ms v%-7llu +%5llu us %-20s %.*s",
                static_cast<double>(now) / 1000.0, vblanks, static_cast<unsigned long long>(since),
                thread ? thread->name.c_str() : "?", static_cast<int>(function.size()),
                function.data());
    if (value >= 0) std::printf(" %lld", value);
    std::printf("\n");
    if (++printed == limit) std::fflush(stdout);
}

}  // namespace varnel
