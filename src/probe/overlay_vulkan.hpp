#pragma once
// The in-game overlay of the Vulkan layer: a small panel drawn into each
// swapchain image just before it is presented, with the layer's own command
// buffers, render pass, pipeline and font texture. It waits on the
// application's present semaphores and hands the present one of its own.
// Opt-in (probe_options().overlay); any failure turns it off for the
// swapchain (or device) concerned, with one line on stderr, and the game goes
// on being presented and measured.
#include <vulkan/vulkan.h>

#include "probe/probe_options.hpp"

namespace velmora::probe {

// Whether the overlay is on for this process (decided once).
inline bool vulkan_overlay_enabled() noexcept { return probe_options().overlay; }

// Called by the layer right after a device was created through it.
void overlay_device_created(VkPhysicalDevice gpu, VkInstance instance, PFN_vkGetInstanceProcAddr next_gipa,
                            const VkDeviceCreateInfo* info, VkDevice device,
                            PFN_vkGetDeviceProcAddr next_gdpa) noexcept;
// Called by the layer right before the device is destroyed.
void overlay_device_destroying(VkDevice device) noexcept;

// The overlay's own entry for `name` on `device` (swapchain and queue
// functions), or nullptr: only while the overlay is on, for a device it
// knows, and where the next layer has the function too.
PFN_vkVoidFunction overlay_device_function(VkDevice device, const char* name) noexcept;

// Records and submits the panel for the images of `info`; returns the present
// info to pass down: `info` itself when nothing was drawn, else `scratch`,
// a copy that waits on the overlay's semaphore instead.
const VkPresentInfoKHR* overlay_present(VkQueue queue, const VkPresentInfoKHR* info,
                                        VkPresentInfoKHR& scratch) noexcept;

}  // namespace velmora::probe
