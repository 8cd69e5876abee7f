#include "platform/process.hpp"

namespace velmora::platform {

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
