#pragma once
// Static hardware and operating-system inventory of this PC, read once per
// process: on Windows through one hidden PowerShell child that prints CIM data
// as JSON, on Linux from /sys, /proc, /etc/os-release, dmidecode and lsblk.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/child_process.hpp"

namespace velmora::reports {

struct CpuInfo {
    std::string name;
    std::string manufacturer;
    int cores = 0;          // physical cores
    int threads = 0;        // logical processors
    int max_clock_mhz = 0;  // MHz
    std::string socket;
};

struct RamModule {
    std::string manufacturer;
    std::string part_number;
    double capacity_gb = 0.0;  // GB of 2^30 bytes, one decimal
    int speed_mhz = 0;         // MHz (rated)
    int configured_mhz = 0;    // MHz (running)
    std::string locator;       // slot texts as the firmware reports them
    std::string bank;
    std::string channel;  // "A"–"D" or a digit, "C<n><letter>", "CTRL<n>", or ""
    std::string form_factor;
    std::string memory_type;
};

struct RamInfo {
    double total_gb = 0.0;  // GB of 2^30 bytes
    std::vector<RamModule> modules;
    std::string channel_mode;     // single, dual, triple, quad, flex, unknown; "" when the read failed
    std::string channel_label;    // English, the stored form
    std::vector<int> speeds_mhz;  // MHz, distinct, ascending
    std::vector<std::string> manufacturers;
};

struct GpuInfo {
    std::string name;
    std::string manufacturer;
    std::optional<double> vram_gb;  // GB of 2^30 bytes; absent when not reported
    std::string driver_version;
    std::string driver_date;
};

struct DiskInfo {
    std::string name;
    std::string manufacturer;
    double size_gb = 0.0;  // GB of 2^30 bytes
    std::string bus_type;
    std::string media_type;
    std::string health;
    std::string serial;
};

struct BoardInfo {
    std::string manufacturer;
    std::string product;
    std::string version;
    std::string serial;
};

struct OsInfo {
    std::string caption;
    std::string version;
    std::string build;
    std::string architecture;
};

struct SystemInventory {
    std::string computer_name;
    std::string pc_manufacturer;
    std::string pc_model;
    std::string system_type;
    OsInfo os;
    std::string bios_vendor;
    std::string bios_version;
    BoardInfo board;
    CpuInfo cpu;
    RamInfo ram;
    std::vector<GpuInfo> gpus;
    std::vector<DiskInfo> disks;
    std::string error;  // non-empty: the read failed and the rest keeps its defaults
};

// The inventory of this PC. A good inventory is cached for the whole process
// and served until `force`; one that carries an error is never served from
// the cache. Never throws.
SystemInventory read_system_inventory(bool force = false);

// The same cache rule around any reader (the real readers, or a fake in tests).
using InventoryReader = std::function<SystemInventory()>;
SystemInventory read_system_inventory(bool force, const InventoryReader& reader);
// Forgets the cached inventory.
void reset_system_inventory_cache();

// ---- Windows: PowerShell + CIM ------------------------------------------

// The script, one entry per line (indented two spaces per nesting level).
const std::vector<std::string>& inventory_script_lines();
// The lines joined with line breaks: the text passed after "-Command".
std::string inventory_script();
// "powershell" "-NoProfile" "-ExecutionPolicy" "Bypass" "-Command" <script>.
std::vector<std::string> inventory_command();
inline constexpr double INVENTORY_TIMEOUT_SEC = 25.0;

using ProcessRunner =
    std::function<platform::ProcessResult(const std::vector<std::string>&, const platform::ProcessOptions&)>;

// Runs PowerShell through `run` (run_process by default) and decodes its output.
SystemInventory read_windows_inventory(const ProcessRunner& run = {});
// Decodes one PowerShell run: empty output, JSON errors, the inner JSON
// strings, every section. Never throws.
SystemInventory parse_inventory_output(const platform::ProcessResult& result);
// The document after parsing (steps 2–4): the sections of the outer object.
SystemInventory parse_inventory_document(nlohmann::json document);

// ---- Shared rules ---------------------------------------------------------

// Fills total, mode, label, speeds and makers from the modules;
// `fallback_total_gb` is used when the modules add up to 0.
void finish_ram(RamInfo& ram, double fallback_total_gb);
// bytes / 2^30 rounded to one decimal (half to even); 0.0 for zero or less.
double bytes_to_gb(double bytes);
// Rounds to one decimal, half to even on the binary value.
double round1(double value);

// ---- Linux ------------------------------------------------------------------

struct UnameInfo {
    std::string nodename;  // host name
    std::string release;   // kernel release
    std::string machine;   // x86_64, aarch64 …
};

struct LinuxInventorySources {
    std::filesystem::path sys_root = "/sys";
    std::filesystem::path proc_root = "/proc";
    std::filesystem::path etc_root = "/etc";
    // Runs dmidecode and lsblk (run_process by default).
    ProcessRunner run;
    // The running kernel (uname() by default).
    std::function<UnameInfo()> uname;
    // PCI vendor and device names from their ids (the PCI ID database through
    // libpci by default); absent when unknown.
    std::function<std::optional<std::string>(unsigned vendor, unsigned device)> pci_device_name;
};

SystemInventory read_linux_inventory(const LinuxInventorySources& sources = {});

// Pure parsers of the Linux inputs, fed one buffer each.
std::vector<RamModule> parse_dmidecode_memory(std::string_view text);
std::vector<DiskInfo> parse_lsblk_json(std::string_view text);

}  // namespace velmora::reports
