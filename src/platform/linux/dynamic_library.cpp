#include <dlfcn.h>

#include "platform/dynamic_library.hpp"

namespace velmora::platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::filesystem::path& path, std::string& error) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : "dlopen failed";
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() {
    if (_handle) ::dlclose(_handle);
}

void* DynamicLibrary::symbol(const char* name) const { return _handle ? ::dlsym(_handle, name) : nullptr; }

}  // namespace velmora::platform
