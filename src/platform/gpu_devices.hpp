#pragma once
// The machine's graphics adapters as the kernel describes them, each
// classified integrated or discrete from kernel evidence, and the choice of
// which card feeds the GPU fields and which the iGPU fields.
//
// Linux: every /sys/class/drm/cardN (connectors such as card1-DP-1 skipped)
// with its PCI device (device/uevent: DRIVER, PCI_ID, PCI_SLOT_NAME), its
// hwmon folders (device/hwmon/hwmonM), dedicated VRAM (amdgpu
// mem_info_vram_total, bytes), boot_vga and device/power/runtime_status. A
// GPU driver's hwmon chip in /sys/class/hwmon whose device no card names is
// a GPU of its own (its device folder is the chip's `device`).
//
// Classification (the first rule that applies):
//   nvidia, nouveau      discrete: NVIDIA's PCI GPUs are add-in or MXM cards.
//   i915, xe             discrete when the driver registered a hwmon (both
//                        register one only for discrete cards) or the device
//                        is not on PCI bus 00 (the integrated GPU is always
//                        0000:00:02.0); otherwise integrated.
//   amdgpu, radeon       integrated when the hwmon has in1 labelled "vddnb"
//                        (the northbridge rail, exposed for APUs only);
//                        otherwise discrete. The VRAM an APU reports is the
//                        firmware's carve-out of system memory, so its size is
//                        no evidence on its own.
// Choice: the discrete card with most dedicated VRAM (ties: boot_vga, then
// the lower card number) feeds the GPU fields; the first integrated one
// (boot_vga first) the iGPU fields. Other cards are not read.
//
// Windows: no list (the sensor library reports its own GPUs).
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

enum class GpuRole { Integrated, Discrete };

struct GpuDevice {
    std::string card;                               // "card1"; empty when found only through its hwmon chip
    int card_number = -1;                           // N of cardN, -1 when none
    std::filesystem::path card_dir;                 // class/drm/cardN (empty when none)
    std::filesystem::path device_dir;               // the PCI device folder
    std::string driver;                             // amdgpu, radeon, i915, xe, nvidia, nouveau
    std::string pci_slot;                           // "0000:01:00.0"; empty when unknown
    std::optional<unsigned> vendor_id;              // PCI vendor id
    std::optional<unsigned> device_id;              // PCI device id
    std::vector<std::filesystem::path> hwmon_dirs;  // device/hwmon/hwmonM
    std::optional<double> vram_total_bytes;         // bytes of dedicated VRAM, when the driver says
    bool boot_vga = false;                          // the firmware's boot display
    std::filesystem::path runtime_status;           // device/power/runtime_status (empty when absent)
    GpuRole role = GpuRole::Discrete;
    std::string evidence;  // why `role`, for the log
};

struct GpuChoice {
    std::optional<std::size_t> discrete;    // index into the list: feeds the GPU fields
    std::optional<std::size_t> integrated;  // feeds the iGPU fields
};

// The adapters under `sys_root` (holds class/drm and class/hwmon), in card order.
std::vector<GpuDevice> list_gpu_devices(const std::filesystem::path& sys_root);
// The same for this machine.
std::vector<GpuDevice> list_gpu_devices();
GpuChoice choose_gpus(const std::vector<GpuDevice>& gpus);

// True while the card is runtime-suspended (power/runtime_status reads
// "suspended"): reading its sensors or asking its driver would wake it. The
// status file is kept open; each call is one read. Always false where there
// is no status file.
std::function<bool()> make_suspend_probe(const GpuDevice& gpu);

}  // namespace velmora::platform
