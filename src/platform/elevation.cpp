#include "platform/elevation.hpp"

namespace velmora::platform {

std::string subprocess_quote_args(const std::vector<std::string>& args) {
    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (i > 0) line.push_back(' ');
        if (arg.empty()) {
            line += "\"\"";
        } else if (arg.find_first_of(" \t\"") != std::string::npos) {
            line.push_back('"');
            for (char c : arg) {
                if (c == '"') line.push_back('\\');
                line.push_back(c);
            }
            line.push_back('"');
        } else {
            line += arg;
        }
    }
    return line;
}

}  // namespace velmora::platform
