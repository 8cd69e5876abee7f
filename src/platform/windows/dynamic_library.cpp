#include <windows.h>

#include "platform/dynamic_library.hpp"

namespace velmora::platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::filesystem::path& path, std::string& error) {
    // A full path loads that file and resolves its own dependencies beside it;
    // no error box for a missing or broken library.
    UINT old_mode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    DWORD flags = path.is_absolute() ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
    HMODULE module = ::LoadLibraryExW(path.wstring().c_str(), nullptr, flags);
    DWORD code = ::GetLastError();
    ::SetErrorMode(old_mode);
    if (!module) {
        error = "LoadLibrary failed with error " + std::to_string(code);
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(reinterpret_cast<void*>(module)));
}

DynamicLibrary::~DynamicLibrary() {
    if (_handle) ::FreeLibrary(reinterpret_cast<HMODULE>(_handle));
}

void* DynamicLibrary::symbol(const char* name) const {
    if (!_handle) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(_handle), name));
}

}  // namespace velmora::platform
