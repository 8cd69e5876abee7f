// The manifest check and the installer download through the platform HTTP
// client against loopback servers that behave and misbehave.
#include <gtest/gtest.h>

#include <string>

#include "platform/http_test_server.hpp"
#include "common/text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/sha256.hpp"
#include "support/test_support.hpp"
#include "update/checker.hpp"

namespace velmora::update {
namespace {
namespace fs = std::filesystem;
using test::LoopbackServer;
using test::TestConnection;
using test::TestRequest;

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const UpdateCheckError& e) {
        return e.what();
    }
    return "<no UpdateCheckError>";
}

void expect_empty(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder)) ADD_FAILURE() << "left behind: " << e.path();
}

// The servers here speak plain HTTP on loopback; the shipped rule refuses
// that, so these tests hand the check a policy that admits them.
bool https_or_test_loopback(const UpdateAddress& a) {
    return a.scheme == "https" || (a.scheme == "http" && a.host == "127.0.0.1");
}

// Signatures have tests of their own (and one here, over the real client).
LatestRelease fetch(const std::string& url, double timeout = 12.0) {
    return fetch_latest(url, timeout, platform::default_http_client(), https_or_test_loopback,
                        [](std::string_view, std::optional<std::string_view>) {});
}

fs::path download(const LatestRelease& release, const fs::path& dir, const DownloadProgressFn& progress = {},
                  double timeout = 120.0) {
    return download_installer(release, dir, progress, timeout, platform::default_http_client(), https_or_test_loopback);
}

const char* MANIFEST =
    R"J({"version":"0.8.5-beta","version_public":"0.8.5 (beta)","installer_url":"https://dl.velmora.app/Velmora-Setup.exe"})J";

TEST(FetchLatestNetworkTest, ReadsTheManifestWithItsHeaders) {
    LoopbackServer server;
    server.on("/download/latest.json", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(200, "OK", MANIFEST, {{"Content-Type", "application/json"}}));
    });
    server.start();
    auto release = fetch(server.url("/download/latest.json"));
    EXPECT_EQ(release.version(), "0.8.5-beta");
    EXPECT_EQ(release.version_public(), "0.8.5 (beta)");
    auto seen = server.last("/download/latest.json");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "GET");
    EXPECT_EQ(seen->header("User-Agent"), "Velmora/0.8.4-beta");
    EXPECT_EQ(seen->header("Accept"), "application/json");
    EXPECT_EQ(seen->header("Cache-Control"), "no-cache");
}

TEST(FetchLatestNetworkTest, FollowsRedirectsButNeverToPlainHttpElsewhere) {
    LoopbackServer server;
    server.on("/old", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(301, "Moved Permanently", "", {{"Location", "/download/latest.json"}}));
    });
    server.on("/download/latest.json",
              [](const TestRequest&, TestConnection& c) { c.write(test::http_response(200, "OK", MANIFEST)); });
    server.on("/downgrade", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(302, "Found", "", {{"Location", "http://192.0.2.7/download/latest.json"}}));
    });
    server.start();
    EXPECT_EQ(fetch(server.url("/old")).version(), "0.8.5-beta");
    EXPECT_EQ(error_of([&] { fetch(server.url("/downgrade")); }), "redirect to a non-HTTPS address refused");
}

TEST(FetchLatestNetworkTest, RefusedAddressesNeverReachTheServer) {
    LoopbackServer server;
    server.on("/OWNER/REPO/latest.json",
              [](const TestRequest&, TestConnection& c) { c.write(test::http_response(200, "OK", MANIFEST)); });
    server.start();
    EXPECT_EQ(error_of([&] { fetch(server.url("/OWNER/REPO/latest.json")); }),
              "update_check_url is still a placeholder");
    EXPECT_EQ(server.hits("/OWNER/REPO/latest.json"), 0);
}

TEST(FetchLatestNetworkTest, FailuresCarryTheirShortMessages) {
    LoopbackServer server;
    server.on("/missing", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(404, "Not Found", "<html>not here</html>"));
    });
    server.on("/html", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(200, "OK", "<html>portal login</html>"));
    });
    server.on("/huge", [](const TestRequest&, TestConnection& c) {
        std::string notes(10u << 20, 'n');
        c.write(test::http_response(200, "OK",
                                    R"({"version":"1","installer_url":"https://h/x","notes_en":")" + notes + "\"}"));
    });
    server.on("/deep", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(200, "OK", std::string(100000, '[') + std::string(100000, ']')));
    });
    server.on("/stall", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_head(200, "OK", 100));
        c.write("{\"version\":");
        c.nap(20.0);
    });
    server.start();
    EXPECT_EQ(error_of([&] { fetch(server.url("/missing")); }), "HTTP 404");
    EXPECT_EQ(error_of([&] { fetch(server.url("/html")); }), "invalid JSON");
    EXPECT_EQ(error_of([&] { fetch(server.url("/huge")); }), "latest.json is too large");
    EXPECT_EQ(error_of([&] { fetch(server.url("/deep")); }), "invalid JSON");
    EXPECT_EQ(error_of([&] { fetch(server.url("/stall"), 0.5); }), "timeout");
    const test::ClosedLoopbackPort closed;
    std::string refused = error_of([&] { fetch(closed.url("/latest.json"), 3.0); });
    EXPECT_EQ(refused.rfind("network: ", 0), 0u) << refused;
    // A connect that never completes is a network failure too; "timeout" is
    // kept for a server that goes silent once connected.
    const test::UnansweredLoopbackPort unanswered;
    const std::string unreachable = error_of([&] { fetch(unanswered.url("/latest.json"), 0.3); });
    EXPECT_EQ(unreachable.rfind("network: ", 0), 0u) << unreachable;
}

TEST(FetchLatestNetworkTest, TheShippedRuleRefusesLoopbackHttp) {
    LoopbackServer server;
    server.on("/latest.json",
              [](const TestRequest&, TestConnection& c) { c.write(test::http_response(200, "OK", MANIFEST)); });
    server.start();
    EXPECT_EQ(error_of([&] { fetch_latest(server.url("/latest.json")); }), "update_check_url must use HTTPS");
    EXPECT_EQ(server.hits("/latest.json"), 0);
}

class DownloadNetworkTest : public ::testing::Test {
protected:
    LoopbackServer server;
    test::TempDir dir;
    std::string payload;
    std::string sha;

    void SetUp() override {
        payload.resize(1'000'003);
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 131) ^ (i >> 7));
        sha = platform::Sha256::hex_of(payload);
        server.on("/r/Velmora-Setup.exe", [this](const TestRequest&, TestConnection& c) {
            c.write(test::http_response(200, "OK", payload, {{"Content-Type", "application/octet-stream"}}));
        });
        server.on("/chunked/download", [this](const TestRequest&, TestConnection& c) {
            c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
            for (std::size_t off = 0; off < payload.size(); off += 70'000)
                c.write(test::http_chunk(std::string_view(payload).substr(off, 70'000)));
            c.write(test::http_chunk(""));
        });
        server.on("/truncated.exe", [this](const TestRequest&, TestConnection& c) {
            c.write(test::http_head(200, "OK", payload.size()));
            c.write(std::string_view(payload).substr(0, 500'000));
        });
        server.on("/stall.exe", [this](const TestRequest&, TestConnection& c) {
            c.write(test::http_head(200, "OK", payload.size()));
            c.write(std::string_view(payload).substr(0, 300'000));
            c.nap(20.0);
        });
        server.on("/moved.exe", [](const TestRequest&, TestConnection& c) {
            c.write(test::http_response(302, "Found", "moved", {{"Location", "/r/Velmora-Setup.exe"}}));
        });
        server.on("/gone.exe", [](const TestRequest&, TestConnection& c) {
            c.write(test::http_response(404, "Not Found", "no such installer"));
        });
        server.start();
    }

    LatestRelease release(const std::string& path, const std::string& hash) {
        return LatestRelease(LatestRelease::Fields{"0.9.0", "", "", "", "", server.url(path), hash, ""});
    }
};

TEST_F(DownloadNetworkTest, VerifiedDownloadWithUpperCaseHash) {
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> seen;
    std::string upper = sha;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto path =
        download(release("/r/Velmora-Setup.exe", upper), dir.path(),
                 [&](std::uint64_t done, std::optional<std::uint64_t> total) { seen.emplace_back(done, total); });
    EXPECT_EQ(path, dir.path() / "Velmora-Setup.exe");
    EXPECT_EQ(test::read_text(path), payload);
    EXPECT_FALSE(fs::exists(dir / "Velmora-Setup.exe.part"));
    ASSERT_EQ(seen.size(), 4u);  // three full 256 KiB chunks and the rest
    EXPECT_EQ(seen.back().first, payload.size());
    for (const auto& s : seen) EXPECT_EQ(s.second, payload.size());
    EXPECT_EQ(server.last("/r/Velmora-Setup.exe")->header("User-Agent"), "Velmora/0.8.4-beta");
}

TEST_F(DownloadNetworkTest, NoContentLengthStillDownloadsWithAbsentTotal) {
    std::vector<std::optional<std::uint64_t>> totals;
    auto path = download(release("/chunked/download", sha), dir.path(),
                         [&](std::uint64_t, std::optional<std::uint64_t> total) { totals.push_back(total); });
    EXPECT_EQ(path.filename(), "download.exe");
    EXPECT_EQ(test::read_text(path), payload);
    ASSERT_FALSE(totals.empty());
    for (const auto& t : totals) EXPECT_EQ(t, std::nullopt);
}

TEST_F(DownloadNetworkTest, ErrorAndRedirectBodiesNeverMoveTheProgress) {
    server.stop();
    LoopbackServer bodies;
    bodies.on("/big-404.exe", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(404, "Not Found", std::string(700'000, 'e')));
    });
    bodies.on("/big-302.exe", [&](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(302, "Found", std::string(700'000, 'm'), {{"Location", "/final.exe"}}));
    });
    bodies.on("/final.exe",
              [this](const TestRequest&, TestConnection& c) { c.write(test::http_response(200, "OK", payload)); });
    bodies.start();
    auto at = [&](const std::string& path) {
        return LatestRelease(LatestRelease::Fields{"0.9.0", "", "", "", "", bodies.url(path), sha, ""});
    };
    std::vector<std::uint64_t> done;
    auto progress = [&](std::uint64_t d, std::optional<std::uint64_t>) { done.push_back(d); };
    EXPECT_EQ(error_of([&] { download(at("/big-404.exe"), dir.path(), progress); }), "download HTTP 404");
    EXPECT_TRUE(done.empty());
    expect_empty(dir.path());
    const auto path = download(at("/big-302.exe"), dir.path(), progress);
    EXPECT_EQ(test::read_text(path), payload);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back(), payload.size());
    for (auto d : done) EXPECT_LE(d, payload.size());
    EXPECT_EQ(done.size(), 4u);  // the installer's four chunks, nothing of the redirect's body
}

TEST_F(DownloadNetworkTest, RedirectIsFollowed) {
    auto path = download(release("/moved.exe", sha), dir.path());
    EXPECT_EQ(path.filename(), "moved.exe");
    EXPECT_EQ(test::read_text(path), payload);
}

TEST_F(DownloadNetworkTest, FailuresLeaveNeitherPartNorTarget) {
    struct Case {
        std::string path;
        std::string hash;
        double timeout;
        std::string prefix;
    };
    const Case cases[] = {
        {"/truncated.exe", sha, 10.0, "download write: "},
        {"/stall.exe", sha, 0.5, "download write: "},
        {"/r/Velmora-Setup.exe", std::string(64, '0'), 10.0, "sha256 mismatch"},
        {"/gone.exe", sha, 10.0, "download HTTP 404"},
    };
    for (const auto& c : cases) {
        test::TempDir folder;
        std::string message = error_of([&] { download(release(c.path, c.hash), folder.path(), {}, c.timeout); });
        EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << c.path << ": " << message;
        expect_empty(folder.path());
    }
    LatestRelease::Fields refused{"0.9.0", "", "", "", "", "", sha, ""};
    const test::ClosedLoopbackPort closed;
    refused.installer_url = closed.url("/x.exe");
    std::string message = error_of([&] { download(LatestRelease(refused), dir.path(), {}, 3.0); });
    EXPECT_EQ(message.rfind("download network: ", 0), 0u) << message;
    expect_empty(dir.path());
}

// The manifest and its signature, made by the release tool for this build,
// come through the platform's own client (curl here, WinHTTP under Wine) and
// verify with the platform's own crypto: the same bytes pass on both.
TEST(FetchLatestNetworkTest, ASignedManifestOverTheRealClient) {
    auto file = [](const char* name) {
        return platform::read_file(test::test_bin_dir() / "signing" / name).value_or("");
    };
    const std::string manifest = file("latest.json"), signature = file("latest.json.sig");
    LoopbackServer server;
    server.on("/latest.json", [&](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(200, "OK", manifest, {{"Content-Type", "application/json"}}));
    });
    server.on("/latest.json.sig", [&](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(200, "OK", signature, {{"Content-Type", "text/plain"}}));
    });
    server.start();
    const auto key = common::base64_decode(file("release.pub")).value_or(std::vector<unsigned char>{});
    auto release = fetch_latest(server.url("/latest.json"), 12.0, platform::default_http_client(),
                                https_or_test_loopback, signed_by(key));
    EXPECT_EQ(release.version(), "0.9.0-beta");
    const auto foreign = common::base64_decode(file("foreign.pub")).value_or(std::vector<unsigned char>{});
    EXPECT_THROW(fetch_latest(server.url("/latest.json"), 12.0, platform::default_http_client(), https_or_test_loopback,
                              signed_by(foreign)),
                 UpdateSignatureError);
}

}  // namespace
}  // namespace velmora::update
