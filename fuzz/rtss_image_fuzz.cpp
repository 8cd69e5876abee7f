// The RTSS shared-memory image, as another process could leave it.
#include "fuzz_support.hpp"
#include "telemetry/rtss_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::telemetry;
    std::span<const unsigned char> image(data, size);
    if (auto header = parse_rtss_header(image)) rtss_entries_extent(*header);
    auto apps = scan_rtss_apps(image);
    choose_rtss_app(apps, std::nullopt);
    if (!apps.empty()) choose_rtss_app(apps, apps.front().process_pid);
    return 0;
}
