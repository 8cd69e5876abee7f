#include "probe/overlay_vulkan.hpp"

#include <time.h>
#include <vulkan/vk_layer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "probe/overlay_hud.hpp"
#include "probe/overlay_font.hpp"
#include "probe/overlay_panel.hpp"
#include "probe/probe_options.hpp"
#include "overlay_frag.spv.h"
#include "overlay_vert.spv.h"

// Vulkan structures are written `{sType}` and filled by name: the members left
// out are meant to be zero.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velmora::probe {
namespace {

std::uint64_t now_ns() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

// ---------------------------------------------------------------------------
// Device functions the overlay calls, taken from the next layer down.

#define OVERLAY_DEVICE_FUNCTIONS(X)                                                                                    \
    X(GetDeviceQueue)                                                                                                  \
    X(GetDeviceQueue2) X(CreateSwapchainKHR) X(DestroySwapchainKHR) X(GetSwapchainImagesKHR) X(CreateImageView)        \
        X(DestroyImageView) X(CreateFramebuffer) X(DestroyFramebuffer) X(CreateRenderPass) X(DestroyRenderPass)        \
            X(CreateShaderModule) X(DestroyShaderModule) X(CreatePipelineLayout) X(DestroyPipelineLayout) X(           \
                CreateGraphicsPipelines) X(DestroyPipeline) X(CreateDescriptorSetLayout) X(DestroyDescriptorSetLayout) \
                X(CreateDescriptorPool) X(DestroyDescriptorPool) X(AllocateDescriptorSets) X(UpdateDescriptorSets)     \
                    X(CreateSampler) X(DestroySampler) X(CreateImage) X(DestroyImage) X(GetImageMemoryRequirements)    \
                        X(BindImageMemory) X(CreateBuffer) X(DestroyBuffer) X(GetBufferMemoryRequirements)             \
                            X(BindBufferMemory) X(AllocateMemory) X(FreeMemory) X(MapMemory) X(CreateCommandPool)      \
                                X(DestroyCommandPool) X(AllocateCommandBuffers) X(FreeCommandBuffers)                  \
                                    X(BeginCommandBuffer) X(EndCommandBuffer) X(ResetCommandBuffer)                    \
                                        X(CmdBeginRenderPass) X(CmdEndRenderPass) X(CmdBindPipeline)                   \
                                            X(CmdBindDescriptorSets) X(CmdBindVertexBuffers) X(CmdPushConstants)       \
                                                X(CmdSetViewport) X(CmdSetScissor) X(CmdDraw) X(CmdPipelineBarrier)    \
                                                    X(CmdCopyBufferToImage) X(CreateFence) X(DestroyFence)             \
                                                        X(WaitForFences) X(ResetFences) X(CreateSemaphore)             \
                                                            X(DestroySemaphore) X(QueueSubmit) X(DeviceWaitIdle)

struct DeviceFunctions {
#define OVERLAY_DECLARE(name) PFN_vk##name name = nullptr;
    OVERLAY_DEVICE_FUNCTIONS(OVERLAY_DECLARE)
#undef OVERLAY_DECLARE
};

struct PushConstants {
    float origin[2];  // panel corner, image pixels
    float extent[2];  // image size, pixels
    float scale;      // image pixels per font pixel
    std::uint32_t linear;
};

// One swapchain image: its view and framebuffer, and the submission the
// overlay makes when the image is presented first in a present call.
struct ImageSlot {
    VkImageView view = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    std::uint32_t cmd_family = UINT32_MAX;
    VkFence fence = VK_NULL_HANDLE;         // signalled: the submission is done (created signalled)
    VkSemaphore rendered = VK_NULL_HANDLE;  // the present waits on it
    OverlayVertex* vertices = nullptr;      // this slot's part of the mapped vertex buffer
    VkDeviceSize vertex_offset = 0;         // bytes into the vertex buffer
};

struct Device;

struct Swapchain {
    Device* device = nullptr;
    VkSwapchainKHR handle = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent{};
    bool linear = false;  // the image stores linear values
    bool off = false;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkBuffer vertex_buffer = VK_NULL_HANDLE;
    VkDeviceMemory vertex_memory = VK_NULL_HANDLE;
    std::vector<ImageSlot> images;
};

struct Device {
    VkDevice handle = VK_NULL_HANDLE;
    DeviceFunctions f;
    PFN_vkSetDeviceLoaderData set_loader_data = nullptr;
    std::vector<VkQueueFamilyProperties> families;
    VkPhysicalDeviceMemoryProperties memory{};
    bool off = false;  // the device-wide objects failed: no overlay on this device
    std::unordered_map<VkQueue, std::uint32_t> queue_family;
    // Its swapchains: a non-dispatchable handle is unique only within its
    // device, so two devices may hand out the same value.
    std::unordered_map<VkSwapchainKHR, std::unique_ptr<Swapchain>> swapchains;
    std::vector<VkCommandPool> pools;  // per queue family, made on first use
    // Objects shared by the device's swapchains, made with its first one.
    bool shared_ready = false;
    bool font_uploaded = false;
    VkShaderModule vertex_shader = VK_NULL_HANDLE, fragment_shader = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    VkDescriptorSet descriptor_set = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkImage font = VK_NULL_HANDLE;
    VkDeviceMemory font_memory = VK_NULL_HANDLE;
    VkImageView font_view = VK_NULL_HANDLE;
    VkBuffer staging = VK_NULL_HANDLE;
    VkDeviceMemory staging_memory = VK_NULL_HANDLE;
    // What the panel shows; refreshed on each present, drawn from a fixed buffer.
    FrameStats stats;
    Panel panel;
    HudSnapshot hud;
};

// Created on first use and never destroyed, like the layer's own tables.
std::mutex& overlay_lock() {
    static auto* m = new std::mutex;
    return *m;
}
std::unordered_map<void*, std::unique_ptr<Device>>& devices() {
    static auto* t = new std::unordered_map<void*, std::unique_ptr<Device>>;
    return *t;
}

void* dispatch_key(const void* handle) { return *static_cast<void* const*>(handle); }

Device* find_device(const void* dispatchable) {
    auto it = devices().find(dispatch_key(dispatchable));
    return it == devices().end() ? nullptr : it->second.get();
}

// A failed step: the message names it and the Vulkan result.
struct Failure {
    const char* what;
    VkResult result;
};

void say_off(const char* scope, const Failure& f) {
    std::fprintf(stderr, "velmora: overlay off for this %s: %s failed (VkResult %d)\n", scope, f.what,
                 static_cast<int>(f.result));
}

#define OVERLAY_TRY(call, what)                                      \
    do {                                                             \
        VkResult overlay_r = (call);                                 \
        if (overlay_r != VK_SUCCESS) throw Failure{what, overlay_r}; \
    } while (0)

std::uint32_t memory_type(const Device& d, std::uint32_t allowed, VkMemoryPropertyFlags want) {
    for (std::uint32_t i = 0; i < d.memory.memoryTypeCount; ++i)
        if ((allowed & (1u << i)) && (d.memory.memoryTypes[i].propertyFlags & want) == want) return i;
    throw Failure{"finding a memory type", VK_ERROR_FEATURE_NOT_PRESENT};
}

VkDeviceMemory allocate(Device& d, VkMemoryRequirements req, VkMemoryPropertyFlags want) {
    VkMemoryAllocateInfo a{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    a.allocationSize = req.size;
    try {
        a.memoryTypeIndex = memory_type(d, req.memoryTypeBits, want);
    } catch (const Failure&) {
        if (!(want & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) throw;
        a.memoryTypeIndex = memory_type(d, req.memoryTypeBits, 0);
    }
    VkDeviceMemory m = VK_NULL_HANDLE;
    OVERLAY_TRY(d.f.AllocateMemory(d.handle, &a, nullptr, &m), "vkAllocateMemory");
    return m;
}

// ---------------------------------------------------------------------------
// Device-wide objects: shaders, layouts, the font texture and its sampler.

void destroy_shared(Device& d) {
    VkDevice v = d.handle;
    if (d.staging) d.f.DestroyBuffer(v, d.staging, nullptr);
    if (d.staging_memory) d.f.FreeMemory(v, d.staging_memory, nullptr);
    if (d.font_view) d.f.DestroyImageView(v, d.font_view, nullptr);
    if (d.font) d.f.DestroyImage(v, d.font, nullptr);
    if (d.font_memory) d.f.FreeMemory(v, d.font_memory, nullptr);
    if (d.sampler) d.f.DestroySampler(v, d.sampler, nullptr);
    if (d.descriptor_pool) d.f.DestroyDescriptorPool(v, d.descriptor_pool, nullptr);
    if (d.pipeline_layout) d.f.DestroyPipelineLayout(v, d.pipeline_layout, nullptr);
    if (d.set_layout) d.f.DestroyDescriptorSetLayout(v, d.set_layout, nullptr);
    if (d.vertex_shader) d.f.DestroyShaderModule(v, d.vertex_shader, nullptr);
    if (d.fragment_shader) d.f.DestroyShaderModule(v, d.fragment_shader, nullptr);
    for (VkCommandPool p : d.pools)
        if (p) d.f.DestroyCommandPool(v, p, nullptr);
    d.pools.assign(d.pools.size(), VK_NULL_HANDLE);
    d.staging = VK_NULL_HANDLE;
    d.staging_memory = d.font_memory = VK_NULL_HANDLE;
    d.font_view = VK_NULL_HANDLE;
    d.font = VK_NULL_HANDLE;
    d.sampler = VK_NULL_HANDLE;
    d.descriptor_pool = VK_NULL_HANDLE;
    d.pipeline_layout = VK_NULL_HANDLE;
    d.set_layout = VK_NULL_HANDLE;
    d.vertex_shader = d.fragment_shader = VK_NULL_HANDLE;
    d.shared_ready = false;
    d.font_uploaded = false;
}

void make_shared(Device& d) {
    VkDevice v = d.handle;
    VkShaderModuleCreateInfo sm{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    sm.codeSize = sizeof overlay_vert;
    sm.pCode = overlay_vert;
    OVERLAY_TRY(d.f.CreateShaderModule(v, &sm, nullptr, &d.vertex_shader), "vkCreateShaderModule");
    sm.codeSize = sizeof overlay_frag;
    sm.pCode = overlay_frag;
    OVERLAY_TRY(d.f.CreateShaderModule(v, &sm, nullptr, &d.fragment_shader), "vkCreateShaderModule");

    VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    si.magFilter = si.minFilter = VK_FILTER_NEAREST;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.maxLod = 0;
    OVERLAY_TRY(d.f.CreateSampler(v, &si, nullptr, &d.sampler), "vkCreateSampler");

    VkDescriptorSetLayoutBinding b{};
    b.binding = 0;
    b.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    b.descriptorCount = 1;
    b.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    b.pImmutableSamplers = &d.sampler;
    VkDescriptorSetLayoutCreateInfo dl{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    dl.bindingCount = 1;
    dl.pBindings = &b;
    OVERLAY_TRY(d.f.CreateDescriptorSetLayout(v, &dl, nullptr, &d.set_layout), "vkCreateDescriptorSetLayout");

    VkPushConstantRange pr{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(PushConstants)};
    VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pl.setLayoutCount = 1;
    pl.pSetLayouts = &d.set_layout;
    pl.pushConstantRangeCount = 1;
    pl.pPushConstantRanges = &pr;
    OVERLAY_TRY(d.f.CreatePipelineLayout(v, &pl, nullptr, &d.pipeline_layout), "vkCreatePipelineLayout");

    VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
    VkDescriptorPoolCreateInfo dp{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    dp.maxSets = 1;
    dp.poolSizeCount = 1;
    dp.pPoolSizes = &ps;
    OVERLAY_TRY(d.f.CreateDescriptorPool(v, &dp, nullptr, &d.descriptor_pool), "vkCreateDescriptorPool");
    VkDescriptorSetAllocateInfo da{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    da.descriptorPool = d.descriptor_pool;
    da.descriptorSetCount = 1;
    da.pSetLayouts = &d.set_layout;
    OVERLAY_TRY(d.f.AllocateDescriptorSets(v, &da, &d.descriptor_set), "vkAllocateDescriptorSets");

    // The font: a device image filled once from a host buffer by the first
    // command buffer the overlay records.
    std::vector<std::uint32_t> graphics;
    for (std::uint32_t i = 0; i < d.families.size(); ++i)
        if (d.families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) graphics.push_back(i);
    VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = VK_FORMAT_R8_UNORM;
    ii.extent = {FONT_ATLAS_W, FONT_ATLAS_H, 1};
    ii.mipLevels = ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // Any graphics queue may present, so the font belongs to all of them.
    ii.sharingMode = graphics.size() > 1 ? VK_SHARING_MODE_CONCURRENT : VK_SHARING_MODE_EXCLUSIVE;
    ii.queueFamilyIndexCount = graphics.size() > 1 ? static_cast<std::uint32_t>(graphics.size()) : 0;
    ii.pQueueFamilyIndices = graphics.size() > 1 ? graphics.data() : nullptr;
    ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    OVERLAY_TRY(d.f.CreateImage(v, &ii, nullptr, &d.font), "vkCreateImage");
    VkMemoryRequirements req;
    d.f.GetImageMemoryRequirements(v, d.font, &req);
    d.font_memory = allocate(d, req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    OVERLAY_TRY(d.f.BindImageMemory(v, d.font, d.font_memory, 0), "vkBindImageMemory");
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = d.font;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = VK_FORMAT_R8_UNORM;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    OVERLAY_TRY(d.f.CreateImageView(v, &vi, nullptr, &d.font_view), "vkCreateImageView");

    VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = FONT_ATLAS_W * FONT_ATLAS_H;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    OVERLAY_TRY(d.f.CreateBuffer(v, &bi, nullptr, &d.staging), "vkCreateBuffer");
    d.f.GetBufferMemoryRequirements(v, d.staging, &req);
    d.staging_memory = allocate(d, req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    OVERLAY_TRY(d.f.BindBufferMemory(v, d.staging, d.staging_memory, 0), "vkBindBufferMemory");
    void* mapped = nullptr;
    OVERLAY_TRY(d.f.MapMemory(v, d.staging_memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
    build_font_atlas(static_cast<std::uint8_t*>(mapped));  // stays mapped until the memory is freed

    VkDescriptorImageInfo di{d.sampler, d.font_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = d.descriptor_set;
    w.dstBinding = 0;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &di;
    d.f.UpdateDescriptorSets(v, 1, &w, 0, nullptr);
    d.shared_ready = true;
}

VkCommandPool pool_for(Device& d, std::uint32_t family) {
    if (family >= d.pools.size()) throw Failure{"finding the queue family", VK_ERROR_UNKNOWN};
    if (!d.pools[family]) {
        VkCommandPoolCreateInfo ci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        ci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        ci.queueFamilyIndex = family;
        OVERLAY_TRY(d.f.CreateCommandPool(d.handle, &ci, nullptr, &d.pools[family]), "vkCreateCommandPool");
    }
    return d.pools[family];
}

// ---------------------------------------------------------------------------
// Per swapchain: render pass, pipeline, and one slot per image.

bool linear_format(VkFormat f, bool& known) {
    known = true;
    switch (f) {
        case VK_FORMAT_B8G8R8A8_UNORM:
        case VK_FORMAT_R8G8B8A8_UNORM:
        case VK_FORMAT_A8B8G8R8_UNORM_PACK32:
        case VK_FORMAT_A2B10G10R10_UNORM_PACK32:
        case VK_FORMAT_A2R10G10B10_UNORM_PACK32:
            return false;
        case VK_FORMAT_B8G8R8A8_SRGB:
        case VK_FORMAT_R8G8B8A8_SRGB:
        case VK_FORMAT_A8B8G8R8_SRGB_PACK32:
        case VK_FORMAT_R16G16B16A16_SFLOAT:
            return true;
        default:
            known = false;
            return false;
    }
}

// Waits for every submission the overlay made on `d` (its slots may draw into
// any of the device's swapchains).
void wait_all_slots(Device& d) {
    for (auto& [h, s] : d.swapchains) {
        for (ImageSlot& slot : s->images)
            if (slot.fence) d.f.WaitForFences(d.handle, 1, &slot.fence, VK_TRUE, 2'000'000'000ull);
    }
}

void destroy_swapchain_objects(Swapchain& s) {
    Device& d = *s.device;
    VkDevice v = d.handle;
    for (ImageSlot& slot : s.images) {
        if (slot.cmd) d.f.FreeCommandBuffers(v, d.pools[slot.cmd_family], 1, &slot.cmd);
        if (slot.fence) d.f.DestroyFence(v, slot.fence, nullptr);
        if (slot.rendered) d.f.DestroySemaphore(v, slot.rendered, nullptr);
        if (slot.framebuffer) d.f.DestroyFramebuffer(v, slot.framebuffer, nullptr);
        if (slot.view) d.f.DestroyImageView(v, slot.view, nullptr);
    }
    s.images.clear();
    if (s.vertex_buffer) d.f.DestroyBuffer(v, s.vertex_buffer, nullptr);
    if (s.vertex_memory) d.f.FreeMemory(v, s.vertex_memory, nullptr);
    if (s.pipeline) d.f.DestroyPipeline(v, s.pipeline, nullptr);
    if (s.render_pass) d.f.DestroyRenderPass(v, s.render_pass, nullptr);
    s.vertex_buffer = VK_NULL_HANDLE;
    s.vertex_memory = VK_NULL_HANDLE;
    s.pipeline = VK_NULL_HANDLE;
    s.render_pass = VK_NULL_HANDLE;
}

void make_pipeline(Device& d, Swapchain& s) {
    VkAttachmentDescription a{};
    a.format = s.format;
    a.samples = VK_SAMPLE_COUNT_1_BIT;
    a.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;  // draw over the game's image
    a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    a.initialLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    a.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &ref;
    VkSubpassDependency deps[2] = {};
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    deps[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;  // the semaphore wait's stage
    deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].srcAccessMask = 0;
    deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].srcSubpass = 0;
    deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].dstStageMask = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].dstAccessMask = 0;
    VkRenderPassCreateInfo rp{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    rp.attachmentCount = 1;
    rp.pAttachments = &a;
    rp.subpassCount = 1;
    rp.pSubpasses = &sub;
    rp.dependencyCount = 2;
    rp.pDependencies = deps;
    OVERLAY_TRY(d.f.CreateRenderPass(d.handle, &rp, nullptr, &s.render_pass), "vkCreateRenderPass");

    VkPipelineShaderStageCreateInfo st[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                             {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    st[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    st[0].module = d.vertex_shader;
    st[0].pName = "main";
    st[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    st[1].module = d.fragment_shader;
    st[1].pName = "main";
    VkVertexInputBindingDescription vb{0, sizeof(OverlayVertex), VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription at[3] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(OverlayVertex, x)},
                                               {1, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(OverlayVertex, u)},
                                               {2, 0, VK_FORMAT_R8G8B8A8_UNORM, offsetof(OverlayVertex, rgba)}};
    VkPipelineVertexInputStateCreateInfo vin{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vin.vertexBindingDescriptionCount = 1;
    vin.pVertexBindingDescriptions = &vb;
    vin.vertexAttributeDescriptionCount = 3;
    vin.pVertexAttributeDescriptions = at;
    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    vp.viewportCount = vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    // The game's alpha stays as it was: a compositor may use it.
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT;
    VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = 1;
    cb.pAttachments = &blend;
    VkDynamicState dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    ds.dynamicStateCount = 2;
    ds.pDynamicStates = dyn;
    VkGraphicsPipelineCreateInfo gp{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    gp.stageCount = 2;
    gp.pStages = st;
    gp.pVertexInputState = &vin;
    gp.pInputAssemblyState = &ia;
    gp.pViewportState = &vp;
    gp.pRasterizationState = &rs;
    gp.pMultisampleState = &ms;
    gp.pColorBlendState = &cb;
    gp.pDynamicState = &ds;
    gp.layout = d.pipeline_layout;
    gp.renderPass = s.render_pass;
    OVERLAY_TRY(d.f.CreateGraphicsPipelines(d.handle, VK_NULL_HANDLE, 1, &gp, nullptr, &s.pipeline),
                "vkCreateGraphicsPipelines");
}

void make_swapchain_objects(Device& d, Swapchain& s) {
    VkDevice v = d.handle;
    if (!d.shared_ready) make_shared(d);
    make_pipeline(d, s);
    std::uint32_t count = 0;
    OVERLAY_TRY(d.f.GetSwapchainImagesKHR(v, s.handle, &count, nullptr), "vkGetSwapchainImagesKHR");
    std::vector<VkImage> images(count);
    OVERLAY_TRY(d.f.GetSwapchainImagesKHR(v, s.handle, &count, images.data()), "vkGetSwapchainImagesKHR");
    s.images.resize(count);

    const VkDeviceSize slot_bytes = sizeof(OverlayVertex) * PANEL_MAX_VERTICES;
    VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = slot_bytes * count;
    bi.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    OVERLAY_TRY(d.f.CreateBuffer(v, &bi, nullptr, &s.vertex_buffer), "vkCreateBuffer");
    VkMemoryRequirements req;
    d.f.GetBufferMemoryRequirements(v, s.vertex_buffer, &req);
    s.vertex_memory = allocate(d, req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    OVERLAY_TRY(d.f.BindBufferMemory(v, s.vertex_buffer, s.vertex_memory, 0), "vkBindBufferMemory");
    void* mapped = nullptr;
    OVERLAY_TRY(d.f.MapMemory(v, s.vertex_memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");

    for (std::uint32_t i = 0; i < count; ++i) {
        ImageSlot& slot = s.images[i];
        slot.vertex_offset = slot_bytes * i;
        slot.vertices = reinterpret_cast<OverlayVertex*>(static_cast<char*>(mapped) + slot.vertex_offset);
        VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vi.image = images[i];
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = s.format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        OVERLAY_TRY(d.f.CreateImageView(v, &vi, nullptr, &slot.view), "vkCreateImageView");
        VkFramebufferCreateInfo fi{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
        fi.renderPass = s.render_pass;
        fi.attachmentCount = 1;
        fi.pAttachments = &slot.view;
        fi.width = s.extent.width;
        fi.height = s.extent.height;
        fi.layers = 1;
        OVERLAY_TRY(d.f.CreateFramebuffer(v, &fi, nullptr, &slot.framebuffer), "vkCreateFramebuffer");
        VkFenceCreateInfo fc{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        fc.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        OVERLAY_TRY(d.f.CreateFence(v, &fc, nullptr, &slot.fence), "vkCreateFence");
        VkSemaphoreCreateInfo sc{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        OVERLAY_TRY(d.f.CreateSemaphore(v, &sc, nullptr, &slot.rendered), "vkCreateSemaphore");
    }
}

// The slot's command buffer, from the pool of the family it is submitted on.
void ensure_command_buffer(Device& d, ImageSlot& slot, std::uint32_t family) {
    if (slot.cmd && slot.cmd_family == family) return;
    if (slot.cmd) {
        d.f.FreeCommandBuffers(d.handle, d.pools[slot.cmd_family], 1, &slot.cmd);
        slot.cmd = VK_NULL_HANDLE;
    }
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = pool_for(d, family);
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    OVERLAY_TRY(d.f.AllocateCommandBuffers(d.handle, &ai, &slot.cmd), "vkAllocateCommandBuffers");
    slot.cmd_family = family;
    // A command buffer is dispatchable: the loader's table goes in first.
    VkResult r = d.set_loader_data(d.handle, slot.cmd);
    if (r != VK_SUCCESS) {
        d.f.FreeCommandBuffers(d.handle, d.pools[family], 1, &slot.cmd);
        slot.cmd = VK_NULL_HANDLE;
        throw Failure{"vkSetDeviceLoaderData", r};
    }
}

void record_font_upload(Device& d, VkCommandBuffer cmd) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = d.font;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.srcAccessMask = 0;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    d.f.CmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &b);
    VkBufferImageCopy c{};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageExtent = {FONT_ATLAS_W, FONT_ATLAS_H, 1};
    d.f.CmdCopyBufferToImage(cmd, d.staging, d.font, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    d.f.CmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &b);
}

void record_panel(Device& d, Swapchain& s, VkCommandBuffer cmd, std::uint32_t image, VkBuffer vertices,
                  VkDeviceSize offset, std::uint32_t vertex_count, HudCorner corner) {
    PushConstants pc{};
    pc.scale = panel_scale(s.extent.height);
    panel_origin(corner, float(s.extent.width), float(s.extent.height), d.panel.width * pc.scale,
                 d.panel.height * pc.scale, pc.origin[0], pc.origin[1]);
    pc.extent[0] = float(s.extent.width);
    pc.extent[1] = float(s.extent.height);
    pc.linear = s.linear ? 1u : 0u;
    // Only the panel's rectangle is loaded and stored: a tiling or software
    // renderer then touches that much of the image and no more.
    const auto x0 = static_cast<std::uint32_t>(pc.origin[0]), y0 = static_cast<std::uint32_t>(pc.origin[1]);
    const auto x1 =
        std::min(s.extent.width, static_cast<std::uint32_t>(std::ceil(pc.origin[0] + d.panel.width * pc.scale)));
    const auto y1 =
        std::min(s.extent.height, static_cast<std::uint32_t>(std::ceil(pc.origin[1] + d.panel.height * pc.scale)));
    if (x1 <= x0 || y1 <= y0) return;
    const VkRect2D area{{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)}, {x1 - x0, y1 - y0}};
    VkRenderPassBeginInfo rb{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    rb.renderPass = s.render_pass;
    rb.framebuffer = s.images[image].framebuffer;
    rb.renderArea = area;
    d.f.CmdBeginRenderPass(cmd, &rb, VK_SUBPASS_CONTENTS_INLINE);
    VkViewport vp{0, 0, float(s.extent.width), float(s.extent.height), 0, 1};
    d.f.CmdSetViewport(cmd, 0, 1, &vp);
    d.f.CmdSetScissor(cmd, 0, 1, &area);
    d.f.CmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, s.pipeline);
    d.f.CmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, d.pipeline_layout, 0, 1, &d.descriptor_set, 0,
                              nullptr);
    d.f.CmdBindVertexBuffers(cmd, 0, 1, &vertices, &offset);
    d.f.CmdPushConstants(cmd, d.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof pc, &pc);
    d.f.CmdDraw(cmd, vertex_count, 1, 0, 0);
    d.f.CmdEndRenderPass(cmd);
}

// ---------------------------------------------------------------------------
// The hooks.

VKAPI_ATTR void VKAPI_CALL get_device_queue(VkDevice device, std::uint32_t family, std::uint32_t index,
                                            VkQueue* queue) {
    PFN_vkGetDeviceQueue next = nullptr;
    {
        std::lock_guard g(overlay_lock());
        if (Device* d = find_device(device)) next = d->f.GetDeviceQueue;
    }
    if (!next) return;
    next(device, family, index, queue);
    std::lock_guard g(overlay_lock());
    if (Device* d = find_device(device); d && *queue) {
        try {
            d->queue_family[*queue] = family;
        } catch (...) {
        }
    }
}

VKAPI_ATTR void VKAPI_CALL get_device_queue2(VkDevice device, const VkDeviceQueueInfo2* info, VkQueue* queue) {
    PFN_vkGetDeviceQueue2 next = nullptr;
    {
        std::lock_guard g(overlay_lock());
        if (Device* d = find_device(device)) next = d->f.GetDeviceQueue2;
    }
    if (!next) return;
    next(device, info, queue);
    std::lock_guard g(overlay_lock());
    if (Device* d = find_device(device); d && *queue) {
        try {
            d->queue_family[*queue] = info->queueFamilyIndex;
        } catch (...) {
        }
    }
}

VKAPI_ATTR VkResult VKAPI_CALL create_swapchain(VkDevice device, const VkSwapchainCreateInfoKHR* info,
                                                const VkAllocationCallbacks* alloc, VkSwapchainKHR* out) {
    PFN_vkCreateSwapchainKHR next = nullptr;
    bool draw = false;
    {
        std::lock_guard g(overlay_lock());
        if (Device* d = find_device(device)) {
            next = d->f.CreateSwapchainKHR;
            draw = !d->off;
        }
    }
    if (!next) return VK_ERROR_INITIALIZATION_FAILED;
    VkSwapchainCreateInfoKHR own = *info;
    // Every surface supports colour-attachment use; the overlay draws through it.
    if (draw) own.imageUsage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    VkResult r = next(device, &own, alloc, out);
    if (r != VK_SUCCESS || !draw) return r;
    start_hud_reader();
    std::lock_guard g(overlay_lock());
    Device* d = find_device(device);
    if (!d) return r;
    std::unique_ptr<Swapchain> s;
    try {
        s = std::make_unique<Swapchain>();
        s->device = d;
        s->handle = *out;
        s->format = info->imageFormat;
        s->extent = info->imageExtent;
        bool known = false;
        s->linear = linear_format(info->imageFormat, known);
        if (!known) {
            std::fprintf(stderr, "velmora: overlay off for this swapchain: image format %d is not drawn on\n",
                         static_cast<int>(info->imageFormat));
            s->off = true;
        } else if (info->imageExtent.width == 0 || info->imageExtent.height == 0) {
            s->off = true;  // a minimised window: nothing to draw into
        } else if (info->imageArrayLayers != 1) {
            std::fputs("velmora: overlay off for this swapchain: layered images are not drawn on\n", stderr);
            s->off = true;
        } else {
            try {
                make_swapchain_objects(*d, *s);
            } catch (const Failure& f) {
                say_off(d->shared_ready ? "swapchain" : "device", f);
                if (!d->shared_ready) {
                    destroy_shared(*d);
                    d->off = true;
                }
                destroy_swapchain_objects(*s);
                s->off = true;
            }
        }
        d->swapchains[*out] = std::move(s);
    } catch (const std::bad_alloc&) {
        if (s) destroy_swapchain_objects(*s);
        std::fputs("velmora: overlay off for this swapchain: out of memory\n", stderr);
    }
    return r;
}

VKAPI_ATTR void VKAPI_CALL destroy_swapchain(VkDevice device, VkSwapchainKHR swapchain,
                                             const VkAllocationCallbacks* alloc) {
    PFN_vkDestroySwapchainKHR next = nullptr;
    {
        std::lock_guard g(overlay_lock());
        Device* d = find_device(device);
        if (!d) return;
        next = d->f.DestroySwapchainKHR;
        auto it = d->swapchains.find(swapchain);
        if (it != d->swapchains.end()) {
            wait_all_slots(*d);
            destroy_swapchain_objects(*it->second);
            d->swapchains.erase(it);
        }
    }
    next(device, swapchain, alloc);
}

}  // namespace

void overlay_device_created(VkPhysicalDevice gpu, VkInstance instance, PFN_vkGetInstanceProcAddr next_gipa,
                            const VkDeviceCreateInfo* info, VkDevice device,
                            PFN_vkGetDeviceProcAddr next_gdpa) noexcept {
    if (!vulkan_overlay_enabled()) return;
    try {
        auto d = std::make_unique<Device>();
        d->handle = device;
        bool complete = true;
#define OVERLAY_LOAD(name)                                                     \
    d->f.name = reinterpret_cast<PFN_vk##name>(next_gdpa(device, "vk" #name)); \
    if (!d->f.name && std::strcmp(#name, "GetDeviceQueue2") != 0) complete = false;
        OVERLAY_DEVICE_FUNCTIONS(OVERLAY_LOAD)
#undef OVERLAY_LOAD
        for (auto* p = static_cast<const VkLayerDeviceCreateInfo*>(info->pNext); p;
             p = static_cast<const VkLayerDeviceCreateInfo*>(p->pNext))
            if (p->sType == VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO && p->function == VK_LOADER_DATA_CALLBACK)
                d->set_loader_data = p->u.pfnSetDeviceLoaderData;
        auto families = reinterpret_cast<PFN_vkGetPhysicalDeviceQueueFamilyProperties>(
            next_gipa(instance, "vkGetPhysicalDeviceQueueFamilyProperties"));
        auto memory = reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(
            next_gipa(instance, "vkGetPhysicalDeviceMemoryProperties"));
        if (!families || !memory || !d->set_loader_data) complete = false;
        if (complete) {
            std::uint32_t n = 0;
            families(gpu, &n, nullptr);
            d->families.resize(n);
            families(gpu, &n, d->families.data());
            d->pools.assign(n, VK_NULL_HANDLE);
            memory(gpu, &d->memory);
        } else {
            std::fputs("velmora: overlay off for this device: the driver lacks a function it needs\n", stderr);
            d->off = true;
        }
        std::lock_guard g(overlay_lock());
        devices()[dispatch_key(device)] = std::move(d);
    } catch (...) {
        std::fputs("velmora: overlay off for this device: out of memory\n", stderr);
    }
}

void overlay_device_destroying(VkDevice device) noexcept {
    std::lock_guard g(overlay_lock());
    auto it = devices().find(dispatch_key(device));
    if (it == devices().end()) return;
    Device& d = *it->second;
    if (!d.off || d.shared_ready) {
        if (d.f.DeviceWaitIdle) d.f.DeviceWaitIdle(device);
        // Swapchains the game left behind go with their device.
        for (auto& [h, s] : d.swapchains) destroy_swapchain_objects(*s);
        d.swapchains.clear();
        destroy_shared(d);
    }
    devices().erase(it);
}

PFN_vkVoidFunction overlay_device_function(VkDevice device, const char* name) noexcept {
    if (!vulkan_overlay_enabled()) return nullptr;
    std::lock_guard g(overlay_lock());
    const Device* d = find_device(device);
    if (!d) return nullptr;
    const struct {
        const char* name;
        bool below;  // the next layer has it
        PFN_vkVoidFunction own;
    } hooks[] = {
        {"vkCreateSwapchainKHR", d->f.CreateSwapchainKHR != nullptr,
         reinterpret_cast<PFN_vkVoidFunction>(&create_swapchain)},
        {"vkDestroySwapchainKHR", d->f.DestroySwapchainKHR != nullptr,
         reinterpret_cast<PFN_vkVoidFunction>(&destroy_swapchain)},
        {"vkGetDeviceQueue", d->f.GetDeviceQueue != nullptr, reinterpret_cast<PFN_vkVoidFunction>(&get_device_queue)},
        {"vkGetDeviceQueue2", d->f.GetDeviceQueue2 != nullptr,
         reinterpret_cast<PFN_vkVoidFunction>(&get_device_queue2)},
    };
    for (const auto& h : hooks)
        if (std::strcmp(name, h.name) == 0) return h.below ? h.own : nullptr;
    return nullptr;
}

const VkPresentInfoKHR* overlay_present(VkQueue queue, const VkPresentInfoKHR* info,
                                        VkPresentInfoKHR& scratch) noexcept {
    if (!vulkan_overlay_enabled() || !info || info->swapchainCount == 0) return info;
    std::lock_guard g(overlay_lock());
    Device* d = find_device(queue);
    if (!d || d->off || !d->shared_ready) return info;
    const std::uint64_t t = now_ns();
    d->stats.add_present(t);
    auto qf = d->queue_family.find(queue);
    if (qf == d->queue_family.end() || qf->second >= d->families.size() ||
        !(d->families[qf->second].queueFlags & VK_QUEUE_GRAPHICS_BIT))
        return info;  // a present-only queue cannot draw; the game's image goes as it is
    const std::uint32_t family = qf->second;

    latest_hud(d->hud);
    const HudView hud = hud_view(d->hud, t);
    if (hud.hidden) return info;  // hidden from Velmora's window or tray

    // The first drawable swapchain's slot carries the submission for all.
    Swapchain* first = nullptr;
    std::uint32_t first_image = 0;
    for (std::uint32_t i = 0; i < info->swapchainCount; ++i) {
        auto it = d->swapchains.find(info->pSwapchains[i]);
        if (it == d->swapchains.end() || it->second->off || it->second->images.empty()) continue;
        if (info->pImageIndices[i] >= it->second->images.size()) continue;
        first = it->second.get();
        first_image = info->pImageIndices[i];
        break;
    }
    if (!first) return info;
    constexpr std::uint32_t MAX_WAITS = 16;
    if (info->waitSemaphoreCount > MAX_WAITS) return info;

    ImageSlot& slot = first->images[first_image];
    try {
        // The slot's last submission ended before its image could be acquired
        // again, so this wait returns at once; the bound guards a lost device.
        OVERLAY_TRY(d->f.WaitForFences(d->handle, 1, &slot.fence, VK_TRUE, 1'000'000'000ull), "vkWaitForFences");
        ensure_command_buffer(*d, slot, family);

        build_panel(d->stats.figures(), hud.sensors, hud.light, d->panel);
        std::memcpy(slot.vertices, d->panel.vertices, sizeof(OverlayVertex) * d->panel.vertex_count);

        OVERLAY_TRY(d->f.ResetCommandBuffer(slot.cmd, 0), "vkResetCommandBuffer");
        VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        OVERLAY_TRY(d->f.BeginCommandBuffer(slot.cmd, &bi), "vkBeginCommandBuffer");
        if (!d->font_uploaded) record_font_upload(*d, slot.cmd);
        const HudCorner corner = probe_options().corner;
        for (std::uint32_t i = 0; i < info->swapchainCount; ++i) {
            auto it = d->swapchains.find(info->pSwapchains[i]);
            if (it == d->swapchains.end() || it->second->off || info->pImageIndices[i] >= it->second->images.size())
                continue;
            record_panel(*d, *it->second, slot.cmd, info->pImageIndices[i], first->vertex_buffer, slot.vertex_offset,
                         d->panel.vertex_count, corner);
        }
        OVERLAY_TRY(d->f.EndCommandBuffer(slot.cmd), "vkEndCommandBuffer");

        VkPipelineStageFlags stages[MAX_WAITS];
        for (std::uint32_t i = 0; i < info->waitSemaphoreCount; ++i)
            stages[i] = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.waitSemaphoreCount = info->waitSemaphoreCount;
        si.pWaitSemaphores = info->pWaitSemaphores;
        si.pWaitDstStageMask = stages;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &slot.cmd;
        si.signalSemaphoreCount = 1;
        si.pSignalSemaphores = &slot.rendered;
        OVERLAY_TRY(d->f.ResetFences(d->handle, 1, &slot.fence), "vkResetFences");
        VkResult r = d->f.QueueSubmit(queue, 1, &si, slot.fence);
        if (r != VK_SUCCESS) {
            // Nothing was queued: the fence must not stay unsignalled forever.
            VkFenceCreateInfo fc{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
            fc.flags = VK_FENCE_CREATE_SIGNALED_BIT;
            d->f.DestroyFence(d->handle, slot.fence, nullptr);
            slot.fence = VK_NULL_HANDLE;
            d->f.CreateFence(d->handle, &fc, nullptr, &slot.fence);
            throw Failure{"vkQueueSubmit", r};
        }
        d->font_uploaded = true;
    } catch (const Failure& f) {
        say_off("swapchain", f);
        first->off = true;
        return info;
    }
    scratch = *info;
    scratch.waitSemaphoreCount = 1;
    scratch.pWaitSemaphores = &slot.rendered;
    return &scratch;
}

}  // namespace velmora::probe
