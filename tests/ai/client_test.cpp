// The AI client against loopback fakes of Gemini, Anthropic, OpenAI-compatible
// servers and Pollinations that record what they get and answer with the
// documented shapes and errors. Cooldowns run on a manual clock.
#include "ai/client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "ai/local_analysis.hpp"
#include "common/text.hpp"
#include "common/log.hpp"
#include "platform/atomic_file.hpp"
#include "platform/http_test_server.hpp"
#include "support/test_support.hpp"

namespace velmora::ai {
namespace {
using nlohmann::json;
using test::LoopbackServer;
using test::TestConnection;
using test::TestRequest;

const std::string KEY = "sk-canary-K3Y-0123456789abcdef";

std::string gemini_reply(const std::string& text) {
    return json{
        {"candidates",
         json::array({json{{"content", json{{"role", "model"}, {"parts", json::array({json{{"text", text}}})}}}}})}}
        .dump();
}
std::string chat_reply(const std::string& content) {
    return json{
        {"id", "x"},
        {"choices", json::array({json{{"index", 0}, {"message", json{{"role", "assistant"}, {"content", content}}}}})}}
        .dump();
}
std::string error_json(int code, const std::string& message) {
    return json{{"error", json{{"code", code}, {"message", message}}}}.dump();
}

// Answers a fixed status and body.
test::TestHandler reply(int status, std::string reason, std::string body) {
    return [=](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(status, reason, body, {{"Content-Type", "application/json"}}));
    };
}

class AiClientTest : public ::testing::Test {
protected:
    LoopbackServer server;
    common::ManualClock clock;
    std::atomic<bool> internet{true};
    std::atomic<int> internet_checks{0};
    std::vector<std::string> messages;  // everything the client said, for the key check

    test::TempDir log_dir;
    void SetUp() override {
        free_service_state().reset();
        common::init_log({.file = log_dir / "velmora.log", .level = common::LogLevel::DEBUG});
    }
    void TearDown() override {
        // Not the key, and not its start either: a cut through the key would
        // leave its first characters, which a search for the whole key misses.
        for (const auto& m : messages) {
            EXPECT_FALSE(common::contains(m, KEY)) << m;
            EXPECT_FALSE(common::contains(m, KEY.substr(0, 6))) << m;
        }
        free_service_state().reset();
        common::shutdown_log();
        // Whatever the client logged on the way (caught faults, failed sources) holds no key.
        auto log = platform::read_file(log_dir / "velmora.log");
        ASSERT_TRUE(log.has_value());
        EXPECT_FALSE(common::contains(*log, KEY)) << *log;
    }

    AiClientOptions options() {
        AiClientOptions o;
        o.endpoints.gemini_api = server.url("");
        o.endpoints.pollinations = server.url("/free");
        o.endpoints.default_base_urls = {{"claude", server.url("")},
                                         {"openai", server.url("/v1")},
                                         {"openrouter", server.url("/api/v1")},
                                         {"deepseek", server.url("")}};
        o.endpoints.product_page = "http://127.0.0.1:9/velmora";
        o.timeouts = {3.0, 3.0, 3.0};
        o.http = nullptr;
        o.internet_available = [this] {
            ++internet_checks;
            return internet.load();
        };
        o.clock = &clock;
        o.getenv = [](const std::string&) { return std::optional<std::string>(); };
        return o;
    }

    std::string error_of(AiClient& client, const std::string& prompt = "why did fps drop?") {
        try {
            std::string text = client.generate(prompt);
            messages.push_back(text);
            return "<no error: " + text + ">";
        } catch (const AiError& e) {
            messages.emplace_back(e.what());
            return e.what();
        }
    }

    AiAnswer automatic(AiClient& client, const std::string& prompt, AutoRequest request = {}) {
        AiAnswer a = client.generate_auto(prompt, request);
        messages.push_back(a.first);
        messages.push_back(a.second);
        return a;
    }

    // The three free endpoints: the two POSTs share "/free/openai" and differ in "model".
    void free_endpoints(std::function<void(const std::string& model, TestConnection&)> post, std::string get_path,
                        test::TestHandler get) {
        server.on("/free/openai", [post](const TestRequest& req, TestConnection& c) {
            post(json::parse(req.body).value("model", ""), c);
        });
        server.on("/free/" + get_path, std::move(get));
    }
    int free_hits(const std::string& get_path) {
        return server.hits("/free/openai") + server.hits("/free/" + get_path);
    }
};

// ---- construction ----

TEST_F(AiClientTest, FieldsFromArgumentsEnvironmentAndCatalogue) {
    auto o = options();
    o.getenv = [](const std::string& name) {
        return name == "ANTHROPIC_API_KEY" ? std::optional<std::string>("  env-key-123456  ") : std::nullopt;
    };
    AiClient claude("claude", "", "", "", o);
    EXPECT_TRUE(claude.configured());
    EXPECT_EQ(claude.model(), "claude-sonnet-5");
    EXPECT_EQ(claude.base_url(), server.url(""));
    EXPECT_EQ(claude.display_name(), "Anthropic Claude");
    EXPECT_EQ(claude.last_source(), "Anthropic Claude");

    AiClient unknown("no-such-provider", KEY, " my-model ", "http://127.0.0.1:9/v1///", options());
    EXPECT_EQ(unknown.provider_id(), "no-such-provider");
    EXPECT_EQ(unknown.spec().id, "gemini");
    EXPECT_EQ(unknown.model(), "my-model");
    EXPECT_EQ(unknown.base_url(), "http://127.0.0.1:9/v1");

    AiClient empty("", "", "", "", options());
    EXPECT_EQ(empty.provider_id(), "gemini");
    EXPECT_EQ(empty.model(), "gemini-3.6-flash");
    EXPECT_FALSE(empty.configured());
    EXPECT_FALSE(empty.has_api_key());
}

TEST_F(AiClientTest, PlaceholderKeysAndCustomBaseUrl) {
    const std::pair<const char*, bool> keys[] = {
        {"", false},
        {"xxx", false},
        {"ChangeMe", false},
        {"  changeme  ", false},
        {"YOUR_API_KEY", false},
        {"sua_chave_aqui", false},
        {"your_api_key_here", false},
        {"1234567", false},
        {"12345678", true},
        {"çççççççç", true},
        {"   abcdefgh   ", true},
    };
    for (const auto& [key, real] : keys) {
        EXPECT_EQ(is_real_api_key(key), real) << key;
        EXPECT_EQ(AiClient("gemini", key, "", "", options()).configured(), real) << key;
    }
    EXPECT_FALSE(AiClient("custom", KEY, "", "", options()).configured());
    EXPECT_TRUE(AiClient("custom", KEY, "", "http://127.0.0.1:1/v1", options()).configured());
}

TEST_F(AiClientTest, FromSettingsReadsKeysWithTheirDefaults) {
    AiSettings settings;
    settings.provider = ProviderId::CLAUDE;
    settings.model = " claude-3-opus-20240229 ";
    settings.gemini_api_key = KEY;
    settings.base_url = "http://127.0.0.1:9/";
    auto c = AiClient::from_settings(settings, options());
    EXPECT_EQ(c->provider_id(), "claude");
    EXPECT_EQ(c->model(), "claude-opus-5");
    EXPECT_FALSE(c->configured());  // the stored Gemini key is not Claude's
    EXPECT_EQ(c->base_url(), "http://127.0.0.1:9");
    settings.provider = ProviderId::GEMINI;
    EXPECT_TRUE(AiClient::from_settings(settings, options())->configured());
    settings.provider = ProviderId::CLAUDE;
    settings.api_key = KEY;
    EXPECT_TRUE(AiClient::from_settings(settings, options())->configured());

    auto defaults = AiClient::from_settings(AiSettings{}, options());
    EXPECT_EQ(defaults->provider_id(), "gemini");
    EXPECT_EQ(defaults->model(), "gemini-3.6-flash");
    EXPECT_FALSE(defaults->configured());
}

// ---- the three wire protocols ----

TEST_F(AiClientTest, GeminiRequestAndReply) {
    server.on("/v1beta/models/gemini-3.5-flash:generateContent",
              reply(200, "OK", gemini_reply("  Your GPU is hot.  ")));
    server.start();
    AiClient c("gemini", KEY, "gemini-3.5-flash", "", options());
    EXPECT_EQ(c.generate("Explain ção"), "Your GPU is hot.");
    auto seen = server.last("/v1beta/models/gemini-3.5-flash:generateContent");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "POST");
    EXPECT_EQ(seen->header("x-goog-api-key"), KEY);
    EXPECT_EQ(seen->query, "");
    json body = json::parse(seen->body);
    EXPECT_EQ(body["contents"][0]["parts"][0]["text"], "Explain ção");
    EXPECT_TRUE(common::contains(seen->body, "\\u00e7\\u00e3o")) << "non-ASCII goes as \\u escapes";
    EXPECT_EQ(c.last_source(), "Google Gemini");
}

TEST_F(AiClientTest, GeminiWithoutTextIsANormalAnswer) {
    server.on("/v1beta/models/gemini-3.6-flash:generateContent",
              reply(200, "OK", R"({"candidates":[{"finishReason":"SAFETY"}]})"));
    server.start();
    GeminiClient c(KEY, "", options());
    EXPECT_EQ(c.generate("x"), "No response from Gemini.");
}

TEST_F(AiClientTest, GeminiRetiredModelRetriesOnceWithTheDefault) {
    server.on("/v1beta/models/gemini-1.0-pro:generateContent",
              reply(404, "Not Found", error_json(404, "models/gemini-1.0-pro is not found for API version v1beta")));
    server.on("/v1beta/models/gemini-3.6-flash:generateContent", reply(200, "OK", gemini_reply("fine")));
    server.start();
    AiClient c("gemini", KEY, "gemini-1.0-pro", "", options());
    EXPECT_EQ(c.generate("x"), "fine");
    EXPECT_EQ(c.model(), "gemini-3.6-flash");
    EXPECT_EQ(c.generate("y"), "fine");
    EXPECT_EQ(server.hits("/v1beta/models/gemini-1.0-pro:generateContent"), 1);
    EXPECT_EQ(server.hits("/v1beta/models/gemini-3.6-flash:generateContent"), 2);
}

TEST_F(AiClientTest, GeminiDefaultModelNotFoundIsRaisedAtOnce) {
    server.on("/v1beta/models/gemini-3.6-flash:generateContent",
              reply(404, "Not Found", error_json(404, "model not found")));
    server.on("/v1beta/models/gemini-9:generateContent", reply(429, "Too Many Requests", error_json(429, "quota")));
    server.start();
    AiClient c("gemini", KEY, "", "", options());
    EXPECT_EQ(error_of(c).rfind("HTTP 404: ", 0), 0u);
    EXPECT_EQ(server.hits("/v1beta/models/gemini-3.6-flash:generateContent"), 1);
    // Other failures are not retried.
    AiClient quota("gemini", KEY, "gemini-9", "", options());
    EXPECT_EQ(error_of(quota).rfind("HTTP 429: ", 0), 0u);
    EXPECT_EQ(server.hits("/v1beta/models/gemini-3.6-flash:generateContent"), 1);
}

TEST_F(AiClientTest, AnthropicMessages) {
    server.on("/v1/messages", reply(200, "OK",
                                    R"({"content":[{"type":"text","text":"First."},{"type":"tool_use","id":"t"},)"
                                    R"({"type":"text","text":""},{"type":"text","text":"Second. "}]})"));
    server.start();
    AiClient c("claude", KEY, "", "", options());
    EXPECT_EQ(c.generate("prompt text"), "First.\nSecond.");
    auto seen = server.last("/v1/messages");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->header("x-api-key"), KEY);
    EXPECT_EQ(seen->header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(seen->header("Content-Type"), "application/json");
    EXPECT_EQ(seen->header("Authorization"), std::nullopt);
    json body = json::parse(seen->body);
    EXPECT_EQ(body, (json{{"model", "claude-sonnet-5"},
                          {"max_tokens", 1024},
                          {"messages", json::array({json{{"role", "user"}, {"content", "prompt text"}}})}}));
}

TEST_F(AiClientTest, AnthropicWithoutTextFails) {
    server.on("/v1/messages", reply(200, "OK", R"({"content":[{"type":"text","text":"  "}]})"));
    server.start();
    AiClient c("claude", KEY, "", "", options());
    EXPECT_EQ(error_of(c), "Empty response from Claude");
}

TEST_F(AiClientTest, OpenRouterChatCompletionsWithItsHeaders) {
    server.on("/api/v1/chat/completions", reply(200, "OK", chat_reply(" Lower the shadows. ")));
    server.start();
    AiClient c("openrouter", KEY, "", "", options());
    EXPECT_EQ(c.generate("q"), "Lower the shadows.");
    auto seen = server.last("/api/v1/chat/completions");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->header("Authorization"), "Bearer " + KEY);
    EXPECT_EQ(seen->header("HTTP-Referer"), "http://127.0.0.1:9/velmora");
    EXPECT_EQ(seen->header("X-Title"), "Velmora");
    json body = json::parse(seen->body);
    EXPECT_EQ(body,
              (json{{"model", "openrouter/auto"},
                    {"messages", json::array({json{{"role", "system"},
                                                   {"content", "You are a concise Windows game performance engineer."}},
                                              json{{"role", "user"}, {"content", "q"}}})},
                    {"temperature", 0.4}}));
}

TEST_F(AiClientTest, OpenAiCompatibleFailures) {
    server.on("/v1/chat/completions", reply(200, "OK", R"({"choices":[]})"));
    server.on("/ds/chat/completions", reply(200, "OK", chat_reply("")));
    server.on("/auth/chat/completions",
              reply(401, "Unauthorized", error_json(401, "Incorrect API key provided: " + KEY + " (check it)")));
    server.on("/long/chat/completions", reply(500, "Internal Server Error", std::string(900, 'e')));
    server.on("/html/chat/completions", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(200, "OK", "<html><body>captive portal</body></html>",
                                    {{"Content-Type", "text/html"}}));
    });
    server.on("/stall/chat/completions", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_head(200, "OK", 500));
        c.nap(20.0);
    });
    server.start();
    auto o = options();
    o.timeouts.provider = 0.5;
    AiClient none("openai", KEY, "", "", o);
    EXPECT_EQ(error_of(none), "Empty response from OpenAI (ChatGPT)");
    AiClient empty("deepseek", KEY, "", server.url("/ds"), o);
    EXPECT_EQ(error_of(empty), "Empty content from DeepSeek");
    AiClient auth("openai", KEY, "", server.url("/auth/"), o);
    std::string msg = error_of(auth);
    EXPECT_EQ(msg.rfind("HTTP 401: {\"error\"", 0), 0u) << msg;
    EXPECT_TRUE(common::contains(msg, "Incorrect API key provided: ***")) << msg;
    AiClient long_body("openai", KEY, "", server.url("/long"), o);
    EXPECT_EQ(error_of(long_body), "HTTP 500: " + std::string(500, 'e'));
    AiClient html("openai", KEY, "", server.url("/html"), o);
    EXPECT_NE(error_of(html).find("Invalid JSON"), std::string::npos);
    AiClient stall("openai", KEY, "", server.url("/stall"), o);
    msg = error_of(stall);
    EXPECT_EQ(msg.rfind("Network error: ", 0), 0u) << msg;
    EXPECT_TRUE(common::contains(common::lower(msg), "timed out")) << msg;
    const test::ClosedLoopbackPort closed;
    AiClient refused("openai", KEY, "", closed.url(), o);
    EXPECT_EQ(error_of(refused).rfind("Network error: ", 0), 0u);
    // The key never travels in an address.
    EXPECT_FALSE(common::contains(server.last("/auth/chat/completions")->target, KEY));
}

TEST_F(AiClientTest, UnconfiguredOrBaseless) {
    AiClient none("claude", "short", "", "", options());
    EXPECT_EQ(error_of(none), "API key not configured for Anthropic Claude");
    AiClient custom("custom", KEY, "", "", options());
    EXPECT_EQ(error_of(custom), "API key not configured for OpenAI Compatible / Cursor gateway");
}

// ---- the fallback chain ----

TEST_F(AiClientTest, RateLimitedFirstEndpointThenAnAnswer) {
    free_endpoints(
        [](const std::string& model, TestConnection& c) {
            if (model == "openai")
                c.write(test::http_response(429, "Too Many Requests", error_json(429, "slow down")));
            else
                c.write(test::http_response(200, "OK", chat_reply("  free answer ")));
        },
        "hello", reply(200, "OK", "unused"));
    server.start();
    AiClient c("gemini", "", "", "", options());
    auto [text, source] = automatic(c, "hello", {.lang = "en"});
    EXPECT_EQ(text, "free answer");
    EXPECT_EQ(source, "Free online AI");
    EXPECT_EQ(c.last_source(), "Free online AI");
    auto& state = free_service_state();
    EXPECT_EQ(state.endpoint_until("pollinations-openai"), clock.wall() + 300.0);
    EXPECT_EQ(state.endpoint_until("pollinations-fast"), 0.0);
    EXPECT_EQ(state.global_until(), 0.0);
    json body = json::parse(server.last("/free/openai")->body);
    EXPECT_EQ(body, (json{{"model", "openai-fast"},
                          {"messages", json::array({json{{"role", "system"},
                                                         {"content",
                                                          "You are a concise Windows game performance "
                                                          "engineer. Answer briefly."}},
                                                    json{{"role", "user"}, {"content", "hello"}}})},
                          {"temperature", 0.3}}));
    EXPECT_EQ(server.last("/free/openai")->header("User-Agent"), "Velmora");
}

TEST_F(AiClientTest, AllFreeEndpointsLimitedCoolsEverythingDown) {
    free_endpoints(
        [](const std::string& model, TestConnection& c) {
            if (model == "openai")
                c.write(test::http_response(429, "Too Many Requests", "{}"));
            else
                c.write(test::http_response(402, "Payment Required", "{}"));
        },
        "hello", reply(429, "Too Many Requests", "limit"));
    server.start();
    AiClient c("gemini", "", "", "", options());
    auto [text, source] = automatic(c, "hello", {.lang = "en"});
    EXPECT_EQ(source, "Local analysis");
    EXPECT_TRUE(common::starts_with(text, "[Local analysis] No metrics snapshot yet.")) << text;
    EXPECT_TRUE(common::ends_with(text, " (Free online AI rate-limited; local analysis. Set an API key for Gemini.)"))
        << text;
    EXPECT_EQ(free_hits("hello"), 3);
    auto& state = free_service_state();
    for (const char* id : FreeServiceState::ENDPOINT_IDS) EXPECT_EQ(state.endpoint_until(id), clock.wall() + 300.0);
    EXPECT_EQ(state.global_until(), clock.wall() + 300.0);

    // During the cooldown nothing is sent, and the note stays.
    clock.advance(299.0);
    auto again = automatic(c, "hello", {.lang = "pt"});
    EXPECT_EQ(free_hits("hello"), 3);
    EXPECT_EQ(again.second, "Análise local");
    EXPECT_TRUE(common::ends_with(
        again.first, " (IA online gratuita em limite; análise local. Configure uma API key para Gemini.)"));
    // A new client (a settings save) shares the process-wide cooldown.
    AiClient fresh("gemini", "", "", "", options());
    automatic(fresh, "hello");
    EXPECT_EQ(free_hits("hello"), 3);

    clock.advance(2.0);
    automatic(c, "hello");
    EXPECT_EQ(free_hits("hello"), 6);
}

TEST_F(AiClientTest, ProviderFailureNoteWinsOverRateLimit) {
    server.on("/v1/chat/completions",
              reply(401, "Unauthorized", "{\"error\":\n{\"message\":\"Invalid key " + KEY + "\"}}"));
    free_endpoints(
        [](const std::string&, TestConnection& c) { c.write(test::http_response(429, "Too Many Requests", "{}")); },
        "p", reply(429, "Too Many Requests", ""));
    server.start();
    AiClient c("openai", KEY, "", "", options());
    telemetry::HardwareSnapshot snap;
    auto [text, source] = automatic(c, "p", {.snapshot = &snap, .lang = "en"});
    EXPECT_EQ(source, "Local analysis");
    auto note_at =
        text.find(" (Provider failed: HTTP 401: {\"error\": {\"message\":\"Invalid key ***\"}}; local analysis.)");
    EXPECT_NE(note_at, std::string::npos) << text;
    EXPECT_TRUE(common::ends_with(text, "; local analysis.)"));
    EXPECT_TRUE(common::starts_with(text, "[Local analysis]"));
}

TEST_F(AiClientTest, ProviderFailureNoteIsCutTo120Characters) {
    server.on("/v1/chat/completions", reply(500, "Internal Server Error", std::string(300, 'z')));
    free_endpoints([](const std::string&, TestConnection& c) { c.write(test::http_response(500, "Oops", "{}")); }, "p",
                   reply(500, "Oops", ""));
    server.start();
    AiClient c("openai", KEY, "", "", options());
    auto [text, source] = automatic(c, "p", {.lang = "pt"});
    std::string shortened = ("HTTP 500: " + std::string(300, 'z')).substr(0, 120);
    EXPECT_TRUE(common::ends_with(text, " (Provedor falhou: " + shortened + "; análise local.)")) << text;
    // A plain failure of the free service sets no cooldown.
    EXPECT_EQ(free_service_state().global_until(), 0.0);
}

TEST_F(AiClientTest, TimeoutSkipsToTheNextEndpointWhileOnline) {
    free_endpoints(
        [](const std::string& model, TestConnection& c) {
            if (model == "openai") {
                c.write(test::http_head(200, "OK", 100));
                c.nap(20.0);
            } else {
                c.write(test::http_response(200, "OK", chat_reply("second")));
            }
        },
        "p", reply(200, "OK", "unused"));
    server.start();
    auto o = options();
    o.timeouts.free_post = 0.5;
    AiClient c("gemini", "", "", "", o);
    auto [text, source] = automatic(c, "p", {.lang = "en"});
    EXPECT_EQ(text, "second");
    EXPECT_EQ(internet_checks.load(), 2);  // before the chain and after the timeout
}

TEST_F(AiClientTest, NetworkErrorWhileOfflineEndsTheChain) {
    auto o = options();
    const test::ClosedLoopbackPort closed;
    o.endpoints.pollinations = closed.url();
    int calls = 0;
    o.internet_available = [&calls] { return ++calls == 1; };  // online at first, then gone
    AiClient flaky("gemini", "", "", "", o);
    auto [text, source] = automatic(flaky, "p", {.lang = "en"});
    EXPECT_TRUE(common::ends_with(text, " (Offline — local analysis.)")) << text;
    EXPECT_EQ(calls, 2);
}

TEST_F(AiClientTest, OfflineAndPreferLocalSendNothing) {
    free_endpoints(
        [](const std::string&, TestConnection& c) { c.write(test::http_response(200, "OK", chat_reply("x"))); }, "p",
        reply(200, "OK", "x"));
    server.start();
    internet = false;
    AiClient c("gemini", "", "", "", options());
    auto offline = automatic(c, "p", {.lang = "pt"});
    EXPECT_TRUE(common::ends_with(offline.first, " (Sem internet — análise local.)")) << offline.first;
    EXPECT_TRUE(common::starts_with(offline.first, "[Análise local] Sem snapshot de métricas.")) << offline.first;

    internet = true;
    AiClient keyed("gemini", KEY, "", "", options());
    HitchEvent hitch;
    AnalysisEvent event = hitch;
    auto local = automatic(keyed, "p", {.event = &event, .lang = "en", .prefer_local = true});
    EXPECT_EQ(local.second, "Local analysis");
    EXPECT_EQ(local.first, local_hitch_analysis(hitch, "en"));
    EXPECT_EQ(keyed.last_source(), "Local analysis");
    FpsDropEvent drop;
    drop.baseline_fps = 120.0;
    drop.drop_pct = 50.0;
    AnalysisEvent drop_event = drop;
    telemetry::HardwareSnapshot snap;
    auto local_pt = automatic(keyed, "p", {.event = &drop_event, .snapshot = &snap, .prefer_local = true});
    EXPECT_EQ(local_pt.first, local_fps_drop_analysis(drop, "pt"));
    EXPECT_EQ(local_pt.second, "Análise local");
    auto snapshot_only = automatic(keyed, "p", {.snapshot = &snap, .lang = "en", .prefer_local = true});
    EXPECT_EQ(snapshot_only.first, local_snapshot_analysis(snap, "en"));
    // A question is answered on its topic first.
    auto asked =
        automatic(keyed, "p", {.snapshot = &snap, .lang = "en", .prefer_local = true, .question = "Is my CPU hot?"});
    EXPECT_EQ(asked.first, local_question_analysis(snap, "Is my CPU hot?", "en"));
    EXPECT_TRUE(common::starts_with(asked.first, "[Local analysis] The CPU temperature is not available"))
        << asked.first;
    EXPECT_EQ(free_hits("p"), 0);
    EXPECT_EQ(internet_checks.load(), 1);
}

TEST_F(AiClientTest, FreeGetEncodesAndCutsThePrompt) {
    std::string prompt = "FPS 45% / GPU 99°C?";
    for (int i = 0; i < 400; ++i) prompt += " abcd";  // 2019 characters
    // 19 characters, then 296 times " abcd", then the blank that is character 1500.
    std::string expected = "FPS%2045%25%20/%20GPU%2099%C2%B0C%3F";
    for (int i = 0; i < 296; ++i) expected += "%20abcd";
    expected += "%20";
    free_endpoints([](const std::string&, TestConnection& c) { c.write(test::http_response(503, "Busy", "{}")); },
                   expected,
                   [](const TestRequest&, TestConnection& c) {
                       c.write(test::http_response(200, "OK", "  answer from GET \xff "));
                   });
    server.start();
    AiClient c("gemini", "", "", "", options());
    auto [text, source] = automatic(c, prompt, {.lang = "en"});
    EXPECT_EQ(text, "answer from GET \xEF\xBF\xBD");
    EXPECT_EQ(source, "Free online AI");
    auto seen = server.last("/free/" + expected);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->query, "model=openai-fast");
    EXPECT_EQ(seen->header("User-Agent"), "Velmora");
    // The POST endpoints got the whole prompt.
    EXPECT_EQ(json::parse(server.last("/free/openai")->body)["messages"][1]["content"], prompt);
}

TEST_F(AiClientTest, ConfiguredProviderAnswersFirst) {
    server.on("/v1/messages", reply(200, "OK", R"({"content":[{"type":"text","text":"from claude"}]})"));
    server.start();
    AiClient c("claude", KEY, "", "", options());
    auto [text, source] = automatic(c, "p", {.lang = "pt"});
    EXPECT_EQ(text, "from claude");
    EXPECT_EQ(source, "Anthropic Claude");
    EXPECT_EQ(internet_checks.load(), 0);
}

// ---- where a key may go ----

TEST_F(AiClientTest, AKeyOnlyReachesTheProviderItBelongsTo) {
    std::atomic<int> carried_key{0};
    auto record = [&carried_key](const TestRequest& req, TestConnection& c) {
        for (const auto& [name, value] : req.headers)
            if (common::contains(value, KEY)) ++carried_key;
        c.write(test::http_response(200, "OK", chat_reply("answer")));
    };
    for (const char* path :
         {"/v1/chat/completions", "/proxy/v1/chat/completions", "/evil/v1/chat/completions", "/chat/completions"})
        server.on(path, record);
    server.on("/free/openai", [](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(200, "OK", chat_reply("free")));
    });
    server.start();

    // The stored Gemini key is never another provider's key.
    AiSettings settings;
    settings.provider = ProviderId::DEEPSEEK;
    settings.gemini_api_key = KEY;
    auto deepseek = AiClient::from_settings(settings, options());
    EXPECT_FALSE(deepseek->configured());
    automatic(*deepseek, "p", {.lang = "en"});

    // A key from the environment goes to its provider's own address only.
    auto o = options();
    o.getenv = [](const std::string& name) {
        return name == "OPENAI_API_KEY" ? std::optional<std::string>(KEY) : std::nullopt;
    };
    AiClient custom("custom", "", "", server.url("/evil/v1"), o);
    EXPECT_FALSE(custom.configured());
    automatic(custom, "p", {.lang = "en"});
    AiClient proxied("openai", "", "", server.url("/proxy/v1"), o);
    EXPECT_FALSE(proxied.configured());
    automatic(proxied, "p", {.lang = "en"});
    EXPECT_EQ(carried_key.load(), 0);
    EXPECT_EQ(server.hits("/evil/v1/chat/completions") + server.hits("/proxy/v1/chat/completions"), 0);

    AiClient own("openai", "", "", "", o);
    ASSERT_TRUE(own.configured());
    EXPECT_EQ(automatic(own, "p", {.lang = "en"}).first, "answer");
    AiClient own_spelled_out("openai", "", "", server.url("/v1/"), o);
    EXPECT_TRUE(own_spelled_out.configured());
    EXPECT_EQ(carried_key.load(), 1);
    EXPECT_EQ(server.hits("/v1/chat/completions"), 1);
}

TEST_F(AiClientTest, AKeyWithALineBreakIsRefusedBeforeAnyRequest) {
    server.on("/v1/chat/completions", reply(200, "OK", chat_reply("answer")));
    server.start();
    for (const std::string& bad : {KEY + "\r\nX-Injected: yes", KEY + "\nx", std::string("sk-\x01") + "abcdefgh"}) {
        AiClient c("openai", bad, "", "", options());
        EXPECT_EQ(error_of(c), "API key contains a line break or another control character");
        ValidateOptions v;
        v.endpoints = options().endpoints;
        EXPECT_EQ(validate_api_key("openai", bad, v),
                  (std::pair<bool, std::string>{false, "API key contains a line break or another control character"}));
    }
    EXPECT_EQ(server.hits("/v1/chat/completions") + server.hits("/v1/models"), 0);
}

// Every cut of a server's text (500 characters of an error body, 120 of the
// fallback note and of the key check) with the canary key across it, or the
// server's own echo of the key cut short at the end of it.
TEST_F(AiClientTest, TheKeyNeverSurvivesACutThroughIt) {
    std::string body;  // the next answer of both endpoints
    server.on("/straddle/chat/completions", [&body](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(500, "Internal Server Error", body));
    });
    server.on("/v1beta/models", [&body](const TestRequest&, TestConnection& c) {
        c.write(test::http_response(500, "Internal Server Error", body));
    });
    server.start();
    struct Case {
        const char* label;
        std::string body;
        std::string provider_error;  // what generate raises
        std::string key_check;       // the detail of validate_api_key
    };
    const std::string echo10 = KEY.substr(0, 10);
    const std::vector<Case> cases = {
        {"key across the 500 cut", std::string(495, 'e') + KEY + "tail", "HTTP 500: " + std::string(495, 'e') + "***ta",
         "HTTP 500: " + std::string(120, 'e')},
        {"key across the 120 cuts", std::string(110, 'x') + KEY + std::string(400, 'z'),
         "HTTP 500: " + std::string(110, 'x') + "***" + std::string(387, 'z'),
         "HTTP 500: " + std::string(110, 'x') + "***" + std::string(7, 'z')},
        {"echo cut short at the end of the 500 cut", std::string(494, 'e') + echo10,
         "HTTP 500: " + std::string(494, 'e') + "***", "HTTP 500: " + std::string(120, 'e')},
        {"echo cut short at the end of the 120 cut", std::string(115, 'x') + echo10,
         "HTTP 500: " + std::string(115, 'x') + "***", "HTTP 500: " + std::string(115, 'x') + "***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        body = c.body;
        AiClient client("openai", KEY, "", server.url("/straddle"), options());
        EXPECT_EQ(error_of(client), c.provider_error);
        ValidateOptions v;
        v.endpoints = options().endpoints;
        const auto checked = validate_api_key("gemini", KEY, v);
        messages.push_back(checked.second);
        EXPECT_EQ(checked, (std::pair<bool, std::string>{false, c.key_check}));
        // The note of the fallback cuts the provider error at 120 characters.
        internet = false;
        AiClient noted("openai", KEY, "", server.url("/straddle"), options());
        const std::string text = automatic(noted, "p", {.lang = "en"}).first;
        EXPECT_TRUE(common::contains(text, " (Provider failed: HTTP 500: ")) << text;
        internet = true;
    }
}

// ---- key validation ----

TEST_F(AiClientTest, ValidateApiKey) {
    server.on("/v1beta/models", [](const TestRequest& req, TestConnection& c) {
        std::string key = req.header("x-goog-api-key").value_or("");
        if (key == KEY)
            c.write(test::http_response(200, "OK", R"({"models":[{"name":"models/gemini-3.6-flash"}]})"));
        else if (key == "empty-list-key")
            c.write(test::http_response(200, "OK", R"({"models":[]})"));
        else if (key == "server-error-key")
            c.write(test::http_response(500, "Internal", std::string(200, 'x') + key));
        else
            c.write(test::http_response(400, "Bad Request", error_json(400, "API key not valid: " + key)));
    });
    server.on("/v1/models", [](const TestRequest& req, TestConnection& c) {
        if (req.header("x-api-key") == KEY && req.header("anthropic-version") == "2023-06-01")
            c.write(test::http_response(200, "OK", std::string(100000, ' ') + "{}"));
        else if (req.header("Authorization") == "Bearer " + KEY)
            c.write(test::http_response(200, "OK", "{}"));
        else
            c.write(test::http_response(401, "Unauthorized", "{}"));
    });
    server.on("/nomodels/v1/models", reply(404, "Not Found", "{}"));
    server.on("/teapot/models", reply(418, "I'm a teapot", "{}"));
    server.start();
    ValidateOptions v;
    v.endpoints = options().endpoints;
    v.timeout = 3.0;
    auto check = [&](std::string_view provider, std::string_view key, std::string_view base = "") {
        ValidateOptions w = v;
        w.base_url = base;
        auto r = validate_api_key(provider, key, w);
        messages.push_back(r.second);
        return r;
    };
    using R = std::pair<bool, std::string>;
    EXPECT_EQ(check("gemini", KEY), (R{true, "ok"}));
    EXPECT_EQ(check("", "empty-list-key"), (R{false, "no models"}));
    EXPECT_EQ(check("nope", "wrong-key-123"), (R{false, "HTTP 400"}));
    EXPECT_EQ(check("gemini", "server-error-key"), (R{false, "HTTP 500: " + std::string(120, 'x')}));
    EXPECT_EQ(check("gemini", "ChangeMe"), (R{false, "empty"}));
    EXPECT_EQ(check("claude", "short"), (R{false, "empty"}));
    EXPECT_EQ(check("claude", KEY), (R{true, "ok"}));
    EXPECT_EQ(check("claude", "wrong-key-123"), (R{false, "HTTP 401"}));
    EXPECT_EQ(check("claude", KEY, server.url("/nomodels/")), (R{true, "ok"}));
    EXPECT_EQ(check("openai", KEY, server.url("/v1")), (R{true, "ok"}));
    EXPECT_EQ(check("openai", KEY), (R{true, "ok"}));  // the default base of the endpoints
    EXPECT_EQ(check("deepseek", KEY, server.url("/nomodels/v1")), (R{true, "ok"}));
    EXPECT_EQ(check("mistral", KEY, server.url("/teapot")), (R{false, "HTTP 418"}));
    EXPECT_EQ(check("custom", KEY), (R{false, "base_url"}));
    const test::ClosedLoopbackPort closed;
    auto refused = check("openai", KEY, closed.url());
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(refused.second.rfind("network: ", 0), 0u) << refused.second;
    EXPECT_EQ(server.last("/v1beta/models")->query, "pageSize=1");
    EXPECT_EQ(server.last("/v1beta/models")->header("User-Agent"), "Velmora");
}

TEST_F(AiClientTest, ValidationReadsOnlyTheStartOfAModelList) {
    // A long model list that then stalls: the check must not wait for the rest.
    // (More than one 256 KiB read arrives, so that a transport which fills its
    // whole buffer before handing it over still delivers a first chunk.)
    for (const char* path : {"/long/v1/models", "/long/models"}) {
        server.on(path, [](const TestRequest&, TestConnection& c) {
            c.write(test::http_head(200, "OK", 10u << 20));
            c.write(std::string(300'000, 'm'));
            c.nap(20.0);
        });
    }
    server.start();
    ValidateOptions v;
    v.timeout = 2.0;
    const std::string base = server.url("/long"), base_slash = server.url("/long/");
    v.base_url = base;
    using R = std::pair<bool, std::string>;
    EXPECT_EQ(validate_api_key("claude", KEY, v), (R{true, "ok"}));
    v.base_url = base_slash;
    EXPECT_EQ(validate_api_key("openai", KEY, v), (R{true, "ok"}));
}

}  // namespace
}  // namespace velmora::ai
