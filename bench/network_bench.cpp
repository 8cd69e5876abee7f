// The speed test's download loop against a loopback server (bytes counted,
// never stored) and one link-inspector read of a /sys/class/net fixture tree.
#include <benchmark/benchmark.h>

#include <string>

#include "network/network_link.hpp"
#include "network/speedtest_runner.hpp"
#include "platform/http_test_server.hpp"

namespace {

using namespace velmora;

constexpr std::size_t kBody = 10'000'000;  // bytes, as the real test object

void BM_SpeedTestDownloadLoopback(benchmark::State& state) {
    test::LoopbackServer server;
    server.on("/10MB", [](const test::TestRequest&, test::TestConnection& c) {
        static const std::string block(262'144, 'd');
        if (!c.write(test::http_head(200, "OK", kBody))) return;
        for (std::size_t left = kBody; left > 0;) {
            const std::size_t n = std::min(left, block.size());
            if (!c.write(std::string_view(block).substr(0, n))) return;
            left -= n;
        }
    });
    server.start();
    network::SpeedTestConfig config;
    const network::SpeedTestServer target{"loopback", server.url("/10MB"), {}};
    double mbps_sum = 0.0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const network::TransferOutcome got = network::download_one(target, config);
        if (!got.mbps) {
            state.SkipWithError(got.failure.c_str());
            break;
        }
        mbps_sum += *got.mbps;
        bytes += got.bytes;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    if (state.iterations() > 0) {
        // As the speed test itself reports it (connect and head included).
        state.counters["Gbit/s"] = mbps_sum / 1000.0 / static_cast<double>(state.iterations());
    }
}
BENCHMARK(BM_SpeedTestDownloadLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinkReadFixtureTree(benchmark::State& state) {
    const std::filesystem::path root =
        std::filesystem::path(VELMORA_FIXTURES) / "sysfs" / "desktop-ethernet-up" / "class" / "net";
    network::LinkSources sources;
    sources.adapters = [root] { return platform::read_adapters(root); };
    sources.wlan = [] { return std::optional<platform::WlanRaw>(); };
    for (auto _ : state) {
        network::NetworkLinkInfo info = network::read_network_link_fresh(sources);
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(BM_LinkReadFixtureTree)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
