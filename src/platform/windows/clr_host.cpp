// The .NET Framework 4 CLR hosted in this process through mscoree:
// CLRCreateInstance -> ICLRMetaHost -> the v4 runtime -> ICLRRuntimeHost,
// Start, then ExecuteInDefaultAppDomain for each entry call. The COM
// interfaces are declared here from their published vtable order; only the
// methods we call have real signatures, the rest keep their slots.
#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/wide_text.hpp"
#include "platform/windows/clr_host.hpp"

namespace velmora::platform {

// Outside the anonymous namespace on purpose: the runtime's objects derive
// from these in another module, and a hierarchy the compiler believes closed
// (internal linkage, no derived class in sight) gets its virtual calls
// "devirtualised" into pure-virtual traps.
namespace clr {

constexpr GUID CLSID_META_HOST = {0x9280188d, 0x0e8e, 0x4867, {0xb3, 0x0c, 0x7f, 0xa8, 0x38, 0x84, 0xe8, 0xde}};
constexpr GUID IID_META_HOST = {0xd332db9e, 0xb9b3, 0x4125, {0x82, 0x07, 0xa1, 0x48, 0x84, 0xf5, 0x32, 0x16}};
constexpr GUID IID_RUNTIME_INFO = {0xbd39d1d2, 0xba2f, 0x486a, {0x89, 0xb0, 0xb4, 0xb0, 0xcb, 0x46, 0x68, 0x91}};
constexpr GUID CLSID_RUNTIME_HOST = {0x90f1a06e, 0x7712, 0x4762, {0x86, 0xb5, 0x7a, 0x5e, 0xba, 0x6b, 0xdb, 0x02}};
constexpr GUID IID_RUNTIME_HOST = {0x90f1a06c, 0x7712, 0x4762, {0x86, 0xb5, 0x7a, 0x5e, 0xba, 0x6b, 0xdb, 0x02}};

// GetRuntime looks the runtime up by this exact string. The error texts in _start() spell the same
// version out by hand, so they have to change with it.
constexpr const wchar_t* CLR_VERSION = L"v4.0.30319";

struct Unknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(const GUID& iid, void** out) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    // A COM interface: the table of its functions is fixed (no virtual destructor),
    // and objects are released through Release(), never deleted.
    ~Unknown() = default;
};

struct MetaHost : Unknown {
    virtual HRESULT STDMETHODCALLTYPE GetRuntime(const wchar_t* version, const GUID& iid, void** runtime) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVersionFromFile(const wchar_t*, wchar_t*, DWORD*) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumerateInstalledRuntimes(void**) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumerateLoadedRuntimes(HANDLE, void**) = 0;
    virtual HRESULT STDMETHODCALLTYPE RequestRuntimeLoadedNotification(void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryLegacyV2RuntimeBinding(const GUID&, void**) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExitProcess(INT32) = 0;

protected:
    ~MetaHost() = default;
};

struct RuntimeInfo : Unknown {
    virtual HRESULT STDMETHODCALLTYPE GetVersionString(wchar_t*, DWORD*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeDirectory(wchar_t*, DWORD*) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsLoaded(HANDLE, BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadErrorString(UINT, wchar_t*, DWORD*, LONG) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadLibrary(const wchar_t*, HMODULE*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProcAddress(const char*, void**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInterface(const GUID& clsid, const GUID& iid, void** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsLoadable(BOOL* loadable) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDefaultStartupFlags(DWORD, const wchar_t*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDefaultStartupFlags(DWORD*, wchar_t*, DWORD*) = 0;
    virtual HRESULT STDMETHODCALLTYPE BindAsLegacyV2Runtime() = 0;
    virtual HRESULT STDMETHODCALLTYPE IsStarted(BOOL*, DWORD*) = 0;

protected:
    ~RuntimeInfo() = default;
};

struct RuntimeHost : Unknown {
    virtual HRESULT STDMETHODCALLTYPE Start() = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHostControl(void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCLRControl(void**) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnloadAppDomain(DWORD, BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecuteInAppDomain(DWORD, void*, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentAppDomainId(DWORD*) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecuteApplication(const wchar_t*, DWORD, const wchar_t**, DWORD, const wchar_t**,
                                                         int*) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecuteInDefaultAppDomain(const wchar_t* assembly, const wchar_t* type,
                                                                const wchar_t* method, const wchar_t* argument,
                                                                DWORD* result) = 0;

protected:
    ~RuntimeHost() = default;
};

using CreateInstanceFn = HRESULT(WINAPI*)(const GUID& clsid, const GUID& iid, void** out);

}  // namespace clr

namespace {

using namespace clr;

// HRESULT is signed, so it is cast to unsigned to print as the usual eight hex digits: E_NOTIMPL
// becomes 0x80004001. That is ten characters and a terminator, which fits the 16 bytes of code.
std::string failed(const char* step, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return std::string(".NET Framework 4 runtime: ") + step + " failed (HRESULT " + code + ")";
}

// Holds one COM reference and releases it when the scope ends, which covers each early return in
// _start(). Do not copy one, since both copies would release the same reference.
template <typename T>
struct Ref {
    T* p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
    // For an empty Ref only: the callee overwrites p, and a pointer already held there would lose
    // its Release.
    void** out() { return reinterpret_cast<void**>(&p); }
};

class ClrHost final : public ManagedHost {
public:
    std::optional<std::string> run(const std::filesystem::path& assembly, const std::string& type,
                                   const std::string& method, const std::string& argument, int& result) override {
        try {
            std::lock_guard guard(_lock);
            if (!_host) {
                if (auto error = _start()) return error;
            }
            DWORD ret = 0;
            HRESULT hr = _host->ExecuteInDefaultAppDomain(assembly.wstring().c_str(), to_wide(type).c_str(),
                                                          to_wide(method).c_str(), to_wide(argument).c_str(), &ret);
            if (FAILED(hr)) return failed("ExecuteInDefaultAppDomain", hr);
            result = static_cast<int>(ret);
            return std::nullopt;
        } catch (const std::exception& e) {
            return std::string(".NET Framework 4 runtime: ") + e.what();
        }
    }

private:
    // The runtime cannot be unloaded: once started, mscoree and the host stay
    // for the life of the process.
    std::optional<std::string> _start() {
        HMODULE mscoree = LoadLibraryExW(L"mscoree.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!mscoree) return std::string(".NET Framework 4 runtime: mscoree.dll could not be loaded");
        auto create =
            reinterpret_cast<CreateInstanceFn>(reinterpret_cast<void*>(::GetProcAddress(mscoree, "CLRCreateInstance")));
        if (!create) {
            FreeLibrary(mscoree);
            return std::string(".NET Framework 4 runtime: mscoree.dll has no CLRCreateInstance");
        }
        Ref<MetaHost> meta;
        HRESULT hr = create(CLSID_META_HOST, IID_META_HOST, meta.out());
        if (FAILED(hr) || !meta.p) return failed("CLRCreateInstance", hr);
        Ref<RuntimeInfo> info;
        hr = meta.p->GetRuntime(CLR_VERSION, IID_RUNTIME_INFO, info.out());
        if (FAILED(hr) || !info.p) return failed("GetRuntime(v4.0.30319)", hr);
        BOOL loadable = FALSE;
        hr = info.p->IsLoadable(&loadable);
        // Some runtimes do not implement the question (E_NOTIMPL); GetInterface
        // below then gives the real answer.
        if (FAILED(hr) && hr != E_NOTIMPL) return failed("IsLoadable", hr);
        if (SUCCEEDED(hr) && !loadable)
            return std::string(".NET Framework 4 runtime: v4.0.30319 cannot be loaded in this process");
        Ref<RuntimeHost> host;
        hr = info.p->GetInterface(CLSID_RUNTIME_HOST, IID_RUNTIME_HOST, host.out());
        if (FAILED(hr) || !host.p) return failed("GetInterface(CLRRuntimeHost)", hr);
        hr = host.p->Start();  // S_FALSE: already started in this process
        if (FAILED(hr)) return failed("ICLRRuntimeHost::Start", hr);
        _host = host.p;
        host.p = nullptr;  // kept for the process
        return std::nullopt;
    }

    // Guards _host and the start sequence.
    std::mutex _lock;
    RuntimeHost* _host = nullptr;
};

}  // namespace

// The local static is built once even when threads race here, so callers share one ClrHost and
// with it one lock and one runtime.
std::shared_ptr<ManagedHost> clr_host() {
    static auto host = std::make_shared<ClrHost>();
    return host;
}

}  // namespace velmora::platform
