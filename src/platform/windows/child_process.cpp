#include "platform/child_process.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "platform/wide_text.hpp"
#include "platform/child_process_internal.hpp"
#include "common/log.hpp"

namespace velmora::platform {
namespace {

using Steady = std::chrono::steady_clock;

std::wstring lower(std::wstring s) {
    for (auto& c : s)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return s;
}

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : _h(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : _h(o._h) { o._h = nullptr; }
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            _h = o._h;
            o._h = nullptr;
        }
        return *this;
    }
    HANDLE get() const { return _h; }
    explicit operator bool() const { return _h != nullptr; }
    void reset() {
        if (_h) CloseHandle(_h);
        _h = nullptr;
    }

private:
    HANDLE _h = nullptr;
};

std::string win_error_text(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text;
    if (n && buf) {
        text = platform::from_wide(std::wstring_view(buf, n));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    }
    if (buf) LocalFree(buf);
    return text.empty() ? "error " + std::to_string(code) : text + " (error " + std::to_string(code) + ")";
}

bool is_file(const std::wstring& path) {
    DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring env_var(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    DWORD got = GetEnvironmentVariableW(name, value.data(), n);
    value.resize(got < n ? got : 0);
    return value;
}

std::vector<std::wstring> path_extensions() {
    std::wstring raw = env_var(L"PATHEXT");
    if (raw.empty()) raw = L".COM;.EXE;.BAT;.CMD";
    std::vector<std::wstring> out;
    std::size_t pos = 0;
    while (pos <= raw.size()) {
        std::size_t end = raw.find(L';', pos);
        if (end == std::wstring::npos) end = raw.size();
        std::wstring ext = raw.substr(pos, end - pos);
        if (!ext.empty()) out.push_back(ext);
        pos = end + 1;
    }
    return out;
}

bool has_extension(const std::wstring& name) {
    auto slash = name.find_last_of(L"\\/");
    auto dot = name.find_last_of(L'.');
    return dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
}

// The file for `base` as it is, or with one of the PATHEXT endings.
std::optional<std::wstring> with_extensions(const std::wstring& base, const std::vector<std::wstring>& exts) {
    if (has_extension(base) && is_file(base)) return base;
    for (const auto& ext : exts) {
        std::wstring candidate = base + ext;
        if (is_file(candidate)) return candidate;
    }
    return std::nullopt;
}

bool has_path_part(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

std::optional<std::wstring> resolve_program(const std::string& name, std::string& error) {
    if (name.empty()) {
        error = "empty program name";
        return std::nullopt;
    }
    std::optional<std::wstring> found;
    if (has_path_part(name)) {
        found = with_extensions(platform::to_wide(name), path_extensions());
    } else if (auto p = find_on_path(name)) {
        found = p->wstring();
    }
    if (!found) {
        error = has_path_part(name) ? "program not found: " + name : "program not found on PATH: " + name;
        return std::nullopt;
    }
    // Batch files would run through cmd.exe, whose own parsing of the
    // arguments no quoting can make safe; they are never started.
    std::wstring l = lower(*found);
    if (l.size() >= 4 && (l.compare(l.size() - 4, 4, L".bat") == 0 || l.compare(l.size() - 4, 4, L".cmd") == 0)) {
        error = "batch files are not started: " + name;
        return std::nullopt;
    }
    return found;
}

struct Spawned {
    Handle process;
    Handle job;
    DWORD pid = 0;
};

// Handles become inheritable only inside this lock, just for the one
// CreateProcessW call, so that two children started at the same time never
// inherit each other's pipe ends (which would keep a pipe open past the
// child's end).
std::mutex& inherit_mutex() {
    static std::mutex m;
    return m;
}

bool create_child(const std::wstring& app, const std::vector<std::string>& argv, HANDLE in, HANDLE out, HANDLE err,
                  const std::optional<std::filesystem::path>& cwd, DWORD extra_flags, bool with_job, Spawned& child,
                  std::string& error) {
    std::wstring cmdline = platform::to_wide(build_command_line(argv));
    std::wstring wcwd = cwd ? cwd->wstring() : std::wstring();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    const bool std_handles = in || out || err;
    if (std_handles) {
        si.dwFlags |= STARTF_USESTDHANDLES;
        si.hStdInput = in;
        si.hStdOutput = out;
        si.hStdError = err;
    }
    PROCESS_INFORMATION pi{};
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | extra_flags | (with_job ? CREATE_SUSPENDED : 0);
    BOOL ok = FALSE;
    DWORD last = 0;
    {
        std::lock_guard lock(inherit_mutex());
        for (HANDLE h : {in, out, err})
            if (h) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        ok = CreateProcessW(app.c_str(), cmdline.data(), nullptr, nullptr, std_handles ? TRUE : FALSE, flags, nullptr,
                            cwd ? wcwd.c_str() : nullptr, &si, &pi);
        last = GetLastError();
        for (HANDLE h : {in, out, err})
            if (h) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    }
    if (!ok) {
        error = "cannot start " + platform::from_wide(app) + ": " + win_error_text(last);
        return false;
    }
    child.process = Handle(pi.hProcess);
    child.pid = pi.dwProcessId;
    Handle thread(pi.hThread);
    if (with_job) {
        // A job lets the deadline kill the child together with anything it started.
        Handle job(CreateJobObjectW(nullptr, nullptr));
        if (job && AssignProcessToJobObject(job.get(), pi.hProcess)) child.job = std::move(job);
        ResumeThread(pi.hThread);
    }
    return true;
}

void kill_child(Spawned& child) {
    if (!(child.job && TerminateJobObject(child.job.get(), 1))) TerminateProcess(child.process.get(), 1);
}

Handle open_nul(DWORD access) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A pipe whose end of ours is overlapped (anonymous pipes cannot be), so one
// thread can wait on both output streams, the input and the process at once.
bool make_overlapped_pipe(bool ours_reads, Handle& ours, Handle& theirs) {
    static std::atomic<unsigned long> counter{0};
    wchar_t name[128];
    std::swprintf(name, 128, L"\\\\.\\pipe\\velmora-%lu-%lu-%llu", static_cast<unsigned long>(GetCurrentProcessId()),
                  counter.fetch_add(1) + 1, static_cast<unsigned long long>(GetTickCount64()));
    DWORD open_mode = (ours_reads ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_OVERLAPPED |
                      FILE_FLAG_FIRST_PIPE_INSTANCE;
    DWORD pipe_mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT;
    HANDLE server =
        CreateNamedPipeW(name, open_mode, pipe_mode | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE)
        server = CreateNamedPipeW(name, open_mode, pipe_mode, 1, 65536, 65536, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) return false;
    ours = Handle(server);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    HANDLE client = CreateFileW(name, ours_reads ? GENERIC_WRITE : GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, &sa,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (client == INVALID_HANDLE_VALUE) {
        ours.reset();
        return false;
    }
    theirs = Handle(client);
    return true;
}

struct Stream {
    Handle pipe;
    Handle event;
    OVERLAPPED ov{};
    std::vector<char> buf;
    bool pending = false;
    bool open = false;
    // Output streams: where the bytes go and how many are kept.
    std::string* sink = nullptr;
    std::size_t cap = 0;
    // The input stream: what is written.
    const std::string* source = nullptr;
    std::size_t done = 0;

    bool init() {
        event = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event) return false;
        ov.hEvent = event.get();
        buf.resize(64 * 1024);
        open = true;
        return true;
    }

    void start() {
        if (!open || pending) return;
        std::memset(&ov, 0, sizeof ov);
        ov.hEvent = event.get();
        BOOL ok;
        if (source) {
            std::size_t left = source->size() - done;
            if (left == 0) {
                close();
                return;
            }
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, buf.size()));
            ok = WriteFile(pipe.get(), source->data() + done, chunk, nullptr, &ov);
        } else {
            ok = ReadFile(pipe.get(), buf.data(), static_cast<DWORD>(buf.size()), nullptr, &ov);
        }
        // A call that completed at once still signals the event; both cases are
        // finished through GetOverlappedResult.
        if (ok || GetLastError() == ERROR_IO_PENDING) {
            pending = true;
        } else {
            close();  // broken pipe: the other side is gone
        }
    }

    void finish() {
        if (!pending) return;
        DWORD n = 0;
        if (GetOverlappedResult(pipe.get(), &ov, &n, FALSE)) {
            pending = false;
            if (source) {
                done += n;
                if (done >= source->size()) close();
            } else {
                std::size_t room = sink->size() < cap ? cap - sink->size() : 0;
                sink->append(buf.data(), std::min<std::size_t>(room, n));
            }
        } else if (GetLastError() != ERROR_IO_INCOMPLETE) {
            pending = false;
            close();
        }
    }

    void cancel() {
        if (pending) {
            DWORD n = 0;
            CancelIoEx(pipe.get(), &ov);
            // The buffer and OVERLAPPED must outlive the cancelled operation.
            GetOverlappedResult(pipe.get(), &ov, &n, TRUE);
            pending = false;
        }
        close();
    }

    void close() {
        open = false;
        if (!pending) pipe.reset();
    }

    bool signalled() const { return pending && WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0; }
};

ProcessResult run_process_impl(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result;
    if (argv.empty()) {
        result.error = "no program given";
        return result;
    }
    auto app = resolve_program(argv[0], result.error);
    if (!app) return result;

    Stream out, err, in;
    Handle out_child, err_child, in_child;
    if (!out.init() || !err.init() || !in.init() || !make_overlapped_pipe(true, out.pipe, out_child) ||
        !make_overlapped_pipe(true, err.pipe, err_child)) {
        result.error = "cannot create pipes: " + win_error_text(GetLastError());
        return result;
    }
    out.sink = &result.out;
    err.sink = &result.err;
    out.cap = err.cap = options.max_output_bytes;
    if (options.stdin_data) {
        if (!make_overlapped_pipe(false, in.pipe, in_child)) {
            result.error = "cannot create pipes: " + win_error_text(GetLastError());
            return result;
        }
        in.source = &*options.stdin_data;
    } else {
        in.open = false;
        in_child = open_nul(GENERIC_READ);
    }

    Spawned child;
    bool ok = create_child(*app, argv, in_child.get(), out_child.get(), err_child.get(), options.cwd, CREATE_NO_WINDOW,
                           true, child, result.error);
    // Our copies of the child's ends must go, or the pipes never break.
    out_child.reset();
    err_child.reset();
    in_child.reset();
    if (!ok) return result;
    result.started = true;

    const double timeout = detail::effective_timeout(options.timeout_sec);
    const auto deadline =
        Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(timeout));
    bool exited = false;
    Stream* streams[3] = {&out, &err, &in};

    for (;;) {
        for (Stream* s : streams) s->start();
        HANDLE waits[4];
        DWORD n = 0;
        for (Stream* s : streams)
            if (s->pending) waits[n++] = s->event.get();
        if (!exited) waits[n++] = child.process.get();
        if (n == 0) break;  // exited and every pipe closed

        auto now = Steady::now();
        if (!exited && now >= deadline) break;
        DWORD wait_ms;
        if (exited) {
            // The child has ended: take what is in the pipes, but do not wait
            // for a grandchild that keeps them open.
            wait_ms = 50;
        } else {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            wait_ms = static_cast<DWORD>(std::min<long long>(left, 0x7fffffff));
        }
        DWORD r = WaitForMultipleObjects(n, waits, FALSE, wait_ms);
        if (r == WAIT_FAILED) break;
        if (r == WAIT_TIMEOUT) {
            if (exited) break;
            continue;  // the deadline check above ends the loop
        }
        // Serve every signalled handle, not only the first, so a busy stream
        // cannot hide the others.
        for (Stream* s : streams)
            if (s->signalled()) s->finish();
        if (!exited && WaitForSingleObject(child.process.get(), 0) == WAIT_OBJECT_0) exited = true;
    }

    if (!exited && WaitForSingleObject(child.process.get(), 0) != WAIT_OBJECT_0) {
        result.timed_out = true;
        kill_child(child);
        WaitForSingleObject(child.process.get(), 5000);
        result.error = "killed after the time limit of " + std::to_string(timeout) + " s";
    } else {
        DWORD code = 0;
        if (GetExitCodeProcess(child.process.get(), &code)) result.exit_code = static_cast<int>(code);
    }
    for (Stream* s : streams) s->cancel();
    return result;
}

class WindowsChild final : public ChildProcess {
public:
    WindowsChild(Spawned child, Handle out) : _child(std::move(child)), _out(std::move(out)) {}
    ~WindowsChild() override { terminate(0); }

    std::optional<std::string> read_line(std::size_t max_line) override {
        for (;;) {
            if (auto line = _lines.next(max_line, _eof)) return line;
            if (_eof) return std::nullopt;
            char buf[8192];
            DWORD n = 0;
            if (ReadFile(_out.get(), buf, sizeof buf, &n, nullptr) && n > 0) {
                _lines.append(buf, n);
            } else {
                _eof = true;  // broken pipe: the child and its children are gone
            }
        }
    }

    bool running() override {
        std::lock_guard lock(_mutex);
        return WaitForSingleObject(_child.process.get(), 0) == WAIT_TIMEOUT;
    }

    long long pid() const override { return static_cast<long long>(_child.pid); }

    void terminate(double) override {
        std::lock_guard lock(_mutex);
        if (WaitForSingleObject(_child.process.get(), 0) == WAIT_TIMEOUT) {
            kill_child(_child);
            WaitForSingleObject(_child.process.get(), 5000);
        } else if (_child.job) {
            TerminateJobObject(_child.job.get(), 1);  // children it left behind
        }
    }

private:
    Spawned _child;
    Handle _out;  // read only by the one reading thread
    detail::LineBuffer _lines;
    bool _eof = false;
    std::mutex _mutex;  // guards killing against the running check
};

}  // namespace

ProcessResult detail::run_process_native(const std::vector<std::string>& argv, const ProcessOptions& options) {
    return run_process_impl(argv, options);
}

std::optional<std::filesystem::path> find_on_path(const std::string& name) {
    try {
        if (name.empty()) return std::nullopt;
        auto exts = path_extensions();
        if (has_path_part(name)) {
            if (auto f = with_extensions(platform::to_wide(name), exts)) return std::filesystem::path(*f);
            return std::nullopt;
        }
        std::wstring wname = platform::to_wide(name);
        std::wstring dirs = env_var(L"PATH");
        std::size_t pos = 0;
        while (pos <= dirs.size()) {
            std::size_t end = dirs.find(L';', pos);
            if (end == std::wstring::npos) end = dirs.size();
            std::wstring dir = dirs.substr(pos, end - pos);
            pos = end + 1;
            if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
            if (dir.empty()) continue;
            if (dir.back() != L'\\' && dir.back() != L'/') dir.push_back(L'\\');
            if (auto f = with_extensions(dir + wname, exts)) return std::filesystem::path(*f);
        }
    } catch (...) {
        common::log_caught("child_process find_on_path");
    }
    return std::nullopt;
}

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv, std::string* error) {
    std::string err_text;
    auto fail = [&](std::string text) -> std::unique_ptr<ChildProcess> {
        if (error) *error = std::move(text);
        return nullptr;
    };
    try {
        if (argv.empty()) return fail("no program given");
        auto app = resolve_program(argv[0], err_text);
        if (!app) return fail(err_text);
        HANDLE r = nullptr, w = nullptr;
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
        if (!CreatePipe(&r, &w, &sa, 0)) return fail("cannot create pipes: " + win_error_text(GetLastError()));
        Handle read_end(r), write_end(w);
        Handle nul_in = open_nul(GENERIC_READ);
        Handle nul_err = open_nul(GENERIC_WRITE);
        Spawned child;
        bool ok = create_child(*app, argv, nul_in.get(), write_end.get(), nul_err.get(), std::nullopt, CREATE_NO_WINDOW,
                               true, child, err_text);
        write_end.reset();
        if (!ok) return fail(err_text);
        return std::make_unique<WindowsChild>(std::move(child), std::move(read_end));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

bool spawn_detached(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& cwd) {
    try {
        if (argv.empty()) return false;
        std::string err;
        auto app = resolve_program(argv[0], err);
        if (!app) return false;
        Spawned child;
        return create_child(*app, argv, nullptr, nullptr, nullptr, cwd, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                            false, child, err);
    } catch (...) {
        common::log_caught("child_process spawn_detached");
        return false;
    }
}

long long current_pid() { return static_cast<long long>(GetCurrentProcessId()); }

}  // namespace velmora::platform
