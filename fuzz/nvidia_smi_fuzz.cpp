// nvidia-smi's CSV answer.
#include "fuzz_support.hpp"
#include "telemetry/nvidia_smi.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = velmora::fuzz::as_text(data, size);
    velmora::telemetry::parse_nvidia_smi_output(text);
    velmora::telemetry::parse_nvidia_smi_value(text);
    return 0;
}
