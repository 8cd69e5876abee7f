#pragma once
// Latency and loss through an ICMP echo (the system's own ping command where
// the echo channel is refused), a rolling monitor
// that pings one target in the background, and a quick "is the internet
// reachable" TCP probe with a short cache.
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/poll_loop.hpp"
#include "network/network_records.hpp"
#include "common/clock.hpp"
#include "platform/child_process.hpp"
#include "platform/icmp_echo.hpp"

namespace velmora::network {

// ---- one ping ---------------------------------------------------------------

struct PingReply {
    bool ok = false;                // a reply was recognised
    std::optional<double> time_ms;  // ms, round trip; absent when lost
};

// Runs a child: argv and its time limit in seconds. Tests replace it with
// canned outputs; the default is platform::run_process.
using ProcessRunner = std::function<platform::ProcessResult(const std::vector<std::string>& argv, double timeout_sec)>;

// platform::run_process with the limits a ping needs (64 KiB of output per
// stream, the rest dropped). A non-empty `program` replaces argv[0].
ProcessRunner platform_process_runner(std::string program = {});

// The command line of one ping on this platform:
// Windows `ping -n 1 -w <ms> -l <size> <host>`, Linux (iputils, BusyBox,
// inetutils) `ping -c 1 -W <seconds> -s <size> <host>`, the seconds with up
// to three decimals when `fractional_wait` (the installed ping takes them),
// else whole and rounded up. The wait is at least 100 ms; the size is clamped
// to 0…65500. `program` replaces "ping".
std::vector<std::string> ping_command(const std::string& host, double timeout_sec, int packet_size,
                                      const std::string& program = "ping", bool fractional_wait = false);

// From the answer of `ping -V`: true for iputils 20200821 and later, whose -W
// takes a fraction written with a dot whatever the locale. Older iputils cut
// a fraction to whole seconds (0.5 becoming 0, no limit at all), BusyBox and
// inetutils refuse it, so anything else counts as whole seconds only.
bool ping_takes_fractional_wait(std::string_view version_output);

// The system's ping (or what `runner` runs instead), asked once, on its first
// ping, whether its wait takes a fraction (Linux; Windows waits in ms).
class PingProgram {
public:
    explicit PingProgram(ProcessRunner runner = {});
    PingReply ping(const std::string& host, double timeout_sec, int packet_size) const;
    bool fractional_wait() const;

private:
    ProcessRunner _runner;
    mutable std::once_flag _asked;
    mutable bool _fractional = false;
};

// Reads the reply out of ping's standard output followed by its standard
// error: the first "time=", "time<", "tempo=" or "tempo<" field in ms, else
// a 1 ms reply when the exit code is 0 and a "TTL=" marker is present.
PingReply parse_ping_output(std::string_view text, std::optional<int> exit_code);

// A host we will hand to ping: not empty, no option-like leading "-", no
// blanks or control characters.
bool is_safe_ping_host(std::string_view host);

// One echo through the ping child; never throws. The child gets
// timeout_sec + 2 s before it is killed (a lost ping). Without a runner the
// process-wide PingProgram answers (asked once per process); with one, a
// PingProgram of that runner (asked on this call).
PingReply ping_once(const std::string& host = "1.1.1.1", double timeout_sec = 2.0, int packet_size = 32,
                    const ProcessRunner& runner = {});

// The round trip as the ping command of this platform reports it: Windows
// in whole ms with "<1ms" read as 1 ms, Linux (iputils) with three
// significant digits below 100 ms and whole ms above.
double ping_reported_ms(double rtt_ms);

// One echo through `echo` with ping_once's rules (the same host check, the
// same wait, the same reply and loss), or through the ping command (ping_once
// with `fallback`) when `echo` is null or cannot reach this kind of target.
PingReply echo_ping_once(const std::string& host, double timeout_sec, int packet_size, platform::IcmpEcho* echo,
                         const ProcessRunner& fallback = {});

// Opens the echo channel; null when the system refuses it.
using EchoOpener = std::function<std::unique_ptr<platform::IcmpEcho>()>;

// Something that pings: (host, timeout in s, payload in bytes) → reply. The
// tests of everything built on pings hand in a scripted one.
using Pinger = std::function<PingReply(const std::string& host, double timeout_sec, int packet_size)>;
// echo_ping_once with one channel kept for the pinger's life (opened on first
// use; while refused, tried again at each ping, the ping command answering).
// Empty `open`: platform::open_icmp_echo; empty `fallback`: the system ping.
Pinger echo_pinger(EchoOpener open = {}, ProcessRunner fallback = {});
// echo_pinger with this machine's channel and ping command.
Pinger system_pinger();

struct PingBurst {
    std::optional<double> average_ms;  // ms, mean of the replies; absent when none came back
    double loss_pct = 100.0;           // %, 0 to 100
    int sent = 0;
    int received = 0;
};

// `count` (at least 1) single pings back to back.
PingBurst run_ping_burst(const std::string& host = "1.1.1.1", int count = 20, double timeout_sec = 2.0,
                         int packet_size = 32, const Pinger& pinger = {});

// ---- rolling monitor -------------------------------------------------------

struct NetworkSample {
    double timestamp = 0.0;         // s since the epoch, taken after the ping returned
    std::optional<double> ping_ms;  // ms, round trip
    bool ok = false;                // a reply was recognised
};

// Summary of a window of samples (pure; what read() computes).
NetworkMetrics summarize_samples(const std::vector<NetworkSample>& samples, const std::string& target);

class NetworkMonitor {
public:
    // interval at least 0.5 s, window at least 5 samples.
    explicit NetworkMonitor(std::string host = "1.1.1.1", double interval_sec = 2.0, int window = 30,
                            Pinger pinger = {}, const common::Clock& clock = common::system_clock());
    ~NetworkMonitor();
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    // Starts the "net-monitor" thread; nothing when already running.
    void start();
    // Clears the running flag, wakes the thread from its pause and waits for
    // it at most 3 s (a ping in progress may outlast that; the thread then
    // ends on its own).
    void stop();
    // The summary of the current window, computed outside the lock.
    NetworkMetrics read() const;

    const std::string& host() const { return _host; }
    double interval_sec() const { return _interval_sec; }
    int window() const { return _window; }
    bool running() const;
    // Pings taken since start(), and a bounded wait for the n-th: how a
    // caller on a manual clock knows that a poll happened, without sleeping.
    std::uint64_t polls() const;
    bool wait_for_polls(std::uint64_t n, std::chrono::milliseconds limit) const;

private:
    struct Shared;
    std::string _host;
    double _interval_sec;
    int _window;
    std::shared_ptr<Shared> _shared;  // also owned by the thread, which may outlive us
    platform::PollLoop _loop;         // "net-monitor", on the injected clock
};

// ---- internet availability ---------------------------------------------------

struct TcpEndpoint {
    std::string host;
    int port = 0;
};

// A TCP connect test with an 8 s cache of its answer (true or false alike).
class InternetProbe {
public:
    static constexpr double ONLINE_TTL_SEC = 8.0;  // s
    explicit InternetProbe(std::vector<TcpEndpoint> endpoints = {{"1.1.1.1", 443}, {"1.1.1.1", 53}},
                           const common::Clock& clock = common::system_clock());
    // `timeout` in s per connection attempt; tries the endpoints in order.
    bool available(double timeout = 0.8);

private:
    struct Cache {
        bool valid = false;
        double at = 0.0;  // s, monotonic time of the probe
        bool result = false;
    };
    std::vector<TcpEndpoint> _endpoints;
    const common::Clock& _clock;
    std::mutex _mutex;  // guards _cache, read and replaced as one unit
    Cache _cache;
};

// The process-wide probe towards 1.1.1.1 (443, then 53).
bool is_internet_available(double timeout = 0.8);

}  // namespace velmora::network
