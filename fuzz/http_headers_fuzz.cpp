// Header lines as a server (or a key typed into the settings) may hand them:
// "Name: value" pairs, one per line, and Content-Length values.
#include "fuzz_support.hpp"
#include "platform/http.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::platform;
    std::string_view text = velmora::fuzz::as_text(data, size);
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            valid_header_name(line.substr(0, colon));
            valid_header_value(line.substr(colon + 1));
            parse_content_length(line.substr(colon + 1));
        } else {
            parse_content_length(line);
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return 0;
}
