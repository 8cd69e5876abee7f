// The inventory on Linux: the same record as the Windows CIM read, from the
// kernel's own files and two standard tools.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <system_error>

#include "reports/system_inventory.hpp"
#include "platform/atomic_file.hpp"
#include "platform/os.hpp"
#include "platform/pci_names.hpp"
#include "common/text.hpp"
#include "reports/system_inventory_detail.hpp"

namespace velmora::reports {
namespace fs = std::filesystem;
using nlohmann::json;
namespace {

std::string read_text(const fs::path& p, std::size_t max_bytes = 1 << 16) {
    auto data = platform::read_small_file(p, max_bytes);
    return data ? common::trim(common::repair_utf8(*data)) : std::string();
}

// Firmware fills unused DMI strings with vendor placeholders; they mean "not set".
std::string clean_dmi(std::string s) {
    static const char* const placeholders[] = {
        "to be filled by o.e.m.",
        "default string",
        "not specified",
        "not applicable",
        "none",
        "null",
        "system product name",
        "system manufacturer",
        "system version",
        "system serial number",
        "base board product name",
        "base board manufacturer",
        "o.e.m.",
        "oem",
        "unknown",
        "n/a",
        "--",
        "no module installed",
        "not provided",
        "0000000",
        "00000000",
        "123456789",
    };
    std::string low = common::lower(s);
    for (const char* p : placeholders)
        if (low == p) return "";
    return s;
}

std::optional<long long> to_int(std::string_view s) {
    std::string t = common::trim(s);
    if (t.empty()) return std::nullopt;
    long long v = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    if (res.ec != std::errc{}) return std::nullopt;
    return v;
}

std::optional<unsigned> hex_id(std::string_view s) {
    std::string t = common::lower(common::trim(s));
    if (common::starts_with(t, "0x")) t = t.substr(2);
    if (t.empty()) return std::nullopt;
    unsigned v = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), v, 16);
    if (res.ec != std::errc{} || res.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

std::map<std::string, std::string> key_values(const std::string& text, char sep) {
    std::map<std::string, std::string> out;
    for (const auto& line : common::split_lines(text)) {
        auto pos = line.find(sep);
        if (pos == std::string::npos) continue;
        std::string key = common::trim(line.substr(0, pos));
        std::string value = common::trim(line.substr(pos + 1));
        if (!key.empty() && !out.count(key)) out.emplace(key, value);
    }
    return out;
}

std::string unquote(std::string v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return common::replace_all(v, "\\\"", "\"");
}

UnameInfo real_uname() {
    UnameInfo u;
    if (auto k = platform::kernel_identity()) {
        u.nodename = k->hostname;
        u.release = k->release;
        u.machine = k->machine;
    }
    return u;
}

std::optional<std::string> libpci_name(unsigned vendor, unsigned device) {
    return platform::pci_device_name(vendor, device);
}

std::string vendor_short(unsigned vendor) {
    switch (vendor) {
        case 0x10de:
            return "NVIDIA";
        case 0x1002:
        case 0x1022:
            return "AMD";
        case 0x8086:
            return "Intel";
        case 0x1af4:
            return "Red Hat";
        case 0x15ad:
            return "VMware";
        case 0x1234:
            return "QEMU";
        case 0x80ee:
            return "VirtualBox";
        case 0x1414:
            return "Microsoft";
        case 0x5143:
            return "Qualcomm";
        default:
            return "";
    }
}

// "Navi 23 [Radeon RX 6600/6600 XT/6600M]" names the chip first and the
// product in brackets; the product is what a user recognises.
std::string gpu_display_name(const std::string& vendor, const std::string& device_name) {
    std::string product = device_name;
    auto open = device_name.rfind('[');
    auto close = device_name.rfind(']');
    if (open != std::string::npos && close != std::string::npos && close > open + 1)
        product = device_name.substr(open + 1, close - open - 1);
    product = common::trim(product);
    if (vendor.empty() || common::starts_with(common::lower(product), common::lower(vendor))) return product;
    return vendor + " " + product;
}

double parse_dmi_size_gb(const std::string& value) {
    // "16 GB", "16384 MB", "512 kB"; anything else ("No Module Installed") is 0.
    auto parts = common::split(common::trim(value), " ");
    if (parts.size() < 2) return 0.0;
    auto n = to_int(parts[0]);
    if (!n || *n <= 0) return 0.0;
    std::string unit = common::upper(parts[1]);
    double bytes = static_cast<double>(*n);
    if (unit == "KB")
        bytes *= 1024.0;
    else if (unit == "MB")
        bytes *= 1024.0 * 1024.0;
    else if (unit == "GB")
        bytes *= 1024.0 * 1024.0 * 1024.0;
    else if (unit == "TB")
        bytes *= 1024.0 * 1024.0 * 1024.0 * 1024.0;
    else
        return 0.0;
    return bytes_to_gb(bytes);
}

int parse_speed(const std::string& value) {
    // "3600 MT/s", "2400 MHz", "Unknown".
    auto parts = common::split(common::trim(value), " ");
    if (parts.empty()) return 0;
    auto n = to_int(parts[0]);
    return (n && *n > 0 && *n < 1000000) ? static_cast<int>(*n) : 0;
}

void read_cpu(const LinuxInventorySources& src, SystemInventory& inv) {
    // About 1.5 KB per logical CPU: large servers pass 64 KB by far.
    std::string cpuinfo = read_text(src.proc_root / "cpuinfo", 8u << 20);
    int processors = 0;
    std::set<std::pair<std::string, std::string>> info_cores;
    std::string physical, core;
    int cpu_cores_field = 0;
    for (const auto& line : common::split_lines(cpuinfo)) {
        auto pos = line.find(':');
        if (pos == std::string::npos) continue;
        std::string key = common::trim(line.substr(0, pos));
        std::string value = common::trim(line.substr(pos + 1));
        if (key == "processor") {
            ++processors;
            physical.clear(), core.clear();
        } else if (key == "model name" && inv.cpu.name.empty()) {
            inv.cpu.name = common::replace_all(value, "  ", " ");
        } else if (key == "vendor_id" && inv.cpu.manufacturer.empty()) {
            inv.cpu.manufacturer = value;
        } else if (key == "physical id") {
            physical = value;
        } else if (key == "core id") {
            core = value;
            info_cores.emplace(physical, core);
        } else if (key == "cpu cores" && cpu_cores_field == 0) {
            cpu_cores_field = static_cast<int>(to_int(value).value_or(0));
        } else if ((key == "Hardware" || key == "Model") && inv.cpu.name.empty()) {
            inv.cpu.name = value;  // ARM boards name the SoC here
        }
    }
    inv.cpu.name = common::trim(inv.cpu.name);

    // Cores and threads from the topology: each online logical CPU is one
    // thread, each distinct (package, core) pair one core.
    const fs::path cpu_dir = src.sys_root / "devices/system/cpu";
    std::set<std::pair<std::string, std::string>> topo_cores;
    int threads = 0;
    std::error_code ec;
    for (fs::directory_iterator it(cpu_dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
            !std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const fs::path topo = it->path() / "topology";
        std::string core_id = read_text(topo / "core_id");
        if (core_id.empty()) continue;  // offline CPUs have no topology
        if (read_text(it->path() / "online") == "0") continue;
        ++threads;
        topo_cores.emplace(read_text(topo / "physical_package_id"), core_id);
    }
    if (threads > 0) {
        inv.cpu.threads = threads;
        inv.cpu.cores = static_cast<int>(topo_cores.size());
    } else {
        inv.cpu.threads = processors;
        inv.cpu.cores = !info_cores.empty() ? static_cast<int>(info_cores.size()) : cpu_cores_field;
    }

    // The highest cpuinfo_max_freq (kHz) over the frequency policies.
    long long max_khz = 0;
    for (fs::directory_iterator it(cpu_dir / "cpufreq", ec), end; !ec && it != end; it.increment(ec)) {
        if (!common::starts_with(it->path().filename().string(), "policy")) continue;
        max_khz = std::max(max_khz, to_int(read_text(it->path() / "cpuinfo_max_freq")).value_or(0));
    }
    if (max_khz == 0) max_khz = to_int(read_text(cpu_dir / "cpu0/cpufreq/cpuinfo_max_freq")).value_or(0);
    if (max_khz > 0) inv.cpu.max_clock_mhz = static_cast<int>(std::llround(static_cast<double>(max_khz) / 1000.0));
}

void read_memory(const LinuxInventorySources& src, const ProcessRunner& run, SystemInventory& inv) {
    platform::ProcessOptions options;
    options.timeout_sec = 10.0;
    auto result = run({"dmidecode", "-t", "memory"}, options);
    if (result.started && !result.timed_out && result.exit_code == 0)
        inv.ram.modules = parse_dmidecode_memory(common::repair_utf8(result.out));
    // Without dmidecode (not root, no SMBIOS) the kernel's count stands in.
    auto meminfo = key_values(read_text(src.proc_root / "meminfo"), ':');
    double fallback = 0.0;
    if (auto it = meminfo.find("MemTotal"); it != meminfo.end()) {
        auto kb = to_int(common::split(it->second, " ")[0]);
        if (kb) fallback = bytes_to_gb(static_cast<double>(*kb) * 1024.0);
    }
    finish_ram(inv.ram, fallback);
}

void read_gpus(const LinuxInventorySources& src, SystemInventory& inv) {
    const fs::path drm = src.sys_root / "class/drm";
    std::vector<fs::path> cards;
    std::error_code ec;
    for (fs::directory_iterator it(drm, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() > 4 && name.compare(0, 4, "card") == 0 &&
            std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            cards.push_back(it->path());
    }
    std::sort(cards.begin(), cards.end(), [](const fs::path& a, const fs::path& b) {
        auto na = a.filename().string(), nb = b.filename().string();
        return na.size() != nb.size() ? na.size() < nb.size() : na < nb;
    });
    std::set<std::string> seen;
    for (const auto& card : cards) {
        const fs::path dev = card / "device";
        auto uevent = key_values(read_text(dev / "uevent"), '=');
        auto vendor = hex_id(read_text(dev / "vendor"));
        auto device = hex_id(read_text(dev / "device"));
        if ((!vendor || !device) && uevent.count("PCI_ID")) {
            auto ids = common::split(uevent["PCI_ID"], ":");
            if (ids.size() == 2) vendor = hex_id(ids[0]), device = hex_id(ids[1]);
        }
        if (!vendor || !device) continue;  // not a PCI adapter (virtual or platform display)
        std::string slot = uevent.count("PCI_SLOT_NAME") ? uevent["PCI_SLOT_NAME"] : card.filename().string();
        if (!seen.insert(slot).second) continue;

        GpuInfo g;
        std::string maker = vendor_short(*vendor);
        std::optional<std::string> device_name;
        if (src.pci_device_name) device_name = src.pci_device_name(*vendor, *device);
        if (device_name) {
            g.name = gpu_display_name(maker, *device_name);
        } else {
            char ids[32];
            std::snprintf(ids, sizeof ids, "%04x:%04x", *vendor, *device);
            g.name = (maker.empty() ? std::string("GPU") : maker + " GPU") + " [" + ids + "]";
        }
        g.manufacturer = maker;
        if (auto bytes = to_int(read_text(dev / "mem_info_vram_total")); bytes && *bytes >= 134217728)
            g.vram_gb = bytes_to_gb(static_cast<double>(*bytes));
        std::string driver = uevent.count("DRIVER") ? uevent["DRIVER"] : std::string();
        if (driver.empty()) {
            auto target = fs::read_symlink(dev / "driver", ec);
            if (!ec) driver = target.filename().string();
        }
        std::string version = driver.empty() ? std::string() : read_text(src.sys_root / "module" / driver / "version");
        g.driver_version = version.empty() ? driver : driver + " " + version;
        inv.gpus.push_back(std::move(g));
    }
}

void read_disks(const ProcessRunner& run, SystemInventory& inv) {
    platform::ProcessOptions options;
    options.timeout_sec = 10.0;
    auto result = run({"lsblk", "-J", "-b", "-o", "NAME,MODEL,SIZE,ROTA,TRAN,SERIAL,TYPE"}, options);
    if (result.started && !result.timed_out && result.exit_code == 0) inv.disks = parse_lsblk_json(result.out);
}

}  // namespace

std::vector<RamModule> parse_dmidecode_memory(std::string_view text) {
    std::vector<RamModule> out;
    std::map<std::string, std::string> fields;
    bool in_device = false;
    auto flush = [&] {
        if (in_device) {
            RamModule m;
            m.capacity_gb = parse_dmi_size_gb(fields["Size"]);
            if (m.capacity_gb > 0.0) {
                m.manufacturer = clean_dmi(fields["Manufacturer"]);
                if (m.manufacturer.empty()) m.manufacturer = "Unknown";
                m.part_number = clean_dmi(fields["Part Number"]);
                m.speed_mhz = parse_speed(fields["Speed"]);
                std::string configured = fields.count("Configured Memory Speed") ? fields["Configured Memory Speed"]
                                                                                 : fields["Configured Clock Speed"];
                m.configured_mhz = parse_speed(configured);
                if (m.configured_mhz == 0) m.configured_mhz = m.speed_mhz;
                m.locator = clean_dmi(fields["Locator"]);
                m.bank = clean_dmi(fields["Bank Locator"]);
                m.channel = detail::_infer_channel(m.locator, m.bank);
                m.form_factor = fields["Form Factor"].empty() ? "Unknown" : fields["Form Factor"];
                m.memory_type = fields["Type"].empty() ? "Unknown" : fields["Type"];
                out.push_back(std::move(m));
            }
        }
        fields.clear();
        in_device = false;
    };
    for (const auto& raw : common::split_lines(text)) {
        if (common::starts_with(raw, "Handle ")) {
            flush();
            continue;
        }
        std::string line = common::trim(raw);
        if (line == "Memory Device") {
            in_device = true;
            continue;
        }
        if (!in_device || raw.empty() || (raw[0] != '\t' && raw[0] != ' ')) continue;
        auto pos = line.find(':');
        if (pos == std::string::npos) continue;
        std::string key = common::trim(line.substr(0, pos));
        if (!fields.count(key)) fields[key] = common::trim(line.substr(pos + 1));
    }
    flush();
    return out;
}

std::vector<DiskInfo> parse_lsblk_json(std::string_view text) {
    std::vector<DiskInfo> out;
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return out;
    auto it = doc.find("blockdevices");
    if (it == doc.end() || !it->is_array()) return out;
    auto str = [](const json& o, const char* k) -> std::string {
        auto f = o.find(k);
        if (f == o.end() || !f->is_string()) return "";
        return common::trim(common::repair_utf8(f->get<std::string>()));
    };
    for (const auto& dev : *it) {
        if (!dev.is_object()) continue;
        if (str(dev, "type") != "disk") continue;
        std::string name = str(dev, "name");
        // Compressed RAM swap shows as a disk but is memory.
        if (common::starts_with(name, "zram") || common::starts_with(name, "ram")) continue;
        double bytes = 0.0;
        if (auto s = dev.find("size"); s != dev.end()) {
            if (s->is_number())
                bytes = s->get<double>();
            else if (s->is_string())
                bytes = static_cast<double>(to_int(s->get<std::string>()).value_or(0));
        }
        DiskInfo d;
        d.size_gb = bytes_to_gb(bytes);
        if (d.size_gb <= 0.0) continue;
        d.name = str(dev, "model");
        if (d.name.empty()) d.name = name;
        std::string tran = common::lower(str(dev, "tran"));
        static const std::map<std::string, std::string> buses = {
            {"nvme", "NVMe"}, {"sata", "SATA"}, {"ata", "ATA"}, {"usb", "USB"},          {"sas", "SAS"},
            {"scsi", "SCSI"}, {"mmc", "MMC"},   {"spi", "SPI"}, {"fc", "Fibre Channel"}, {"iscsi", "iSCSI"},
        };
        auto bus = buses.find(tran);
        d.bus_type = bus != buses.end() ? bus->second : common::upper(tran);
        std::optional<bool> rota;
        if (auto r = dev.find("rota"); r != dev.end()) {
            if (r->is_boolean())
                rota = r->get<bool>();
            else if (r->is_string())
                rota = r->get<std::string>() == "1" || r->get<std::string>() == "true";
            else if (r->is_number())
                rota = r->get<double>() != 0.0;
        }
        if (tran == "nvme" || common::starts_with(name, "nvme"))
            d.media_type = "SSD";
        else if (rota)
            d.media_type = *rota ? "HDD" : "SSD";
        else
            d.media_type = "Unspecified";
        d.serial = str(dev, "serial");
        out.push_back(std::move(d));
    }
    return out;
}

SystemInventory read_linux_inventory(const LinuxInventorySources& sources) {
    LinuxInventorySources src = sources;
    if (!src.run)
        src.run = [](const std::vector<std::string>& argv, const platform::ProcessOptions& o) {
            return platform::run_process(argv, o);
        };
    if (!src.uname) src.uname = real_uname;
    if (!src.pci_device_name) src.pci_device_name = libpci_name;

    SystemInventory inv;
    try {
        UnameInfo u = src.uname();
        const fs::path dmi = src.sys_root / "class/dmi/id";
        inv.computer_name = u.nodename;
        if (inv.computer_name.empty()) inv.computer_name = read_text(src.proc_root / "sys/kernel/hostname");
        inv.pc_manufacturer = clean_dmi(read_text(dmi / "sys_vendor"));
        inv.pc_model = clean_dmi(read_text(dmi / "product_name"));
        // Lenovo keeps the marketing name in product_version ("ThinkPad T480").
        std::string version = clean_dmi(read_text(dmi / "product_version"));
        if (common::lower(inv.pc_manufacturer) == "lenovo" && !version.empty()) inv.pc_model = version;
        inv.system_type = u.machine;
        inv.bios_vendor = clean_dmi(read_text(dmi / "bios_vendor"));
        inv.bios_version = clean_dmi(read_text(dmi / "bios_version"));
        inv.board.manufacturer = clean_dmi(read_text(dmi / "board_vendor"));
        inv.board.product = clean_dmi(read_text(dmi / "board_name"));
        inv.board.version = clean_dmi(read_text(dmi / "board_version"));
        inv.board.serial = clean_dmi(read_text(dmi / "board_serial"));  // readable by root only

        auto os = key_values(read_text(src.etc_root / "os-release"), '=');
        if (os.empty()) os = key_values(read_text(src.etc_root / "../usr/lib/os-release"), '=');
        inv.os.caption = unquote(os.count("PRETTY_NAME") ? os["PRETTY_NAME"] : os["NAME"]);
        if (inv.os.caption.empty()) inv.os.caption = "Linux";
        inv.os.version = unquote(os.count("VERSION_ID") ? os["VERSION_ID"] : os["VERSION"]);
        inv.os.build = u.release;
        if (!u.machine.empty()) {
            bool wide = common::contains(u.machine, "64") || u.machine == "s390x";
            inv.os.architecture = wide ? "64-bit" : "32-bit";
        }

        read_cpu(src, inv);
        read_memory(src, src.run, inv);
        read_gpus(src, inv);
        read_disks(src.run, inv);
    } catch (const std::exception& e) {
        SystemInventory failed;
        failed.error = std::string("Inventory read failed: ") + e.what();
        return failed;
    }
    if (inv.cpu.name.empty() && inv.ram.total_gb == 0.0 && inv.disks.empty()) {
        SystemInventory failed;
        failed.error = "Could not read the system inventory from /proc and /sys";
        return failed;
    }
    return inv;
}

}  // namespace velmora::reports
