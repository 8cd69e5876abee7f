// Manifest parsing, file names, version decisions and the transport rules,
// against a scripted HTTP client (no sockets).
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "config/config.hpp"
#include "platform/atomic_file.hpp"
#include "platform/sha256.hpp"
#include "support/test_support.hpp"
#include "update/checker.hpp"

namespace velmora::update {
namespace {
namespace fs = std::filesystem;
using platform::HttpErrorKind;
using platform::HttpRequest;
using platform::HttpResponse;

// Answers each request with the next scripted response (its body streamed in
// pieces of `piece` bytes) and records what it was asked.
class ScriptedHttp : public platform::HttpClient {
public:
    std::deque<HttpResponse> responses;
    std::vector<HttpRequest> requests;
    std::size_t piece = 10'000;
    std::optional<std::size_t> total_to_report;

    HttpResponse send(const HttpRequest& request) override {
        requests.push_back(request);
        return next(request);
    }
    HttpResponse stream(const HttpRequest& request, const platform::HttpChunkFn& on_chunk) override {
        requests.push_back(request);
        HttpResponse r = next(request);
        // As the platform clients do: a body the receiver did not ask for
        // stays in the response.
        if (request.stream_only_success && (r.status < 200 || r.status >= 300)) return r;
        std::string body = std::move(r.body);
        r.body.clear();
        for (std::size_t off = 0; off < body.size(); off += piece) {
            if (!on_chunk(body.data() + off, std::min(piece, body.size() - off), total_to_report)) {
                r.error = HttpErrorKind::Aborted;
                r.error_message = "aborted by callback";
                break;
            }
        }
        return r;
    }

private:
    HttpResponse next(const HttpRequest& request) {
        if (responses.empty() && common::ends_with(request.url, ".sig")) {
            HttpResponse r;  // a host that serves no signature
            r.status = 404;
            return r;
        }
        if (responses.empty()) {
            HttpResponse r;
            r.error = HttpErrorKind::Connect;
            r.error_message = "no scripted response";
            return r;
        }
        HttpResponse r = responses.front();
        responses.pop_front();
        return r;
    }
};

// These tests are about the address rules and the transport; the signature
// has tests of its own below, so here every manifest may be read.
const ManifestVerifier UNSIGNED_OK = [](std::string_view, std::optional<std::string_view>) {};

HttpResponse ok_body(std::string body) {
    HttpResponse r;
    r.status = 200;
    r.reason = "OK";
    r.body = std::move(body);
    return r;
}

HttpResponse failed(HttpErrorKind kind, std::string message) {
    HttpResponse r;
    r.error = kind;
    r.error_message = std::move(message);
    return r;
}

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const UpdateCheckError& e) {
        return e.what();
    }
    return "<no UpdateCheckError>";
}

LatestRelease release_for(std::string url, std::string sha) {
    LatestRelease::Fields f;
    f.version = "0.9.0";
    f.installer_url = std::move(url);
    f.installer_sha256 = std::move(sha);
    return LatestRelease(std::move(f));
}

TEST(UpdateManifestTest, OnlyTheNeededFields) {
    auto r = parse_manifest(R"({"version":" 0.8.5-beta ","installer_url":"https://dl.velmora.app/s.exe"})");
    EXPECT_EQ(r.version(), "0.8.5-beta");
    EXPECT_EQ(r.version_public(), "0.8.5-beta");
    EXPECT_EQ(r.installer_url(), "https://dl.velmora.app/s.exe");
    EXPECT_EQ(r.min_supported(), "");
    EXPECT_EQ(r.notes_pt(), "");
    EXPECT_EQ(r.notes_en(), "");
    EXPECT_EQ(r.installer_sha256(), "");
    EXPECT_EQ(r.published_at(), "");
}

TEST(UpdateManifestTest, AllFieldsTrimmedAndHashLowerCased) {
    auto r = parse_manifest(R"({"version":"0.8.5-beta","version_public":" 0.8.5 (beta) ","min_supported":"0.8.0",
        "notes_pt":" Correções ","notes_en":"Fixes\n","installer_url":"https://dl.velmora.app/s.exe",
        "installer_sha256":" ABCDEF0123 ","published_at":"2026-12-01","extra":{"x":1}})");
    EXPECT_EQ(r.version_public(), "0.8.5 (beta)");
    EXPECT_EQ(r.min_supported(), "0.8.0");
    EXPECT_EQ(r.notes_pt(), "Correções");
    EXPECT_EQ(r.notes_en(), "Fixes");
    EXPECT_EQ(r.installer_sha256(), "abcdef0123");
    EXPECT_EQ(r.published_at(), "2026-12-01");
}

TEST(UpdateManifestTest, ValuesOfOtherTypes) {
    auto r = parse_manifest(R"({"version":1.2,"installer_url":"https://h/x","min_supported":0,
        "notes_pt":null,"notes_en":false,"version_public":"","published_at":20261201})");
    EXPECT_EQ(r.version(), "1.2");
    EXPECT_EQ(r.min_supported(), "");
    EXPECT_EQ(r.notes_pt(), "");
    EXPECT_EQ(r.notes_en(), "");
    EXPECT_EQ(r.version_public(), "1.2");
    EXPECT_EQ(r.published_at(), "20261201");
}

TEST(UpdateManifestTest, RejectedBodies) {
    struct Case {
        std::string body;
        const char* message;
    };
    const Case cases[] = {
        {"", "invalid JSON"},
        {"<html>oops</html>", "invalid JSON"},
        {"{\"version\":\"1\",", "invalid JSON"},
        {"{\"version\":\"\xff\",\"installer_url\":\"https://h/x\"}", "invalid JSON"},
        {"[1,2]", "latest.json must be an object"},
        {"\"text\"", "latest.json must be an object"},
        {"{}", "latest.json missing version or installer_url"},
        {R"({"version":"0.9.0"})", "latest.json missing version or installer_url"},
        {R"({"version":"  ","installer_url":"https://h/x"})", "latest.json missing version or installer_url"},
        {R"({"version":0,"installer_url":"https://h/x"})", "latest.json missing version or installer_url"},
        {R"({"version":"0.9.0","installer_url":null})", "latest.json missing version or installer_url"},
        // Far deeper than any manifest: refused without building the tree.
        {R"({"version":"1","installer_url":"https://h/x","x":)" + std::string(200000, '[') + std::string(200000, ']') +
             "}",
         "invalid JSON"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of([&] { parse_manifest(c.body); }), c.message) << c.body.substr(0, 80);
}

TEST(UpdateManifestTest, NestingInsideStringsDoesNotCount) {
    std::string notes(1000, '[');
    auto r = parse_manifest(R"({"version":"1","installer_url":"https://h/x","notes_en":")" + notes + "\\\"" + R"("})");
    EXPECT_EQ(r.notes_en(), notes + "\"");
}

TEST(UpdateManifestTest, NotesForLanguage) {
    LatestRelease::Fields both{"1", "", "", "pt notes", "en notes", "https://h/x", "", ""};
    LatestRelease::Fields pt_only{"1", "", "", "pt notes", "", "https://h/x", "", ""};
    LatestRelease::Fields en_only{"1", "", "", "", "en notes", "https://h/x", "", ""};
    LatestRelease b(both), p(pt_only), e(en_only);
    EXPECT_EQ(b.notes_for("en"), "en notes");
    EXPECT_EQ(b.notes_for("EN-us"), "en notes");
    EXPECT_EQ(b.notes_for("pt"), "pt notes");
    EXPECT_EQ(b.notes_for("fr"), "pt notes");
    EXPECT_EQ(b.notes_for(std::nullopt), "pt notes");
    EXPECT_EQ(p.notes_for("en"), "pt notes");
    EXPECT_EQ(e.notes_for("pt"), "en notes");
    EXPECT_EQ(e.notes_for(std::nullopt), "en notes");
}

TEST(UpdateDecisionTest, AvailabilityAndFloor) {
    auto with = [](const char* version, const char* floor) {
        return LatestRelease(LatestRelease::Fields{version, "", floor, "", "", "https://h/x", "", ""});
    };
    EXPECT_TRUE(is_update_available("0.8.4-beta", with("0.8.5-beta", "")));
    EXPECT_TRUE(is_update_available("0.8.4-beta", with("0.8.4", "")));
    EXPECT_FALSE(is_update_available("0.8.4-beta", with("0.8.4 (beta)", "")));
    EXPECT_FALSE(is_update_available("0.8.4-beta", with("0.8.3", "")));
    EXPECT_FALSE(is_below_min_supported("0.8.4-beta", with("0.9.0", "0.8.0")));
    EXPECT_TRUE(is_below_min_supported("0.8.4-beta", with("0.9.0", "0.9.0")));
    EXPECT_FALSE(is_below_min_supported("0.0.1", with("0.9.0", "")));
    EXPECT_FALSE(is_below_min_supported("0.0.1", with("0.9.0", "   ")));
}

TEST(InstallerFileNameTest, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://dl.velmora.app/releases/Velmora-Setup-0.9.0.exe", "Velmora-Setup-0.9.0.exe"},
        {"https://dl.velmora.app/releases/download", "download.exe"},
        {"https://dl.velmora.app/releases/", "Velmora-Setup.exe"},
        {"https://dl.velmora.app", "Velmora-Setup.exe"},
        {"https://dl.velmora.app/a/Setup.EXE?token=1#frag", "Setup.EXE"},
        {"https://dl.velmora.app/a/Velmora%20Setup.exe", "Velmora%20Setup.exe"},
        {"https://dl.velmora.app/a/x\\..\\..\\evil.exe", "evil.exe"},
        {"https://dl.velmora.app/a/se:tup", "se_tup.exe"},
        // Device names open a device on Windows, with any extension.
        {"https://dl.velmora.app/a/CON", "_CON.exe"},
        {"https://dl.velmora.app/a/nul.exe", "_nul.exe"},
        {"https://dl.velmora.app/a/Aux.tar.gz", "_Aux.tar.gz.exe"},
        {"https://dl.velmora.app/a/prn", "_prn.exe"},
        {"https://dl.velmora.app/a/COM1", "_COM1.exe"},
        {"https://dl.velmora.app/a/lpt9.EXE", "_lpt9.EXE"},
        {"https://dl.velmora.app/a/con%20.exe", "con%20.exe"},
        {"https://dl.velmora.app/a/con .exe", "_con .exe"},
        {"https://dl.velmora.app/a/COM\xc2\xb9", "_COM\xc2\xb9.exe"},
        {"https://dl.velmora.app/a/conout$", "_conout$.exe"},
        // Names that only look alike stay as they are.
        {"https://dl.velmora.app/a/COM10", "COM10.exe"},
        {"https://dl.velmora.app/a/COM0", "COM0.exe"},
        {"https://dl.velmora.app/a/console.exe", "console.exe"},
        {"https://dl.velmora.app/a/NULL.exe", "NULL.exe"},
        {"https://dl.velmora.app/a/setup-con.exe", "setup-con.exe"},
    };
    for (const auto& [url, name] : cases) EXPECT_EQ(installer_file_name(url), name) << url;
}

TEST(FetchLatestTest, RefusedBeforeAnyRequest) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "update_check_url is empty or invalid"},
        {"   ", "update_check_url is empty or invalid"},
        {"dl.velmora.app/download/latest.json", "update_check_url is empty or invalid"},
        {"https://github.com/OWNER/REPO/releases/latest.json", "update_check_url is still a placeholder"},
        {"https://github.com/owner/repo/latest.json", "update_check_url is still a placeholder"},
        {"https://YOUR_HOST/download/latest.json", "update_check_url is still a placeholder"},
        {"https://your_host/download/latest.json", "update_check_url is still a placeholder"},
        {"https://downloads.EXAMPLE.com/download/latest.json", "update_check_url is still a placeholder"},
        {"http://dl.velmora.app/download/latest.json", "update_check_url must use HTTPS"},
        {"HTTP://192.168.1.10/download/latest.json", "update_check_url must use HTTPS"},
        {"http://127.0.0.1.nip.io/latest.json", "update_check_url must use HTTPS"},
        {"http://127.0.0.1@dl.velmora.app/latest.json", "update_check_url must use HTTPS"},
        {"http://localhost.dl.velmora.app/latest.json", "update_check_url must use HTTPS"},
        {"http://[::2]/latest.json", "update_check_url must use HTTPS"},
        // No exception for this machine either, unless a caller's policy says so.
        {"http://127.0.0.1:8080/latest.json", "update_check_url must use HTTPS"},
        {"http://LOCALHOST:1/latest.json", "update_check_url must use HTTPS"},
        {"http://[::1]:9/latest.json", "update_check_url must use HTTPS"},
        // Our parse, not the transport's, decides what the address is.
        {"http://[::1]junk/latest.json", "update_check_url is invalid"},
        {"https://[::1]junk/latest.json", "update_check_url is invalid"},
        {"https://[::1]:/latest.json", "update_check_url is invalid"},
        {"https://[dl.velmora.app]/latest.json", "update_check_url is invalid"},
        {"https://dl.velmora.app:443x/latest.json", "update_check_url is invalid"},
        {"https://dl.velmora.app:99999/latest.json", "update_check_url is invalid"},
        {"https://dl.velmora.app:/latest.json", "update_check_url is invalid"},
        {"https://dl.velmora.app\\@evil/latest.json", "update_check_url is invalid"},
        {"https://dl.velmora app/latest.json", "update_check_url is invalid"},
        {"https:///latest.json", "update_check_url is invalid"},
        {"ftp://dl.velmora.app/latest.json", "update_check_url must use HTTPS"},
        {"file:///etc/latest.json", "update_check_url must use HTTPS"},
    };
    for (const auto& [url, message] : cases) {
        ScriptedHttp http;
        EXPECT_EQ(error_of([&] { fetch_latest(url, 12.0, http); }), message) << url;
        EXPECT_TRUE(http.requests.empty()) << url;
    }
}

TEST(UpdateAddressTest, OurOwnParse) {
    struct Case {
        const char* url;
        std::optional<UpdateAddress> address;
    };
    const Case cases[] = {
        {"https://dl.velmora.app/download/latest.json", UpdateAddress{"https", "dl.velmora.app", std::nullopt}},
        {"HTTPS://DL.Velmora.APP:8443/x", UpdateAddress{"https", "dl.velmora.app", 8443}},
        {"http://[::1]:9/latest.json", UpdateAddress{"http", "[::1]", 9}},
        {"https://user@cdn.velmora.app/x", UpdateAddress{"https", "cdn.velmora.app", std::nullopt}},
        {"http://[::1]junk/latest.json", std::nullopt},
        {"http://[::1]:/x", std::nullopt},
        {"http://[]/x", std::nullopt},
        {"https://h:0/x", std::nullopt},
        {"https://h:65536/x", std::nullopt},
        {"https://h:+80/x", std::nullopt},
        {"https://h\\evil/x", std::nullopt},
        {"https://h/x y", std::nullopt},
        {"https://h/x\r\nHost: evil", std::nullopt},
        {"1https://h/x", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto got = parse_update_address(c.url);
        ASSERT_EQ(got.has_value(), c.address.has_value());
        if (!got) continue;
        EXPECT_EQ(got->scheme, c.address->scheme);
        EXPECT_EQ(got->host, c.address->host);
        EXPECT_EQ(got->port, c.address->port);
    }
}

TEST(FetchLatestTest, AnInjectedPolicyDecidesWhatElseIsAllowed) {
    // A policy that also admits plain HTTP to one staging host and port.
    std::vector<UpdateAddress> asked;
    const AddressPolicy staging = [&](const UpdateAddress& a) {
        asked.push_back(a);
        return a.scheme == "https" || (a.scheme == "http" && a.host == "[::1]" && a.port == 9);
    };
    for (const char* url : {"http://[::1]:9/latest.json", "HTTP://[::1]:9/latest.json", " https://dl.velmora.app/x "}) {
        ScriptedHttp http;
        http.responses.push_back(ok_body(R"({"version":"1","installer_url":"https://h/x"})"));
        EXPECT_EQ(fetch_latest(url, 12.0, http, staging, UNSIGNED_OK).version(), "1") << url;
    }
    for (const char* url : {"http://[::1]:8/latest.json", "http://127.0.0.1:9/latest.json"}) {
        ScriptedHttp http;
        EXPECT_EQ(error_of([&] { fetch_latest(url, 12.0, http, staging, UNSIGNED_OK); }),
                  "update_check_url must use HTTPS")
            << url;
        EXPECT_TRUE(http.requests.empty());
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().scheme, "http");
    EXPECT_EQ(asked.front().host, "[::1]");
    // The same policy holds every redirect hop.
    HttpResponse hop;
    hop.status = 302;
    hop.headers = {{"Location", "http://[::1]:8/latest.json"}};
    ScriptedHttp http;
    http.responses.push_back(hop);
    EXPECT_EQ(error_of([&] { fetch_latest("http://[::1]:9/latest.json", 12.0, http, staging, UNSIGNED_OK); }),
              "redirect to a non-HTTPS address refused");
    EXPECT_EQ(http.requests.size(), 1u);
}

TEST(FetchLatestTest, RequestHeadersAndTimeout) {
    ScriptedHttp http;
    http.responses.push_back(ok_body(R"({"version":"1","installer_url":"https://h/x"})"));
    fetch_latest("https://dl.velmora.app/download/latest.json", 7.5, http, https_only, UNSIGNED_OK);
    ASSERT_EQ(http.requests.size(), 2u);
    EXPECT_EQ(http.requests[1].url, "https://dl.velmora.app/download/latest.json.sig");
    const auto& req = http.requests[0];
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.url, "https://dl.velmora.app/download/latest.json");
    using H = std::pair<std::string, std::string>;
    EXPECT_EQ(req.headers, (std::vector<H>{{"User-Agent", "Velmora/0.8.4-beta"},
                                           {"Accept", "application/json"},
                                           {"Cache-Control", "no-cache"}}));
    EXPECT_EQ(req.connect_timeout_sec, 7.5);
    EXPECT_EQ(req.read_timeout_sec, 7.5);
}

TEST(FetchLatestTest, TransportFailures) {
    HttpResponse not_found;
    not_found.status = 404;
    not_found.body = "nope";
    HttpResponse moved_nowhere;
    moved_nowhere.status = 302;
    const std::pair<HttpResponse, const char*> cases[] = {
        {not_found, "HTTP 404"},
        {moved_nowhere, "HTTP 302"},
        {failed(HttpErrorKind::Resolve, "could not resolve host"), "network: could not resolve host"},
        {failed(HttpErrorKind::Connect, "connection refused"), "network: connection refused"},
        // A connect that ran out of time is a connect failure, not a silent body.
        {failed(HttpErrorKind::Connect, "Connection timed out after 12000 milliseconds"),
         "network: Connection timed out after 12000 milliseconds"},
        {failed(HttpErrorKind::Tls, "certificate verify failed"), "network: certificate verify failed"},
        {failed(HttpErrorKind::Reset, "connection reset"), "network: connection reset"},
        {failed(HttpErrorKind::Timeout, "read timed out"), "timeout"},
        {failed(HttpErrorKind::TooLarge, "body too large"), "latest.json is too large"},
    };
    for (const auto& [response, message] : cases) {
        ScriptedHttp http;
        http.responses.push_back(response);
        EXPECT_EQ(error_of([&] { fetch_latest("https://dl.velmora.app/latest.json", 12.0, http); }), message);
    }
}

TEST(FetchLatestTest, RedirectsAreFollowedHopByHopAndHeldToHttps) {
    auto redirect = [](const char* location) {
        HttpResponse r;
        r.status = 302;
        r.headers = {{"location", location}};
        return r;
    };
    ScriptedHttp http;
    http.responses = {redirect("/v2/latest.json"), redirect("next.json?x=1"),
                      redirect("https://cdn.velmora.app/final.json"),
                      ok_body(R"({"version":"2","installer_url":"https://h/x"})")};
    EXPECT_EQ(
        fetch_latest("https://dl.velmora.app/download/latest.json", 12.0, http, https_only, UNSIGNED_OK).version(),
        "2");
    ASSERT_EQ(http.requests.size(), 5u);
    EXPECT_FALSE(http.requests[0].follow_redirects);
    EXPECT_EQ(http.requests[1].url, "https://dl.velmora.app/v2/latest.json");
    EXPECT_EQ(http.requests[2].url, "https://dl.velmora.app/v2/next.json?x=1");
    EXPECT_EQ(http.requests[3].url, "https://cdn.velmora.app/final.json");

    ScriptedHttp downgrade;
    downgrade.responses = {redirect("http://cdn.velmora.app/latest.json"), ok_body("{}")};
    EXPECT_EQ(error_of([&] { fetch_latest("https://dl.velmora.app/latest.json", 12.0, downgrade); }),
              "redirect to a non-HTTPS address refused");
    EXPECT_EQ(downgrade.requests.size(), 1u);

    ScriptedHttp loop;
    for (int i = 0; i < 20; ++i) loop.responses.push_back(redirect("/again"));
    EXPECT_EQ(error_of([&] { fetch_latest("https://dl.velmora.app/latest.json", 12.0, loop); }),
              "network: too many redirects");
}

// ---- download_installer against the scripted client ----

class DownloadScriptedTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string payload = std::string(614'400, 'x');  // 2 full 256 KiB chunks and a short one
    std::string sha = platform::Sha256::hex_of(payload);

    void expect_no_files(const fs::path& folder) {
        for (const auto& e : fs::directory_iterator(folder)) ADD_FAILURE() << "left behind: " << e.path();
    }
};

TEST_F(DownloadScriptedTest, WritesInFixedChunksAndReportsProgress) {
    ScriptedHttp http;
    http.total_to_report = payload.size();
    http.responses.push_back(ok_body(payload));
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> seen;
    auto path = download_installer(
        release_for("https://dl.velmora.app/r/Velmora-Setup.exe", sha), dir.path(),
        [&](std::uint64_t done, std::optional<std::uint64_t> total) { seen.emplace_back(done, total); }, 30.0, http);
    EXPECT_EQ(path, dir.path() / "Velmora-Setup.exe");
    EXPECT_EQ(test::read_text(path), payload);
    EXPECT_FALSE(fs::exists(dir.path() / "Velmora-Setup.exe.part"));
    using P = std::pair<std::uint64_t, std::optional<std::uint64_t>>;
    EXPECT_EQ(seen, (std::vector<P>{{262144, 614400}, {524288, 614400}, {614400, 614400}}));
    ASSERT_EQ(http.requests.size(), 1u);
    using H = std::pair<std::string, std::string>;
    EXPECT_EQ(http.requests[0].headers, (std::vector<H>{{"User-Agent", "Velmora/0.8.4-beta"}}));
    EXPECT_EQ(http.requests[0].read_timeout_sec, 30.0);
}

TEST_F(DownloadScriptedTest, NoHashRefusedBeforeAnyRequest) {
    ScriptedHttp http;
    EXPECT_NE(error_of([&] { download_installer(release_for("https://h/x.exe", ""), dir.path(), {}, 5, http); }),
              "<no UpdateCheckError>");
    EXPECT_TRUE(http.requests.empty());
    for (const char* url : {"http://dl.velmora.app/x.exe", "ftp://dl.velmora.app/x.exe"}) {
        ScriptedHttp h2;
        EXPECT_EQ(error_of([&] { download_installer(release_for(url, sha), dir.path(), {}, 5, h2); }),
                  "installer_url must use HTTPS");
        EXPECT_TRUE(h2.requests.empty());
    }
    expect_no_files(dir.path());
}

TEST_F(DownloadScriptedTest, FailuresLeaveNothingAndKeepAnOldInstaller) {
    HttpResponse server_error = ok_body("error page");
    server_error.status = 503;
    HttpResponse reset_midway = ok_body(payload.substr(0, 300'000));
    reset_midway.error = HttpErrorKind::Reset;
    reset_midway.error_message = "connection reset by peer";
    HttpResponse timed_out = ok_body(payload.substr(0, 1000));
    timed_out.error = HttpErrorKind::Timeout;
    timed_out.error_message = "operation timed out";
    const std::pair<HttpResponse, const char*> cases[] = {
        {server_error, "download HTTP 503"},
        {failed(HttpErrorKind::Resolve, "could not resolve host"), "download network: could not resolve host"},
        {failed(HttpErrorKind::Connect, "connection refused"), "download network: connection refused"},
        {reset_midway, "download write: connection reset by peer"},
        {timed_out, "download write: operation timed out"},
        {ok_body(payload + "!"), "sha256 mismatch"},
    };
    for (const auto& [response, message] : cases) {
        test::TempDir folder;
        test::write_file(folder / "Setup.exe", "old installer");
        ScriptedHttp http;
        http.responses.push_back(response);
        EXPECT_EQ(
            error_of([&] { download_installer(release_for("https://h/Setup.exe", sha), folder.path(), {}, 5, http); }),
            message);
        EXPECT_FALSE(fs::exists(folder / "Setup.exe.part")) << message;
        EXPECT_EQ(test::read_text(folder / "Setup.exe"), "old installer") << message;
    }
}

TEST_F(DownloadScriptedTest, ProgressCallbackThatThrowsCleansUp) {
    ScriptedHttp http;
    http.responses.push_back(ok_body(payload));
    EXPECT_THROW(
        download_installer(
            release_for("https://h/Setup.exe", sha), dir.path(),
            [](std::uint64_t, std::optional<std::uint64_t>) { throw std::runtime_error("dialog gone"); }, 5, http),
        std::runtime_error);
    expect_no_files(dir.path());
}

TEST_F(DownloadScriptedTest, RedirectRestartsTheFileAndTheHash) {
    HttpResponse moved = ok_body(std::string(300'000, 'r'));  // a large redirect body must not leak into the file
    moved.status = 301;
    moved.headers = {{"Location", "https://cdn.velmora.app/Setup.exe"}};
    ScriptedHttp http;
    http.responses = {moved, ok_body(payload)};
    std::vector<std::uint64_t> done;
    auto path = download_installer(
        release_for("https://h/Setup.exe", sha), dir.path(),
        [&](std::uint64_t d, std::optional<std::uint64_t>) { done.push_back(d); }, 5, http);
    EXPECT_EQ(test::read_text(path), payload);
    // Only the installer's own bytes count as progress.
    EXPECT_EQ(done, (std::vector<std::uint64_t>{262144, 524288, 614400}));
    ASSERT_EQ(http.requests.size(), 2u);
    EXPECT_TRUE(http.requests[0].stream_only_success);
    EXPECT_EQ(http.requests[1].url, "https://cdn.velmora.app/Setup.exe");

    HttpResponse downgrade = moved;
    downgrade.headers = {{"Location", "http://cdn.velmora.app/Setup.exe"}};
    ScriptedHttp h2;
    h2.responses = {downgrade, ok_body(payload)};
    test::TempDir other;
    EXPECT_EQ(error_of([&] { download_installer(release_for("https://h/Setup.exe", sha), other.path(), {}, 5, h2); }),
              "redirect to a non-HTTPS address refused");
    expect_no_files(other.path());
}

TEST_F(DownloadScriptedTest, MissingFolderIsCreatedAndUnwritableFolderFails) {
    ScriptedHttp http;
    http.responses.push_back(ok_body(payload));
    auto nested = dir.path() / "a" / "b";
    auto path = download_installer(release_for("https://h/", sha), nested, {}, 5, http);
    EXPECT_EQ(path, nested / "Velmora-Setup.exe");
    EXPECT_TRUE(fs::exists(path));

    // A file where the folder should be.
    test::write_file(dir / "blocker", "x");
    ScriptedHttp h2;
    h2.responses.push_back(ok_body(payload));
    auto message =
        error_of([&] { download_installer(release_for("https://h/x.exe", sha), dir / "blocker", {}, 5, h2); });
    EXPECT_EQ(message.rfind("download write: ", 0), 0u) << message;
}

}  // namespace
}  // namespace velmora::update

namespace velmora::update {
namespace {

// The key pair and manifests the release tool made for this build
// (tests/platform/make_signing_fixture.sh).
std::string signing_file(const std::string& name) {
    auto text = platform::read_file(test::test_bin_dir() / "signing" / name);
    if (!text) ADD_FAILURE() << "missing signing fixture " << name;
    return text.value_or("");
}
std::vector<unsigned char> signing_key(const std::string& name) {
    return common::base64_decode(signing_file(name)).value_or(std::vector<unsigned char>{});
}

struct Served {
    std::string manifest;
    std::optional<std::string> signature;  // absent: the host answers 404
};

// The check against a host serving `served`, trusting the release key.
std::pair<std::optional<LatestRelease>, std::string> check(const Served& served) {
    ScriptedHttp http;
    http.responses.push_back(ok_body(served.manifest));
    if (served.signature) http.responses.push_back(ok_body(*served.signature));
    try {
        auto release = fetch_latest("https://releases.velmora.test/latest.json", 12.0, http, https_only,
                                    signed_by(signing_key("release.pub")));
        return {release, ""};
    } catch (const UpdateSignatureError& e) {
        return {std::nullopt, std::string("signature: ") + e.what()};
    } catch (const UpdateCheckError& e) {
        return {std::nullopt, e.what()};
    }
}

TEST(SignedManifestTest, TheReleaseKeysSignatureIsAccepted) {
    auto [release, error] = check({signing_file("latest.json"), signing_file("latest.json.sig")});
    ASSERT_TRUE(release.has_value()) << error;
    EXPECT_EQ(release->version(), "0.9.0-beta");
    EXPECT_EQ(release->installer_url(), "https://releases.invalid/Velmora-0.9.0.exe");
}

TEST(SignedManifestTest, EveryOtherSignatureIsRefusedBeforeAnyFieldIsRead) {
    const std::string manifest = signing_file("latest.json");
    const std::string sig = signing_file("latest.json.sig");
    std::string flipped_manifest = manifest;
    flipped_manifest[manifest.find("0.9.0")] = '9';
    auto raw = common::base64_decode(sig).value();
    raw[10] ^= 0x01;
    const std::string flipped_sig = common::base64_encode(raw.data(), raw.size());
    const std::pair<Served, const char*> cases[] = {
        {{flipped_manifest, sig}, "signature: latest.json is not signed by the release key"},
        {{manifest, flipped_sig}, "signature: latest.json is not signed by the release key"},
        {{manifest, signing_file("foreign.sig")}, "signature: latest.json is not signed by the release key"},
        // The right manifest's signature served beside another manifest.
        {{signing_file("other.json"), sig}, "signature: latest.json is not signed by the release key"},
        {{manifest, ""}, "signature: latest.json.sig is missing or empty"},
        {{manifest, " \n"}, "signature: latest.json.sig is missing or empty"},
        {{manifest, std::nullopt}, "signature: latest.json.sig is missing or empty"},
        {{manifest, "not base64!"}, "signature: latest.json.sig is not a 64-byte signature in Base64"},
        {{manifest, sig.substr(0, 40)}, "signature: latest.json.sig is not a 64-byte signature in Base64"},
        // Garbage that is not even JSON is refused for its signature, not parsed.
        {{"{not json", sig}, "signature: latest.json is not signed by the release key"},
    };
    for (const auto& [served, message] : cases) {
        auto [release, error] = check(served);
        EXPECT_FALSE(release.has_value()) << message;
        EXPECT_EQ(error, message);
    }
}

TEST(SignedManifestTest, NoKeyBuiltInRefusesEveryManifest) {
    ScriptedHttp http;
    http.responses.push_back(ok_body(signing_file("latest.json")));
    http.responses.push_back(ok_body(signing_file("latest.json.sig")));
    try {
        fetch_latest("https://releases.velmora.test/latest.json", 12.0, http, https_only, signed_by({}));
        ADD_FAILURE() << "accepted without a key";
    } catch (const UpdateSignatureError& e) {
        EXPECT_EQ(e.kind(), UpdateSignatureError::Kind::NO_KEY);
    }
}

}  // namespace
}  // namespace velmora::update

namespace velmora::update {
namespace {

// Until the project has a release host, the shipped address is a placeholder:
// the check refuses it before any request leaves.
TEST(SignedManifestTest, TheShippedDefaultAddressSendsNothing) {
    const std::string url = config::default_config()["update_check_url"].get<std::string>();
    ScriptedHttp http;
    EXPECT_EQ(error_of([&] { fetch_latest(url, 12.0, http); }), "update_check_url is still a placeholder") << url;
    EXPECT_TRUE(http.requests.empty());
}

}  // namespace
}  // namespace velmora::update
