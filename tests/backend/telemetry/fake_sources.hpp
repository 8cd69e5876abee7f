/*
 * Replaces the hardware, network and process readers behind a collector with objects whose answers
 * a test sets through public fields. Rig creates one of each, hands ownership to its
 * CollectorSources and keeps plain pointers to them, so a test can change a value between two
 * reads. Sources with a start and stop count those calls, which lets a test check their lifetime.
 */
#pragma once
// Scripted sources for collector tests: each returns what the test put in it.
#include <set>

#include "backend/telemetry/sources.hpp"

namespace velmora::test {
using namespace velmora::telemetry;

// An unset value stands for sensors that deliver nothing. configure stores its flag where
// kernel_enabled reads it, so a test sees the switch take effect.
struct FakeSensors : SensorSource {
    std::optional<LhmMetrics> value;
    bool kernel = false;
    bool closed = false;
    std::optional<LhmMetrics> read() override { return value; }
    bool kernel_enabled() const override { return kernel; }
    void configure(bool k) override { kernel = k; }
    void close() override { closed = true; }
};

struct FakeUserMode : UserModeSource {
    UserModeMetrics value;
    // Set this to make the next read fail with an exception instead of returning the value.
    bool throws = false;
    UserModeMetrics read() override {
        if (throws) throw std::runtime_error("boom");
        return value;
    }
    void close() override {}
};

// Shared counters for sources that are started and stopped. Counting calls, instead of keeping a
// flag, makes a second start or a missed stop visible.
struct FakeBackground {
    int starts = 0, stops = 0;
};

struct FakeAcpi : AcpiSource, FakeBackground {
    std::optional<double> value;
    void start() override { ++starts; }
    void stop() override { ++stops; }
    std::optional<double> read() override { return value; }
};

struct FakeNvidia : NvidiaSource, FakeBackground {
    std::optional<NvidiaSmiMetrics> value;
    // Counts every read, including those that return no value, so a test can tell whether the
    // source was asked at all.
    int reads = 0;
    void start() override { ++starts; }
    void stop() override { ++stops; }
    std::optional<NvidiaSmiMetrics> read() override {
        ++reads;
        return value;
    }
};

struct FakeDisk : DiskFallbackSource, FakeBackground {
    std::pair<std::optional<double>, std::optional<double>> value;
    void start() override { ++starts; }
    void stop() override { ++stops; }
    std::pair<std::optional<double>, std::optional<double>> read() override { return value; }
};

struct FakeRtss : RtssSource {
    std::optional<RtssMetrics> value;
    std::optional<RtssMetrics> read() override { return value; }
};

// The running flag follows start and stop, but read ignores it and returns the value either way.
struct FakePresentMon : PresentMonSource, FakeBackground {
    bool is_available = true;
    bool running = false;
    std::optional<PresentMonMetrics> value;
    void start() override {
        ++starts;
        running = true;
    }
    void stop() override {
        ++stops;
        running = false;
    }
    bool available() override { return is_available; }
    std::optional<PresentMonMetrics> read() override { return value; }
};

struct FakeNetwork : NetworkSource, FakeBackground {
    network::NetworkMetrics value;
    void start() override { ++starts; }
    void stop() override { ++stops; }
    network::NetworkMetrics read() override { return value; }
};

struct FakeLink : LinkSource {
    network::NetworkLinkInfo value;
    bool throws = false;
    network::NetworkLinkInfo read_network_link() override {
        if (throws) throw std::runtime_error("adapter query failed");
        return value;
    }
};

struct FakeProcesses : ProcessSource {
    std::vector<std::pair<long long, std::string>> running;  // what find_game_process can find
    ProcessRef foreground;
    std::vector<ProcessCpuSample> top;
    // Keeps the set from the latest poll_top call, so a test can check which processes the caller
    // left out.
    std::set<long long> last_exclude;
    std::optional<std::pair<long long, std::string>> find_game_process(
        const std::vector<std::string>& preferred) override {
        // Names must match exactly, and the order of running decides between several hits, not the
        // order of preferred. With "a" before "b" running, preferring "b" then "a" still returns
        // "a".
        for (auto& p : running)
            for (auto& want : preferred)
                if (p.second == want) return p;
        for (auto& p : running)
            if (p.second.find("Game") != std::string::npos) return p;  // stands in for the game hints
        return std::nullopt;
    }
    ProcessRef get_foreground_process() override { return foreground; }
    std::vector<ProcessCpuSample> poll_top(int top_n, const std::set<long long>& exclude) override {
        last_exclude = exclude;
        std::vector<ProcessCpuSample> out;
        // Excluded processes are skipped before the limit is applied: pids 1, 2 and 3 with 1
        // excluded and a limit of 2 give 2 and 3.
        for (auto& s : top)
            if (!exclude.count(s.pid) && static_cast<int>(out.size()) < top_n) out.push_back(s);
        return out;
    }
    // A fixed number, so a test can predict which pid belongs to the program itself.
    long long own_pid() override { return 4242; }
};

// A collector over fakes, keeping raw pointers so tests can script them.
struct Rig {
    // None of these pointers owns its object. They stay valid when sources is moved elsewhere, but
    // only for as long as the new holder keeps the objects alive.
    FakeSensors* sensors;
    FakeUserMode* user_mode;
    FakeAcpi* acpi;
    FakeNvidia* nvidia;
    FakeDisk* disk;
    FakeRtss* rtss;
    FakePresentMon* presentmon;
    FakeNetwork* network;
    FakeLink* link;
    FakeProcesses* processes;
    CollectorSources sources;

    // Passing false leaves the sensor source empty and its pointer null, for a collector that has
    // no sensors. Such a test must not use sensors.
    explicit Rig(bool with_sensors = true) {
        auto s = std::make_unique<FakeSensors>();
        // The pointer has to be taken before the move, which leaves the local one null. The same
        // order is kept for each source below.
        sensors = s.get();
        if (with_sensors) sources.sensors = std::move(s);
        else sensors = nullptr;
        auto u = std::make_unique<FakeUserMode>();
        user_mode = u.get();
        sources.user_mode = std::move(u);
        auto a = std::make_unique<FakeAcpi>();
        acpi = a.get();
        sources.acpi = std::move(a);
        auto n = std::make_unique<FakeNvidia>();
        nvidia = n.get();
        sources.nvidia = std::move(n);
        auto d = std::make_unique<FakeDisk>();
        disk = d.get();
        sources.disk_fallback = std::move(d);
        auto r = std::make_unique<FakeRtss>();
        rtss = r.get();
        sources.rtss = std::move(r);
        auto p = std::make_unique<FakePresentMon>();
        presentmon = p.get();
        sources.presentmon = std::move(p);
        auto net = std::make_unique<FakeNetwork>();
        network = net.get();
        sources.network = std::move(net);
        auto l = std::make_unique<FakeLink>();
        link = l.get();
        sources.link = std::move(l);
        auto pr = std::make_unique<FakeProcesses>();
        processes = pr.get();
        sources.processes = std::move(pr);
    }
};

}  // namespace velmora::test
