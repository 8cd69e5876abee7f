#pragma once
// The catalogue keys the sources look up by name: every string literal handed
// straight to a lookup — i18n::t(lang, "key") and the pages' own wrappers
// t("key"), tr("key"), tr_("key"), _t("key"), text_of(lang, "key"), and any
// function or lambda of the same file that hands a parameter named for a key
// (key, title_key…) on to one of these — also each branch of a choice
// (flag ? "a" : "b"). Keys built at run time ("prefix_" + code) or held in
// tables are not seen here.
#include <filesystem>
#include <string>
#include <vector>

#include "i18n/strings.hpp"

namespace velmora::i18n {

struct KeyUse {
    std::string key;
    std::string file;  // relative to the scanned root, with '/'
    int line = 0;      // 1-based
};

// Every lookup of a literal key in the .cpp, .hpp and .inc files under `root`.
std::vector<KeyUse> used_keys(const std::filesystem::path& root);

// One line per use whose key "pt" or "en" lacks (a missing table lacks them
// all): "<lang>: <key> (<file>:<line>)".
std::vector<std::string> missing_keys(const std::vector<KeyUse>& uses, const StringCatalogue& catalogue);
std::vector<std::string> missing_keys(const std::vector<KeyUse>& uses,
                                      const std::map<std::string, StringTable, std::less<>>& tables);

}  // namespace velmora::i18n
