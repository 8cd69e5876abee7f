#include "ai/local_analysis.hpp"

#include <map>
#include <optional>
#include <vector>

#include "ai/evidence.hpp"
#include "ai/prompts.hpp"
#include "ai/question_topics.hpp"
#include "ai/text_util.hpp"
#include "ai/tips.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "ai/prompts_detail.hpp"

namespace velmora::ai {

using common::has_number;
using detail::at_least;
using detail::is_pt;
using detail::or_zero;
using telemetry::HardwareSnapshot;

namespace {

std::string dp0(double v) { return has_number(v) ? common::fixed(v, 0) : "N/A"; }
std::string dp1(double v) { return has_number(v) ? common::fixed(v, 1) : "N/A"; }

std::string process_text(const HardwareSnapshot& s) {
    return s.process_name && !s.process_name->empty() ? *s.process_name : std::string("N/A");
}

// Fills "{name}" placeholders of one finding.
std::string fill(std::string_view text, const std::map<std::string, std::string>& values) {
    return common::substitute(text, values);
}

std::optional<double> delta(const std::optional<double>& before, const std::optional<double>& during) {
    if (!has_number(before) || !has_number(during)) return std::nullopt;
    return *during - *before;
}

double disk_activity(const HardwareSnapshot& s) { return or_zero(s.disk_read_mb_s) + or_zero(s.disk_write_mb_s); }

std::optional<double> vram_pct(const HardwareSnapshot& s) {
    if (!has_number(s.vram_used_mb) || !has_number(s.vram_total_mb) || !(*s.vram_total_mb > 0.0)) return std::nullopt;
    return 100.0 * *s.vram_used_mb / *s.vram_total_mb;
}

std::string prefix(bool pt) { return pt ? "[Análise local] " : "[Local analysis] "; }

// Thresholds that differ between the drop and the hitch analysis.
struct EventRules {
    double cpu_spike;      // % points of CPU load rise
    double gpu_sat_delta;  // % points of GPU load rise
    double ram_delta;      // % points of RAM use rise
    double disk_min;       // MB/s of disk activity during the event
    double disk_rise;      // MB/s over the activity before
};

struct EventSentences {
    const char* cpu_spike;
    const char* thermal;
    const char* gpu_thermal;
    const char* gpu_sat;
    const char* ram;
    const char* stutter;  // null: the analysis has no stutter cause
    const char* cpu_sat;
    const char* ram_sat;
    const char* disk;
    const char* background;
    const char* net_ping;
    const char* net_loss;
};

// The causes shared by both event analyses, in their order.
std::vector<std::string> event_causes(const HardwareSnapshot& b, const HardwareSnapshot& d, const EventRules& r,
                                      const EventSentences& t, EvidenceEvent event, std::string_view lang) {
    std::vector<std::string> causes;
    if (at_least(delta(b.cpu_load_pct, d.cpu_load_pct), r.cpu_spike)) causes.emplace_back(t.cpu_spike);
    if (at_least(delta(b.cpu_temp_c, d.cpu_temp_c), 5.0)) causes.emplace_back(t.thermal);
    if (const auto dg = delta(b.gpu_temp_c, d.gpu_temp_c); dg && (*dg >= 5.0 || at_least(d.gpu_temp_c, 85.0)))
        causes.emplace_back(t.gpu_thermal);
    if (at_least(delta(b.gpu_load_pct, d.gpu_load_pct), r.gpu_sat_delta) && at_least(d.gpu_load_pct, 90.0))
        causes.emplace_back(t.gpu_sat);
    if (at_least(delta(b.ram_usage_pct, d.ram_usage_pct), r.ram_delta)) causes.emplace_back(t.ram);
    if (t.stutter != nullptr && at_least(delta(b.frametime_ms, d.frametime_ms), 8.0)) causes.emplace_back(t.stutter);
    if (or_zero(d.cpu_load_pct) >= 95.0) causes.emplace_back(t.cpu_sat);
    if (or_zero(d.ram_usage_pct) >= 90.0) causes.emplace_back(t.ram_sat);
    const double d_disk = disk_activity(d);
    if (d_disk >= r.disk_min && d_disk >= disk_activity(b) + r.disk_rise) causes.emplace_back(t.disk);
    if (!d.top_processes.empty() && detail::has_background_app(d.top_processes))
        causes.push_back(fill(t.background, {{"top", d.top_processes}}));
    if (at_least(delta(b.ping_ms, d.ping_ms), 40.0)) causes.emplace_back(t.net_ping);
    // A loss that was already high before the event is a standing condition, not a rise.
    if (std::string standing = standing_loss(b, d, event, lang); !standing.empty())
        causes.push_back(std::move(standing));
    else if (at_least(delta(b.packet_loss_pct, d.packet_loss_pct), 2.0) || or_zero(d.packet_loss_pct) >= 5.0)
        causes.emplace_back(t.net_loss);
    return causes;
}

constexpr EventSentences DROP_EN{
    "CPU load rose with the drop — possible CPU bottleneck or background process.",
    "CPU temperature rose — possible thermal throttling.",
    "GPU heating/hot — possible thermal or power limit.",
    "GPU load spiked — possible GPU/settings bottleneck.",
    "RAM usage rose — possible paging/streaming stutter.",
    "Frametime spiked — hitch (shader, I/O, or frame hitch).",
    "CPU near 100% — lower CPU-bound settings or close apps.",
    "RAM very high — close apps or lower texture quality.",
    "Disk was busy during the drop — I/O stutter (shader cache, streaming, downloads).",
    "Background apps using CPU: {top}.",
    "Ping rose during the drop — possible congestion/bad route (online).",
    "Packet loss rose — network instability may look like hitching.",
};

constexpr EventSentences DROP_PT{
    "A carga da CPU subiu junto com a queda — possível gargalo de CPU ou processo em background.",
    "Temperatura da CPU aumentou — possível thermal throttling.",
    "GPU aquecendo/quente — possível limite térmico ou power limit.",
    "Carga da GPU disparou — possível gargalo de GPU/settings.",
    "Uso de RAM aumentou — possível stutter por paging/streaming.",
    "Frametime disparou — hitch/stutter (shader, I/O ou hitch de frame).",
    "CPU perto de 100% — reduza qualidade de CPU-bound ou feche apps.",
    "RAM muito alta — feche apps ou baixe texturas/qualidade.",
    "Disco muito ocupado na queda — stutter de I/O (shader cache, streaming, downloads).",
    "Apps em background consumindo CPU: {top}.",
    "Ping subiu na queda — possível congestionamento/rota ruim (online).",
    "Packet loss aumentou — instabilidade de rede pode causar hitch aparente.",
};

constexpr EventSentences HITCH_EN{
    "CPU load rose at the spike — possible CPU hitch or background app.",
    "CPU temperature rose — possible micro-stutter from throttling.",
    "GPU heating/hot — possible thermal/power limit during hitch.",
    "GPU saturated at spike — possible render/settings hitch.",
    "RAM rose — possible paging/streaming during hitch.",
    nullptr,
    "CPU near 100% — close apps or lower CPU-bound settings.",
    "RAM very high — close apps or lower textures.",
    "Disk busy during hitch — shader cache, streaming, or download.",
    "Background apps using CPU: {top}.",
    "Ping rose during hitch — network lag may feel like a hitch.",
    "Packet loss at hitch — network instability can look like stutter.",
};

constexpr EventSentences HITCH_PT{
    "Carga da CPU subiu no pico — possível hitch de CPU ou app em background.",
    "Temperatura da CPU aumentou — possível micro-stutter por throttling.",
    "GPU aquecendo/quente — possível limite térmico/power no hitch.",
    "GPU saturada no pico — possível hitch de render/settings.",
    "RAM aumentou — possível paging/streaming no travamento.",
    nullptr,
    "CPU perto de 100% — feche apps ou baixe opções CPU-bound.",
    "RAM muito alta — feche apps ou baixe texturas.",
    "Disco ocupado no hitch — shader cache, streaming ou download.",
    "Apps em background consumindo CPU: {top}.",
    "Ping subiu no hitch — possível lag de rede aparente.",
    "Packet loss no momento — instabilidade de rede pode parecer travamento.",
};

constexpr EventRules DROP_RULES{15.0, 20.0, 8.0, 80.0, 30.0};
constexpr EventRules HITCH_RULES{12.0, 15.0, 6.0, 60.0, 20.0};

}  // namespace

std::string local_snapshot_analysis(const HardwareSnapshot& s, std::string_view lang) {
    const bool pt = is_pt(lang);
    std::vector<std::string> findings;
    auto add = [&](const char* en, const char* pt_text, const std::map<std::string, std::string>& values = {}) {
        findings.push_back(fill(pt ? pt_text : en, values));
    };

    if (s.cpu_temp_needs_admin && !has_number(s.cpu_temp_c))
        add("CPU temp unavailable — run as Administrator (Intel/AMD MSR).",
            "CPU temp indisponível — rode como Administrador (MSR Intel/AMD).");
    if (at_least(s.cpu_temp_c, 95.0))
        add("CPU very hot ({cpu_t}°C) — thermal throttling risk.",
            "CPU muito quente ({cpu_t}°C) — risco de thermal throttling.", {{"cpu_t", dp0(*s.cpu_temp_c)}});
    else if (at_least(s.cpu_temp_c, 85.0))
        add("CPU warm ({cpu_t}°C) — watch cooler/paste.", "CPU aquecendo ({cpu_t}°C) — monitore cooler/pasta térmica.",
            {{"cpu_t", dp0(*s.cpu_temp_c)}});
    if (at_least(s.gpu_temp_c, 90.0))
        add("GPU very hot ({gpu_t}°C) — thermal/power limit possible.",
            "GPU muito quente ({gpu_t}°C) — possível power/thermal limit.", {{"gpu_t", dp0(*s.gpu_temp_c)}});
    else if (at_least(s.gpu_temp_c, 85.0))
        add("GPU warm ({gpu_t}°C).", "GPU aquecendo ({gpu_t}°C).", {{"gpu_t", dp0(*s.gpu_temp_c)}});
    if (at_least(s.cpu_load_pct, 95.0))
        add("CPU saturated ({cpu_l}%) — CPU bottleneck or background app.",
            "CPU saturada ({cpu_l}%) — gargalo de CPU ou app em background.", {{"cpu_l", dp0(*s.cpu_load_pct)}});
    else if (at_least(s.cpu_load_pct, 80.0))
        add("CPU load high ({cpu_l}%).", "CPU com carga alta ({cpu_l}%).", {{"cpu_l", dp0(*s.cpu_load_pct)}});
    if (at_least(s.gpu_load_pct, 95.0))
        add("GPU saturated ({gpu_l}%) — GPU/settings limit.", "GPU saturada ({gpu_l}%) — limite de GPU/settings.",
            {{"gpu_l", dp0(*s.gpu_load_pct)}});
    else if (at_least(s.gpu_load_pct, 85.0))
        add("GPU load high ({gpu_l}%).", "GPU com carga alta ({gpu_l}%).", {{"gpu_l", dp0(*s.gpu_load_pct)}});
    if (at_least(s.ram_usage_pct, 90.0))
        add("RAM critical ({ram}%) — close apps or lower textures.",
            "RAM crítica ({ram}%) — feche apps ou baixe texturas.", {{"ram", dp0(*s.ram_usage_pct)}});
    else if (at_least(s.ram_usage_pct, 80.0))
        add("RAM high ({ram}%).", "RAM alta ({ram}%).", {{"ram", dp0(*s.ram_usage_pct)}});
    if (const auto vp = vram_pct(s); vp && *vp >= 92.0)
        add("VRAM nearly full ({vp}%) — lower textures/resolution.",
            "VRAM quase cheia ({vp}%) — baixe texturas/resolução.", {{"vp", dp0(*vp)}});
    else if (vp && *vp >= 80.0)
        add("VRAM high ({vp}%).", "VRAM alta ({vp}%).", {{"vp", dp0(*vp)}});
    if (disk_activity(s) >= 80.0)
        add("Disk busy (R {disk_r} / W {disk_w} MB/s) — possible I/O stutter.",
            "Disco ocupado (R {disk_r} / W {disk_w} MB/s) — possível stutter de I/O.",
            {{"disk_r", dp0(or_zero(s.disk_read_mb_s))}, {"disk_w", dp0(or_zero(s.disk_write_mb_s))}});
    if (at_least(s.frametime_ms, 33.0))
        add("High frametime ({ft} ms) — stutter/hitch.", "Frametime alto ({ft} ms) — stutter/hitch.",
            {{"ft", dp1(*s.frametime_ms)}});
    if (has_number(s.fps) && has_number(s.fps_1pct) && *s.fps > 0.0 && *s.fps_1pct / *s.fps < 0.55)
        add("Low 1% lows ({fps_1} vs avg {fps}) — hitching.", "1% low baixo ({fps_1} vs média {fps}) — hitching.",
            {{"fps_1", dp0(*s.fps_1pct)}, {"fps", dp0(*s.fps)}});
    if (has_number(s.fps) && *s.fps > 0.0 && *s.fps < 40.0)
        add("Low FPS ({fps}) on process {proc}.", "FPS baixo ({fps}) no processo {proc}.",
            {{"fps", dp0(*s.fps)}, {"proc", process_text(s)}});
    if (at_least(s.ping_ms, 100.0))
        add("High ping ({ping} ms) — network latency may hurt online play.",
            "Ping alto ({ping} ms) — latência de rede pode afetar online.", {{"ping", dp0(*s.ping_ms)}});
    else if (at_least(s.ping_ms, 60.0))
        add("Elevated ping ({ping} ms).", "Ping elevado ({ping} ms).", {{"ping", dp0(*s.ping_ms)}});
    if (at_least(s.packet_loss_pct, 5.0))
        add("High packet loss ({loss}%) — unstable network.", "Packet loss alto ({loss}%) — instabilidade de rede.",
            {{"loss", dp1(*s.packet_loss_pct)}});
    else if (at_least(s.packet_loss_pct, 1.0))
        add("Packet loss ({loss}%) — possible jitter/drops.", "Packet loss ({loss}%) — possível jitter/packet drop.",
            {{"loss", dp1(*s.packet_loss_pct)}});
    if (const std::string tops = common::trim(s.top_processes); !tops.empty() && detail::has_background_app(tops))
        add("Background apps competing for CPU: {tops}.", "Apps em background competindo por CPU: {tops}.",
            {{"tops", tops}});
    for (auto& line : snapshot_evidence(s, lang)) findings.push_back(std::move(line));

    if (findings.empty())
        add("Metrics look stable (CPU {cpu_t}°C / {cpu_l}%, GPU {gpu_t}°C / {gpu_l}%, RAM {ram}%, FPS {fps}, "
            "1% {fps_1}, FT {ft}, ping {ping}, loss {loss}, proc {proc}). No obvious bottleneck.",
            "Métricas estáveis no momento (CPU {cpu_t}°C / {cpu_l}%, GPU {gpu_t}°C / {gpu_l}%, RAM {ram}%, FPS {fps}, "
            "1% {fps_1}, FT {ft}, ping {ping}, loss {loss}, proc {proc}). Sem gargalo óbvio no snapshot.",
            {{"cpu_t", detail::_fmt(s.cpu_temp_c)},
             {"cpu_l", detail::_fmt(s.cpu_load_pct, "%")},
             {"gpu_t", detail::_fmt(s.gpu_temp_c)},
             {"gpu_l", detail::_fmt(s.gpu_load_pct, "%")},
             {"ram", detail::_fmt(s.ram_usage_pct, "%")},
             {"fps", detail::_fmt(s.fps)},
             {"fps_1", detail::_fmt(s.fps_1pct)},
             {"ft", detail::_fmt(s.frametime_ms, "ms")},
             {"ping", detail::_fmt(s.ping_ms, "ms")},
             {"loss", detail::_fmt(s.packet_loss_pct, "%")},
             {"proc", process_text(s)}});

    return append_tip_marker(prefix(pt) + common::join(findings, " "), heuristic_tip_from_snapshot(&s, lang), lang);
}

std::string local_question_analysis(const HardwareSnapshot& s, std::string_view question, std::string_view lang) {
    std::string analysis = local_snapshot_analysis(s, lang);
    const auto topics = topic_sentences(question_focus(question), s, lang);
    if (topics.empty()) return analysis;
    const std::string head = prefix(is_pt(lang));
    return head + common::join(topics, " ") + " " + analysis.substr(head.size());
}

std::string local_fps_drop_analysis(const FpsDropEvent& event, std::string_view lang) {
    const bool pt = is_pt(lang);
    auto causes =
        event_causes(event.before, event.during, DROP_RULES, pt ? DROP_PT : DROP_EN, EvidenceEvent::DROP, lang);
    for (auto& line : event_evidence(event.before, event.during, EvidenceEvent::DROP, lang))
        causes.push_back(std::move(line));
    std::string text = prefix(pt);
    text += fill(
        pt ? "Queda de ~{baseline} → {fps} FPS (−{pct}%). " : "Drop ~{baseline} → {fps} FPS (−{pct}%). ",
        {{"baseline", dp0(event.baseline_fps)}, {"fps", dp0(or_zero(event.during.fps))}, {"pct", dp0(event.drop_pct)}});
    // Where no figure shows a cause, say so rather than guess one.
    if (causes.empty())
        text += pt ? "Nenhuma causa visível: nenhum número antes e durante a queda mudou o bastante para explicá-la."
                   : "No cause visible: none of the figures before and during the drop changed enough to explain it.";
    else
        text += common::join(causes, " ");
    text += pt ? " Ações: verifique Task Manager no momento da queda, overlays e temperatura no OSD."
               : " Next: check Task Manager at the drop, overlays, and temps on OSD.";
    return append_tip_marker(text, heuristic_tip_from_event(event, lang), lang);
}

std::string local_hitch_analysis(const HitchEvent& event, std::string_view lang) {
    const bool pt = is_pt(lang);
    auto causes =
        event_causes(event.before, event.during, HITCH_RULES, pt ? HITCH_PT : HITCH_EN, EvidenceEvent::HITCH, lang);
    if (has_number(event.spike_ft_ms) && event.spike_ft_ms >= 100.0)
        causes.emplace_back(pt ? "Pico ≥100 ms — freeze breve (shader compile, stall de I/O ou hitch do motor)."
                               : "Spike ≥100 ms — brief freeze (shader compile, I/O stall, or engine hitch).");
    for (auto& line : event_evidence(event.before, event.during, EvidenceEvent::HITCH, lang))
        causes.push_back(std::move(line));
    std::string text = prefix(pt);
    text += fill(
        pt ? "Travamento: FT ~{baseline} → {spike} ms (×{ratio}). " : "Hitch: FT ~{baseline} → {spike} ms (×{ratio}). ",
        {{"baseline", dp1(event.baseline_ft_ms)},
         {"spike", dp1(event.spike_ft_ms)},
         {"ratio", dp1(event.spike_ratio)}});
    if (causes.empty())
        text +=
            pt ? "Nenhuma causa visível: nenhum número antes e durante o travamento mudou o bastante para explicá-lo."
               : "No cause visible: none of the figures before and during the hitch changed enough to explain it.";
    else
        text += common::join(causes, " ");
    text += pt ? " Ações: verifique disco/overlays no momento do hitch e se shaders estão pré-compilando."
               : " Next: check disk/overlays at the hitch and whether shaders are compiling.";
    return append_tip_marker(text, heuristic_tip_from_event(event, lang), lang);
}

}  // namespace velmora::ai
