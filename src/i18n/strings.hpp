#pragma once
// The two-language string catalogue and its lookup. Compiled in; nothing is
// read from disk and nothing changes at run time.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::i18n {

using StringTable = std::map<std::string, std::string, std::less<>>;

// "pt" and "en", each a table from catalogue key to text. A constant view over
// tables built on first use, so it is safe to read from any static initialiser.
struct StringCatalogue {
    const std::map<std::string, StringTable, std::less<>>& tables() const;
    // The table of exactly this language code, or nullptr.
    const StringTable* find(std::string_view lang) const;
    const StringTable& at(std::string_view lang) const;  // throws std::out_of_range
    std::size_t size() const { return tables().size(); }
    auto begin() const { return tables().begin(); }
    auto end() const { return tables().end(); }
};
inline constexpr StringCatalogue STRINGS{};

// The text of `key` in the table of `lang` when it is exactly "pt" or "en", else
// in the "pt" table; the key itself when that table lacks it. Never fails.
std::string t(std::optional<std::string_view> lang, std::string_view key);

}  // namespace velmora::i18n
