// A stand-in Vulkan game for the overlay's less common paths: two devices,
// each with two windows whose swapchains differ in format (every B8G8R8A8 /
// R8G8B8A8, UNORM / SRGB format the surface offers, in turn), the two
// presented together in one vkQueuePresentKHR on the first device and one at
// a time on the second. Each frame clears the image to a flat colour; after
// the frames, each window is read back at the panel's accent edge. Validation
// messages reach a messenger of its own and are counted.
// Prints "window <device>.<n> format <VkFormat> pixel RRGGBB" per window and
// "validation messages <n>"; exits 0 when every step succeeded.
#include <xcb/xcb.h>
// vulkan_xcb.h needs xcb's types first.
#include <vulkan/vulkan.h>
#include <vulkan/vulkan_xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Vulkan structures are written `{sType}` and filled by name: the members left
// out are meant to be zero.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

constexpr std::uint32_t WIDTH = 640, HEIGHT = 480;  // 480 rows: the panel at twice its font size
constexpr int EDGE_X = 40, EDGE_Y = 16;             // on the panel's accent edge (top-left corner)
constexpr int FRAMES = 40;

int g_messages = 0;

VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                          VkDebugUtilsMessageTypeFlagsEXT,
                                          const VkDebugUtilsMessengerCallbackDataEXT* d, void*) {
    if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        ++g_messages;
        std::printf("validation: %s\n", d && d->pMessage ? d->pMessage : "?");
    }
    return VK_FALSE;
}

#define CHECK(call)                                                                      \
    do {                                                                                 \
        VkResult check_r = (call);                                                       \
        if (check_r != VK_SUCCESS) {                                                     \
            std::printf("failed: %s (VkResult %d)\n", #call, static_cast<int>(check_r)); \
            std::exit(1);                                                                \
        }                                                                                \
    } while (0)

struct Window {
    xcb_window_t xid = 0;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    std::vector<VkImage> images;
    std::vector<VkSemaphore> rendered;  // per image: the present waits on it
    VkSemaphore acquired = VK_NULL_HANDLE;
    std::uint32_t index = 0;  // the image acquired this frame
};

struct Device {
    VkDevice handle = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkFence done = VK_NULL_HANDLE;
    std::vector<Window> windows;
};

xcb_connection_t* g_xcb = nullptr;
xcb_screen_t* g_screen = nullptr;
VkInstance g_instance = VK_NULL_HANDLE;
VkPhysicalDevice g_gpu = VK_NULL_HANDLE;
std::uint32_t g_family = 0;

xcb_window_t make_xwindow(std::int16_t x, std::int16_t y) {
    const xcb_window_t w = xcb_generate_id(g_xcb);
    xcb_create_window(g_xcb, XCB_COPY_FROM_PARENT, w, g_screen->root, x, y, WIDTH, HEIGHT, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, g_screen->root_visual, 0, nullptr);
    xcb_map_window(g_xcb, w);
    xcb_flush(g_xcb);
    return w;
}

// The formats of the surface the overlay must draw on, B8G8R8A8 and R8G8B8A8 in UNORM and SRGB.
std::vector<VkFormat> drawn_formats(VkSurfaceKHR surface) {
    std::uint32_t n = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(g_gpu, surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> all(n);
    vkGetPhysicalDeviceSurfaceFormatsKHR(g_gpu, surface, &n, all.data());
    std::vector<VkFormat> out;
    for (const auto& f : all)
        if (f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR &&
            (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_B8G8R8A8_SRGB ||
             f.format == VK_FORMAT_R8G8B8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_SRGB))
            out.push_back(f.format);
    return out;
}

void make_swapchain(Device& d, Window& w) {
    VkBool32 present = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(g_gpu, g_family, w.surface, &present);
    if (!present) {
        std::printf("failed: the queue family cannot present\n");
        std::exit(1);
    }
    VkSurfaceCapabilitiesKHR caps{};
    CHECK(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(g_gpu, w.surface, &caps));
    VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    ci.surface = w.surface;
    ci.minImageCount = caps.minImageCount + 1;
    if (caps.maxImageCount && ci.minImageCount > caps.maxImageCount) ci.minImageCount = caps.maxImageCount;
    ci.imageFormat = w.format;
    ci.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    ci.imageExtent = {WIDTH, HEIGHT};
    ci.imageArrayLayers = 1;
    ci.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;  // the game only clears; the overlay adds what it needs
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.preTransform = caps.currentTransform;
    ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    ci.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    ci.clipped = VK_TRUE;
    CHECK(vkCreateSwapchainKHR(d.handle, &ci, nullptr, &w.swapchain));
    std::uint32_t n = 0;
    CHECK(vkGetSwapchainImagesKHR(d.handle, w.swapchain, &n, nullptr));
    w.images.resize(n);
    CHECK(vkGetSwapchainImagesKHR(d.handle, w.swapchain, &n, w.images.data()));
    VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    w.rendered.resize(n);
    for (auto& s : w.rendered) CHECK(vkCreateSemaphore(d.handle, &si, nullptr, &s));
    CHECK(vkCreateSemaphore(d.handle, &si, nullptr, &w.acquired));
}

Device make_device() {
    Device d;
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qi.queueFamilyIndex = g_family;
    qi.queueCount = 1;
    qi.pQueuePriorities = &priority;
    const char* ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo di{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    di.queueCreateInfoCount = 1;
    di.pQueueCreateInfos = &qi;
    di.enabledExtensionCount = 1;
    di.ppEnabledExtensionNames = &ext;
    CHECK(vkCreateDevice(g_gpu, &di, nullptr, &d.handle));
    vkGetDeviceQueue(d.handle, g_family, 0, &d.queue);
    VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pi.queueFamilyIndex = g_family;
    CHECK(vkCreateCommandPool(d.handle, &pi, nullptr, &d.pool));
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = d.pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    CHECK(vkAllocateCommandBuffers(d.handle, &ai, &d.cmd));
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    CHECK(vkCreateFence(d.handle, &fi, nullptr, &d.done));
    return d;
}

void barrier(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags src,
             VkAccessFlags dst, VkPipelineStageFlags src_stage, VkPipelineStageFlags dst_stage) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.oldLayout = from;
    b.newLayout = to;
    b.srcAccessMask = src;
    b.dstAccessMask = dst;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// One frame of the windows `which` of `d`, presented together.
void frame(Device& d, const std::vector<std::size_t>& which) {
    CHECK(vkWaitForFences(d.handle, 1, &d.done, VK_TRUE, UINT64_MAX));
    CHECK(vkResetFences(d.handle, 1, &d.done));
    std::vector<VkSemaphore> waits, signals;
    std::vector<VkSwapchainKHR> chains;
    std::vector<std::uint32_t> indices;
    std::vector<VkPipelineStageFlags> stages;
    for (std::size_t i : which) {
        Window& w = d.windows[i];
        CHECK(vkAcquireNextImageKHR(d.handle, w.swapchain, UINT64_MAX, w.acquired, VK_NULL_HANDLE, &w.index));
        waits.push_back(w.acquired);
        stages.push_back(VK_PIPELINE_STAGE_TRANSFER_BIT);
        signals.push_back(w.rendered[w.index]);
        chains.push_back(w.swapchain);
        indices.push_back(w.index);
    }
    CHECK(vkResetCommandBuffer(d.cmd, 0));
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    CHECK(vkBeginCommandBuffer(d.cmd, &bi));
    for (std::size_t i : which) {
        const Window& w = d.windows[i];
        const VkImage image = w.images[w.index];
        barrier(d.cmd, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        const VkClearColorValue blue{{0.2f, 0.4f, 0.6f, 1.0f}};
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdClearColorImage(d.cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &blue, 1, &range);
        barrier(d.cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                VK_ACCESS_TRANSFER_WRITE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    }
    CHECK(vkEndCommandBuffer(d.cmd));
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.waitSemaphoreCount = static_cast<std::uint32_t>(waits.size());
    si.pWaitSemaphores = waits.data();
    si.pWaitDstStageMask = stages.data();
    si.commandBufferCount = 1;
    si.pCommandBuffers = &d.cmd;
    si.signalSemaphoreCount = static_cast<std::uint32_t>(signals.size());
    si.pSignalSemaphores = signals.data();
    CHECK(vkQueueSubmit(d.queue, 1, &si, d.done));
    VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    pi.waitSemaphoreCount = static_cast<std::uint32_t>(signals.size());
    pi.pWaitSemaphores = signals.data();
    pi.swapchainCount = static_cast<std::uint32_t>(chains.size());
    pi.pSwapchains = chains.data();
    pi.pImageIndices = indices.data();
    std::vector<VkResult> results(chains.size());
    pi.pResults = results.data();
    CHECK(vkQueuePresentKHR(d.queue, &pi));
}

// The window's pixel at (x, y) as the X server shows it, "RRGGBB".
std::string window_pixel(xcb_window_t w, int x, int y) {
    auto cookie = xcb_get_image(g_xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<std::int16_t>(x),
                                static_cast<std::int16_t>(y), 1, 1, ~0u);
    xcb_get_image_reply_t* r = xcb_get_image_reply(g_xcb, cookie, nullptr);
    if (!r) return "none";
    const std::uint8_t* p = xcb_get_image_data(r);  // B, G, R, X on a 24-bit TrueColor screen
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", p[2], p[1], p[0]);
    std::free(r);
    return hex;
}

}  // namespace

int main() {
    g_xcb = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(g_xcb)) return 3;
    g_screen = xcb_setup_roots_iterator(xcb_get_setup(g_xcb)).data;

    const char* exts[] = {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_XCB_SURFACE_EXTENSION_NAME,
                          VK_EXT_DEBUG_UTILS_EXTENSION_NAME};
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ii{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ii.pApplicationInfo = &app;
    ii.enabledExtensionCount = 3;
    ii.ppEnabledExtensionNames = exts;
    CHECK(vkCreateInstance(&ii, nullptr, &g_instance));
    VkDebugUtilsMessengerCreateInfoEXT mi{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    mi.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    mi.pfnUserCallback = on_message;
    auto create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(g_instance, "vkCreateDebugUtilsMessengerEXT"));
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    if (create_messenger) CHECK(create_messenger(g_instance, &mi, nullptr, &messenger));

    std::uint32_t n = 1;
    vkEnumeratePhysicalDevices(g_instance, &n, &g_gpu);
    if (n == 0) return 3;

    // Two devices, two windows each; each window's format the next of those offered.
    Device devices[2] = {make_device(), make_device()};
    std::size_t next_format = 0;
    for (int di = 0; di < 2; ++di) {
        for (int wi = 0; wi < 2; ++wi) {
            Window w;
            w.xid = make_xwindow(static_cast<std::int16_t>(wi * (WIDTH + 10)),
                                 static_cast<std::int16_t>(di * (HEIGHT + 10)));
            VkXcbSurfaceCreateInfoKHR si{VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR};
            si.connection = g_xcb;
            si.window = w.xid;
            CHECK(vkCreateXcbSurfaceKHR(g_instance, &si, nullptr, &w.surface));
            const auto formats = drawn_formats(w.surface);
            if (formats.empty()) {
                std::printf("failed: the surface offers none of the formats under test\n");
                return 1;
            }
            w.format = formats[next_format++ % formats.size()];
            make_swapchain(devices[di], w);
            devices[di].windows.push_back(w);
        }
    }
    for (int f = 0; f < FRAMES; ++f) {
        frame(devices[0], {0, 1});  // two swapchains in one present
        frame(devices[1], {0});     // one at a time
        frame(devices[1], {1});
    }
    for (Device& d : devices) CHECK(vkDeviceWaitIdle(d.handle));
    for (int di = 0; di < 2; ++di)
        for (std::size_t wi = 0; wi < 2; ++wi) {
            const Window& w = devices[di].windows[wi];
            std::printf("window %d.%zu format %d pixel %s\n", di, wi, static_cast<int>(w.format),
                        window_pixel(w.xid, EDGE_X, EDGE_Y).c_str());
        }

    for (Device& d : devices) {
        for (Window& w : d.windows) {
            for (VkSemaphore s : w.rendered) vkDestroySemaphore(d.handle, s, nullptr);
            vkDestroySemaphore(d.handle, w.acquired, nullptr);
            vkDestroySwapchainKHR(d.handle, w.swapchain, nullptr);
            vkDestroySurfaceKHR(g_instance, w.surface, nullptr);
        }
        vkDestroyFence(d.handle, d.done, nullptr);
        vkDestroyCommandPool(d.handle, d.pool, nullptr);
        vkDestroyDevice(d.handle, nullptr);
    }
    auto destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(g_instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy_messenger && messenger) destroy_messenger(g_instance, messenger, nullptr);
    vkDestroyInstance(g_instance, nullptr);
    xcb_disconnect(g_xcb);
    std::printf("validation messages %d\n", g_messages);
    return 0;
}
