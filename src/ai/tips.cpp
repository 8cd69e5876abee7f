#include "ai/tips.hpp"

#include "ai/text_util.hpp"
#include "common/format.hpp"
#include "common/text.hpp"

namespace velmora::ai {

using common::has_number;
using detail::at_least;
using detail::is_pt;
using detail::or_zero;
using detail::rstrip_view;
using detail::trim_view;
using telemetry::HardwareSnapshot;

namespace detail {

bool has_background_app(std::string_view text) {
    const std::string low = common::lower(text);
    for (std::string_view name : {"chrome", "msedge", "discord", "obs", "firefox"})
        if (low.find(name) != std::string::npos) return true;
    return false;
}

}  // namespace detail

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Matches lower-case ASCII `word` at `pos` in any letter case; advances `pos`.
bool take_ci(std::string_view s, std::size_t& pos, std::string_view word) {
    if (s.size() - pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (ascii_lower(s[pos + i]) != word[i]) return false;
    pos += word.size();
    return true;
}

// One of the tip words at the start of `s`; returns the length matched, 0 if none.
std::size_t tip_word_length(std::string_view s) {
    for (std::string_view word : {"dica", "tip", "sugestao", "suggestion"}) {
        std::size_t pos = 0;
        if (take_ci(s, pos, word)) return pos;
    }
    // "SUGESTÃO" / "sugestão": the Ã is two UTF-8 bytes, upper C3 83 or lower C3 A3.
    std::size_t pos = 0;
    if (take_ci(s, pos, "sugest") && s.size() - pos >= 3 && s[pos] == '\xC3' &&
        (s[pos + 1] == '\x83' || s[pos + 1] == '\xA3') && ascii_lower(s[pos + 2]) == 'o')
        return pos + 3;
    return 0;
}

// The tip of a tip line, or absent when `line` is not one.
std::optional<std::string> parse_tip_line(std::string_view line) {
    const std::string_view t = trim_view(line);
    std::size_t pos = tip_word_length(t);
    if (pos == 0) return std::nullopt;
    while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t')) ++pos;
    if (pos >= t.size() || t[pos] != ':') return std::nullopt;
    ++pos;
    while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t')) ++pos;
    if (pos >= t.size()) return std::nullopt;
    const std::string_view tip = trim_view(t.substr(pos));
    if (tip.empty()) return std::nullopt;
    return std::string(tip);
}

// Line breaks (CR LF, LF, lone CR) become "\n".
std::string join_lines_lf(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

bool is_analysis_kind(std::string_view kind) {
    const std::string k = common::lower(trim_view(kind));
    return k == "manual" || k == "fps_drop" || k == "hitch";
}

std::string tip_marker(std::string_view lang) { return is_pt(lang) ? "DICA" : "TIP"; }

std::string append_tip_marker(std::string_view body, std::string_view tip, std::string_view lang) {
    const std::string_view b = rstrip_view(body);
    const std::string_view t = trim_view(tip);
    if (t.empty()) return std::string(b);
    std::string line = tip_marker(lang) + ": " + std::string(t);
    if (b.empty()) return line;
    std::string out;
    out.reserve(b.size() + 2 + line.size());
    out.append(b);
    out += "\n\n";
    out += line;
    return out;
}

BodyAndTip split_analysis_tip(std::string_view text) {
    const std::string_view s = rstrip_view(text);
    if (s.empty()) return {"", std::nullopt};
    // After the strip the last line is the last non-blank one.
    const std::size_t brk = s.find_last_of("\r\n");
    const std::size_t start = brk == std::string_view::npos ? 0 : brk + 1;
    auto tip = parse_tip_line(s.substr(start));
    if (!tip) return {std::string(s), std::nullopt};
    std::string body = join_lines_lf(s.substr(0, start));
    body.resize(rstrip_view(body).size());
    return {std::move(body), std::move(tip)};
}

std::string heuristic_tip_from_snapshot(const HardwareSnapshot* snap, std::string_view lang) {
    const bool pt = is_pt(lang);
    if (snap == nullptr)
        return pt ? "Jogue um pouco e clique em Analisar de novo se notar queda ou travamento."
                  : "Play a bit and click Analyze again if you notice drops or hitching.";
    const HardwareSnapshot& s = *snap;
    if (at_least(s.packet_loss_pct, 1.0))
        return pt ? "Use cabo Ethernet se puder, ou mude o Wi-Fi para 5 GHz e aproxime-se do roteador."
                  : "Use Ethernet if you can, or switch Wi-Fi to 5 GHz and move closer to the router.";
    if (at_least(s.ping_ms, 80.0))
        return pt ? "Aproxime-se do roteador ou use cabo; feche downloads em segundo plano."
                  : "Move closer to the router or use a cable; pause background downloads.";
    if (at_least(s.cpu_temp_c, 85.0) || at_least(s.gpu_temp_c, 85.0))
        return pt ? "Limpe a poeira do PC, melhore o fluxo de ar e evite jogar em mesa fechada."
                  : "Dust out the PC, improve airflow, and avoid playing in a closed desk.";
    if (detail::has_background_app(s.top_processes))
        return pt ? "Feche navegador, Discord ou OBS em segundo plano antes de jogar."
                  : "Close browser, Discord, or OBS in the background before playing.";
    if (at_least(s.cpu_load_pct, 90.0) || at_least(s.ram_usage_pct, 85.0))
        return pt ? "Feche apps em segundo plano no Gerenciador de Tarefas para liberar CPU/RAM."
                  : "Close background apps in Task Manager to free CPU/RAM.";
    if (has_number(s.vram_used_mb) && has_number(s.vram_total_mb) && *s.vram_total_mb > 0.0 &&
        100.0 * *s.vram_used_mb / *s.vram_total_mb >= 85.0)
        return pt ? "Baixe texturas ou resolução no jogo para aliviar a VRAM."
                  : "Lower textures or resolution in-game to ease VRAM pressure.";
    if (or_zero(s.disk_read_mb_s) + or_zero(s.disk_write_mb_s) >= 60.0)
        return pt ? "Pause downloads/atualizações enquanto joga para evitar travamentos de disco."
                  : "Pause downloads/updates while playing to avoid disk hitches.";
    if (at_least(s.frametime_ms, 33.0) || (has_number(s.fps) && *s.fps > 0.0 && *s.fps < 45.0))
        return pt ? "Baixe um pouco a qualidade gráfica e feche apps em segundo plano."
                  : "Lower graphics quality a bit and close background apps.";
    if (at_least(s.gpu_load_pct, 95.0))
        return pt ? "Reduza sombras/anti-aliasing ou a resolução para aliviar a GPU."
                  : "Lower shadows/anti-aliasing or resolution to ease the GPU.";
    return pt ? "Se estiver estável, só monitore; analise de novo ao notar queda ou travamento."
              : "If it feels stable, just monitor; analyze again when you notice drops or hitching.";
}

std::string heuristic_tip_from_event(const FpsDropEvent& event, std::string_view lang) {
    return heuristic_tip_from_snapshot(&event.during, lang);
}

std::string heuristic_tip_from_event(const HitchEvent& event, std::string_view lang) {
    return heuristic_tip_from_snapshot(&event.during, lang);
}

std::string heuristic_tip_from_event(const AnalysisEvent* event, std::string_view lang) {
    if (event == nullptr) return heuristic_tip_from_snapshot(nullptr, lang);
    return std::visit([&](const auto& ev) { return heuristic_tip_from_snapshot(&ev.during, lang); }, *event);
}

BodyAndTip prepare_analysis_tip(std::string_view text, std::string_view lang, const TipContext& context) {
    if (!is_analysis_kind(context.kind)) return {std::string(rstrip_view(text)), std::nullopt};
    BodyAndTip split = split_analysis_tip(text);
    if (split.second) return split;
    std::string tip = context.event != nullptr ? heuristic_tip_from_event(context.event, lang)
                                               : heuristic_tip_from_snapshot(context.snapshot, lang);
    return {std::string(rstrip_view(text)), std::move(tip)};
}

}  // namespace velmora::ai
