// Prints the folder of the running executable as UTF-8, for the test that
// runs a copy of this program from a deep, non-ASCII folder.
#include <cstdio>
#include <string>

#include "platform/executable_path.hpp"

int main() {
    auto dir = velmora::platform::executable_dir().u8string();
    std::string text(dir.begin(), dir.end());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return text.empty() ? 1 : 0;
}
