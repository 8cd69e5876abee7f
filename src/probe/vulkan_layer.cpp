// The Vulkan side of the frame probe: an implicit layer that timestamps every
// vkQueuePresentKHR and otherwise passes each call straight down the chain.
// The loader enables it only when VELMORA_FRAMES=1 (see the manifest).
#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "probe/frame_limiter.hpp"
#include "probe/overlay_vulkan.hpp"
#include "probe/ring_writer.hpp"

#define VELMORA_EXPORT extern "C" __attribute__((visibility("default")))

namespace velmora::probe {
namespace {

// Dispatchable handles start with the loader's dispatch table pointer; objects
// of one instance (physical devices) or one device (queues) share it.
void* dispatch_key(const void* handle) { return *static_cast<void* const*>(handle); }

struct InstanceData {
    VkInstance instance = VK_NULL_HANDLE;
    PFN_vkGetInstanceProcAddr next_gipa = nullptr;
    PFN_vkDestroyInstance next_destroy = nullptr;
};

struct DeviceData {
    PFN_vkGetDeviceProcAddr next_gdpa = nullptr;
    PFN_vkDestroyDevice next_destroy = nullptr;
    PFN_vkQueuePresentKHR next_present = nullptr;
};

// Created on first use and never destroyed: calls may still arrive while the
// library's static objects are being torn down at exit.
std::mutex& table_lock() {
    static auto* m = new std::mutex;
    return *m;
}
std::unordered_map<void*, InstanceData>& instances() {
    static auto* t = new std::unordered_map<void*, InstanceData>;
    return *t;
}
std::unordered_map<void*, DeviceData>& devices() {
    static auto* t = new std::unordered_map<void*, DeviceData>;
    return *t;
}

bool find_instance(const void* handle, InstanceData& out) {
    std::lock_guard g(table_lock());
    auto it = instances().find(dispatch_key(handle));
    if (it == instances().end()) return false;
    out = it->second;
    return true;
}

bool find_device(const void* handle, DeviceData& out) {
    std::lock_guard g(table_lock());
    auto it = devices().find(dispatch_key(handle));
    if (it == devices().end()) return false;
    out = it->second;
    return true;
}

// The loader's link entry for this layer in a create-info chain.
template <typename Info>
Info* find_link(const void* chain, VkStructureType type) {
    auto* info = static_cast<Info*>(const_cast<void*>(chain));
    while (info && !(info->sType == type && info->function == VK_LAYER_LINK_INFO))
        info = static_cast<Info*>(const_cast<void*>(info->pNext));
    return info;
}

VKAPI_ATTR VkResult VKAPI_CALL create_instance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks* alloc,
                                               VkInstance* out) {
    auto* link = find_link<VkLayerInstanceCreateInfo>(info->pNext, VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO);
    if (!link || !link->u.pLayerInfo) return VK_ERROR_INITIALIZATION_FAILED;
    PFN_vkGetInstanceProcAddr next_gipa = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;  // the next layer finds its own link
    auto next_create = reinterpret_cast<PFN_vkCreateInstance>(next_gipa(VK_NULL_HANDLE, "vkCreateInstance"));
    if (!next_create) return VK_ERROR_INITIALIZATION_FAILED;
    VkResult r = next_create(info, alloc, out);
    if (r != VK_SUCCESS) return r;
    process_frame_limiter();  // the options are read here, not in a present
    InstanceData d;
    d.instance = *out;
    d.next_gipa = next_gipa;
    d.next_destroy = reinterpret_cast<PFN_vkDestroyInstance>(next_gipa(*out, "vkDestroyInstance"));
    try {
        std::lock_guard g(table_lock());
        instances()[dispatch_key(*out)] = d;
    } catch (...) {
        // Without its entry the instance cannot be chained: give it back.
        if (d.next_destroy) d.next_destroy(*out, alloc);
        *out = VK_NULL_HANDLE;
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL destroy_instance(VkInstance instance, const VkAllocationCallbacks* alloc) {
    if (instance == VK_NULL_HANDLE) return;
    InstanceData d;
    if (!find_instance(instance, d)) return;
    {
        std::lock_guard g(table_lock());
        instances().erase(dispatch_key(instance));
    }
    if (d.next_destroy) d.next_destroy(instance, alloc);
}

VKAPI_ATTR VkResult VKAPI_CALL create_device(VkPhysicalDevice gpu, const VkDeviceCreateInfo* info,
                                             const VkAllocationCallbacks* alloc, VkDevice* out) {
    auto* link = find_link<VkLayerDeviceCreateInfo>(info->pNext, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO);
    if (!link || !link->u.pLayerInfo) return VK_ERROR_INITIALIZATION_FAILED;
    PFN_vkGetInstanceProcAddr next_gipa = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    PFN_vkGetDeviceProcAddr next_gdpa = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    InstanceData inst;
    VkInstance instance = find_instance(gpu, inst) ? inst.instance : VK_NULL_HANDLE;
    auto next_create = reinterpret_cast<PFN_vkCreateDevice>(next_gipa(instance, "vkCreateDevice"));
    if (!next_create) return VK_ERROR_INITIALIZATION_FAILED;
    VkResult r = next_create(gpu, info, alloc, out);
    if (r != VK_SUCCESS) return r;
    DeviceData d;
    d.next_gdpa = next_gdpa;
    d.next_destroy = reinterpret_cast<PFN_vkDestroyDevice>(next_gdpa(*out, "vkDestroyDevice"));
    d.next_present = reinterpret_cast<PFN_vkQueuePresentKHR>(next_gdpa(*out, "vkQueuePresentKHR"));
    try {
        std::lock_guard g(table_lock());
        devices()[dispatch_key(*out)] = d;
    } catch (...) {
        if (d.next_destroy) d.next_destroy(*out, alloc);
        *out = VK_NULL_HANDLE;
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    overlay_device_created(gpu, instance, next_gipa, info, *out, next_gdpa);
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL destroy_device(VkDevice device, const VkAllocationCallbacks* alloc) {
    if (device == VK_NULL_HANDLE) return;
    DeviceData d;
    if (!find_device(device, d)) return;
    {
        std::lock_guard g(table_lock());
        devices().erase(dispatch_key(device));
    }
    overlay_device_destroying(device);
    if (d.next_destroy) d.next_destroy(device, alloc);
}

VKAPI_ATTR VkResult VKAPI_CALL queue_present(VkQueue queue, const VkPresentInfoKHR* info) {
    DeviceData d;
    if (!find_device(queue, d) || !d.next_present) return VK_ERROR_DEVICE_LOST;
    VkPresentInfoKHR with_overlay;
    if (vulkan_overlay_enabled()) info = overlay_present(queue, info, with_overlay);
    if (FrameLimiter* limiter = process_frame_limiter()) limiter->wait();
    stamp_present(FrameApi::VULKAN);
    return d.next_present(queue, info);
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL get_device_proc_addr(VkDevice device, const char* name);

PFN_vkVoidFunction own_device_function(const char* name) {
    if (std::strcmp(name, "vkGetDeviceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&get_device_proc_addr);
    if (std::strcmp(name, "vkDestroyDevice") == 0) return reinterpret_cast<PFN_vkVoidFunction>(&destroy_device);
    if (std::strcmp(name, "vkQueuePresentKHR") == 0) return reinterpret_cast<PFN_vkVoidFunction>(&queue_present);
    return nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL get_device_proc_addr(VkDevice device, const char* name) {
    if (!name || device == VK_NULL_HANDLE) return nullptr;
    DeviceData d;
    if (!find_device(device, d)) return nullptr;
    if (std::strcmp(name, "vkQueuePresentKHR") == 0 && !d.next_present) return nullptr;
    if (auto own = own_device_function(name)) return own;
    if (auto overlay = overlay_device_function(device, name)) return overlay;
    return d.next_gdpa(device, name);
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL get_instance_proc_addr(VkInstance instance, const char* name) {
    if (!name) return nullptr;
    if (std::strcmp(name, "vkGetInstanceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&get_instance_proc_addr);
    if (std::strcmp(name, "vkCreateInstance") == 0) return reinterpret_cast<PFN_vkVoidFunction>(&create_instance);
    if (std::strcmp(name, "vkDestroyInstance") == 0) return reinterpret_cast<PFN_vkVoidFunction>(&destroy_instance);
    if (std::strcmp(name, "vkCreateDevice") == 0) return reinterpret_cast<PFN_vkVoidFunction>(&create_device);
    if (auto own = own_device_function(name)) return own;
    if (instance == VK_NULL_HANDLE) return nullptr;
    InstanceData d;
    if (!find_instance(instance, d) || !d.next_gipa) return nullptr;
    return d.next_gipa(instance, name);
}

}  // namespace
}  // namespace velmora::probe

using namespace velmora::probe;

// The only symbol the layer exports: the loader gets the rest through it, so
// preloading this library into a Vulkan program interposes no Vulkan entry.

VELMORA_EXPORT VKAPI_ATTR VkResult VKAPI_CALL vkNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface* v) {
    if (!v || v->sType != LAYER_NEGOTIATE_INTERFACE_STRUCT) return VK_ERROR_INITIALIZATION_FAILED;
    if (v->loaderLayerInterfaceVersion < 2) return VK_ERROR_INITIALIZATION_FAILED;
    v->loaderLayerInterfaceVersion = 2;
    v->pfnGetInstanceProcAddr = &get_instance_proc_addr;
    v->pfnGetDeviceProcAddr = &get_device_proc_addr;
    v->pfnGetPhysicalDeviceProcAddr = nullptr;
    return VK_SUCCESS;
}
