#pragma once
// Sets environment variables for the fake tool (inherited by the children a
// test starts) and removes them again.
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora::test {

inline void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
    SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
#else
    if (value.empty())
        unsetenv(name.c_str());
    else
        setenv(name.c_str(), value.c_str(), 1);
#endif
}

class ScopedEnv {
public:
    ScopedEnv& set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        _saved.push_back({name, old ? std::string(old) : std::string()});
        set_env(name, value);
        return *this;
    }
    ~ScopedEnv() {
        for (auto it = _saved.rbegin(); it != _saved.rend(); ++it) set_env(it->first, it->second);
    }

private:
    std::vector<std::pair<std::string, std::string>> _saved;
};

inline std::string fake_tool_name() {
#ifdef _WIN32
    return "velmora_fake_tool.exe";
#else
    return "velmora_fake_tool";
#endif
}

}  // namespace velmora::test
