#include "reports/export_common.hpp"

#include <algorithm>
#include <random>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "common/text.hpp"

namespace velmora::reports {
namespace fs = std::filesystem;

std::string path_utf8(const fs::path& p) {
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

std::string resolve_export_format(const fs::path& path, const std::optional<std::string>& fmt,
                                  std::initializer_list<std::string_view> allowed,
                                  std::initializer_list<std::pair<std::string_view, std::string_view>> aliases) {
    std::string kind;
    if (fmt) {
        kind = *fmt;
    } else {
        std::string ext = path_utf8(path.extension());
        kind = ext.empty() ? ext : ext.substr(1);
    }
    kind = common::lower(common::trim(kind));
    if (!kind.empty() && kind.front() == '.') kind.erase(0, 1);
    for (const auto& [from, to] : aliases)
        if (kind == from) kind = std::string(to);
    if (std::find(allowed.begin(), allowed.end(), kind) == allowed.end())
        throw ExportError("Unsupported export format: " + kind);
    return kind;
}

void check_export_folder(const fs::path& path) {
    if (path.empty()) throw ExportError("No file name was given for the export");
    std::error_code ec;
    fs::path folder = path.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec))
        throw ExportError("Could not write " + path_utf8(path) + ": the folder " + path_utf8(folder) +
                          " does not exist");
    if (fs::is_directory(path, ec)) throw ExportError("Could not write " + path_utf8(path) + ": it is a folder");
}

void write_export_file(const fs::path& path, std::string_view data) {
    check_export_folder(path);
    if (auto err = platform::atomic_write_file(path, data))
        throw ExportError("Could not write " + path_utf8(path) + ": " + *err);
}

ScopedTempDir::ScopedTempDir(std::string_view prefix) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) throw ExportError("No temporary folder is available: " + ec.message());
    std::random_device rd;
    std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
    static const char hex[] = "0123456789abcdef";
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name(prefix);
        std::uint64_t v = gen();
        for (int i = 0; i < 12; ++i, v >>= 4) name += hex[v & 15];
        fs::path candidate = base / name;
        if (fs::create_directory(candidate, ec)) {
            fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
            _path = candidate;
            return;
        }
    }
    throw ExportError("Could not create a temporary folder in " + path_utf8(base));
}

ScopedTempDir::~ScopedTempDir() {
    std::error_code ec;
    if (!_path.empty()) fs::remove_all(_path, ec);
}

}  // namespace velmora::reports
