#include "ai/providers.hpp"

#include <gtest/gtest.h>

#include <set>

namespace velmora::ai {
namespace {

TEST(Providers, CatalogueOrderAndLabels) {
    EXPECT_EQ(provider_ids(), (std::vector<std::string>{"gemini", "claude", "grok", "deepseek", "kimi", "openai",
                                                        "mistral", "openrouter", "custom"}));
    auto labels = provider_labels();
    ASSERT_EQ(labels.size(), 9u);
    EXPECT_EQ(labels.front(), "Google Gemini");
    EXPECT_EQ(labels.back(), "OpenAI Compatible / Cursor gateway");
    EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size()) << "labels are unique";
}

TEST(Providers, EachProviderInOrder) {
    struct Row {
        const char* id;
        const char* label;
        const char* kind;
        const char* default_model;
        std::size_t model_count;
        const char* env_key;
    };
    const Row rows[] = {
        {"gemini", "Google Gemini", "gemini", "gemini-3.6-flash", 6, "GEMINI_API_KEY"},
        {"claude", "Anthropic Claude", "anthropic", "claude-sonnet-5", 4, "ANTHROPIC_API_KEY"},
        {"grok", "xAI Grok", "openai", "grok-4.3", 3, "XAI_API_KEY"},
        {"deepseek", "DeepSeek", "openai", "deepseek-v4-flash", 2, "DEEPSEEK_API_KEY"},
        {"kimi", "Kimi (Moonshot)", "openai", "kimi-k3", 3, "MOONSHOT_API_KEY"},
        {"openai", "OpenAI (ChatGPT)", "openai", "gpt-5.6-luna", 3, "OPENAI_API_KEY"},
        {"mistral", "Mistral", "openai", "mistral-small-latest", 3, "MISTRAL_API_KEY"},
        {"openrouter", "OpenRouter", "openai", "openrouter/auto", 5, "OPENROUTER_API_KEY"},
        {"custom", "OpenAI Compatible / Cursor gateway", "openai", "gpt-5.6-luna", 3, "OPENAI_API_KEY"},
    };
    ASSERT_EQ(PROVIDERS.size(), std::size(rows));
    std::size_t i = 0;
    for (const ProviderSpec& p : PROVIDERS) {
        const Row& r = rows[i++];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(p.id, r.id);
        EXPECT_EQ(p.label, r.label);
        EXPECT_EQ(p.kind, r.kind);
        EXPECT_EQ(p.default_model, r.default_model);
        EXPECT_EQ(p.models.size(), r.model_count);
        EXPECT_EQ(p.env_key, r.env_key);
        EXPECT_EQ(id_from_label(p.label), p.id);
    }
    // The paths the clients append to are fixed; the hosts are the providers' own.
    for (const char* id : {"grok", "kimi", "openai", "mistral"})
        EXPECT_TRUE(get_provider(id).default_base_url.size() > 3 &&
                    get_provider(id).default_base_url.substr(get_provider(id).default_base_url.size() - 3) == "/v1")
            << id;
}

TEST(Providers, SpecsFollowTheWireRules) {
    for (const ProviderSpec& p : PROVIDERS) {
        SCOPED_TRACE(p.id);
        ASSERT_FALSE(p.models.empty());
        EXPECT_NE(std::find(p.models.begin(), p.models.end(), p.default_model), p.models.end());
        if (p.id == "gemini" || p.id == "custom") {
            EXPECT_TRUE(p.default_base_url.empty());
        } else {
            EXPECT_EQ(p.default_base_url.rfind("https://", 0), 0u);
            EXPECT_NE(p.default_base_url.back(), '/');
        }
    }
    EXPECT_EQ(get_provider("grok").default_model, get_provider("grok").models.back());
    EXPECT_EQ(get_provider("claude").kind, "anthropic");
    EXPECT_EQ(get_provider("claude").default_base_url, "https://api.anthropic.com");
    EXPECT_EQ(get_provider("openrouter").default_base_url, "https://openrouter.ai/api/v1");
    EXPECT_EQ(get_provider("deepseek").default_base_url, "https://api.deepseek.com");
    EXPECT_EQ(get_provider("openai").env_key, get_provider("custom").env_key);
    EXPECT_EQ(get_provider("custom").key_hint, "Base URL + API key (Cursor proxy / LiteLLM / etc.)");
    EXPECT_EQ(get_provider("gemini").key_hint.rfind("https://", 0), 0u);
}

TEST(Providers, UnknownIdGivesGemini) {
    EXPECT_EQ(get_provider("nope").id, "gemini");
    EXPECT_EQ(get_provider(std::nullopt).id, "gemini");
    EXPECT_EQ(get_provider("").id, "gemini");
    EXPECT_EQ(label_from_id("nope"), "Google Gemini");
    EXPECT_EQ(label_from_id("kimi"), "Kimi (Moonshot)");
    EXPECT_EQ(PROVIDERS.find("nope"), nullptr);
}

TEST(Providers, MigrateModel) {
    struct Case {
        std::optional<std::string> provider;
        std::optional<std::string> model;
        std::string expected;
    };
    const Case cases[] = {
        {"claude", "  claude-3-opus-20240229 ", "claude-opus-5"},
        {"openai", "", "gpt-5.6-luna"},
        {"openai", std::nullopt, "gpt-5.6-luna"},
        {"nope", "", "gemini-3.6-flash"},
        {std::nullopt, std::nullopt, "gemini-3.6-flash"},
        {"custom", "gpt-4o", "gpt-4o"},  // only the two listed custom models migrate
        {"custom", "gpt-4o-mini", "gpt-5.6-luna"},
        {"gemini", "gemini-1.5-pro", "gemini-3.5-flash"},
        {"grok", "grok-4", "grok-4.6"},
        {"grok", "  my-model  ", "my-model"},                            // unlisted: trimmed, unchanged
        {"openai", "claude-3-opus-20240229", "claude-3-opus-20240229"},  // listed only for another provider
        {"nope", "gpt-4o", "gpt-4o"},                                    // unknown provider: empty table
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider.value_or("<none>") + " / " + c.model.value_or("<none>"));
        std::optional<std::string_view> p, m;
        if (c.provider) p = *c.provider;
        if (c.model) m = *c.model;
        EXPECT_EQ(migrate_model(p, m), c.expected);
    }
}

TEST(Providers, MigrationIsASingleLookup) {
    // Every replacement is a current model: looking it up again changes nothing.
    for (const auto& [provider, table] : MODEL_MIGRATE.all()) {
        ASSERT_NE(PROVIDERS.find(provider), nullptr) << provider;
        for (const auto& [old_id, replacement] : table) {
            EXPECT_EQ(migrate_model(provider, old_id), replacement);
            EXPECT_EQ(migrate_model(provider, replacement), replacement) << provider << " " << replacement;
        }
    }
}

TEST(Providers, IdFromLabelIsExact) {
    EXPECT_EQ(id_from_label("DeepSeek"), "deepseek");
    EXPECT_EQ(id_from_label("OpenAI Compatible / Cursor gateway"), "custom");
    EXPECT_EQ(id_from_label("deepseek"), "gemini");
    EXPECT_EQ(id_from_label("DeepSeek "), "gemini");
    EXPECT_EQ(id_from_label(""), "gemini");
}

}  // namespace
}  // namespace velmora::ai

// The enum is the catalogue's id list in another form: one member per id, same order.
TEST(Providers, ProviderIdsMatchTheCatalogue) {
    const auto ids = velmora::ai::provider_ids();
    ASSERT_EQ(ids.size(), 9u);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto id = velmora::ai::provider_from_id(ids[i]);
        ASSERT_TRUE(id.has_value()) << ids[i];
        EXPECT_EQ(static_cast<std::size_t>(*id), i);
        EXPECT_EQ(velmora::ai::to_string(*id), ids[i]);
    }
    EXPECT_EQ(velmora::ai::provider_from_id(" claude "), velmora::ai::ProviderId::CLAUDE);
    EXPECT_FALSE(velmora::ai::provider_from_id("Claude").has_value());
    EXPECT_FALSE(velmora::ai::provider_from_id("").has_value());
}
