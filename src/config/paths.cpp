#include "config/paths.hpp"

#include <system_error>
#include <vector>

#include "platform/environment.hpp"
#include "platform/executable_path.hpp"
#include "platform/os.hpp"
#include "platform/os_choices.hpp"
#include "platform/atomic_file.hpp"

namespace velmora::config {
namespace fs = std::filesystem;

namespace {

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

fs::path from_utf8(const std::string& s) { return platform::path_from_utf8(s); }

fs::path home_dir(const EnvLookup& env) {
    if (platform::os_choices().windows_user_folders) {
        if (auto v = env("USERPROFILE")) return from_utf8(*v);
        auto drive = env("HOMEDRIVE");
        auto path = env("HOMEPATH");
        if (drive && path) return from_utf8(*drive + *path);
        return fs::path(".");
    }
    if (auto v = env("HOME")) return from_utf8(*v);
    if (auto home = platform::account_home_dir()) return *home;
    return fs::path(".");
}

fs::path first_existing_file(const std::vector<fs::path>& candidates, const fs::path& fallback) {
    for (const auto& c : candidates)
        if (platform::is_file(c)) return c;
    return fallback;
}

}  // namespace

const EnvLookup& process_env() {
    static const EnvLookup env = [](std::string_view name) { return platform::get_env(name); };
    return env;
}

fs::path app_root() {
    fs::path dir = platform::executable_dir();
    if (!dir.empty()) return dir;
    std::error_code ec;
    return fs::current_path(ec);
}

fs::path assets_dir(const fs::path& root) {
    for (const auto& c : {root / "assets", root / "_internal" / "assets"})
        if (is_dir(c)) return c;
    return root;
}

fs::path logo_path(const fs::path& root) {
    fs::path assets = assets_dir(root);
    return first_existing_file({assets / "logo.webp", root / "logo.webp", assets / "logo.png"}, assets / "logo.webp");
}

fs::path logo_white_path(const fs::path& root) {
    fs::path assets = assets_dir(root);
    return first_existing_file(
        {assets / "logo_branco.webp", root / "logo_branco.webp", assets / "logo_branco.png", logo_path(root)},
        assets / "logo_branco.webp");
}

fs::path logo_ico_path(const fs::path& root) {
    fs::path assets = assets_dir(root);
    return first_existing_file({assets / "logo.ico", root / "logo.ico"}, assets / "logo.ico");
}

fs::path assets_dir() { return assets_dir(app_root()); }
fs::path logo_path() { return logo_path(app_root()); }
fs::path logo_white_path() { return logo_white_path(app_root()); }
fs::path logo_ico_path() { return logo_ico_path(app_root()); }
fs::path vendor_dir() { return app_root() / "vendor"; }
fs::path lhm_dir() { return vendor_dir() / "lhm"; }
fs::path presentmon_dir() { return vendor_dir() / "presentmon"; }

fs::path user_data_dir(const EnvLookup& env, bool windows_rules) {
    auto get = [&](std::string_view name) -> std::optional<std::string> {
        auto v = env(name);
        if (v && v->empty()) return std::nullopt;
        return v;
    };
    if (windows_rules) {
        if (auto v = get("APPDATA")) return from_utf8(*v) / "Velmora";
        if (auto v = get("LOCALAPPDATA")) return from_utf8(*v) / "Velmora";
    }
    if (auto v = get("XDG_CONFIG_HOME")) return from_utf8(*v) / "velmora";
    return home_dir(get) / ".config" / "velmora";
}

fs::path user_data_dir() { return user_data_dir(process_env(), platform::os_choices().windows_user_folders); }

fs::path config_path() { return user_data_dir() / "config.json"; }
fs::path install_config_path() { return app_root() / "config.json"; }
fs::path history_path() { return config_path().parent_path() / "analysis_history.json"; }

}  // namespace velmora::config
