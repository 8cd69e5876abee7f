#include "config/config.hpp"

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "ai/providers.hpp"
#include "platform/atomic_file.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "platform/secrets.hpp"
#include "config/config_detail.hpp"
#include "config/settings.hpp"

namespace velmora::config {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// A settings file is a few kilobytes; anything far larger is not ours.
constexpr std::uintmax_t MAX_CONFIG_BYTES = 1u << 20;
// Nesting deeper than this is no hand-edited settings file; refusing it keeps
// every later recursive walk (dump, comparisons) shallow.
constexpr int MAX_DEPTH = 64;
// A settings file has a few dozen members. An ordered object finds a member by
// a linear search, so a file of many thousand members (still under the byte
// limit) would take seconds to read and merge; such a file is not ours either.
constexpr std::size_t MAX_MEMBERS = 4096;

struct TooLarge {};  // nested too deep or too many members

std::optional<ordered_json> parse_object(std::string_view text) {
    try {
        std::size_t members = 0;
        ordered_json::parser_callback_t guard = [&members](int depth, ordered_json::parse_event_t event,
                                                           ordered_json&) {
            if ((event == ordered_json::parse_event_t::object_start ||
                 event == ordered_json::parse_event_t::array_start) &&
                depth > MAX_DEPTH)
                throw TooLarge{};
            if (event == ordered_json::parse_event_t::key && ++members > MAX_MEMBERS) throw TooLarge{};
            return true;
        };
        ordered_json doc = ordered_json::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/false);
        if (!doc.is_object()) return std::nullopt;  // also the "discarded" value of a parse error
        return doc;
    } catch (...) {
        common::log_caught("config parse_object");
        return std::nullopt;
    }
}

// Process-wide key state: the plain keys that could not be protected (kept for
// this session only) and stored references that could not be resolved at load
// (written back unchanged so a locked keyring does not lose them).
struct KeyState {
    std::mutex lock;
    struct SessionKey {
        std::string plain;    // the key as typed
        std::string written;  // what the file got in its place ("" or an older plain key)
    };
    std::map<std::string, SessionKey> session_keys;
    std::map<std::string, std::string> unresolved;
};
KeyState& key_state() {
    static KeyState s;
    return s;
}
std::atomic<KeyStorage> g_status{KeyStorage::NONE};
std::atomic<LoadIssue> g_load_issue{LoadIssue::NONE};

bool is_nonempty_string(const ordered_json& cfg, const char* key) {
    auto it = cfg.find(key);
    return it != cfg.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

std::string string_or_empty(const ordered_json& cfg, const char* key) {
    auto it = cfg.find(key);
    if (it == cfg.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// A known key whose value has another JSON type than its default gets the default.
bool same_kind(const ordered_json& value, const ordered_json& def) {
    if (def.is_string()) return value.is_string();
    if (def.is_boolean()) return value.is_boolean();
    if (def.is_number()) return value.is_number();
    if (def.is_object()) return value.is_object();
    if (def.is_array()) return value.is_array();
    return true;
}

void lay_over(ordered_json& base, const ordered_json& top) {
    for (auto it = top.begin(); it != top.end(); ++it) base[it.key()] = it.value();
}

void repair_types(ordered_json& cfg, const ordered_json& defaults) {
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        auto v = cfg.find(it.key());
        if (v != cfg.end() && !same_kind(*v, it.value())) {
            detail::note_wrong_type(it.key());
            *v = it.value();
        }
    }
}

// Session entries belong to one configuration file and one key name.
std::string slot(const fs::path& file, const char* name) { return file.string() + '\n' + name; }

// Turns stored API-key values into plain keys, in place.
// `from_file` is the file's own content (absent for a template or no file): a
// plain key there is a key in clear text on disk.
void reveal_keys(ordered_json& cfg, const fs::path& file, const std::optional<ordered_json>& from_file) {
    auto& st = key_state();
    bool any_session = false;
    bool any_key = false;
    bool any_locked = false;
    bool any_plain = false;
    for (const char* name : API_KEY_FIELDS) {
        auto it = cfg.find(name);
        if (it == cfg.end() || !it->is_string()) continue;
        std::string stored = it->get<std::string>();
        if (from_file) {
            auto f = from_file->find(name);
            if (f != from_file->end() && f->is_string() && !f->get_ref<const std::string&>().empty() &&
                !platform::is_protected_secret(f->get_ref<const std::string&>()))
                any_plain = true;
        }
        if (platform::is_protected_secret(stored)) {
            auto plain = platform::unprotect_secret(name, stored);
            std::lock_guard<std::mutex> g(st.lock);
            if (plain) {
                st.unresolved.erase(slot(file, name));
                *it = *plain;
            } else {
                st.unresolved[slot(file, name)] = stored;
                any_locked = true;
                *it = "";
            }
        }
        {
            // A key typed in this session that nothing could protect stands in
            // for what the file got in its place; a file edited since wins.
            std::lock_guard<std::mutex> g(st.lock);
            auto s = st.session_keys.find(slot(file, name));
            if (s != st.session_keys.end()) {
                if (stored == s->second.written) {
                    *it = s->second.plain;
                    any_session = true;
                } else {
                    st.session_keys.erase(s);
                }
            }
        }
        if (!it->get_ref<const std::string&>().empty()) any_key = true;
    }
    g_status = any_locked    ? KeyStorage::LOCKED
               : any_plain   ? KeyStorage::PLAIN_ON_DISK
               : any_session ? KeyStorage::SESSION_ONLY
               : any_key     ? KeyStorage::PROTECTED
                             : KeyStorage::NONE;
}

// The map as it goes to disk: API keys protected, or "" when they cannot be.
ordered_json with_protected_keys(const ordered_json& cfg, const std::optional<ordered_json>& on_disk,
                                 const fs::path& file) {
    ordered_json out = cfg;
    auto& st = key_state();
    bool any_session = false;
    bool any_key = false;
    bool any_locked = false;
    bool any_plain_kept = false;
    for (const char* name : API_KEY_FIELDS) {
        auto it = out.find(name);
        if (it == out.end() || !it->is_string()) continue;
        const std::string plain = it->get<std::string>();
        if (plain.empty()) {
            bool removed = false;
            {
                std::lock_guard<std::mutex> g(st.lock);
                auto u = st.unresolved.find(slot(file, name));
                if (u != st.unresolved.end()) {
                    *it = u->second;  // a reference we could not open: keep it, do not drop the user's key
                    any_locked = true;
                } else {
                    st.session_keys.erase(slot(file, name));
                    removed = true;
                }
            }
            // The user removed the key: forget what the keyring keeps for it
            // (outside our lock: this is a D-Bus call).
            if (removed && on_disk) {
                auto old = on_disk->find(name);
                if (old != on_disk->end() && old->is_string()) {
                    const std::string& ref = old->get_ref<const std::string&>();
                    if (common::starts_with(ref, platform::SECRET_MARKER_SERVICE)) {
                        std::string item = ref.substr(platform::SECRET_MARKER_SERVICE.size());
                        platform::clear_secret(item.empty() ? std::string(name) : item);
                    }
                }
            }
            continue;
        }
        any_key = true;
        if (platform::is_protected_secret(plain)) continue;  // already in stored form
        auto stored = platform::protect_secret(name, plain);
        std::lock_guard<std::mutex> g(st.lock);
        st.unresolved.erase(slot(file, name));
        if (stored) {
            st.session_keys.erase(slot(file, name));
            *it = *stored;
            continue;
        }
        // Nothing can protect the key. A plain key the user put in the file
        // stays there as it is (erasing it would lose it for good at the next
        // start); a newly typed one is kept in memory for this session only.
        std::optional<std::string> plain_on_disk;
        if (on_disk) {
            auto old = on_disk->find(name);
            if (old != on_disk->end() && old->is_string() && !old->get_ref<const std::string&>().empty() &&
                !platform::is_protected_secret(old->get_ref<const std::string&>()))
                plain_on_disk = old->get<std::string>();
        }
        if (plain_on_disk && *plain_on_disk == plain) {
            st.session_keys.erase(slot(file, name));
            any_plain_kept = true;
        } else {
            st.session_keys[slot(file, name)] = {plain, plain_on_disk.value_or(std::string())};
            any_session = true;
        }
        *it = plain_on_disk.value_or(std::string());
    }
    g_status = any_session      ? KeyStorage::SESSION_ONLY
               : any_locked     ? KeyStorage::LOCKED
               : any_plain_kept ? KeyStorage::PLAIN_ON_DISK
               : any_key        ? KeyStorage::PROTECTED
                                : KeyStorage::NONE;
    return out;
}

std::string render(const ordered_json& cfg) {
    // Invalid UTF-8 handed in by a caller is replaced, never thrown about.
    std::string text = cfg.dump(2, ' ', /*ensure_ascii=*/false, ordered_json::error_handler_t::replace);
    return platform::to_native_newlines(text);
}

void throw_fs(const std::string& what, const fs::path& p) {
    throw fs::filesystem_error(what, p, std::make_error_code(std::errc::io_error));
}

void write_file_atomic(const ConfigLocations& where, const ordered_json& cfg) {
    if (auto err = platform::atomic_write_file(where.config_file(), render(cfg), where.temp_file()))
        throw_fs("cannot save settings: " + *err, where.config_file());
}

// Copies a file's bytes, replacing `to`, flushed to disk like a save: the
// migrated settings must survive a power cut. (std::filesystem::copy_file
// cannot replace a file with libstdc++ on Windows, where every file looks
// "equivalent".)
bool copy_bytes(const fs::path& from, const fs::path& to) {
    auto data = platform::read_file(from);
    if (!data) return false;
    fs::path tmp = to;
    tmp += ".tmp";
    return !platform::atomic_write_file(to, *data, tmp).has_value();
}

// Copies the file with its modification time. Throws on a file-system error.
void copy_with_times(const fs::path& from, const fs::path& to) {
    if (!copy_bytes(from, to)) throw_fs("cannot copy", from);
    std::error_code ec;
    auto t = fs::last_write_time(from, ec);
    if (!ec) fs::last_write_time(to, t, ec);
}

bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

void migrate_from_install(const ConfigLocations& where) {
    const fs::path dest = where.config_file();
    if (path_exists(dest)) return;
    const fs::path src = where.install_dir / "config.json";
    if (!platform::is_file(src)) return;
    try {
        fs::create_directories(where.user_dir);
        copy_with_times(src, dest);
    } catch (const std::exception&) {
        common::log_caught("configuration migration from the install folder");
        return;
    }
    const fs::path hist_src = where.install_dir / "analysis_history.json";
    const fs::path hist_dest = where.user_dir / "analysis_history.json";
    if (platform::is_file(hist_src) && !path_exists(hist_dest)) {
        try {
            copy_with_times(hist_src, hist_dest);
        } catch (const std::exception&) {
            common::log_caught("history migration from the install folder");
        }
    }
}

// The keys in the map must never reach the log, whatever later message quotes them.
void keep_keys_out_of_log(const Config& config) {
    for (const char* name : {"ai_api_key", "gemini_api_key"})
        if (is_nonempty_string(config, name)) common::add_log_secret(config[name].get<std::string>());
}

}  // namespace

ConfigLocations default_locations() { return ConfigLocations{user_data_dir(), app_root(), process_env()}; }

Config default_config(const EnvLookup& env) {
    Settings defaults = default_settings(env);
    return to_config(defaults);
}

Config default_config() { return default_config(process_env()); }

std::optional<Config> detail::_read_json(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec || size > MAX_CONFIG_BYTES) return std::nullopt;
    auto data = platform::read_file(path);
    if (!data) return std::nullopt;
    return parse_object(*data);
}

void detail::_migrate(Config& config) {
    if (!is_nonempty_string(config, "ai_provider")) config["ai_provider"] = "gemini";
    const std::string provider = string_or_empty(config, "ai_provider");
    // The older Gemini key field stands in for ai_api_key only while the
    // provider is Gemini: a key goes to its own provider, never to another.
    const bool gemini = ai::get_provider(provider).id == "gemini";
    if (is_nonempty_string(config, "gemini_api_key")) {
        if (gemini && !is_nonempty_string(config, "ai_api_key"))
            config["ai_api_key"] = config["gemini_api_key"];
        else if (!gemini && string_or_empty(config, "ai_api_key") == string_or_empty(config, "gemini_api_key"))
            config["ai_api_key"] = "";  // Gemini's key, copied over by an earlier version
    }
    auto model_it = config.find("ai_model");
    const std::string raw = model_it != config.end() && model_it->is_string() ? model_it->get<std::string>() : "";
    const std::string model = common::trim(raw);
    if (model.empty()) {
        config["ai_model"] = ai::get_provider(provider).default_model;
    } else if (ai::is_retired_model(provider, model)) {
        config["ai_model"] = ai::migrate_model(provider, model);
    }
}

Config load_config(const ConfigLocations& where) {
    migrate_from_install(where);
    const Config defaults = default_config(where.env ? where.env : process_env());
    Config cfg = defaults;
    const fs::path file = where.config_file();
    bool existed = path_exists(file);
    std::optional<Config> file_doc;  // the user's file as read, for the key status
    bool seeded = false;             // saved from the template: keys already revealed and stored
    g_load_issue = LoadIssue::NONE;
    if (existed) {
        file_doc = detail::_read_json(file);
        if (file_doc && !file_doc->empty()) lay_over(cfg, *file_doc);
        if (!file_doc) {
            // Kept aside now, so that what the user is told is already true.
            platform::copy_file_aside(file, where.bad_copy());
            g_load_issue = LoadIssue::UNREADABLE;
            common::log_warn("config.json could not be read; defaults in use; kept as {}", where.bad_copy().string());
        }
    } else {
        const fs::path templ = where.install_dir / "config.example.json";
        if (platform::is_file(templ)) {
            try {
                fs::create_directories(where.user_dir);
                auto doc = detail::_read_json(templ);
                if (doc && !doc->empty()) {
                    lay_over(cfg, *doc);
                    repair_types(cfg, defaults);
                    reveal_keys(cfg, where.config_file(), std::nullopt);
                    save_config(cfg, where);
                    existed = true;
                    seeded = true;
                } else {
                    if (!copy_bytes(templ, file)) throw_fs("cannot copy", templ);
                    existed = path_exists(file);
                    if (existed) {
                        file_doc = detail::_read_json(file);
                        if (file_doc && !file_doc->empty()) lay_over(cfg, *file_doc);
                    }
                }
            } catch (const std::exception&) {
                // seeding is best effort: keep whatever has been merged
                common::log_caught("configuration seeding from the template");
            }
        }
    }
    repair_types(cfg, defaults);
    // After seeding, the save has just set how the keys are kept; revealing
    // the (already plain) keys again would misreport a session-only key.
    if (!seeded) reveal_keys(cfg, where.config_file(), file_doc);
    const std::string remembered = common::trim(string_or_empty(cfg, "ai_model"));
    detail::_migrate(cfg);
    if (existed && !remembered.empty() && remembered != common::trim(string_or_empty(cfg, "ai_model"))) {
        try {
            save_config(cfg, where);
        } catch (const std::exception&) {
            common::log_caught("configuration save after a model migration");
        }
    }
    keep_keys_out_of_log(cfg);
    return cfg;
}

Config load_config() { return load_config(default_locations()); }

void save_config(Config& config, const ConfigLocations& where) {
    if (!config.is_object()) throw std::invalid_argument("configuration is not a JSON object");
    keep_keys_out_of_log(config);
    fs::create_directories(where.user_dir);
    if (string_or_empty(config, "ai_provider") == "gemini" && is_nonempty_string(config, "ai_api_key"))
        config["gemini_api_key"] = config["ai_api_key"];

    const fs::path file = where.config_file();
    std::optional<Config> on_disk;
    if (path_exists(file)) {
        on_disk = detail::_read_json(file);
        if (!on_disk) {
            // Keep a hand-edited file that we could not read, instead of silently replacing it.
            platform::copy_file_aside(file, where.bad_copy());
        }
    }
    write_file_atomic(where, with_protected_keys(config, on_disk, file));
}

void save_config(Config& config) { save_config(config, default_locations()); }

KeyStorage key_storage_status() { return g_status.load(); }

LoadIssue last_load_issue() { return g_load_issue.load(); }

const char* to_string(KeyStorage status) {
    switch (status) {
        case KeyStorage::NONE:
            return "none";
        case KeyStorage::PROTECTED:
            return "protected";
        case KeyStorage::SESSION_ONLY:
            return "session_only";
        case KeyStorage::LOCKED:
            return "locked";
        case KeyStorage::PLAIN_ON_DISK:
            return "plain_on_disk";
    }
    return "none";
}

}  // namespace velmora::config
