#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/child_process_internal.hpp"
#include "common/log.hpp"

extern char** environ;

namespace velmora::platform {
namespace {

using Steady = std::chrono::steady_clock;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : _fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : _fd(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            _fd = o.release();
        }
        return *this;
    }
    int get() const { return _fd; }
    explicit operator bool() const { return _fd >= 0; }
    int release() {
        int f = _fd;
        _fd = -1;
        return f;
    }
    void reset() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

private:
    int _fd = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

bool make_pipe(Pipe& p) {
    int fds[2];
    // Close-on-exec on both ends: only the dup2 copies in the child survive exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    p.read = Fd(fds[0]);
    p.write = Fd(fds[1]);
    return true;
}

void set_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool is_executable_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A resolved program path, or the reason there is none.
std::optional<std::string> resolve_program(const std::string& name, std::string& error) {
    if (name.empty()) {
        error = "empty program name";
        return std::nullopt;
    }
    if (name.find('/') != std::string::npos) return name;  // posix_spawn reports a missing file itself
    if (auto found = find_on_path(name)) return found->string();
    error = "program not found on PATH: " + name;
    return std::nullopt;
}

std::vector<char*> make_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Spawns `program` with the given descriptors as its standard streams, in a
// process group of its own (so a deadline kill reaches its children too) or
// in a new session when `new_session` is set. Returns the pid or -1 with `error`.
pid_t spawn_child(const std::string& program, const std::vector<std::string>& argv, int in_fd, int out_fd, int err_fd,
                  const std::optional<std::filesystem::path>& cwd, bool new_session, std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        error = "posix_spawn_file_actions_init failed";
        return -1;
    }
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        error = "posix_spawnattr_init failed";
        return -1;
    }
    posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());

    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (new_session) {
        flags |= POSIX_SPAWN_SETSID;
    } else {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    // The child starts with no blocked signals and default handlers for the
    // ones a parent commonly ignores or blocks (a blocked SIGPIPE would make
    // the child spin on a closed pipe instead of ending).
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attr, &empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);

    auto args = make_argv(argv);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = "cannot start " + program + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

Fd open_dev_null(int flags) { return Fd(::open("/dev/null", flags | O_CLOEXEC)); }

// Writes to a pipe whose reader may have gone away without raising SIGPIPE in
// this process: the signal is blocked for this thread and a pending one is
// consumed before unblocking.
ssize_t write_no_sigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    ssize_t n = ::write(fd, data, size);
    int saved = errno;
    if (n < 0 && saved == EPIPE) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    errno = saved;
    return n;
}

struct Capture {
    Fd fd;
    std::string* sink = nullptr;
    std::size_t cap = 0;
};

// Reads what is available on a non-blocking descriptor; false at end of file.
bool drain_available(Capture& c, char* buf, std::size_t buf_size) {
    for (;;) {
        ssize_t n = ::read(c.fd.get(), buf, buf_size);
        if (n > 0) {
            std::size_t room = c.sink->size() < c.cap ? c.cap - c.sink->size() : 0;
            c.sink->append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;  // (Linux: EWOULDBLOCK is EAGAIN)
        return false;                      // a read error ends the stream like an end of file
    }
}

void record_status(int status, ProcessResult& r) {
    if (WIFEXITED(status)) {
        r.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.error = "ended by signal " + std::to_string(WTERMSIG(status));
    }
}

ProcessResult run_process_impl(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result;
    if (argv.empty()) {
        result.error = "no program given";
        return result;
    }
    auto program = resolve_program(argv[0], result.error);
    if (!program) return result;

    Pipe out_pipe, err_pipe, in_pipe;
    Fd null_in;
    if (!make_pipe(out_pipe) || !make_pipe(err_pipe)) {
        result.error = std::string("cannot create pipes: ") + std::strerror(errno);
        return result;
    }
    int child_in = -1;
    if (options.stdin_data) {
        if (!make_pipe(in_pipe)) {
            result.error = std::string("cannot create pipes: ") + std::strerror(errno);
            return result;
        }
        child_in = in_pipe.read.get();
    } else {
        null_in = open_dev_null(O_RDONLY);
        if (!null_in) {
            result.error = "cannot open /dev/null";
            return result;
        }
        child_in = null_in.get();
    }

    pid_t pid = spawn_child(*program, argv, child_in, out_pipe.write.get(), err_pipe.write.get(), options.cwd, false,
                            result.error);
    // Our copies of the child's ends must go, or we never see end of file.
    out_pipe.write.reset();
    err_pipe.write.reset();
    in_pipe.read.reset();
    null_in.reset();
    if (pid < 0) return result;
    result.started = true;

    const auto start = Steady::now();
    const double timeout = detail::effective_timeout(options.timeout_sec);
    const auto deadline = start + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(timeout));

    Capture out{std::move(out_pipe.read), &result.out, options.max_output_bytes};
    Capture err{std::move(err_pipe.read), &result.err, options.max_output_bytes};
    set_nonblocking(out.fd.get());
    set_nonblocking(err.fd.get());
    Fd in_fd = std::move(in_pipe.write);
    std::size_t in_done = 0;
    if (in_fd) {
        set_nonblocking(in_fd.get());
        if (options.stdin_data->empty()) in_fd.reset();
    }

    std::vector<char> buf(64 * 1024);
    bool reaped = false;
    int status = 0;

    auto try_reap = [&] {
        if (reaped) return;
        pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) reaped = true;
    };

    for (;;) {
        if (!out.fd && !err.fd) break;
        auto now = Steady::now();
        if (now >= deadline) break;
        // A bounded slice: a child may exit while a grandchild keeps our pipes open.
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        int slice = static_cast<int>(std::min<long long>(remaining, 50));

        pollfd fds[3];
        int n = 0;
        int out_i = -1, err_i = -1, in_i = -1;
        if (out.fd) {
            out_i = n;
            fds[n++] = {out.fd.get(), POLLIN, 0};
        }
        if (err.fd) {
            err_i = n;
            fds[n++] = {err.fd.get(), POLLIN, 0};
        }
        if (in_fd) {
            in_i = n;
            fds[n++] = {in_fd.get(), POLLOUT, 0};
        }
        int pr = ::poll(fds, static_cast<nfds_t>(n), slice);
        if (pr < 0 && errno != EINTR) break;
        if (pr > 0) {
            if (out_i >= 0 && fds[out_i].revents && !drain_available(out, buf.data(), buf.size())) out.fd.reset();
            if (err_i >= 0 && fds[err_i].revents && !drain_available(err, buf.data(), buf.size())) err.fd.reset();
            if (in_i >= 0 && fds[in_i].revents) {
                if (fds[in_i].revents & (POLLERR | POLLHUP)) {
                    in_fd.reset();
                } else {
                    const std::string& data = *options.stdin_data;
                    ssize_t w = write_no_sigpipe(in_fd.get(), data.data() + in_done, data.size() - in_done);
                    if (w > 0) in_done += static_cast<std::size_t>(w);
                    if ((w < 0 && errno != EAGAIN && errno != EINTR) || in_done >= data.size()) in_fd.reset();
                }
            }
        }
        try_reap();
        if (reaped) {
            // Whatever the child wrote before it ended is in the pipes already.
            if (out.fd) drain_available(out, buf.data(), buf.size());
            if (err.fd) drain_available(err, buf.data(), buf.size());
            break;
        }
    }
    in_fd.reset();
    out.fd.reset();
    err.fd.reset();

    // The pipes are closed; wait for the child itself until the deadline.
    while (!reaped && Steady::now() < deadline) {
        try_reap();
        if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!reaped) {
        result.timed_out = true;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.error = "killed after the time limit of " + std::to_string(timeout) + " s";
        return result;
    }
    record_status(status, result);
    return result;
}

class LinuxChild final : public ChildProcess {
public:
    LinuxChild(pid_t pid, Fd out) : _pid(pid), _out(std::move(out)) {}
    ~LinuxChild() override { terminate(0.5); }

    std::optional<std::string> read_line(std::size_t max_line) override {
        for (;;) {
            if (auto line = _lines.next(max_line, _eof)) return line;
            if (_eof) return std::nullopt;
            char buf[8192];
            ssize_t n = ::read(_out.get(), buf, sizeof buf);
            if (n > 0) {
                _lines.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                _eof = true;
            }
        }
    }

    bool running() override {
        std::lock_guard lock(_mutex);
        reap_locked(false);
        return !_reaped;
    }

    long long pid() const override { return _pid; }

    void terminate(double grace_sec) override {
        std::lock_guard lock(_mutex);
        reap_locked(false);
        if (_reaped) return;
        ::kill(-_pid, SIGTERM);
        auto until = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                         std::chrono::duration<double>(grace_sec > 0 ? grace_sec : 0.0));
        while (Steady::now() < until) {
            reap_locked(false);
            if (_reaped) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(-_pid, SIGKILL);
        ::kill(_pid, SIGKILL);
        reap_locked(true);
    }

private:
    void reap_locked(bool block) {
        if (_reaped) return;
        int status = 0;
        for (;;) {
            pid_t w = ::waitpid(_pid, &status, block ? 0 : WNOHANG);
            if (w == _pid || (w < 0 && errno == ECHILD)) {
                _reaped = true;
                return;
            }
            if (w < 0 && errno == EINTR) continue;
            return;
        }
    }

    pid_t _pid;
    Fd _out;  // read only by the one reading thread
    detail::LineBuffer _lines;
    bool _eof = false;
    std::mutex _mutex;  // guards the reaping state
    bool _reaped = false;
};

}  // namespace

ProcessResult detail::run_process_native(const std::vector<std::string>& argv, const ProcessOptions& options) {
    return run_process_impl(argv, options);
}

std::optional<std::filesystem::path> find_on_path(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (is_executable_file(name)) return std::filesystem::path(name);
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t pos = 0;
    while (pos <= dirs.size()) {
        std::size_t end = dirs.find(':', pos);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(pos, end - pos);
        pos = end + 1;
        // An empty entry would mean the working folder; that is never searched.
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        if (is_executable_file(candidate)) return std::filesystem::path(candidate);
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
        auto program = resolve_program(argv[0], err_text);
        if (!program) return fail(err_text);
        Pipe out;
        if (!make_pipe(out)) return fail(std::string("cannot create pipes: ") + std::strerror(errno));
        Fd null_in = open_dev_null(O_RDONLY);
        Fd null_err = open_dev_null(O_WRONLY);
        if (!null_in || !null_err) return fail("cannot open /dev/null");
        pid_t pid =
            spawn_child(*program, argv, null_in.get(), out.write.get(), null_err.get(), std::nullopt, false, err_text);
        out.write.reset();
        if (pid < 0) return fail(err_text);
        return std::make_unique<LinuxChild>(pid, std::move(out.read));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

bool spawn_detached(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& cwd) {
    try {
        if (argv.empty()) return false;
        std::string err;
        auto program = resolve_program(argv[0], err);
        if (!program) return false;
        Fd null_in = open_dev_null(O_RDONLY);
        Fd null_out = open_dev_null(O_WRONLY);
        if (!null_in || !null_out) return false;
        pid_t pid = spawn_child(*program, argv, null_in.get(), null_out.get(), null_out.get(), cwd, true, err);
        if (pid < 0) return false;
        // Someone must reap it so that it does not stay a zombie while we live.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return true;
    } catch (...) {
        common::log_caught("child_process spawn_detached");
        return false;
    }
}

long long current_pid() { return static_cast<long long>(::getpid()); }

}  // namespace velmora::platform
