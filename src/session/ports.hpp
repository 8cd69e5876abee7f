#pragma once
// The parts of the collector and of the AI client that the session uses, so
// that tests hand in fakes.
#include <functional>
#include <string>

#include "ai/client.hpp"
#include "telemetry/snapshot.hpp"

namespace velmora::session {

class CollectorPort {
public:
    using Callback = std::function<void(const telemetry::HardwareSnapshot&)>;
    virtual ~CollectorPort() = default;
    virtual void on_update(Callback callback) = 0;  // before start()
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void configure(bool presentmon_enabled, bool lhm_kernel) = 0;
    // Whether snapshots carry every sensor-tree input (the Sensors page is shown).
    virtual void set_sensor_listing(bool) {}
};

// generate_auto runs on the "ai-worker" thread and may take long or throw.
class AiPort {
public:
    virtual ~AiPort() = default;
    virtual bool configured() const = 0;
    virtual std::string display_name() const = 0;
    virtual std::string model() const = 0;
    virtual ai::AiAnswer generate_auto(const std::string& prompt, const ai::AutoRequest& request) = 0;
};

}  // namespace velmora::session
