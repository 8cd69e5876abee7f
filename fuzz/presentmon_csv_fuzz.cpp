// PresentMon's CSV stream: the first line is the header, every later line a frame.
#include "fuzz_support.hpp"
#include "telemetry/presentmon_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::telemetry;
    std::string_view text = velmora::fuzz::as_text(data, size);
    auto end = text.find('\n');
    PresentMonColumns columns = parse_presentmon_header(text.substr(0, end));
    while (end != std::string_view::npos) {
        text.remove_prefix(end + 1);
        end = text.find('\n');
        auto line = text.substr(0, end);
        parse_csv_record(line);
        parse_presentmon_line(line, columns, std::nullopt);
    }
    return 0;
}
