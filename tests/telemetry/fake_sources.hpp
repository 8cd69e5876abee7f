#pragma once
// Scripted sources for collector tests: each returns what the test put in it.
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "telemetry/sources.hpp"

namespace velmora::test {
using namespace velmora::telemetry;

// Start, stop and close calls of every fake in the order they happened
// (test thread only; reads on the polling thread are not logged).
using EventLog = std::vector<std::string>;

// A read that throws when `throws` is set: a broken source.
struct MayThrow {
    bool throws = false;
    std::string what = "source failed";  // the fault's text, for tests that look for it in the log
    void maybe_throw() const {
        if (throws) throw std::runtime_error(what);
    }
};

struct FakeSensors : SensorSource, MayThrow {
    std::optional<SensorTreeMetrics> value;
    bool kernel = false;
    bool closed = false;
    std::function<void()> on_read;  // runs inside read(), e.g. to hold a poll
    EventLog* log = nullptr;
    std::optional<SensorTreeMetrics> read() override {
        if (on_read) on_read();
        maybe_throw();
        return value;
    }
    bool kernel_enabled() const override {
        maybe_throw();
        return kernel;
    }
    void configure(bool k) override { kernel = k; }
    void close() override {
        closed = true;
        if (log) log->push_back("sensors.close");
    }
};

struct FakeUserMode : UserModeSource, MayThrow {
    UserModeMetrics value;
    EventLog* log = nullptr;
    std::optional<UserModeNeeds> asked;  // the needs of the last read
    UserModeMetrics read(const UserModeNeeds& needs) override {
        asked = needs;
        maybe_throw();
        return value;
    }
    void close() override {
        if (log) log->push_back("user_mode.close");
    }
};

struct FakeBackground : MayThrow {
    int starts = 0, stops = 0;
    EventLog* log = nullptr;
    std::string name;
    void started() {
        ++starts;
        if (log) log->push_back(name + ".start");
    }
    void stopped() {
        ++stops;
        if (log) log->push_back(name + ".stop");
    }
};

struct FakeAcpi : AcpiSource, FakeBackground {
    std::optional<double> value;
    void start() override { started(); }
    void stop() override { stopped(); }
    std::optional<double> read() override {
        maybe_throw();
        return value;
    }
};

struct FakeNvidia : NvidiaSource, FakeBackground {
    std::optional<NvidiaSmiMetrics> value;
    int reads = 0;
    void start() override { started(); }
    void stop() override { stopped(); }
    std::optional<NvidiaSmiMetrics> read() override {
        ++reads;
        maybe_throw();
        return value;
    }
};

struct FakeDisk : DiskFallbackSource, FakeBackground {
    std::pair<std::optional<double>, std::optional<double>> value;
    void start() override { started(); }
    void stop() override { stopped(); }
    std::pair<std::optional<double>, std::optional<double>> read() override {
        maybe_throw();
        return value;
    }
};

struct FakeRtss : RtssSource, MayThrow {
    std::optional<RtssMetrics> value;
    std::optional<RtssMetrics> read() override {
        maybe_throw();
        return value;
    }
};

struct FakePresentMon : PresentMonSource, FakeBackground {
    bool is_available = true;
    bool running = false;
    std::optional<PresentMonMetrics> value;
    void start() override {
        started();
        running = true;
    }
    void stop() override {
        stopped();
        running = false;
    }
    bool available() override {
        maybe_throw();
        return is_available;
    }
    std::optional<PresentMonMetrics> read() override {
        maybe_throw();
        return value;
    }
};

struct FakeNetwork : NetworkSource, FakeBackground {
    network::NetworkMetrics value;
    void start() override { started(); }
    void stop() override { stopped(); }
    network::NetworkMetrics read() override {
        maybe_throw();
        return value;
    }
};

struct FakeLink : LinkSource {
    network::NetworkLinkInfo value;
    bool throws = false;
    network::NetworkLinkInfo read_network_link() override {
        if (throws) throw std::runtime_error("adapter query failed");
        return value;
    }
};

struct FakeProcesses : ProcessSource, MayThrow {
    std::vector<std::pair<long long, std::string>> running;  // what find_game_process can find
    ProcessRef foreground;
    std::vector<ProcessCpuSample> top;
    std::set<long long> last_exclude;
    std::optional<std::pair<long long, std::string>> find_game_process(
        const std::vector<std::string>& preferred) override {
        maybe_throw();
        for (auto& p : running)
            for (auto& want : preferred)
                if (p.second == want) return p;
        for (auto& p : running)
            if (p.second.find("Game") != std::string::npos) return p;  // stands in for the game hints
        return std::nullopt;
    }
    ProcessRef get_foreground_process() override {
        maybe_throw();
        return foreground;
    }
    std::vector<ProcessCpuSample> poll_top(int top_n, const std::set<long long>& exclude) override {
        maybe_throw();
        last_exclude = exclude;
        std::vector<ProcessCpuSample> out;
        for (auto& s : top)
            if (!exclude.count(s.pid) && static_cast<int>(out.size()) < top_n) out.push_back(s);
        return out;
    }
    long long own_pid() override {
        maybe_throw();
        return 4242;
    }
    std::set<long long> gone;  // pids that no longer run
    bool is_running(long long pid) override {
        maybe_throw();
        return gone.count(pid) == 0;
    }
};

struct FakeDiagnostics : DiagnosticSource, MayThrow {
    DiagnosticMetrics value;
    std::optional<DiagnosticNeeds> asked;  // the needs of the last read
    DiagnosticMetrics read(const DiagnosticNeeds& needs) override {
        asked = needs;
        maybe_throw();
        return value;
    }
};

// A collector over fakes, keeping raw pointers so tests can script them.
struct Rig {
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
    FakeDiagnostics* diagnostics;
    CollectorSources sources;
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();

    explicit Rig(bool with_sensors = true) {
        auto s = std::make_unique<FakeSensors>();
        sensors = s.get();
        if (with_sensors)
            sources.sensors = std::move(s);
        else
            sensors = nullptr;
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
        auto dg = std::make_unique<FakeDiagnostics>();
        diagnostics = dg.get();
        sources.diagnostics = std::move(dg);

        if (sensors) sensors->log = log.get();
        user_mode->log = log.get();
        acpi->log = log.get();
        acpi->name = "acpi";
        nvidia->log = log.get();
        nvidia->name = "nvidia";
        disk->log = log.get();
        disk->name = "disk";
        presentmon->log = log.get();
        presentmon->name = "presentmon";
        network->log = log.get();
        network->name = "network";
    }

    // Every source fails on every call.
    void break_everything() {
        for (MayThrow* m : std::initializer_list<MayThrow*>{user_mode, acpi, nvidia, disk, rtss, presentmon, network,
                                                            processes, diagnostics})
            m->throws = true;
        if (sensors) sensors->throws = true;
        link->throws = true;
    }
};

}  // namespace velmora::test
