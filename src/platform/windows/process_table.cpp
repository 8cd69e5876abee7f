// Processes from a Toolhelp snapshot, CPU times from GetProcessTimes and the
// foreground window's owner.
#include <windows.h>
#include <tlhelp32.h>

#include "platform/process_table.hpp"

#include "platform/wide_text.hpp"

namespace velmora::platform {
namespace {

std::string to_utf8(const wchar_t* w) { return platform::from_wide(std::wstring_view(w)); }

std::uint64_t combine(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

class ToolhelpTable final : public ProcessTable {
public:
    std::vector<ProcessEntry> list_processes() override {
        std::vector<ProcessEntry> out;
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snap == INVALID_HANDLE_VALUE) return out;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof(entry);
        for (BOOL ok = Process32FirstW(snap, &entry); ok; ok = Process32NextW(snap, &entry)) {
            entry.szExeFile[MAX_PATH - 1] = L'\0';
            std::string name = to_utf8(entry.szExeFile);
            if (entry.th32ProcessID != 0 && !name.empty())
                out.push_back({static_cast<long long>(entry.th32ProcessID), std::move(name)});
        }
        CloseHandle(snap);
        return out;
    }

    std::vector<ProcessCpuTime> sample_cpu_times(
        const std::function<bool(long long, std::string_view)>& want) override {
        std::vector<ProcessCpuTime> out;
        for (auto& p : list_processes()) {
            if (!want(p.pid, p.name)) continue;
            HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(p.pid));
            if (!h) continue;  // refused, or gone since the snapshot
            FILETIME created{}, exited{}, kernel{}, user{};
            BOOL ok = GetProcessTimes(h, &created, &exited, &kernel, &user);
            CloseHandle(h);
            if (!ok) continue;
            out.push_back({p.pid, std::move(p.name), combine(kernel) + combine(user)});  // 100 ns units
        }
        return out;
    }

    // A process that refuses even limited query rights (protected games,
    // anti-cheat) still exists; only a pid that names nothing is gone.
    bool is_running(long long pid) override {
        if (pid <= 0) return false;
        HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
        if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
        DWORD code = 0;
        BOOL ok = GetExitCodeProcess(h, &code);
        CloseHandle(h);
        constexpr DWORD still_active = 259;  // STILL_ACTIVE
        return !ok || code == still_active;
    }

    std::optional<long long> foreground_pid() override {
        HWND w = GetForegroundWindow();
        if (!w) return std::nullopt;
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == 0) return std::nullopt;
        return static_cast<long long>(pid);
    }
};

}  // namespace

ProcessTable& system_process_table() {
    static ToolhelpTable table;
    return table;
}

}  // namespace velmora::platform
