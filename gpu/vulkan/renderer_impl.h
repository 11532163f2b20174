#pragma once
// The renderer's private state: the parts it is made of, each with its own header (device,
// window, presenter, interpolation, interface pass, window input, captures, overlay image,
// framebuffer targets, frames in flight, shared GPU resources, draw recording, game cameras,
// pipeline cache, texture cache), and the routines that tie them together. The routines live in
// focused files: renderer_setup.cpp (start-up steps, shutdown, the interface back end),
// device_context.cpp and gpu_resources.cpp (their parts' start-up, the memory routines, one-off
// command buffers and fence waits), resources.cpp (targets, textures, swapchain), frame.cpp
// (frame begin, passes, regions, timestamps, framebuffer textures), pipelines.cpp (pipelines,
// cache, keys, prewarm), pipeline_states.cpp (what they share with the interface image
// pipeline), diagnostics.cpp (breadcrumbs, decode check), draw_submit.cpp (a draw's steps),
// captures.cpp, texture_uploads.cpp (uploads; the texture cache's own routines are in
// texture_cache.cpp, texture_pack_apply.cpp and texture_scene_warmup.cpp), framebuffers.cpp
// (write-back, CPU frames, sampled targets, resizes), present.cpp and present_diagnostics.cpp
// (frame end and presentation), window_capture.cpp (the window capture's file).

#include "gpu/vulkan/captures.h"
#include "gpu/vulkan/device_context.h"
#include "gpu/vulkan/draw_recording.h"
#include "gpu/vulkan/frame_ring.h"
#include "gpu/vulkan/framebuffer_targets.h"
#include "gpu/vulkan/game_cameras.h"
#include "gpu/vulkan/gpu_resources.h"
#include "gpu/vulkan/interface_pass.h"
#include "gpu/vulkan/interpolation_part.h"
#include "gpu/vulkan/overlay_image.h"
#include "gpu/vulkan/pipeline_cache.h"
#include "gpu/vulkan/presenter.h"
#include "gpu/vulkan/render_types.h"
#include "gpu/vulkan/texture_cache.h"
#include "gpu/vulkan/window_input.h"
#include "gpu/vulkan/window_part.h"

namespace varnel::gpu {

// The textures the texture cache, the interface images and the start-up's white texture use:
// made with a descriptor set over the cache's sampler, filled within a frame through the frame's
// upload commands (else at once) and freed (resources.cpp and texture_uploads.cpp).
class RendererTextureImages final : public TextureImages {
public:
    RendererTextureImages(DeviceContext& core, FrameRing& ring, GpuResources& bufs,
                          TextureCache& cache)
        : core_(core), ring_(ring), bufs_(bufs), cache_(cache) {}

    GpuTexture create_image(std::uint32_t width, std::uint32_t height) override;
    GpuTexture create(std::uint32_t width, std::uint32_t height,
                      const std::uint32_t* texels) override;
    void upload(VkImage image, std::uint32_t width, std::uint32_t height,
                const std::uint32_t* texels) override;
    void destroy(GpuTexture& texture) override;
    // What the texture cache's routines work over: these images and the parts they use.
    TextureParts parts() { return {core_, ring_, bufs_, *this}; }

private:
    DeviceContext& core_;
    FrameRing& ring_;
    GpuResources& bufs_;
    TextureCache& cache_;
};

struct VulkanRenderer::Impl {
    // The shared types under the names the renderer's files use.
    using Target = TargetImage;
    using Texture = GpuTexture;
    using Prewarm = PipelinePrewarm;
    using WritebackFrame = gpu::WritebackFrame;
    using CheckedDraw = gpu::CheckedDraw;
    using FrameSlot = gpu::FrameSlot;
    using Breadcrumbs = gpu::Breadcrumbs;
    using CheckTally = gpu::CheckTally;
    using TextureKeyInput = gpu::TextureKeyInput;
    using ListTexture = gpu::ListTexture;
    using OverlayCamera = gpu::OverlayCamera;
    using PendingTexture = gpu::PendingTexture;
    using FramebufferTexture = gpu::FramebufferTexture;
    using UiImage = gpu::UiImage;

    // The parts, each owned here; the routines below reach them by name.
    DeviceContext core;
    WindowPart win;
    Presenter present_state;
    InterpolationPart interp_part;
    InterfacePass gui;
    // Window input asks the renderer through input_host (input_events.cpp).
    RendererInputHost input_host{*this};
    input::WindowInput input_part{input_host};
    Captures capture_state;
    OverlayImage hud_image;
    FramebufferTargets fbs;
    FrameRing frames_ring;
    GpuResources bufs;
    DrawRecording draw_rec;
    GameCameras cams;
    PipelineCache pipes;
    TextureCache texcache;
    // Every texture is made, filled and freed through these.
    RendererTextureImages tex_images{core, frames_ring, bufs, texcache};

    bool available = false;

    // The in-between presents of frame interpolation (present_between.cpp).
    bool present_between(const pacing::PresentClock::Present& present, bool count_render_time);
    bool poll_presents(std::int64_t now_us, bool count_render_time, bool unbudgeted);
    void present_until(std::int64_t deadline_us);

    // Framebuffer emulation (framebuffers.cpp).
    void read_back_framebuffer(std::uint32_t address, quorvex::GuestMemory& memory);
    void upload_frame(std::uint32_t address, const std::uint32_t* pixels, std::uint32_t width,
                      std::uint32_t height, std::uint32_t stride);
    void set_internal_scale(std::uint32_t scale);
    // Remakes every render target at `extent`, keeping its picture (scaled).
    void resize_targets(Extent extent);
    // The targets follow the window's size (renderer_setup.cpp).
    void follow_window();

    // The frame's start (frame.cpp).
    void begin_frame();

    // One guest draw into the open frame, as a sequence of steps over the parts (draw_submit.cpp).
    void submit(const DrawCall& draw, const quorvex::GuestMemory& memory);

    // Frame end and presentation (present.cpp).
    bool present(std::uint32_t address, std::optional<std::int64_t> due_ns);
    void present_ui(bool with_game);
    // Ends the frame on `cmd` with `done`: the picture (or the clear colour) scaled into the next
    // swapchain image, the overlay for a game present, the interface and a pending capture.
    void submit_and_present(VkCommandBuffer cmd, VkFence done, const Target* picture,
                            bool game_present, bool frame_end);
    // Ends the frame without presenting.
    void submit_frame();
    void count_frame();
};

// The camera of a view matrix (column-major): yaw and pitch in degrees, the yaw change from
// `previous_yaw` wrapped to ±180 and the eye position.
CameraReading camera_from_view(const float* view, float previous_yaw);

}  // namespace varnel::gpu
