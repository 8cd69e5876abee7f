// Cost of the frame-source parsers that run on the collector's thread (the
// RTSS image scan, every poll) or per frame (the PresentMon CSV line).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "telemetry/nvidia_smi.hpp"
#include "telemetry/presentmon_reader.hpp"
#include "telemetry/rtss_reader.hpp"

namespace {

using velmora::telemetry::RTSS_SIGNATURE;

void put_u32(std::vector<unsigned char>& img, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) img[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// 64 entries of the live RTSS 2.21 size; every fourth one a hooked game with a path name.
std::vector<unsigned char> make_image(std::uint32_t entries) {
    const std::uint32_t entry_size = 12416, offset = 96;
    std::vector<unsigned char> img(offset + std::size_t{entries} * entry_size, 0);
    put_u32(img, 0, RTSS_SIGNATURE);
    put_u32(img, 4, 0x00020015);
    put_u32(img, 8, entry_size);
    put_u32(img, 12, offset);
    put_u32(img, 16, entries);
    for (std::uint32_t i = 0; i < entries; i += 4) {
        std::size_t base = offset + std::size_t{i} * entry_size;
        put_u32(img, base, 1000 + i);
        const char* name = "C:\\Program Files\\Epic Games\\Game\\Binaries\\Win64\\Game-Win64-Shipping.exe";
        std::memcpy(img.data() + base + 4, name, std::strlen(name));
        put_u32(img, base + 268, 100000);
        put_u32(img, base + 272, 101000);
        put_u32(img, base + 276, 60 + i);
        put_u32(img, base + 280, 16000);
    }
    return img;
}

void BM_RtssScan64(benchmark::State& state) {
    auto img = make_image(64);
    for (auto _ : state) {
        auto apps = velmora::telemetry::scan_rtss_apps(img);
        benchmark::DoNotOptimize(apps);
    }
}
BENCHMARK(BM_RtssScan64);

void BM_RtssScanAndChoose64(benchmark::State& state) {
    auto img = make_image(64);
    for (auto _ : state) {
        auto m = velmora::telemetry::choose_rtss_app(velmora::telemetry::scan_rtss_apps(img), 1008);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_RtssScanAndChoose64);

// The whole read as the collector makes it: two views of the mapping
// (header, then the 795 KB entry array, scanned in place), scan, choice.
void BM_RtssReaderRead64(benchmark::State& state) {
    auto img = make_image(64);
    velmora::telemetry::RtssReader reader([] { return std::optional<long long>(1008); },
                                          [&img](std::size_t n, const velmora::telemetry::RtssReader::Visit& visit) {
                                              visit(std::span<const unsigned char>(img).first(std::min(n, img.size())));
                                              return true;
                                          });
    for (auto _ : state) {
        auto m = reader.read();
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_RtssReaderRead64);

void BM_PresentMonLine(benchmark::State& state) {
    auto cols = velmora::telemetry::parse_presentmon_header(
        "\xEF\xBB\xBF"
        "Application,ProcessID,SwapChainAddress,Runtime,SyncInterval,PresentFlags,Dropped,TimeInSeconds,"
        "msInPresentAPI,msBetweenPresents,AllowsTearing,PresentMode,msUntilRenderComplete,msUntilDisplayed,"
        "msBetweenDisplayChange,msFlipDelay,msUntilRenderStart,msGPUActive,msGPUVideoActive,msSinceInput,QPCTime");
    const char* line =
        "dwm.exe,1268,0x00000224B280A1C0,DXGI,1,0,0,0.34900300000000,0.08930000000000,16.47540000000000,0,"
        "Hardware: Legacy Flip,0.06730000000000,16.42960000000000,16.63730000000000,0.00000000000000,"
        "-15.44710000000000,1.07520000000000,0.00000000000000,0.00000000000000,2076674276";
    for (auto _ : state) {
        auto m = velmora::telemetry::parse_presentmon_line(line, cols, 1268);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_PresentMonLine);

void BM_NvidiaSmiLine(benchmark::State& state) {
    for (auto _ : state) {
        auto m = velmora::telemetry::parse_nvidia_smi_output("65, 97, 7345, 12282\n");
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_NvidiaSmiLine);

}  // namespace

BENCHMARK_MAIN();
