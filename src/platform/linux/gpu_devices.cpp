// The GPU model from /sys/class/drm and /sys/class/hwmon (rules in
// platform/gpu_devices.hpp).
#include "platform/gpu_devices.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/linux/kept_file.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

std::string read_line(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0')) line.pop_back();
    return line;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::optional<int> number_after(std::string_view name, std::string_view prefix) {
    if (!starts_with(name, prefix) || name.size() == prefix.size()) return std::nullopt;
    int n = 0;
    auto [p, ec] = std::from_chars(name.data() + prefix.size(), name.data() + name.size(), n);
    if (ec != std::errc() || p != name.data() + name.size()) return std::nullopt;
    return n;
}

std::optional<unsigned> hex(std::string_view s) {
    if (starts_with(s, "0x")) s.remove_prefix(2);
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

bool is_gpu_driver(std::string_view d) {
    return d == "amdgpu" || d == "radeon" || d == "i915" || d == "xe" || d == "nvidia" || d == "nouveau";
}

fs::path canonical_or_self(const fs::path& p) {
    std::error_code ec;
    auto c = fs::canonical(p, ec);
    return ec ? p : c;
}

std::vector<fs::path> hwmon_dirs_of(const fs::path& device_dir) {
    std::vector<std::pair<int, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(device_dir / "hwmon", ec), end; !ec && it != end; it.increment(ec)) {
        if (auto n = number_after(it->path().filename().string(), "hwmon")) found.emplace_back(*n, it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
}

void fill_device_facts(GpuDevice& g) {
    std::ifstream uevent(g.device_dir / "uevent");
    for (std::string line; std::getline(uevent, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string_view key(line.data(), eq), value(line.data() + eq + 1, line.size() - eq - 1);
        if (key == "DRIVER" && g.driver.empty())
            g.driver = std::string(value);
        else if (key == "PCI_SLOT_NAME")
            g.pci_slot = std::string(value);
        else if (key == "PCI_ID") {
            auto colon = value.find(':');
            if (colon != std::string_view::npos) {
                g.vendor_id = hex(value.substr(0, colon));
                g.device_id = hex(value.substr(colon + 1));
            }
        }
    }
    if (!g.vendor_id) g.vendor_id = hex(read_line(g.device_dir / "vendor"));
    if (!g.device_id) g.device_id = hex(read_line(g.device_dir / "device"));
    g.boot_vga = read_line(g.device_dir / "boot_vga") == "1";
    auto vram = read_line(g.device_dir / "mem_info_vram_total");
    double bytes = 0;
    auto [p, ec] = std::from_chars(vram.data(), vram.data() + vram.size(), bytes);
    if (ec == std::errc() && p == vram.data() + vram.size() && !vram.empty() && bytes > 0) g.vram_total_bytes = bytes;
    std::error_code fe;
    fs::path status = g.device_dir / "power" / "runtime_status";
    if (fs::exists(status, fe)) g.runtime_status = status;
}

// PCI bus of "0000:00:02.0" (the second field); absent when the slot is unknown.
std::optional<unsigned> pci_bus(std::string_view slot) {
    auto first = slot.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = slot.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    return hex(slot.substr(first + 1, second - first - 1));
}

void classify(GpuDevice& g) {
    const std::string& d = g.driver;
    if (d == "nvidia" || d == "nouveau") {
        g.role = GpuRole::Discrete;
        g.evidence = "NVIDIA driver " + d;
        return;
    }
    if (d == "i915" || d == "xe") {
        auto bus = pci_bus(g.pci_slot);
        if (!g.hwmon_dirs.empty()) {
            g.role = GpuRole::Discrete;
            g.evidence = d + " registered a hwmon (discrete cards only)";
        } else if (bus && *bus != 0) {
            g.role = GpuRole::Discrete;
            g.evidence = "Intel GPU behind a PCIe port (" + g.pci_slot + ")";
        } else {
            g.role = GpuRole::Integrated;
            g.evidence = "Intel GPU on the root bus without a hwmon";
        }
        return;
    }
    for (const auto& h : g.hwmon_dirs) {
        if (read_line(h / "in1_label") == "vddnb") {
            g.role = GpuRole::Integrated;
            g.evidence = "AMD APU (northbridge voltage vddnb)";
            return;
        }
    }
    g.role = GpuRole::Discrete;
    g.evidence = g.vram_total_bytes ? "AMD card with dedicated VRAM" : "AMD card without an APU rail";
}

}  // namespace

std::vector<GpuDevice> list_gpu_devices(const fs::path& sys_root) {
    std::vector<GpuDevice> out;
    std::error_code ec;
    std::vector<std::pair<int, fs::path>> cards;
    for (fs::directory_iterator it(sys_root / "class" / "drm", ec), end; !ec && it != end; it.increment(ec)) {
        auto n = number_after(it->path().filename().string(), "card");  // card1-DP-1 fails: a connector
        if (n) cards.emplace_back(*n, it->path());
    }
    std::sort(cards.begin(), cards.end());
    std::set<fs::path> seen_devices, seen_hwmon;
    for (auto& [n, dir] : cards) {
        GpuDevice g;
        g.card = dir.filename().string();
        g.card_number = n;
        g.card_dir = dir;
        g.device_dir = dir / "device";
        std::error_code e;
        if (!fs::is_directory(g.device_dir, e)) continue;  // a virtual card without a device
        if (!seen_devices.insert(canonical_or_self(g.device_dir)).second) continue;
        fill_device_facts(g);
        if (!is_gpu_driver(g.driver)) continue;  // simpledrm, virtio…: nothing to read
        g.hwmon_dirs = hwmon_dirs_of(g.device_dir);
        for (const auto& h : g.hwmon_dirs) seen_hwmon.insert(canonical_or_self(h));
        classify(g);
        out.push_back(std::move(g));
    }
    // GPU chips no card names (trees without class/drm, or a card folder missing).
    std::vector<std::pair<int, fs::path>> chips;
    for (fs::directory_iterator it(sys_root / "class" / "hwmon", ec), end; !ec && it != end; it.increment(ec)) {
        if (auto n = number_after(it->path().filename().string(), "hwmon")) chips.emplace_back(*n, it->path());
    }
    std::sort(chips.begin(), chips.end());
    for (auto& [n, dir] : chips) {
        if (seen_hwmon.count(canonical_or_self(dir))) continue;
        std::string driver = read_line(dir / "name");
        if (!is_gpu_driver(driver)) continue;
        GpuDevice g;
        g.driver = driver;
        g.device_dir = dir / "device";
        std::error_code e;
        if (fs::is_directory(g.device_dir, e)) {
            if (!seen_devices.insert(canonical_or_self(g.device_dir)).second) continue;
            fill_device_facts(g);
            g.driver = driver;
        }
        g.hwmon_dirs = {dir};
        classify(g);
        out.push_back(std::move(g));
    }
    return out;
}

std::vector<GpuDevice> list_gpu_devices() { return list_gpu_devices("/sys"); }

std::function<bool()> make_suspend_probe(const GpuDevice& gpu) {
    if (gpu.runtime_status.empty()) return [] { return false; };
    auto file = std::make_shared<linux_detail::KeptFile>(gpu.runtime_status);
    return [file] {
        std::array<char, 32> buf{};
        auto s = file->read(buf.data(), buf.size());
        return starts_with(s, "suspended");
    };
}

}  // namespace velmora::platform
