#include "reports/system_inventory.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>

#include "common/text.hpp"
#include "platform/os.hpp"
#include "platform/os_choices.hpp"
#include "common/log.hpp"
#include "reports/system_inventory_detail.hpp"

namespace velmora::reports {
using nlohmann::json;
namespace {

constexpr std::size_t ERROR_LIMIT = 300;

std::string cut_error(std::string message) {
    // Cut on a UTF-8 character boundary so the message stays valid text.
    if (message.size() <= ERROR_LIMIT) return message;
    std::size_t count = 0, i = 0;
    for (; i < message.size(); ++i) {
        if ((static_cast<unsigned char>(message[i]) & 0xC0) != 0x80) {
            if (count == ERROR_LIMIT) break;
            ++count;
        }
    }
    message.resize(i);
    return message;
}

std::optional<double> parse_number_text(std::string_view s) {
    std::string t = common::trim(s);
    if (t.empty()) return std::nullopt;
    const char* begin = t.data();
    const char* end = t.data() + t.size();
    if (*begin == '+') ++begin;
    double v = 0;
    auto res = std::from_chars(begin, end, v, std::chars_format::general);
    if (res.ec != std::errc{} || res.ptr != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A JSON value read as a number: numbers as they are, numeric strings parsed.
std::optional<double> as_number(const json* v) {
    if (!v) return std::nullopt;
    if (v->is_number()) {
        double d = v->get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (v->is_string()) return parse_number_text(v->get_ref<const std::string&>());
    return std::nullopt;
}

const json* member(const json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// Text of a value: trimmed; "", "null" and "none" in any case count as empty.
std::string text_of(const json* v) {
    if (!v || v->is_null()) return "";
    std::string s;
    if (v->is_string()) {
        s = common::trim(common::repair_utf8(v->get_ref<const std::string&>()));
    } else if (v->is_number_unsigned()) {
        s = std::to_string(v->get<std::uint64_t>());
    } else if (v->is_number_integer()) {
        s = std::to_string(v->get<std::int64_t>());
    } else if (v->is_number_float()) {
        double d = v->get<double>();
        s = (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) ? std::to_string(static_cast<long long>(d))
                                                                            : v->dump();
    } else if (v->is_boolean()) {
        s = v->get<bool>() ? "True" : "False";
    } else {
        return "";  // objects and arrays carry no text of their own
    }
    std::string low = common::lower(s);
    if (low == "null" || low == "none") return "";
    return s;
}

int int_of(const json* v) {
    auto n = as_number(v);
    if (!n) return 0;
    double t = std::trunc(*n);
    if (t > INT_MAX || t < INT_MIN) return 0;
    return static_cast<int>(t);
}

std::string text(const json& obj, const char* key) { return text_of(member(obj, key)); }
int integer(const json& obj, const char* key) { return int_of(member(obj, key)); }
double gb(const json& obj, const char* key) {
    auto n = as_number(member(obj, key));
    return n ? bytes_to_gb(*n) : 0.0;
}

std::vector<const json*> rows(const json& doc, const char* key) {
    std::vector<const json*> out;
    const json* v = member(doc, key);
    if (!v) return out;
    if (v->is_object()) {
        out.push_back(v);
    } else if (v->is_array()) {
        for (const auto& item : *v)
            if (item.is_object()) out.push_back(&item);
    }
    return out;
}

std::string form_factor_name(int code) {
    switch (code) {
        case 0:
            return "Unknown";
        case 8:
            return "DIMM";
        case 12:
            return "SODIMM";
        case 13:
            return "SRIMM";
        default:
            return std::to_string(code);
    }
}

std::string memory_type_name(int code) {
    switch (code) {
        case 0:
            return "Unknown";
        case 18:
            return "DDR";
        case 19:
            return "DDR2";
        case 24:
            return "DDR3";
        case 26:
            return "DDR4";
        case 34:
            return "DDR5";
        default:
            return std::to_string(code);
    }
}

std::string physical_media(const std::string& raw) {
    std::string low = common::lower(raw);
    if (low == "4" || low == "ssd") return "SSD";
    if (low == "3" || low == "hdd") return "HDD";
    if (low == "0" || low == "unspecified" || low.empty()) return "Unspecified";
    return raw;
}

std::string physical_bus(const std::string& raw) {
    if (raw == "17") return "NVMe";
    if (raw == "11") return "SATA";
    if (raw == "7") return "USB";
    if (raw == "10") return "SAS";
    if (raw == "8") return "RAID";  // the storage bus code for a RAID volume
    return raw;
}

bool is_sep(char c) { return c == ' ' || c == '\t' || c == '_' || c == '-'; }
bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_ad(char c) { return c >= 'a' && c <= 'd'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool word_start(const std::string& s, std::size_t i) { return i == 0 || !is_alnum(s[i - 1]); }

std::optional<char> channel_at(const std::string& s, std::size_t i) {
    const std::size_t n = s.size();
    // a. "channel", separators, a run of a–d / digits: its first character.
    if (s.compare(i, 7, "channel") == 0) {
        std::size_t j = i + 7;
        while (j < n && is_sep(s[j])) ++j;
        if (j < n && (is_ad(s[j]) || is_digit(s[j]))) return up(s[j]);
    }
    // b. the whole word "cha" … "chd".
    if (i + 3 <= n && s[i] == 'c' && s[i + 1] == 'h' && is_ad(s[i + 2]) && word_start(s, i) &&
        (i + 3 == n || !is_alnum(s[i + 3])))
        return up(s[i + 2]);
    // c. "dimm", separators, one letter a–d that does not begin a longer word:
    //    "DIMM BANK 1" names no channel B, and "DIMM_CHB" is channel B (form b)
    //    rather than a channel C.
    if (s.compare(i, 4, "dimm") == 0) {
        std::size_t j = i + 4;
        while (j < n && is_sep(s[j])) ++j;
        if (j < n && is_ad(s[j]) && (j + 1 == n || !(s[j + 1] >= 'a' && s[j + 1] <= 'z'))) return up(s[j]);
    }
    // d. a word-initial letter a–d, separators, then "channel", "dimm" or "slot".
    if (is_ad(s[i]) && word_start(s, i)) {
        std::size_t j = i + 1;
        while (j < n && is_sep(s[j])) ++j;
        if (s.compare(j, 7, "channel") == 0 || s.compare(j, 4, "dimm") == 0 || s.compare(j, 4, "slot") == 0)
            return up(s[i]);
    }
    return std::nullopt;
}

void unwrap(json& doc) {
    for (auto& [key, value] : doc.items()) {
        if (!value.is_string()) continue;
        json inner = json::parse(value.get_ref<const std::string&>(), nullptr, false);
        if (!inner.is_discarded()) value = std::move(inner);
    }
}

// PowerShell writes redirected output in the console code page unless it is
// UTF-8 already; property names are ASCII, values may not be.
std::string decode_console_text(std::string raw) {
    if (common::is_valid_utf8(raw)) return raw;
    if (auto out = platform::oem_to_utf8(raw)) return *out;
    return common::latin1_to_utf8(raw);
}

struct SectionError {
    std::string message;
};

const json& single_section(const json& doc, const char* key, const json& empty) {
    const json* v = member(doc, key);
    if (!v || v->is_null()) return empty;
    if (!v->is_object()) throw SectionError{std::string("Unexpected inventory section: ") + key};
    return *v;
}

}  // namespace

double round1(double value) {
    if (!std::isfinite(value)) return 0.0;
    // Half to even on the binary value: the shortest fixed text with one
    // decimal (to_chars rounds exactly) read back.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    double out = 0.0;
    std::from_chars(buf, res.ptr, out);
    return out;
}

double bytes_to_gb(double bytes) {
    if (!std::isfinite(bytes) || bytes <= 0) return 0.0;
    return round1(bytes / 1073741824.0);
}

std::string detail::_infer_channel(std::string_view locator, std::string_view bank) {
    std::string original = common::trim(std::string(locator) + " " + std::string(bank));
    if (original.empty()) return "";
    std::string s = common::lower(original);
    std::string channel;
    for (std::size_t i = 0; i < s.size() && channel.empty(); ++i)
        if (auto c = channel_at(s, i)) channel = std::string(1, *c);
    if (channel.empty()) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (!is_ad(s[i])) continue;
            if (i > 0 && !is_sep(s[i - 1])) continue;
            if (i + 1 < s.size() && !is_sep(s[i + 1]) && !is_digit(s[i + 1])) continue;
            channel = std::string(1, up(s[i]));
            break;
        }
    }
    auto pos = s.find("controller");
    while (pos != std::string::npos) {
        std::size_t j = pos + 10;
        while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
        std::size_t k = j;
        while (k < s.size() && is_digit(s[k])) ++k;
        if (k > j) {
            std::string number = s.substr(j, k - j);
            return channel.empty() ? "CTRL" + number : "C" + number + channel;
        }
        pos = s.find("controller", pos + 1);
    }
    return channel;
}

std::pair<std::string, std::string> detail::_channel_mode(const std::vector<RamModule>& modules) {
    std::vector<const RamModule*> present;
    for (const auto& m : modules)
        if (m.capacity_gb > 0.0) present.push_back(&m);
    if (present.empty()) return {"unknown", ""};
    std::set<std::string> channels;
    std::set<double> sizes;
    for (const auto* m : present) {
        if (!m->channel.empty()) channels.insert(m->channel);
        sizes.insert(round1(m->capacity_gb));
    }
    const std::size_t n = channels.size();
    const bool equal = sizes.size() == 1;
    std::string mode, label;
    if (n >= 4) {
        mode = "quad", label = "Quad-channel";
    } else if (n == 3) {
        mode = "triple", label = "Triple-channel";
    } else if (n == 2) {
        mode = "dual", label = "Dual-channel";
    } else if (n == 1 || present.size() == 1) {
        mode = "single", label = "Single-channel";
    } else if (equal) {
        if (present.size() >= 4)
            mode = "quad", label = "Likely quad-channel";
        else
            mode = "dual", label = "Likely dual-channel";
    } else {
        mode = "flex", label = "Multi-DIMM (unverified channel)";
    }
    if ((mode == "dual" || mode == "triple" || mode == "quad") && n >= 2 && !equal) label += " (unbalanced)";
    return {mode, label};
}

void finish_ram(RamInfo& ram, double fallback_total_gb) {
    double sum = 0.0;
    std::set<int> speeds;
    for (const auto& m : ram.modules) {
        sum += m.capacity_gb;
        int speed = m.configured_mhz ? m.configured_mhz : m.speed_mhz;
        if (speed > 0) speeds.insert(speed);
        if (!m.manufacturer.empty() &&
            std::find(ram.manufacturers.begin(), ram.manufacturers.end(), m.manufacturer) == ram.manufacturers.end())
            ram.manufacturers.push_back(m.manufacturer);
    }
    ram.total_gb = round1(sum);
    if (ram.total_gb == 0.0) ram.total_gb = fallback_total_gb;
    auto [mode, label] = detail::_channel_mode(ram.modules);
    ram.channel_mode = mode;
    ram.channel_label = label;
    ram.speeds_mhz.assign(speeds.begin(), speeds.end());
}

// ---- Windows ------------------------------------------------------------------

const std::vector<std::string>& inventory_script_lines() {
    static const std::vector<std::string> lines = {
        "$ErrorActionPreference = 'SilentlyContinue'",
        "$out = [ordered]@{",
        "  cs = Get-CimInstance Win32_ComputerSystem | Select-Object Name, Manufacturer, Model, TotalPhysicalMemory, "
        "SystemType | ConvertTo-Json -Compress",
        "  os = Get-CimInstance Win32_OperatingSystem | Select-Object Caption, Version, BuildNumber, OSArchitecture | "
        "ConvertTo-Json -Compress",
        "  bios = Get-CimInstance Win32_BIOS | Select-Object Manufacturer, SMBIOSBIOSVersion, ReleaseDate | "
        "ConvertTo-Json -Compress",
        "  board = Get-CimInstance Win32_BaseBoard | Select-Object Manufacturer, Product, Version, SerialNumber | "
        "ConvertTo-Json -Compress",
        "  cpu = @(Get-CimInstance Win32_Processor | Select-Object Name, Manufacturer, NumberOfCores, "
        "NumberOfLogicalProcessors, MaxClockSpeed, CurrentClockSpeed, SocketDesignation) | ConvertTo-Json -Compress",
        "  ram = @(Get-CimInstance Win32_PhysicalMemory | Select-Object Manufacturer, PartNumber, Capacity, Speed, "
        "ConfiguredClockSpeed, DeviceLocator, BankLabel, FormFactor, SMBIOSMemoryType) | ConvertTo-Json -Compress",
        "  gpu = @(Get-CimInstance Win32_VideoController | Select-Object Name, AdapterRAM, DriverVersion, DriverDate, "
        "VideoProcessor, AdapterCompatibility) | ConvertTo-Json -Compress",
        "  disk = @(Get-CimInstance Win32_DiskDrive | Select-Object Model, Manufacturer, Size, InterfaceType, "
        "MediaType, "
        "SerialNumber) | ConvertTo-Json -Compress",
        "  physicalDisk = $null",
        "}",
        "try {",
        "  $pd = @(Get-PhysicalDisk | ForEach-Object {",
        "    [pscustomobject]@{",
        "      FriendlyName = $_.FriendlyName",
        "      Manufacturer = $_.Manufacturer",
        "      Model = $_.Model",
        "      Size = [uint64]$_.Size",
        "      BusType = [string]$_.BusType",
        "      MediaType = [string]$_.MediaType",
        "      HealthStatus = [string]$_.HealthStatus",
        "      SerialNumber = $_.SerialNumber",
        "    }",
        "  })",
        "  if ($pd.Count -gt 0) { $out.physicalDisk = ($pd | ConvertTo-Json -Compress) }",
        "} catch {}",
        "@{",
        "  cs = $out.cs",
        "  os = $out.os",
        "  bios = $out.bios",
        "  board = $out.board",
        "  cpu = $out.cpu",
        "  ram = $out.ram",
        "  gpu = $out.gpu",
        "  disk = $out.disk",
        "  physicalDisk = $out.physicalDisk",
        "} | ConvertTo-Json -Compress -Depth 6",
    };
    return lines;
}

std::string inventory_script() { return common::join(inventory_script_lines(), "\n"); }

std::vector<std::string> inventory_command() {
    return {"powershell", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", inventory_script()};
}

SystemInventory parse_inventory_document(json doc) {
    SystemInventory inv;
    if (!doc.is_object()) {
        inv.error = "Unexpected inventory payload";
        return inv;
    }
    unwrap(doc);
    const json empty = json::object();
    try {
        const json& cs = single_section(doc, "cs", empty);
        const json& os = single_section(doc, "os", empty);
        const json& bios = single_section(doc, "bios", empty);
        const json& board = single_section(doc, "board", empty);

        inv.computer_name = text(cs, "Name");
        inv.pc_manufacturer = text(cs, "Manufacturer");
        inv.pc_model = text(cs, "Model");
        inv.system_type = text(cs, "SystemType");

        inv.os.caption = text(os, "Caption");
        inv.os.version = text(os, "Version");
        inv.os.build = text(os, "BuildNumber");
        inv.os.architecture = text(os, "OSArchitecture");

        inv.bios_vendor = text(bios, "Manufacturer");
        inv.bios_version = text(bios, "SMBIOSBIOSVersion");

        inv.board.manufacturer = text(board, "Manufacturer");
        inv.board.product = text(board, "Product");
        inv.board.version = text(board, "Version");
        inv.board.serial = text(board, "SerialNumber");

        auto cpus = rows(doc, "cpu");
        if (!cpus.empty()) {
            const json& c = *cpus.front();
            inv.cpu.name = text(c, "Name");
            inv.cpu.manufacturer = text(c, "Manufacturer");
            inv.cpu.cores = integer(c, "NumberOfCores");
            inv.cpu.threads = integer(c, "NumberOfLogicalProcessors");
            inv.cpu.max_clock_mhz = integer(c, "MaxClockSpeed");
            inv.cpu.socket = text(c, "SocketDesignation");
        }

        for (const json* r : rows(doc, "ram")) {
            RamModule m;
            m.capacity_gb = gb(*r, "Capacity");
            if (m.capacity_gb <= 0.0) continue;
            m.manufacturer = text(*r, "Manufacturer");
            if (m.manufacturer.empty()) m.manufacturer = "Unknown";
            m.part_number = text(*r, "PartNumber");
            m.speed_mhz = integer(*r, "Speed");
            m.configured_mhz = integer(*r, "ConfiguredClockSpeed");
            if (m.configured_mhz == 0) m.configured_mhz = m.speed_mhz;
            m.locator = text(*r, "DeviceLocator");
            m.bank = text(*r, "BankLabel");
            m.channel = detail::_infer_channel(m.locator, m.bank);
            m.form_factor = form_factor_name(integer(*r, "FormFactor"));
            m.memory_type = memory_type_name(integer(*r, "SMBIOSMemoryType"));
            inv.ram.modules.push_back(std::move(m));
        }
        finish_ram(inv.ram, gb(cs, "TotalPhysicalMemory"));

        for (const json* r : rows(doc, "gpu")) {
            GpuInfo g;
            g.name = text(*r, "Name");
            if (g.name.empty()) continue;
            std::string low = common::lower(g.name);
            if (common::contains(low, "microsoft basic") || common::contains(low, "remote desktop")) continue;
            if (auto ram = as_number(member(*r, "AdapterRAM")); ram && *ram == std::trunc(*ram) && *ram >= 134217728.0)
                g.vram_gb = bytes_to_gb(*ram);
            g.manufacturer = text(*r, "AdapterCompatibility");
            if (g.manufacturer.empty()) g.manufacturer = text(*r, "VideoProcessor");
            g.driver_version = text(*r, "DriverVersion");
            g.driver_date = text(*r, "DriverDate");
            inv.gpus.push_back(std::move(g));
        }

        auto physical = rows(doc, "physicalDisk");
        if (!physical.empty()) {
            for (const json* r : physical) {
                DiskInfo d;
                d.size_gb = gb(*r, "Size");
                if (d.size_gb <= 0.0) continue;
                d.name = text(*r, "FriendlyName");
                if (d.name.empty()) d.name = text(*r, "Model");
                d.manufacturer = text(*r, "Manufacturer");
                d.media_type = physical_media(text(*r, "MediaType"));
                d.bus_type = physical_bus(text(*r, "BusType"));
                d.health = text(*r, "HealthStatus");
                d.serial = text(*r, "SerialNumber");
                inv.disks.push_back(std::move(d));
            }
        } else {
            for (const json* r : rows(doc, "disk")) {
                DiskInfo d;
                d.size_gb = gb(*r, "Size");
                if (d.size_gb <= 0.0) continue;
                d.name = text(*r, "Model");
                d.manufacturer = text(*r, "Manufacturer");
                d.bus_type = text(*r, "InterfaceType");
                d.media_type = text(*r, "MediaType");
                if (d.media_type.empty()) d.media_type = "Unspecified";
                d.serial = text(*r, "SerialNumber");
                inv.disks.push_back(std::move(d));
            }
        }
    } catch (const SectionError& e) {
        SystemInventory failed;
        failed.error = cut_error(e.message);
        return failed;
    } catch (const std::exception& e) {
        SystemInventory failed;
        failed.error = cut_error(std::string("Inventory decoding failed: ") + e.what());
        return failed;
    }
    return inv;
}

SystemInventory parse_inventory_output(const platform::ProcessResult& result) {
    SystemInventory inv;
    if (!result.started) {
        inv.error = cut_error(result.error.empty() ? "PowerShell could not be started" : common::trim(result.error));
        return inv;
    }
    if (result.timed_out) {
        inv.error = "PowerShell inventory timed out after 25 s";
        return inv;
    }
    std::string out = common::trim(decode_console_text(result.out));
    if (out.empty()) {
        std::string err = common::trim(decode_console_text(result.err));
        inv.error = cut_error(err.empty() ? "Empty PowerShell inventory response" : err);
        return inv;
    }
    json doc;
    try {
        doc = json::parse(out);
    } catch (const std::exception& e) {
        inv.error = cut_error(std::string("Invalid inventory JSON: ") + e.what());
        return inv;
    }
    return parse_inventory_document(std::move(doc));
}

SystemInventory read_windows_inventory(const ProcessRunner& run) {
    try {
        platform::ProcessOptions options;
        options.timeout_sec = INVENTORY_TIMEOUT_SEC;
        // A machine with many disks and adapters stays far below this; the cap
        // only bounds memory when something misbehaves.
        options.max_output_bytes = 64u << 20;
        auto result = run ? run(inventory_command(), options) : platform::run_process(inventory_command(), options);
        return parse_inventory_output(result);
    } catch (const std::exception& e) {
        SystemInventory inv;
        inv.error = cut_error(e.what());
        return inv;
    }
}

// ---- Cache ------------------------------------------------------------------------

namespace {
std::mutex g_cache_lock;
std::shared_ptr<const SystemInventory> g_cache;  // replaced as a whole
}  // namespace

SystemInventory read_system_inventory(bool force, const InventoryReader& reader) {
    if (!force) {
        std::shared_ptr<const SystemInventory> cached;
        {
            std::lock_guard<std::mutex> lock(g_cache_lock);
            cached = g_cache;
        }
        if (cached && cached->error.empty()) return *cached;
    }
    SystemInventory fresh;
    try {
        fresh = reader();
    } catch (const std::exception& e) {
        fresh = SystemInventory{};
        fresh.error = cut_error(e.what());
    } catch (...) {
        common::log_caught("system_inventory read_system_inventory");
        fresh = SystemInventory{};
        fresh.error = "Inventory read failed";
    }
    // Every reader's message is held to the same length as the PowerShell one.
    fresh.error = cut_error(std::move(fresh.error));
    auto stored = std::make_shared<const SystemInventory>(fresh);
    {
        std::lock_guard<std::mutex> lock(g_cache_lock);
        g_cache = std::move(stored);
    }
    return fresh;
}

SystemInventory read_system_inventory(bool force) {
    if (platform::os_choices().windows_inventory)
        return read_system_inventory(force, [] { return read_windows_inventory(); });
    return read_system_inventory(force, [] { return read_linux_inventory(); });
}

void reset_system_inventory_cache() {
    std::lock_guard<std::mutex> lock(g_cache_lock);
    g_cache.reset();
}

}  // namespace velmora::reports
