#pragma once
// Small text helpers: all work on UTF-8 std::string.
#include <map>
#include <optional>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::common {

// Removes ASCII white space (space, tab, CR, LF, VT, FF) at both ends.
std::string trim(std::string_view s);
// ASCII lower case; other bytes (UTF-8 sequences) are kept as they are.
std::string lower(std::string_view s);
std::string upper(std::string_view s);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view part);
// Splits on every occurrence of `sep` (empty pieces kept).
std::vector<std::string> split(std::string_view s, std::string_view sep);
// Splits into lines on LF, dropping a CR before it.
std::vector<std::string> split_lines(std::string_view s);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// Valid UTF-8 stays as it is; every invalid byte becomes U+FFFD.
std::string repair_utf8(std::string_view s);
bool is_valid_utf8(std::string_view s);
// Text from outside made safe to print, log or store: repaired UTF-8 without
// control characters (C0, DEL, C1: ESC, BEL, line breaks…) and without the
// bidirectional overrides that reorder what a terminal or a label shows.
std::string printable_text(std::string_view s);
// Latin-1 (or a Windows code page close to it) to UTF-8.
std::string latin1_to_utf8(std::string_view s);

// Replaces "{name}" for the names in `values` only; other braces pass unchanged,
// and a value is never scanned again (a value holding "{x}" stays literal).
std::string substitute(std::string_view templ, const std::map<std::string, std::string>& values);

// HTML text escape: & < > " ' become &amp; &lt; &gt; &quot; &#x27;.
std::string html_escape(std::string_view s);

// Standard Base64 (RFC 4648, with padding).
std::string base64_encode(const unsigned char* data, std::size_t size);
// Line breaks and spaces are skipped; absent for any other character outside
// the alphabet or for data after the padding.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text);

}  // namespace velmora::common
