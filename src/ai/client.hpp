#pragma once
// The AI client: one request to the configured provider (Gemini REST,
// Anthropic Messages or OpenAI-compatible chat completions), and the chain
// that always answers: that provider, then the free no-key service
// (Pollinations, three endpoints with rate-limit cooldowns), then the offline
// analyser. An API key is sent only in request headers and is scrubbed from
// every message this module produces.
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "ai/providers.hpp"
#include "ai/tips.hpp"
#include "telemetry/snapshot.hpp"
#include "common/clock.hpp"
#include "platform/http.hpp"

namespace velmora::ai {

// Raised by generate() (and caught by generate_auto) with a short English
// message that never contains the API key.
class AiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every outside address the client talks to; tests point them at loopback.
struct AiEndpoints {
    std::string gemini_api =
        "https://generativelanguage.googleapis.com";            // generateContent and the key check's model list
    std::string pollinations = "https://text.pollinations.ai";  // the free text service
    // Replaces the catalogue's default base URL of a provider id.
    std::map<std::string, std::string, std::less<>> default_base_urls;
    // Sent to OpenRouter as "HTTP-Referer" (a web page, not contacted); not
    // sent while empty — the project has no page of its own to name yet.
    std::string product_page;
};

// Time limits in seconds.
struct AiTimeouts {
    double provider = 25.0;
    double free_post = 18.0;
    double free_get = 12.0;
};

// Seams for tests; the defaults are the real ones.
struct AiClientOptions {
    AiEndpoints endpoints;
    AiTimeouts timeouts;
    platform::HttpClient* http = nullptr;      // null: platform::default_http_client()
    std::function<bool()> internet_available;  // empty: network::is_internet_available()
    const common::Clock* clock = nullptr;      // null: common::system_clock() (cooldowns, wall time)
    // Reads an environment variable (absent when unset or empty).
    std::function<std::optional<std::string>(const std::string&)> getenv;
};

// The free service's cooldowns, shared by every client in the process and
// surviving the client's replacement after a settings save.
class FreeServiceState {
public:
    static constexpr double COOLDOWN_SEC = 300.0;  // s
    static constexpr std::array<const char*, 3> ENDPOINT_IDS = {"pollinations-openai", "pollinations-fast",
                                                                "pollinations-get"};

    // Wall-clock time (s since the epoch) before which the free service is not tried.
    double global_until() const { return _global.load(); }
    void set_global_until(double t) { _global.store(t); }
    // Wall-clock time before which an endpoint is skipped (0.0: none; unknown ids too).
    double endpoint_until(std::string_view endpoint_id) const;
    void set_endpoint_until(std::string_view endpoint_id, double t);
    // Clears every cooldown (tests only).
    void reset();

private:
    std::atomic<double> _global{0.0};
    std::array<std::atomic<double>, 3> _endpoints{};
};
FreeServiceState& free_service_state();

// True when the key, trimmed, has at least 8 characters and is not a known placeholder.
bool is_real_api_key(std::string_view key);

// The named arguments of generate_auto; null pointers are absent.
struct AutoRequest {
    const AnalysisEvent* event = nullptr;
    const telemetry::HardwareSnapshot* snapshot = nullptr;
    std::string_view lang = "pt";
    bool prefer_local = false;
    std::string_view question{};  // the user's question; empty for an analysis request
};

// (text, label of the source that produced it)
using AiAnswer = std::pair<std::string, std::string>;

class AiClient {
public:
    explicit AiClient(std::string_view provider = "gemini", std::string_view api_key = "", std::string_view model = "",
                      std::string_view base_url = "", AiClientOptions options = {});
    AiClient(const AiClient&) = delete;
    AiClient& operator=(const AiClient&) = delete;
    virtual ~AiClient() = default;

    // From the settings: the provider, its key (Gemini's alone falls back to
    // gemini_api_key), the model (through migrate_model) and the base URL.
    static std::unique_ptr<AiClient> from_settings(const AiSettings& settings, AiClientOptions options = {});

    const std::string& provider_id() const { return _provider_id; }
    const ProviderSpec& spec() const { return *_spec; }
    std::string model() const;
    const std::string& base_url() const { return _base_url; }
    bool has_api_key() const { return !_api_key.empty(); }
    // A real key, and for "custom" a base URL.
    bool configured() const;
    const std::string& display_name() const { return _spec->label; }
    std::string last_source() const;

    // One request to the configured provider; raises AiError.
    std::string generate(std::string_view prompt);
    // The fallback chain; never raises for a failing service.
    // Example: generate_auto(prompt, {.event = &event, .lang = "en"}).
    AiAnswer generate_auto(std::string_view prompt, const AutoRequest& request = {});

private:
    std::string _generate_gemini(std::string_view prompt);
    std::string _gemini_request(std::string_view prompt, const std::string& model);
    std::string _generate_anthropic(std::string_view prompt);
    std::string _generate_openai(std::string_view prompt);
    // Text and the last error of the free chain (absent text when none answered).
    std::pair<std::optional<std::string>, std::string> _free_chain(std::string_view prompt, std::string_view lang);
    std::string _free_post(std::string_view prompt, const char* model);
    std::string _free_get(std::string_view prompt);
    std::string _local_fallback(const AutoRequest& request);
    bool _internet() const;
    void _set_last_source(std::string label);

    AiClientOptions _options;
    platform::HttpClient& _http;
    const common::Clock& _clock;
    std::string _provider_id;
    const ProviderSpec* _spec;
    std::string _api_key;
    std::string _base_url;
    mutable std::mutex _mutex;  // guards _model and _last_source (a request never runs under it)
    std::string _model;
    std::string _last_source;
};

// A client fixed to the provider "gemini".
class GeminiClient : public AiClient {
public:
    explicit GeminiClient(std::string_view api_key, std::string_view model = "", AiClientOptions options = {})
        : AiClient("gemini", api_key, model, "", std::move(options)) {}
};

// The named arguments of validate_api_key.
struct ValidateOptions {
    std::string_view base_url;
    double timeout = 12.0;  // s
    AiEndpoints endpoints;
    platform::HttpClient* http = nullptr;
};

// A quick live check of a key: (valid, detail). Never raises.
std::pair<bool, std::string> validate_api_key(std::string_view provider, std::string_view api_key,
                                              const ValidateOptions& options = {});

}  // namespace velmora::ai
