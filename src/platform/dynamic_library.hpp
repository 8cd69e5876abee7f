#pragma once
// A shared library loaded at run time (dlopen / LoadLibraryW), for vendor
// libraries the program may or may not find on a machine (NVML).
#include <filesystem>
#include <memory>
#include <string>

namespace velmora::platform {

class DynamicLibrary {
public:
    // Loads `path` (a bare name is looked up the system's way). Null when it
    // cannot be loaded; `error` then says why. Never throws.
    static std::unique_ptr<DynamicLibrary> open(const std::filesystem::path& path, std::string& error);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // The address of an exported symbol; null when the library has none.
    void* symbol(const char* name) const;

private:
    explicit DynamicLibrary(void* handle) : _handle(handle) {}
    void* _handle;
};

}  // namespace velmora::platform
