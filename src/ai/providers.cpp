#include "ai/providers.hpp"

#include "common/text.hpp"

namespace velmora::ai {
namespace {

const std::vector<ProviderSpec>& catalogue() {
    static const std::vector<ProviderSpec> specs = {
        {"gemini",
         "Google Gemini",
         "gemini",
         "",
         "gemini-3.6-flash",
         {"gemini-3.6-flash", "gemini-3.7-flash", "gemini-3.5-flash", "gemini-3.5-flash-lite", "gemini-3.1-flash-lite",
          "gemini-flash-latest"},
         "GEMINI_API_KEY",
         "https://aistudio.google.com/app/apikey"},
        {"claude",
         "Anthropic Claude",
         "anthropic",
         "https://api.anthropic.com",
         "claude-sonnet-5",
         {"claude-sonnet-5", "claude-haiku-4-5-20251001", "claude-opus-5", "claude-sonnet-4-6"},
         "ANTHROPIC_API_KEY",
         "console.anthropic.com"},
        {"grok",
         "xAI Grok",
         "openai",
         "https://api.x.ai/v1",
         "grok-4.3",
         {"grok-4.6", "grok-4.5", "grok-4.3"},
         "XAI_API_KEY",
         "console.x.ai"},
        {"deepseek",
         "DeepSeek",
         "openai",
         "https://api.deepseek.com",
         "deepseek-v4-flash",
         {"deepseek-v4-flash", "deepseek-v4-pro"},
         "DEEPSEEK_API_KEY",
         "platform.deepseek.com"},
        {"kimi",
         "Kimi (Moonshot)",
         "openai",
         "https://api.moonshot.ai/v1",
         "kimi-k3",
         {"kimi-k3", "kimi-k2.6", "kimi-k2.7-code"},
         "MOONSHOT_API_KEY",
         "platform.moonshot.ai"},
        {"openai",
         "OpenAI (ChatGPT)",
         "openai",
         "https://api.openai.com/v1",
         "gpt-5.6-luna",
         {"gpt-5.6-luna", "gpt-5.6-terra", "gpt-5.6-sol"},
         "OPENAI_API_KEY",
         "platform.openai.com"},
        {"mistral",
         "Mistral",
         "openai",
         "https://api.mistral.ai/v1",
         "mistral-small-latest",
         {"mistral-small-latest", "mistral-medium-latest", "mistral-large-latest"},
         "MISTRAL_API_KEY",
         "console.mistral.ai"},
        {"openrouter",
         "OpenRouter",
         "openai",
         "https://openrouter.ai/api/v1",
         "openrouter/auto",
         {"openrouter/auto", "anthropic/claude-sonnet-5", "google/gemini-3.6-flash", "x-ai/grok-4.6",
          "deepseek/deepseek-v4-flash"},
         "OPENROUTER_API_KEY",
         "openrouter.ai"},
        {"custom",
         "OpenAI Compatible / Cursor gateway",
         "openai",
         "",
         "gpt-5.6-luna",
         {"gpt-5.6-luna", "claude-sonnet-5", "custom-model"},
         "OPENAI_API_KEY",
         "Base URL + API key (Cursor proxy / LiteLLM / etc.)"},
    };
    return specs;
}

const std::map<std::string, ModelTable, std::less<>>& migrations() {
    static const std::map<std::string, ModelTable, std::less<>> table = {
        {"gemini",
         {{"gemini-2.0-flash", "gemini-3.6-flash"},
          {"gemini-2.0-flash-001", "gemini-3.6-flash"},
          {"gemini-2.0-flash-lite", "gemini-3.5-flash-lite"},
          {"gemini-2.0-flash-lite-001", "gemini-3.5-flash-lite"},
          {"gemini-2.5-flash", "gemini-3.6-flash"},
          {"gemini-2.5-flash-lite", "gemini-3.5-flash-lite"},
          {"gemini-1.5-flash", "gemini-3.6-flash"},
          {"gemini-1.5-flash-001", "gemini-3.6-flash"},
          {"gemini-1.5-flash-002", "gemini-3.6-flash"},
          {"gemini-1.5-pro", "gemini-3.5-flash"},
          {"gemini-1.5-pro-001", "gemini-3.5-flash"},
          {"gemini-1.5-pro-002", "gemini-3.5-flash"}}},
        {"claude",
         {{"claude-sonnet-4-20250514", "claude-sonnet-5"},
          {"claude-sonnet-4", "claude-sonnet-5"},
          {"claude-sonnet-4-0", "claude-sonnet-5"},
          {"claude-sonnet-4-5", "claude-sonnet-5"},
          {"claude-sonnet-4-5-20250929", "claude-sonnet-5"},
          {"claude-3-5-sonnet-20241022", "claude-sonnet-5"},
          {"claude-3-5-haiku-20241022", "claude-haiku-4-5-20251001"},
          {"claude-3-opus-20240229", "claude-opus-5"},
          {"claude-opus-4-20250514", "claude-opus-5"}}},
        {"grok",
         {{"grok-3-mini", "grok-4.3"},
          {"grok-3", "grok-4.3"},
          {"grok-3-beta", "grok-4.3"},
          {"grok-3-fast", "grok-4.3"},
          {"grok-2-latest", "grok-4.3"},
          {"grok-2", "grok-4.3"},
          {"grok-4", "grok-4.6"},
          {"grok-4-0709", "grok-4.3"}}},
        {"deepseek", {{"deepseek-chat", "deepseek-v4-flash"}, {"deepseek-reasoner", "deepseek-v4-flash"}}},
        {"kimi",
         {{"moonshot-v1-auto", "kimi-k3"},
          {"moonshot-v1-8k", "kimi-k3"},
          {"moonshot-v1-32k", "kimi-k3"},
          {"moonshot-v1-128k", "kimi-k3"},
          {"kimi-k2.5", "kimi-k3"},
          {"kimi-latest", "kimi-k3"}}},
        {"openai",
         {{"gpt-4o-mini", "gpt-5.6-luna"},
          {"gpt-4o", "gpt-5.6-sol"},
          {"gpt-4.1-mini", "gpt-5.6-luna"},
          {"gpt-4.1", "gpt-5.6-terra"},
          {"gpt-4.1-nano", "gpt-5.6-luna"},
          {"o4-mini", "gpt-5.6-terra"},
          {"gpt-5-mini", "gpt-5.6-terra"},
          {"gpt-5-nano", "gpt-5.6-luna"},
          {"gpt-5", "gpt-5.6-sol"}}},
        {"openrouter",
         {{"anthropic/claude-sonnet-4", "anthropic/claude-sonnet-5"},
          {"anthropic/claude-3.5-sonnet", "anthropic/claude-sonnet-5"},
          {"google/gemini-2.0-flash-001", "google/gemini-3.6-flash"},
          {"google/gemini-2.0-flash", "google/gemini-3.6-flash"},
          {"google/gemini-2.5-flash", "google/gemini-3.5-flash"},
          {"x-ai/grok-3-mini", "x-ai/grok-4.6"},
          {"x-ai/grok-3", "x-ai/grok-4.3"},
          {"deepseek/deepseek-chat", "deepseek/deepseek-v4-flash"}}},
        {"custom", {{"gpt-4o-mini", "gpt-5.6-luna"}, {"claude-sonnet", "claude-sonnet-5"}}},
    };
    return table;
}

}  // namespace

const std::vector<ProviderSpec>& ProviderCatalogue::all() const { return catalogue(); }

const ProviderSpec* ProviderCatalogue::find(std::string_view id) const {
    for (const auto& p : catalogue())
        if (p.id == id) return &p;
    return nullptr;
}

const std::map<std::string, ModelTable, std::less<>>& ModelMigrateTable::all() const { return migrations(); }

const ModelTable* ModelMigrateTable::find(std::string_view provider_id) const {
    const auto& table = migrations();
    auto it = table.find(provider_id);
    return it == table.end() ? nullptr : &it->second;
}

std::vector<std::string> provider_ids() {
    std::vector<std::string> out;
    for (const auto& p : catalogue()) out.push_back(p.id);
    return out;
}

std::vector<std::string> provider_labels() {
    std::vector<std::string> out;
    for (const auto& p : catalogue()) out.push_back(p.label);
    return out;
}

const ProviderSpec& get_provider(std::optional<std::string_view> provider_id) {
    if (provider_id) {
        if (const ProviderSpec* p = PROVIDERS.find(*provider_id)) return *p;
    }
    return catalogue().front();
}

bool is_retired_model(std::string_view provider_id, std::string_view model) {
    const ModelTable* table = MODEL_MIGRATE.find(provider_id);
    return table && table->find(common::trim(model)) != table->end();
}

std::string migrate_model(std::optional<std::string_view> provider_id, std::optional<std::string_view> model) {
    std::string m = common::trim(model.value_or(""));
    if (provider_id) {
        if (const ModelTable* table = MODEL_MIGRATE.find(*provider_id)) {
            auto hit = table->find(m);
            if (hit != table->end()) return hit->second;
        }
    }
    if (m.empty()) return get_provider(provider_id).default_model;
    return m;
}

std::string id_from_label(std::string_view label) {
    for (const auto& p : catalogue())
        if (p.label == label) return p.id;
    return "gemini";
}

std::string label_from_id(std::optional<std::string_view> provider_id) { return get_provider(provider_id).label; }

namespace {
constexpr const char* PROVIDER_ID_TEXT[] = {"gemini", "claude",  "grok",       "deepseek", "kimi",
                                            "openai", "mistral", "openrouter", "custom"};
}  // namespace

const char* to_string(ProviderId id) { return PROVIDER_ID_TEXT[static_cast<std::size_t>(id)]; }

std::optional<ProviderId> provider_from_id(std::string_view id) {
    const std::string wanted = common::trim(id);
    for (std::size_t i = 0; i < std::size(PROVIDER_ID_TEXT); ++i)
        if (wanted == PROVIDER_ID_TEXT[i]) return static_cast<ProviderId>(i);
    return std::nullopt;
}

}  // namespace velmora::ai
