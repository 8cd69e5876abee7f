// The system ping's output (both Windows and iputils formats), exit code from the first byte.
#include "fuzz_support.hpp"
#include "network/network_monitor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::optional<int> exit_code;
    if (data[0] < 3) exit_code = data[0];
    velmora::network::parse_ping_output(velmora::fuzz::as_text(data + 1, size - 1), exit_code);
    return 0;
}
