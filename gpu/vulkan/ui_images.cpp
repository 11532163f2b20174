// Images in the interface pass. The ImGui back end of this version binds only its font image, so
// draw commands whose texture is one of ours get a callback before them that binds our pipeline
// and the image, and a reset of the back end's state after them.

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "gpu/vulkan/pipeline_states.h"
#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {
namespace {

const std::uint32_t image_vertex_spirv[] = {
#include "gpu/vulkan/shaders/ui_image_vert.spv.inc"
};
const std::uint32_t image_fragment_spirv[] = {
#include "gpu/vulkan/shaders/ui_image_frag.spv.inc"
};

using Impl = VulkanRenderer::Impl;

// The interface pass being recorded (main thread only).
const InterfacePass* drawing = nullptr;

// Registered interface textures. A texture keeps its texels so that a renderer set up again
// can make it anew; a retired one waits for a fence submitted after the last frame that could
// draw it before its image is freed.
struct Registered {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> texels;
    // Goes from pending to ready to retired to destroyed; release_registry() takes a ready texture
    // back to pending.
    UiTextureStatus status = UiTextureStatus::pending;
    // The pass that holds the image, null while there is none. Only this pass uploads new texels
    // or frees the image.
    const InterfacePass* owner = nullptr;
    // Owned by the pass, not by this entry; the pointer also serves as the ImGui texture id.
    UiImage* image = nullptr;
    // Null until a retired texture is no longer drawn and its fence has been submitted.
    VkFence drained = VK_NULL_HANDLE;
    bool changed = false;  // new texels for a made texture
};

struct Registry {
    // Starts at 1 because register_ui_texture() returns 0 for a refusal. Handles are not reused,
    // so an old one cannot reach a newer texture.
    std::uint64_t next = 1;
    std::map<std::uint64_t, Registered> textures;
};

// Never destroyed: a renderer held by a static is shut down after the other statics are gone,
// and its shutdown still walks the registry.
Registry& registry() {
    static Registry* const r = new Registry;
    return *r;
}

// The pass gives up ownership first, and the local pointer keeps the image alive until its texture
// is destroyed. An image the pass does not hold is ignored.
void remove_image(InterfacePass& gui, TextureImages& images, UiImage* image) {
    if (const std::unique_ptr<UiImage> removed = gui.remove_image(image))
        images.destroy(removed->texture);
}

// Commands with a callback are passed over, as they draw no triangles of their own.
bool drawn_in(const ImDrawData* data, const void* image) {
    if (data == nullptr) return false;
    for (int n = 0; n < data->CmdListsCount; ++n)
        for (const ImDrawCmd& command : data->CmdLists[n]->CmdBuffer)
            if (command.UserCallback == nullptr && command.TextureId == image) return true;
    return false;
}

// Makes the pending textures, and moves retired ones on: out of the binding set once this pass
// does not draw them (with a fence behind everything submitted so far), freed once it signals.
void update_registry(InterfacePass& gui, TextureImages& images, const DeviceContext& core,
                     const ImDrawData* data) {
    for (auto& [handle, t] : registry().textures) {
        if (t.status == UiTextureStatus::pending) {
            auto image = std::make_unique<UiImage>();
            image->texture = images.create(t.width, t.height, t.texels.data());
            // A texture without a descriptor set cannot be bound. What was made of it is freed and
            // the entry stays pending, so the next pass tries again.
            if (image->texture.set == VK_NULL_HANDLE) {
                images.destroy(image->texture);
                continue;
            }
            image->width = t.width;
            image->height = t.height;
            // Four objects are counted for a made texture and one more for its fence; the -5 below
            // and the -4 and -1 in release_registry() must stay in step with this.
            gui.count_texture_objects(4);
            t.image = gui.add_image(std::move(image));
            t.owner = &gui;
            t.status = UiTextureStatus::ready;
            // An update that came while the texture was pending is already in the texels just
            // used, so no second upload is needed.
            t.changed = false;
        } else if (t.status == UiTextureStatus::ready && t.changed && t.owner == &gui) {
            images.upload(t.image->texture.image, t.width, t.height, t.texels.data());
            t.changed = false;
        } else if (t.status == UiTextureStatus::retired && t.owner == &gui) {
            if (t.drained == VK_NULL_HANDLE) {
                // Still drawn by this pass, whose commands are not submitted yet: a fence
                // submitted now would not cover them. The next pass looks again.
                if (drawn_in(data, t.image)) continue;
                auto info = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
                if (vkCreateFence(core.device(), &info, nullptr, &t.drained) != VK_SUCCESS)
                    continue;
                gui.count_texture_objects(1);
                // An empty submit signals its fence only when all work submitted to the queue
                // before it is done, which includes the earlier frames that drew this image.
                if (vkQueueSubmit(core.queue(), 0, nullptr, t.drained) != VK_SUCCESS) {
                    vkDestroyFence(core.device(), t.drained, nullptr);
                    gui.count_texture_objects(-1);
                    t.drained = VK_NULL_HANDLE;
                    continue;
                }
            }
            // Polled, not waited for, so a busy GPU only puts the freeing off to a later pass.
            if (vkGetFenceStatus(core.device(), t.drained) != VK_SUCCESS) continue;
            vkDestroyFence(core.device(), t.drained, nullptr);
            gui.count_texture_objects(-5);
            t.drained = VK_NULL_HANDLE;
            remove_image(gui, images, t.image);
            t.image = nullptr;
            t.owner = nullptr;
            t.status = UiTextureStatus::destroyed;
        }
    }
    // Erased after the loop, because erasing the current entry inside it would invalidate the
    // iterator in use.
    std::erase_if(registry().textures, [](const auto& entry) {
        return entry.second.status == UiTextureStatus::destroyed;
    });
}

// The renderer's images go (the device is idle): textures in use wait to be made again.
void release_registry(InterfacePass& gui, VkDevice device) {
    for (auto& [handle, t] : registry().textures) {
        // Entries of another pass, and those not made yet, are left alone.
        if (t.owner != &gui) continue;
        if (t.drained != VK_NULL_HANDLE) {
            vkDestroyFence(device, t.drained, nullptr);
            gui.count_texture_objects(-1);
        }
        if (t.image != nullptr) gui.count_texture_objects(-4);
        t.drained = VK_NULL_HANDLE;
        t.owner = nullptr;
        t.image = nullptr;
        // The texels were kept, so the next pass to run update_registry() can make the texture
        // again under the same handle. A retired one has nothing left to wait for and is dropped.
        if (t.status == UiTextureStatus::ready) t.status = UiTextureStatus::pending;
        if (t.status == UiTextureStatus::retired) t.status = UiTextureStatus::destroyed;
    }
    std::erase_if(registry().textures, [](const auto& entry) {
        return entry.second.status == UiTextureStatus::destroyed;
    });
}

// ImGui calls this as a plain function without a pass argument, which is why the pass is reached
// through `drawing`. The callback data is the texture id that prepare_images() stored, already
// checked to be one of our images.
void bind_image_command(const ImDrawList*, const ImDrawCmd* command) {
    if (drawing == nullptr) return;
    drawing->bind_image(*static_cast<const Impl::UiImage*>(command->UserCallbackData));
}

}  // namespace

// On failure the layout may already exist; destroy_image_pipeline() frees whatever was made.
bool InterfacePass::create_image_pipeline(VkDevice device, VkDescriptorSetLayout texture_layout,
                                          VkPipelineCache cache, std::string& error) {
    // Sixteen bytes for the vertex stage: the two scales and two offsets that bind_image() pushes.
    // The range must match what is pushed there.
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, 4 * sizeof(float)};
    auto layout =
        vk_struct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layout.setLayoutCount = 1;
    layout.pSetLayouts = &texture_layout;
    layout.pushConstantRangeCount = 1;
    layout.pPushConstantRanges = &push;
    if (!vk_check(vkCreatePipelineLayout(device, &layout, nullptr, &image_layout_),
                  "vkCreatePipelineLayout", error))
        return false;

    VkShaderModule vs = VK_NULL_HANDLE;
    VkShaderModule fs = VK_NULL_HANDLE;
    create_shader(device, image_vertex_spirv, sizeof image_vertex_spirv, vs, error);
    create_shader(device, image_fragment_spirv, sizeof image_fragment_spirv, fs, error);
    // Success is judged by the handles. Either module may have been made without the other, so
    // each is destroyed on its own.
    if (vs == VK_NULL_HANDLE || fs == VK_NULL_HANDLE) {
        if (vs) vkDestroyShaderModule(device, vs, nullptr);
        if (fs) vkDestroyShaderModule(device, fs, nullptr);
        return false;
    }

    VkVertexInputBindingDescription binding{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
    // Offsets are taken from ImDrawVert itself, so they follow ImGui's vertex layout; the vertex
    // buffer is the one the back end has bound.
    const VkVertexInputAttributeDescription attributes[3] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, pos))},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, uv))},
        {2, 0, VK_FORMAT_R8G8B8A8_UNORM, static_cast<std::uint32_t>(offsetof(ImDrawVert, col))},
    };
    auto input = vk_struct<VkPipelineVertexInputStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = 3;
    input.pVertexAttributeDescriptions = attributes;
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    // Alpha uses ONE for the source, so that it builds up as coverage: 0.5 drawn over an opaque
    // 1.0 stays 1.0, where SRC_ALPHA would give 0.25 + 0.5 = 0.75 and thin out the target.
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                           VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    auto depth = vk_struct<VkPipelineDepthStencilStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    // Viewport and scissor come from the command buffer, so the back end's own settings, with its
    // clip rectangle for each command, hold for our pipeline too, and a resize needs no new
    // pipeline.
    const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};

    PipelineParts parts;
    parts.vertex = vs;
    parts.fragment = fs;
    parts.input = &input;
    parts.depth = &depth;
    parts.blend = &blend;
    parts.dynamic_states = dynamic_states;
    parts.dynamic_state_count = 2;
    parts.layout = image_layout_;
    parts.pass = pass_;
    const bool made = vk_check(create_graphics_pipeline(device, cache, parts, image_pipeline_),
                               "vkCreateGraphicsPipelines", error);
    // A pipeline does not need its shader modules once it is created, so they go whether or not
    // creation succeeded.
    vkDestroyShaderModule(device, vs, nullptr);
    vkDestroyShaderModule(device, fs, nullptr);
    return made;
}

void InterfacePass::destroy_image_pipeline(VkDevice device) {
    if (image_pipeline_) vkDestroyPipeline(device, image_pipeline_, nullptr);
    if (image_layout_) vkDestroyPipelineLayout(device, image_layout_, nullptr);
    // Cleared so that a second call destroys nothing twice.
    image_pipeline_ = VK_NULL_HANDLE;
    image_layout_ = VK_NULL_HANDLE;
}

// Replaces the back end's pipeline, descriptor set and push constants, but leaves its vertex and
// index buffers bound for the draw that follows.
void InterfacePass::bind_image(const UiImage& image) const {
    if (image_commands_ == VK_NULL_HANDLE || image_draw_ == nullptr) return;
    VkCommandBuffer cmd = image_commands_;
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, image_pipeline_);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, image_layout_, 0, 1,
                            &image.texture.set, 0, nullptr);
    const ImDrawData* data = image_draw_;
    // Two scales, then two offsets, taking ImGui coordinates to Vulkan's -1 to 1 range. For a 960
    // × 544 display at position 0,0 the x scale is 2/960 and the offset -1, so x = 0 gives -1, 480
    // gives 0 and 960 gives 1. A display position other than 0 is subtracted through the offset.
    float push[4];
    push[0] = 2.0f / data->DisplaySize.x;
    push[1] = 2.0f / data->DisplaySize.y;
    push[2] = -1.0f - data->DisplayPos.x * push[0];
    push[3] = -1.0f - data->DisplayPos.y * push[1];
    vkCmdPushConstants(cmd, image_layout_, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, push);
}

// The device must be idle. The registry goes first, as its entries point at images that
// release_images() then frees; the pipeline goes last.
void InterfacePass::destroy_image_path(TextureImages& images, VkDevice device) {
    release_registry(*this, device);
    release_images([&](UiImage& image) { images.destroy(image.texture); });
    destroy_image_pipeline(device);
}

void InterfacePass::prepare_images(TextureImages& images, const DeviceContext& core,
                                   ImDrawData* data, VkCommandBuffer cmd) {
    drawing = this;
    begin_images(cmd, data);
    // Comes before the early return, since it may make the very first image, and before the lists
    // are rewritten, so that retired textures are judged by this pass's draws.
    update_registry(*this, images, core, data);
    if (!has_images() || data == nullptr) return;
    const auto ours = [&](ImTextureID id) { return holds_image(id); };
    for (int n = 0; n < data->CmdListsCount; ++n) {
        ImDrawList* list = data->CmdLists[n];
        // Lists without any of our images keep their command buffer untouched.
        bool any = false;
        for (const ImDrawCmd& command : list->CmdBuffer)
            any = any || (command.UserCallback == nullptr && ours(command.TextureId));
        if (!any) continue;
        ImVector<ImDrawCmd> commands;
        // Each image adds two commands, so the 8 spare places cover four images before the vector
        // has to grow. For example, text, image, text becomes text, bind, image, reset, text.
        commands.reserve(list->CmdBuffer.Size + 8);
        for (const ImDrawCmd& command : list->CmdBuffer) {
            if (command.UserCallback != nullptr || !ours(command.TextureId)) {
                commands.push_back(command);
                continue;
            }
            // Copied from the draw so that the clip rectangle and offsets stay valid; with no
            // elements and a callback set, it draws nothing itself.
            ImDrawCmd bind = command;
            bind.ElemCount = 0;
            bind.UserCallback = bind_image_command;
            bind.UserCallbackData = command.TextureId;
            commands.push_back(bind);
            // The draw itself stays as it was, and the back end issues it with our pipeline and
            // image bound.
            commands.push_back(command);
            ImDrawCmd reset = command;
            reset.ElemCount = 0;
            // This is a marker value that the back end recognises, not a function to call. On it
            // the back end binds its own pipeline and buffers again; without it, the text after an
            // image would be drawn with our pipeline.
            reset.UserCallback = ImDrawCallback_ResetRenderState;
            reset.UserCallbackData = nullptr;
            commands.push_back(reset);
        }
        list->CmdBuffer.swap(commands);
    }
}

// The pass owns the image; the returned pointer is its id for ImGui and for update_ui_image().
// Null when the pass is not ready, a side is 0 or the texture cannot be made.
void* VulkanRenderer::create_ui_image(std::uint32_t width, std::uint32_t height) {
    if (!impl_ || !impl_->gui.ready() || !impl_->gui.has_image_pipeline() || width == 0 ||
        height == 0)
        return nullptr;
    auto image = std::make_unique<Impl::UiImage>();
    // Zero texels make the image fully transparent until its first update.
    const std::vector<std::uint32_t> clear(static_cast<std::size_t>(width) * height, 0);
    image->texture = impl_->tex_images.create(width, height, clear.data());
    if (image->texture.set == VK_NULL_HANDLE) {
        impl_->tex_images.destroy(image->texture);
        return nullptr;
    }
    image->width = width;
    image->height = height;
    return impl_->gui.add_image(std::move(image));
}

// The id is looked up before use, so an unknown one does nothing. `texels` must hold width ×
// height values of the image as it was created.
void VulkanRenderer::update_ui_image(void* id, const std::uint32_t* texels) {
    if (!impl_ || id == nullptr || texels == nullptr) return;
    if (const UiImage* image = impl_->gui.find_image(id))
        impl_->tex_images.upload(image->texture.image, image->width, image->height, texels);
}

// Needs no renderer: the entry waits as pending until a pass makes its image. A count of texels
// that does not match the size exactly is refused with 0, as the upload reads width × height of
// them.
std::uint64_t register_ui_texture(std::uint32_t width, std::uint32_t height,
                                  std::vector<std::uint32_t> texels) {
    if (width == 0 || height == 0 || texels.size() != std::size_t{width} * height) return 0;
    Registry& r = registry();
    const std::uint64_t handle = r.next++;
    Registered& t = r.textures[handle];
    t.width = width;
    t.height = height;
    t.texels = std::move(texels);
    return handle;
}

// Ask again for each frame rather than keeping the pointer: it is null until the texture is made
// and once it is retired, and a renderer set up again gives the same handle a new image.
void* ui_texture_id(std::uint64_t handle) {
    const auto found = registry().textures.find(handle);
    if (found == registry().textures.end() || found->second.status != UiTextureStatus::ready)
        return nullptr;
    return found->second.image;
}

// The size cannot change, so a vector of another length is ignored. Only the newest texels are
// kept: of several updates between two passes, the last one is uploaded.
void update_ui_texture(std::uint64_t handle, std::vector<std::uint32_t> texels) {
    const auto found = registry().textures.find(handle);
    if (found == registry().textures.end()) return;
    Registered& t = found->second;
    if (t.status == UiTextureStatus::retired || texels.size() != t.texels.size()) return;
    t.texels = std::move(texels);
    t.changed = true;
}

void retire_ui_texture(std::uint64_t handle) {
    const auto found = registry().textures.find(handle);
    if (found == registry().textures.end()) return;
    Registered& t = found->second;
    // A pending texture has no image that a frame could be using, so its entry can go at once. A
    // ready one must wait for update_registry(), and retiring it twice changes nothing.
    if (t.status == UiTextureStatus::pending)
        registry().textures.erase(found);
    else if (t.status == UiTextureStatus::ready)
        t.status = UiTextureStatus::retired;
}

// Entries are erased once destroyed, so a handle that is gone and one that was never given out
// both read as destroyed.
UiTextureStatus ui_texture_status(std::uint64_t handle) {
    const auto found = registry().textures.find(handle);
    return found == registry().textures.end() ? UiTextureStatus::destroyed : found->second.status;
}

}  // namespace varnel::gpu
