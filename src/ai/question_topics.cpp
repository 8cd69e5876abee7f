#include "ai/question_topics.hpp"

#include <map>

#include "ai/text_util.hpp"
#include "common/format.hpp"
#include "common/text.hpp"

namespace velmora::ai {

using common::has_number;
using detail::is_pt;
using telemetry::HardwareSnapshot;

namespace {

// A keyword ending in '$' must also end the word ("temp$" is not "tempo").
struct Topic {
    QuestionTopic topic;
    std::vector<std::string_view> words;
};

const Topic TOPICS[] = {
    {QuestionTopic::HEAT,
     {"hot", "heat",   "temp$", "temps$", "temperat",   "thermal", "overheat", "cool",   "fan",       "degree",
      "°c",  "quente", "calor", "aquec",  "superaquec", "esquent", "térmic",   "termic", "ventoinha", "grau"}},
    {QuestionTopic::FPS,
     {"fps", "frame", "stutter", "hitch", "choppy", "smooth", "freez", "drop", "quadro", "trava", "engasg", "congel",
      "queda", "cai$", "caindo", "lento"}},
    {QuestionTopic::NETWORK,
     {"ping", "latency", "lag$", "lagg", "network", "internet", "wifi", "wi-fi", "packet", "connection", "online",
      "server", "latência", "latencia", "rede$", "pacote", "conexão", "conexao", "servidor"}},
    {QuestionTopic::MEMORY,
     {"memory", "ram$", "vram", "swap", "paging", "memória", "memoria", "paginação", "paginacao"}},
    {QuestionTopic::LOAD,
     {"load", "usage", "bottleneck", "utilization", "utilisation", "busy", "carga", "uso$", "gargalo", "ocupad"}},
};

const std::string_view CPU_WORDS[] = {"cpu", "processor", "processador"};
const std::string_view GPU_WORDS[] = {"gpu", "graphics", "video card", "placa de vídeo", "placa de video"};

bool letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80; }

// Whether `word` stands at the start of a word of `text` (and at its end, for a trailing '$').
bool mentions(std::string_view text, std::string_view word) {
    const bool whole = !word.empty() && word.back() == '$';
    if (whole) word.remove_suffix(1);
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool starts = at == 0 || !letter(static_cast<unsigned char>(text[at - 1])) ||
                            !letter(static_cast<unsigned char>(word[0]));
        const std::size_t end = at + word.size();
        const bool ends = !whole || end == text.size() || !letter(static_cast<unsigned char>(text[end]));
        if (starts && ends) return true;
    }
    return false;
}

template <typename Words>
bool any_of(std::string_view text, const Words& words) {
    for (auto w : words)
        if (mentions(text, w)) return true;
    return false;
}

std::string dp0(double v) { return common::fixed(v, 0); }
std::string dp1(double v) { return common::fixed(v, 1); }
std::string gb(double mb) {
    std::string s = common::fixed(mb / 1024.0, 1);
    return common::ends_with(s, ".0") ? s.substr(0, s.size() - 2) : s;
}

std::string unavailable(const char* en, const char* pt_text, bool pt) {
    return std::string(pt ? pt_text : en) + (pt ? " não está disponível nesta máquina: nenhum sensor a informa"
                                                : " is not available on this machine: no sensor reports it");
}

std::string capitalised(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

std::string heat_word(double c, bool pt) {
    if (c >= 90.0) return pt ? "quente" : "hot";
    if (c >= 80.0) return pt ? "morna" : "warm";
    return "normal";
}

std::string heat_part(const std::optional<double>& t, const char* part, bool pt) {
    const std::string name = std::string(pt ? "a temperatura da " : "the ") + part + (pt ? "" : " temperature");
    if (!has_number(t)) return unavailable((std::string("the ") + part + " temperature").c_str(), name.c_str(), pt);
    return (pt ? "a temperatura da " + std::string(part) + " está em " : "the " + std::string(part) + " is at ") +
           dp0(*t) + " °C (" + heat_word(*t, pt) + ")";
}

std::string load_part(const std::optional<double>& l, const char* part, bool pt) {
    if (!has_number(l))
        return unavailable((std::string("the ") + part + " load").c_str(), (std::string("a carga da ") + part).c_str(),
                           pt);
    return (pt ? "a carga da " + std::string(part) + " está em " : "the " + std::string(part) + " load is ") + dp0(*l) +
           " %";
}

std::string heat(const QuestionFocus& f, const HardwareSnapshot& s, bool pt) {
    std::vector<std::string> parts;
    const bool both = f.cpu == f.gpu;
    if (f.cpu || both) {
        std::string cpu = heat_part(s.cpu_temp_c, "CPU", pt);
        if (common::has_number(s.cpu_throttle_events) && *s.cpu_throttle_events >= 1.0)
            cpu += (pt ? ", com " : ", with ") + dp0(*s.cpu_throttle_events) +
                   (pt ? " eventos de thermal throttling desde a última leitura"
                       : " thermal throttle events since the last reading");
        parts.push_back(cpu);
    }
    if (f.gpu || both) parts.push_back(heat_part(s.gpu_temp_c, "GPU", pt));
    return capitalised(common::join(parts, "; ")) + ".";
}

std::string fps(const HardwareSnapshot& s, bool pt) {
    if (!has_number(s.fps))
        return pt ? "O FPS não está disponível: nenhum quadro de jogo está sendo lido."
                  : "The frame rate is not available: no game's frames are being read.";
    std::string out = (pt ? "FPS agora " : "FPS now ") + dp0(*s.fps);
    std::vector<std::string> extra;
    if (has_number(s.fps_1pct)) extra.push_back("1% low " + dp0(*s.fps_1pct));
    if (has_number(s.frametime_ms)) extra.push_back((pt ? "frametime " : "frame time ") + dp1(*s.frametime_ms) + " ms");
    if (!extra.empty()) out += " (" + common::join(extra, ", ") + ")";
    return out + ".";
}

std::string network(const HardwareSnapshot& s, bool pt) {
    if (!has_number(s.ping_ms))
        return pt ? "O ping não está disponível: ainda sem resposta de " + s.network_target + "."
                  : "The ping is not available: no answer from " + s.network_target + " yet.";
    std::string out = "Ping " + dp0(*s.ping_ms) + " ms";
    if (has_number(s.packet_loss_pct)) out += ", packet loss " + dp1(*s.packet_loss_pct) + " %";
    return out + (pt ? " para " : " to ") + s.network_target + ".";
}

std::string memory(const HardwareSnapshot& s, bool pt) {
    std::vector<std::string> parts;
    if (has_number(s.ram_usage_pct)) {
        std::string ram = (pt ? "RAM em " : "RAM ") + dp0(*s.ram_usage_pct) + (pt ? " % de uso" : " % in use");
        if (has_number(s.ram_used_mb) && has_number(s.ram_total_mb))
            ram += " (" + gb(*s.ram_used_mb) + (pt ? " de " : " of ") + gb(*s.ram_total_mb) + " GB)";
        parts.push_back(ram);
    } else {
        parts.push_back(unavailable("RAM use", "o uso de RAM", pt));
    }
    if (has_number(s.vram_used_mb) && has_number(s.vram_total_mb) && *s.vram_total_mb > 0)
        parts.push_back("VRAM " + dp0(100.0 * *s.vram_used_mb / *s.vram_total_mb) + " % (" + gb(*s.vram_used_mb) +
                        (pt ? " de " : " of ") + gb(*s.vram_total_mb) + " GB)");
    else
        parts.push_back(unavailable("VRAM use", "o uso de VRAM", pt));
    if (has_number(s.major_faults_per_s))
        parts.push_back(dp0(*s.major_faults_per_s) + (pt ? " page faults maiores/s" : " major page faults/s"));
    return capitalised(common::join(parts, "; ")) + ".";
}

std::string load(const QuestionFocus& f, const HardwareSnapshot& s, bool pt) {
    std::vector<std::string> parts;
    const bool both = f.cpu == f.gpu;
    if (f.cpu || both) parts.push_back(load_part(s.cpu_load_pct, "CPU", pt));
    if (f.gpu || both) parts.push_back(load_part(s.gpu_load_pct, "GPU", pt));
    return capitalised(common::join(parts, "; ")) + ".";
}

}  // namespace

QuestionFocus question_focus(std::string_view question) {
    const std::string q = common::lower(question);
    QuestionFocus f;
    f.cpu = any_of(q, CPU_WORDS);
    f.gpu = any_of(q, GPU_WORDS);
    for (const auto& t : TOPICS)
        if (any_of(q, t.words)) f.topics.push_back(t.topic);
    if (f.topics.empty() && (f.cpu || f.gpu)) f.topics.push_back(QuestionTopic::LOAD);
    return f;
}

std::vector<std::string> topic_sentences(const QuestionFocus& focus, const HardwareSnapshot& s, std::string_view lang) {
    const bool pt = is_pt(lang);
    std::vector<std::string> out;
    for (auto t : focus.topics) {
        switch (t) {
            case QuestionTopic::HEAT:
                out.push_back(heat(focus, s, pt));
                break;
            case QuestionTopic::FPS:
                out.push_back(fps(s, pt));
                break;
            case QuestionTopic::NETWORK:
                out.push_back(network(s, pt));
                break;
            case QuestionTopic::MEMORY:
                out.push_back(memory(s, pt));
                break;
            case QuestionTopic::LOAD:
                out.push_back(load(focus, s, pt));
                break;
        }
    }
    return out;
}

}  // namespace velmora::ai
