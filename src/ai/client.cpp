#include "ai/client.hpp"

#include <cstdlib>
#include <memory>
#include <variant>

#include "ai/local_analysis.hpp"
#include "network/network_monitor.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "platform/environment.hpp"
#include "platform/http.hpp"

namespace velmora::ai {
using common::contains;
using common::lower;
using common::trim;
using nlohmann::json;

namespace {

constexpr const char* FREE_SYSTEM_PROMPT = "You are a concise Windows game performance engineer. Answer briefly.";
constexpr const char* PROVIDER_SYSTEM_PROMPT = "You are a concise Windows game performance engineer.";
constexpr const char* ANTHROPIC_VERSION = "2023-06-01";
constexpr std::size_t FREE_GET_PROMPT_CHARS = 1500;

// ---- text helpers ----

// The first `count` characters (code points) of valid UTF-8.
std::string utf8_prefix(std::string_view s, std::size_t count) {
    std::size_t i = 0, chars = 0;
    while (i < s.size() && chars < count) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 1;
        i = std::min(s.size(), i + len);
        ++chars;
    }
    return std::string(s.substr(0, i));
}

std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
    return n;
}

// Letters, digits and "_.-~/" stay; every other byte of the UTF-8 text is %XX.
std::string percent_encode(std::string_view s) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '.' || c == '-' || c == '~' || c == '/';
        if (keep) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0x0f]);
        }
    }
    return out;
}

std::string strip_trailing_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

constexpr const char* KEY_MASK = "***";
// A key prefix shorter than this at the end of a cut says nothing about the key.
constexpr std::size_t KEY_PREFIX_MASKED = 4;

// Removes the key from a text that came back from a server (some echo it).
std::string redact(std::string text, std::string_view key) {
    if (key.size() < KEY_PREFIX_MASKED) return text;
    return common::replace_all(text, key, KEY_MASK);
}

// The first `count` characters of `text` with no trace of the key: every
// occurrence is removed before cutting (a cut through a key would otherwise
// leave its start, which no later search finds), and a start of the key left
// at the very end of the cut (a server that echoed the key cut short) is
// masked as well.
std::string scrubbed_prefix(std::string_view text, std::size_t count, std::string_view key) {
    std::string out = utf8_prefix(redact(std::string(text), key), count);
    if (key.size() < KEY_PREFIX_MASKED) return out;
    for (std::size_t n = std::min(key.size() - 1, out.size()); n >= KEY_PREFIX_MASKED; --n) {
        if (out.compare(out.size() - n, n, key.substr(0, n)) == 0) {
            out.replace(out.size() - n, n, KEY_MASK);
            break;
        }
    }
    return out;
}

// A key is sent in a header: a line break or other control character in it
// (a paste gone wrong, or an attempt to add headers) is refused up front.
bool key_has_control_characters(std::string_view key) { return !platform::valid_header_value(key); }
constexpr const char* KEY_CONTROL_ERROR = "API key contains a line break or another control character";

bool is_pt(std::string_view lang) { return lang == "pt"; }

std::string free_label(std::string_view lang) { return is_pt(lang) ? "IA online gratuita" : "Free online AI"; }
std::string local_label(std::string_view lang) { return is_pt(lang) ? "Análise local" : "Local analysis"; }

// UTF-8 on every system (std::getenv reads the ANSI code page on Windows).
std::optional<std::string> real_getenv(const std::string& name) { return platform::get_env(name); }

// ---- transport ----

struct Transport {
    platform::HttpClient& http;
    std::string_view key;  // scrubbed from every message

    std::string network_error(const platform::HttpResponse& r) const {
        std::string reason = r.error_message.empty() ? platform::http_error_name(r.error) : r.error_message;
        if (r.error == platform::HttpErrorKind::Timeout && !contains(lower(reason), "timed out"))
            reason = "timed out (" + reason + ")";
        return redact("Network error: " + reason, key);
    }

    // JSON POST: the reply parsed, or AiError with the documented messages.
    json post_json(const std::string& url, const json& payload,
                   std::vector<std::pair<std::string, std::string>> headers, double timeout) const {
        platform::HttpRequest req;
        req.method = "POST";
        req.url = url;
        req.headers = std::move(headers);
        req.body = payload.dump(-1, ' ', true, json::error_handler_t::replace);
        req.connect_timeout_sec = timeout;
        req.read_timeout_sec = timeout;
        // Keys travel in custom headers, which a redirect would hand to
        // whatever host it names.
        req.follow_redirects = false;
        platform::HttpResponse r = http.send(req);
        if (!r.ok()) throw AiError(network_error(r));
        if (r.status >= 300 || r.status < 200)
            throw AiError("HTTP " + std::to_string(r.status) + ": " +
                          scrubbed_prefix(common::repair_utf8(r.body), 500, key));
        json doc = json::parse(r.body, nullptr, false);
        if (doc.is_discarded()) throw AiError("Invalid JSON in the response (HTTP " + std::to_string(r.status) + ")");
        return doc;
    }

    // Plain GET of a text body (the free GET endpoint).
    std::string get_text(const std::string& url, std::vector<std::pair<std::string, std::string>> headers,
                         double timeout) const {
        platform::HttpRequest req;
        req.url = url;
        req.headers = std::move(headers);
        req.connect_timeout_sec = timeout;
        req.read_timeout_sec = timeout;
        platform::HttpResponse r = http.send(req);
        if (!r.ok()) throw AiError(network_error(r));
        if (r.status >= 300 || r.status < 200) {
            std::string detail =
                trim(r.reason).empty() ? scrubbed_prefix(common::repair_utf8(r.body), 200, key) : r.reason;
            throw AiError(redact("HTTP Error " + std::to_string(r.status) + ": " + detail, key));
        }
        return common::repair_utf8(r.body);
    }
};

// The trimmed string at obj[key], empty when missing or not a string.
std::string string_at(const json& obj, const char* key) {
    if (!obj.is_object()) return "";
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return "";
    return trim(it->get_ref<const std::string&>());
}

// choices[0].message.content of a chat-completions reply; absent without choices.
std::optional<std::string> first_choice_content(const json& doc) {
    if (!doc.is_object()) return std::nullopt;
    auto choices = doc.find("choices");
    if (choices == doc.end() || !choices->is_array() || choices->empty()) return std::nullopt;
    const json& first = (*choices)[0];
    if (!first.is_object()) return std::string();
    auto message = first.find("message");
    if (message == first.end()) return std::string();
    return string_at(*message, "content");
}

json chat_messages(const char* system, std::string_view prompt) {
    return json::array(
        {json{{"role", "system"}, {"content", system}}, json{{"role", "user"}, {"content", std::string(prompt)}}});
}

bool is_retired_model_error(const std::string& message) {
    std::string m = lower(message);
    return contains(m, "404") || contains(m, "not found") || contains(m, "no longer available") ||
           contains(m, "not available");
}

}  // namespace

// ---- free-service state ----

namespace {
int endpoint_index(std::string_view id) {
    for (std::size_t i = 0; i < FreeServiceState::ENDPOINT_IDS.size(); ++i)
        if (id == FreeServiceState::ENDPOINT_IDS[i]) return static_cast<int>(i);
    return -1;
}
}  // namespace

double FreeServiceState::endpoint_until(std::string_view endpoint_id) const {
    int i = endpoint_index(endpoint_id);
    return i < 0 ? 0.0 : _endpoints[static_cast<std::size_t>(i)].load();
}

void FreeServiceState::set_endpoint_until(std::string_view endpoint_id, double t) {
    int i = endpoint_index(endpoint_id);
    if (i >= 0) _endpoints[static_cast<std::size_t>(i)].store(t);
}

void FreeServiceState::reset() {
    _global.store(0.0);
    for (auto& e : _endpoints) e.store(0.0);
}

FreeServiceState& free_service_state() {
    static FreeServiceState state;
    return state;
}

bool is_real_api_key(std::string_view key) {
    std::string k = trim(key);
    if (utf8_length(k) < 8) return false;
    std::string l = lower(k);
    for (const char* placeholder : {"", "xxx", "changeme", "your_api_key", "sua_chave_aqui", "your_api_key_here"})
        if (l == placeholder) return false;
    return true;
}

// ---- AiClient ----

AiClient::AiClient(std::string_view provider, std::string_view api_key, std::string_view model,
                   std::string_view base_url, AiClientOptions options)
    : _options(std::move(options)),
      _http(_options.http ? *_options.http : platform::default_http_client()),
      _clock(_options.clock ? *_options.clock : common::system_clock()) {
    if (!_options.getenv) _options.getenv = real_getenv;
    _provider_id = trim(provider);
    if (_provider_id.empty()) _provider_id = "gemini";
    _spec = &get_provider(_provider_id);

    _model = trim(model);
    if (_model.empty()) _model = _spec->default_model;

    auto it = _options.endpoints.default_base_urls.find(_spec->id);
    const std::string default_base = strip_trailing_slashes(
        trim(it != _options.endpoints.default_base_urls.end() ? it->second : _spec->default_base_url));
    std::string base = strip_trailing_slashes(trim(base_url));
    if (base.empty()) base = default_base;
    _base_url = base;

    // A key from the environment belongs to the service whose variable holds
    // it: it goes to that service's own address only, never to a base URL the
    // configuration points elsewhere (a proxy, a local server, the custom
    // provider that shares OpenAI's variable).
    std::string key = trim(api_key);
    if (key.empty() && !_spec->env_key.empty() && !default_base.empty() && _base_url == default_base)
        key = trim(_options.getenv(_spec->env_key).value_or(""));
    _api_key = std::move(key);
    common::add_log_secret(_api_key);  // also a key that came from the environment
    _last_source = _spec->label;
}

std::unique_ptr<AiClient> AiClient::from_settings(const AiSettings& settings, AiClientOptions options) {
    const std::string provider = to_string(settings.provider);
    std::string key = settings.api_key;
    // The stored Gemini key is Gemini's alone: another provider never gets it.
    if (trim(key).empty() && settings.provider == ProviderId::GEMINI) key = settings.gemini_api_key;
    std::string model = migrate_model(provider, settings.model);
    return std::make_unique<AiClient>(provider, key, model, settings.base_url, std::move(options));
}

std::string AiClient::model() const {
    std::lock_guard lock(_mutex);
    return _model;
}

std::string AiClient::last_source() const {
    std::lock_guard lock(_mutex);
    return _last_source;
}

void AiClient::_set_last_source(std::string label) {
    std::lock_guard lock(_mutex);
    _last_source = std::move(label);
}

bool AiClient::configured() const {
    if (!is_real_api_key(_api_key)) return false;
    if (_provider_id == "custom" && _base_url.empty()) return false;
    return true;
}

bool AiClient::_internet() const {
    return _options.internet_available ? _options.internet_available() : network::is_internet_available();
}

std::string AiClient::generate(std::string_view prompt) {
    if (!configured()) throw AiError("API key not configured for " + _spec->label);
    if (key_has_control_characters(_api_key)) throw AiError(KEY_CONTROL_ERROR);
    _set_last_source(_spec->label);
    if (_spec->kind == "gemini") return _generate_gemini(prompt);
    if (_spec->kind == "anthropic") return _generate_anthropic(prompt);
    return _generate_openai(prompt);
}

std::string AiClient::_gemini_request(std::string_view prompt, const std::string& model) {
    std::string id = common::starts_with(model, "models/") ? model.substr(7) : model;
    std::string url = strip_trailing_slashes(_options.endpoints.gemini_api) + "/v1beta/models/" + percent_encode(id) +
                      ":generateContent";
    json payload = {{"contents", json::array({json{{"role", "user"},
                                                   {"parts", json::array({json{{"text", std::string(prompt)}}})}}})}};
    Transport t{_http, _api_key};
    json doc = t.post_json(url, payload, {{"Content-Type", "application/json"}, {"x-goog-api-key", _api_key}},
                           _options.timeouts.provider);
    // The text of a reply is every text part of its first candidate.
    std::string text;
    if (doc.is_object()) {
        auto candidates = doc.find("candidates");
        if (candidates != doc.end() && candidates->is_array() && !candidates->empty()) {
            const json& first = (*candidates)[0];
            if (first.is_object() && first.contains("content") && first["content"].is_object()) {
                const json& content = first["content"];
                auto parts = content.find("parts");
                if (parts != content.end() && parts->is_array())
                    for (const auto& part : *parts)
                        if (part.is_object() && part.contains("text") && part["text"].is_string())
                            text += part["text"].get<std::string>();
            }
        }
    }
    text = trim(text);
    return text.empty() ? "No response from Gemini." : text;
}

std::string AiClient::_generate_gemini(std::string_view prompt) {
    const std::string model = this->model();
    const std::string& fallback = get_provider("gemini").default_model;
    try {
        return _gemini_request(prompt, model);
    } catch (const AiError& e) {
        if (!is_retired_model_error(e.what()) || model == fallback) throw;
    }
    std::string text = _gemini_request(prompt, fallback);
    std::lock_guard lock(_mutex);
    _model = fallback;
    return text;
}

std::string AiClient::_generate_anthropic(std::string_view prompt) {
    json payload = {{"model", model()},
                    {"max_tokens", 1024},
                    {"messages", json::array({json{{"role", "user"}, {"content", std::string(prompt)}}})}};
    Transport t{_http, _api_key};
    json doc = t.post_json(
        _base_url + "/v1/messages", payload,
        {{"Content-Type", "application/json"}, {"x-api-key", _api_key}, {"anthropic-version", ANTHROPIC_VERSION}},
        _options.timeouts.provider);
    std::vector<std::string> texts;
    if (doc.is_object() && doc.contains("content") && doc["content"].is_array()) {
        for (const auto& block : doc["content"]) {
            if (!block.is_object() || string_at(block, "type") != "text") continue;
            if (!block.contains("text") || !block["text"].is_string()) continue;
            const auto& piece = block["text"].get_ref<const std::string&>();
            if (!piece.empty()) texts.push_back(piece);
        }
    }
    std::string text = trim(common::join(texts, "\n"));
    if (text.empty()) throw AiError("Empty response from Claude");
    return text;
}

std::string AiClient::_generate_openai(std::string_view prompt) {
    if (_base_url.empty()) throw AiError("Base URL required for this provider");
    std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"},
                                                                {"Authorization", "Bearer " + _api_key}};
    if (_provider_id == "openrouter") {
        if (!_options.endpoints.product_page.empty())
            headers.emplace_back("HTTP-Referer", _options.endpoints.product_page);
        headers.emplace_back("X-Title", "Velmora");
    }
    json payload = {
        {"model", model()}, {"messages", chat_messages(PROVIDER_SYSTEM_PROMPT, prompt)}, {"temperature", 0.4}};
    Transport t{_http, _api_key};
    json doc = t.post_json(_base_url + "/chat/completions", payload, std::move(headers), _options.timeouts.provider);
    auto content = first_choice_content(doc);
    if (!content) throw AiError("Empty response from " + _spec->label);
    if (content->empty()) throw AiError("Empty content from " + _spec->label);
    return *content;
}

std::string AiClient::_free_post(std::string_view prompt, const char* model) {
    json payload = {{"model", model}, {"messages", chat_messages(FREE_SYSTEM_PROMPT, prompt)}, {"temperature", 0.3}};
    Transport t{_http, _api_key};
    json doc =
        t.post_json(strip_trailing_slashes(_options.endpoints.pollinations) + "/openai", payload,
                    {{"Content-Type", "application/json"}, {"User-Agent", "Velmora"}}, _options.timeouts.free_post);
    auto content = first_choice_content(doc);
    if (!content || content->empty()) throw AiError("Empty free AI response");
    return *content;
}

std::string AiClient::_free_get(std::string_view prompt) {
    std::string url = strip_trailing_slashes(_options.endpoints.pollinations) + "/" +
                      percent_encode(utf8_prefix(common::repair_utf8(prompt), FREE_GET_PROMPT_CHARS)) +
                      "?model=" + percent_encode("openai-fast");
    Transport t{_http, _api_key};
    std::string text = trim(t.get_text(url, {{"User-Agent", "Velmora"}}, _options.timeouts.free_get));
    if (text.empty()) throw AiError("Empty free AI response");
    return text;
}

std::pair<std::optional<std::string>, std::string> AiClient::_free_chain(std::string_view prompt,
                                                                         std::string_view lang) {
    FreeServiceState& state = free_service_state();
    const double now = _clock.wall();
    std::string last_error;
    bool rate_limited = false;
    for (const char* id : FreeServiceState::ENDPOINT_IDS) {
        if (now < state.endpoint_until(id)) {
            last_error = "rate limited (cooldown)";
            rate_limited = true;
            continue;
        }
        try {
            std::string id_s = id;
            std::string text = id_s == "pollinations-get"    ? _free_get(prompt)
                               : id_s == "pollinations-fast" ? _free_post(prompt, "openai-fast")
                                                             : _free_post(prompt, "openai");
            text = trim(text);
            if (!text.empty()) {
                _set_last_source(free_label(lang));
                return {text, ""};
            }
            last_error = "empty free AI response";
        } catch (const std::exception& e) {
            last_error = redact(e.what(), _api_key);
            const std::string& m = last_error;
            if (contains(m, "429") || contains(m, "402") || contains(m, "Too Many Requests") ||
                contains(m, "Payment Required")) {
                rate_limited = true;
                state.set_endpoint_until(id, now + FreeServiceState::COOLDOWN_SEC);
            } else if (contains(m, "Network error") || contains(lower(m), "timed out")) {
                if (!_internet()) return {std::nullopt, "offline"};
            }
        }
    }
    if (rate_limited) {
        state.set_global_until(now + FreeServiceState::COOLDOWN_SEC);
        if (!contains(last_error, "429") && !contains(last_error, "rate limited"))
            last_error = "rate limited (cooldown)";
    }
    return {std::nullopt, last_error};
}

std::string AiClient::_local_fallback(const AutoRequest& request) {
    _set_last_source(local_label(request.lang));
    if (request.event) {
        if (const auto* hitch = std::get_if<HitchEvent>(request.event))
            return local_hitch_analysis(*hitch, request.lang);
        return local_fps_drop_analysis(std::get<FpsDropEvent>(*request.event), request.lang);
    }
    if (request.snapshot) return local_question_analysis(*request.snapshot, request.question, request.lang);
    std::string body =
        is_pt(request.lang)
            ? "[Análise local] Sem snapshot de métricas. Aguarde o painel atualizar ou configure uma API "
              "key em Configurações."
            : "[Local analysis] No metrics snapshot yet. Wait for the dashboard to update or set an API "
              "key in Settings.";
    return append_tip_marker(body, heuristic_tip_from_snapshot(nullptr, request.lang), request.lang);
}

AiAnswer AiClient::generate_auto(std::string_view prompt, const AutoRequest& request) {
    const std::string_view lang = request.lang;
    if (request.prefer_local) return {_local_fallback(request), local_label(lang)};

    std::optional<std::string> provider_error;
    if (configured()) {
        try {
            std::string text = generate(prompt);
            return {text, _spec->label};
        } catch (const std::exception& e) {
            provider_error = redact(e.what(), _api_key);
        }
    }

    std::optional<std::string> free_error;
    if (!_internet()) {
        free_error = "offline";
    } else if (_clock.wall() < free_service_state().global_until()) {
        free_error = "rate limited (cooldown)";
    } else {
        auto [text, error] = _free_chain(prompt, lang);
        if (text) return {*text, free_label(lang)};
        free_error = error;
    }

    std::string note;
    if (provider_error) {
        std::string shortened = common::replace_all(*provider_error, "\r\n", " ");
        shortened = common::replace_all(shortened, "\n", " ");
        shortened = scrubbed_prefix(common::replace_all(shortened, "\r", " "), 120, _api_key);
        note = is_pt(lang) ? " (Provedor falhou: " + shortened + "; análise local.)"
                           : " (Provider failed: " + shortened + "; local analysis.)";
    } else if (free_error && *free_error == "offline") {
        note = is_pt(lang) ? " (Sem internet — análise local.)" : " (Offline — local analysis.)";
    } else if (free_error && (contains(*free_error, "429") || contains(*free_error, "rate limited"))) {
        note = is_pt(lang) ? " (IA online gratuita em limite; análise local. Configure uma API key para Gemini.)"
                           : " (Free online AI rate-limited; local analysis. Set an API key for Gemini.)";
    }
    return {_local_fallback(request) + note, local_label(lang)};
}

// ---- key validation ----

namespace {

std::pair<bool, std::string> validate_listing(platform::HttpClient& http, const std::string& url,
                                              std::vector<std::pair<std::string, std::string>> headers, double timeout,
                                              std::string_view key) {
    platform::HttpRequest req;
    req.url = url;
    req.headers = std::move(headers);
    req.connect_timeout_sec = timeout;
    req.read_timeout_sec = timeout;
    req.follow_redirects = false;
    // Only the status matters: stop after 256 bytes of the body, so that a
    // long model list on a slow link cannot run into the timeout.
    constexpr std::size_t HEAD_BYTES = 256;
    std::size_t seen = 0;
    platform::HttpResponse r = http.stream(req, [&](const char*, std::size_t size, std::optional<std::size_t>) {
        seen += size;
        return seen < HEAD_BYTES;
    });
    const bool stopped_by_us = r.error == platform::HttpErrorKind::Aborted && r.status != 0;
    if (!r.ok() && !stopped_by_us) return {false, redact("network: " + r.error_message, key)};
    if ((r.status >= 200 && r.status < 300) || r.status == 404) return {true, "ok"};
    return {false, "HTTP " + std::to_string(r.status)};
}

}  // namespace

std::pair<bool, std::string> validate_api_key(std::string_view provider, std::string_view api_key,
                                              const ValidateOptions& options) {
    try {
        const std::string key = trim(api_key);
        if (!is_real_api_key(key)) return {false, "empty"};
        common::add_log_secret(key);
        if (key_has_control_characters(key)) return {false, KEY_CONTROL_ERROR};
        std::string id = trim(provider);
        if (id.empty()) id = "gemini";
        const ProviderSpec& spec = get_provider(id);
        platform::HttpClient& http = options.http ? *options.http : platform::default_http_client();
        const double timeout = options.timeout;

        if (spec.kind == "gemini") {
            platform::HttpRequest req;
            req.url = strip_trailing_slashes(options.endpoints.gemini_api) + "/v1beta/models?pageSize=1";
            req.headers = {{"x-goog-api-key", key}, {"User-Agent", "Velmora"}};
            req.connect_timeout_sec = timeout;
            req.read_timeout_sec = timeout;
            req.follow_redirects = false;
            platform::HttpResponse r = http.send(req);
            if (!r.ok()) return {false, redact("network: " + r.error_message, key)};
            if (r.status == 400 || r.status == 401 || r.status == 403)
                return {false, "HTTP " + std::to_string(r.status)};
            if (r.status < 200 || r.status >= 300)
                return {false, "HTTP " + std::to_string(r.status) + ": " +
                                   scrubbed_prefix(common::repair_utf8(r.body), 120, key)};
            json doc = json::parse(r.body, nullptr, false);
            if (doc.is_discarded()) return {false, "invalid JSON in the model list"};
            bool has_models =
                doc.is_object() && doc.contains("models") && doc["models"].is_array() && !doc["models"].empty();
            return has_models ? std::pair<bool, std::string>{true, "ok"}
                              : std::pair<bool, std::string>{false, "no models"};
        }

        std::string base = trim(options.base_url);
        if (base.empty()) {
            auto it = options.endpoints.default_base_urls.find(spec.id);
            base = it != options.endpoints.default_base_urls.end() ? it->second : spec.default_base_url;
        }
        base = strip_trailing_slashes(trim(base));
        if (spec.kind == "anthropic")
            return validate_listing(
                http, base + "/v1/models",
                {{"x-api-key", key}, {"anthropic-version", ANTHROPIC_VERSION}, {"User-Agent", "Velmora"}}, timeout,
                key);
        if (base.empty()) return {false, "base_url"};
        return validate_listing(http, base + "/models", {{"Authorization", "Bearer " + key}, {"User-Agent", "Velmora"}},
                                timeout, key);
    } catch (const std::exception& e) {
        return {false, scrubbed_prefix(e.what(), 160, trim(api_key))};
    }
}

}  // namespace velmora::ai
