#include "telemetry/rtss_launch.hpp"

#include <mutex>
#include <system_error>

#include "common/text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/environment.hpp"
#include "platform/child_process.hpp"
#include "platform/shell_open.hpp"
#include "platform/os.hpp"
#include "platform/os_choices.hpp"
#include "common/log.hpp"

namespace velmora::telemetry {
namespace {

// Windows-style join: the folders come from Windows settings.
std::filesystem::path join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    char last = folder.back();
    if (last == '\\' || last == '/') return folder + name;
    return folder + "\\" + name;
}

struct SearchCache {
    std::mutex lock;
    bool searched = false;
    std::optional<std::filesystem::path> found;
};

SearchCache& cache() {
    static SearchCache c;
    return c;
}

}  // namespace

const RtssRegistryKey RTSS_REGISTRY_KEYS[3] = {
    {platform::RegistryHive::LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\Unwinder\\RTSS"},
    {platform::RegistryHive::LOCAL_MACHINE, "SOFTWARE\\Unwinder\\RTSS"},
    {platform::RegistryHive::CURRENT_USER, "SOFTWARE\\Unwinder\\RTSS"},
};
const char* const RTSS_REGISTRY_VALUES[3] = {"InstallPath", "InstallDir", "Path"};

std::vector<std::filesystem::path> rtss_program_files_candidates(
    const std::function<std::optional<std::string>(const std::string&)>& getenv) {
    std::vector<std::string> folders;
    for (const char* var : {"ProgramFiles(x86)", "ProgramFiles", "PROGRAMFILES(X86)", "PROGRAMFILES"}) {
        auto v = getenv ? getenv(var) : std::nullopt;
        if (v && !v->empty()) folders.push_back(*v);
    }
    for (const char* fixed : {"C:\\Program Files (x86)", "C:\\Program Files"}) {
        bool listed = false;
        for (const auto& f : folders) listed = listed || f == fixed;
        if (!listed) folders.push_back(fixed);
    }
    std::vector<std::filesystem::path> candidates;
    for (const auto& f : folders)
        candidates.push_back(join(join(f, "RivaTuner Statistics Server").string(), "RTSS.exe"));
    return candidates;
}

std::vector<std::filesystem::path> rtss_registry_value_candidates(const std::string& value) {
    return {join(value, "RTSS.exe"), std::filesystem::path(value)};
}

bool names_rtss_exe(const std::filesystem::path& path) {
    std::string s = path.string();
    auto cut = s.find_last_of("\\/");
    std::string name = cut == std::string::npos ? s : s.substr(cut + 1);
    return common::lower(name) == "rtss.exe";
}

std::optional<std::filesystem::path> locate_rtss_exe(const RtssLocatorOps& ops) {
    auto is_file = [&](const std::filesystem::path& p) {
        try {
            return ops.is_file && ops.is_file(p);
        } catch (...) {
            common::log_caught("rtss_launch locate_rtss_exe");
            return false;
        }
    };
    for (const auto& candidate : rtss_program_files_candidates(ops.getenv))
        if (is_file(candidate)) return candidate;
    if (!ops.registry) return std::nullopt;
    for (const auto& key : RTSS_REGISTRY_KEYS) {
        for (const char* value_name : RTSS_REGISTRY_VALUES) {
            std::optional<std::string> value;
            try {
                value = ops.registry(key.hive, key.key, value_name);
            } catch (...) {
                common::log_caught("rtss_launch locate_rtss_exe");
                value.reset();
            }
            if (!value || value->empty()) continue;
            for (const auto& candidate : rtss_registry_value_candidates(*value))
                if (is_file(candidate) && names_rtss_exe(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

bool tasklist_shows_rtss(std::string_view output) { return common::contains(common::lower(output), "rtss.exe"); }

RtssLocatorOps system_rtss_locator_ops() {
    RtssLocatorOps ops;
    if (!platform::os_choices().frames_from_rtss) {
        // RTSS is a Windows program: nothing here can be it.
        ops.is_file = [](const std::filesystem::path&) { return false; };
        return ops;
    }
    ops.getenv = [](const std::string& name) { return platform::get_env(name); };
    ops.registry = platform::read_registry_string;
    ops.is_file = [](const std::filesystem::path& p) { return platform::is_file(p); };
    return ops;
}

std::optional<std::filesystem::path> find_rtss_exe(bool refresh) {
    auto& c = cache();
    {
        std::lock_guard<std::mutex> g(c.lock);
        if (c.searched && !refresh) return c.found;
    }
    std::optional<std::filesystem::path> found;
    try {
        found = locate_rtss_exe(system_rtss_locator_ops());
    } catch (...) {
        common::log_caught("rtss_launch find_rtss_exe");
        found.reset();
    }
    std::lock_guard<std::mutex> g(c.lock);
    c.found = found;
    c.searched = true;
    return found;
}

bool is_rtss_installed() { return find_rtss_exe().has_value(); }

bool is_rtss_process_running() {
    if (!platform::os_choices().fixed_program_folders) return false;
    platform::ProcessOptions options;
    options.timeout_sec = 5.0;
    options.max_output_bytes = 64 * 1024;
    auto result = platform::run_process({"tasklist", "/FI", "IMAGENAME eq RTSS.exe", "/NH"}, options);
    if (!result.started || result.timed_out) return false;
    return tasklist_shows_rtss(result.out);
}

bool launch_rtss() {
    try {
        auto exe = find_rtss_exe(true);
        if (!exe) return false;
        if (is_rtss_process_running()) return true;
        if (platform::spawn_detached({exe->string()}, exe->parent_path())) return true;
        return platform::shell_run(*exe, exe->parent_path());
    } catch (...) {
        common::log_caught("rtss_launch launch_rtss");
        return false;
    }
}

std::string ensure_rtss_running() {
    if (is_rtss_process_running()) return "running";
    if (!find_rtss_exe()) return "missing";
    return launch_rtss() ? "started" : "failed";
}

void open_rtss_download_page() { platform::shell_open(RTSS_DOWNLOAD_URL); }

}  // namespace velmora::telemetry
