#include "platform/autostart.hpp"

#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/environment.hpp"

namespace velmora::platform {
namespace {

constexpr const char* ENTRY_FILE = "velmora.desktop";

std::optional<std::filesystem::path> autostart_folder(const AutostartPlace& place) {
    if (!place.folder.empty()) return place.folder;
    if (auto config = get_env("XDG_CONFIG_HOME"); config && std::filesystem::path(*config).is_absolute())
        return std::filesystem::path(*config) / "autostart";
    if (auto home = get_env("HOME"); home && std::filesystem::path(*home).is_absolute())
        return std::filesystem::path(*home) / ".config" / "autostart";
    return std::nullopt;
}

}  // namespace

std::string autostart_command(const std::filesystem::path& program) {
    // Desktop Entry Exec rules: a quoted argument escapes " ` $ and \ with a
    // backslash, and a literal % is written %%.
    std::string out = "\"";
    for (char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

bool autostart_enabled(const AutostartPlace& place) {
    auto folder = autostart_folder(place);
    std::error_code ec;
    return folder && std::filesystem::is_regular_file(*folder / ENTRY_FILE, ec);
}

std::optional<std::string> set_autostart(bool enabled, const AutostartPlace& place) {
    auto folder = autostart_folder(place);
    if (!folder) return "neither XDG_CONFIG_HOME nor HOME names an absolute folder";
    const auto entry = *folder / ENTRY_FILE;
    std::error_code ec;
    if (!enabled) {
        std::filesystem::remove(entry, ec);
        if (ec) return "cannot remove " + entry.string() + ": " + ec.message();
        return std::nullopt;
    }
    const std::filesystem::path program = autostart_program(place);
    if (program.empty() || !program.is_absolute()) return "the program's own path is unknown";
    // A path with a line break would start a new key in the entry.
    if (program.string().find_first_of("\r\n") != std::string::npos) return "the program's path holds a line break";
    std::filesystem::create_directories(*folder, ec);
    if (ec) return "cannot create " + folder->string() + ": " + ec.message();
    const std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Velmora\n"
        "Comment=Hardware monitor and AI analysis\n"
        "Comment[pt_BR]=Monitor de hardware e análise IA\n"
        "Exec=" +
        autostart_command(program) +
        "\n"
        "Icon=velmora\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    return atomic_write_file(entry, text);
}

}  // namespace velmora::platform
