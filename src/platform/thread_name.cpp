#include "platform/thread_name.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.hpp"
#else
#include <pthread.h>
#endif

namespace velmora::platform {

void set_current_thread_name(const std::string& name) {
#ifdef _WIN32
    // SetThreadDescription exists from Windows 10 1607; look it up so older systems still run.
    using SetDesc = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static auto fn = reinterpret_cast<SetDesc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (!fn) return;
    fn(GetCurrentThread(), to_wide(name).c_str());
#else
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#endif
}

}  // namespace velmora::platform
