// A config.json as a user (or anything else) may leave it, loaded and saved again.
#include <fstream>

#include "config/config.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    const fs::path dir = velmora::fuzz::scratch_dir() / "config";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "user");
    fs::create_directories(dir / "install");
    std::ofstream(dir / "user" / "config.json", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    velmora::config::ConfigLocations where{dir / "user", dir / "install",
                                           [](std::string_view) -> std::optional<std::string> { return std::nullopt; }};
    auto cfg = velmora::config::load_config(where);
    try {
        velmora::config::save_config(cfg, where);
    } catch (const std::exception&) {
        // a folder that cannot be written is the save's documented failure
    }
    return 0;
}
