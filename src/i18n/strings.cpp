#include "i18n/strings.hpp"

#include <stdexcept>

namespace velmora::i18n {
namespace {

// Addresses inside the texts; each is the same in both languages.
#define AISTUDIO_URL "https://aistudio.google.com/app/apikey"
#define RTSS_URL "https://www.guru3d.com/download/rtss-rivatuner-statistics-server-download/"
#define ANTHROPIC_URL "https://api.anthropic.com"
#define OPENROUTER_URL "https://openrouter.ai/api/v1"
#define OLLAMA_URL "http://127.0.0.1:11434/v1"
#define DEVELOPER "Velmora Labs"

struct Entry {
    const char* key;
    const char* pt;
    const char* en;
};

constexpr Entry ENTRIES[] = {
#include "i18n/strings_table.inc"
};

#undef AISTUDIO_URL
#undef RTSS_URL
#undef ANTHROPIC_URL
#undef OPENROUTER_URL
#undef OLLAMA_URL
#undef DEVELOPER

const std::map<std::string, StringTable, std::less<>>& build() {
    static const std::map<std::string, StringTable, std::less<>> tables = [] {
        std::map<std::string, StringTable, std::less<>> out;
        StringTable& pt = out["pt"];
        StringTable& en = out["en"];
        for (const Entry& e : ENTRIES) {
            pt.emplace(e.key, e.pt);
            en.emplace(e.key, e.en);
        }
        return out;
    }();
    return tables;
}

}  // namespace

const std::map<std::string, StringTable, std::less<>>& StringCatalogue::tables() const { return build(); }

const StringTable* StringCatalogue::find(std::string_view lang) const {
    const auto& all = build();
    auto it = all.find(lang);
    return it == all.end() ? nullptr : &it->second;
}

const StringTable& StringCatalogue::at(std::string_view lang) const {
    if (const StringTable* table = find(lang)) return *table;
    throw std::out_of_range("no string table for this language");
}

std::string t(std::optional<std::string_view> lang, std::string_view key) {
    const StringTable* table = nullptr;
    if (lang && (*lang == "pt" || *lang == "en")) table = STRINGS.find(*lang);
    if (!table) table = STRINGS.find("pt");
    auto it = table->find(key);
    if (it == table->end()) return std::string(key);
    return it->second;
}

}  // namespace velmora::i18n
