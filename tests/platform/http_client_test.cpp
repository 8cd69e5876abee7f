// The platform HTTP client against loopback servers that behave and misbehave.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.hpp"
#include "platform/http_test_server.hpp"

namespace velmora::platform {
namespace {

using test::LoopbackServer;
using test::TestConnection;
using test::TestRequest;

HttpRequest get(const std::string& url) {
    HttpRequest r;
    r.url = url;
    r.connect_timeout_sec = 3.0;
    r.read_timeout_sec = 5.0;
    return r;
}

TEST(HttpClient, SendsHeadersAndBodyAndReadsTheReply) {
    LoopbackServer server;
    server.on("/echo", [](const TestRequest& req, TestConnection& c) {
        c.write(test::http_response(201, "Created",
                                    req.method + ":" + req.body + ":" + req.header("X-Probe").value_or("-"),
                                    {{"X-Reply", "yes"}, {"Content-Type", "text/plain"}}));
    });
    server.start();
    HttpRequest r = get(server.url("/echo?x=1"));
    r.method = "POST";
    r.body = "payload";
    r.headers = {{"X-Probe", "42"}, {"User-Agent", "Velmora-test"}};
    const HttpResponse resp = default_http_client().send(r);
    ASSERT_TRUE(resp.ok()) << resp.error_message;
    EXPECT_EQ(resp.status, 201);
    EXPECT_EQ(resp.reason, "Created");
    EXPECT_EQ(resp.body, "POST:payload:42");
    EXPECT_EQ(resp.header("x-reply"), "yes");
    EXPECT_EQ(resp.header("X-Missing"), std::nullopt);
    const auto seen = server.last("/echo");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->query, "x=1");
    EXPECT_EQ(seen->header("user-agent"), "Velmora-test");
}

TEST(HttpClient, ErrorStatusIsAResponseNotAnError) {
    LoopbackServer server;
    server.start();
    const HttpResponse resp = default_http_client().send(get(server.url("/nothing")));
    EXPECT_TRUE(resp.ok());
    EXPECT_EQ(resp.status, 404);
    EXPECT_EQ(resp.body, "no such path");
}

TEST(HttpClient, FollowsRedirectsOnlyWhenAsked) {
    LoopbackServer server;
    server.on("/from", [&](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(302, "Found", "", {{"Location", "/to"}}));
    });
    server.on("/to", [](const TestRequest&, TestConnection& c) { c.write(test::http_response(200, "OK", "arrived")); });
    server.start();

    HttpRequest r = get(server.url("/from"));
    const HttpResponse followed = default_http_client().send(r);
    ASSERT_TRUE(followed.ok()) << followed.error_message;
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "arrived");
    EXPECT_EQ(followed.final_url, server.url("/to"));

    r.follow_redirects = false;
    const HttpResponse kept = default_http_client().send(r);
    ASSERT_TRUE(kept.ok()) << kept.error_message;
    EXPECT_EQ(kept.status, 302);
    EXPECT_EQ(kept.header("Location"), "/to");
    EXPECT_EQ(server.hits("/to"), 1);
}

TEST(HttpClient, ReadsChunkedAndExactLengthBodies) {
    LoopbackServer server;
    server.on("/chunked", [](const TestRequest&, TestConnection& c) {
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        for (int i = 0; i < 10; ++i) c.write(test::http_chunk(std::string(1000, static_cast<char>('a' + i))));
        c.write(test::http_chunk(""));
    });
    server.on("/50k", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(200, "OK", std::string(50000, 'x')));
    });
    server.start();

    const HttpResponse chunked = default_http_client().send(get(server.url("/chunked")));
    ASSERT_TRUE(chunked.ok()) << chunked.error_message;
    ASSERT_EQ(chunked.body.size(), 10000u);
    EXPECT_EQ(chunked.body.substr(0, 1), "a");
    EXPECT_EQ(chunked.body.substr(9999), "j");

    const HttpResponse fixed = default_http_client().send(get(server.url("/50k")));
    ASSERT_TRUE(fixed.ok()) << fixed.error_message;
    EXPECT_EQ(fixed.body, std::string(50000, 'x'));
    EXPECT_EQ(fixed.header("Content-Length"), "50000");
}

TEST(HttpClient, StreamsTenMegabytesInChunksWithoutStoringThem) {
    LoopbackServer server;
    server.on("/big", [](const TestRequest&, TestConnection& c) {
        const std::string block(250000, 'z');
        if (!c.write(test::http_head(200, "OK", 40 * block.size()))) return;
        for (int i = 0; i < 40; ++i) {
            if (!c.write(block)) return;
        }
    });
    server.start();
    std::size_t bytes = 0;
    int chunks = 0;
    std::optional<std::size_t> total;
    bool all_z = true;
    const HttpResponse resp = default_http_client().stream(
        get(server.url("/big")), [&](const char* data, std::size_t size, std::optional<std::size_t> t) {
            bytes += size;
            ++chunks;
            total = t;
            all_z = all_z && data[0] == 'z' && data[size - 1] == 'z';
            return true;
        });
    ASSERT_TRUE(resp.ok()) << resp.error_message;
    EXPECT_EQ(bytes, 10000000u);
    EXPECT_GT(chunks, 1);
    EXPECT_EQ(total, 10000000u);
    EXPECT_TRUE(all_z);
    EXPECT_TRUE(resp.body.empty());
}

TEST(HttpClient, StopsWhenTheReceiverAsksAndWhenTheBodyIsTooLarge) {
    LoopbackServer server;
    server.on("/big", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(200, "OK", std::string(2000000, 'q')));
    });
    server.start();
    const HttpResponse aborted = default_http_client().stream(
        get(server.url("/big")), [](const char*, std::size_t, std::optional<std::size_t>) { return false; });
    EXPECT_EQ(aborted.error, HttpErrorKind::Aborted);

    HttpRequest r = get(server.url("/big"));
    r.max_body_bytes = 100000;
    const HttpResponse large = default_http_client().send(r);
    EXPECT_EQ(large.error, HttpErrorKind::TooLarge);
    EXPECT_FALSE(large.error_message.empty());
}

TEST(HttpClient, BrokenBodiesAreReset) {
    LoopbackServer server;
    // Announces more than it sends, then closes.
    server.on("/short", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_head(200, "OK", 100000) + std::string(30000, 's'));
    });
    // A chunked body that ends without its last chunk.
    server.on("/cut", [](const TestRequest&, TestConnection& c) {
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        c.write(test::http_chunk(std::string(5000, 'c')));
    });
    server.start();
    for (const std::string path : {"/short", "/cut"}) {
        SCOPED_TRACE(path);
#ifdef _WIN32
        // Wine's WinHTTP ends a chunked body that lacks its last chunk as if
        // it were complete; WinHTTP gives no way to tell the two apart.
        if (path == "/cut") continue;
#endif
        const HttpResponse buffered = default_http_client().send(get(server.url(path)));
        EXPECT_EQ(buffered.error, HttpErrorKind::Reset) << buffered.error_message;
        EXPECT_EQ(buffered.status, 200);
        std::size_t bytes = 0;
        const HttpResponse streamed = default_http_client().stream(
            get(server.url(path)), [&](const char*, std::size_t size, std::optional<std::size_t>) {
                bytes += size;
                return true;
            });
        EXPECT_EQ(streamed.error, HttpErrorKind::Reset) << streamed.error_message;
        EXPECT_GT(bytes, 0u);
    }
}

TEST(HttpClient, AStalledServerFailsAsTimeout) {
    LoopbackServer server;
    server.on("/silent", [](const TestRequest&, TestConnection& c) { c.nap(6.0); });
    server.on("/midway", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_head(200, "OK", 10000) + std::string(1000, 'm'));
        c.nap(6.0);
    });
    server.start();
    for (const char* path : {"/silent", "/midway"}) {
        SCOPED_TRACE(path);
        HttpRequest r = get(server.url(path));
        r.read_timeout_sec = 1.0;
        const HttpResponse resp = default_http_client().send(r);
        EXPECT_EQ(resp.error, HttpErrorKind::Timeout) << resp.error_message;
    }
}

TEST(HttpClient, TlsToAPlainServerIsATlsError) {
    LoopbackServer server;
    server.on("/", [](const TestRequest&, TestConnection& c) { c.write(test::http_response(200, "OK", "plain")); });
    server.start();
    const HttpResponse resp = default_http_client().send(get("https://" + server.host_port() + "/"));
    EXPECT_EQ(resp.error, HttpErrorKind::Tls) << resp.error_message;
}

TEST(HttpClient, ManyThreadsAtOnce) {
    LoopbackServer server;
    server.on("/n", [](const TestRequest& req, TestConnection& c) {
        c.write(test::http_response(200, "OK", std::string(20000, req.query.empty() ? '?' : req.query[0])));
    });
    server.start();
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const char tag = static_cast<char>('a' + t);
                const HttpResponse r = default_http_client().send(get(server.url(std::string("/n?") + tag)));
                if (r.ok() && r.status == 200 && r.body == std::string(20000, tag)) ++good;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 40);
}

TEST(HttpClient, ATimedOutConnectIsAConnectErrorAndStallsSayWholeSeconds) {
    const test::UnansweredLoopbackPort unanswered;
    HttpRequest r = get(unanswered.url("/"));
    r.connect_timeout_sec = 0.3;
    const HttpResponse connect = default_http_client().send(r);
    EXPECT_EQ(connect.error, HttpErrorKind::Connect) << connect.error_message;

    LoopbackServer server;
    server.on("/silent", [](const TestRequest&, TestConnection& c) { c.nap(6.0); });
    server.start();
    HttpRequest silent = get(server.url("/silent"));
    silent.read_timeout_sec = 0.5;
    const HttpResponse stalled = default_http_client().send(silent);
    EXPECT_EQ(stalled.error, HttpErrorKind::Timeout);
    EXPECT_EQ(stalled.error_message, "no data for 1 s");
}

// A value from outside with a line break would otherwise become a second
// header (or a second request) on the wire.
TEST(HttpClient, HeadersWithControlCharactersAreRefusedBeforeSending) {
    LoopbackServer server;
    server.on("/h", [](const TestRequest&, TestConnection& c) { c.write(test::http_response(200, "OK", "sent")); });
    server.start();
    const std::string canary = "sk-canary-0123456789";
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"Authorization", "Bearer " + canary + "\r\nX-Injected: yes"},
        {"x-api-key", canary + "\n"},
        {"x-api-key", canary + std::string(1, '\0') + "tail"},
        {"x-api-key", canary + "\x7f"},
        {"X-Title\r\nX-Injected", "yes"},
        {"Bad Name", "v"},
        {"", "v"},
    };
    for (const auto& header : bad) {
        SCOPED_TRACE(header.first);
        for (const bool streamed : {false, true}) {
            HttpRequest r = get(server.url("/h"));
            r.headers = {{"User-Agent", "Velmora"}, header};
            const HttpResponse resp =
                streamed ? default_http_client().stream(
                               r, [](const char*, std::size_t, std::optional<std::size_t>) { return true; })
                         : default_http_client().send(r);
            EXPECT_EQ(resp.error, HttpErrorKind::Other);
            EXPECT_EQ(resp.error_message.rfind("request refused: ", 0), 0u) << resp.error_message;
            EXPECT_EQ(resp.error_message.find(canary), std::string::npos);
        }
    }
    EXPECT_EQ(server.hits("/h"), 0);
    HttpRequest fine = get(server.url("/h"));
    fine.headers = {{"x-api-key", canary}, {"X-Empty", ""}, {"X-Spaced", "a b\tc"}};
    // A tab is a control character as well: refused like the others.
    EXPECT_FALSE(default_http_client().send(fine).ok());
    fine.headers.pop_back();
    const HttpResponse sent = default_http_client().send(fine);
    ASSERT_TRUE(sent.ok()) << sent.error_message;
    EXPECT_EQ(server.last("/h")->header("x-api-key"), canary);
}

// One reading of a redirect's Location for both transports and the update
// check that follows its own hops.
TEST(HttpClient, LocationIsResolvedAgainstTheAnsweringAddress) {
    const std::string base = "https://u@example.org:8443/a/b/latest.json?x=1#top";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://other.example/c", "https://other.example/c"},
        {"HTTP://other.example", "HTTP://other.example"},
        {"//cdn.example/d.exe", "https://cdn.example/d.exe"},
        {"/root.json", "https://u@example.org:8443/root.json"},
        {"?page=2", "https://u@example.org:8443/a/b/latest.json?page=2"},
        {"next.json", "https://u@example.org:8443/a/b/next.json"},
        {"  spaced.json ", "https://u@example.org:8443/a/b/spaced.json"},
        {"1http://not-a-scheme", "https://u@example.org:8443/a/b/1http://not-a-scheme"},
    };
    for (const auto& [location, want] : cases) EXPECT_EQ(resolve_location(base, location), want) << location;
    EXPECT_EQ(resolve_location("https://example.org", "next.json"), "https://example.org/next.json");
    EXPECT_EQ(resolve_location("not an address", "/x"), "/x");

    const auto cut = cut_url("https://h:1/p/q?s#f");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->scheme, "https");
    EXPECT_EQ(cut->authority, "h:1");
    EXPECT_EQ(cut->path, "/p/q");
    EXPECT_EQ(cut_url("https://h?only")->path, "");
    EXPECT_FALSE(cut_url("h/p"));
}

TEST(HttpClient, ContentLengthIsDigitsOnly) {
    const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
        {"12", 12},
        {" 12 ", 12},
        {"0", 0},
        {"18446744073709551615", SIZE_MAX},
        {"+12", std::nullopt},
        {"12abc", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_content_length(text), value) << "'" << text << "'";

    // A length that is not digits is no length: the streamed total stays absent.
    LoopbackServer server;
    server.on("/plus", [](const TestRequest&, TestConnection& c) {
        c.write("HTTP/1.1 200 OK\r\nContent-Length: +5\r\nConnection: close\r\n\r\nhello");
    });
    server.start();
    std::optional<std::size_t> total = 1;
    std::string body;
    const HttpResponse resp = default_http_client().stream(
        get(server.url("/plus")), [&](const char* data, std::size_t size, std::optional<std::size_t> t) {
            total = t;
            body.append(data, size);
            return true;
        });
    EXPECT_EQ(total, std::nullopt);
    EXPECT_EQ(body, "hello");
    (void)resp;
}

TEST(HttpClient, StreamingOnlySuccessKeepsErrorBodiesFromTheReceiver) {
    LoopbackServer server;
    server.on("/gone", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(404, "Not Found", std::string(600000, 'e')));
    });
    server.on("/moved", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(302, "Found", std::string(300000, 'm'), {{"Location", "/ok"}}));
    });
    server.on("/ok", [](const TestRequest&, TestConnection& c) { c.write(test::http_response(200, "OK", "data")); });
    server.start();
    struct Case {
        const char* path;
        bool follow;
        int status;
        std::string streamed;
    };
    const std::vector<Case> cases = {
        {"/gone", true, 404, ""},
        {"/moved", false, 302, ""},
        {"/moved", true, 200, "data"},
        {"/ok", false, 200, "data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest r = get(server.url(c.path));
        r.follow_redirects = c.follow;
        r.stream_only_success = true;
        std::string got;
        const HttpResponse resp =
            default_http_client().stream(r, [&](const char* data, std::size_t size, std::optional<std::size_t>) {
                got.append(data, size);
                return true;
            });
        ASSERT_TRUE(resp.ok()) << resp.error_message;
        EXPECT_EQ(resp.status, c.status);
        EXPECT_EQ(got, c.streamed);
    }
}

TEST(HttpClient, RefusedAndUnresolvableAreTypedErrors) {
    const test::ClosedLoopbackPort closed;
    const HttpResponse refused = default_http_client().send(get(closed.url("/")));
    EXPECT_EQ(refused.error, HttpErrorKind::Connect) << refused.error_message;
    EXPECT_FALSE(refused.error_message.empty());
    EXPECT_EQ(refused.status, 0);

    const HttpResponse unresolved = default_http_client().send(get("http://no-such-host.invalid/"));
    EXPECT_EQ(unresolved.error, HttpErrorKind::Resolve) << unresolved.error_message;
}

}  // namespace
}  // namespace velmora::platform
