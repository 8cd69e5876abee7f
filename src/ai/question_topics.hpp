#pragma once
// What an offline answer to a question is about, and its first sentence from
// the current figures.
//
// A question is lower-cased and each keyword below is looked for at the start
// of a word ("temp" matches "temps" and "temperatura"; "lag" does not match
// "flag"). Topics are answered in this order, each once:
//
//   HEAT     en: hot, heat, temp, thermal, overheat, cool, fan, degree, °c
//            pt: quente, calor, temperatura, aquec, superaquec, esquent, térmic,
//                termic, ventoinha, grau
//   FPS      en: fps, frame, framerate, stutter, hitch, choppy, smooth, freez,
//                drop, low fps
//            pt: quadro, trava, travando, engasg, congel, queda, cai, lento
//   NETWORK  en: ping, latency, lag, network, internet, wifi, wi-fi, packet,
//                connection, online, server
//            pt: latência, latencia, rede, pacote, conexão, conexao, servidor
//   MEMORY   en: memory, ram, vram, swap, paging
//            pt: memória, memoria, paginação, paginacao
//   LOAD     en: load, usage, bottleneck, utilization, utilisation, busy
//            pt: carga, uso, gargalo, ocupad
//
// "cpu"/"processor"/"processador" and "gpu"/"graphics"/"video card"/"placa de
// vídeo"/"placa de video" name the part a question is about: a heat or load
// sentence then speaks of that part alone, and a question that names a part
// and no topic is a load question. An absent figure is said to be absent
// ("the CPU temperature is not available on this machine: no sensor reports
// it"), never guessed.
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/snapshot.hpp"

namespace velmora::ai {

enum class QuestionTopic { HEAT, FPS, NETWORK, MEMORY, LOAD };

struct QuestionFocus {
    std::vector<QuestionTopic> topics;  // in the order above
    bool cpu = false;                   // the question names the CPU
    bool gpu = false;                   // the question names the GPU
};

QuestionFocus question_focus(std::string_view question);

// One sentence per topic from the current figures, in the language asked.
std::vector<std::string> topic_sentences(const QuestionFocus& focus, const telemetry::HardwareSnapshot& s,
                                         std::string_view lang);

}  // namespace velmora::ai
