#pragma once
// The interface pass: Dear ImGui's render pass, framebuffers and descriptor pool, and the
// interface images drawn by a pipeline of ours.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

class DeviceContext;
class TextureImages;

class InterfacePass {
public:
    // Start-up of the back end, in order: the pass over the swapchain's format, its framebuffers,
    // the descriptor pool the back end allocates from, the image pipeline; then `mark_ready`.
    // Each reports its first failing call through `error` and leaves what it made for `destroy`.
    bool create_pass(VkDevice device, VkFormat format, std::string& error);
    bool create_framebuffers(VkDevice device, const std::vector<VkImageView>& views, Extent extent,
                             std::string& error);
    bool create_descriptor_pool(VkDevice device, std::string& error);
    bool create_image_pipeline(VkDevice device, VkDescriptorSetLayout texture_layout,
                               VkPipelineCache cache, std::string& error);
    void mark_ready() { ready_ = true; }
    // The framebuffers go with the swapchain's views.
    void destroy_framebuffers(VkDevice device);
    void destroy_image_pipeline(VkDevice device);
    // The pass, its framebuffers and the pool; the interface is not drawn after this.
    void destroy(VkDevice device);

    bool ready() const { return ready_; }
    VkRenderPass pass() const { return pass_; }
    VkDescriptorPool descriptor_pool() const { return descriptor_pool_; }
    bool has_image_pipeline() const { return image_pipeline_ != VK_NULL_HANDLE; }
    std::size_t framebuffer_count() const { return framebuffers_.size(); }
    VkFramebuffer framebuffer(std::uint32_t index) const { return framebuffers_[index]; }

    // The interface the next present draws; taking it leaves none.
    void set_draw_data(ImDrawData* data) { draw_data_ = data; }
    ImDrawData* draw_data() const { return draw_data_; }
    ImDrawData* take_draw_data() {
        ImDrawData* data = draw_data_;
        draw_data_ = nullptr;
        return data;
    }

    // The interface images of ours.
    UiImage* add_image(std::unique_ptr<UiImage> image) {
        images_.push_back(std::move(image));
        return images_.back().get();
    }
    bool has_images() const { return !images_.empty(); }
    bool holds_image(const void* id) const {
        for (const auto& image : images_)
            if (image.get() == id) return true;
        return false;
    }
    const UiImage* find_image(const void* id) const {
        for (const auto& image : images_)
            if (image.get() == id) return image.get();
        return nullptr;
    }
    // Takes `image` out of the pass, for the caller to free its texture; null when not ours.
    std::unique_ptr<UiImage> remove_image(const void* image);
    // Hands every image to `release` (to free its texture) and forgets them.
    template <class F>
    void release_images(F&& release) {
        for (auto& image : images_) release(*image);
        images_.clear();
    }

    // The recording of one interface pass: its command buffer and draw data, used by the
    // callbacks that bind an image of ours.
    void begin_images(VkCommandBuffer cmd, const ImDrawData* data) {
        image_commands_ = cmd;
        image_draw_ = data;
    }
    // Binds the image pipeline and `image` on the pass being recorded; nothing outside one.
    void bind_image(const UiImage& image) const;
    // Before the back end records `data` on `cmd`: the registered textures made, refreshed and
    // retired (with `images`, on `core`'s queue), and a bind of its image put before every draw
    // command that names one of ours, the back end's own state after it (ui_images.cpp).
    void prepare_images(TextureImages& images, const DeviceContext& core, ImDrawData* data,
                        VkCommandBuffer cmd);
    // Shutdown (the device is idle): the registered textures wait to be made again, every image
    // of ours is freed with `images`, and the image pipeline goes.
    void destroy_image_path(TextureImages& images, VkDevice device);

    // Vulkan objects held for registered interface textures (images with their memory, view and
    // set, and the fences retired ones wait on), for the tests' leak checks.
    std::int64_t texture_objects() const { return texture_objects_; }
    void count_texture_objects(std::int64_t change) { texture_objects_ += change; }

private:
    VkRenderPass pass_ = VK_NULL_HANDLE;
    std::vector<VkFramebuffer> framebuffers_;
    VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
    bool ready_ = false;
    ImDrawData* draw_data_ = nullptr;
    std::vector<std::unique_ptr<UiImage>> images_;
    VkPipelineLayout image_layout_ = VK_NULL_HANDLE;
    VkPipeline image_pipeline_ = VK_NULL_HANDLE;
    VkCommandBuffer image_commands_ = VK_NULL_HANDLE;
    const ImDrawData* image_draw_ = nullptr;
    std::int64_t texture_objects_ = 0;
};

}  // namespace varnel::gpu
