#include "ai/prompts.hpp"

#include "ai/evidence.hpp"
#include "ai/text_util.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "ai/prompts_detail.hpp"

namespace velmora::ai {

using telemetry::HardwareSnapshot;

namespace {

// Whole-number text, "N/A" for a value that is not a finite number.
std::string fmt0(double v) { return common::has_number(v) ? common::whole(v) : "N/A"; }

#define VELMORA_TIP_RULE_EN                                                                          \
    "Always end with one final line in this exact format (one short, beginner-friendly sentence):\n" \
    "TIP: <what the user can try to improve>\n"
#define VELMORA_TIP_RULE_PT                                                                                      \
    "Termine sempre com uma última linha exatamente neste formato (uma frase curta, fácil para iniciantes):\n" \
    "DICA: <o que o usuário pode tentar para melhorar>\n"

// Eight lines describing one snapshot of an event; P is "b_" or "d_".
#define VELMORA_BLOCK_EN(P)                                                   \
    "- CPU: {" P "cpu_temp}°C / {" P "cpu_load}% / {" P                       \
    "cpu_clock} MHz\n"                                                        \
    "- GPU: {" P "gpu_temp}°C / {" P "gpu_load}% / VRAM {" P "vram_used}/{" P \
    "vram_total} MB\n"                                                        \
    "- RAM: {" P "ram}% · Disk R/W {" P "disk_read}/{" P                      \
    "disk_write} MB/s\n"                                                      \
    "- FPS: {" P "fps}, FT: {" P "ft} ms, 1%/{" P "fps_1pct}, 0.1%/{" P       \
    "fps_01pct}\n"                                                            \
    "- Network: ping {" P "ping} ms, packet_loss_pct {" P                     \
    "loss}%\n"                                                                \
    "- Background: {" P                                                       \
    "top_processes}\n"                                                        \
    "- Process: {" P                                                          \
    "process}\n"                                                              \
    "- Status: {" P "status}\n"
#define VELMORA_BLOCK_PT(P)                                                   \
    "- CPU: {" P "cpu_temp}°C / {" P "cpu_load}% / {" P                       \
    "cpu_clock} MHz\n"                                                        \
    "- GPU: {" P "gpu_temp}°C / {" P "gpu_load}% / VRAM {" P "vram_used}/{" P \
    "vram_total} MB\n"                                                        \
    "- RAM: {" P "ram}% · Disco R/W {" P "disk_read}/{" P                     \
    "disk_write} MB/s\n"                                                      \
    "- FPS: {" P "fps}, FT: {" P "ft} ms, 1%/{" P "fps_1pct}, 0.1%/{" P       \
    "fps_01pct}\n"                                                            \
    "- Rede: ping {" P "ping} ms, packet_loss_pct {" P                        \
    "loss}%\n"                                                                \
    "- Background: {" P                                                       \
    "top_processes}\n"                                                        \
    "- Processo: {" P                                                         \
    "process}\n"                                                              \
    "- Status: {" P "status}\n"

constexpr std::string_view AUTO_EN =
    "You are a senior Windows game performance engineer.\n"
    "Analyze the hardware/network snapshot below and provide a concise diagnosis in English (max 5 sentences).\n"
    "Highlight bottlenecks (CPU/GPU/VRAM/disk), temperatures, 1%/0.1% lows, background processes or poor network "
    "(ping and packet loss). If everything looks fine, confirm briefly.\n" VELMORA_TIP_RULE_EN
    "\n"
    "Data:\n"
    "- CPU: {cpu_temp}°C, load {cpu_load}%, clock {cpu_clock} MHz, power {cpu_power} W\n"
    "- GPU: {gpu_temp}°C, load {gpu_load}%, clock {gpu_clock} MHz, power {gpu_power} W\n"
    "- RAM: {ram_pct}% ({ram_used} / {ram_total} MB)\n"
    "- VRAM: {vram_used} / {vram_total} MB\n"
    "- Disk: read {disk_read} MB/s, write {disk_write} MB/s\n"
    "- FPS: {fps}, Frametime: {frametime} ms, 1% low: {fps_1pct}, 0.1% low: {fps_01pct}\n"
    "- Network: ping {ping} ms, packet_loss_pct {loss}%\n"
    "- Top background CPU: {top_processes}\n"
    "- Game/process: {process}\n"
    "- Status: {status}\n";

constexpr std::string_view AUTO_PT =
    "Você é um engenheiro sênior de desempenho de jogos no Windows.\n"
    "Analise o snapshot de hardware/rede abaixo e dê um diagnóstico conciso em português (máx. 5 frases).\n"
    "Destaque gargalos (CPU/GPU/VRAM/disco), temperaturas, 1%/0.1% lows, processos em segundo plano ou rede ruim "
    "(ping e perda de pacotes). Se tudo estiver bem, confirme brevemente.\n" VELMORA_TIP_RULE_PT
    "\n"
    "Dados:\n"
    "- CPU: {cpu_temp}°C, carga {cpu_load}%, clock {cpu_clock} MHz, consumo {cpu_power} W\n"
    "- GPU: {gpu_temp}°C, carga {gpu_load}%, clock {gpu_clock} MHz, consumo {gpu_power} W\n"
    "- RAM: {ram_pct}% ({ram_used} / {ram_total} MB)\n"
    "- VRAM: {vram_used} / {vram_total} MB\n"
    "- Disco: leitura {disk_read} MB/s, escrita {disk_write} MB/s\n"
    "- FPS: {fps}, Frametime: {frametime} ms, 1% low: {fps_1pct}, 0.1% low: {fps_01pct}\n"
    "- Rede: ping {ping} ms, packet_loss_pct {loss}%\n"
    "- CPU em segundo plano: {top_processes}\n"
    "- Jogo/processo: {process}\n"
    "- Status: {status}\n";

constexpr std::string_view CHAT_EN =
    "You are the Velmora diagnostic assistant.\n"
    "Answer in English, technical and concise.\n"
    "Also consider network (ping and packet loss) when relevant.\n"
    "\n"
    "Current context:\n"
    "- CPU: {cpu_temp}°C, load {cpu_load}%, clock {cpu_clock} MHz\n"
    "- GPU: {gpu_temp}°C, load {gpu_load}%, VRAM {vram_used}/{vram_total} MB\n"
    "- RAM: {ram_pct}%\n"
    "- Disk: R {disk_read} / W {disk_write} MB/s\n"
    "- FPS: {fps}, FT: {frametime} ms, 1%/{fps_1pct}, 0.1%/{fps_01pct}\n"
    "- Network: ping {ping} ms, packet_loss_pct {loss}%\n"
    "- Background: {top_processes}\n"
    "- Process: {process}\n"
    "\n"
    "User question: {question}\n";

constexpr std::string_view CHAT_PT =
    "Você é o assistente de diagnóstico do Velmora.\n"
    "Responda em português, de forma técnica e concisa.\n"
    "Considere também a rede (ping e perda de pacotes) quando for relevante.\n"
    "\n"
    "Contexto atual:\n"
    "- CPU: {cpu_temp}°C, carga {cpu_load}%, clock {cpu_clock} MHz\n"
    "- GPU: {gpu_temp}°C, carga {gpu_load}%, VRAM {vram_used}/{vram_total} MB\n"
    "- RAM: {ram_pct}%\n"
    "- Disco: R {disk_read} / W {disk_write} MB/s\n"
    "- FPS: {fps}, FT: {frametime} ms, 1%/{fps_1pct}, 0.1%/{fps_01pct}\n"
    "- Rede: ping {ping} ms, packet_loss_pct {loss}%\n"
    "- Segundo plano: {top_processes}\n"
    "- Processo: {process}\n"
    "\n"
    "Pergunta do usuário: {question}\n";

constexpr std::string_view FPS_DROP_EN =
    "You are a senior Windows game performance engineer.\n"
    "A SIGNIFICANT FPS DROP occurred. Compare BEFORE vs DURING and state the most likely cause.\n"
    "Consider GPU load/VRAM, disk, 1% lows, background processes and network (ping and packet_loss_pct). "
    "Answer in English, max 5 sentences, with main hypothesis + 1–2 practical actions.\n"
    VELMORA_TIP_RULE_EN
    "\n"
    "Drop: baseline ~{baseline_fps} FPS → {during_fps} FPS (−{drop_pct}%).\n"
    "\n"
    "BEFORE (~{lookback}s):\n"
    VELMORA_BLOCK_EN("b_")
    "\n"
    "DURING the drop:\n"
    VELMORA_BLOCK_EN("d_");

constexpr std::string_view FPS_DROP_PT =
    "Você é um engenheiro sênior de desempenho de jogos no Windows.\n"
    "Ocorreu uma QUEDA SIGNIFICATIVA DE FPS. Compare ANTES vs DURANTE e indique a causa mais provável.\n"
    "Considere carga da GPU/VRAM, disco, 1% lows, processos em segundo plano e rede (ping e packet_loss_pct). "
    "Responda em português, máx. 5 frases, com a hipótese principal + 1–2 ações práticas.\n"
    VELMORA_TIP_RULE_PT
    "\n"
    "Queda: baseline ~{baseline_fps} FPS → {during_fps} FPS (−{drop_pct}%).\n"
    "\n"
    "ANTES (~{lookback}s):\n"
    VELMORA_BLOCK_PT("b_")
    "\n"
    "DURANTE a queda:\n"
    VELMORA_BLOCK_PT("d_");

constexpr std::string_view HITCH_EN =
    "You are a senior Windows game performance engineer.\n"
    "A HITCH / STUTTER occurred (brief frametime spike). Compare BEFORE vs DURING and state the most likely cause.\n"
    "Consider shader hitch, disk I/O, VRAM, background CPU, 1% lows and network (ping and packet_loss_pct).\n"
    "Average FPS may barely have dropped — focus on the frametime spike. "
    "Answer in English, max 5 sentences, with main hypothesis + 1–2 practical actions.\n"
    VELMORA_TIP_RULE_EN
    "\n"
    "Hitch: FT baseline ~{baseline_ft} ms → {spike_ft} ms (×{spike_ratio}).\n"
    "\n"
    "BEFORE (~{lookback}s):\n"
    VELMORA_BLOCK_EN("b_")
    "\n"
    "DURING the hitch:\n"
    VELMORA_BLOCK_EN("d_");

constexpr std::string_view HITCH_PT =
    "Você é um engenheiro sênior de desempenho de jogos no Windows.\n"
    "Ocorreu um TRAVAMENTO / STUTTER (pico breve de frametime). Compare ANTES vs DURANTE e indique a causa mais "
    "provável.\n"
    "Considere shader hitch, I/O de disco, VRAM, CPU em segundo plano, 1% lows e rede (ping e packet_loss_pct).\n"
    "O FPS médio pode ter caído pouco — foque no pico de frametime. "
    "Responda em português, máx. 5 frases, com a hipótese principal + 1–2 ações práticas.\n"
    VELMORA_TIP_RULE_PT
    "\n"
    "Travamento: FT baseline ~{baseline_ft} ms → {spike_ft} ms (×{spike_ratio}).\n"
    "\n"
    "ANTES (~{lookback}s):\n"
    VELMORA_BLOCK_PT("b_")
    "\n"
    "DURANTE o travamento:\n"
    VELMORA_BLOCK_PT("d_");

#undef VELMORA_TIP_RULE_EN
#undef VELMORA_TIP_RULE_PT
#undef VELMORA_BLOCK_EN
#undef VELMORA_BLOCK_PT

void add_snap_fields(std::map<std::string, std::string>& out, const HardwareSnapshot& s, std::string_view prefix) {
    const std::string p(prefix);
    auto put = [&](const char* key, std::string value) { out[p + key] = std::move(value); };
    put("cpu_temp", detail::_fmt(s.cpu_temp_c));
    put("cpu_load", detail::_fmt(s.cpu_load_pct, "%"));
    put("cpu_clock", detail::_fmt(s.cpu_clock_mhz));
    put("cpu_power", detail::_fmt(s.cpu_power_w));
    put("gpu_temp", detail::_fmt(s.gpu_temp_c));
    put("gpu_load", detail::_fmt(s.gpu_load_pct, "%"));
    put("gpu_clock", detail::_fmt(s.gpu_core_clock_mhz));
    put("gpu_power", detail::_fmt(s.gpu_power_w));
    put("ram", detail::_fmt(s.ram_usage_pct, "%"));
    put("ram_pct", detail::_fmt(s.ram_usage_pct, "%"));
    put("ram_used", detail::_fmt(s.ram_used_mb));
    put("ram_total", detail::_fmt(s.ram_total_mb));
    put("vram_used", detail::_fmt(s.vram_used_mb));
    put("vram_total", detail::_fmt(s.vram_total_mb));
    put("disk_read", detail::_fmt(s.disk_read_mb_s));
    put("disk_write", detail::_fmt(s.disk_write_mb_s));
    put("fps", detail::_fmt(s.fps));
    put("ft", detail::_fmt(s.frametime_ms, "ms"));
    put("frametime", detail::_fmt(s.frametime_ms, "ms"));
    put("fps_1pct", detail::_fmt(s.fps_1pct));
    put("fps_01pct", detail::_fmt(s.fps_01pct));
    put("ping", detail::_fmt(s.ping_ms, "ms"));
    put("loss", detail::_fmt(s.packet_loss_pct, "%"));
    put("packet_loss_pct", detail::_fmt(s.packet_loss_pct, "%"));
    put("top_processes", s.top_processes.empty() ? std::string("N/A") : s.top_processes);
    put("process", s.process_name && !s.process_name->empty() ? *s.process_name : std::string("N/A"));
    put("status", telemetry::to_string(s.status));
}

}  // namespace

std::string detail::_fmt(const std::optional<double>& value, std::string_view suffix) {
    if (!common::has_number(value)) return "N/A";
    return common::fixed(*value, suffix == "ms" ? 2 : 1);
}

std::map<std::string, std::string> detail::_snap_fields(const HardwareSnapshot& snapshot, std::string_view prefix) {
    std::map<std::string, std::string> out;
    add_snap_fields(out, snapshot, prefix);
    return out;
}

std::string_view prompt_template(PromptKind kind, std::string_view lang) {
    const bool pt = detail::is_pt(lang);
    switch (kind) {
        case PromptKind::AUTO:
            return pt ? AUTO_PT : AUTO_EN;
        case PromptKind::CHAT:
            return pt ? CHAT_PT : CHAT_EN;
        case PromptKind::FPS_DROP:
            return pt ? FPS_DROP_PT : FPS_DROP_EN;
        case PromptKind::HITCH:
            return pt ? HITCH_PT : HITCH_EN;
    }
    return pt ? AUTO_PT : AUTO_EN;
}

// The stall and limit evidence follows the template's own lines.
std::string build_auto_prompt(const HardwareSnapshot& snapshot, std::string_view lang) {
    return common::substitute(prompt_template(PromptKind::AUTO, lang), detail::_snap_fields(snapshot)) +
           evidence_prompt_block(snapshot_evidence(snapshot, lang), lang);
}

std::string build_chat_prompt(const HardwareSnapshot& snapshot, std::string_view question, std::string_view lang) {
    auto values = detail::_snap_fields(snapshot);
    values["question"] = std::string(detail::trim_view(question));
    std::string text = common::substitute(prompt_template(PromptKind::CHAT, lang), values);
    // With the context lines, before the question (which stays the prompt's last line).
    const std::string evidence = evidence_prompt_block(snapshot_evidence(snapshot, lang), lang);
    const std::string_view ask = detail::is_pt(lang) ? "\nPergunta do usuário: " : "\nUser question: ";
    if (auto at = text.rfind(ask); !evidence.empty() && at != std::string::npos) text.insert(at, evidence);
    return text;
}

std::string build_fps_drop_prompt(const FpsDropEvent& event, std::string_view lang, double lookback_sec) {
    std::map<std::string, std::string> values;
    add_snap_fields(values, event.before, "b_");
    add_snap_fields(values, event.during, "d_");
    values["baseline_fps"] = detail::_fmt(event.baseline_fps);
    values["during_fps"] = detail::_fmt(event.during.fps);
    values["drop_pct"] = fmt0(event.drop_pct);
    values["lookback"] = fmt0(lookback_sec);
    return common::substitute(prompt_template(PromptKind::FPS_DROP, lang), values) +
           evidence_prompt_block(event_evidence(event.before, event.during, EvidenceEvent::DROP, lang), lang);
}

std::string build_hitch_prompt(const HitchEvent& event, std::string_view lang, double lookback_sec) {
    std::map<std::string, std::string> values;
    add_snap_fields(values, event.before, "b_");
    add_snap_fields(values, event.during, "d_");
    values["baseline_ft"] = detail::_fmt(event.baseline_ft_ms);
    values["spike_ft"] = detail::_fmt(event.spike_ft_ms);
    values["spike_ratio"] = detail::_fmt(event.spike_ratio);
    values["lookback"] = fmt0(lookback_sec);
    return common::substitute(prompt_template(PromptKind::HITCH, lang), values) +
           evidence_prompt_block(event_evidence(event.before, event.during, EvidenceEvent::HITCH, lang), lang);
}

}  // namespace velmora::ai
