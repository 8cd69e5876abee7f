#include "platform/child_process.hpp"

#include <algorithm>
#include <exception>

#include "platform/child_process_internal.hpp"

namespace velmora::platform {

namespace detail {

double effective_timeout(double requested_sec) { return requested_sec > 0 ? std::min(requested_sec, 1e7) : 0.0; }

std::optional<std::string> LineBuffer::next(std::size_t max_line, bool at_end) {
    if (max_line == 0) max_line = 1;
    auto nl = _buffer.find('\n');
    if (nl != std::string::npos && nl <= max_line) return take(nl, nl + 1);
    if (_buffer.size() >= max_line) return take(max_line, max_line);
    if (at_end && !_buffer.empty()) return take(_buffer.size(), _buffer.size());
    return std::nullopt;
}

std::string LineBuffer::take(std::size_t length, std::size_t consumed) {
    std::string line = _buffer.substr(0, length);
    _buffer.erase(0, consumed);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace detail

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    try {
        return detail::run_process_native(argv, options);
    } catch (const std::exception& e) {
        ProcessResult r;
        r.error = e.what();
        return r;
    }
}

std::string build_command_line(const std::vector<std::string>& argv) {
    std::string line;
    for (std::size_t k = 0; k < argv.size(); ++k) {
        const std::string& arg = argv[k];
        if (k > 0) line.push_back(' ');
        if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += arg;
            continue;
        }
        line.push_back('"');
        for (std::size_t i = 0;; ++i) {
            std::size_t backslashes = 0;
            while (i < arg.size() && arg[i] == '\\') {
                ++i;
                ++backslashes;
            }
            if (i == arg.size()) {
                // Doubled so that the closing quote stays a quote.
                line.append(backslashes * 2, '\\');
                break;
            }
            if (arg[i] == '"') {
                line.append(backslashes * 2 + 1, '\\');
                line.push_back('"');
            } else {
                line.append(backslashes, '\\');
                line.push_back(arg[i]);
            }
        }
        line.push_back('"');
    }
    return line;
}

}  // namespace velmora::platform
