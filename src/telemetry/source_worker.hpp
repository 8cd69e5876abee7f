#pragma once
// The background thread of a telemetry source: calls one step of work, then
// pauses for as long as the step asked, until stopped. A stop waits a
// bounded time; a step still running then (a slow child process) finishes
// on its own, which is safe because the thread owns everything it touches.
#include <functional>
#include <memory>
#include <string>

namespace velmora::telemetry {

class SourceWorker {
public:
    SourceWorker() = default;
    ~SourceWorker();
    SourceWorker(const SourceWorker&) = delete;
    SourceWorker& operator=(const SourceWorker&) = delete;

    // Starts the thread `name` unless one runs already (false then). `step`
    // returns the pause in seconds before its next call; an exception from
    // it counts as a 1 s pause.
    bool start(const std::string& name, std::function<double()> step);
    // Clears the running flag, wakes the pause and waits at most `timeout_sec`.
    void stop(double timeout_sec);
    bool running() const;

private:
    struct Shared;
    std::shared_ptr<Shared> _shared;
};

}  // namespace velmora::telemetry
