#include "telemetry/frame_probe_install.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/environment.hpp"
#include "platform/shared_objects.hpp"

namespace velmora::telemetry {
namespace {

std::optional<std::filesystem::path> absolute_dir(const std::optional<std::string>& value) {
    if (!value || value->empty()) return std::nullopt;
    std::filesystem::path p(*value);
    if (!p.is_absolute()) return std::nullopt;  // the loader ignores relative ones too
    return p;
}

std::filesystem::path manifest_under(const std::filesystem::path& data_dir) {
    return data_dir / "vulkan" / "implicit_layer.d" / PROBE_MANIFEST_FILE;
}

// The library folder of the installed tree, relative to its prefix.
#ifndef VELMORA_INSTALL_LIBDIR
#define VELMORA_INSTALL_LIBDIR "lib"
#endif

}  // namespace

std::optional<std::filesystem::path> probe_manifest_path(const EnvLookup& env) {
    std::optional<std::filesystem::path> data = absolute_dir(env("XDG_DATA_HOME"));
    if (!data) {
        auto home = absolute_dir(env("HOME"));
        if (!home) return std::nullopt;
        data = *home / ".local" / "share";
    }
    return manifest_under(*data);
}

std::optional<std::filesystem::path> system_probe_manifest(const EnvLookup& env) {
    std::string dirs = env("XDG_DATA_DIRS").value_or("");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        if (auto dir = absolute_dir(dirs.substr(start, end - start))) {
            const auto candidate = manifest_under(*dir);
            if (platform::is_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_probe_library(const std::filesystem::path& program_dir) {
    if (program_dir.empty()) return std::nullopt;
    const auto prefix = program_dir.parent_path();
    for (const auto& candidate : {program_dir / PROBE_LIBRARY_FILE, prefix / "lib" / "velmora" / PROBE_LIBRARY_FILE,
                                  prefix.parent_path() / VELMORA_INSTALL_LIBDIR / "velmora" / PROBE_LIBRARY_FILE}) {
        if (platform::is_file(candidate)) {
            std::error_code ec;
            auto canonical = std::filesystem::canonical(candidate, ec);
            return ec ? candidate : canonical;
        }
    }
    return std::nullopt;
}

std::string probe_manifest_json(const std::filesystem::path& library) {
    nlohmann::ordered_json layer = {
        {"name", PROBE_LAYER_NAME},
        {"type", "GLOBAL"},
        {"library_path", library.string()},
        {"api_version", "1.3.0"},
        {"implementation_version", "1"},
        {"description", "Velmora frame timing probe"},
        {"functions", {{"vkNegotiateLoaderLayerInterfaceVersion", "vkNegotiateLoaderLayerInterfaceVersion"}}},
        {"enable_environment", {{"VELMORA_FRAMES", "1"}}},
        // The loader requires a way to switch an implicit layer off.
        {"disable_environment", {{"VELMORA_FRAMES_DISABLE", "1"}}},
    };
    nlohmann::ordered_json doc = {{"file_format_version", "1.0.0"}, {"layer", layer}};
    return doc.dump(2) + "\n";
}

bool probe_installed(const EnvLookup& env) {
    try {
        auto path = probe_manifest_path(env ? env : [](const std::string& k) { return platform::get_env(k); });
        std::error_code ec;
        return path && std::filesystem::is_regular_file(*path, ec);
    } catch (...) {
        return false;
    }
}

std::optional<int> run_probe_command(const std::vector<std::string>& args, const EnvLookup& env,
                                     const std::filesystem::path& program_dir, std::ostream& out, std::ostream& err) {
    const bool install = std::find(args.begin(), args.end(), "--install-probe") != args.end();
    const bool uninstall = std::find(args.begin(), args.end(), "--uninstall-probe") != args.end();
    if (!install && !uninstall) return std::nullopt;
    if (install && uninstall) {
        err << "velmora: --install-probe and --uninstall-probe exclude each other\n";
        return 2;
    }
    // No shared-memory folder means no frame probe on this system (Windows).
    if (platform::shared_memory_folder().empty()) {
        err << "velmora: the frame probe exists only on Linux; on Windows use RTSS or PresentMon\n";
        return 1;
    }
    auto manifest = probe_manifest_path(env);
    if (!manifest) {
        err << "velmora: neither XDG_DATA_HOME nor HOME names an absolute folder\n";
        return 1;
    }
    std::error_code ec;
    if (uninstall) {
        const bool removed = std::filesystem::remove(*manifest, ec);
        if (ec) {
            err << "velmora: cannot remove " << manifest->string() << ": " << ec.message() << "\n";
            return 1;
        }
        out << (removed ? "Removed " : "Nothing to remove at ") << manifest->string() << "\n";
        return 0;
    }
    if (auto system = system_probe_manifest(env)) {
        // A second manifest of the same layer would only make the loader
        // choose between two copies.
        out << "The frame probe is already installed for the whole system (" << system->string() << "); nothing added\n"
            << "Start a game with VELMORA_FRAMES=1 to measure it (Steam launch options: VELMORA_FRAMES=1 %command%)\n";
        return 0;
    }
    auto library = find_probe_library(program_dir);
    if (!library) {
        err << "velmora: the probe library " << PROBE_LIBRARY_FILE << " is not installed beside "
            << program_dir.string() << "\n";
        return 1;
    }
    std::filesystem::create_directories(manifest->parent_path(), ec);
    if (auto failure = platform::atomic_write_file(*manifest, probe_manifest_json(*library))) {
        err << "velmora: cannot write " << manifest->string() << ": " << *failure << "\n";
        return 1;
    }
    out << "Installed " << manifest->string() << " (layer " << PROBE_LAYER_NAME << ", library " << library->string()
        << ")\n"
        << "Start a game with VELMORA_FRAMES=1 to measure it (Steam launch options: VELMORA_FRAMES=1 %command%)\n";
    return 0;
}

}  // namespace velmora::telemetry
