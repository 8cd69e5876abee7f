#pragma once
// How the PDF export finds its browser, apart for the tests.
#include <filesystem>
#include <optional>

#include "reports/pdf_print.hpp"

namespace velmora::reports::detail {

// The first usable browser: $VELMORA_CHROMIUM, $EDGE_PATH, $CHROME_PATH, then
// the usual install folders of Edge, Chrome and Brave on Windows, or the usual
// program names on PATH elsewhere. Absent when none is found.
std::optional<std::filesystem::path> _find_chromium();

}  // namespace velmora::reports::detail
