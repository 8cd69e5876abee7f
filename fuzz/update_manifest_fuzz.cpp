// The release manifest body, and versions compared against the running one.
#include "fuzz_support.hpp"
#include "update/checker.hpp"
#include "update/version_compare.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = velmora::fuzz::as_text(data, size);
    try {
        velmora::update::parse_manifest(text);
    } catch (const std::exception&) {
        // a refused manifest is an UpdateCheckError, as documented
    }
    velmora::update::parse_update_address(text);
    auto cut = text.find('\n');
    velmora::update::compare_versions(text.substr(0, cut), cut == std::string_view::npos ? "" : text.substr(cut + 1));
    return 0;
}
