#pragma once
// What every export of this module shares: its error type, the choice of
// format, the final file write and private temporary folders.
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::reports {

// Raised by every export; the message is short, English, and shown to the user
// after the page's own localised text.
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The format: `fmt` when given, else the path's extension without its dot;
// lower-cased, with each alias pair (from, to) applied. Raises
// "Unsupported export format: <format>" for anything not in `allowed`.
std::string resolve_export_format(const std::filesystem::path& path, const std::optional<std::string>& fmt,
                                  std::initializer_list<std::string_view> allowed,
                                  std::initializer_list<std::pair<std::string_view, std::string_view>> aliases);

// Writes the whole file at once (temporary file, then rename), so a failure
// never leaves a partial target behind. Raises ExportError.
void write_export_file(const std::filesystem::path& path, std::string_view data);

// Raises the write error of write_export_file when the target's folder is
// missing, before an expensive writer (workbook, browser) starts.
void check_export_folder(const std::filesystem::path& path);

// A new private folder in the system temporary folder whose name starts with
// `prefix`; removed with its content when the object dies.
class ScopedTempDir {
public:
    explicit ScopedTempDir(std::string_view prefix);  // raises ExportError
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

// The path as UTF-8 text (file systems hand out native encodings).
std::string path_utf8(const std::filesystem::path& p);

}  // namespace velmora::reports
