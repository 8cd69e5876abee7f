#pragma once
// The fixed catalogue of AI services: ids stored in the configuration, labels
// shown in the settings, wire protocol, default endpoint and models, and the
// table of retired model ids with their replacements.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::ai {

struct ProviderSpec {
    std::string id;                // stored as the configuration value ai_provider
    std::string label;             // shown in the provider list; unique
    std::string kind;              // "gemini", "anthropic" or "openai"
    std::string default_base_url;  // empty for Gemini (own endpoint) and the custom provider
    std::string default_model;
    std::vector<std::string> models;  // offered in the settings, in this order
    std::string env_key;              // environment variable read for the key
    std::string key_hint;             // where to get a key (address, bare host or a sentence)
};

// The catalogue in its significant order (settings list, provider_ids,
// provider_labels), keyed by id. A constant view over data built on first use,
// so it is safe to read from any static initialiser.
struct ProviderCatalogue {
    const std::vector<ProviderSpec>& all() const;
    // The entry of exactly this id, or nullptr.
    const ProviderSpec* find(std::string_view id) const;
    std::size_t size() const { return all().size(); }
    auto begin() const { return all().begin(); }
    auto end() const { return all().end(); }
};
inline constexpr ProviderCatalogue PROVIDERS{};

// Retired model id -> replacement, per provider id.
using ModelTable = std::map<std::string, std::string, std::less<>>;
struct ModelMigrateTable {
    const std::map<std::string, ModelTable, std::less<>>& all() const;
    // The table of this provider id, or nullptr when the catalogue lacks the id.
    const ModelTable* find(std::string_view provider_id) const;
};
inline constexpr ModelMigrateTable MODEL_MIGRATE{};

std::vector<std::string> provider_ids();
std::vector<std::string> provider_labels();
// The entry of that id; an unknown or absent id gives the "gemini" entry.
const ProviderSpec& get_provider(std::optional<std::string_view> provider_id);
// One lookup in the provider's table of retired models (the model trimmed);
// an empty model gives the provider's default model; anything else comes back trimmed.
std::string migrate_model(std::optional<std::string_view> provider_id, std::optional<std::string_view> model);
// True when the provider's table lists the model (trimmed) as retired.
bool is_retired_model(std::string_view provider_id, std::string_view model);
// The id of the first provider whose label matches exactly, else "gemini".
std::string id_from_label(std::string_view label);
// The label of get_provider(provider_id).
std::string label_from_id(std::optional<std::string_view> provider_id);

// The catalogue's providers, one member per id, in the catalogue's order.
enum class ProviderId { GEMINI, CLAUDE, GROK, DEEPSEEK, KIMI, OPENAI, MISTRAL, OPENROUTER, CUSTOM };
// The catalogue id ("gemini", "claude", ...).
const char* to_string(ProviderId id);
// The member of exactly this id (surrounding white space ignored), or absent.
std::optional<ProviderId> provider_from_id(std::string_view id);

// What an AI client is made from: the provider and its model, key and address.
struct AiSettings {
    ProviderId provider = ProviderId::GEMINI;
    std::string model;           // model id; empty: the provider's default
    std::string api_key;         // the chosen provider's key, plain (never logged)
    std::string base_url;        // OpenAI-compatible address; empty: the provider's default
    std::string gemini_api_key;  // older key field: Gemini's key, a fallback for api_key
};

}  // namespace velmora::ai
