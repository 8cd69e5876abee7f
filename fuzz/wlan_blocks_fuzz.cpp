// The Windows WLAN service's blocks, read by byte offset.
#include "fuzz_support.hpp"
#include "platform/wlan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::platform;
    parse_wlan_interface_list(data, size);
    parse_wlan_connection_attributes(data, size);
    parse_wlan_bss_first_frequency_khz(data, size);
    return 0;
}
