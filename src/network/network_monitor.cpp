#include "network/network_monitor.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <thread>

#include "common/text.hpp"
#include "platform/thread_name.hpp"
#include "platform/net_adapters.hpp"
#include "platform/os.hpp"
#include "platform/os_choices.hpp"
#include "common/log.hpp"

namespace velmora::network {
namespace {

constexpr std::size_t kMaxPingOutput = 64 * 1024;  // bytes per stream; ping prints a few hundred

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Case-insensitive match of the lower-case ASCII `word` at `pos`.
bool word_at(std::string_view text, std::size_t pos, std::string_view word) {
    if (pos + word.size() > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower_ascii(text[pos + i]) != word[i]) return false;
    }
    return true;
}

// At `pos`: ("time" | "tempo") ("=" | "<") blanks digits-and-points blanks "ms".
// Gives the number's text.
std::optional<std::string_view> time_field_at(std::string_view text, std::size_t pos) {
    std::size_t i = pos;
    if (word_at(text, i, "time")) {
        i += 4;
    } else if (word_at(text, i, "tempo")) {
        i += 5;
    } else {
        return std::nullopt;
    }
    if (i >= text.size() || (text[i] != '=' && text[i] != '<')) return std::nullopt;
    ++i;
    while (i < text.size() && is_blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
    if (i == start) return std::nullopt;
    const std::size_t end = i;
    while (i < text.size() && is_blank(text[i])) ++i;
    if (!word_at(text, i, "ms")) return std::nullopt;
    return text.substr(start, end - start);
}

platform::ProcessResult run_with_platform(const std::vector<std::string>& argv, double timeout_sec) {
    platform::ProcessOptions options;
    options.timeout_sec = timeout_sec;
    options.max_output_bytes = kMaxPingOutput;
    return platform::run_process(argv, options);
}

}  // namespace

// ---- one ping ---------------------------------------------------------------

ProcessRunner platform_process_runner(std::string program) {
    return [program = std::move(program)](const std::vector<std::string>& argv, double timeout_sec) {
        if (program.empty() || argv.empty()) return run_with_platform(argv, timeout_sec);
        std::vector<std::string> replaced = argv;
        replaced[0] = program;
        return run_with_platform(replaced, timeout_sec);
    };
}

namespace {

// The command with the fraction question asked only where the answer matters.
std::vector<std::string> build_ping_command(const std::string& host, double timeout_sec, int packet_size,
                                            const std::string& program, const std::function<bool()>& fractional) {
    const int size = std::clamp(packet_size, 0, 65500);
    const double scaled = std::isfinite(timeout_sec) ? timeout_sec * 1000.0 : 100.0;
    const long long wait_ms = std::max<long long>(100, static_cast<long long>(std::clamp(scaled, 0.0, 3.6e6)));
    if (platform::os_choices().windows_ping) {
        (void)fractional;
        return {program, "-n", "1", "-w", std::to_string(wait_ms), "-l", std::to_string(size), host};
    }
    std::string wait;
    if (fractional()) {
        // Seconds with the milliseconds, written without the locale: 1080 ms is "1.08".
        std::string millis = std::to_string(wait_ms % 1000);
        millis.insert(0, 3 - millis.size(), '0');
        while (!millis.empty() && millis.back() == '0') millis.pop_back();
        wait = std::to_string(wait_ms / 1000) + (millis.empty() ? "" : "." + millis);
    } else {
        // Whole seconds, rounded up; the child's own deadline still bounds the wait.
        wait = std::to_string(std::max<long long>(1, (wait_ms + 999) / 1000));
    }
    return {program, "-c", "1", "-W", wait, "-s", std::to_string(size), host};
}

}  // namespace

std::vector<std::string> ping_command(const std::string& host, double timeout_sec, int packet_size,
                                      const std::string& program, bool fractional_wait) {
    return build_ping_command(host, timeout_sec, packet_size, program, [fractional_wait] { return fractional_wait; });
}

bool ping_takes_fractional_wait(std::string_view version_output) {
    const std::string text = common::lower(version_output);
    const auto at = text.find("iputils");
    if (at == std::string::npos) return false;
    // "iputils-s20180629", "iputils s20190709", "iputils 20221126".
    std::size_t i = at + 7;
    while (i < text.size() && (text[i] == ' ' || text[i] == '-' || text[i] == 's')) ++i;
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end - i != 8) return false;
    long long stamp = 0;
    std::from_chars(text.data() + i, text.data() + end, stamp);
    return stamp >= 20200821;
}

PingProgram::PingProgram(ProcessRunner runner) : _runner(std::move(runner)) {}

bool PingProgram::fractional_wait() const {
    std::call_once(_asked, [this] {
        try {
            const std::vector<std::string> argv = {"ping", "-V"};
            const platform::ProcessResult r = _runner ? _runner(argv, 5.0) : run_with_platform(argv, 5.0);
            _fractional = r.started && !r.timed_out && r.exit_code == 0 && ping_takes_fractional_wait(r.out + r.err);
        } catch (...) {
            common::log_caught("network_monitor ping -V");
            _fractional = false;
        }
    });
    return _fractional;
}

PingReply PingProgram::ping(const std::string& host, double timeout_sec, int packet_size) const {
    try {
        if (!is_safe_ping_host(host)) return {};
        if (!std::isfinite(timeout_sec)) timeout_sec = 2.0;
        const auto argv =
            build_ping_command(host, timeout_sec, packet_size, "ping", [this] { return fractional_wait(); });
        const double limit = std::max(0.0, timeout_sec) + 2.0;
        const platform::ProcessResult result = _runner ? _runner(argv, limit) : run_with_platform(argv, limit);
        if (!result.started || result.timed_out) return {};
        std::string text = result.out;
        text += result.err;
        return parse_ping_output(text, result.exit_code);
    } catch (...) {
        common::log_caught("network_monitor ping_once");
        return {};
    }
}

PingReply parse_ping_output(std::string_view text, std::optional<int> exit_code) {
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const char c = lower_ascii(text[pos]);
        if (c != 't') continue;
        const auto number = time_field_at(text, pos);
        if (!number) continue;
        double value = 0.0;
        const auto [end, ec] = std::from_chars(number->data(), number->data() + number->size(), value);
        if (ec != std::errc() || end != number->data() + number->size() || !std::isfinite(value)) {
            return {};
        }
        return {true, value};
    }
    if (exit_code == 0) {
        for (std::size_t pos = 0; pos + 4 <= text.size(); ++pos) {
            if ((pos == 0 || !is_word_char(text[pos - 1])) && word_at(text, pos, "ttl=")) return {true, 1.0};
        }
    }
    return {};
}

bool is_safe_ping_host(std::string_view host) {
    if (host.empty() || host.size() > 255 || host.front() == '-') return false;
    for (const char c : host) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

PingReply ping_once(const std::string& host, double timeout_sec, int packet_size, const ProcessRunner& runner) {
    if (runner) return PingProgram(runner).ping(host, timeout_sec, packet_size);
    static const PingProgram system_ping;
    return system_ping.ping(host, timeout_sec, packet_size);
}

double ping_reported_ms(double rtt_ms) {
    if (!std::isfinite(rtt_ms) || rtt_ms < 0) rtt_ms = 0;
    if (platform::os_choices().windows_ping) return rtt_ms < 1.0 ? 1.0 : std::floor(rtt_ms);
    // iputils prints time=0.045 ms, 1.23 ms, 12.3 ms, 123 ms.
    // Divided by a power of ten: the same double as the printed text parses to.
    const double scale = rtt_ms < 1.0 ? 1000.0 : rtt_ms < 10.0 ? 100.0 : rtt_ms < 100.0 ? 10.0 : 1.0;
    return std::round(rtt_ms * scale) / scale;
}

namespace {

// The echo when there is a channel that can reach the host, else `command`.
template <class Command>
PingReply echo_or(const std::string& host, double timeout_sec, int packet_size, platform::IcmpEcho* echo,
                  const Command& command) {
    try {
        if (!is_safe_ping_host(host)) return {};
        if (!std::isfinite(timeout_sec)) timeout_sec = 2.0;
        if (echo) {
            // The wait the ping command is given: at least 100 ms.
            const double scaled = std::clamp(timeout_sec * 1000.0, 0.0, 3.6e6);
            const int wait_ms = static_cast<int>(std::max(100.0, std::floor(scaled)));
            const auto result = echo->echo(host, std::clamp(packet_size, 0, 65500), wait_ms);
            if (result.status == platform::EchoStatus::reply) return {true, ping_reported_ms(result.rtt_ms)};
            if (result.status == platform::EchoStatus::lost) return {};
        }
        return command(host, timeout_sec, packet_size);
    } catch (...) {
        common::log_caught("network_monitor echo ping");
        return {};
    }
}

}  // namespace

PingReply echo_ping_once(const std::string& host, double timeout_sec, int packet_size, platform::IcmpEcho* echo,
                         const ProcessRunner& fallback) {
    return echo_or(host, timeout_sec, packet_size, echo,
                   [&](const std::string& h, double t, int size) { return ping_once(h, t, size, fallback); });
}

Pinger echo_pinger(EchoOpener open, ProcessRunner fallback) {
    struct Channel {
        explicit Channel(ProcessRunner runner) : command(std::move(runner)) {}
        std::mutex lock;  // one echo at a time on the kept channel
        std::unique_ptr<platform::IcmpEcho> echo;
        PingProgram command;  // the fallback, asked about its wait once per pinger
    };
    const bool system_command = !fallback;
    auto channel = std::make_shared<Channel>(std::move(fallback));
    if (!open) open = [] { return platform::open_icmp_echo(); };
    return [channel, open = std::move(open), system_command](const std::string& host, double timeout_sec,
                                                             int packet_size) {
        std::lock_guard<std::mutex> guard(channel->lock);
        if (!channel->echo) {
            try {
                channel->echo = open();
            } catch (...) {
                common::log_caught("network_monitor echo_pinger");
            }
        }
        return echo_or(host, timeout_sec, packet_size, channel->echo.get(),
                       [&](const std::string& h, double t, int size) {
                           // The process-wide ping program is asked once per process.
                           return system_command ? ping_once(h, t, size) : channel->command.ping(h, t, size);
                       });
    };
}

Pinger system_pinger() { return echo_pinger(); }

PingBurst run_ping_burst(const std::string& host, int count, double timeout_sec, int packet_size,
                         const Pinger& pinger) {
    PingBurst burst;
    burst.sent = std::max(1, count);
    double total = 0.0;
    const Pinger system = pinger ? Pinger() : system_pinger();
    for (int i = 0; i < burst.sent; ++i) {
        PingReply reply;
        try {
            reply = pinger ? pinger(host, timeout_sec, packet_size) : system(host, timeout_sec, packet_size);
        } catch (...) {
            common::log_caught("network_monitor run_ping_burst");
            reply = {};
        }
        if (reply.ok && reply.time_ms) {
            ++burst.received;
            total += *reply.time_ms;
        }
    }
    burst.loss_pct = 100.0 * (burst.sent - burst.received) / burst.sent;
    if (burst.received > 0) burst.average_ms = total / burst.received;
    return burst;
}

// ---- rolling monitor -------------------------------------------------------

NetworkMetrics summarize_samples(const std::vector<NetworkSample>& samples, const std::string& target) {
    NetworkMetrics m;
    m.target = target;
    if (samples.empty()) return m;
    const auto n = static_cast<int>(samples.size());
    int ok = 0;
    int timed = 0;
    double total = 0.0;
    for (const auto& s : samples) {
        if (!s.ok) continue;
        ++ok;
        if (s.ping_ms) {
            ++timed;
            total += *s.ping_ms;
        }
    }
    m.samples = n;
    m.packet_loss_pct = 100.0 * (n - ok) / n;
    if (timed > 0) m.ping_ms = total / timed;
    return m;
}

struct NetworkMonitor::Shared {
    std::string host;
    double interval_sec = 2.0;
    std::size_t window = 30;
    Pinger pinger;
    const common::Clock* clock = nullptr;

    mutable std::mutex mutex;  // guards the samples
    std::deque<NetworkSample> samples;

    // One ping and its sample; returns the pause before the next, s.
    double step() {
        const double timeout = std::min(2.0, interval_sec);
        PingReply reply;
        try {
            reply = pinger(host, timeout, 32);
        } catch (...) {
            common::log_caught("net-monitor ping");
            reply = {};
        }
        const NetworkSample sample{clock->wall(), reply.ok ? reply.time_ms : std::nullopt, reply.ok};
        std::lock_guard<std::mutex> lock(mutex);
        samples.push_back(sample);
        while (samples.size() > window) samples.pop_front();
        return interval_sec;
    }
};

NetworkMonitor::NetworkMonitor(std::string host, double interval_sec, int window, Pinger pinger,
                               const common::Clock& clock)
    : _host(std::move(host)),
      _interval_sec(std::isfinite(interval_sec) ? std::max(0.5, interval_sec) : 2.0),
      _window(std::max(5, window)),
      _shared(std::make_shared<Shared>()),
      _loop(clock) {
    _shared->host = _host;
    _shared->interval_sec = _interval_sec;
    _shared->window = static_cast<std::size_t>(_window);
    _shared->pinger = pinger ? std::move(pinger) : system_pinger();
    _shared->clock = &clock;
}

NetworkMonitor::~NetworkMonitor() { stop(); }

bool NetworkMonitor::running() const { return _loop.running(); }

void NetworkMonitor::start() {
    _loop.start("net-monitor", [shared = _shared] { return shared->step(); });
}

void NetworkMonitor::stop() { _loop.stop(3.0); }

std::uint64_t NetworkMonitor::polls() const { return _loop.steps(); }

bool NetworkMonitor::wait_for_polls(std::uint64_t n, std::chrono::milliseconds limit) const {
    return _loop.wait_for_steps(n, limit);
}

NetworkMetrics NetworkMonitor::read() const {
    std::vector<NetworkSample> copy;
    {
        std::lock_guard<std::mutex> lock(_shared->mutex);
        copy.assign(_shared->samples.begin(), _shared->samples.end());
    }
    return summarize_samples(copy, _host);
}

// ---- internet availability ---------------------------------------------------

InternetProbe::InternetProbe(std::vector<TcpEndpoint> endpoints, const common::Clock& clock)
    : _endpoints(std::move(endpoints)), _clock(clock) {}

bool InternetProbe::available(double timeout) {
    // Monotonic time: a wall clock set back would otherwise keep an old
    // answer for as long as the jump.
    const double now = _clock.monotonic();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_cache.valid && now - _cache.at < ONLINE_TTL_SEC && now >= _cache.at) return _cache.result;
    }
    bool result = false;
    for (const auto& endpoint : _endpoints) {
        if (platform::tcp_connect(endpoint.host, endpoint.port, timeout)) {
            result = true;
            break;
        }
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _cache = Cache{true, now, result};
    return result;
}

bool is_internet_available(double timeout) {
    static InternetProbe probe;
    return probe.available(timeout);
}

}  // namespace velmora::network
