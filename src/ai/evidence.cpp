#include "ai/evidence.hpp"

#include <map>
#include <optional>

#include "ai/text_util.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "platform/gpu_throttle_reasons.hpp"

namespace velmora::ai {

using common::has_number;
using detail::at_least;
using detail::is_pt;
using telemetry::HardwareSnapshot;
namespace gt = platform::gpu_throttle;

namespace {

// Thresholds: what counts as the figure having changed with the event.
constexpr double CPU_CLOCK_FALL = 0.15;       // share of the clock before
constexpr double CPU_AT_LIMIT = 0.95;         // package power ≥ this share of the RAPL limit
constexpr double IO_STALL_MIN = 20.0;         // % of the last 10 s with tasks waiting on I/O
constexpr double IO_STALL_RISE = 10.0;        // % points over the figure before
constexpr double FAULTS_MIN = 100.0;          // major page faults per second
constexpr double FAULTS_RISE = 50.0;          // per second over the figure before
constexpr double SWAP_IN_MIN = 1.0;           // MB/s read back from swap
constexpr double MEM_STALL_MIN = 10.0;        // % of the last 10 s with tasks waiting on memory
constexpr double MEM_STALL_RISE = 5.0;        // % points over the figure before
constexpr double VRAM_FULL = 95.0;            // % of the card's memory in use
constexpr double LOSS_HIGH = 5.0;             // % packet loss
constexpr double GPU_HOT_FOR_THERMAL = 80.0;  // °C: a standing thermal reason is believed from here

std::string dp0(double v) { return common::fixed(v, 0); }
std::string dp1(double v) { return common::fixed(v, 1); }
// "8" rather than "8.0": sizes and clocks read as people say them.
std::string trim1(double v) {
    std::string s = common::fixed(v, 1);
    return common::ends_with(s, ".0") ? s.substr(0, s.size() - 2) : s;
}

std::string sentence(std::string_view text, const std::map<std::string, std::string>& values) {
    std::string s = common::substitute(text, values);
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s + ".";
}

bool has(const std::optional<unsigned>& reasons, unsigned bit) { return reasons && (*reasons & bit); }

std::optional<double> vram_pct(const HardwareSnapshot& s) {
    if (!has_number(s.vram_used_mb) || !has_number(s.vram_total_mb) || !(*s.vram_total_mb > 0.0)) return std::nullopt;
    return 100.0 * *s.vram_used_mb / *s.vram_total_mb;
}

struct Words {
    bool pt;
    EvidenceEvent event;
    const char* during() const {
        if (event == EvidenceEvent::DROP) return pt ? "durante a queda" : "during the drop";
        return pt ? "durante o travamento" : "during the hitch";
    }
    const char* before_event() const {
        if (event == EvidenceEvent::DROP) return pt ? "antes da queda" : "before the drop";
        return pt ? "antes do travamento" : "before the hitch";
    }
};

// One GPU limit with the figures that show it: "GPU held at its power limit
// during the drop (throttle reason: power cap; 219 W of 220 W)".
std::string gpu_limit(unsigned bit, const HardwareSnapshot& d, bool pt, const char* when) {
    std::string figures;
    if (bit == gt::POWER_CAP && has_number(d.gpu_power_w) && has_number(d.gpu_power_limit_w))
        figures = "; " + dp0(*d.gpu_power_w) + (pt ? " W de " : " W of ") + dp0(*d.gpu_power_limit_w) + " W";
    if (bit == gt::THERMAL && has_number(d.gpu_temp_c)) figures = "; " + dp0(*d.gpu_temp_c) + " °C";
    const std::map<std::string, std::string> v{{"when", when}, {"figures", figures}};
    if (bit == gt::POWER_CAP)
        return sentence(pt ? "GPU presa no limite de energia {when} (motivo do throttle: power cap{figures})"
                           : "GPU held at its power limit {when} (throttle reason: power cap{figures})",
                        v);
    if (bit == gt::THERMAL)
        return sentence(pt ? "GPU presa no limite de temperatura {when} (motivo do throttle: térmico{figures})"
                           : "GPU held at its temperature limit {when} (throttle reason: thermal{figures})",
                        v);
    if (bit == gt::CURRENT)
        return sentence(pt ? "GPU presa no limite de corrente {when} (motivo do throttle: limite de corrente)"
                           : "GPU held at its current limit {when} (throttle reason: current limit)",
                        v);
    return sentence(pt ? "GPU desacelerada por um sinal de hardware {when} (motivo do throttle: hardware slowdown)"
                       : "GPU slowed down by a hardware signal {when} (throttle reason: hardware slowdown)",
                    v);
}

constexpr unsigned GPU_LIMITS[] = {gt::POWER_CAP, gt::THERMAL, gt::CURRENT, gt::HW_SLOWDOWN};

std::string io_sentence(double pct, bool pt) {
    return sentence(pt ? "o jogo esperou pelo disco: pressão de I/O {p} % nos últimos 10 s"
                       : "the game waited on disk: I/O pressure {p} % over the last 10 s",
                    {{"p", dp0(pct)}});
}

// "memory pressure: 240 major page faults/s, swap-in 12 MB/s" from the parts that show it.
std::string memory_sentence(const HardwareSnapshot& d, bool faults, bool swap, bool stall, bool pt) {
    std::vector<std::string> parts;
    if (faults) parts.push_back(dp0(*d.major_faults_per_s) + (pt ? " page faults maiores/s" : " major page faults/s"));
    if (swap)
        parts.push_back("swap-in " + (*d.swap_in_mb_s >= 10.0 ? dp0(*d.swap_in_mb_s) : dp1(*d.swap_in_mb_s)) + " MB/s");
    if (stall && parts.empty())
        parts.push_back((pt ? "tarefas paradas esperando memória " : "tasks stalled on memory ") +
                        dp0(*d.psi_memory.some_avg10_pct) + (pt ? " % nos últimos 10 s" : " % over the last 10 s"));
    return sentence(std::string(pt ? "pressão de memória: " : "memory pressure: ") + common::join(parts, ", "), {});
}

std::string vram_sentence(const HardwareSnapshot& d, double pct, bool pt) {
    return sentence(
        pt ? "VRAM {p} % cheia ({used} de {total} GB)" : "VRAM {p} % full ({used} of {total} GB)",
        {{"p", dp0(pct)}, {"used", trim1(*d.vram_used_mb / 1024.0)}, {"total", trim1(*d.vram_total_mb / 1024.0)}});
}

std::string ghz(double mhz) { return trim1(mhz / 1000.0); }

}  // namespace

std::vector<std::string> event_evidence(const HardwareSnapshot& b, const HardwareSnapshot& d, EvidenceEvent event,
                                        std::string_view lang) {
    const Words w{is_pt(lang), event};
    const bool pt = w.pt;
    std::vector<std::string> out;

    if (b.gpu_throttle_reasons && d.gpu_throttle_reasons)
        for (unsigned bit : GPU_LIMITS)
            if (has(d.gpu_throttle_reasons, bit) && !has(b.gpu_throttle_reasons, bit))
                out.push_back(gpu_limit(bit, d, pt, w.during()));

    if (has_number(b.cpu_clock_mhz) && has_number(d.cpu_clock_mhz) && *b.cpu_clock_mhz > 0 &&
        *d.cpu_clock_mhz <= *b.cpu_clock_mhz * (1.0 - CPU_CLOCK_FALL)) {
        std::map<std::string, std::string> v{{"from", ghz(*b.cpu_clock_mhz)}, {"to", ghz(*d.cpu_clock_mhz)}};
        if (at_least(d.cpu_throttle_events, 1.0)) {
            v["n"] = dp0(*d.cpu_throttle_events);
            out.push_back(
                sentence(pt ? "clock da CPU caiu de {from} para {to} GHz com {n} eventos de thermal throttling"
                            : "CPU clock fell from {from} to {to} GHz with {n} thermal throttle events",
                         v));
        } else if (has_number(d.cpu_power_w) && has_number(d.cpu_power_limit_w) && *d.cpu_power_limit_w > 0 &&
                   *d.cpu_power_w >= *d.cpu_power_limit_w * CPU_AT_LIMIT) {
            v["w"] = dp0(*d.cpu_power_w);
            v["limit"] = dp0(*d.cpu_power_limit_w);
            out.push_back(
                sentence(pt ? "clock da CPU caiu de {from} para {to} GHz no limite de energia ({w} W de {limit} W)"
                            : "CPU clock fell from {from} to {to} GHz at its power limit ({w} W of {limit} W)",
                         v));
        }
    }

    if (has_number(b.psi_io.some_avg10_pct) && at_least(d.psi_io.some_avg10_pct, IO_STALL_MIN) &&
        *d.psi_io.some_avg10_pct - *b.psi_io.some_avg10_pct >= IO_STALL_RISE)
        out.push_back(io_sentence(*d.psi_io.some_avg10_pct, pt));

    const bool faults = has_number(b.major_faults_per_s) && at_least(d.major_faults_per_s, FAULTS_MIN) &&
                        *d.major_faults_per_s - *b.major_faults_per_s >= FAULTS_RISE;
    const bool swap =
        has_number(b.swap_in_mb_s) && at_least(d.swap_in_mb_s, SWAP_IN_MIN) && *d.swap_in_mb_s > *b.swap_in_mb_s;
    const bool stall = has_number(b.psi_memory.some_avg10_pct) &&
                       at_least(d.psi_memory.some_avg10_pct, MEM_STALL_MIN) &&
                       *d.psi_memory.some_avg10_pct - *b.psi_memory.some_avg10_pct >= MEM_STALL_RISE;
    if (faults || swap || stall) out.push_back(memory_sentence(d, faults, swap, stall, pt));

    if (const auto vb = vram_pct(b), vd = vram_pct(d); vb && vd && *vd >= VRAM_FULL && *vb < VRAM_FULL)
        out.push_back(vram_sentence(d, *vd, pt));
    return out;
}

std::vector<std::string> snapshot_evidence(const HardwareSnapshot& s, std::string_view lang) {
    const bool pt = is_pt(lang);
    std::vector<std::string> out;
    for (unsigned bit : GPU_LIMITS) {
        if (!has(s.gpu_throttle_reasons, bit)) continue;
        // A thermal reason alone on a cool card is the RDNA 3 hot-spot report, not a limit.
        if (bit == gt::THERMAL && !at_least(s.gpu_temp_c, GPU_HOT_FOR_THERMAL)) continue;
        out.push_back(gpu_limit(bit, s, pt, pt ? "agora" : "now"));
    }
    if (at_least(s.cpu_throttle_events, 1.0) && has_number(s.cpu_clock_mhz) && has_number(s.cpu_clock_max_mhz))
        out.push_back(sentence(
            pt ? "clock da CPU em {c} de {m} GHz com {n} eventos de thermal throttling"
               : "CPU clock at {c} of {m} GHz with {n} thermal throttle events",
            {{"c", ghz(*s.cpu_clock_mhz)}, {"m", ghz(*s.cpu_clock_max_mhz)}, {"n", dp0(*s.cpu_throttle_events)}}));
    if (at_least(s.psi_io.some_avg10_pct, IO_STALL_MIN)) out.push_back(io_sentence(*s.psi_io.some_avg10_pct, pt));
    const bool faults = at_least(s.major_faults_per_s, FAULTS_MIN);
    const bool swap = at_least(s.swap_in_mb_s, SWAP_IN_MIN);
    const bool stall = at_least(s.psi_memory.some_avg10_pct, MEM_STALL_MIN);
    if (faults || swap || stall) out.push_back(memory_sentence(s, faults, swap, stall, pt));
    return out;
}

std::string standing_loss(const HardwareSnapshot& b, const HardwareSnapshot& d, EvidenceEvent event,
                          std::string_view lang) {
    const Words w{is_pt(lang), event};
    if (!at_least(b.packet_loss_pct, LOSS_HIGH) || !at_least(d.packet_loss_pct, LOSS_HIGH)) return {};
    if (*d.packet_loss_pct - *b.packet_loss_pct >= 2.0) return {};  // it rose: the change is named as such
    return sentence(w.pt ? "o packet loss já estava em {loss} % {before}" : "packet loss was already {loss} % {before}",
                    {{"loss", common::whole(*b.packet_loss_pct)}, {"before", w.before_event()}});
}

std::string evidence_prompt_block(const std::vector<std::string>& lines, std::string_view lang) {
    if (lines.empty()) return {};
    std::string out = is_pt(lang) ? "Evidências:\n" : "Evidence:\n";
    for (const auto& l : lines) out += "- " + l + "\n";
    return out;
}

}  // namespace velmora::ai
