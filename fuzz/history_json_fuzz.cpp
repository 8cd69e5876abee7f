// analysis_history.json as found on disk.
#include <fstream>

#include "ai/history.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    const fs::path file = velmora::fuzz::scratch_dir() / "analysis_history.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    velmora::ai::AnalysisHistory history(file, 200);
    auto items = history.items();
    velmora::ai::AnalysisHistory::render(items);
    return 0;
}
