// A gamer's log handed to the importer: MangoHud's CSV (three header lines,
// then rows) and a PresentMon capture, whatever the bytes.
#include "fuzz_support.hpp"
#include "session/log_import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = velmora::fuzz::as_text(data, size);
    velmora::session::import_mangohud(text, "game_2026-01-01_10-00-00.csv");
    velmora::session::import_presentmon(text);
    return 0;
}
