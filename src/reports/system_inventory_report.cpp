#include "reports/system_inventory_report.hpp"

#include <algorithm>

#include "reports/report_text.hpp"
#include "common/format.hpp"
#include "common/text.hpp"

namespace velmora::reports {
namespace {

std::string or_dash(const std::string& s) { return s.empty() ? DASH : s; }

std::string join_nonempty(const std::vector<std::string>& parts, std::string_view sep) {
    std::vector<std::string> kept;
    for (const auto& p : parts)
        if (!p.empty()) kept.push_back(p);
    return common::join(kept, sep);
}

const char* channel_key(std::string_view mode) {
    if (mode == "single") return "system_channel_single";
    if (mode == "dual") return "system_channel_dual";
    if (mode == "triple") return "system_channel_triple";
    if (mode == "quad") return "system_channel_quad";
    if (mode == "flex") return "system_channel_flex";
    return nullptr;
}

bool multi_channel(std::string_view mode) { return mode == "dual" || mode == "triple" || mode == "quad"; }

std::string strip_first_prefix(const std::string& s, std::initializer_list<const char*> prefixes) {
    for (const char* p : prefixes)
        if (common::starts_with(s, p)) return s.substr(std::char_traits<char>::length(p));
    return s;
}

}  // namespace

std::string channel_i18n(std::string_view lang, std::string_view mode, std::string_view fallback_label) {
    const char* key = channel_key(mode);
    if (!key) return std::string(fallback_label);
    std::string base = tr(lang, key);
    std::string low = common::lower(fallback_label);
    if (common::contains(low, "unbalanced")) return base + " (" + tr(lang, "system_channel_unbalanced") + ")";
    if (common::starts_with(low, "likely")) return tr(lang, "system_channel_likely") + " " + base;
    return base;
}

std::string format_dimm(const RamModule& m) {
    std::vector<std::string> parts;
    parts.push_back(common::whole(m.capacity_gb) + " GB");
    if (!m.memory_type.empty()) parts.push_back(m.memory_type);
    if (!m.form_factor.empty()) parts.push_back(m.form_factor);
    int speed = m.configured_mhz ? m.configured_mhz : m.speed_mhz;
    if (speed != 0) parts.push_back(std::to_string(speed) + " MHz");
    if (!m.manufacturer.empty()) parts.push_back(m.manufacturer);
    if (!m.part_number.empty()) parts.push_back(m.part_number);
    std::string slot = !m.locator.empty() ? m.locator : m.bank;
    std::string bracket;
    if (!m.channel.empty()) {
        bracket = common::starts_with(m.channel, "CTRL") ? "Controller " + m.channel.substr(4) : "CH-" + m.channel;
        if (!slot.empty()) bracket += SEP + slot;
    } else {
        bracket = slot;
    }
    if (!bracket.empty()) parts.push_back("[" + bracket + "]");
    return common::join(parts, SEP);
}

std::string format_gpu(const GpuInfo& gpu) { return or_dash(gpu.name); }

std::string format_disk(std::string_view lang, const DiskInfo& d) {
    std::vector<std::string> parts;
    parts.push_back(or_dash(d.name));
    parts.push_back(common::whole(d.size_gb) + " GB");
    if (d.media_type == "SSD")
        parts.push_back(tr(lang, "system_ssd"));
    else if (d.media_type == "HDD")
        parts.push_back(tr(lang, "system_hdd"));
    if (!d.bus_type.empty()) parts.push_back(d.bus_type);
    if (!d.manufacturer.empty() && !common::contains(common::lower(d.name), common::lower(d.manufacturer)))
        parts.push_back(d.manufacturer);
    if (d.health == "Healthy" || d.health == "0")
        parts.push_back(tr(lang, "system_disk_healthy"));
    else if (!d.health.empty())
        parts.push_back(d.health);
    return common::join(parts, SEP);
}

std::vector<std::string> hero_chips(std::string_view lang, const SystemInventory& inv) {
    std::vector<std::string> chips;
    if (!inv.cpu.name.empty()) {
        std::string name = strip_first_prefix(inv.cpu.name, {"Intel(R) Core(TM) ", "Intel(R) ", "AMD "});
        auto at = name.find(" @");
        if (at != std::string::npos) name = name.substr(0, at);
        name = common::trim(name);
        if (!name.empty()) chips.push_back(name);
    }
    if (inv.ram.total_gb != 0.0) chips.push_back(common::whole(inv.ram.total_gb) + " GB RAM");
    std::string channel = channel_i18n(lang, inv.ram.channel_mode, inv.ram.channel_label);
    if (!channel.empty() && (inv.ram.channel_mode == "single" || multi_channel(inv.ram.channel_mode)))
        chips.push_back(channel);
    if (!inv.gpus.empty()) {
        std::string gpu = strip_first_prefix(inv.gpus.front().name, {"NVIDIA ", "AMD ", "Intel "});
        if (!gpu.empty()) chips.push_back(gpu);
    }
    if (!inv.disks.empty()) {
        double total = 0.0;
        for (const auto& d : inv.disks) total += d.size_gb;
        chips.push_back(common::whole(total) + " GB " + tr(lang, "system_storage_short"));
    }
    if (chips.size() > 5) chips.resize(5);
    return chips;
}

SystemReport build_system_report(const SystemInventory& inv, std::string_view lang, const common::Clock& clock) {
    SystemReport r;
    r.computer_name = inv.computer_name.empty() ? tr(lang, "system_this_pc") : inv.computer_name;
    r.model_line = join_nonempty({inv.pc_manufacturer, inv.pc_model}, SEP);
    if (r.model_line.empty()) r.model_line = tr(lang, "system_custom_pc");
    r.os_caption = inv.os.caption;
    r.chips = hero_chips(lang, inv);
    r.generated_at = local_time(clock.wall(), "%Y-%m-%d %H:%M:%S");
    r.error = inv.error;

    if (!inv.error.empty() && inv.cpu.name.empty() && inv.ram.modules.empty()) {
        ReportSection s;
        s.title = tr(lang, "system_error");
        s.rows.emplace_back(s.title, inv.error);
        r.sections.push_back(std::move(s));
        return r;
    }

    const std::string channel = channel_i18n(lang, inv.ram.channel_mode, inv.ram.channel_label);

    ReportSection cpu;
    cpu.title = tr(lang, "system_sec_cpu");
    cpu.rows.emplace_back(tr(lang, "system_processor"), or_dash(inv.cpu.name));
    cpu.rows.emplace_back(tr(lang, "system_manufacturer"), or_dash(inv.cpu.manufacturer));
    cpu.rows.emplace_back(
        tr(lang, "system_cores_threads"),
        inv.cpu.cores ? std::to_string(inv.cpu.cores) + " / " + std::to_string(inv.cpu.threads) : DASH);
    cpu.rows.emplace_back(tr(lang, "system_max_clock"),
                          inv.cpu.max_clock_mhz ? common::fixed(inv.cpu.max_clock_mhz / 1000.0, 2) + " GHz" : DASH);
    cpu.rows.emplace_back(tr(lang, "system_socket"), or_dash(inv.cpu.socket));
    r.sections.push_back(std::move(cpu));

    ReportSection ram;
    ram.title = tr(lang, "system_sec_ram");
    std::string summary = inv.ram.total_gb != 0.0 ? common::whole(inv.ram.total_gb) + " GB" : DASH;
    if (!inv.ram.speeds_mhz.empty()) summary += SEP + std::to_string(inv.ram.speeds_mhz.front()) + " MHz";
    if (!inv.ram.channel_label.empty()) summary += SEP + channel;
    ram.rows.emplace_back(tr(lang, "system_installed_ram"), summary);
    ram.rows.emplace_back(tr(lang, "system_channel"), or_dash(channel));
    ram.rows.emplace_back(tr(lang, "system_ram_makers"),
                          inv.ram.manufacturers.empty() ? DASH : common::join(inv.ram.manufacturers, ", "));
    for (std::size_t i = 0; i < inv.ram.modules.size(); ++i)
        ram.rows.emplace_back(tr(lang, "system_dimm") + " " + std::to_string(i + 1), format_dimm(inv.ram.modules[i]));
    if (multi_channel(inv.ram.channel_mode) && !channel.empty()) ram.badge = channel;
    r.sections.push_back(std::move(ram));

    ReportSection gpu;
    gpu.title = tr(lang, "system_sec_gpu");
    if (inv.gpus.empty()) {
        gpu.rows.emplace_back(tr(lang, "system_gpu"), DASH);
    } else {
        for (std::size_t i = 0; i < inv.gpus.size(); ++i) {
            const auto& g = inv.gpus[i];
            std::string label = tr(lang, "system_gpu");
            if (inv.gpus.size() != 1) label += " " + std::to_string(i + 1);
            gpu.rows.emplace_back(label, format_gpu(g));
            gpu.rows.emplace_back(tr(lang, "system_manufacturer"), or_dash(g.manufacturer));
            gpu.rows.emplace_back(tr(lang, "system_vram"), common::has_number(g.vram_gb)
                                                               ? common::fixed(*g.vram_gb, 1) + " GB"
                                                               : tr(lang, "system_vram_unknown"));
            gpu.rows.emplace_back(tr(lang, "system_driver"), or_dash(g.driver_version));
        }
    }
    r.sections.push_back(std::move(gpu));

    ReportSection storage;
    storage.title = tr(lang, "system_sec_storage");
    if (inv.disks.empty()) {
        storage.rows.emplace_back(tr(lang, "system_disk"), DASH);
    } else {
        for (std::size_t i = 0; i < inv.disks.size(); ++i)
            storage.rows.emplace_back(tr(lang, "system_disk") + " " + std::to_string(i + 1),
                                      format_disk(lang, inv.disks[i]));
    }
    r.sections.push_back(std::move(storage));

    ReportSection base;
    base.title = tr(lang, "system_sec_base");
    base.rows.emplace_back(tr(lang, "system_motherboard"),
                           or_dash(join_nonempty({inv.board.manufacturer, inv.board.product}, SEP)));
    base.rows.emplace_back(tr(lang, "system_board_version"), or_dash(inv.board.version));
    base.rows.emplace_back(tr(lang, "system_bios"), or_dash(common::trim(inv.bios_vendor + " " + inv.bios_version)));
    base.rows.emplace_back(tr(lang, "system_os"), or_dash(inv.os.caption));
    base.rows.emplace_back(tr(lang, "system_os_build"),
                           inv.os.version.empty() ? DASH : inv.os.version + " (" + inv.os.build + ")");
    base.rows.emplace_back(tr(lang, "system_type"),
                           or_dash(!inv.system_type.empty() ? inv.system_type : inv.os.architecture));
    r.sections.push_back(std::move(base));
    return r;
}

}  // namespace velmora::reports
