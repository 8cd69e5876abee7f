// Installer download from a loopback server: transfer, 256 KiB chunked writes
// to the partial file and SHA-256 as it streams. Memory stays flat: the
// server repeats one 1 MiB block and the client never holds the body.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/http_test_server.hpp"
#include "platform/sha256.hpp"
#include "update/checker.hpp"

namespace {
namespace fs = std::filesystem;
using velmora::update::LatestRelease;

constexpr std::size_t BLOCK = 1u << 20;

void BM_DownloadInstaller(benchmark::State& state) {
    const std::size_t blocks = static_cast<std::size_t>(state.range(0));
    std::string block(BLOCK, '\0');
    for (std::size_t i = 0; i < BLOCK; ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    velmora::platform::Sha256 h;
    for (std::size_t i = 0; i < blocks; ++i) h.update(block);
    const std::string sha = h.final_hex();

    velmora::test::LoopbackServer server;
    server.on("/Velmora-Setup.exe", [&](const velmora::test::TestRequest&, velmora::test::TestConnection& c) {
        if (!c.write(velmora::test::http_head(200, "OK", blocks * BLOCK))) return;
        for (std::size_t i = 0; i < blocks; ++i)
            if (!c.write(block)) return;
    });
    server.start();
    // VELMORA_BENCH_DIR picks the disk (for example a tmpfs, to take the disk out).
    const char* where = std::getenv("VELMORA_BENCH_DIR");
    fs::path dir = (where ? fs::path(where) : fs::temp_directory_path()) / "velmora-bench-update";
    fs::create_directories(dir);
    LatestRelease release(LatestRelease::Fields{"9.9.9", "", "", "", "", server.url("/Velmora-Setup.exe"), sha, ""});

    for (auto _ : state) {
        auto path = velmora::update::download_installer(release, dir);
        benchmark::DoNotOptimize(path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blocks * BLOCK));
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_DownloadInstaller)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

// The transport alone (no file, no hash): the ceiling for the download above.
void BM_TransportOnly(benchmark::State& state) {
    const std::size_t blocks = static_cast<std::size_t>(state.range(0));
    std::string block(BLOCK, 'z');
    velmora::test::LoopbackServer server;
    server.on("/blob", [&](const velmora::test::TestRequest&, velmora::test::TestConnection& c) {
        if (!c.write(velmora::test::http_head(200, "OK", blocks * BLOCK))) return;
        for (std::size_t i = 0; i < blocks; ++i)
            if (!c.write(block)) return;
    });
    server.start();
    velmora::platform::HttpRequest req;
    req.url = server.url("/blob");
    for (auto _ : state) {
        std::size_t got = 0;
        velmora::platform::default_http_client().stream(req,
                                                        [&](const char*, std::size_t n, std::optional<std::size_t>) {
                                                            got += n;
                                                            return true;
                                                        });
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blocks * BLOCK));
}
BENCHMARK(BM_TransportOnly)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256(benchmark::State& state) {
    std::string chunk(262144, 'x');
    velmora::platform::Sha256 h;
    for (auto _ : state) h.update(chunk);
    benchmark::DoNotOptimize(h.final());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
}
BENCHMARK(BM_Sha256);

}  // namespace

BENCHMARK_MAIN();
