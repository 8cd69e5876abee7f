/*
 * Puts the English or Portuguese word for version before the public version text.
 */
#include "version/version.hpp"

#include <cctype>

namespace velmora::version {

std::string display_version(std::string_view lang) {
    std::string code;
    // The cast keeps std::tolower defined for bytes above 127.
    for (char c : lang) code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (code.empty()) code = "pt";
    if (code.rfind("en", 0) == 0) return std::string("Version ") + VERSION_PUBLIC;
    return std::string("Versão ") + VERSION_PUBLIC;
}

}  // namespace velmora::version
