#pragma once
// A sensor tree provider that counts the open attempts of the one it wraps,
// so a test can see when the reader retries a real provider.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/sensor_tree.hpp"

namespace velmora::test {

class CountingProvider final : public platform::SensorTreeProvider {
public:
    CountingProvider(std::unique_ptr<platform::SensorTreeProvider> inner, int& opens)
        : _inner(std::move(inner)), _opens(opens) {}
    std::optional<std::string> open(bool kernel) override {
        ++_opens;
        return _inner->open(kernel);
    }
    const platform::SensorTree* update() override { return _inner->update(); }
    void close() override { _inner->close(); }
    bool needs_kernel_driver() const override { return _inner->needs_kernel_driver(); }
    std::string source_name() const override { return _inner->source_name(); }

private:
    std::unique_ptr<platform::SensorTreeProvider> _inner;
    int& _opens;
};

}  // namespace velmora::test
