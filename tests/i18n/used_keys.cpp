#include "used_keys.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace velmora::i18n {
namespace {
namespace fs = std::filesystem;

// The names a lookup goes by: the catalogue's own and the pages' wrappers.
const std::set<std::string, std::less<>> LOOKUPS = {"t", "tr", "tr_", "_t", "text_of"};
const std::set<std::string, std::less<>> RAW_PREFIXES = {"R", "u8R", "uR", "UR", "LR"};
// The languages every looked-up key must have.
const char* const LANGUAGES[] = {"pt", "en"};

struct Token {
    enum Kind { WORD, STRING, PUNCT } kind;
    std::string text;  // a string's contents without quotes
    int line;
};

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// C++ tokens as far as the scan needs them: comments dropped, strings (also raw
// ones) and character literals whole, everything else one character at a time.
std::vector<Token> tokens_of(const std::string& src) {
    std::vector<Token> out;
    int line = 1;
    std::size_t i = 0;
    const std::size_t n = src.size();
    auto advance_to = [&](std::size_t end) {
        line += static_cast<int>(std::count(src.begin() + static_cast<std::ptrdiff_t>(i),
                                            src.begin() + static_cast<std::ptrdiff_t>(std::min(end, n)), '\n'));
        i = std::min(end, n);
    };
    while (i < n) {
        const char c = src[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            advance_to(i + 1);
        } else if (src.compare(i, 2, "//") == 0) {
            const std::size_t end = src.find('\n', i);
            advance_to(end == std::string::npos ? n : end);
        } else if (src.compare(i, 2, "/*") == 0) {
            const std::size_t end = src.find("*/", i + 2);
            advance_to(end == std::string::npos ? n : end + 2);
        } else if (c == '"' || c == '\'') {
            std::size_t j = i + 1;
            std::string text;
            while (j < n && src[j] != c && src[j] != '\n') {
                if (src[j] == '\\' && j + 1 < n) text += src[j++];
                text += src[j++];
            }
            if (c == '"')
                out.push_back({Token::STRING, text, line});
            else
                out.push_back({Token::PUNCT, "'", line});
            advance_to(j + 1);
        } else if (word_char(c)) {
            std::size_t j = i;
            while (j < n && word_char(src[j])) ++j;
            const std::string word = src.substr(i, j - i);
            if (j < n && src[j] == '"' && RAW_PREFIXES.count(word)) {
                // R"delim( … )delim": never a key here, and may hold quotes and lines.
                const std::size_t open = src.find('(', j + 1);
                const std::string close = open == std::string::npos ? "" : ")" + src.substr(j + 1, open - j - 1) + "\"";
                const std::size_t end = open == std::string::npos ? std::string::npos : src.find(close, open);
                out.push_back({Token::STRING, "", line});
                advance_to(end == std::string::npos ? n : end + close.size());
            } else {
                out.push_back({Token::WORD, word, line});
                advance_to(j);
            }
        } else {
            out.push_back({Token::PUNCT, std::string(1, c), line});
            advance_to(i + 1);
        }
    }
    return out;
}

bool key_shaped(const std::string& s) {
    return !s.empty() && std::islower(static_cast<unsigned char>(s[0])) && std::all_of(s.begin(), s.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_';
    });
}

bool is_punct(const Token& t, const char* any_of) {
    return t.kind == Token::PUNCT && t.text.size() == 1 &&
           std::string_view(any_of).find(t.text[0]) != std::string_view::npos;
}

// The token after the group that opens at `open` ('(', '[' or '{'), or the end.
std::size_t past_group(const std::vector<Token>& toks, std::size_t open) {
    int depth = 0;
    for (std::size_t k = open; k < toks.size(); ++k) {
        if (is_punct(toks[k], "([{"))
            ++depth;
        else if (is_punct(toks[k], ")]}") && --depth == 0)
            return k + 1;
    }
    return toks.size();
}

// Whether the token at `k` stands alone as an argument of the call it is in.
bool whole_argument(const std::vector<Token>& toks, std::size_t k) {
    return k > 0 && k + 1 < toks.size() && is_punct(toks[k - 1], "(,?:") && is_punct(toks[k + 1], "),:");
}

bool is_lookup(const std::vector<Token>& toks, std::size_t k, const std::set<std::string, std::less<>>& lookups) {
    return toks[k].kind == Token::WORD && lookups.count(toks[k].text) && k + 1 < toks.size() &&
           is_punct(toks[k + 1], "(");
}

// Whether the body [begin, end) hands one of `params` whole to a lookup.
bool forwards_key(const std::vector<Token>& toks, std::size_t begin, std::size_t end,
                  const std::set<std::string>& params, const std::set<std::string, std::less<>>& lookups) {
    for (std::size_t k = begin; k < end; ++k) {
        if (!is_lookup(toks, k, lookups)) continue;
        int depth = 0;
        for (std::size_t j = k + 1; j < end; ++j) {
            if (is_punct(toks[j], "([{"))
                ++depth;
            else if (is_punct(toks[j], ")]}") && --depth == 0)
                break;
            else if (depth == 1 && toks[j].kind == Token::WORD && params.count(toks[j].text) && whole_argument(toks, j))
                return true;
        }
    }
    return false;
}

// Adds to `lookups` each function or lambda of the file that hands a
// parameter named for a key (key, title_key…) straight to a lookup; true when
// it found one not known before.
bool add_wrappers(const std::vector<Token>& toks, std::set<std::string, std::less<>>& lookups) {
    static const std::set<std::string, std::less<>> statements = {"if", "for", "while", "switch", "catch"};
    bool added = false;
    const std::size_t n = toks.size();
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (toks[k].kind != Token::WORD || lookups.count(toks[k].text) || statements.count(toks[k].text)) continue;
        std::size_t open = k + 1;
        if (is_punct(toks[open], "=") && open + 1 < n && is_punct(toks[open + 1], "["))
            open = past_group(toks, open + 1);
        if (open >= n || !is_punct(toks[open], "(")) continue;
        const std::size_t close = past_group(toks, open);
        std::set<std::string> params;
        for (std::size_t j = open + 1; j + 1 < close; ++j)
            if (toks[j].kind == Token::WORD && toks[j].text.find("key") != std::string::npos &&
                is_punct(toks[j + 1], ",)="))
                params.insert(toks[j].text);
        if (params.empty()) continue;
        // A body after the qualifiers (const, noexcept, a trailing return type).
        std::size_t body = close;
        while (body < n && body < close + 12 && !is_punct(toks[body], "{;(),=")) ++body;
        if (body >= n || !is_punct(toks[body], "{")) continue;
        if (forwards_key(toks, body, past_group(toks, body), params, lookups)) {
            lookups.insert(toks[k].text);
            added = true;
        }
    }
    return added;
}

// The literals that stand as a whole argument of the call opening at `open`
// (a '(' token), or as a branch of a choice there; a literal that is part of a
// longer expression ("prefix_" + code, lang == "en") is no key.
void literal_arguments(const std::vector<Token>& toks, std::size_t open, const std::string& file,
                       std::vector<KeyUse>& out) {
    int depth = 0;
    for (std::size_t k = open; k < toks.size(); ++k) {
        const Token& tok = toks[k];
        if (is_punct(tok, "([{"))
            ++depth;
        else if (is_punct(tok, ")]}") && --depth == 0)
            return;
        else if (depth == 1 && tok.kind == Token::STRING && key_shaped(tok.text) && whole_argument(toks, k))
            out.push_back({tok.text, file, tok.line});
    }
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::vector<KeyUse> used_keys(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".cpp" || ext == ".hpp" || ext == ".inc")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<KeyUse> out;
    for (const auto& file : files) {
        const std::string rel = file.lexically_relative(root).generic_string();
        const std::vector<Token> toks = tokens_of(read_all(file));
        // The file's own wrappers count in the file only: a lambda `series`
        // here says nothing of a `series` elsewhere.
        std::set<std::string, std::less<>> lookups = LOOKUPS;
        while (add_wrappers(toks, lookups)) {
        }
        for (std::size_t k = 0; k + 1 < toks.size(); ++k)
            if (is_lookup(toks, k, lookups)) literal_arguments(toks, k + 1, rel, out);
    }
    return out;
}

std::vector<std::string> missing_keys(const std::vector<KeyUse>& uses,
                                      const std::map<std::string, StringTable, std::less<>>& tables) {
    std::vector<std::string> out;
    for (const char* lang : LANGUAGES) {
        const auto table = tables.find(lang);
        for (const auto& use : uses)
            if (table == tables.end() || table->second.find(use.key) == table->second.end())
                out.push_back(std::string(lang) + ": " + use.key + " (" + use.file + ":" + std::to_string(use.line) +
                              ")");
    }
    return out;
}

std::vector<std::string> missing_keys(const std::vector<KeyUse>& uses, const StringCatalogue& catalogue) {
    return missing_keys(uses, catalogue.tables());
}

}  // namespace velmora::i18n
