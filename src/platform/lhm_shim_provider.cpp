#include "platform/lhm_shim_provider.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "platform/lhm_shim_protocol.hpp"

namespace velmora::platform {
namespace {

std::string utf8(const std::filesystem::path& p) {
    auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

// A tree of ~150 sensors is about 4 KB; the buffer grows when a reply is larger.
constexpr std::size_t FIRST_CAPACITY = 16 * 1024;       // bytes
constexpr std::size_t MAX_CAPACITY = 64 * 1024 * 1024;  // bytes; larger is a broken shim

class LhmShimProvider final : public SensorTreeProvider {
public:
    LhmShimProvider(std::shared_ptr<ManagedHost> host, std::filesystem::path shim, std::filesystem::path dir)
        : _host(std::move(host)), _shim(std::move(shim)), _dir(std::move(dir)), _buf(FIRST_CAPACITY) {}
    ~LhmShimProvider() override { close(); }

    std::optional<std::string> open(bool kernel) override {
        close();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(_dir / LHM_LIBRARY_FILE, ec))
            return std::string(LHM_LIBRARY_FILE) + " not found in " + utf8(_dir);
        if (auto error = _start()) return error;
        std::string dir = utf8(_dir);
        _session = true;
        auto n = _fn.open(dir.data(), static_cast<std::int32_t>(dir.size()), kernel ? 1 : 0, _buf.data(), _capacity());
        ShimReply reply;
        if (auto error = _receive(n, reply)) return error;
        if (reply.kind == ShimReplyKind::Failure) return reply.message;
        if (reply.kind != ShimReplyKind::Opened) return std::string("sensor bridge: unexpected reply to open");
        _open = true;
        return std::nullopt;
    }

    const SensorTree* update() override {
        if (!_open) return nullptr;
        ShimReply reply;
        if (_receive(_fn.poll(_buf.data(), _capacity()), reply) || reply.kind != ShimReplyKind::Tree) return nullptr;
        _tree = std::move(reply.tree);
        return &_tree;
    }

    void close() override {
        // Also after a failed open: the shim drops a half-opened Computer too.
        // Never when this provider did not call open (no needless call into
        // the runtime, e.g. while the process ends).
        if (_session) _fn.close();
        _session = false;
        _open = false;
        _tree.clear();
    }

    bool needs_kernel_driver() const override { return true; }
    std::string source_name() const override { return "LibreHardwareMonitor"; }

private:
    std::int32_t _capacity() const { return static_cast<std::int32_t>(_buf.size()); }

    // Runs the shim's entry once; its function table then serves every later open.
    std::optional<std::string> _start() {
        if (_fn.open) return std::nullopt;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(_shim, ec))
            return _shim.filename().string() + " not found in " + utf8(_shim.parent_path());
        ShimExchange exchange;
        auto address = std::to_string(reinterpret_cast<std::uintptr_t>(&exchange));
        int result = -1;
        if (auto error = _host->run(_shim, LHM_SHIM_TYPE, LHM_SHIM_ENTRY, address, result)) return error;
        if (result != 0) return "sensor bridge refused the exchange (code " + std::to_string(result) + ")";
        if (exchange.magic != SHIM_MAGIC || exchange.version != SHIM_VERSION || !exchange.open || !exchange.poll ||
            !exchange.again || !exchange.close)
            return std::string("sensor bridge: incomplete function table");
        _fn = exchange;
        return std::nullopt;
    }

    // Takes the reply of a call that returned `n`: copies it again into a
    // larger buffer when it did not fit, then decodes it.
    std::optional<std::string> _receive(std::int32_t n, ShimReply& reply) {
        if (n < static_cast<std::int32_t>(SHIM_HEADER_SIZE)) return std::string("sensor bridge: no reply");
        auto size = static_cast<std::size_t>(n);
        if (size > _buf.size()) {
            if (size > MAX_CAPACITY) return std::string("sensor bridge: reply too large");
            _buf.resize(size);
            if (_fn.again(_buf.data(), _capacity()) != n) return std::string("sensor bridge: reply changed size");
        }
        std::string error;
        if (!decode_shim_reply(_buf.data(), size, reply, error)) return "sensor bridge: " + error;
        return std::nullopt;
    }

    std::shared_ptr<ManagedHost> _host;
    std::filesystem::path _shim;
    std::filesystem::path _dir;
    std::vector<std::uint8_t> _buf;
    ShimExchange _fn{};
    bool _session = false;  // the shim's open was called since the last close
    bool _open = false;
    SensorTree _tree;
};

}  // namespace

std::unique_ptr<SensorTreeProvider> make_lhm_shim_provider(std::shared_ptr<ManagedHost> host,
                                                           std::filesystem::path shim, std::filesystem::path lhm_dir) {
    return std::make_unique<LhmShimProvider>(std::move(host), std::move(shim), std::move(lhm_dir));
}

}  // namespace velmora::platform
